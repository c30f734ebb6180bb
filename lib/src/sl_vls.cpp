// Growable text on the tagged allocator, so grabbed text is freed with sl_free.
#include "sl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Builds zero-terminated text in a growing buffer, where len counts the bytes before the
// terminator and max the bytes allocated. Appending reserves room first, then writes at len. A vls
// must be initialised before use; freeing or grabbing resets it.
constexpr const char* kVlsTag = "vls";
constexpr std::size_t kMinCapacity = 32;

// Room for `extra` more bytes and the terminating zero; a vls never answers
// without memory.
void reserve_extra(sl_vls* vls, std::size_t extra) {
  std::size_t needed = vls->len + extra + 1;
  if (needed <= vls->max) {
    return;
  }
  // Doubling keeps repeated appends cheap, but a larger need wins: max 32, len 30 and extra 50
  // need 81, beyond 64, so 81 is taken.
  std::size_t capacity = vls->max * 2 > kMinCapacity ? vls->max * 2 : kMinCapacity;
  if (capacity < needed) {
    capacity = needed;
  }
  void* grown = sl_realloc(vls->str, capacity, kVlsTag);
  if (grown == nullptr) {
    sl_exit(1, "out of memory: %zu bytes of text\n", capacity);
  }
  vls->str = static_cast<char*>(grown);
  vls->max = capacity;
  vls->str[vls->len] = '\0'; // a fresh block has no terminator yet
}

void append_bytes(sl_vls* vls, const char* bytes, std::size_t count) {
  // Growing may move the buffer, so bytes must not point into this vls.
  reserve_extra(vls, count);
  std::memcpy(vls->str + vls->len, bytes, count);
  vls->len += count;
  vls->str[vls->len] = '\0';
}

} // namespace

void sl_vls_init(sl_vls* vls) { *vls = sl_vls{}; }

void sl_vls_strcpy(sl_vls* vls, const char* text) {
  sl_vls_trunc(vls, 0);
  sl_vls_strcat(vls, text);
}

void sl_vls_strcat(sl_vls* vls, const char* text) {
  if (text != nullptr) {
    append_bytes(vls, text, std::strlen(text));
  }
}

void sl_vls_printf(sl_vls* vls, const char* format, ...) {
  va_list values;
  va_start(values, format);
  // vsnprintf consumes its argument list, so measuring uses a copy and values stays fresh for the
  // write.
  va_list measuring;
  va_copy(measuring, values);
  int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length > 0) {
    reserve_extra(vls, static_cast<std::size_t>(length));
    std::vsnprintf(vls->str + vls->len, static_cast<std::size_t>(length) + 1, format, values);
    vls->len += static_cast<std::size_t>(length);
  }
  va_end(values);
}

char* sl_vls_addr(sl_vls* vls) {
  reserve_extra(vls, 0);
  return vls->str;
}

std::size_t sl_vls_strlen(const sl_vls* vls) { return vls->len; }

void sl_vls_trunc(sl_vls* vls, std::size_t length) {
  // Only shortens; a length at or past len changes nothing.
  if (length < vls->len) {
    vls->len = length;
    vls->str[length] = '\0';
  }
}

char* sl_vls_strgrab(sl_vls* vls) {
  // Going through sl_vls_addr gives even empty text a terminated block, which the caller then
  // owns.
  char* text = sl_vls_addr(vls);
  *vls = sl_vls{};
  return text;
}

void sl_vls_free(sl_vls* vls) {
  sl_free(vls->str, kVlsTag);
  *vls = sl_vls{};
}
