// Copies between the host's narrow text and wide (UTF-16) text through ICU.
//
// Both copies take the destination's size: a copy without one can overrun its
// buffer, and the plug-in copies host names into fixed 32-character fields.
// A text that does not fit is cut on a character boundary, never inside a
// surrogate pair or a multi-byte sequence.
#include <string>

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
  // Character by character, so that a cut never splits a character's bytes.
  std::size_t used = 0;
  char bytes[UCNV_GET_MAX_BYTES_FOR_STRING(2, 8)];
  for (std::size_t i = 0; src[i] != 0;) {
    const std::size_t units = (U16_IS_LEAD(src[i]) && U16_IS_TRAIL(src[i + 1])) ? 2 : 1;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(conv);
    const int32_t count =
        ucnv_fromUChars(conv, bytes, sizeof bytes, src + i, static_cast<int32_t>(units), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
      break;
    }
    if (used + static_cast<std::size_t>(count) > dst_size - 1) {
      break;
    }
    for (int32_t k = 0; k < count; ++k) {
      dst[used++] = bytes[k];
    }
    i += units;
  }
  dst[used] = 0;
  return dst;
}
