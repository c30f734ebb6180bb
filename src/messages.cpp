// Messages to the user, the status label of "vedo_slv" and the run's log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "vedo_slv.h"

// Formats messages and sends them to the host's message area, stderr, the dialog's status label or
// the log. Composed text lives in one shared buffer, so a caller must use it before the next
// compose_message call. The log functions write straight to run_state.log and do nothing while it
// is null, so they may be called when no log is open.
char message_text[MESSAGE_TEXT_SIZE];

namespace {

constexpr ProWchar kMessageFile[] = u"usermsg.txt";
constexpr const char* kStatusLabel = "curr_proc";
// Room for every status text the plug-in sets (at most 31 characters today).
enum : int { STATUS_TEXT_SIZE = 84 };

// Only these keys carry the message text as their argument.
bool key_takes_text(const char* key) {
  return std::strcmp(key, "USER_ERROR") == 0 || std::strcmp(key, "USER_WARNING") == 0 ||
         std::strcmp(key, "USER_INFO") == 0;
}

bool log_writes_at(int level) {
  return run_state.log.file() != nullptr && run_state.log_level == level;
}

void write_log(const char* format, std::va_list args) {
  std::vfprintf(run_state.log.file(), format, args);
}

// Up to 80 bytes are up to 80 characters in any language and stay as
// composed. A longer text is counted in wide characters, and one of more than
// 80 goes back to narrow text from its first 80, which the toolkit cuts
// between characters (a stateful language's text ending in its initial shift).
void cut_message_text() {
  if (std::strlen(message_text) <= MESSAGE_CHARACTERS) return;
  ProWchar wide[MESSAGE_CHARACTERS + 2];
  ProStringToWstring(wide, message_text, MESSAGE_CHARACTERS + 2);
  if (std::char_traits<ProWchar>::length(wide) <= MESSAGE_CHARACTERS) return;
  ProStringToWstring(wide, message_text, MESSAGE_CHARACTERS + 1);
  ProWstringToString(message_text, wide, sizeof message_text);
}

} // namespace

const char* compose_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(message_text, sizeof message_text, format, args);
  va_end(args);
  cut_message_text();
  return message_text;
}

void show_user_message(const char* key, const char* text, unsigned steps, const char* stderr_text) {
  const bool with_text = key_takes_text(key);
  if (steps & MSG_DISPLAY) ProMessageDisplay(kMessageFile, key, with_text ? text : nullptr);
  if (steps & MSG_CLEAR) ProMessageClear();
  if (steps & MSG_STDERR) {
    if (stderr_text != nullptr)
      std::fputs(stderr_text, stderr);
    else if (!with_text && text != nullptr)
      std::fputs(text, stderr); // a key without argument: the site's own line, "\n" included
    else if (text != nullptr)
      std::fprintf(stderr, "%s\n", text);
  }
  if (steps & MSG_REFRESH) ProWindowRefresh(-1);
}

void reactivate_main_dialog(int& dialog_status) {
  const ProError answer = ProUIDialogActivate(kMainDialog, &dialog_status);
  if (answer != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "Error in proe-slv Dialog, error = %d\n", answer);
    std::fprintf(stderr, "\t dialog returned %d\n", dialog_status);
  }
}

ProError show_current_item(const ProWchar* text, bool activate, const char* label_failure_text) {
  const ProError status = ProUILabelTextSet(kMainDialog, kStatusLabel, text);
  if (status != PRO_TK_NO_ERROR) {
    std::fputs(label_failure_text != nullptr
                   ? label_failure_text
                   : "Failed to update dialog label for currently processed part\n",
               stderr);
    // A label failure ends the call before the dialog can be activated.
    return status;
  }
  if (activate) {
    int dialog_status = 0;
    reactivate_main_dialog(dialog_status);
  }
  // Reports the label update alone: a failed activation is printed but does not change this
  // result.
  return status;
}

ProError show_current_item(const char* text, bool activate, const char* label_failure_text) {
  ProWchar wide[STATUS_TEXT_SIZE];
  ProStringToWstring(wide, text, STATUS_TEXT_SIZE);
  return show_current_item(wide, activate, label_failure_text);
}

void log_trace(const char* format, ...) {
  // Needs level 3 exactly, not 3 or higher.
  if (!log_writes_at(3)) return;
  std::va_list args;
  va_start(args, format);
  write_log(format, args);
  va_end(args);
}

void log_levels(unsigned level_mask, const char* format, ...) {
  const int level = run_state.log_level;
  if (run_state.log.file() == nullptr || level < 0 || level > 3 || !(level_mask & (1u << level)))
    return;
  std::va_list args;
  va_start(args, format);
  write_log(format, args);
  va_end(args);
}

void log_flush() {
  if (run_state.log.file() != nullptr) std::fflush(run_state.log.file());
}
