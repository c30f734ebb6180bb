#include "json_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vedo_host {
namespace {

using Json = nlohmann::ordered_json;

// The library's id of "number overflow parsing ...", its token a number too
// large for a double.
constexpr int kNumberOverflow = 406;

// Takes `value` apart from its last leaf up, so that no container is
// destroyed while it holds members; `path` needs room for one pointer per
// level of `value`, and then no memory is allocated.
void dismantle(Json& value, std::vector<Json*>& path) {
  if (!value.is_structured() || value.empty()) return;
  path.clear();
  path.push_back(&value);
  while (!path.empty()) {
    Json& container = *path.back();
    if (container.empty()) {
      path.pop_back();
      continue;
    }
    Json& last = container.is_array() ? container.get_ref<Json::array_t&>().back()
                                      : container.get_ref<Json::object_t&>().back().second;
    if (last.is_structured() && !last.empty()) {
      path.push_back(&last);
    } else if (container.is_array()) {
      container.get_ref<Json::array_t&>().pop_back();
    } else {
      container.get_ref<Json::object_t&>().pop_back();
    }
  }
}

// Builds the DOM from the parser's events, checking the keys of each object
// as they come. The library's own DOM builders will not do: the plain one
// keeps the last of two equal keys, the one with a callback rescans the whole
// container after each value (quadratic in a long list), and both look each
// key up in the ordered map by a linear search. An object's members wait in
// its frame until it closes: the ordered map copies its members whole each
// time it grows (its keys are const), which costs twice the memory and, when
// that runs out, cannot be undone without more.
class StrictDomBuilder {
 public:
  explicit StrictDomBuilder(const std::string& display_name) : display_name_(display_name) {}
  StrictDomBuilder(const StrictDomBuilder&) = delete;
  StrictDomBuilder& operator=(const StrictDomBuilder&) = delete;
  // A parse that failed leaves members in the open frames.
  ~StrictDomBuilder() {
    for (Frame& frame : frames_)
      for (auto& member : frame.members) dismantle(member.second, document_.teardown);
  }

  JsonDocument take_document() { return std::move(document_); }

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
    return add(value);
  }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(std::move(value)); }

  bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
  bool start_array(std::size_t /*elements*/) { return open(Json::array()); }

  bool key(Json::string_t& name) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(name).second)
      refuse_file(display_name_, key_path(open_path(), name), "repeated key");
    frame.members.emplace_back(std::move(name), nullptr);
    return true;
  }

  bool end_object() {
    Frame& frame = frames_.back();
    // Unique by now, so put in without the map's own search.
    Json::object_t& object = frame.value->get_ref<Json::object_t&>();
    object.reserve(frame.members.size());
    for (auto& [name, value] : frame.members)
      object.emplace_back(std::move(name), std::move(value));
    frames_.pop_back();
    return true;
  }

  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& last_token,
                   const Json::exception& error) {
    if (error.id == kNumberOverflow)
      refuse_file(display_name_, next_value_path(),
                  "number " + shown(last_token) + " out of range");
    // The library quotes the token it stopped at whole.
    std::string message(without_library_tag(error.what()));
    const std::string token = shown(last_token);
    const std::size_t at = token == last_token ? std::string::npos : message.find(last_token);
    if (at != std::string::npos) message.replace(at, last_token.size(), token);
    refuse_file(display_name_, "", "invalid JSON: " + message);
  }

 private:
  struct Frame {
    Json* value = nullptr; // the open object or array, in its place in the DOM
    std::vector<std::pair<std::string, Json>> members; // an object's, until it closes
    std::unordered_set<std::string> keys;              // theirs
  };
  // Frames move when the stack grows; a copy would copy their members whole.
  static_assert(std::is_nothrow_move_constructible_v<Frame>);

  // Places `value` where the parser stands: the root, the array's next item
  // or the value of the object's last key.
  Json* place(Json value) {
    if (frames_.empty()) {
      document_.root = std::move(value);
      return &document_.root;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_object()) {
      Json& member = frame.members.back().second;
      member = std::move(value);
      return &member;
    }
    Json::array_t& items = frame.value->get_ref<Json::array_t&>();
    items.push_back(std::move(value));
    return &items.back();
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  // A container's parents only grow once it is closed, so the pointer holds.
  bool open(Json container) {
    std::vector<Json*>& teardown = document_.teardown;
    if (teardown.capacity() < frames_.size() + 1)
      teardown.reserve(std::max(frames_.size() + 1, 2 * teardown.capacity()));
    Json* placed = place(std::move(container));
    frames_.push_back(Frame{placed, {}, {}});
    return true;
  }

  // The key or index of the frame's last member.
  static std::string last_member_path(const std::string& parent, const Frame& frame) {
    return frame.value->is_object() ? key_path(parent, frame.members.back().first)
                                    : index_path(parent, frame.value->size() - 1);
  }

  // The path of the innermost open container.
  std::string open_path() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) path = last_member_path(path, frames_[i]);
    return path;
  }

  // The path of the value the parser is reading, not yet placed.
  std::string next_value_path() const {
    if (frames_.empty()) return "";
    const Frame& frame = frames_.back();
    return frame.value->is_object() ? last_member_path(open_path(), frame)
                                    : index_path(open_path(), frame.value->size());
  }

  const std::string& display_name_;
  JsonDocument document_;
  std::vector<Frame> frames_; // the open containers, outermost first
};

struct CloseFile {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

} // namespace

JsonDocument::~JsonDocument() { dismantle(root, teardown); }

std::string shown(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool starts_char = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts_char && ++chars > kShownChars) return std::string(text.substr(0, at)) + "...";
  }
  return std::string(text);
}

std::string key_path(const std::string& parent, std::string_view key) {
  return parent.empty() ? shown(key) : parent + "." + shown(key);
}

std::string index_path(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

void refuse_file(const std::string& display_name, const std::string& path,
                 const std::string& what) {
  throw ModelFileError(display_name + ": " + (path.empty() ? "" : path + ": ") + what);
}

std::string read_input_file(const std::string& path) {
  const std::unique_ptr<std::FILE, CloseFile> stream(std::fopen(path.c_str(), "rb"));
  if (!stream) refuse_file(path, "", std::string("cannot open: ") + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream.get())) > 0) text.append(buffer, got);
  if (std::ferror(stream.get()) != 0)
    refuse_file(path, "", std::string("cannot read: ") + std::strerror(errno));
  return text;
}

JsonDocument parse_strict_json(const std::string& text, const std::string& display_name) {
  StrictDomBuilder builder(display_name);
  Json::sax_parse(text, &builder);
  return builder.take_document();
}

std::string_view without_library_tag(std::string_view message) {
  const std::size_t tag_end =
      message.starts_with("[json.exception.") ? message.find("] ") : std::string_view::npos;
  return tag_end == std::string_view::npos ? message : message.substr(tag_end + 2);
}

} // namespace vedo_host
