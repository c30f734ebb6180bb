// Message files: one key a line, blanks, then its text to the end of the line.
#include "message_file.h"

#include <fstream>

#include "host_state.h"

namespace vedo_host {

std::shared_ptr<const MessageTexts> load_message_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    warn("cannot read the message file " + path);
    return nullptr;
  }
  auto texts = std::make_shared<MessageTexts>();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t end = line.find_first_of(" \t", start);
    const std::string key = line.substr(start, end - start);
    const std::size_t text = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    if (!texts->emplace(key, text == std::string::npos ? "" : line.substr(text)).second) {
      warn(path + ":" + std::to_string(number) + ": the key " + key + " is given twice");
      return nullptr;
    }
  }
  return texts;
}

} // namespace vedo_host
