// Operations on models: names and types, units and properties, features and
// their element trees, dimensions and axes, suppression, tessellation and
// assembly components.
#include <algorithm>
#include <cstring>

#include "host_state.h"

namespace vedo_host {

namespace {

HostState& host() { return *current_host(); }

// A feature, dimension or geometry item resolved to the host's objects.
struct ItemRef {
  ModelState* model = nullptr;
  Feature* feature = nullptr;
};

ItemRef resolve_feature(const ProModelitem* item) {
  ItemRef ref;
  if (!item) return ref;
  ref.model = host().state(item->owner);
  if (ref.model) ref.feature = ref.model->feature(item->id);
  return ref;
}

// Resolves a dimension or axis id through the model's numbering of them.
ItemRef resolve_numbered(const ProModelitem* item,
                         std::vector<std::pair<std::size_t, std::size_t>> ModelState::*numbering,
                         std::size_t* index_in_feature) {
  ItemRef ref;
  if (!item) return ref;
  ref.model = host().state(item->owner);
  if (!ref.model) return ref;
  const auto& ids = ref.model->*numbering;
  if (item->id < 0 || static_cast<std::size_t>(item->id) >= ids.size()) return ref;
  const auto [feature, index] = ids[static_cast<std::size_t>(item->id)];
  ref.feature = &ref.model->model->features[feature];
  *index_in_feature = index;
  return ref;
}

Call& with_item(Call& call, const ItemRef& ref) {
  call.model(ref.model);
  if (ref.feature) call.feature(ref.feature->id);
  return call;
}

std::vector<int> suppressed_ids(const Model& model) {
  std::vector<int> ids;
  for (const Feature& feature : model.features)
    if (feature.status == PRO_FEAT_SUPPRESSED) ids.push_back(feature.id);
  return ids;
}

std::vector<int> id_list(const int* ids, int count) {
  return ids && count > 0 ? std::vector<int>(ids, ids + count) : std::vector<int>();
}

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------

ProError mdl_current_get(Call& call, ProMdl* r_model) {
  call.model(host().current);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!host().current) return call.finish(PRO_TK_BAD_CONTEXT);
  if (!r_model) return call.finish(PRO_TK_BAD_INPUTS);
  *r_model = host().current->handle();
  return call.finish(PRO_TK_NO_ERROR);
}

ProError mdl_name_get(Call& call, ProMdl model, ProName r_name) {
  ModelState* state = host().state(model);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_name) return call.finish(PRO_TK_BAD_INPUTS);
  copy_to_name(state->wide_name, r_name);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError mdl_type_get(Call& call, ProMdl model, ProMdlType* r_type) {
  ModelState* state = host().state(model);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_type) return call.finish(PRO_TK_BAD_INPUTS);
  *r_type = state->model->type;
  return call.finish(PRO_TK_NO_ERROR);
}

int get_model_units(Call& call, ProMdl model, int, int* r_unit_code, char* r_unit_name,
                    double* r_conversion) {
  ModelState* state = host().state(model);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_unit_code || !r_unit_name || !r_conversion)
    return call.finish(PRO_TK_BAD_INPUTS);
  const std::optional<Units>& units = host().file.units;
  if (!units) return call.finish(0);
  const std::string name = narrow_from_utf8(units->name, host().file.language);
  *r_unit_code = units->code;
  const std::size_t length = std::min<std::size_t>(name.size(), 63);
  std::memcpy(r_unit_name, name.data(), length);
  r_unit_name[length] = '\0';
  *r_conversion = units->inches;
  return call.finish(1);
}

int get_surface_props(Call& call, ProMdl model, int, int, int, Prosurfprops* r_props) {
  ModelState* state = host().state(model);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_props) return call.finish(PRO_TK_BAD_INPUTS);
  const std::optional<SurfaceProps>& props = state->model->surface_props;
  if (!props) return call.finish(2);
  *r_props = {props->ambient,      props->diffuse,
              props->specular,     props->shininess,
              props->highlight,    props->transparency,
              {props->color[0], props->color[1], props->color[2]}, 0.0};
  return call.finish(1);
}

ProError part_material_name_get(Call& call, ProPart part, ProName r_name) {
  ModelState* state = host().state(part);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_name) return call.finish(PRO_TK_BAD_INPUTS);
  if (!state->model->material) return call.finish(PRO_TK_GENERAL_ERROR);
  copy_to_name(utf16_from_utf8(state->model->material->name), r_name);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError part_materialdata_get(Call& call, ProPart part, const ProWchar* material,
                               ProMaterialProps* r_props) {
  ModelState* state = host().state(part);
  call.model(state).text(utf8_from_utf16(material));
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !material || !r_props) return call.finish(PRO_TK_BAD_INPUTS);
  const std::optional<Material>& own = state->model->material;
  if (!own) return call.finish(PRO_TK_GENERAL_ERROR);
  ProName own_name;
  copy_to_name(utf16_from_utf8(own->name), own_name);
  if (std::u16string(own_name) != material) return call.finish(PRO_TK_BAD_INPUTS);
  *r_props = {};
  r_props->mass_density = own->density;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError solid_mass_property_get(Call& call, ProSolid solid, const ProWchar*,
                                 ProMassProperty* r_props) {
  ModelState* state = host().state(solid);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_props) return call.finish(PRO_TK_BAD_INPUTS);
  const std::optional<Mass>& mass = state->model->mass;
  if (!mass) return call.finish(PRO_TK_GENERAL_ERROR);
  *r_props = {};
  r_props->volume = mass->volume;
  r_props->density = mass->density;
  r_props->mass = mass->mass;
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Features
// ---------------------------------------------------------------------------

ProError solid_feat_visit(Call& call, ProSolid solid, ProFeatureVisitAction action,
                          ProFeatureFilterAction filter, ProAppData data) {
  ModelState* state = host().state(solid);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !action) return call.finish(PRO_TK_BAD_INPUTS);
  for (const Feature& feature : state->model->features) {
    ProFeature item{ITEM_FEATURE, feature.id, state->handle()};
    if (filter && filter(&item, data) != PRO_TK_NO_ERROR) continue;
    const ProError answer = action(&item, PRO_TK_NO_ERROR, data);
    if (answer != PRO_TK_NO_ERROR) return call.finish(answer);
  }
  return call.finish(PRO_TK_NO_ERROR);
}

ProError feature_type_get(Call& call, ProFeature* feature, int* r_type) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!ref.feature || !r_type) return call.finish(PRO_TK_BAD_INPUTS);
  *r_type = ref.feature->type;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError feature_status_get(Call& call, ProFeature* feature, int* r_status) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!ref.feature || !r_status) return call.finish(PRO_TK_BAD_INPUTS);
  *r_status = ref.feature->status;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError feature_init(Call& call, ProSolid solid, int feature_id, ProFeature* r_feature) {
  ModelState* state = host().state(solid);
  call.model(state).feature(feature_id);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_feature) return call.finish(PRO_TK_BAD_INPUTS);
  if (!state->feature(feature_id)) return call.finish(PRO_TK_GENERAL_ERROR);
  *r_feature = {ITEM_FEATURE, feature_id, state->handle()};
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Element trees
// ---------------------------------------------------------------------------

ElementTree* tree_of(const void* element) {
  for (auto& [address, tree] : host().element_trees)
    if (tree->owns(element)) return tree.get();
  return nullptr;
}

const ElementNode* node_of(const void* element) {
  const ElementTree* tree = tree_of(element);
  if (!tree) return nullptr;
  for (const ElementNode& node : tree->nodes)
    if (element == &node || element == &node.value) return &node;
  return nullptr;
}

Call& with_tree(Call& call, const ElementTree* tree) {
  if (tree) call.model(tree->model).feature(tree->feature);
  return call;
}

ProError feature_elemtree_create(Call& call, ProFeature* feature, ProElement* r_tree) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!ref.feature || !r_tree) return call.finish(PRO_TK_BAD_INPUTS);
  if (!ref.feature->has_elements) {
    *r_tree = nullptr;
    return call.finish(PRO_TK_GENERAL_ERROR);
  }
  auto tree = std::make_unique<ElementTree>();
  tree->model = ref.model->model->name;
  tree->feature = ref.feature->id;
  for (const Element& element : ref.feature->elements) {
    ElementNode node{element.id, {}};
    node.value.type = element.is_int ? PRO_VALUE_TYPE_INT : PRO_VALUE_TYPE_DOUBLE;
    if (element.is_int)
      node.value.v.i = element.int_value;
    else
      node.value.v.d = element.real_value;
    tree->nodes.push_back(node);
  }
  const ProElement handed = reinterpret_cast<ProElement>(tree.get());
  host().element_trees.emplace(tree.get(), std::move(tree));
  host().count_out(Handout::element_tree);
  *r_tree = handed;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError element_free(Call& call, ProElement* tree) {
  const auto found = tree && *tree ? host().element_trees.find(*tree) : host().element_trees.end();
  if (found != host().element_trees.end()) with_tree(call, found->second.get());
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!tree) return call.finish(PRO_TK_BAD_INPUTS);
  if (!*tree) return call.finish(PRO_TK_NO_ERROR);
  if (found == host().element_trees.end()) return call.finish(PRO_TK_BAD_INPUTS);
  host().element_trees.erase(found);
  host().count_back(Handout::element_tree);
  *tree = nullptr;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError elemtree_element_visit(Call& call, ProElement tree, ProElempath path, ProItemFilter filter,
                                ProElemtreeVisitAction action, ProAppData data) {
  const auto found = host().element_trees.find(tree);
  ElementTree* own = found == host().element_trees.end() ? nullptr : found->second.get();
  with_tree(call, own);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  // Element paths name sub-trees; this host's trees are flat, so only the
  // whole tree (a null path) can be visited.
  if (!own || path || !action) return call.finish(PRO_TK_BAD_INPUTS);
  for (ElementNode& node : own->nodes) {
    ProElement element = reinterpret_cast<ProElement>(&node);
    if (filter && filter(element, data) != PRO_TK_NO_ERROR) continue;
    const ProError answer = action(tree, element, nullptr, data);
    if (answer != PRO_TK_NO_ERROR) return call.finish(answer);
  }
  return call.finish(PRO_TK_NO_ERROR);
}

ProError element_id_get(Call& call, ProElement element, int* r_id) {
  const ElementNode* node = node_of(element);
  with_tree(call, tree_of(element));
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!node || node != static_cast<const void*>(element) || !r_id)
    return call.finish(PRO_TK_BAD_INPUTS);
  *r_id = node->id;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError element_value_get(Call& call, ProElement element, ProValue* r_value) {
  ElementNode* node = const_cast<ElementNode*>(node_of(element));
  with_tree(call, tree_of(element));
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!node || node != static_cast<const void*>(element) || !r_value)
    return call.finish(PRO_TK_BAD_INPUTS);
  *r_value = reinterpret_cast<ProValue>(&node->value);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError value_data_get(Call& call, ProValue value, ProValueData* r_data) {
  const ElementNode* node = node_of(value);
  with_tree(call, tree_of(value));
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!node || &node->value != static_cast<const void*>(value) || !r_data)
    return call.finish(PRO_TK_BAD_INPUTS);
  *r_data = node->value;
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Dimensions and axes
// ---------------------------------------------------------------------------

// Visits the items a feature owns in a model-wide numbering (dimensions, axes).
template <typename Action>
ProError visit_numbered(Call& call, const ItemRef& ref,
                        const std::vector<std::pair<std::size_t, std::size_t>>& numbering,
                        int item_type, Action action, ProItemFilter filter, ProAppData data) {
  const std::size_t feature_index =
      static_cast<std::size_t>(ref.feature - ref.model->model->features.data());
  for (std::size_t id = 0; id < numbering.size(); ++id) {
    if (numbering[id].first != feature_index) continue;
    ProModelitem item{item_type, static_cast<int>(id), ref.model->handle()};
    if (filter && filter(&item, data) != PRO_TK_NO_ERROR) continue;
    const ProError answer = action(&item, PRO_TK_NO_ERROR, data);
    if (answer != PRO_TK_NO_ERROR) return call.finish(answer);
  }
  return call.finish(PRO_TK_NO_ERROR);
}

ProError feature_dimension_visit(Call& call, ProFeature* feature, ProDimensionVisitAction action,
                                 ProItemFilter filter, ProAppData data) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!ref.feature || !action) return call.finish(PRO_TK_BAD_INPUTS);
  return visit_numbered(call, ref, ref.model->dimensions, ITEM_DIMENSION, action, filter, data);
}

const Dimension* dimension_of(const ItemRef& ref, std::size_t index) {
  return ref.feature ? &ref.feature->dimensions[index] : nullptr;
}

ProError dimension_type_get(Call& call, ProDimension* dimension, int* r_type) {
  std::size_t index = 0;
  const ItemRef ref = resolve_numbered(dimension, &ModelState::dimensions, &index);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const Dimension* own = dimension_of(ref, index);
  if (!own || !r_type) return call.finish(PRO_TK_BAD_INPUTS);
  *r_type = own->type;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError dimension_value_get(Call& call, ProDimension* dimension, double* r_value) {
  std::size_t index = 0;
  const ItemRef ref = resolve_numbered(dimension, &ModelState::dimensions, &index);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const Dimension* own = dimension_of(ref, index);
  if (!own || !r_value) return call.finish(PRO_TK_BAD_INPUTS);
  *r_value = own->value;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError feature_geomitem_visit(Call& call, ProFeature* feature, int item_type,
                                ProGeomitemAction action, ProItemFilter filter, ProAppData data) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!ref.feature || !action) return call.finish(PRO_TK_BAD_INPUTS);
  if (item_type != PRO_AXIS) return call.finish(PRO_TK_NO_ERROR); // axes are all it has
  return visit_numbered(call, ref, ref.model->axes, PRO_AXIS, action, filter, data);
}

// The curve type of a curve that is no line (an arc).
enum : int { CURVE_TYPE_ARC = 3 };

ProError geomitemdata_get(Call& call, ProGeomitem* item, ProGeomitemdata** r_data) {
  std::size_t index = 0;
  const ItemRef ref = item && item->type == PRO_AXIS
                          ? resolve_numbered(item, &ModelState::axes, &index)
                          : ItemRef{};
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!ref.feature || !r_data) return call.finish(PRO_TK_BAD_INPUTS);
  const Axis& axis = ref.feature->axes[index];
  auto block = std::make_unique<GeometryBlock>();
  block->model = ref.model->model->name;
  block->feature = ref.feature->id;
  block->data.obj_type = PRO_AXIS;
  if (axis.kind == Axis::Kind::line) {
    block->curve.line.type = PRO_CURVE_TYPE_LINE;
    std::copy(axis.end1.begin(), axis.end1.end(), block->curve.line.end1);
    std::copy(axis.end2.begin(), axis.end2.end(), block->curve.line.end2);
  } else {
    block->curve.type = CURVE_TYPE_ARC;
  }
  block->data.p_curve_data = axis.kind == Axis::Kind::missing ? nullptr : &block->curve;
  ProGeomitemdata* const handed = &block->data;
  host().geometry.emplace(handed, std::move(block));
  host().count_out(Handout::geometry_data);
  *r_data = handed;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError geomitemdata_free(Call& call, ProGeomitemdata** data) {
  const auto found = data && *data ? host().geometry.find(*data) : host().geometry.end();
  if (found != host().geometry.end())
    call.model(found->second->model).feature(found->second->feature);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!data) return call.finish(PRO_TK_BAD_INPUTS);
  if (!*data) return call.finish(PRO_TK_NO_ERROR);
  if (found == host().geometry.end()) return call.finish(PRO_TK_BAD_INPUTS);
  host().geometry.erase(found);
  host().count_back(Handout::geometry_data);
  *data = nullptr;
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Suppression and resumption
// ---------------------------------------------------------------------------

// Every status is recorded before any is changed: a call that cannot record
// them all suppresses nothing.
void suppress(ModelState& state, const std::vector<int>& ids) {
  for (int id : ids) {
    const Feature* feature = state.feature(id);
    if (feature && feature->status != PRO_FEAT_SUPPRESSED)
      state.status_before_suppression[id] = feature->status;
  }
  for (int id : ids)
    if (Feature* feature = state.feature(id)) feature->status = PRO_FEAT_SUPPRESSED;
}

// A feature that stood suppressed at load goes back to active.
void resume(ModelState& state, int id) {
  Feature* feature = state.feature(id);
  if (!feature || feature->status != PRO_FEAT_SUPPRESSED) return;
  const auto before = state.status_before_suppression.find(id);
  feature->status = before == state.status_before_suppression.end() ? PRO_FEAT_ACTIVE
                                                                     : before->second;
  if (before != state.status_before_suppression.end())
    state.status_before_suppression.erase(before);
}

bool all_known(ModelState& state, const std::vector<int>& ids) {
  return std::all_of(ids.begin(), ids.end(), [&state](int id) { return state.feature(id); });
}

Call& with_ids(Call& call, const std::vector<int>& ids) {
  for (int id : ids) call.concerns(id);
  return call.field("ids", ids);
}

// A component path concerns the component it leads to.
Call& with_path(Call& call, const std::vector<int>& ids) {
  if (!ids.empty()) call.feature(ids.back());
  return with_ids(call, ids);
}

ProError feature_suppress(Call& call, ProSolid solid, int* feature_ids, int count, int*, int) {
  ModelState* state = host().state(solid);
  const std::vector<int> ids = id_list(feature_ids, count);
  call.model(state);
  with_ids(call, ids);
  if (const Fault* fault = call.fault()) {
    if (state && !fault->absent) suppress(*state, fault->suppressed);
    return call.faulted(*fault);
  }
  if (!state || count < 0 || (count > 0 && !feature_ids) || !all_known(*state, ids))
    return call.finish(PRO_TK_BAD_INPUTS);
  suppress(*state, ids);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError feature_resume(Call& call, ProSolid solid, int* feature_ids, int count, int* options,
                        int num_options) {
  ModelState* state = host().state(solid);
  const std::vector<int> ids = id_list(feature_ids, count);
  call.model(state);
  with_ids(call, ids).field("options", id_list(options, num_options));
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || count < 0 || (count > 0 && !feature_ids) || !all_known(*state, ids))
    return call.finish(PRO_TK_BAD_INPUTS);
  for (int id : ids) resume(*state, id);
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Tessellation
// ---------------------------------------------------------------------------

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

ProError part_tessellate(Call& call, ProPart part, double chord_error, double angle_control,
                         ProBoolean, ProTessellation* r_tessellation) {
  ModelState* state = host().state(part);
  call.model(state).field("error", chord_error).field("angle", angle_control);
  call.field("suppressed", state ? suppressed_ids(*state->model) : std::vector<int>());
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || state->model->type != PRO_MDL_PART || !r_tessellation)
    return call.finish(PRO_TK_BAD_INPUTS);
  const Tessellation& tessellation = state->model->tessellation;
  if (refused(tessellation, chord_error, angle_control)) return call.finish(PRO_TK_GENERAL_ERROR);
  if (!tessellation.present) {
    *r_tessellation = nullptr;
    return call.finish(PRO_TK_NO_ERROR);
  }
  std::unique_ptr<TessellationBlock> block = copy_tessellation(*state->model);
  const ProTessellation handed = block->surfaces.data();
  host().tessellations.emplace(handed, std::move(block));
  host().count_out(Handout::tessellation);
  *r_tessellation = handed;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError part_tessellation_free(Call& call, ProTessellation* tessellation) {
  auto& blocks = host().tessellations;
  const auto found = tessellation && *tessellation ? blocks.find(*tessellation) : blocks.end();
  if (found != blocks.end()) call.model(found->second->model);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!tessellation) return call.finish(PRO_TK_BAD_INPUTS);
  if (!*tessellation) return call.finish(PRO_TK_NO_ERROR);
  if (found == blocks.end()) return call.finish(PRO_TK_BAD_INPUTS);
  blocks.erase(found);
  host().count_back(Handout::tessellation);
  *tessellation = nullptr;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError array_size_get(Call& call, ProArray array, int* r_size) {
  const auto found = host().tessellations.find(array);
  const bool known = found != host().tessellations.end();
  if (known) call.model(found->second->model);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!known || !r_size) return call.finish(PRO_TK_BAD_INPUTS);
  *r_size = found->second->count;
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Assemblies
// ---------------------------------------------------------------------------

ModelState* assembly_state(ProAssembly assembly) {
  ModelState* state = host().state(assembly);
  return state && state->model->type == PRO_MDL_ASSEMBLY ? state : nullptr;
}

ProError assembly_is_exploded(Call& call, ProAssembly assembly, ProBoolean* r_exploded) {
  ModelState* state = host().state(assembly);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!assembly_state(assembly) || !r_exploded) return call.finish(PRO_TK_BAD_INPUTS);
  *r_exploded = state->model->exploded ? 1 : 0;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError assembly_unexplode(Call& call, ProAssembly assembly) {
  ModelState* state = host().state(assembly);
  call.model(state);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!assembly_state(assembly)) return call.finish(PRO_TK_BAD_INPUTS);
  state->model->exploded = false;
  return call.finish(PRO_TK_NO_ERROR);
}

// The model a component places, null when the item is no component.
ModelState* placed_model(const ItemRef& ref) {
  if (!ref.feature || ref.feature->type != PRO_FEAT_COMPONENT) return nullptr;
  return host().state(ref.feature->model);
}

ProError asmcomp_mdl_name_get(Call& call, ProAsmcomp* component, ProMdlType* r_type,
                              ProName r_name) {
  const ItemRef ref = resolve_feature(component);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  ModelState* placed = placed_model(ref);
  if (!placed || !r_type || !r_name) return call.finish(PRO_TK_BAD_INPUTS);
  *r_type = placed->model->type;
  copy_to_name(placed->wide_name, r_name);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError asmcomp_mdl_get(Call& call, ProAsmcomp* component, ProMdl* r_model) {
  const ItemRef ref = resolve_feature(component);
  with_item(call, ref);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  ModelState* placed = placed_model(ref);
  if (!placed || !r_model) return call.finish(PRO_TK_BAD_INPUTS);
  *r_model = placed->handle();
  return call.finish(PRO_TK_NO_ERROR);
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

ProError asmcomppath_init(Call& call, ProSolid root, int* comp_ids, int count,
                          ProAsmcomppath* r_path) {
  ModelState* state = host().state(root);
  const std::vector<int> ids = id_list(comp_ids, count);
  call.model(state);
  with_path(call, ids);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!state || !r_path || count < 0 || count > PRO_MAX_ASSEM_LEVEL ||
      (count > 0 && !comp_ids) || follow_path(state, ids).size() != ids.size())
    return call.finish(PRO_TK_BAD_INPUTS);
  *r_path = {};
  r_path->owner = root;
  std::copy(ids.begin(), ids.end(), r_path->comp_id_table);
  r_path->table_num = count;
  return call.finish(PRO_TK_NO_ERROR);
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

ProError asmcomppath_trf_get(Call& call, ProAsmcomppath* path, ProBoolean bottom_up,
                             ProMatrix r_matrix) {
  ModelState* state = path ? host().state(path->owner) : nullptr;
  const bool sized = path && path->table_num >= 0 && path->table_num <= PRO_MAX_ASSEM_LEVEL;
  const std::vector<int> ids = sized ? id_list(path->comp_id_table, path->table_num)
                                     : std::vector<int>();
  call.model(state);
  with_path(call, ids);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const std::vector<const Feature*> components = follow_path(state, ids);
  // Only the bottom-up direction (component to root) is offered.
  if (!state || !sized || !bottom_up || !r_matrix || components.size() != ids.size())
    return call.finish(PRO_TK_BAD_INPUTS);
  const Matrix4 placement = path_transform(components);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r_matrix[i][j] = placement[i][j];
  return call.finish(PRO_TK_NO_ERROR);
}

} // namespace

void install_model_operations(ProHostTable& table) {
  VEDO_INSTALL_OPERATION(table, ProMdlCurrentGet, mdl_current_get);
  VEDO_INSTALL_OPERATION(table, ProMdlNameGet, mdl_name_get);
  VEDO_INSTALL_OPERATION(table, ProMdlTypeGet, mdl_type_get);
  VEDO_INSTALL_OPERATION(table, prodb_get_model_units, get_model_units);
  VEDO_INSTALL_OPERATION(table, prodb_get_surface_props, get_surface_props);
  VEDO_INSTALL_OPERATION(table, ProPartMaterialNameGet, part_material_name_get);
  VEDO_INSTALL_OPERATION(table, ProPartMaterialdataGet, part_materialdata_get);
  VEDO_INSTALL_OPERATION(table, ProSolidMassPropertyGet, solid_mass_property_get);
  VEDO_INSTALL_OPERATION(table, ProSolidFeatVisit, solid_feat_visit);
  VEDO_INSTALL_OPERATION(table, ProFeatureTypeGet, feature_type_get);
  VEDO_INSTALL_OPERATION(table, ProFeatureStatusGet, feature_status_get);
  VEDO_INSTALL_OPERATION(table, ProFeatureInit, feature_init);
  VEDO_INSTALL_OPERATION(table, ProFeatureElemtreeCreate, feature_elemtree_create);
  VEDO_INSTALL_OPERATION(table, ProElementFree, element_free);
  VEDO_INSTALL_OPERATION(table, ProElemtreeElementVisit, elemtree_element_visit);
  VEDO_INSTALL_OPERATION(table, ProElementIdGet, element_id_get);
  VEDO_INSTALL_OPERATION(table, ProElementValueGet, element_value_get);
  VEDO_INSTALL_OPERATION(table, ProValueDataGet, value_data_get);
  VEDO_INSTALL_OPERATION(table, ProFeatureDimensionVisit, feature_dimension_visit);
  VEDO_INSTALL_OPERATION(table, ProDimensionTypeGet, dimension_type_get);
  VEDO_INSTALL_OPERATION(table, ProDimensionValueGet, dimension_value_get);
  VEDO_INSTALL_OPERATION(table, ProFeatureGeomitemVisit, feature_geomitem_visit);
  VEDO_INSTALL_OPERATION(table, ProGeomitemdataGet, geomitemdata_get);
  VEDO_INSTALL_OPERATION(table, ProGeomitemdataFree, geomitemdata_free);
  VEDO_INSTALL_OPERATION(table, ProFeatureSuppress, feature_suppress);
  VEDO_INSTALL_OPERATION(table, ProFeatureResume, feature_resume);
  VEDO_INSTALL_OPERATION(table, ProPartTessellate, part_tessellate);
  VEDO_INSTALL_OPERATION(table, ProPartTessellationFree, part_tessellation_free);
  VEDO_INSTALL_OPERATION(table, ProArraySizeGet, array_size_get);
  VEDO_INSTALL_OPERATION(table, ProAssemblyIsExploded, assembly_is_exploded);
  VEDO_INSTALL_OPERATION(table, ProAssemblyUnexplode, assembly_unexplode);
  VEDO_INSTALL_OPERATION(table, ProAsmcompMdlNameGet, asmcomp_mdl_name_get);
  VEDO_INSTALL_OPERATION(table, ProAsmcomppathInit, asmcomppath_init);
  VEDO_INSTALL_OPERATION(table, ProAsmcomppathTrfGet, asmcomppath_trf_get);
  VEDO_INSTALL_OPERATION(table, ProAsmcompMdlGet, asmcomp_mdl_get);
}

} // namespace vedo_host
