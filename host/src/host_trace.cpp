// Faults and the call trace: every operation goes through one Call.
#include <algorithm>

#include "host_state.h"

namespace vedo_host {

// The slot is kept as an index, not a reference, because nested calls append to the same trace and
// may move its entries. It takes the size before emplace_back, so it names the entry added here.
Call::Call(HostState& host, const char* name) : host_(host), slot_(host.trace.size()) {
  host_.trace.emplace_back();
  json_["call"] = name;
}

Call& Call::model(const ModelState* model) {
  if (model) this->model(model->model->name);
  return *this;
}

Call& Call::model(const std::string& name) {
  model_ = name;
  json_["model"] = name;
  return *this;
}

Call& Call::feature(int id) {
  features_.push_back(id);
  json_["feature"] = id;
  return *this;
}

Call& Call::concerns(int id) {
  features_.push_back(id);
  return *this;
}

Call& Call::dialog(const char* name) {
  if (!name) return *this;
  dialog_ = name;
  json_["dialog"] = name;
  return *this;
}

Call& Call::component(const char* name) {
  if (!name) return *this;
  component_ = name;
  texts_.emplace_back(name);
  json_["component"] = name;
  return *this;
}

Call& Call::text(const std::string& utf8) {
  texts_.push_back(utf8);
  json_["text"] = utf8;
  return *this;
}

Call& Call::name_text(const std::string& name) {
  texts_.push_back(name);
  return *this;
}

// An unset filter matches any call. A set one needs the call to have given that detail: a fault
// with a model does not match a call that named none. The context must therefore be complete
// before fault() runs.
bool Call::matches(const Fault& fault) const {
  if (fault.call != json_["call"].get_ref<const std::string&>()) return false;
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
  json_["absent"] = true;
  return finish(PRO_TK_GENERAL_ERROR);
}

ProError Call::finish(ProError answer) {
  json_["answer"] = answer;
  // Bytes that are not valid UTF-8 become replacement characters; the default strict handler would
  // throw here.
  host_.trace[slot_].json = json_.dump(-1, ' ', false, Json::error_handler_t::replace);
  return answer;
}

} // namespace vedo_host
