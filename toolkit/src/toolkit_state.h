// State the toolkit layer keeps between the host's calls.
#pragma once

#include <string>

struct ProHostTable;

namespace toolkit {

extern const ProHostTable* host_table; // null before load and after unload
extern std::string text_root;          // the plug-in's text folder

// The converter for the host's narrow text (an ICU converter name; null is UTF-8).
void open_text_converter(const char* encoding);
void close_text_converter();

} // namespace toolkit
