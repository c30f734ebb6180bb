// The stand-in host's table, called directly as the toolkit layer would:
// every operation installed, models, features, element trees, axes,
// suppression, tessellation, assemblies, faults, the trace and the count of
// handed-out objects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "direct_host.h"

namespace {

using Json = nlohmann::json;

// This is a fragment without outer braces, because model_file adds them together with the format
// and the faults. The tests below assert its ids, values and order literally, so a change here
// breaks them. BOLT's feature 8, for example, has status 5 from the start and therefore turns up
// among the suppressed ids in a tessellation trace.
const char* const kModels = R"(
  "current": "TOP",
  "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
  "models": {
    "TOP": {"type": "assembly", "exploded": true,
            "mass": {"volume": 1.5, "density": 2.5, "mass": 3.75},
            "features": [
              {"id": 40, "type": 1000, "model": "BOLT",
               "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[10,0,0,1]]},
              {"id": 41, "type": 1000, "model": "SUB",
               "transform": [[0,1,0,0],[-1,0,0,0],[0,0,1,0],[0,5,0,1]]},
              {"id": 42, "type": 923},
              {"id": 43, "type": 1000, "model": "NAMELESS",
               "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}]},
    "SUB": {"type": "assembly",
            "features": [{"id": 7, "type": 1000, "model": "BOLT",
                          "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[1,2,3,1]]}]},
    "BOLT": {"type": "part",
             "tessellation": {"surfaces": [
                {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "normals": [[0,0,1],[0,0,1],[0,0,1]],
                 "facets": [[0,1,2]]},
                {"vertices": [[0,0,5],[2,0,5],[0,2,5],[2,2,5]],
                 "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]], "facets": [[0,1,2],[1,3,2]]}],
               "refuse_error_above": 0.2, "refuse_angle_below": 0.3},
             "surface_props": {"diffuse": 0.3, "specular": 0.7, "color": [1.0, 0.5, 0.0]},
             "material": {"name": "STEEL", "density": 7.85e-9},
             "features": [
               {"id": 5, "type": 911, "status": 3,
                "elements": [{"id": 1672, "int": 24}, {"id": 82, "real": 6.0}],
                "dimensions": [{"type": 4, "value": 6.0}, {"type": 3, "value": 3.0}],
                "axes": [{"line": [[0,0,20],[0,0,0]]}, {"curve": "arc"}, {"curve": null}]},
               {"id": 6, "type": 913, "dimensions": [{"type": 3, "value": 0.5}]},
               {"id": 8, "type": 914, "status": 5}]},
    "NAMELESS": {"type": "part"}
  })";

// The faults text is pasted in as it stands, so it must be a complete JSON array; a single fault
// needs its own square brackets.
std::string model_file(const std::string& faults = "[]") {
  return std::string(R"({"format": "vedo-host-model/1",)") + kModels + R"(, "faults": )" + faults +
         "}";
}

// A host over the model file with the given faults, its trace kept in memory.
struct TestHost : vedo_test::DirectHost {
  explicit TestHost(const std::string& faults = "[]")
      : DirectHost(model_file(faults), Trace::in_memory) {}
};

// --- The table ----------------------------------------------------------------------------

// Calls an operation with null pointers and zero numbers for all its arguments.
template <typename Answer, typename... Params>
Answer call_with_nothing(Answer (*operation)(Params...)) {
  // The parameter types are deduced from the function pointer, so one template serves operations
  // of differing signatures. Array parameters such as ProName are pointers in a signature and so
  // become null here.
  return operation(Params{}...);
}

// A missing operation would answer as absent through the toolkit layer, and
// the plug-in would take that for a host that lacks it.
TEST(HostTable, EveryOperationIsInstalledAndTracedUnderItsName) {
  // Names are collected in two lists instead of asserting inside the loop, so that one run reports
  // every operation that fails.
  TestHost h;
  std::vector<std::string> missing;
  std::vector<std::string> mistraced;
  // The lambda is generic because the operations have different function pointer types.
  const auto check = [&h, &missing, &mistraced](const char* name, auto operation) {
    if (!operation) {
      // A missing operation is noted and left at once, since calling it through a null pointer
      // would crash the test run.
      missing.push_back(name);
      return;
    }
    // The length before the call is what proves that this call wrote something. Without it, a line
    // left by the previous operation could be mistaken for the new one.
    const std::size_t traced = h.trace_text().size();
    call_with_nothing(operation);
    // The order matters: when the trace has not grown, the first condition settles it and
    // last_trace is not consulted. The answer of the call itself is ignored, because with null
    // arguments an error is acceptable.
    if (h.trace_text().size() == traced || h.last_trace().value("call", "") != name ||
        h.last_trace().contains("absent"))
      mistraced.push_back(name);
  };
// The list macro passes four arguments for an operation, but only the name is used: once as text
// for the expected trace entry and once to pick the table member.
#define VEDO_CHECK_OPERATION(ret, name, params, args) check(#name, h.t.name);
  PRO_HOST_OPERATIONS(VEDO_CHECK_OPERATION)
#undef VEDO_CHECK_OPERATION
  check("ProMessageDisplay", h.t.ProMessageDisplay);
  check("ProUIDialogCreate", h.t.ProUIDialogCreate);
  // Comparing with an empty vector, rather than testing for emptiness, makes a failure print the
  // names themselves.
  EXPECT_EQ(missing, std::vector<std::string>()) << "not installed";
  EXPECT_EQ(mistraced, std::vector<std::string>()) << "not traced under their own names";
}

// --- Models and properties ------------------------------------------------------------

TEST(HostModels, NamesTypesUnitsAndProperties) {
  TestHost h;
  ProMdl top = h.model("TOP");
  ProMdl bolt = h.model("BOLT");
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bolt, nullptr);
  ProMdlType type = 0;
  EXPECT_EQ(h.t.ProMdlTypeGet(top, &type), 0);
  EXPECT_EQ(type, PRO_MDL_ASSEMBLY);
  EXPECT_EQ(h.t.ProMdlTypeGet(bolt, &type), 0);
  EXPECT_EQ(type, PRO_MDL_PART);

  int code = 0;
  char unit_name[64] = {};
  double inches = 0;
  // Success is a positive answer here, unlike the Pro operations, where it is 0. The next test
  // covers the answer 0, which means that the model file gives no units.
  EXPECT_GT(h.t.prodb_get_model_units(top, 0, &code, unit_name, &inches), 0);
  EXPECT_EQ(code, 11);
  EXPECT_STREQ(unit_name, "millimeter");
  EXPECT_DOUBLE_EQ(inches, 0.03937007874015748);

  Prosurfprops props{};
  // The answer tells two cases apart: 1 for BOLT, which has surface_props in the model file, and 2
  // for TOP, which has none. A caller cannot treat a nonzero answer as an error here.
  EXPECT_EQ(h.t.prodb_get_surface_props(bolt, 69, -1, 0, &props), 1);
  EXPECT_EQ(props.specular, 0.7);
  EXPECT_EQ(props.color_rgb[1], 0.5);
  EXPECT_EQ(h.t.prodb_get_surface_props(top, 69, -1, 0, &props), 2);

  ProName material;
  EXPECT_EQ(h.t.ProPartMaterialNameGet(bolt, material), 0);
  // The name comes back in 16-bit characters, so it is compared as a u16string. The same buffer is
  // then passed on as the key for the material data.
  EXPECT_EQ(std::u16string(material), u"STEEL");
  ProMaterialProps data{};
  EXPECT_EQ(h.t.ProPartMaterialdataGet(bolt, material, &data), 0);
  EXPECT_EQ(data.mass_density, 7.85e-9);
  // TOP has no material entry. Only failure is required, not a particular error code.
  EXPECT_NE(h.t.ProPartMaterialNameGet(top, material), 0);

  ProMassProperty mass{};
  EXPECT_EQ(h.t.ProSolidMassPropertyGet(top, nullptr, &mass), 0);
  EXPECT_EQ(mass.volume, 1.5);
  EXPECT_EQ(mass.density, 2.5);
  EXPECT_EQ(mass.mass, 3.75);
  // BOLT has no mass entry in the model file, so the host has to fail rather than work out a mass
  // from the tessellation.
  EXPECT_NE(h.t.ProSolidMassPropertyGet(bolt, nullptr, &mass), 0);
}

TEST(HostModels, NoCurrentModelAnswersBadContextAndNoUnitsAnswersZero) {
  for (const char* current : {"", R"("current": "A",)"}) {
    // The host is built directly because TestHost always brings the units and the current model of
    // kModels, and this test needs a file that lacks them.
    vedo_host::Host host(
        vedo_host::parse_model_file(std::string(R"({"format": "vedo-host-model/1", )") + current +
                                        R"( "models": {"A": {"type": "part"}}})",
                                    "model.json", "."),
        {VEDO_DEFAULT_RESOURCES, nullptr, false});
    ProMdl model = nullptr;
    const ProError answer = host.table()->ProMdlCurrentGet(&model);
    // The pass without a current model ends here, as there is no model whose units could be asked
    // for.
    if (*current == '\0') {
      EXPECT_EQ(answer, PRO_TK_BAD_CONTEXT);
      EXPECT_EQ(model, nullptr);
      continue;
    }
    ASSERT_EQ(answer, 0);
    int code = -5;
    // The buffer starts with known text, so the check after the call can show that an answer of 0
    // leaves it alone. A caller must look at the answer before it uses the name.
    char name[64] = "unchanged";
    double inches = -5;
    EXPECT_EQ(host.table()->prodb_get_model_units(model, 0, &code, name, &inches), 0);
    EXPECT_STREQ(name, "unchanged");
  }
}

// --- Features and their items -----------------------------------------------------------

// What the test callbacks below reach and record.
const ProHostTable* g_table = nullptr;
// The callbacks are plain functions and cannot capture, so they share state with the tests through
// globals. These outlive a single test and must be cleared before a visit, or results of an
// earlier one leak in.
int g_visits = 0;
std::vector<int> g_seen;

// As a filter, PRO_TK_CONTINUE leaves a feature out and PRO_TK_NO_ERROR lets it through to the
// action. Of BOLT's features 5, 6 and 8, only 5 and 8 reach record_feature.
ProError skip_round(ProFeature* feature, ProAppData) {
  return feature->id == 6 ? PRO_TK_CONTINUE : PRO_TK_NO_ERROR;
}
// The data pointer must refer to an int holding the visit after which to stop. The counter is
// raised before the comparison and so is at least 1, which means that 0 never stops the visit.
ProError record_feature(ProFeature* feature, ProError, ProAppData data) {
  g_seen.push_back(feature->id);
  return ++g_visits == *static_cast<int*>(data) ? -77 : PRO_TK_NO_ERROR;
}

TEST(HostFeatures, VisitFiltersInModelOrderAndEndsOnAnActionAnswer) {
  TestHost h;
  ProMdl bolt = h.model("BOLT");
  struct Case {
    int stop_after;
    std::vector<int> seen;
    ProError answer;
  };
  // With 0 the visit runs to its end, sees 5 and 8 and answers 0. With 1 the action answers -77 at
  // feature 5, so 8 is not reached and the visit hands -77 back unchanged.
  for (const Case& c : {Case{0, {5, 8}, 0}, Case{1, {5}, -77}}) {
    g_visits = 0;
    g_seen.clear();
    // The case is const, while the visit takes its data as a plain pointer, so a local copy is
    // passed.
    int stop_after = c.stop_after;
    EXPECT_EQ(h.t.ProSolidFeatVisit(bolt, record_feature, skip_round, &stop_after), c.answer);
    EXPECT_EQ(g_seen, c.seen);
  }
}

TEST(HostFeatures, InitTypeStatusAndUnknownIds) {
  TestHost h;
  ProMdl bolt = h.model("BOLT");
  ProFeature feature{};
  ASSERT_EQ(h.t.ProFeatureInit(bolt, 8, &feature), 0);
  int value = 0;
  EXPECT_EQ(h.t.ProFeatureTypeGet(&feature, &value), 0);
  EXPECT_EQ(value, 914);
  EXPECT_EQ(h.t.ProFeatureStatusGet(&feature, &value), 0);
  EXPECT_EQ(value, 5);
  // BOLT has no feature 99, and the error must come from the init call itself, not only from a
  // later query.
  EXPECT_EQ(h.t.ProFeatureInit(bolt, 99, &feature), -1);
}

// Holds the id and value data instead of the element handle, so the recorded numbers can be read
// without going back to the tree.
struct ElementSeen {
  int id;
  ProValueData data;
};
std::vector<ElementSeen> g_elements;

// Serves as the filter in the element, dimension and axis visits. Mind the argument order: the
// element visit takes the filter before the action, while the feature-based visits take the action
// first.
ProError accept_all(void*, ProAppData) { return PRO_TK_NO_ERROR; }

// The value is reached in steps: the element gives a value handle, and the handle gives the typed
// data. Checks in the callbacks use EXPECT because the ASSERT macros return without a value and do
// not compile in a function that returns ProError.
ProError take_element(ProElement, ProElement element, ProElempath path, ProAppData) {
  EXPECT_EQ(path, nullptr);
  ElementSeen seen{};
  ProValue value = nullptr;
  EXPECT_EQ(g_table->ProElementIdGet(element, &seen.id), 0);
  EXPECT_EQ(g_table->ProElementValueGet(element, &value), 0);
  EXPECT_EQ(g_table->ProValueDataGet(value, &seen.data), 0);
  g_elements.push_back(seen);
  return PRO_TK_NO_ERROR;
}

TEST(HostFeatures, ElementTreeIsHandedOutVisitedAndFreed) {
  TestHost h;
  // This must be set before the visit, because take_element calls through it. The pointer refers
  // to the local host and is dangling once the test ends, so a test whose callbacks need it sets
  // it anew.
  g_table = &h.t;
  g_elements.clear();
  ProFeature hole{}, round{};
  ASSERT_EQ(h.t.ProFeatureInit(h.model("BOLT"), 5, &hole), 0);
  ASSERT_EQ(h.t.ProFeatureInit(h.model("BOLT"), 6, &round), 0);
  ProElement tree = nullptr;
  ASSERT_EQ(h.t.ProFeatureElemtreeCreate(&hole, &tree), 0);
  ASSERT_NE(tree, nullptr);
  // The whole tree counts as one handed-out object, however many elements it has.
  EXPECT_EQ(h.host.leaks(), (std::vector<std::pair<std::string, long>>{{"element tree", 1}}));
  EXPECT_EQ(h.t.ProElemtreeElementVisit(tree, nullptr, accept_all, take_element, nullptr), 0);
  ASSERT_EQ(g_elements.size(), 2u);
  EXPECT_EQ(g_elements[0].id, 1672);
  EXPECT_EQ(g_elements[0].data.type, PRO_VALUE_TYPE_INT);
  EXPECT_EQ(g_elements[0].data.v.i, 24);
  EXPECT_EQ(g_elements[1].id, 82);
  EXPECT_EQ(g_elements[1].data.type, PRO_VALUE_TYPE_DOUBLE);
  EXPECT_EQ(g_elements[1].data.v.d, 6.0);
  // The free call takes the address of the handle, so that it can clear it as well as lower the
  // count.
  EXPECT_EQ(h.t.ProElementFree(&tree), 0);
  EXPECT_EQ(tree, nullptr);
  EXPECT_TRUE(h.host.leaks().empty());

  // A feature without elements has no tree to give.
  ProElement none = reinterpret_cast<ProElement>(&round);
  // The handle starts out as a non-null address, so finding null afterwards proves that the
  // failing call wrote to it.
  EXPECT_EQ(h.t.ProFeatureElemtreeCreate(&round, &none), -1);
  EXPECT_EQ(none, nullptr);
}

std::vector<std::pair<int, double>> g_dimensions;

ProError take_dimension(ProDimension* dimension, ProError, ProAppData) {
  int type = 0;
  double value = 0;
  EXPECT_EQ(g_table->ProDimensionTypeGet(dimension, &type), 0);
  EXPECT_EQ(g_table->ProDimensionValueGet(dimension, &value), 0);
  g_dimensions.emplace_back(type, value);
  return PRO_TK_NO_ERROR;
}

TEST(HostFeatures, DimensionVisitGivesEachFeatureItsOwn) {
  TestHost h;
  g_table = &h.t;
  // Feature 8 has no dimensions in the model file; its visit must still answer 0 and simply call
  // no action. Feature 6 shows that the two dimensions of feature 5 do not spill over.
  for (const auto& [id, expected] :
       std::vector<std::pair<int, std::vector<std::pair<int, double>>>>{
           {5, {{4, 6.0}, {3, 3.0}}}, {6, {{3, 0.5}}}, {8, {}}}) {
    g_dimensions.clear();
    ProFeature feature{};
    ASSERT_EQ(h.t.ProFeatureInit(h.model("BOLT"), id, &feature), 0);
    EXPECT_EQ(h.t.ProFeatureDimensionVisit(&feature, take_dimension, accept_all, nullptr), 0);
    EXPECT_EQ(g_dimensions, expected) << "feature " << id;
  }
}

// These pointers are handed-out objects, and the test has to give them back through
// ProGeomitemdataFree.
std::vector<ProGeomitemdata*> g_axes;

ProError take_axis(ProGeomitem* item, ProError, ProAppData) {
  EXPECT_EQ(item->type, PRO_AXIS);
  ProGeomitemdata* data = nullptr;
  EXPECT_EQ(g_table->ProGeomitemdataGet(item, &data), 0);
  g_axes.push_back(data);
  return PRO_TK_NO_ERROR;
}

TEST(HostFeatures, AxesCarryALineAnotherCurveOrNoCurveData) {
  TestHost h;
  g_table = &h.t;
  g_axes.clear();
  ProFeature hole{};
  ASSERT_EQ(h.t.ProFeatureInit(h.model("BOLT"), 5, &hole), 0);
  EXPECT_EQ(h.t.ProFeatureGeomitemVisit(&hole, PRO_AXIS, take_axis, accept_all, nullptr), 0);
  ASSERT_EQ(g_axes.size(), 3u);
  ASSERT_NE(g_axes[0]->p_curve_data, nullptr);
  // The two points of the model file's line keep their order: [0,0,20] becomes end1 and [0,0,0]
  // becomes end2, so the z values read 20 and 0.
  const ProLinedata& line = g_axes[0]->p_curve_data->line;
  EXPECT_EQ(line.type, PRO_CURVE_TYPE_LINE);
  EXPECT_EQ(line.end1[2], 20.0);
  EXPECT_EQ(line.end2[2], 0.0);
  ASSERT_NE(g_axes[1]->p_curve_data, nullptr);
  // Another curve still comes with curve data, only with a different type. Code that reads the
  // line ends must therefore check for null first and for the type next.
  EXPECT_NE(g_axes[1]->p_curve_data->type, PRO_CURVE_TYPE_LINE);
  EXPECT_EQ(g_axes[2]->p_curve_data, nullptr);
  // The axis without a curve is counted too: its item data exists even though the curve pointer
  // inside is null.
  EXPECT_EQ(h.host.leaks(), (std::vector<std::pair<std::string, long>>{{"geometry data", 3}}));
  for (ProGeomitemdata*& data : g_axes) EXPECT_EQ(h.t.ProGeomitemdataFree(&data), 0);
  EXPECT_TRUE(h.host.leaks().empty());
}

// --- Suppression and state --------------------------------------------------------------

TEST(HostSuppression, SuppressAndResumeRestoreStatusAndShowInTheState) {
  TestHost h;
  ProMdl bolt = h.model("BOLT");
  int ids[] = {5, 6};
  ASSERT_EQ(h.t.ProFeatureSuppress(bolt, ids, 2, nullptr, 0), 0);
  // The whole entry is compared, so an extra key fails as well. No options were passed, and the
  // entry has no options key, in contrast to the resume call below.
  EXPECT_EQ(h.last_trace(), Json::parse(R"({"call": "ProFeatureSuppress", "model": "BOLT",
                                            "ids": [5, 6], "answer": 0})"));
  // Only the ids suppressed through the table are listed here. Feature 8, with status 5 from the
  // model file, is missing from this list but appears in the tessellation trace that follows.
  EXPECT_EQ(h.host.suppressed_features("BOLT"), (std::vector<int>{5, 6}));
  ProTessellation tessellation = nullptr;
  ASSERT_EQ(h.t.ProPartTessellate(bolt, 0.1, 0.5, 1, &tessellation), 0);
  EXPECT_EQ(h.last_trace(),
            Json::parse(R"({"call": "ProPartTessellate", "model": "BOLT", "error": 0.1,
                            "angle": 0.5, "suppressed": [5, 6, 8], "answer": 0})"));
  // Freed here so that the leaks in the state checked at the end come out empty.
  EXPECT_EQ(h.t.ProPartTessellationFree(&tessellation), 0);

  int resume[] = {5};
  int options[] = {2};
  ASSERT_EQ(h.t.ProFeatureResume(bolt, resume, 1, options, 1), 0);
  EXPECT_EQ(h.last_trace(), Json::parse(R"({"call": "ProFeatureResume", "model": "BOLT",
                                            "ids": [5], "options": [2], "answer": 0})"));
  ProFeature hole{};
  int status = 0;
  ASSERT_EQ(h.t.ProFeatureInit(bolt, 5, &hole), 0);
  ASSERT_EQ(h.t.ProFeatureStatusGet(&hole, &status), 0);
  EXPECT_EQ(status, 3); // the status it had before suppression

  // TOP starts exploded in the model file, so the false in the state below can only come from this
  // call.
  ASSERT_EQ(h.t.ProAssemblyUnexplode(h.model("TOP")), 0);
  const Json state = Json::parse(h.host.state_json());
  // After suppressing 5 and 6 and resuming 5, only 6 is left.
  EXPECT_EQ(state["models"]["BOLT"], Json::parse(R"({"suppressed": [6], "exploded": false})"));
  EXPECT_EQ(state["models"]["TOP"], Json::parse(R"({"suppressed": [], "exploded": false})"));
  EXPECT_EQ(state["dialogs"], Json::array());
  EXPECT_EQ(state["leaks"], Json::object());
}

// The fault produces a partial result: of the requested 5 and 6, only 6 is suppressed, although
// the call answers an error. Callers cannot assume that a failed suppression changed nothing.
TEST(HostSuppression, FaultWithSuppressedIdsSuppressesOnlyThoseAndAnswersItsAnswer) {
  TestHost h(R"([{"call": "ProFeatureSuppress", "answer": -1, "suppressed": [6]}])");
  int ids[] = {5, 6};
  EXPECT_EQ(h.t.ProFeatureSuppress(h.model("BOLT"), ids, 2, nullptr, 0), -1);
  EXPECT_EQ(h.host.suppressed_features("BOLT"), (std::vector<int>{6}));
  // Without a fault, a list with an unknown id is refused as a whole: 5 is valid, yet it stays
  // unsuppressed because of 99.
  int unknown[] = {5, 99};
  TestHost clean;
  EXPECT_EQ(clean.t.ProFeatureSuppress(clean.model("BOLT"), unknown, 2, nullptr, 0),
            PRO_TK_BAD_INPUTS);
  EXPECT_TRUE(clean.host.suppressed_features("BOLT").empty());
}

// --- Tessellation -------------------------------------------------------------------------

TEST(HostTessellation, CopiesEverySurfaceAndCountsItUntilFreed) {
  TestHost h;
  ProTessellation tessellation = nullptr;
  // Both values lie exactly on BOLT's limits, 0.2 and 0.3, and are still accepted.
  ASSERT_EQ(h.t.ProPartTessellate(h.model("BOLT"), 0.2, 0.3, 1, &tessellation), 0);
  int count = 0;
  // The tessellation is an array with one entry per surface, and its length is read with
  // ProArraySizeGet.
  ASSERT_EQ(h.t.ProArraySizeGet(tessellation, &count), 0);
  ASSERT_EQ(count, 2);
  // The second surface is checked because its sizes differ from the first, with 4 vertices and 2
  // facets against 3 and 1. Its vertex 3 is [2,2,5] and its facet 1 is [1,3,2].
  const ProSurfaceTessellationData& second = tessellation[1];
  EXPECT_EQ(second.n_vertices, 4);
  EXPECT_EQ(second.n_facets, 2);
  EXPECT_EQ(second.vertices[3][0], 2.0);
  EXPECT_EQ(second.vertices[3][2], 5.0);
  EXPECT_EQ(second.normals[2][2], 1.0);
  EXPECT_EQ(second.facets[1][1], 3);
  second.normals[0][0] = 9.0; // the plug-in may write the normals in place
  EXPECT_EQ(h.host.leaks(), (std::vector<std::pair<std::string, long>>{{"tessellation", 1}}));
  EXPECT_EQ(h.t.ProPartTessellationFree(&tessellation), 0);
  EXPECT_EQ(tessellation, nullptr);
  EXPECT_EQ(h.t.ProPartTessellationFree(&tessellation), 0); // a null handle is fine
  EXPECT_TRUE(h.host.leaks().empty());
}

TEST(HostTessellation, BoundsRefuseAndFaultsComeFirst) {
  struct Case {
    const char* faults;
    double error;
    double angle;
    ProError answer;
  };
  // The first three rows pin the limits as inclusive: 0.2 passes and 0.2000001 fails, 0.3 passes
  // and 0.2999999 fails. The fourth breaks both limits and still answers the fault's 0, so the
  // fault is looked at first. The last fails with values that the limits would allow.
  for (const Case& c :
       {Case{"[]", 0.2, 0.3, 0}, Case{"[]", 0.2000001, 0.3, -1}, Case{"[]", 0.2, 0.2999999, -1},
        Case{R"([{"call": "ProPartTessellate", "answer": 0}])", 5.0, 0.0, 0},
        Case{R"([{"call": "ProPartTessellate", "answer": -3}])", 0.1, 0.5, -3}}) {
    TestHost h(c.faults);
    ProTessellation tessellation = nullptr;
    EXPECT_EQ(h.t.ProPartTessellate(h.model("BOLT"), c.error, c.angle, 1, &tessellation), c.answer)
        << c.faults << " " << c.error << " " << c.angle;
    // A faulted call hands out nothing, even when it answers success.
    EXPECT_EQ(tessellation == nullptr, c.answer != 0 || c.faults != std::string("[]"));
    // Only the first row holds a tessellation at this point; in the others the free call gets a
    // null handle and must still answer 0.
    EXPECT_EQ(h.t.ProPartTessellationFree(&tessellation), 0);
  }
}

TEST(HostTessellation, AbsentTessellationAnswersSuccessWithNull) {
  TestHost h;
  // Starts as a non-null address, so the null below must have been written by the call. Success
  // alone does not promise a tessellation, and callers have to test the handle too.
  ProTessellation tessellation = reinterpret_cast<ProTessellation>(&h);
  EXPECT_EQ(h.t.ProPartTessellate(h.model("NAMELESS"), 0.1, 0.5, 1, &tessellation), 0);
  EXPECT_EQ(tessellation, nullptr);
}

// --- Assemblies ---------------------------------------------------------------------------

TEST(HostAssemblies, ComponentsPathsAndTransforms) {
  TestHost h;
  ProMdl top = h.model("TOP");
  ProBoolean exploded = 0;
  ASSERT_EQ(h.t.ProAssemblyIsExploded(top, &exploded), 0);
  EXPECT_NE(exploded, 0);
  EXPECT_TRUE(h.host.exploded("TOP"));

  // Component 41 is identified by its feature id together with the model that owns it; the name
  // that comes back is the placed model's.
  ProAsmcomp component{0, 41, top};
  ProMdlType type = 0;
  ProName name;
  ASSERT_EQ(h.t.ProAsmcompMdlNameGet(&component, &type, name), 0);
  EXPECT_EQ(type, PRO_MDL_ASSEMBLY);
  EXPECT_EQ(std::u16string(name), u"SUB");
  // Feature 42 exists in TOP but places no model, so asking for its name has to fail.
  ProAsmcomp not_component{0, 42, top};
  EXPECT_NE(h.t.ProAsmcompMdlNameGet(&not_component, &type, name), 0);

  ProAsmcomppath path{};
  int one[] = {40};
  ASSERT_EQ(h.t.ProAsmcomppathInit(top, one, 1, &path), 0);
  ProMatrix matrix;
  ASSERT_EQ(h.t.ProAsmcomppathTrfGet(&path, 1, matrix), 0);
  // The translation stands in the last row of the matrix, so points are multiplied as rows from
  // the left.
  EXPECT_EQ(matrix[3][0], 10.0);
  EXPECT_EQ(matrix[0][0], 1.0);

  // Two levels: SUB's placement of BOLT, then TOP's quarter turn of SUB.
  int two[] = {41, 7};
  // The ids run from the top down: 41 is looked up in TOP, and 7 in SUB, the model that 41 places.
  ASSERT_EQ(h.t.ProAsmcomppathInit(top, two, 2, &path), 0);
  ASSERT_EQ(h.t.ProAsmcomppathTrfGet(&path, 1, matrix), 0);
  // BOLT sits at (1,2,3) in SUB. The quarter turn takes this to (-2,1,3), and the shift by 5 in y
  // gives (-2,6,3), the last row. Multiplying in the opposite order would give (1,7,3), so this
  // row also pins the order.
  const double expected[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {-2, 6, 3, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(matrix[i][j], expected[i][j]) << i << "," << j;

  // Feature 7 exists only in SUB, so a path that starts in TOP cannot begin with it.
  int wrong[] = {7};
  EXPECT_EQ(h.t.ProAsmcomppathInit(top, wrong, 1, &path), PRO_TK_BAD_INPUTS);
}

// --- Faults and the trace -----------------------------------------------------------------

TEST(HostFaults, FiltersSkipAndTimesPickTheCallsThatFail) {
  struct Case {
    const char* label;
    const char* fault;
    std::vector<ProError> answers; // ProFeatureTypeGet on BOLT 5, 6, 8, then TOP 40, 41
  };
  // Faults without a model or feature filter count calls across all models. With skip 1 and times
  // 2 the first call passes, the next two fail and the rest pass again. An absent operation
  // answers -1 without the fault naming an answer.
  const std::vector<Case> cases = {
      {"every call", R"({"call": "ProFeatureTypeGet", "answer": -4})", {-4, -4, -4, -4, -4}},
      {"model",
       R"({"call": "ProFeatureTypeGet", "model": "TOP", "answer": -4})",
       {0, 0, 0, -4, -4}},
      {"feature", R"({"call": "ProFeatureTypeGet", "feature": 6, "answer": -4})", {0, -4, 0, 0, 0}},
      {"skip and times",
       R"({"call": "ProFeatureTypeGet", "skip": 1, "times": 2, "answer": -4})",
       {0, -4, -4, 0, 0}},
      {"absent",
       R"({"call": "ProFeatureTypeGet", "model": "BOLT", "absent": true})",
       {-1, -1, -1, 0, 0}},
      {"other call", R"({"call": "ProFeatureStatusGet", "answer": -4})", {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new host for each case starts the skip and times counts afresh.
    TestHost h(std::string("[") + c.fault + "]");
    std::vector<ProError> answers;
    for (const auto& [model, id] : std::vector<std::pair<const char*, int>>{
             {"BOLT", 5}, {"BOLT", 6}, {"BOLT", 8}, {"TOP", 40}, {"TOP", 41}}) {
      // The feature is filled in by hand from its id and owning model, with no init call
      // beforehand.
      ProFeature feature{0, id, h.model(model)};
      // The model file has no type -99, so an overwritten value would be noticed after a failed
      // call.
      int type = -99;
      answers.push_back(h.t.ProFeatureTypeGet(&feature, &type));
      if (answers.back() != 0) {
        EXPECT_EQ(type, -99) << c.label << ": a faulted call changes nothing";
      }
    }
    EXPECT_EQ(answers, c.answers) << c.label;
  }
}

TEST(HostFaults, AbsentOperationIsTracedAsAbsent) {
  TestHost h(R"([{"call": "ProMdlCurrentGet", "absent": true}])");
  ProMdl model = nullptr;
  EXPECT_EQ(h.t.ProMdlCurrentGet(&model), -1);
  EXPECT_EQ(model, nullptr);
  // The entry still names the current model TOP, although the caller received no model. The absent
  // key is what sets it apart from an ordinary error, and the first test in this file relies on
  // that.
  EXPECT_EQ(h.last_trace(), Json::parse(R"({"call": "ProMdlCurrentGet", "model": "TOP",
                                            "absent": true, "answer": -1})"));
}

TEST(HostFaults, TextAndDialogFiltersAndTheMessageAndLabelTraceLines) {
  // The text filter matches part of a message: "second" catches "the second" and lets "the first"
  // pass. The dialog filter names a dialog that is not used here, so the label call further down
  // must succeed.
  TestHost h(R"([{"call": "ProMessageDisplay", "text": "second", "answer": -2},
                 {"call": "ProUILabelTextSet", "dialog": "other", "answer": -3}])");
  const std::string messages = std::string(VEDO_DEFAULT_RESOURCES) + "/usermsg.txt";
  EXPECT_EQ(h.t.ProMessageDisplay(messages.c_str(), "USER_INFO", "the first"), 0);
  EXPECT_EQ(h.last_trace(), Json::parse(R"({"call": "ProMessageDisplay", "key": "USER_INFO",
                                            "text": "the first", "answer": 0})"));
  EXPECT_EQ(h.t.ProMessageDisplay(messages.c_str(), "USER_INFO", "the second"), -2);
  // With a null text the trace entry has no text key at all, rather than an empty one.
  EXPECT_EQ(h.t.ProMessageDisplay(messages.c_str(), "OK", nullptr), 0);
  EXPECT_EQ(h.last_trace(), Json::parse(R"({"call": "ProMessageDisplay", "key": "OK",
                                            "answer": 0})"));
  EXPECT_NE(h.t.ProMessageDisplay(messages.c_str(), "NO_SUCH_KEY", nullptr), 0);
  // Four messages were sent, but only the two that succeeded are kept; neither the faulted one nor
  // the one with an unknown key was displayed.
  ASSERT_EQ(h.host.displayed_messages().size(), 2u);
  EXPECT_EQ(h.host.displayed_messages()[0], "[USER_INFO] the first");

  const std::string layout = std::string(VEDO_DEFAULT_RESOURCES) + "/resource/vedo_slv.res";
  ASSERT_EQ(h.t.ProUIDialogCreate("vedo_slv", layout.c_str()), 0);
  EXPECT_EQ(h.t.ProUILabelTextSet("vedo_slv", "curr_proc", u"Grüße"), 0);
  EXPECT_EQ(h.last_trace(), Json::parse(R"({"call": "ProUILabelTextSet", "dialog": "vedo_slv",
                                            "component": "curr_proc", "text": "Grüße",
                                            "answer": 0})"));
  // The label is passed in as UTF-16 and comes back from the host as UTF-8, which the non-ASCII
  // letters put to the test.
  EXPECT_EQ(h.host.label_text("vedo_slv", "curr_proc"), "Grüße");
  EXPECT_NE(h.display_text().find("curr_proc: Grüße\n"), std::string::npos) << h.display_text();
  EXPECT_EQ(h.t.ProUIDialogDestroy("vedo_slv"), 0);
}

TEST(HostLeaks, WideStringsAndArraysAreCountedUntilHandedBack) {
  TestHost h;
  const std::string layout = std::string(VEDO_DEFAULT_RESOURCES) + "/resource/vedo_slv.res";
  ASSERT_EQ(h.t.ProUIDialogCreate("vedo_slv", layout.c_str()), 0);
  ProWchar* first = nullptr;
  ProWchar* second = nullptr;
  ASSERT_EQ(h.t.ProUIInputpanelValueGet("vedo_slv", "output_file", &first), 0);
  ASSERT_EQ(h.t.ProUIInputpanelValueGet("vedo_slv", "max_error", &second), 0);
  // Nothing in this test sets these fields, so the values are those the dialog has right after its
  // creation from the layout file.
  EXPECT_EQ(std::u16string(first), u"vedo_slv.tcl");
  EXPECT_EQ(std::u16string(second), u"0.5");
  int count = 0;
  char** names = nullptr;
  ASSERT_EQ(h.t.ProUIRadiogroupSelectednamesGet("vedo_slv", "log_file_type_rg", &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "Failure");
  // The comparison depends on order, so the kinds must be listed as given here. The two strings
  // are counted together under one kind.
  EXPECT_EQ(h.host.leaks(),
            (std::vector<std::pair<std::string, long>>{{"string array", 1}, {"wide string", 2}}));
  EXPECT_EQ(h.t.ProStringarrayFree(names, count), 0);
  EXPECT_EQ(h.t.ProWstringFree(first), 0);
  // Only the address is passed again, and the text is not read. The refused call must not lower
  // the count, which the state below confirms by still showing one wide string, the second.
  EXPECT_EQ(h.t.ProWstringFree(first), PRO_TK_BAD_INPUTS); // handed back already
  const Json state = Json::parse(h.host.state_json());
  // A kind whose objects have all been handed back disappears from the state instead of staying
  // with a zero, so the string array is no longer listed.
  EXPECT_EQ(state["leaks"], Json::parse(R"({"wide string": 1})"));
  EXPECT_EQ(state["dialogs"], Json::parse(R"(["vedo_slv"])"));
  EXPECT_EQ(h.t.ProWstringFree(second), 0);
}

} // namespace
