#include "model_items.h"

namespace vedo_host {

ItemRef resolve_feature(const ProModelitem* item) {
  ItemRef ref;
  if (!item) return ref;
  ref.model = host().state(item->owner);
  if (ref.model) ref.feature = ref.model->feature(item->id);
  return ref;
}

Call& with_item(Call& call, const ItemRef& ref) {
  call.model(ref.model);
  if (ref.feature) call.feature(ref.feature->id);
  return call;
}

std::vector<int> id_list(const int* ids, int count) {
  return ids && count > 0 ? std::vector<int>(ids, ids + count) : std::vector<int>();
}

Call& with_ids(Call& call, const std::vector<int>& ids) {
  for (int id : ids) call.concerns(id);
  return call.field("ids", ids);
}

} // namespace vedo_host
