// PLACEHOLDER until the start-up and run work lands.
#include "vedo_slv.h"
char message_text[MESSAGE_TEXT_SIZE];
const char* compose_message(const char*, ...) { return message_text; }
void show_user_message(const char*, const char*, unsigned, const char*) {}
ProError show_current_item(const char*, bool, const char*) { return 0; }
ProError show_current_item(const ProWchar*, bool, const char*) { return 0; }
void log_at(int, const char*, ...) {}
void log_trace(const char*, ...) {}
void log_levels(unsigned, const char*, ...) {}
void log_flush() {}
