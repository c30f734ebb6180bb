// Operations on assemblies: explosion, the models components place, and
// component paths with their placements.
#include <algorithm>

#include "model_items.h"

namespace vedo_host {

namespace {

ModelState* assembly_state(ProAssembly assembly) {
  ModelState* state = host().state(assembly);
  return state && state->model->type == PRO_MDL_ASSEMBLY ? state : nullptr;
}

auto assembly_is_exploded(Call& call, ProAssembly assembly, ProBoolean* r_exploded) {
  call.model(host().state(assembly));
  return [assembly, r_exploded]() -> ProError {
    const ModelState* state = assembly_state(assembly);
    if (!state || !r_exploded) return PRO_TK_BAD_INPUTS;
    *r_exploded = state->model->exploded ? 1 : 0;
    return PRO_TK_NO_ERROR;
  };
}

auto assembly_unexplode(Call& call, ProAssembly assembly) {
  call.model(host().state(assembly));
  return [assembly]() -> ProError {
    ModelState* state = assembly_state(assembly);
    if (!state) return PRO_TK_BAD_INPUTS;
    state->model->exploded = false;
    return PRO_TK_NO_ERROR;
  };
}

// The model a component places, null when the item is no component.
ModelState* placed_model(const ItemRef& ref) {
  if (!ref.feature || ref.feature->type != PRO_FEAT_COMPONENT) return nullptr;
  return host().state(ref.feature->model);
}

auto asmcomp_mdl_name_get(Call& call, ProAsmcomp* component, ProMdlType* r_type, ProName r_name) {
  const ItemRef ref = resolve_feature(component);
  with_item(call, ref);
  return [ref, r_type, r_name]() -> ProError {
    const ModelState* placed = placed_model(ref);
    if (!placed || !r_type || !r_name) return PRO_TK_BAD_INPUTS;
    *r_type = placed->model->type;
    copy_to_name(placed->wide_name, r_name);
    return PRO_TK_NO_ERROR;
  };
}

auto asmcomp_mdl_get(Call& call, ProAsmcomp* component, ProMdl* r_model) {
  const ItemRef ref = resolve_feature(component);
  with_item(call, ref);
  return [ref, r_model]() -> ProError {
    ModelState* placed = placed_model(ref);
    if (!placed || !r_model) return PRO_TK_BAD_INPUTS;
    *r_model = placed->handle();
    return PRO_TK_NO_ERROR;
  };
}

// A component path concerns the component it leads to.
Call& with_path(Call& call, const std::vector<int>& ids) {
  if (!ids.empty()) call.feature(ids.back());
  return with_ids(call, ids);
}

// Follows component ids down from `root`; answers the features met, or an
// empty list when an id is no component of the model it should be in.
std::vector<const Feature*> follow_path(ModelState* root, const std::vector<int>& ids) {
  std::vector<const Feature*> path;
  ModelState* model = root;
  for (int id : ids) {
    Feature* feature = model ? model->feature(id) : nullptr;
    if (!feature || feature->type != PRO_FEAT_COMPONENT) return {};
    path.push_back(feature);
    model = host().state(feature->model);
  }
  return path;
}

auto asmcomppath_init(Call& call, ProSolid root, int* comp_ids, int count, ProAsmcomppath* r_path) {
  ModelState* state = host().state(root);
  std::vector<int> ids = id_list(comp_ids, count);
  call.model(state);
  with_path(call, ids);
  return [state, root, comp_ids, count, r_path, ids = std::move(ids)]() -> ProError {
    if (!state || !r_path || count < 0 || count > PRO_MAX_ASSEM_LEVEL || (count > 0 && !comp_ids) ||
        follow_path(state, ids).size() != ids.size())
      return PRO_TK_BAD_INPUTS;
    *r_path = {};
    r_path->owner = root;
    std::copy(ids.begin(), ids.end(), r_path->comp_id_table);
    r_path->table_num = count;
    return PRO_TK_NO_ERROR;
  };
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 product{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) product[i][j] += a[i][k] * b[k][j];
  return product;
}

// Placement of the path's last component in the root: points are rows, so the
// deepest transform applies first. A one-level path answers its component's
// transform exactly as given (no product that could spread a NaN).
Matrix4 path_transform(const std::vector<const Feature*>& path) {
  Matrix4 placement{};
  if (path.empty()) {
    for (int i = 0; i < 4; ++i) placement[i][i] = 1.0;
    return placement;
  }
  placement = path.back()->transform;
  for (auto outer = path.rbegin() + 1; outer != path.rend(); ++outer)
    placement = multiply(placement, (*outer)->transform);
  return placement;
}

auto asmcomppath_trf_get(Call& call, ProAsmcomppath* path, ProBoolean bottom_up,
                         ProMatrix r_matrix) {
  ModelState* state = path ? host().state(path->owner) : nullptr;
  const bool sized = path && path->table_num >= 0 && path->table_num <= PRO_MAX_ASSEM_LEVEL;
  std::vector<int> ids = sized ? id_list(path->comp_id_table, path->table_num) : std::vector<int>();
  call.model(state);
  with_path(call, ids);
  return [state, sized, bottom_up, r_matrix, ids = std::move(ids)]() -> ProError {
    const std::vector<const Feature*> components = follow_path(state, ids);
    // Only the bottom-up direction (component to root) is offered.
    if (!state || !sized || !bottom_up || !r_matrix || components.size() != ids.size())
      return PRO_TK_BAD_INPUTS;
    const Matrix4 placement = path_transform(components);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r_matrix[i][j] = placement[i][j];
    return PRO_TK_NO_ERROR;
  };
}

} // namespace

void install_assembly_operations(ProHostTable& table) {
  VEDO_INSTALL_OPERATION(table, ProAssemblyIsExploded, assembly_is_exploded);
  VEDO_INSTALL_OPERATION(table, ProAssemblyUnexplode, assembly_unexplode);
  VEDO_INSTALL_OPERATION(table, ProAsmcompMdlNameGet, asmcomp_mdl_name_get);
  VEDO_INSTALL_OPERATION(table, ProAsmcomppathInit, asmcomppath_init);
  VEDO_INSTALL_OPERATION(table, ProAsmcomppathTrfGet, asmcomppath_trf_get);
  VEDO_INSTALL_OPERATION(table, ProAsmcompMdlGet, asmcomp_mdl_get);
}

} // namespace vedo_host
