// Faults and the call trace: every operation goes through one Call.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "host_state.h"

namespace vedo_host {

// ---------------------------------------------------------------------------
// The trace writer
// ---------------------------------------------------------------------------

TraceWriter::TraceWriter(std::ostream& target)
    : target_(target), seekable_(target.tellp() != std::streampos(-1)) {}

void TraceWriter::line(std::string_view head, std::string_view end) {
  std::ostream& out = this->out();
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  out.put('\n');
}

std::streamoff TraceWriter::open_line(std::string_view head) {
  ++open_lines_;
  std::ostream& out = this->out();
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  const std::streamoff room = out.tellp();
  std::string_view unanswered = R"(,"answer":null)";
  out.write(unanswered.data(), static_cast<std::streamsize>(unanswered.size()));
  for (std::size_t pad = unanswered.size(); pad + 1 < END_ROOM; ++pad) out.put(' ');
  out.write("}\n", 2);
  return room;
}

void TraceWriter::close_line(std::streamoff room, std::string_view end) {
  // The end without its brace, blanks, then the brace where the room ends.
  char patch[END_ROOM];
  std::memset(patch, ' ', END_ROOM);
  std::memcpy(patch, end.data(), end.size() - 1);
  patch[END_ROOM - 1] = '}';
  std::ostream& out = this->out();
  const std::streampos at_end = out.tellp();
  out.seekp(room);
  out.write(patch, END_ROOM);
  out.seekp(at_end);
  if (--open_lines_ == 0 && !seekable_) {
    target_ << held_.rdbuf();
    held_.str({});
    held_.clear();
  }
}

// ---------------------------------------------------------------------------
// The call
// ---------------------------------------------------------------------------

Call::Call(HostState& host, const char* name) noexcept
    : host_(host), name_(name), outer_(host.innermost) {
  host_.innermost = this;
}

Call::~Call() { host_.innermost = outer_; }

void Call::append(const char* name, const std::string& value_json) {
  if (head_.empty()) head_ = std::string(R"({"call":")") + name_ + '"';
  // One append, so that a field is either whole or missing.
  head_ += std::string(",\"") + name + "\":" + value_json;
}

Call& Call::field(const char* name, const std::string& text) {
  if (host_.trace) append(name, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
  return *this;
}

Call& Call::field(const char* name, int number) {
  if (host_.trace) append(name, std::to_string(number));
  return *this;
}

Call& Call::field(const char* name, double number) {
  if (host_.trace) append(name, Json(number).dump());
  return *this;
}

// Written by hand, not through a JSON array: destroying one takes memory, and
// a destructor that cannot have it ends the process.
Call& Call::field(const char* name, const std::vector<int>& numbers) {
  if (!host_.trace) return *this;
  std::string text = "[";
  for (int number : numbers) text += (text.size() > 1 ? "," : "") + std::to_string(number);
  append(name, text + "]");
  return *this;
}

Call& Call::model(const ModelState* model) {
  if (model) this->model(model->model->name);
  return *this;
}

Call& Call::model(const std::string& name) {
  model_ = name;
  return field("model", name);
}

Call& Call::feature(int id) {
  features_.push_back(id);
  return field("feature", id);
}

Call& Call::concerns(int id) {
  features_.push_back(id);
  return *this;
}

Call& Call::dialog(const char* name) {
  if (!name) return *this;
  dialog_ = name;
  return field("dialog", std::string(name));
}

Call& Call::component(const char* name) {
  if (!name) return *this;
  component_ = name;
  texts_.emplace_back(name);
  return field("component", std::string(name));
}

Call& Call::text(const std::string& utf8) {
  texts_.push_back(utf8);
  return field("text", utf8);
}

Call& Call::name_text(const std::string& name) {
  texts_.push_back(name);
  return *this;
}

bool Call::matches(const Fault& fault) const {
  if (fault.call != name_) return false;
  if (fault.model && fault.model != model_) return false;
  if (fault.feature &&
      std::find(features_.begin(), features_.end(), *fault.feature) == features_.end())
    return false;
  if (fault.dialog && fault.dialog != dialog_) return false;
  if (fault.component && fault.component != component_) return false;
  if (fault.text)
    return std::any_of(texts_.begin(), texts_.end(), [&fault](const std::string& text) {
      return text.find(*fault.text) != std::string::npos;
    });
  return true;
}

const Fault* Call::fault() {
  const Fault* applies = nullptr;
  for (std::size_t i = 0; i < host_.file.faults.size(); ++i) {
    const Fault& candidate = host_.file.faults[i];
    if (!matches(candidate)) continue;
    // Counts the match even when an earlier fault was already chosen, so each fault keeps its own
    // tally. With skip 2 and times 3, the calls with seen 2, 3 and 4 are due; without times, all
    // from 2 on.
    const long seen = host_.fault_matches[i]++;
    const bool due = seen >= candidate.skip &&
                     (!candidate.times || seen < candidate.skip + long{*candidate.times});
    if (due && !applies) applies = &candidate;
  }
  return applies;
}

ProError Call::faulted(const Fault& fault) {
  if (!fault.absent) return finish(fault.answer);
  absent_ = true;
  return finish(PRO_TK_GENERAL_ERROR);
}

ProError Call::finish(ProError answer) {
  write_end(nullptr, answer);
  return answer;
}

ProError Call::failed(const char* reason) noexcept {
  write_end(reason, PRO_TK_GENERAL_ERROR);
  return PRO_TK_GENERAL_ERROR;
}

std::string_view Call::head(char (&bare)[BARE_HEAD]) const {
  if (!head_.empty()) return head_;
  const int length = std::snprintf(bare, sizeof bare, R"({"call":"%s")", name_);
  return {bare, std::min(static_cast<std::size_t>(length), sizeof bare - 1)};
}

void Call::write_open() {
  if (room_) return;
  if (outer_) outer_->write_open();
  char bare[BARE_HEAD];
  room_ = host_.trace->open_line(head(bare));
}

// Takes no memory: a call that failed for want of it still gets its line.
void Call::write_end(const char* failure, ProError answer) {
  if (!host_.trace) return;
  char end[TraceWriter::END_ROOM + 1];
  const int length = std::snprintf(
      end, sizeof end, "%s%s%s%s,\"answer\":%d}", absent_ ? ",\"absent\":true" : "",
      failure ? ",\"failed\":\"" : "", failure ? failure : "", failure ? "\"" : "", answer);
  assert(length > 0 && static_cast<std::size_t>(length) <= TraceWriter::END_ROOM);
  const std::string_view text(end, static_cast<std::size_t>(length));
  if (room_) {
    host_.trace->close_line(*room_, text);
    return;
  }
  if (outer_) outer_->write_open();
  char bare[BARE_HEAD];
  host_.trace->line(head(bare), text);
}

} // namespace vedo_host
