// The toolkit layer's text converter, which its entry points open and close.
#pragma once

namespace toolkit {

// The converter for the host's narrow text (an ICU converter name; null is UTF-8).
void open_text_converter(const char* encoding);
void close_text_converter();

} // namespace toolkit
