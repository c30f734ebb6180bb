// Copies between the host's narrow text and wide (UTF-16) text through ICU.
//
// Both copies take the destination's size: a copy without one can overrun its
// buffer, and the plug-in copies host names, wide and narrow, into fields of
// a fixed size.
// A text that does not fit is cut on a character boundary, never inside a
// surrogate pair or a multi-byte sequence.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include "ProToolkit.h"
#include "toolkit_state.h"

namespace {

UConverter* converter = nullptr;

UConverter* text_converter() {
  if (converter == nullptr) {
    toolkit::open_text_converter(nullptr);
  }
  return converter;
}

// The bytes that the first `units` units of `src` take in narrow text, or
// INT32_MAX when the converter cannot say.
int32_t narrow_bytes(UConverter* conv, const ProWchar* src, int32_t units) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(conv);
  const int32_t length = ucnv_fromUChars(conv, nullptr, 0, src, units, &status);
  return (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) ? INT32_MAX : length;
}

// Writes the first `units` units of `src`, which the caller knows to fit
// with the terminator; a conversion that fails leaves the text empty.
char* convert_prefix(UConverter* conv, char* dst, int32_t dst_size, const ProWchar* src,
                     int32_t units) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(conv);
  const int32_t length = ucnv_fromUChars(conv, dst, dst_size, src, units, &status);
  dst[U_FAILURE(status) || length >= dst_size ? 0 : length] = 0;
  return dst;
}

} // namespace

namespace toolkit {

void open_text_converter(const char* encoding) {
  close_text_converter();
  UErrorCode status = U_ZERO_ERROR;
  converter = ucnv_open(encoding ? encoding : "UTF-8", &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    converter = ucnv_open("UTF-8", &status);
  }
}

void close_text_converter() {
  if (converter != nullptr) {
    ucnv_close(converter);
    converter = nullptr;
  }
}

} // namespace toolkit

ProWchar* ProStringToWstring(ProWchar* dst, const char* src, std::size_t dst_size) {
  if (dst == nullptr || dst_size == 0) {
    return dst;
  }
  dst[0] = 0;
  if (src == nullptr || src[0] == 0) {
    return dst;
  }
  UConverter* conv = text_converter();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(conv);
  const int32_t needed = ucnv_toUChars(conv, nullptr, 0, src, -1, &status);
  std::u16string wide(static_cast<std::size_t>(needed) + 1, u'\0');
  status = U_ZERO_ERROR;
  ucnv_resetToUnicode(conv);
  ucnv_toUChars(conv, wide.data(), static_cast<int32_t>(wide.size()), src, -1, &status);
  if (U_FAILURE(status)) {
    return dst;
  }
  std::size_t length = static_cast<std::size_t>(needed);
  if (length > dst_size - 1) {
    length = dst_size - 1;
    if (length > 0 && U16_IS_LEAD(wide[length - 1])) {
      --length; // keep the pair whole or leave it out
    }
  }
  wide.copy(dst, length);
  dst[length] = 0;
  return dst;
}

char* ProWstringToString(char* dst, const ProWchar* src, std::size_t dst_size) {
  if (dst == nullptr || dst_size == 0) {
    return dst;
  }
  dst[0] = 0;
  if (src == nullptr) {
    return dst;
  }
  UConverter* conv = text_converter();
  const int32_t capacity = static_cast<int32_t>(std::min<std::size_t>(dst_size - 1, INT32_MAX - 1));
  const int32_t units = static_cast<int32_t>(std::char_traits<ProWchar>::length(src));
  // The whole text in one conversion, so that a stateful language shifts
  // only where the text does and ends in its initial shift; converted piece
  // by piece, each piece would carry shifts of its own, which a reader
  // takes for an error between every two characters.
  if (narrow_bytes(conv, src, units) <= capacity) {
    return convert_prefix(conv, dst, capacity + 1, src, units);
  }
  // Too long: the longest run of whole characters whose conversion fits.
  // Conversions grow with the characters they take, so a binary search
  // over the character boundaries finds it.
  std::vector<int32_t> ends; // the end of each character, in units
  for (int32_t i = 0; i < units;) {
    i += (U16_IS_LEAD(src[i]) && i + 1 < units && U16_IS_TRAIL(src[i + 1])) ? 2 : 1;
    ends.push_back(i);
  }
  std::size_t fitting = 0; // characters known to fit
  std::size_t too_many = ends.size();
  while (too_many - fitting > 1) {
    const std::size_t middle = fitting + (too_many - fitting) / 2;
    (narrow_bytes(conv, src, ends[middle - 1]) <= capacity ? fitting : too_many) = middle;
  }
  return convert_prefix(conv, dst, capacity + 1, src, fitting == 0 ? 0 : ends[fitting - 1]);
}
