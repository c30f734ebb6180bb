// Tessellation: a part's surfaces copied out to the plug-in, their count,
// and their return.
#include <algorithm>
#include <cstring>

#include "host_state.h"

namespace vedo_host {

namespace {

std::vector<int> suppressed_ids(const Model& model) {
  std::vector<int> ids;
  for (const Feature& feature : model.features)
    if (feature.status == PRO_FEAT_SUPPRESSED) ids.push_back(feature.id);
  return ids;
}

// One allocation per array, copied whole: tessellations can be large.
template <typename T, typename Source>
std::unique_ptr<T[]> copy_triples(const std::vector<Source>& source) {
  static_assert(sizeof(Source) == 3 * sizeof(T), "triples must be packed");
  auto copy = std::make_unique_for_overwrite<T[]>(source.size() * 3);
  if (!source.empty()) std::memcpy(copy.get(), source.data(), source.size() * sizeof(Source));
  return copy;
}

std::unique_ptr<TessellationBlock> copy_tessellation(const Model& model) {
  auto block = std::make_unique<TessellationBlock>();
  const std::vector<Surface>& surfaces = model.tessellation.surfaces;
  block->model = model.name;
  block->count = static_cast<int>(surfaces.size());
  block->surfaces.resize(std::max<std::size_t>(surfaces.size(), 1));
  block->doubles.reserve(surfaces.size() * 2);
  block->ints.reserve(surfaces.size());
  for (std::size_t s = 0; s < surfaces.size(); ++s) {
    const Surface& surface = surfaces[s];
    ProSurfaceTessellationData& record = block->surfaces[s];
    record.surface_id = static_cast<int>(s);
    record.n_vertices = static_cast<int>(surface.vertices.size());
    record.n_facets = static_cast<int>(surface.facets.size());
    block->doubles.push_back(copy_triples<double>(surface.vertices));
    record.vertices = reinterpret_cast<double(*)[3]>(block->doubles.back().get());
    block->doubles.push_back(copy_triples<double>(surface.normals));
    record.normals = reinterpret_cast<double(*)[3]>(block->doubles.back().get());
    block->ints.push_back(copy_triples<int>(surface.facets));
    record.facets = reinterpret_cast<int(*)[3]>(block->ints.back().get());
  }
  return block;
}

bool refused(const Tessellation& tessellation, double chord_error, double angle_control) {
  return (tessellation.refuse_error_above && chord_error > *tessellation.refuse_error_above) ||
         (tessellation.refuse_angle_below && angle_control < *tessellation.refuse_angle_below);
}

auto part_tessellate(Call& call, ProPart part, double chord_error, double angle_control, ProBoolean,
                     ProTessellation* r_tessellation) {
  ModelState* state = host().state(part);
  call.model(state).field("error", chord_error).field("angle", angle_control);
  call.field("suppressed", state ? suppressed_ids(*state->model) : std::vector<int>());
  return [state, chord_error, angle_control, r_tessellation]() -> ProError {
    if (!state || state->model->type != PRO_MDL_PART || !r_tessellation) return PRO_TK_BAD_INPUTS;
    const Tessellation& tessellation = state->model->tessellation;
    if (refused(tessellation, chord_error, angle_control)) return PRO_TK_GENERAL_ERROR;
    if (!tessellation.present) {
      *r_tessellation = nullptr;
      return PRO_TK_NO_ERROR;
    }
    std::unique_ptr<TessellationBlock> block = copy_tessellation(*state->model);
    const ProTessellation handed = block->surfaces.data();
    host().tessellations.hand_out(handed, std::move(block));
    *r_tessellation = handed;
    return PRO_TK_NO_ERROR;
  };
}

auto part_tessellation_free(Call& call, ProTessellation* tessellation) {
  if (const TessellationBlock* block =
          tessellation ? host().tessellations.find(*tessellation) : nullptr)
    call.model(block->model);
  return [tessellation] { return host().tessellations.hand_back_through(tessellation); };
}

auto array_size_get(Call& call, ProArray array, int* r_size) {
  const TessellationBlock* block = host().tessellations.find(array);
  if (block) call.model(block->model);
  return [block, r_size]() -> ProError {
    if (!block || !r_size) return PRO_TK_BAD_INPUTS;
    *r_size = block->count;
    return PRO_TK_NO_ERROR;
  };
}

} // namespace

void install_tessellation_operations(ProHostTable& table) {
  VEDO_INSTALL_OPERATION(table, ProPartTessellate, part_tessellate);
  VEDO_INSTALL_OPERATION(table, ProPartTessellationFree, part_tessellation_free);
  VEDO_INSTALL_OPERATION(table, ProArraySizeGet, array_size_get);
}

} // namespace vedo_host
