// Tagged memory: every block carries a header naming the live count of the
// tag it was (re)allocated under, so frees under another tag text still
// balance the right count.
#include "sl.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

struct TagTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

struct MemoryBook {
  std::unordered_map<std::string, long, TagTextHash, std::equal_to<>> live_by_tag;
  long live_total = 0;
  bool refusing = false;
  std::string refused_tag;
};

// Never destroyed: blocks may still be freed while other statics are destroyed.
MemoryBook& memory_book() {
  static auto* book = new MemoryBook;
  return *book;
}

struct alignas(std::max_align_t) BlockHeader {
  long* live; // the count of the tag this block is booked under
};

std::string_view tag_text(const char* tag) { return tag != nullptr ? tag : ""; }

// Map nodes are stable, so the header may keep a pointer to the count.
long* live_count(const char* tag) {
  auto& counts = memory_book().live_by_tag;
  std::string_view text = tag_text(tag);
  auto found = counts.find(text);
  if (found == counts.end()) {
    found = counts.emplace(std::string(text), 0).first;
  }
  return &found->second;
}

void* book_block(BlockHeader* header, const char* tag) {
  header->live = live_count(tag);
  ++*header->live;
  ++memory_book().live_total;
  return header + 1;
}

void unbook_block(BlockHeader* header) {
  --*header->live;
  --memory_book().live_total;
}

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

bool block_size_overflows(std::size_t size) { return size > SIZE_MAX - sizeof(BlockHeader); }

// Null when the system has no memory; callers choose between null and exit.
void* try_allocate(std::size_t size, const char* tag) {
  if (block_size_overflows(size)) {
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  return header != nullptr ? book_block(header, tag) : nullptr;
}

[[noreturn]] void out_of_memory(std::size_t size, const char* tag) {
  sl_exit(1, "out of memory: %zu bytes for \"%s\"\n", size, tag != nullptr ? tag : "");
}

} // namespace

void* sl_malloc(std::size_t size, const char* tag) {
  void* block = try_allocate(size, tag);
  if (block == nullptr) {
    out_of_memory(size, tag);
  }
  return block;
}

void* sl_calloc(std::size_t count, std::size_t size, const char* tag) {
  if (size != 0 && count > SIZE_MAX / size) {
    out_of_memory(SIZE_MAX, tag);
  }
  void* block = sl_malloc(count * size, tag);
  std::memset(block, 0, count * size);
  return block;
}

void* sl_realloc(void* block, std::size_t size, const char* tag) {
  MemoryBook& book = memory_book();
  if (book.refusing && tag_text(tag) == book.refused_tag) {
    return nullptr;
  }
  if (block == nullptr) {
    return try_allocate(size, tag);
  }
  if (block_size_overflows(size)) {
    return nullptr;
  }
  BlockHeader* old_header = header_of(block);
  long* old_live = old_header->live;
  auto* header = static_cast<BlockHeader*>(std::realloc(old_header, sizeof(BlockHeader) + size));
  if (header == nullptr) {
    return nullptr; // the old block stays valid and booked
  }
  --*old_live;
  --book.live_total;
  return book_block(header, tag);
}

void sl_free(void* block, const char* /*tag*/) {
  if (block == nullptr) {
    return;
  }
  BlockHeader* header = header_of(block);
  unbook_block(header);
  std::free(header);
}

char* sl_strdupm(const char* text, const char* tag) {
  std::string_view source = text != nullptr ? text : "";
  auto* copy = static_cast<char*>(sl_malloc(source.size() + 1, tag));
  std::memcpy(copy, source.data(), source.size());
  copy[source.size()] = '\0';
  return copy;
}

std::size_t sl_strlcpym(char* target, const char* text, std::size_t size) {
  std::string_view source = text != nullptr ? text : "";
  if (size > 0) {
    std::size_t kept = source.size() < size - 1 ? source.size() : size - 1;
    std::memcpy(target, source.data(), kept);
    target[kept] = '\0';
  }
  return source.size();
}

long sl_live_allocations(const char* tag) {
  MemoryBook& book = memory_book();
  if (tag == nullptr) {
    return book.live_total;
  }
  auto found = book.live_by_tag.find(std::string_view(tag));
  return found != book.live_by_tag.end() ? found->second : 0;
}

void sl_refuse_realloc(const char* tag) {
  MemoryBook& book = memory_book();
  book.refusing = tag != nullptr;
  book.refused_tag = tag != nullptr ? tag : "";
}
