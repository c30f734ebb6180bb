// What the operations on models, features and assemblies share: items
// (features, components) resolved to the host's records and traced, and
// id lists as the plug-in passes them.
#pragma once

#include <vector>

#include "host_state.h"

namespace vedo_host {

// A feature, dimension or geometry item resolved to the host's objects.
struct ItemRef {
  ModelState* model = nullptr;
  Feature* feature = nullptr;
};

// The feature an item names by its owner and id; empty parts when the owner
// or the feature is unknown (or the item is null).
ItemRef resolve_feature(const ProModelitem* item);

// Traces the item's model and feature, as far as they are known.
Call& with_item(Call& call, const ItemRef& ref);

// The ids as a list; empty for a null array or a count below one.
std::vector<int> id_list(const int* ids, int count);

// Traces the ids as the field "ids"; the call concerns each of them.
Call& with_ids(Call& call, const std::vector<int>& ids);

} // namespace vedo_host
