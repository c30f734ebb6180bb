// The "red-black tree" is an ordered multiset under the caller's comparison;
// uniqueness is a refusal at insertion.
#include "sl.h"

#include <set>
#include <string>

namespace {

// Keeps the caller's pointers in a multiset ordered by the caller's three-way comparison, which
// insertion and search share. Only pointers are stored, so whatever the comparison reads must not
// change while a datum is held.
struct DatumOrder {
  sl_rb_compare compare;
  bool operator()(const void* a, const void* b) const { return compare(a, b) < 0; }
};

} // namespace

struct sl_rb_tree {
  std::string description;
  bool unique = false;
  std::multiset<void*, DatumOrder> data;
};

sl_rb_tree* sl_rb_create1(const char* description, sl_rb_compare compare) {
  auto* tree = new sl_rb_tree{description != nullptr ? description : "", false,
                              std::multiset<void*, DatumOrder>(DatumOrder{compare})};
  return tree;
}

// Affects later insertions only; equal data already held stay.
void sl_rb_uniq_all_on(sl_rb_tree* tree) { tree->unique = true; }

int sl_rb_insert(sl_rb_tree* tree, void* datum) {
  if (tree->unique && tree->data.find(datum) != tree->data.end()) {
    return -1;
  }
  tree->data.insert(datum);
  return 0;
}

void* sl_rb_search(sl_rb_tree* tree, int order, const void* key) {
  if (order != 0) {
    return nullptr;
  }
  // The earliest inserted of equal data, so duplicates answer predictably.
  void* wanted = const_cast<void*>(key);
  // This is the first datum not less than the key, so a greater one must be rejected: with 10 and
  // 20 held, 15 lands on 20 and answers null.
  auto found = tree->data.lower_bound(wanted);
  return found != tree->data.end() && !tree->data.key_comp()(wanted, *found) ? *found : nullptr;
}

std::size_t sl_rb_size(const sl_rb_tree* tree) { return tree->data.size(); }

void sl_rb_free(sl_rb_tree* tree, sl_rb_free_data free_data) {
  if (tree == nullptr) {
    return;
  }
  if (free_data != nullptr) {
    // Destroying the multiset never calls the comparison, so data may go before the nodes.
    for (void* datum : tree->data) {
      free_data(datum);
    }
  }
  delete tree;
}
