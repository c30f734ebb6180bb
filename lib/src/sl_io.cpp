// Process end, the log channel and line reading.
#include "sl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Formats messages to one shared channel, standard error until a file is set, ends the process on
// request, and reads bounded lines.
std::FILE* g_log_file = nullptr; // null: standard error

std::FILE* log_channel() { return g_log_file != nullptr ? g_log_file : stderr; }

} // namespace

void sl_exit(int status, const char* format, ...) {
  if (format != nullptr) {
    va_list values;
    va_start(values, format);
    std::vfprintf(log_channel(), format, values);
    va_end(values);
  }
  std::exit(status);
}

void sl_log(const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vfprintf(log_channel(), format, values);
  va_end(values);
}

void sl_log_set_file(std::FILE* file) { g_log_file = file; }

char* sl_fgets(char* buffer, int size, std::FILE* file) {
  if (buffer == nullptr || file == nullptr || size < 1) {
    return nullptr;
  }
  // fgets stores at most size - 1 characters: size 5 on "abcdef" yields "abcd", leaving the rest
  // for the next call.
  return std::fgets(buffer, size, file);
}
