// Hash table of byte-string keys with chained bins; the walk order is the bin
// order, so callers that need a stable order must sort what they collect.
// The bin count given at creation is where the table starts: it doubles when
// the entries outgrow it, so a lookup stays constant time however many names
// a run gives out.
#include "sl.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A node in its bin's chain. Nodes are neither moved nor copied once made, so a pointer to one
// stays valid until the table is freed. The value is the caller's and is never freed here.
struct sl_hash_entry {
  sl_hash_entry* next = nullptr;
  std::string key; // bytes, embedded zeros included
  void* value = nullptr;
};

struct sl_hash_tbl {
  std::vector<sl_hash_entry*> bins;
  std::size_t entry_count = 0;
};

namespace {

// A null key and a length of zero or less all become the empty key, so they share one entry. The
// view borrows the caller's bytes.
std::string_view key_bytes(const unsigned char* key, int length) {
  if (key == nullptr || length <= 0) {
    return {};
  }
  return {reinterpret_cast<const char*>(key), static_cast<std::size_t>(length)};
}

std::size_t bin_of(const sl_hash_tbl* table, std::string_view key) {
  std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
  // Reading each byte as unsigned keeps the hash the same whether char is signed or not: 0x80
  // enters as 128, never as a negative number.
  for (unsigned char byte : key) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  return static_cast<std::size_t>(hash % table->bins.size());
}

constexpr std::size_t kEntriesPerBin = 8;

void double_bins(sl_hash_tbl* table) {
  std::vector<sl_hash_entry*> old_bins(table->bins.size() * 2, nullptr);
  old_bins.swap(table->bins);
  for (sl_hash_entry* entry : old_bins) {
    while (entry != nullptr) {
      sl_hash_entry* next = entry->next;
      const std::size_t bin = bin_of(table, entry->key);
      entry->next = table->bins[bin];
      table->bins[bin] = entry;
      entry = next;
    }
  }
}

sl_hash_entry* first_from_bin(const sl_hash_tbl* table, std::size_t bin, sl_hash_record* record) {
  for (; bin < table->bins.size(); ++bin) {
    if (table->bins[bin] != nullptr) {
      record->bin = bin;
      record->entry = table->bins[bin];
      return record->entry;
    }
  }
  record->bin = table->bins.size();
  record->entry = nullptr;
  return nullptr;
}

} // namespace

sl_hash_tbl* sl_create_hash_tbl(std::size_t bins) {
  auto* table = new sl_hash_tbl;
  // At least one bin is needed, because bin_of takes the remainder by the bin count.
  table->bins.assign(bins > 0 ? bins : 1, nullptr);
  return table;
}

sl_hash_entry* sl_find_hash_entry(const sl_hash_tbl* table, const unsigned char* key, int length,
                                  sl_hash_entry** r_prev, std::size_t* r_bin) {
  std::string_view wanted = key_bytes(key, length);
  std::size_t bin = bin_of(table, wanted);
  // Set on a miss too; sl_hash_add_entry relies on that to place the new entry.
  if (r_bin != nullptr) {
    *r_bin = bin;
  }
  sl_hash_entry* prev = nullptr;
  for (sl_hash_entry* entry = table->bins[bin]; entry != nullptr; entry = entry->next) {
    if (entry->key == wanted) {
      if (r_prev != nullptr) {
        *r_prev = prev;
      }
      return entry;
    }
    prev = entry;
  }
  // Null also stands for a found entry that heads its bin; only the returned entry tells the two
  // apart.
  if (r_prev != nullptr) {
    *r_prev = nullptr;
  }
  return nullptr;
}

sl_hash_entry* sl_hash_add_entry(sl_hash_tbl* table, const unsigned char* key, int length,
                                 int* r_new) {
  std::size_t bin = 0;
  sl_hash_entry* entry = sl_find_hash_entry(table, key, length, nullptr, &bin);
  if (r_new != nullptr) {
    *r_new = entry == nullptr ? 1 : 0;
  }
  if (entry == nullptr) {
    entry = new sl_hash_entry{table->bins[bin], std::string(key_bytes(key, length)), nullptr};
    table->bins[bin] = entry;
    if (++table->entry_count > kEntriesPerBin * table->bins.size()) double_bins(table);
  }
  return entry;
}

void* sl_get_hash_value(const sl_hash_entry* entry) { return entry->value; }

void sl_set_hash_value(sl_hash_entry* entry, void* value) { entry->value = value; }

sl_hash_entry* sl_hash_tbl_first(const sl_hash_tbl* table, sl_hash_record* record) {
  record->table = table;
  return first_from_bin(table, 0, record);
}

sl_hash_entry* sl_hash_tbl_next(sl_hash_record* record) {
  if (record->entry == nullptr) {
    return nullptr;
  }
  // The current entry is read to move on, so it must still exist. At the chain's end the search
  // resumes one bin further.
  if (record->entry->next != nullptr) {
    record->entry = record->entry->next;
    return record->entry;
  }
  return first_from_bin(record->table, record->bin + 1, record);
}

std::size_t sl_hash_tbl_bins(const sl_hash_tbl* table) { return table->bins.size(); }

void sl_hash_tbl_free(sl_hash_tbl* table) {
  if (table == nullptr) {
    return;
  }
  for (sl_hash_entry* entry : table->bins) {
    while (entry != nullptr) {
      // The link is saved first, because it is gone once the entry is deleted.
      sl_hash_entry* next = entry->next;
      delete entry;
      entry = next;
    }
  }
  delete table;
}
