// A stand-in host built straight over model-file text, its table called
// directly as the toolkit layer would, with no plug-in in between. The test
// says where the trace goes: nowhere, into memory, into a real file, or into
// a stream of its own. Memory and the file can both seek, so the host patches
// an open call's line in place there, as it does in a run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "vedo_host/host.h"

namespace vedo_test {

class DirectHost {
 public:
  enum class Trace { none, in_memory, in_file };

  explicit DirectHost(const std::string& model_text, Trace trace = Trace::none)
      : trace_file_(trace == Trace::in_file ? std::make_unique<TempDir>("vedo-direct-host")
                                            : nullptr),
        trace_(trace),
        host(parse(model_text), {VEDO_DEFAULT_RESOURCES, &display_, false, target()}),
        t(*host.table()) {}
  // The trace goes to `trace`, which the test reads itself.
  DirectHost(const std::string& model_text, std::ostream& trace)
      : host(parse(model_text), {VEDO_DEFAULT_RESOURCES, &display_, false, &trace}),
        t(*host.table()) {}

  std::string display_text() const { return display_.str(); }

  // The trace so far, as the host wrote it (in memory or in a file only).
  std::string trace_text() {
    switch (trace_) {
      case Trace::in_memory: return memory_.str();
      case Trace::in_file: file_.flush(); return trace_file_->read(kTraceName);
      case Trace::none: break;
    }
    ADD_FAILURE() << "this host keeps no trace of its own";
    return {};
  }
  std::vector<nlohmann::json> trace_lines() {
    std::vector<nlohmann::json> parsed;
    std::istringstream text(trace_text());
    for (std::string line; std::getline(text, line);) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }
  nlohmann::json last_trace() {
    std::istringstream text(trace_text());
    std::string last;
    for (std::string line; std::getline(text, line);) last = line;
    return nlohmann::json::parse(last);
  }

  // The model of that host name, reached the way the plug-in reaches it: the
  // current model and the models its components place. Null when unreached.
  ProMdl model(const std::string& name) {
    const vedo_host::ModelFile& file = host.model();
    ProMdl top = nullptr;
    if (!file.current || t.ProMdlCurrentGet(&top) != 0) return nullptr;
    std::vector<std::pair<ProMdl, const vedo_host::Model*>> reached = {
        {top, file.find(*file.current)}};
    for (std::size_t i = 0; i < reached.size(); ++i) {
      const auto [handle, described] = reached[i];
      if (described->name == name) return handle;
      for (const vedo_host::Feature& feature : described->features) {
        if (feature.model.empty()) continue; // not a component
        ProAsmcomp component{0, feature.id, handle};
        ProMdl placed = nullptr;
        if (t.ProAsmcompMdlGet(&component, &placed) != 0) continue;
        const auto seen = [placed](const auto& one) { return one.first == placed; };
        if (std::none_of(reached.begin(), reached.end(), seen))
          reached.emplace_back(placed, file.find(feature.model));
      }
    }
    return nullptr;
  }

 private:
  static constexpr const char* kTraceName = "trace.jsonl";

  static vedo_host::ModelFile parse(const std::string& model_text) {
    return vedo_host::parse_model_file(model_text, "model.json", ".");
  }
  std::ostream* target() {
    switch (trace_) {
      case Trace::in_memory: return &memory_;
      case Trace::in_file:
        file_.open(trace_file_->path(kTraceName), std::ios::binary);
        return &file_;
      case Trace::none: break;
    }
    return nullptr;
  }

  std::ostringstream display_;
  std::unique_ptr<TempDir> trace_file_; // in_file only: the folder that holds it
  std::stringstream memory_;
  std::ofstream file_;
  Trace trace_ = Trace::none;

 public:
  vedo_host::Host host;
  const ProHostTable& t;
};

} // namespace vedo_test
