// The stand-in host when it cannot allocate. This program replaces operator
// new so that allocations fail on demand inside one host operation; the
// operation must then answer a failure (-1, traced with "failed") and nothing
// may be thrown into the plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "conversion.h"
#include "direct_host.h"
#include "model_files.h"

namespace {

// Allocations of at least `min_bytes` fail while `on`; `refused` counts them.
struct FailingAllocations {
  bool on = false;
  std::size_t min_bytes = 0;
  long refused = 0;
} g_failing;

void* allocate(std::size_t size) {
  if (g_failing.on && size >= g_failing.min_bytes) {
    ++g_failing.refused;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using Json = nlohmann::json;
using vedo_host::SessionStep;

// Allocations of at least `min_bytes` fail while it stands.
class AllocationsFail {
 public:
  explicit AllocationsFail(std::size_t min_bytes = 0) {
    g_failing.min_bytes = min_bytes;
    g_failing.on = true;
  }
  ~AllocationsFail() { g_failing.on = false; }
  AllocationsFail(const AllocationsFail&) = delete;
  AllocationsFail& operator=(const AllocationsFail&) = delete;
};

// --- Between the plug-in and the host's table ---------------------------------------------

// The operation inside which allocations fail, and each of its calls as the
// plug-in saw it: whether an allocation failed inside, and the answer.
struct Target {
  std::string call;
  std::size_t min_bytes = 0;
};
struct Seen {
  bool refused;
  int answer;
};
Target g_target;
std::vector<Seen> g_seen;
const ProHostTable* g_host_table = nullptr;
ProHostTable g_between{};

template <typename... Params, typename... Args>
int through(const char* name, int (*operation)(Params...), Args... args) {
  if (g_target.call != name) return operation(args...);
  const long refused = g_failing.refused;
  int answer = 0;
  {
    AllocationsFail failing(g_target.min_bytes);
    answer = operation(args...);
  }
  g_seen.push_back({g_failing.refused > refused, answer});
  return answer;
}

// Every operation of the table: those it lists and the two that name resource files.
#define VEDO_EVERY_OPERATION(X)          \
  PRO_HOST_OPERATIONS(X)                 \
  X(ProError, ProMessageDisplay, (), ()) \
  X(ProError, ProUIDialogCreate, (), ())

// Initialises the plug-in with a table whose every operation goes through().
int initialize_between(const ProHostTable* table, const char* text_root, int argc, char** argv,
                       const char* version, const char* build, ProWchar* err_buff) {
  g_host_table = table;
  g_between = *table;
#define VEDO_THROUGH(ret, name, params, args) \
  g_between.name = [](auto... a) { return through(#name, g_host_table->name, a...); };
  VEDO_EVERY_OPERATION(VEDO_THROUGH)
#undef VEDO_THROUGH
  return user_initialize_plus(&g_between, text_root, argc, argv, version, build, err_buff);
}

#define VEDO_NAME(ret, name, params, args) #name,
const std::vector<std::string> kOperations = {VEDO_EVERY_OPERATION(VEDO_NAME)};
#undef VEDO_NAME

// The operations that run the plug-in's code (actions, filters, the session):
// allocations inside them would fail in the plug-in too. Tested directly below.
const std::set<std::string> kRunPluginCode = {"ProSolidFeatVisit", "ProElemtreeElementVisit",
                                              "ProFeatureDimensionVisit", "ProFeatureGeomitemVisit",
                                              "ProUIDialogActivate"};

// An assembly placing a part with a hole and a round, both small enough to be
// left out with "elim_small": the session reaches nearly every operation.
const char* const kAssembly = R"({"format": "vedo-host-model/1", "current": "TOP",
  "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
  "models": {
    "TOP": {"type": "assembly", "exploded": true,
            "mass": {"volume": 1.0, "density": 2.0, "mass": 2.0},
            "features": [{"id": 40, "type": 1000, "model": "BOLT",
                          "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[10,0,0,1]]}]},
    "BOLT": {"type": "part",
      "tessellation": {"surfaces": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                     "normals": [[0,0,1],[0,0,1],[0,0,1]],
                                     "facets": [[0,1,2]]}]},
      "surface_props": {"diffuse": 0.3, "specular": 0.5, "color": [1.0, 0.5, 0.0]},
      "material": {"name": "STEEL", "density": 7.85e-9},
      "mass": {"volume": 1.0, "density": 7.85e-9, "mass": 7.85e-9},
      "features": [
        {"id": 5, "type": 911, "elements": [{"id": 1672, "int": 16}],
         "dimensions": [{"type": 4, "value": 6.0}], "axes": [{"line": [[0,0,20],[0,0,0]]}]},
        {"id": 6, "type": 913, "dimensions": [{"type": 3, "value": 0.5}]}]}}})";

std::vector<SessionStep> small_features_left_out() {
  return vedo_test::PluginHarness::session(
      {{"output_file", "out.tcl"}, {"log_file", "log.txt"}, {"min_hole", "10"}, {"min_round", "1"}},
      {"elim_small"}, {}, "Full trace");
}

// --- Every operation of a session -----------------------------------------------------------

// What a session leaves when allocations fail in an operation, where that is
// not a whole script with everything handed back: the run stops before it
// writes, the script names what the failure kept from being written (as the
// same failure from the host's own answer does), or a free fails and the
// host keeps the object. Some operations allocate only to trace the call.
struct SweepOutcome {
  bool traced_only;
  vedo_test::ConvertOptions options;
};

vedo_test::ConvertOptions held(const std::string& kind) {
  vedo_test::ConvertOptions options;
  options.held_by_host = {kind};
  return options;
}

const std::map<std::string, SweepOutcome> kSweepOutcomes = {
    {"ProCmdActionAdd", {false, vedo_test::no_script()}},
    {"ProMenubarmenuPushbuttonAdd", {false, vedo_test::no_script()}},
    {"ProUIDialogCreate", {false, vedo_test::no_script()}},
    {"ProUIPushbuttonActivateActionSet", {false, vedo_test::no_script()}},
    {"ProUICheckbuttonActivateActionSet", {false, vedo_test::no_script()}},
    {"ProUICheckbuttonGetState", {false, vedo_test::no_script()}},
    {"ProUIInputpanelValueGet", {false, vedo_test::no_script()}},
    {"ProUIRadiogroupSelectednamesGet", {false, vedo_test::no_script()}},
    {"ProUILabelTextSet",
     {false, vedo_test::refused_script("\"top\" has the member \"top.c\", which names no object")}},
    {"ProMdlNameGet",
     {true,
      vedo_test::refused_script("\"top\" has the member \"noname.c\", which names no object")}},
    {"ProArraySizeGet",
     {true, vedo_test::refused_script("\"top.c\" has the member \"bolt\", which names no object")}},
    {"ProElementFree", {false, held("element tree")}},
    {"ProGeomitemdataFree", {false, held("geometry data")}},
    {"ProPartTessellationFree", {true, held("tessellation")}},
};

TEST(HostMemory, EveryOperationOfASessionAnswersFailureWhenItCannotAllocate) {
  struct Trace {
    const char* label;
    bool traced;
  };
  std::set<std::string> refused_in;
  for (const auto& [label, traced] : {Trace{"traced", true}, Trace{"not traced", false}}) {
    for (const std::string& operation : kOperations) {
      if (kRunPluginCode.count(operation)) continue;
      SCOPED_TRACE(std::string(label) + ", allocations fail in " + operation);
      g_target = {operation, 0};
      g_seen.clear();
      const auto outcome = kSweepOutcomes.find(operation);
      vedo_test::ConvertOptions options;
      if (outcome != kSweepOutcomes.end() && (traced || !outcome->second.traced_only))
        options = outcome->second.options;
      options.initialize = &initialize_between;
      options.traced = traced;
      const vedo_test::HarnessResult result =
          vedo_test::convert_model(kAssembly, small_features_left_out(), options).result;
      const std::vector<Json> lines = vedo_test::traced_calls(result, operation);
      if (traced) {
        ASSERT_EQ(lines.size(), g_seen.size());
      }
      for (std::size_t i = 0; i < g_seen.size(); ++i) {
        if (g_seen[i].refused) {
          refused_in.insert(operation);
          EXPECT_EQ(g_seen[i].answer, PRO_TK_GENERAL_ERROR) << "call " << i;
        }
        if (!traced) continue;
        EXPECT_EQ(lines[i]["answer"], g_seen[i].answer) << lines[i].dump();
        EXPECT_EQ(lines[i].value("failed", ""), g_seen[i].refused ? "out of memory" : "")
            << lines[i].dump();
      }
    }
  }
  g_target = {};
  // The sweep reached the operations that hand out memory or keep what they are given.
  for (const char* operation :
       {"ProPartTessellate", "ProFeatureElemtreeCreate", "ProGeomitemdataGet",
        "ProUIInputpanelValueGet", "ProUIRadiogroupSelectednamesGet", "ProMessageDisplay",
        "ProUIDialogCreate", "ProCmdActionAdd", "ProMenubarmenuPushbuttonAdd"})
    EXPECT_TRUE(refused_in.count(operation)) << operation;
}

// --- A tessellation too large to hand out ---------------------------------------------------

// One part whose single surface is a fan of `count` triangles.
std::string fan_part(int count, const std::string& faults) {
  Json vertices = Json::array({Json::array({0.0, 0.0, 0.0})});
  Json normals = Json::array({Json::array({0.0, 0.0, 1.0})});
  Json facets = Json::array();
  for (int i = 0; i <= count; ++i) {
    vertices.push_back(Json::array({1.0 + i, 1.0 + i % 2, 0.0}));
    normals.push_back(Json::array({0.0, 0.0, 1.0}));
    if (i > 0) facets.push_back(Json::array({0, i, i + 1}));
  }
  const Json part = {
      {"type", "part"},
      {"tessellation",
       {{"surfaces",
         Json::array({{{"vertices", vertices}, {"normals", normals}, {"facets", facets}}})}}}};
  return vedo_test::model_file({{"bolt", part}}, "bolt", vedo_test::kMillimetres,
                               Json::parse(faults))
      .dump();
}

vedo_test::Conversion convert_fan(const std::string& faults) {
  vedo_test::ConvertOptions options;
  options.initialize = &initialize_between;
  return vedo_test::convert_model(fan_part(50000, faults),
                                  vedo_test::PluginHarness::session({{"output_file", "out.tcl"}}),
                                  options);
}

TEST(HostMemory, TessellationTooLargeToHandOutIsRefusedLikeAFailedTry) {
  // Only the copy of the 50,000 vertices (1.2 MB an array) cannot be had.
  g_target = {"ProPartTessellate", 1 << 20};
  g_seen.clear();
  const vedo_test::Conversion out_of_memory = convert_fan("[]");
  g_target = {};
  const vedo_test::Conversion refused =
      convert_fan(R"([{"call": "ProPartTessellate", "answer": -1}])");

  ASSERT_FALSE(g_seen.empty());
  const std::vector<Json> tries =
      vedo_test::traced_calls(out_of_memory.result, "ProPartTessellate");
  ASSERT_EQ(tries.size(), g_seen.size());
  for (std::size_t i = 0; i < tries.size(); ++i) {
    EXPECT_TRUE(g_seen[i].refused);
    EXPECT_EQ(tries[i]["failed"], "out of memory") << tries[i].dump();
    EXPECT_EQ(tries[i]["answer"], -1) << tries[i].dump();
    EXPECT_EQ(tries[i]["model"], "bolt") << tries[i].dump(); // its fields came before
  }
  EXPECT_EQ(tries.size(), vedo_test::traced_calls(refused.result, "ProPartTessellate").size());
  EXPECT_EQ(out_of_memory.result.displayed, refused.result.displayed);
  EXPECT_EQ(out_of_memory.result.outcomes, refused.result.outcomes);
  EXPECT_EQ(out_of_memory.script, refused.script);
}

// --- Operations that run the plug-in's code ---------------------------------------------------

// The assembly's bolt, as placed by the current model.
ProMdl assembly_bolt(vedo_test::DirectHost& h) {
  ProMdl top = nullptr;
  ProMdl placed = nullptr;
  ProAsmcomp component{0, 40, nullptr};
  EXPECT_EQ(h.t.ProMdlCurrentGet(&top), 0);
  component.owner = top;
  EXPECT_EQ(h.t.ProAsmcompMdlGet(&component, &placed), 0);
  return placed;
}

const ProHostTable* g_t = nullptr;
std::vector<int> g_answers;

// Asks the feature's type with no memory to be had.
ProError type_without_memory(ProFeature* feature, ProError, ProAppData) {
  int type = 0;
  ProError answer = PRO_TK_NO_ERROR;
  {
    AllocationsFail failing;
    answer = g_t->ProFeatureTypeGet(feature, &type);
  }
  g_answers.push_back(answer);
  return PRO_TK_NO_ERROR;
}

TEST(HostMemory, CallThatFailsInsideAVisitLeavesTheVisitGoingAndTheTraceInOrder) {
  vedo_test::DirectHost h(kAssembly, vedo_test::DirectHost::Trace::in_file);
  g_t = &h.t;
  g_answers.clear();
  ProMdl bolt = assembly_bolt(h);
  const std::size_t before = h.trace_lines().size();
  EXPECT_EQ(h.t.ProSolidFeatVisit(bolt, type_without_memory, nullptr, nullptr), 0);
  EXPECT_EQ(g_answers, (std::vector<int>{-1, -1}));
  const std::vector<Json> lines = h.trace_lines();
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_EQ(lines[before], Json::parse(R"({"call": "ProSolidFeatVisit", "model": "BOLT",
                                          "answer": 0})"));
  for (std::size_t i = before + 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], Json::parse(R"({"call": "ProFeatureTypeGet", "failed": "out of memory",
                                        "answer": -1})"));
  // The next call is whole again.
  int type = 0;
  ProFeature round{0, 6, bolt};
  EXPECT_EQ(h.t.ProFeatureTypeGet(&round, &type), 0);
  EXPECT_EQ(h.trace_lines().back(), Json::parse(R"({"call": "ProFeatureTypeGet", "model": "BOLT",
                                              "feature": 6, "answer": 0})"));
}

// "doit": sets the label, then leaves the host no memory to record the outcome.
void label_then_no_memory(char* dialog, char*, ProAppData) {
  g_t->ProUILabelTextSet(dialog, "curr_proc", u"Conversion complete");
  g_failing.min_bytes = 0;
  g_failing.on = true;
}

TEST(HostMemory, ActivationThatFailsAfterItsNestedCallsGetsItsAnswerInItsOwnLine) {
  vedo_test::DirectHost h(kAssembly, vedo_test::DirectHost::Trace::in_file);
  g_t = &h.t;
  h.host.set_session({{SessionStep::Kind::press, "doit", {}, {}}});
  const std::string layout = std::string(VEDO_DEFAULT_RESOURCES) + "/resource/vedo_slv.res";
  ASSERT_EQ(h.t.ProUIDialogCreate("vedo_slv", layout.c_str()), 0);
  ASSERT_EQ(h.t.ProUIPushbuttonActivateActionSet("vedo_slv", "doit", label_then_no_memory, nullptr),
            0);
  int status = 7;
  const ProError answer = h.t.ProUIDialogActivate("vedo_slv", &status);
  g_failing.on = false;
  EXPECT_EQ(answer, PRO_TK_GENERAL_ERROR);
  EXPECT_EQ(status, 7);
  const std::vector<Json> lines = h.trace_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            Json::parse(R"({"call": "ProUIDialogActivate", "dialog": "vedo_slv",
                            "failed": "out of memory", "answer": -1})"));
  EXPECT_EQ(lines.back()["call"], "ProUILabelTextSet");
  EXPECT_EQ(h.t.ProUIDialogDestroy("vedo_slv"), 0);
  EXPECT_EQ(h.trace_lines().back()["answer"], 0);
}

} // namespace
