// Operations on features: visits, types and status, element trees,
// dimensions and axes, suppression and resumption.
#include <algorithm>

#include "model_items.h"

namespace vedo_host {

namespace {

// Resolves a dimension or axis id through the model's numbering of them.
ItemRef resolve_numbered(const ProModelitem* item,
                         std::vector<std::pair<std::size_t, std::size_t>> ModelState::*numbering,
                         std::size_t* index_in_feature) {
  // The ref stays empty for a null item, an unknown owner or an id outside the numbering, and
  // `*index_in_feature` is then left as the caller set it. Callers therefore test `ref.feature`
  // before they use the index.
  ItemRef ref;
  if (!item) return ref;
  ref.model = host().state(item->owner);
  if (!ref.model) return ref;
  const auto& ids = ref.model->*numbering;
  if (item->id < 0 || static_cast<std::size_t>(item->id) >= ids.size()) return ref;
  // Ids run on from feature to feature. With two dimensions in the first feature and one in the
  // second, the numbering is (0,0), (0,1), (1,0), so id 2 gives feature 1, index 0.
  const auto [feature, index] = ids[static_cast<std::size_t>(item->id)];
  ref.feature = &ref.model->model->features[feature];
  *index_in_feature = index;
  return ref;
}

// ---------------------------------------------------------------------------
// Features
// ---------------------------------------------------------------------------

auto solid_feat_visit(Call& call, ProSolid solid, ProFeatureVisitAction action,
                      ProFeatureFilterAction filter, ProAppData data) {
  ModelState* state = host().state(solid);
  // Runs before the work and its argument checks, so a refused call still gets its model field
  // whenever the handle is known. The other operations here follow the same order: resolve, give
  // the fields, then check inside the work.
  call.model(state);
  return [state, action, filter, data]() -> ProError {
    if (!state || !action) return PRO_TK_BAD_INPUTS;
    for (const Feature& feature : state->model->features) {
      // Built afresh for each feature on the stack: the callbacks get its address, which holds
      // only until they return. To keep the feature, a plug-in has to copy the item.
      ProFeature item{ITEM_FEATURE, feature.id, state->handle()};
      // A filter answer other than `PRO_TK_NO_ERROR` only skips this feature; the visit goes on.
      if (filter && filter(&item, data) != PRO_TK_NO_ERROR) continue;
      const ProError answer = action(&item, PRO_TK_NO_ERROR, data);
      // An answer from the action, by contrast, ends the visit and becomes the visit's own answer,
      // so a plug-in can stop early with a code of its choice.
      if (answer != PRO_TK_NO_ERROR) return answer;
    }
    return PRO_TK_NO_ERROR;
  };
}

auto feature_type_get(Call& call, ProFeature* feature, int* r_type) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  return [ref, r_type]() -> ProError {
    if (!ref.feature || !r_type) return PRO_TK_BAD_INPUTS;
    *r_type = ref.feature->type;
    return PRO_TK_NO_ERROR;
  };
}

auto feature_status_get(Call& call, ProFeature* feature, int* r_status) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  return [ref, r_status]() -> ProError {
    if (!ref.feature || !r_status) return PRO_TK_BAD_INPUTS;
    *r_status = ref.feature->status;
    return PRO_TK_NO_ERROR;
  };
}

auto feature_init(Call& call, ProSolid solid, int feature_id, ProFeature* r_feature) {
  ModelState* state = host().state(solid);
  // The id is recorded as asked for, even when the model turns out to have no such feature.
  call.model(state).feature(feature_id);
  return [state, feature_id, r_feature]() -> ProError {
    if (!state || !r_feature) return PRO_TK_BAD_INPUTS;
    // An id the model lacks is told apart from bad arguments: it gives `PRO_TK_GENERAL_ERROR`, and
    // `*r_feature` is not written.
    if (!state->feature(feature_id)) return PRO_TK_GENERAL_ERROR;
    *r_feature = {ITEM_FEATURE, feature_id, state->handle()};
    return PRO_TK_NO_ERROR;
  };
}

// ---------------------------------------------------------------------------
// Element trees
// ---------------------------------------------------------------------------

ElementTree* tree_of(const void* element) {
  // Element and value handles carry no link to their tree, so each tree still out is asked whether
  // the address is its own. Once a tree is freed, its elements are no longer found here.
  return host().element_trees.find_if(
      [element](const ElementTree& tree) { return tree.owns(element); });
}

// Accepts the address of a node or of the value inside it, since both are handed to the plug-in.
// Callers that need one of the two have to compare the address again.
ElementNode* node_of(const void* element) {
  ElementTree* tree = tree_of(element);
  if (!tree) return nullptr;
  for (ElementNode& node : tree->nodes)
    if (element == &node || element == &node.value) return &node;
  return nullptr;
}

Call& with_tree(Call& call, const ElementTree* tree) {
  // The names come from the tree itself, which keeps its model and feature for this purpose; a
  // null tree adds no fields.
  if (tree) call.model(tree->model).feature(tree->feature);
  return call;
}

auto feature_elemtree_create(Call& call, ProFeature* feature, ProElement* r_tree) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  return [ref, r_tree]() -> ProError {
    if (!ref.feature || !r_tree) return PRO_TK_BAD_INPUTS;
    // Having no element data differs from having an empty list: without data the caller gets a
    // null tree and an error, while an empty list gives a valid tree with no nodes.
    if (!ref.feature->has_elements) {
      *r_tree = nullptr;
      return PRO_TK_GENERAL_ERROR;
    }
    auto tree = std::make_unique<ElementTree>();
    tree->model = ref.model->model->name;
    tree->feature = ref.feature->id;
    // The node list must be complete before the tree is handed out. Visits give out addresses of
    // nodes inside this vector, and a later `push_back` could move them.
    for (const Element& element : ref.feature->elements) {
      ElementNode node{element.id, {}};
      // The type tag selects the union member that holds the number, so tag and member have to be
      // set by the same test.
      node.value.type = element.is_int ? PRO_VALUE_TYPE_INT : PRO_VALUE_TYPE_DOUBLE;
      if (element.is_int)
        node.value.v.i = element.int_value;
      else
        node.value.v.d = element.real_value;
      tree->nodes.push_back(node);
    }
    // The handle is the tree's own address, taken before the move empties `tree`. The plug-in's
    // variable is set last: should `hand_out` throw, the tree is released and the variable keeps
    // its old value.
    const ProElement handed = reinterpret_cast<ProElement>(tree.get());
    host().element_trees.hand_out(handed, std::move(tree));
    *r_tree = handed;
    return PRO_TK_NO_ERROR;
  };
}

auto element_free(Call& call, ProElement* tree) {
  // The tree's model and feature must be read here, since the work destroys the tree that holds
  // them.
  with_tree(call, tree ? host().element_trees.find(*tree) : nullptr);
  // Freeing the tree ends every element and value handle taken from it, as those point into its
  // nodes.
  return [tree] { return host().element_trees.hand_back_through(tree); };
}

auto elemtree_element_visit(Call& call, ProElement tree, ProElempath path, ProItemFilter filter,
                            ProElemtreeVisitAction action, ProAppData data) {
  // `find` wants the exact handle given at creation; the address of an element inside the tree
  // gives null and so `PRO_TK_BAD_INPUTS`.
  ElementTree* own = host().element_trees.find(tree);
  with_tree(call, own);
  return [own, tree, path, filter, action, data]() -> ProError {
    // Element paths name sub-trees; this host's trees are flat, so only the
    // whole tree (a null path) can be visited.
    if (!own || path || !action) return PRO_TK_BAD_INPUTS;
    for (ElementNode& node : own->nodes) {
      // The element handle is the node's address in the tree, not a copy. It stays usable after
      // the visit, until the tree is freed, and `node_of` finds the node again from it.
      ProElement element = reinterpret_cast<ProElement>(&node);
      if (filter && filter(element, data) != PRO_TK_NO_ERROR) continue;
      const ProError answer = action(tree, element, nullptr, data);
      if (answer != PRO_TK_NO_ERROR) return answer;
    }
    return PRO_TK_NO_ERROR;
  };
}

auto element_id_get(Call& call, ProElement element, int* r_id) {
  const ElementNode* node = node_of(element);
  with_tree(call, tree_of(element));
  return [node, element, r_id]() -> ProError {
    // `node_of` also matches the address of a node's value, so the comparison turns away a value
    // handle passed where an element is expected.
    if (!node || node != static_cast<const void*>(element) || !r_id) return PRO_TK_BAD_INPUTS;
    *r_id = node->id;
    return PRO_TK_NO_ERROR;
  };
}

// Hands out a pointer to the value inside the node. It is not registered as an object of its own,
// so there is nothing to free, and it lasts as long as the tree.
auto element_value_get(Call& call, ProElement element, ProValue* r_value) {
  ElementNode* node = node_of(element);
  with_tree(call, tree_of(element));
  return [node, element, r_value]() -> ProError {
    if (!node || node != static_cast<const void*>(element) || !r_value) return PRO_TK_BAD_INPUTS;
    *r_value = reinterpret_cast<ProValue>(&node->value);
    return PRO_TK_NO_ERROR;
  };
}

auto value_data_get(Call& call, ProValue value, ProValueData* r_data) {
  const ElementNode* node = node_of(value);
  with_tree(call, tree_of(value));
  return [node, value, r_data]() -> ProError {
    // The reverse of the check in `element_value_get`: only the address of the value is accepted
    // here, not that of its node.
    if (!node || &node->value != static_cast<const void*>(value) || !r_data)
      return PRO_TK_BAD_INPUTS;
    *r_data = node->value;
    return PRO_TK_NO_ERROR;
  };
}

// ---------------------------------------------------------------------------
// Dimensions and axes
// ---------------------------------------------------------------------------

// Visits the items a feature owns in a model-wide numbering (dimensions, axes).
template <typename Action>
ProError visit_numbered(const ItemRef& ref,
                        const std::vector<std::pair<std::size_t, std::size_t>>& numbering,
                        int item_type, Action action, ProItemFilter filter, ProAppData data) {
  // The numbering names features by index, which pointer subtraction recovers. This holds only
  // while `ref.feature` points into this model's `features` vector, so a ref to a copied feature
  // would not do.
  const std::size_t feature_index =
      static_cast<std::size_t>(ref.feature - ref.model->model->features.data());
  // Goes through the whole model's numbering and keeps the matching entries, so items come in
  // rising id order. For (0,0), (0,1), (1,0) and the second feature, only id 2 is visited.
  for (std::size_t id = 0; id < numbering.size(); ++id) {
    if (numbering[id].first != feature_index) continue;
    // The item carries the model-wide id, not the index within the feature, because
    // `resolve_numbered` looks it up in the same numbering later.
    ProModelitem item{item_type, static_cast<int>(id), ref.model->handle()};
    if (filter && filter(&item, data) != PRO_TK_NO_ERROR) continue;
    const ProError answer = action(&item, PRO_TK_NO_ERROR, data);
    if (answer != PRO_TK_NO_ERROR) return answer;
  }
  return PRO_TK_NO_ERROR;
}

auto feature_dimension_visit(Call& call, ProFeature* feature, ProDimensionVisitAction action,
                             ProItemFilter filter, ProAppData data) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  return [ref, action, filter, data]() -> ProError {
    if (!ref.feature || !action) return PRO_TK_BAD_INPUTS;
    return visit_numbered(ref, ref.model->dimensions, ITEM_DIMENSION, action, filter, data);
  };
}

// The index means something only when the ref was resolved; an unresolved ref gives null before
// the index is used.
const Dimension* dimension_of(const ItemRef& ref, std::size_t index) {
  return ref.feature ? &ref.feature->dimensions[index] : nullptr;
}

auto dimension_type_get(Call& call, ProDimension* dimension, int* r_type) {
  std::size_t index = 0;
  // The member pointer selects the numbering to search; passing `axes` here would resolve the same
  // id to another item.
  const ItemRef ref = resolve_numbered(dimension, &ModelState::dimensions, &index);
  with_item(call, ref);
  return [ref, index, r_type]() -> ProError {
    const Dimension* own = dimension_of(ref, index);
    if (!own || !r_type) return PRO_TK_BAD_INPUTS;
    *r_type = own->type;
    return PRO_TK_NO_ERROR;
  };
}

auto dimension_value_get(Call& call, ProDimension* dimension, double* r_value) {
  std::size_t index = 0;
  const ItemRef ref = resolve_numbered(dimension, &ModelState::dimensions, &index);
  with_item(call, ref);
  return [ref, index, r_value]() -> ProError {
    const Dimension* own = dimension_of(ref, index);
    if (!own || !r_value) return PRO_TK_BAD_INPUTS;
    *r_value = own->value;
    return PRO_TK_NO_ERROR;
  };
}

auto feature_geomitem_visit(Call& call, ProFeature* feature, int item_type,
                            ProGeomitemAction action, ProItemFilter filter, ProAppData data) {
  const ItemRef ref = resolve_feature(feature);
  with_item(call, ref);
  return [ref, item_type, action, filter, data]() -> ProError {
    if (!ref.feature || !action) return PRO_TK_BAD_INPUTS;
    // Asking for another kind counts as a visit that found nothing: it succeeds without calling
    // the action. A null action has already been refused by then.
    if (item_type != PRO_AXIS) return PRO_TK_NO_ERROR; // axes are all it has
    return visit_numbered(ref, ref.model->axes, PRO_AXIS, action, filter, data);
  };
}

// The curve type of a curve that is no line (an arc).
enum : int { CURVE_TYPE_ARC = 3 };

auto geomitemdata_get(Call& call, ProGeomitem* item, ProGeomitemdata** r_data) {
  std::size_t index = 0;
  // Dimensions and axes are both numbered from 0, so an id alone cannot tell them apart. The type
  // is checked first, and any other kind leaves the ref empty, which the work refuses.
  const ItemRef ref = item && item->type == PRO_AXIS
                          ? resolve_numbered(item, &ModelState::axes, &index)
                          : ItemRef{};
  with_item(call, ref);
  return [ref, index, r_data]() -> ProError {
    if (!ref.feature || !r_data) return PRO_TK_BAD_INPUTS;
    const Axis& axis = ref.feature->axes[index];
    // Data and curve share one heap block because `data` points at `curve`. Moving the
    // `unique_ptr` leaves the block where it is, so that inner pointer stays valid.
    auto block = std::make_unique<GeometryBlock>();
    block->model = ref.model->model->name;
    block->feature = ref.feature->id;
    block->data.obj_type = PRO_AXIS;
    if (axis.kind == Axis::Kind::line) {
      block->curve.line.type = PRO_CURVE_TYPE_LINE;
      std::copy(axis.end1.begin(), axis.end1.end(), block->curve.line.end1);
      std::copy(axis.end2.begin(), axis.end2.end(), block->curve.line.end2);
    } else {
      // An axis of kind `missing` passes through here too, but its curve is never shown: the null
      // pointer set below hides it.
      block->curve.type = CURVE_TYPE_ARC;
    }
    // For a missing axis the call still succeeds and hands out a block that must be freed; the
    // null curve pointer is the only sign that there is no geometry.
    block->data.p_curve_data = axis.kind == Axis::Kind::missing ? nullptr : &block->curve;
    // The handle is the address of `data`, not of the block, so `geomitemdata_free` can look the
    // block up with the pointer the plug-in holds. It has to be taken before `block` is moved
    // from.
    ProGeomitemdata* const handed = &block->data;
    host().geometry.hand_out(handed, std::move(block));
    *r_data = handed;
    return PRO_TK_NO_ERROR;
  };
}

auto geomitemdata_free(Call& call, ProGeomitemdata** data) {
  // The fields have to be read before the work destroys the block. A null variable or a handle
  // that is not out simply leaves them off.
  if (const GeometryBlock* block = data ? host().geometry.find(*data) : nullptr)
    call.model(block->model).feature(block->feature);
  return [data] { return host().geometry.hand_back_through(data); };
}

// ---------------------------------------------------------------------------
// Suppression and resumption
// ---------------------------------------------------------------------------

// Every status is recorded before any is changed: a call that cannot record
// them all suppresses nothing.
void suppress(ModelState& state, const std::vector<int>& ids) {
  // Features already suppressed are passed over, or their recorded status would be replaced by
  // "suppressed" and resuming could not restore it. An id given twice does no harm: no status has
  // changed yet in this loop, so the same value is recorded again.
  for (int id : ids) {
    const Feature* feature = state.feature(id);
    if (feature && feature->status != PRO_FEAT_SUPPRESSED)
      state.status_before_suppression[id] = feature->status;
  }
  // Only plain assignments remain here, so nothing can throw halfway through. Unknown ids are
  // skipped, which matters for ids from a fault, as those do not pass through `all_known`.
  for (int id : ids)
    if (Feature* feature = state.feature(id)) feature->status = PRO_FEAT_SUPPRESSED;
}

// A feature that stood suppressed at load goes back to active.
void resume(ModelState& state, int id) {
  Feature* feature = state.feature(id);
  // Resuming a feature that is not suppressed changes nothing, so the second 5 in the list 5, 5
  // has no effect.
  if (!feature || feature->status != PRO_FEAT_SUPPRESSED) return;
  const auto before = state.status_before_suppression.find(id);
  feature->status =
      before == state.status_before_suppression.end() ? PRO_FEAT_ACTIVE : before->second;
  // Must follow the assignment above, which reads the status through `before`; erasing invalidates
  // that iterator.
  if (before != state.status_before_suppression.end())
    state.status_before_suppression.erase(before);
}

// True for an empty list, so suppressing or resuming no features succeeds.
bool all_known(ModelState& state, const std::vector<int>& ids) {
  return std::all_of(ids.begin(), ids.end(), [&state](int id) { return state.feature(id); });
}

auto feature_suppress(Call& call, ProSolid solid, int* feature_ids, int count, int*, int) {
  ModelState* state = host().state(solid);
  std::vector<int> ids = id_list(feature_ids, count);
  call.model(state);
  with_ids(call, ids);
  // The work owns the id list, as it runs after this function has returned. The move has to come
  // after `with_ids`, which still reads the list; `feature_ids` is captured for the null test
  // alone.
  auto work = [state, feature_ids, count, ids = std::move(ids)]() -> ProError {
    // Every id is checked before the first change, so one unknown id leaves the whole model as it
    // was. A null array is accepted when the count is 0.
    if (!state || count < 0 || (count > 0 && !feature_ids) || !all_known(*state, ids))
      return PRO_TK_BAD_INPUTS;
    suppress(*state, ids);
    return PRO_TK_NO_ERROR;
  };
  // A fault may say which features the host did suppress before it failed.
  auto fault_effect = [state](const Fault& fault) {
    // Runs instead of the work, not in addition to it, and not for a fault that makes the
    // operation absent. The call then gives the fault's answer, even though these features are now
    // suppressed.
    if (state) suppress(*state, fault.suppressed);
  };
  return WorkWithFaultEffect<decltype(work), decltype(fault_effect)>{std::move(work), fault_effect};
}

auto feature_resume(Call& call, ProSolid solid, int* feature_ids, int count, int* options,
                    int num_options) {
  ModelState* state = host().state(solid);
  std::vector<int> ids = id_list(feature_ids, count);
  call.model(state);
  // The options are only traced; they do not alter how features are resumed.
  with_ids(call, ids).field("options", id_list(options, num_options));
  return [state, feature_ids, count, ids = std::move(ids)]() -> ProError {
    if (!state || count < 0 || (count > 0 && !feature_ids) || !all_known(*state, ids))
      return PRO_TK_BAD_INPUTS;
    // Features are resumed one by one in the order given, each returning to its own recorded
    // status.
    for (int id : ids) resume(*state, id);
    return PRO_TK_NO_ERROR;
  };
}

} // namespace

// Each entry routes the call through `run_operation`, with the table's name for it as the traced
// name. The signature of each function after `Call&` has to accept the arguments of its table
// entry.
void install_feature_operations(ProHostTable& table) {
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
}

} // namespace vedo_host
