// Message files: the text of each key the message area can show.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace vedo_host {

using MessageTexts = std::map<std::string, std::string, std::less<>>;
// Reads a message file; answers null (after a warning) when it cannot be read
// or is malformed.
std::shared_ptr<const MessageTexts> load_message_file(const std::string& path);

} // namespace vedo_host
