// The one reader of the JSON files the host is given (model files, session
// files): stricter than the JSON library, and every refusal is one line
// "file: path: what is wrong".
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vedo_host/model.h"

namespace vedo_host {

// A key or value as a message echoes it: its first kShownChars characters,
// then "..." when there are more, so that a message stays one readable line
// however long the file's text. Cut between UTF-8 characters.
constexpr std::size_t kShownChars = 64;
std::string shown(std::string_view text);

// JSON paths as the host's messages write them: keys (shown) joined with ".",
// list positions as "[n]".
std::string key_path(const std::string& parent, std::string_view key);
std::string index_path(const std::string& parent, std::size_t index);

// Throws ModelFileError "file: path: what", or "file: what" when `path` is empty.
[[noreturn]] void refuse_file(const std::string& display_name, const std::string& path,
                              const std::string& what);

// The file's bytes; refused with the system's reason when it cannot be
// opened or read (a folder, for instance).
std::string read_input_file(const std::string& path);

// A parsed file. Its DOM is taken apart leaf by leaf, needing no memory: the
// library's own destructor first allocates a list of all the children, which
// ends the process when the DOM is let go because memory ran out.
struct JsonDocument {
  nlohmann::ordered_json root;
  // Room for one pointer per level of the DOM, reserved while it is built.
  std::vector<nlohmann::ordered_json*> teardown;

  JsonDocument() = default;
  JsonDocument(JsonDocument&&) = default;
  JsonDocument& operator=(JsonDocument&&) = delete;
  ~JsonDocument();
};

// Parses `text`, in time linear in its length and without recursion, into a
// DOM that keeps the order of keys. Refuses text that is no JSON, a key given
// twice in one object (the library would keep one of the two without a word)
// and a number beyond the range of a double.
JsonDocument parse_strict_json(const std::string& text, const std::string& display_name);

// The library's message without its "[json.exception.kind.n] " tag.
std::string_view without_library_tag(std::string_view message);

// Answers `read()`, a reader of the file `display_name`, so that whatever
// fails inside it comes out as a ModelFileError naming the file: running out
// of memory as "file: out of memory", a library's failure with its reason.
template <typename Read>
auto refusing_failures(const std::string& display_name, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const ModelFileError&) {
    throw;
  } catch (const std::bad_alloc&) {
    // Whatever the reader held is released by now, so the message fits.
    refuse_file(display_name, "", "out of memory");
  } catch (const std::exception& error) {
    refuse_file(display_name, "", std::string(without_library_tag(error.what())));
  }
}

} // namespace vedo_host
