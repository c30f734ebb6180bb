// The part writer, driven through the stand-in host: tessellation tries,
// empty and failed parts, vertex merging, the solid, region and attribute
// records, and a triangle store that cannot grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProHostTable.h"
#include "conversion.h"
#include "model_files.h"
#include "named_cases.h"
#include "script_text.h"
#include "sl.h"
#include "sm.h"
#include "triangle_store.h"
#include "vedo_slv.h"

namespace {

using vedo_test::contains;
using vedo_test::Conversion;
using vedo_test::kInches;
using vedo_test::kMillimetres;
using vedo_test::lines_starting;
using vedo_test::model_file;
using vedo_test::PluginHarness;
using Json = vedo_test::json;

// One surface with the first triangle (0,0,0), (1,0,0), (0,1,0).
Json first_triangle_surface() {
  // Json::array is spelled out because a bare brace list can turn into an object when its elements
  // look like key and value pairs. The first normal has length 2, so a run that writes normals has
  // something to shorten.
  return {{"vertices",
           Json::array({Json::array({0, 0, 0}), Json::array({1, 0, 0}), Json::array({0, 1, 0})})},
          {"normals",
           Json::array({Json::array({0, 0, 2}), Json::array({0, 0, 1}), Json::array({0, 0, 1})})},
          {"facets", Json::array({Json::array({0, 1, 2})})}};
}

// A null tessellation leaves the key out altogether, which is a different input from an empty
// object or an empty surface list; EmptyPart feeds the plug-in all of these forms.
Json part_with(Json tessellation) {
  Json part = {{"type", "part"}};
  if (!tessellation.is_null()) part["tessellation"] = std::move(tessellation);
  return part;
}

// The smallest part that yields a solid and a region. Tests that care about placement, attributes
// or idents use it so that the mesh plays no role in their result.
Json triangle_part() { return part_with({{"surfaces", Json::array({first_triangle_surface()})}}); }

// An assembly TOP placing the named parts, in order, with identity matrices.
Json assembly_of(const std::vector<std::string>& parts) {
  // Starting from an explicit array keeps the features a list even when no part is named; a
  // default Json would stay null.
  Json features = Json::array();
  int id = 100;
  // Ids run from 100 in placement order, so a part named twice becomes two separate components,
  // for example BOLT as 100 and again as 101.
  for (const std::string& part : parts) features.push_back(vedo_test::component(id++, part));
  return {{"type", "assembly"}, {"features", features}};
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The ranges are chosen so that the tries come out as short decimals: errors run from 1.5 down to
// 0.5 and angles from 0.5 up to 1.0. Idents start at 1000, the number the region tests look for.
Fields tessellation_fields(const std::string& steps) {
  return {{"output_file", "out.tcl"}, {"log_file", "log.txt"},   {"max_error", "1.5"},
          {"min_error", "0.5"},       {"max_angle_ctrl", "1.0"}, {"min_angle_ctrl", "0.5"},
          {"isteps", steps},          {"starting_ident", "1000"}};
}

// `check_error`: a piece of the Tcl checker's refusal when the script is
// expected to be refused ("" when it is expected to pass).
// `initialize`: the plug-in's entry as the harness takes it (null: its own).
Conversion convert(const Json& model, const std::vector<std::string>& check = {},
                   const Fields& extra_fields = {}, const std::string& log_type = "Full trace",
                   const std::string& steps = "0", const std::string& check_error = "",
                   vedo_host::Host::InitializeEntry initialize = nullptr) {
  // Extra fields go behind the standard ones. The test of the largest ident gives starting_ident a
  // second time this way and relies on the later entry taking effect.
  Fields fields = tessellation_fields(steps);
  fields.insert(fields.end(), extra_fields.begin(), extra_fields.end());
  // Each of the three switches is set explicitly one way or the other: whatever the caller does
  // not ask to check is unchecked, so a case does not depend on the dialog's own defaults.
  std::vector<std::string> uncheck = {"facets_only", "elim_small", "get_normals"};
  std::erase_if(uncheck, [&](const std::string& b) {
    return std::find(check.begin(), check.end(), b) != check.end();
  });
  // A script is expected to load in the checker unless the caller names a piece of the refusal.
  // The entry point is set afterwards, so it applies to both kinds of options.
  vedo_test::ConvertOptions options =
      check_error.empty() ? vedo_test::ConvertOptions{} : vedo_test::refused_script(check_error);
  options.initialize = initialize;
  Conversion run = vedo_test::convert_model(
      model.dump(), PluginHarness::session(fields, check, uncheck, log_type), options);
  // Failed, empty and refused parts must still end in a completed conversion, so every caller gets
  // this check. It is an EXPECT because the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"});
  return run;
}

// The number of points in the solid record of the script.
std::size_t point_count_of(const std::string& script) {
  // The first point list found is the one counted, so the argument should be a script with a
  // single solid, or the line of one solid.
  const std::size_t start = script.find(" V { ");
  const std::size_t end = script.find(" } F {", start);
  // A missing solid counts as 0 points. The test also comes before the iterator arithmetic below,
  // which would leave the string if either position were npos.
  if (start == std::string::npos || end == std::string::npos) return 0;
  // Each point opens one brace, so braces are counted. The offset 5 is the length of the opening "
  // V { " and keeps that list's own brace out: one triangle gives 3, an empty list 0.
  return static_cast<std::size_t>(
      std::count(script.begin() + static_cast<std::ptrdiff_t>(start) + 5,
                 script.begin() + static_cast<std::ptrdiff_t>(end), '{'));
}

// The assembly record's line, which holds exactly the members whose part
// writer did not answer 2.
std::string assembly_line(const std::string& script) {
  // Anything but exactly one record for the top assembly gives an empty string. A check that a
  // member is absent would pass on that too, so such a check needs a positive one beside it.
  auto lines = lines_starting(script, "put {top.c} comb");
  return lines.size() == 1 ? lines[0] : "";
}

using vedo_test::PrintTo;

// --- Tessellation tries ------------------------------------------------------

struct TriesCase {
  const char* name;
  // Model units as the host reports them; the errors below stay in millimetres whatever is chosen
  // here.
  Json units;
  const char* steps;
  int refused;                   // tries the host refuses first
  std::vector<double> errors_mm; // as the dialog and the log give them
  std::vector<double> angles;
};

// Each case holds one entry per expected try in both lists, the accepted one last, so their length
// is the number of refused tries plus one.
class TessellationTries : public ::testing::TestWithParam<TriesCase> {};

TEST_P(TessellationTries, ErrorFallsAngleRisesHostGetsModelUnits) {
  const TriesCase& c = GetParam();
  // The dialog takes the chord error in millimetres while the host expects it in model units. In
  // an inch model the first try of 1.5 therefore has to reach the host as 1.5 / 25.4, about
  // 0.0591; angles are passed on unscaled.
  const double unit_factor = c.units["code"] == 11 ? 1.0 : 25.4;
  Json faults = Json::array();
  // With nothing to refuse, the fault list stays empty instead of holding a fault that applies
  // zero times.
  if (c.refused > 0)
    faults.push_back({{"call", "ProPartTessellate"}, {"times", c.refused}, {"answer", -1}});
  const Conversion run = convert(model_file({{"BOLT", triangle_part()}}, "BOLT", c.units, faults),
                                 {}, {}, "Full trace", c.steps);

  const auto tries = vedo_test::traced_calls(run.result, "ProPartTessellate");
  // Fatal on purpose: the loop below indexes the expected lists by the number of traced calls, and
  // a longer trace would read past their ends.
  ASSERT_EQ(tries.size(), c.errors_mm.size());
  for (std::size_t i = 0; i < tries.size(); ++i) {
    // The comparison is exact, without a tolerance, so the plug-in's unit conversion must give the
    // same double as this one division.
    EXPECT_EQ(tries[i]["error"].get<double>(), c.errors_mm[i] / unit_factor) << "try " << i;
    EXPECT_EQ(tries[i]["angle"].get<double>(), c.angles[i]) << "try " << i;
    // The expected text uses the default stream format, which drops trailing zeros: an error of
    // 1.0 appears as "1" and an angle of 0.75 as "0.75". The log has to follow the same format.
    std::ostringstream line;
    line << "Trying to tessellate BOLT using:  tessellation error - " << c.errors_mm[i]
         << ", angle - " << c.angles[i] << "\n";
    EXPECT_TRUE(contains(run.log, line.str())) << line.str();
  }
  // Only the first tries, those the host turned down, may have a failure line expected; the entry
  // after them is the accepted one.
  for (int i = 0; i < c.refused; ++i) {
    std::ostringstream line;
    line << "Failed to tessellate BOLT using:  tessellation error - " << c.errors_mm[i]
         << ", angle - " << c.angles[i] << "\n";
    EXPECT_TRUE(contains(run.log, line.str())) << line.str();
  }
  // Success is reported with the values of the try that worked, hence the last entry of each list.
  std::ostringstream success;
  success << "Successfully tessellated BOLT using: tessellation error - " << c.errors_mm.back()
          << ", angle - " << c.angles.back() << "!!!\n";
  EXPECT_TRUE(contains(run.log, success.str())) << run.log;
  EXPECT_EQ(lines_starting(run.script, "put {s.bolt} bot").size(), 1u);
}

// With 0 steps there is one try, at the largest error and the smallest angle. With 2 steps the
// error falls by (1.5 - 0.5) / 2 = 0.5 and the angle rises by (1.0 - 0.5) / 2 = 0.25 per try,
// which gives three tries ending at the opposite bounds.
INSTANTIATE_TEST_SUITE_P(
    Steps, TessellationTries,
    ::testing::Values(
        TriesCase{"NoStepsMillimetres", kMillimetres, "0", 0, {1.5}, {0.5}},
        TriesCase{"NoStepsInches", kInches, "0", 0, {1.5}, {0.5}},
        TriesCase{"TwoStepsMillimetres", kMillimetres, "2", 2, {1.5, 1.0, 0.5}, {0.5, 0.75, 1.0}},
        TriesCase{"TwoStepsInches", kInches, "2", 2, {1.5, 1.0, 0.5}, {0.5, 0.75, 1.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the name of the parameterized fixture, because GoogleTest registers the
// parameterized suite under its prefix, as Steps/TessellationTries.
TEST(TessellationTries, RefusedByTheBoundsOfTheModel) {
  // The host refuses chord errors above 0.04 in (about 1.0 mm): the first
  // try (1.5 mm) is refused, the second (1.0 mm, 0.03937 in) accepted.
  Json tessellation = {{"surfaces", Json::array({first_triangle_surface()})},
                       {"refuse_error_above", 0.04}};
  const Conversion run = convert(model_file({{"BOLT", part_with(tessellation)}}, "BOLT", kInches),
                                 {}, {}, "Failure", "2");
  // Two steps would allow three tries; the count of 2 shows that the loop stops at the first one
  // the host accepts.
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProPartTessellate").size(), 2u);
  // At the failure level only the failed try is logged.
  EXPECT_EQ(run.log, "Failed to tessellate BOLT using:  tessellation error - 1.5, angle - 0.5\n");
}

TEST(TessellationTries, EveryTryRefusedWritesNothingAndKeepsTheMember) {
  // The fault carries no count of times, so it applies to each tessellation of BOLT and the tries
  // run out.
  Json faults = Json::array({{{"call", "ProPartTessellate"}, {"model", "BOLT"}, {"answer", -1}}});
  const Conversion run =
      convert(model_file({{"TOP", assembly_of({"BOLT"})}, {"BOLT", triangle_part()}}, "TOP",
                         kMillimetres, faults),
              {}, {}, "Failure/Success", "2");
  // Two steps make three tries, and the part is given up only after the last of them.
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProPartTessellate").size(), 3u);
  // The failure has to show up in three places: the message window, the error stream and the log,
  // each with its own wording.
  EXPECT_TRUE(contains(vedo_test::message_texts(run.result),
                       "USER_ERROR|Failed to tessellate part (BOLT)"));
  EXPECT_TRUE(contains(run.result.stderr_text, "Failed to tessellate part (BOLT)\n"));
  EXPECT_TRUE(contains(run.log, "Failed to tessellate BOLT!!!\n"));
  EXPECT_FALSE(contains(run.script, "s.bolt"));
  EXPECT_FALSE(contains(run.script, "put {bolt}"));
  // Answer 1: the assembly keeps the member; the tail removes it.
  EXPECT_TRUE(contains(assembly_line(run.script), "{l {bolt}}"));
  // The assembly still names bolt although no such object was written. The tail looks the name up
  // and removes it, which is why the checker accepts this script while it refuses the one in
  // UncountablePart.
  EXPECT_TRUE(contains(run.script, "set combs [dbfind bolt]\n"));
  // The tessellation handle is freed even though no try produced one.
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProPartTessellationFree").size(), 1u);
}

// --- Empty and uncountable parts ---------------------------------------------

// A message around a whole name of 31 wide characters keeps its words in
// every language, however many bytes the name takes there.
class LongNameMessage : public ::testing::TestWithParam<const char*> {};

TEST_P(LongNameMessage, HoldsTheNameAndEveryWord) {
  std::string name;
  // The character takes three bytes in UTF-8, so the name alone needs 93 bytes there for 31
  // characters. A message buffer sized by the character count would cut off the words after the
  // name.
  for (int i = 0; i < 31; ++i) name += "\u90e8";
  Json model = model_file({{name, part_with(nullptr)}}, name);
  // The language belongs to the model and not to the dialog, so it is set on the finished model
  // description before the conversion starts.
  model["language"] = GetParam();
  const Conversion run = convert(model);
  // The words stand behind the name, so finding the last of them shows that nothing was cut.
  EXPECT_TRUE(contains(vedo_test::message_texts(run.result),
                       "USER_WARNING|" + name + " has no surfaces, ignoring"));
}

INSTANTIATE_TEST_SUITE_P(Languages, LongNameMessage,
                         ::testing::Values("UTF-8", "Shift_JIS", "GBK", "ISO-2022-JP"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name, so UTF-8 becomes UTF8 and ISO-2022-JP becomes ISO2022JP, while
                           // Shift_JIS can stay.
                           std::erase_if(name, [](char c) { return c == '-'; });
                           return name;
                         });

struct EmptyCase {
  const char* name;
  Json tessellation; // null: the key is left out
};

class EmptyPart : public ::testing::TestWithParam<EmptyCase> {};

// Three different inputs, namely no tessellation, one marked empty and one with no surface
// records, must all be treated as the same empty part. NUT is placed beside it to show that the
// rest of the assembly is unaffected.
TEST_P(EmptyPart, WarnsListsAsEmptyAndDropsTheMember) {
  const Conversion run = convert(model_file({{"TOP", assembly_of({"BOLT", "NUT"})},
                                             {"BOLT", part_with(GetParam().tessellation)},
                                             {"NUT", triangle_part()}},
                                            "TOP"),
                                 {}, {}, "Success");
  EXPECT_TRUE(contains(vedo_test::message_texts(run.result),
                       "USER_WARNING|BOLT has no surfaces, ignoring"));
  EXPECT_TRUE(contains(run.log, "Empty part. (BOLT) has no surfaces!!!\n"));
  EXPECT_FALSE(contains(run.script, "s.bolt"));
  // Answer 2: the member is dropped; the tail still removes the name.
  EXPECT_FALSE(contains(assembly_line(run.script), "bolt"));
  // This positive check gives the one above its meaning: without it, a script lacking the assembly
  // record would also count as having dropped bolt.
  EXPECT_TRUE(contains(assembly_line(run.script), "{l {nut}}"));
  // Unlike the assembly record, the tail goes by the names the run has handled, so a dropped part
  // still appears there.
  EXPECT_TRUE(contains(run.script, "set combs [dbfind bolt]\n"));
  // The empty part took no ident.
  EXPECT_TRUE(contains(run.script, "put {nut} comb region yes id 1000 "));
}

// The null in the first case makes part_with omit the key, while the last case supplies the key
// with an empty list.
INSTANTIATE_TEST_SUITE_P(Tessellations, EmptyPart,
                         ::testing::Values(EmptyCase{"NoTessellation", nullptr},
                                           EmptyCase{"MarkedEmpty", {{"empty", true}}},
                                           EmptyCase{"NoSurfaceRecords",
                                                     {{"surfaces", Json::array()}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tessellation itself succeeds here, but its surfaces cannot be counted. The result differs
// from both neighbours: an empty part loses its membership, and a part that could not be
// tessellated is listed in the tail.
TEST(UncountablePart, ReportsKeepsTheMemberAndIsNotRemoved) {
  Json faults = Json::array({{{"call", "ProArraySizeGet"}, {"answer", -1}}});
  // The record of top.c keeps bolt, no bolt is written, and the tail does not take the member out,
  // so the script is expected to be refused with a message naming both.
  const Conversion run = convert(
      model_file({{"TOP", assembly_of({"BOLT"})}, {"BOLT", triangle_part()}}, "TOP", kMillimetres,
                 faults),
      {}, {}, "Full trace", "0", "\"top.c\" has the member \"bolt\", which names no object");
  EXPECT_TRUE(
      contains(vedo_test::message_texts(run.result), "USER_ERROR|Failed to get array size"));
  EXPECT_TRUE(contains(run.result.stderr_text, "Failed to get array size\n"));
  EXPECT_FALSE(contains(run.script, "s.bolt"));
  EXPECT_TRUE(contains(assembly_line(run.script), "{l {bolt}}"));
  // The tail does not mention the part at all, which is what leaves the dangling member in place.
  EXPECT_FALSE(contains(run.script, "dbfind bolt"));
}

// --- The mesh and the solid record --------------------------------------------

std::string e12(double v) {
  // Twelve decimals in exponent form, so 25.4 becomes 2.540000000000e+01. The tests compare whole
  // records as text, so this format must match the writer's digit for digit. The longest finite
  // value takes 20 characters and fits easily.
  char text[64];
  std::snprintf(text, sizeof text, "%.12e", v);
  return text;
}

// Each point brings its own leading space, so points can simply be joined. Together with the space
// in "V { " this is why two spaces precede the first point in the expected records.
std::string point(double x, double y, double z) {
  return " {" + e12(x) + " " + e12(y) + " " + e12(z) + "}";
}

// The host's facet {0,1,2} is written as {2 1 0}. The points keep the order in which the corners
// were first met; only the facet's indices are reversed. One inch becomes 25.4 in the points.
TEST(Solid, FirstTriangleReversedAndScaledToMillimetres) {
  const Conversion run = convert(model_file({{"BOLT", triangle_part()}}, "BOLT", kInches));
  EXPECT_EQ(
      lines_starting(run.script, "put {s.bolt}"),
      std::vector<std::string>{"put {s.bolt} bot mode volume orient no V { " + point(0, 0, 0) +
                               point(25.4, 0, 0) + point(0, 25.4, 0) + " } F { {2 1 0} }"});
}

TEST(Solid, MergesWithinTheDistanceAndDropsDegenerateFacets) {
  // A second surface repeats the first's corners 0.001 mm off (merged), adds
  // one new corner, and has a facet whose corners merge into two points
  // (dropped, its points still written).
  Json second = {{"vertices", Json::array({Json::array({1.001, 0, 0}), Json::array({0, 1.001, 0}),
                                           Json::array({1, 1, 0}), Json::array({2, 2, 0}),
                                           Json::array({2.003, 2, 0})})},
                 {"normals", Json::array({Json::array({0, 0, 1}), Json::array({0, 0, 1}),
                                          Json::array({0, 0, 1}), Json::array({0, 0, 1}),
                                          Json::array({0, 0, 1})})},
                 {"facets", Json::array({Json::array({0, 2, 1}), Json::array({3, 4, 2})})}};
  // In the second surface's first facet the corners resolve to points 1, 3 and 2, written reversed
  // as {2 3 1}. In its next facet (2,2,0) becomes point 4, (2.003,2,0) merges into it, and the
  // facet 4, 4, 3 is dropped. A merged point keeps the coordinates seen first, so 1.001 does not
  // appear.
  const Conversion run = convert(model_file(
      {{"BOLT", part_with({{"surfaces", Json::array({first_triangle_surface(), second})}})}},
      "BOLT"));
  EXPECT_EQ(lines_starting(run.script, "put {s.bolt}"),
            std::vector<std::string>{"put {s.bolt} bot mode volume orient no V { " +
                                     point(0, 0, 0) + point(1, 0, 0) + point(0, 1, 0) +
                                     point(1, 1, 0) + point(2, 2, 0) + " } F { {2 1 0} {2 3 1} }"});
}

TEST(Solid, NormalsUnitizedMergedAndIndexedInWrittenOrder) {
  // Host normals: (0,0,2) becomes (0,0,1), in a model in inches too; a
  // near-unit one stays as it is; a tiny one becomes (0,0,0). The second
  // facet's last two corners have normals that unitize to (0,0,1) and share
  // the first normal index.
  Json surface = {{"vertices", Json::array({Json::array({0, 0, 0}), Json::array({1, 0, 0}),
                                            Json::array({0, 1, 0}), Json::array({1, 1, 0}),
                                            Json::array({2, 1, 0})})},
                  {"normals", Json::array({Json::array({0, 0, 2}), Json::array({1.00000001, 0, 0}),
                                           Json::array({1e-17, 0, 0}), Json::array({0, 0, 1.001}),
                                           Json::array({0, 0, 1.000001})})},
                  {"facets", Json::array({Json::array({0, 1, 2}), Json::array({1, 3, 4})})}};
  // The inch model shows that normals are directions and are not scaled: only the points are
  // multiplied by 25.4.
  const Conversion run = convert(
      model_file({{"BOLT", part_with({{"surfaces", Json::array({surface})}})}}, "BOLT", kInches),
      {"get_normals"});
  const auto solid = lines_starting(run.script, "put {s.bolt}");
  ASSERT_EQ(solid.size(), 1u);
  // Normals are numbered as corners are met, before the reversal. The first facet takes 0, 1 and
  // 2; the second meets 1, then two that equal normal 0, giving 1, 0, 0 and in written order {0 0
  // 1}.
  const std::string normals = " } flags { has_normals use_normals } N {" + point(0, 0, 1) +
                              point(1.00000001, 0, 0) + point(0, 0, 0) +
                              " } fn { {2 1 0} {0 0 1} }";
  EXPECT_TRUE(contains(solid[0], " } F { {2 1 0} {4 3 1}" + normals)) << solid[0];
  EXPECT_TRUE(contains(run.log, "Getting vertex normals for part BOLT\n"));
}

// One surface record is enough for a part not to count as empty, even if it holds nothing. Unlike
// the parts in EmptyPart, this one gets a solid with empty lists, a region and an ident.
TEST(Solid, SurfacesWithoutFacetsStillMakeARegion) {
  Json surface = {
      {"vertices", Json::array()}, {"normals", Json::array()}, {"facets", Json::array()}};
  const Conversion run =
      convert(model_file({{"BOLT", part_with({{"surfaces", Json::array({surface})}})}}, "BOLT"),
              {"get_normals"});
  // The empty lists differ in spacing: two spaces in the point list and one in the others. The
  // text is compared exactly, so this must stay as the writer produces it.
  EXPECT_EQ(lines_starting(run.script, "put {s.bolt}"),
            std::vector<std::string>{"put {s.bolt} bot mode volume orient no V {  } F { } flags "
                                     "{ has_normals use_normals } N { } fn { }"});
  EXPECT_TRUE(contains(run.script, "put {bolt} comb region yes id 1000 "));
}

// --- Region and attributes ------------------------------------------------------

struct ShaderCase {
  const char* name;
  Json surface_props; // null: the part has none
  Json faults;
  const char* region; // the region line after "id 1000 "
  // Defaults to a script that must pass, so only a case with a value the checker cannot read has
  // to fill it in.
  const char* check_error = "";
};

class Region : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(Region, ColourAndShaderFromTheSurfaceProperties) {
  const ShaderCase& c = GetParam();
  Json part = triangle_part();
  // Without this guard a null would be stored as a present but null property, a different input
  // from a part that has no such key.
  if (!c.surface_props.is_null()) part["surface_props"] = c.surface_props;
  const Conversion run = convert(model_file({{"BOLT", part}}, "BOLT", kMillimetres, c.faults), {},
                                 {}, "Full trace", "0", c.check_error);
  // Comparing the list of matching lines checks two things at once: the record's full text and
  // that the region is written exactly once.
  EXPECT_EQ(
      lines_starting(run.script, "put {bolt}"),
      std::vector<std::string>{std::string("put {bolt} comb region yes id 1000 ") + c.region});
}

// Diffuse and shininess are Json and not double so that a case can pass the text "nan", which a
// JSON number cannot express. The default colour tests rounding as well: 0.5 * 255 = 127.5 is
// expected as 127, so the fraction is cut off.
Json props(Json diffuse, double specular, Json shininess, double transparency,
           Json color = Json::array({1.0, 0.5, 0.0})) {
  return {{"diffuse", std::move(diffuse)},
          {"specular", specular},
          {"shininess", std::move(shininess)},
          {"transparency", transparency},
          {"color", std::move(color)}};
}

// Only values that differ from 0.3 diffuse, 0.7 specular, 1.0 shininess and 0 transparency are
// written. The expected sh values fit 2 + 18 * shininess held to 0..1: 0 gives 2, 0.5 gives 11,
// 7.5 gives 20. That 7.5 is written at all shows it is compared with the default before it is
// clamped. A failed query leaves out colour and shader together.
INSTANTIATE_TEST_SUITE_P(
    SurfaceProps, Region,
    ::testing::Values(
        ShaderCase{"None", nullptr, Json::array(), "los 100 TARNmater 1 tree { l {s.bolt} }"},
        ShaderCase{"Defaults", props(0.3, 0.7, 1.0, 0.0), Json::array(),
                   "los 100 TARNmater 1 rgb {255 127 0} shader {plastic {} } tree { l {s.bolt} }"},
        ShaderCase{"AllDiffer", props(0.25, 0.5, 0.5, 0.125, Json::array({0.2, 1.0, 0.999})),
                   Json::array(),
                   "los 100 TARNmater 1 rgb {51 255 254} shader {plastic { tr 0.125 sh 11 di "
                   "0.25 sp 0.5} } tree { l {s.bolt} }"},
        ShaderCase{"ShininessZero", props(0.3, 0.7, 0.0, 0.0), Json::array(),
                   "los 100 TARNmater 1 rgb {255 127 0} shader {plastic { sh 2} } tree { l "
                   "{s.bolt} }"},
        ShaderCase{"NotANumberDiffers", props("nan", 0.7, 1.0, 0.0), Json::array(),
                   "los 100 TARNmater 1 rgb {255 127 0} shader {plastic { di nan} } tree { l "
                   "{s.bolt} }",
                   // Written all the same; the checker's database takes no NaN.
                   "shader di: \"nan\" is not a real number"},
        // Out of 0..1 the editor refuses the record: clamped, NaN as 0.
        ShaderCase{"ColourOutOfRange", props(0.3, 0.7, 1.0, 0.0, Json::array({2.0, -0.1, "nan"})),
                   Json::array(),
                   "los 100 TARNmater 1 rgb {255 0 0} shader {plastic {} } tree { l {s.bolt} }"},
        ShaderCase{"ShininessAboveOne", props(0.3, 0.7, 7.5, 0.0), Json::array(),
                   "los 100 TARNmater 1 rgb {255 127 0} shader {plastic { sh 20} } tree { l "
                   "{s.bolt} }"},
        ShaderCase{"ShininessNotANumber", props(0.3, 0.7, "nan", 0.0), Json::array(),
                   "los 100 TARNmater 1 rgb {255 127 0} shader {plastic { sh 2} } tree { l "
                   "{s.bolt} }"},
        ShaderCase{"QueryError", props(0.3, 0.7, 1.0, 0.0),
                   Json::array({{{"call", "prodb_get_surface_props"}, {"answer", 0}}}),
                   "los 100 TARNmater 1 tree { l {s.bolt} }"}),
    [](const auto& info) { return std::string(info.param.name); });

// The script side of a failed query is covered by the QueryError case; here only the report on the
// error stream matters.
TEST(Region, SurfacePropertyErrorIsPrinted) {
  Json part = triangle_part();
  const Conversion run =
      convert(model_file({{"BOLT", part}}, "BOLT", kMillimetres,
                         Json::array({{{"call", "prodb_get_surface_props"}, {"answer", 0}}})));
  EXPECT_TRUE(contains(run.result.stderr_text, "Error getting surface properties for BOLT\n"));
}

struct AttributeCase {
  const char* name;
  Json material; // null: none
  Json mass;     // null: none
  Json faults;
  std::vector<std::string> attributes; // of the region, after "attr set {bolt} "
};

// Each case lists the attributes in full and in order, so an extra, missing or moved attribute
// fails it.
class RegionAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(RegionAttributes, OrderAndConditions) {
  const AttributeCase& c = GetParam();
  Json part = triangle_part();
  // Material and mass are added independently, so a case can leave out either key and exercise the
  // fallback between their densities.
  if (!c.material.is_null()) part["material"] = c.material;
  if (!c.mass.is_null()) part["mass"] = c.mass;
  const Conversion run = convert(model_file({{"BOLT", part}}, "BOLT", kMillimetres, c.faults));
  std::vector<std::string> attributes;
  // The prefix "attr set {bolt} " is 16 characters long, and cutting it leaves just the
  // attribute's name and value. The closing brace in the prefix keeps out the lines for s.bolt.
  for (const std::string& line : lines_starting(run.script, "attr set {bolt} "))
    attributes.push_back(line.substr(16));
  EXPECT_EQ(attributes, c.attributes);
  // The solid carries nothing but its name; material, density, mass and volume belong to the
  // region.
  EXPECT_EQ(lines_starting(run.script, "attr set {s.bolt} "),
            std::vector<std::string>{"attr set {s.bolt} Vedo_Name {BOLT}"});
}

// The braces in the name are deliberate. Braces group words in Tcl, so they must not reach the
// script, and the name is expected as ST_EEL_.
const Json kSteel = {{"name", "ST{EEL}"}, {"density", 7.85e-9}};
// The density here differs from the one in kSteel, so the written number tells which of the two
// sources was used.
const Json kMass = {{"volume", 1000.0}, {"density", 2.0}, {"mass", 3.0}};

// A density from the material wins even when it is 0, as with FOAM. If the material gives none, or
// its data cannot be read, the density of the mass properties is used, here 2. Mass and volume
// from the mass properties appear only when positive: 0, -1 and NaN are left out. A failed read of
// material data still keeps the material's name.
INSTANTIATE_TEST_SUITE_P(
    Attributes, RegionAttributes,
    ::testing::Values(
        AttributeCase{"MaterialAndMass",
                      kSteel,
                      kMass,
                      Json::array(),
                      {"Vedo_Name {BOLT}", "material_name {ST_EEL_}", "density 7.85e-09", "mass 3",
                       "volume 1000"}},
        AttributeCase{
            "MaterialDensityZeroWins",
            {{"name", "FOAM"}, {"density", 0.0}},
            kMass,
            Json::array(),
            {"Vedo_Name {BOLT}", "material_name {FOAM}", "density 0", "mass 3", "volume 1000"}},
        AttributeCase{"NoMaterialPositiveDensityOnly",
                      nullptr,
                      {{"volume", 0.0}, {"density", 2.0}, {"mass", 0.0}},
                      Json::array(),
                      {"Vedo_Name {BOLT}", "density 2"}},
        AttributeCase{"MaterialDataFails",
                      kSteel,
                      {{"volume", -1.0}, {"density", 2.0}, {"mass", "nan"}},
                      Json::array({{{"call", "ProPartMaterialdataGet"}, {"answer", -1}}}),
                      {"Vedo_Name {BOLT}", "material_name {ST_EEL_}", "density 2"}},
        AttributeCase{"NoMassProperties",
                      kSteel,
                      nullptr,
                      Json::array(),
                      {"Vedo_Name {BOLT}", "material_name {ST_EEL_}", "density 7.85e-09"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Parts in a run --------------------------------------------------------------

TEST(PartsInARun, PlacedTwiceWrittenOnceAndIdentsOnlyForWrittenRegions) {
  // HOLLOW sits between the others to show that an empty part uses up no ident: bolt takes 1000
  // and nut 1001. It also leaves no gap in the member tree, which joins the three remaining
  // placements from the left.
  const Conversion run =
      convert(model_file({{"TOP", assembly_of({"BOLT", "HOLLOW", "BOLT", "NUT"})},
                          {"BOLT", triangle_part()},
                          {"HOLLOW", part_with(nullptr)},
                          {"NUT", triangle_part()}},
                         "TOP"));
  EXPECT_EQ(lines_starting(run.script, "put {s.bolt}").size(), 1u);
  EXPECT_TRUE(contains(run.script, "put {bolt} comb region yes id 1000 "));
  EXPECT_TRUE(contains(run.script, "put {nut} comb region yes id 1001 "));
  // The second placement touches neither the label nor the tessellation.
  int bolt_labels = 0;
  // Calls without a text field fall back to an empty string, so the whole trace can be compared;
  // each match adds 1.
  for (const auto& call : vedo_test::traced_calls(run.result, "ProUILabelTextSet"))
    bolt_labels += call.value("text", "") == "BOLT";
  EXPECT_EQ(bolt_labels, 1);
  int bolt_tessellations = 0;
  for (const auto& call : vedo_test::traced_calls(run.result, "ProPartTessellate"))
    bolt_tessellations += call.value("model", "") == "BOLT";
  EXPECT_EQ(bolt_tessellations, 1);
  // Both placements stay members (answer 0 the second time too).
  EXPECT_EQ(assembly_line(run.script),
            "put {top.c} comb region no tree {u {u {l {bolt}} {l {bolt}}} {l {nut}}} ");
}

TEST(PartsInARun, IdentsStopAtTheLargestInteger) {
  // 2147483647 is the largest value of a 32-bit signed int. The first region takes it, and the
  // next gets the same number again because the counter stays there instead of overflowing to a
  // negative ident.
  const Conversion run = convert(model_file({{"TOP", assembly_of({"BOLT", "NUT"})},
                                             {"BOLT", triangle_part()},
                                             {"NUT", triangle_part()}},
                                            "TOP"),
                                 {}, {{"starting_ident", "2147483647"}});
  EXPECT_TRUE(contains(run.script, "put {bolt} comb region yes id 2147483647 "));
  EXPECT_TRUE(contains(run.script, "put {nut} comb region yes id 2147483647 "));
}

struct FeatureStepCase {
  const char* name;
  std::vector<std::string> check;
  // Whether the run is expected to walk through the part's features. Of the four combinations only
  // facets_only on its own goes without the walk, since elim_small needs it to find small
  // features.
  bool visits;
};

class FeatureSteps : public ::testing::TestWithParam<FeatureStepCase> {};

TEST_P(FeatureSteps, SuppressedAroundTheTessellationAndResumed) {
  // A round of radius 0.5, below the minimum round radius 1.0 (which the run
  // reads only while "elim_small" is set).
  const FeatureStepCase& c = GetParam();
  // Both the input and the expectations depend on this switch: the round is found and suppressed
  // only when small features are to be eliminated.
  const bool elim_small = contains(c.check, "elim_small");
  Json part = triangle_part();
  part["features"] = Json::array(
      {{{"id", 7}, {"type", 913}, {"dimensions", Json::array({{{"type", 3}, {"value", 0.5}}})}}});
  const Conversion run = convert(model_file({{"BOLT", part}}, "BOLT"), c.check,
                                 elim_small ? Fields{{"min_round", "1.0"}} : Fields{});
  EXPECT_EQ(!vedo_test::traced_calls(run.result, "ProSolidFeatVisit").empty(), c.visits);
  const auto tries = vedo_test::traced_calls(run.result, "ProPartTessellate");
  ASSERT_EQ(tries.size(), 1u);
  // The trace records which features were suppressed at the moment of the call. That proves the
  // order: the round has to be out of the model before the tessellation starts, not merely at some
  // point in the run.
  EXPECT_EQ(tries[0]["suppressed"], elim_small ? Json::array({7}) : Json::array());
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProFeatureResume").size(), elim_small ? 1u : 0u);
  // The host's final state must have no feature left suppressed, so the user's model comes back as
  // it was.
  EXPECT_EQ(Json::parse(run.result.state_json)["models"]["BOLT"]["suppressed"], Json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Switches, FeatureSteps,
    ::testing::Values(FeatureStepCase{"Neither", {}, true},
                      FeatureStepCase{"FacetsOnly", {"facets_only"}, false},
                      FeatureStepCase{"FacetsOnlyElimSmall", {"facets_only", "elim_small"}, true},
                      FeatureStepCase{"ElimSmall", {"elim_small"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The corner cache ---------------------------------------------------------------

// A small torus in 4 surface records whose seam vertices are repeated 0 to
// 0.002 mm off, with normals of varying length; some facets reuse a vertex
// of the surface, so corners hit the cache.
Json patched_torus() {
  // Each patch spans 24 / 4 = 6 columns of facets but holds 7 columns of vertices, because its
  // last column repeats the first one of the next patch. Those repeats are the seams that have to
  // merge.
  constexpr int kAround = 24;
  constexpr int kAcross = 12;
  constexpr int kPatches = 4;
  Json surfaces = Json::array();
  for (int patch = 0; patch < kPatches; ++patch) {
    Json vertices = Json::array();
    Json normals = Json::array();
    Json facets = Json::array();
    const int first = patch * kAround / kPatches;
    const int columns = kAround / kPatches;
    for (int i = first; i <= first + columns; ++i) {
      // The modulo brings the last patch's closing column, i = 24, back to an angle of exactly 0.
      // Without it the column would be computed from 2 pi and differ slightly from the first.
      const double u = 2 * std::numbers::pi * (i % kAround) / kAround;
      // Only a patch's last column is shifted. Patches 0 to 3 get offsets of 0, 0.001, 0.002 and
      // 0, so the seams cover exact repeats as well as near ones. Neighbouring grid points lie
      // more than 1 apart, so nothing else can merge.
      const double seam = i == first + columns ? 0.002 * ((i + patch) % 3) / 2 : 0.0;
      for (int j = 0; j < kAcross; ++j) {
        const double v = 2 * std::numbers::pi * j / kAcross;
        const double ring = 10 + 3 * std::cos(v);
        vertices.push_back(
            Json::array({ring * std::cos(u) + seam, ring * std::sin(u), 3 * std::sin(v)}));
        // Lengths of 1, 2 and 3 along the tube make the normals pass through unitizing before
        // equal directions can be recognized.
        const double scale = 1.0 + (j % 3);
        normals.push_back(Json::array({scale * std::cos(v) * std::cos(u),
                                       scale * std::cos(v) * std::sin(u), scale * std::sin(v)}));
      }
    }
    for (int i = 0; i < columns; ++i) {
      for (int j = 0; j < kAcross; ++j) {
        // The four corners of one grid cell: a and b lie in column i, c and d in the next. The
        // modulo on j closes the tube, so the cell after row 11 returns to row 0.
        const int a = i * kAcross + j;
        const int b = i * kAcross + (j + 1) % kAcross;
        const int c = (i + 1) * kAcross + j;
        const int d = (i + 1) * kAcross + (j + 1) % kAcross;
        facets.push_back(Json::array({a, c, d}));
        facets.push_back(Json::array({a, d, b}));
        if (j == 0) facets.push_back(Json::array({a, a, b})); // dropped, its corners merged
      }
    }
    surfaces.push_back({{"vertices", vertices}, {"normals", normals}, {"facets", facets}});
  }
  return {{"surfaces", surfaces}};
}

// A host that tells the plug-in only half the vertices of every surface after
// the first, the facets still indexing them all: the plug-in is handed the
// host's table with the tessellation wrapped.
ProHostTable miscounting_table;
// Holds the host's own function. It has to be set before the wrapper can be called, which the
// initializer below takes care of.
decltype(ProHostTable::ProPartTessellate) host_tessellate = nullptr;

// Takes the place of the host's tessellation. The answer is passed on unchanged and only the
// vertex counts in the result are altered, so the vertex arrays still hold all the points that the
// facets refer to.
ProError tessellate_miscounting(ProPart part, double chord_error, double angle_control,
                                ProBoolean include_quilts, ProTessellation* r_tessellation) {
  // The call goes through the saved pointer, since the slot in the copied table now holds this
  // very function and calling it would recurse without end.
  const ProError answer =
      host_tessellate(part, chord_error, angle_control, include_quilts, r_tessellation);
  int count = 0;
  // The result is touched only if the tessellation succeeded, produced an array and could be
  // counted. A failed try therefore reaches the plug-in just as the host left it.
  if (answer == PRO_TK_NO_ERROR && *r_tessellation != nullptr &&
      miscounting_table.ProArraySizeGet(*r_tessellation, &count) == PRO_TK_NO_ERROR) {
    // The first surface keeps its true count. In the torus each later one has 7 * 12 = 84 vertices
    // and now claims 42, while its facets still use indices up to 83.
    for (int s = 1; s < count; ++s) (*r_tessellation)[s].n_vertices /= 2;
  }
  return answer;
}

int initialize_with_miscounting_host(const ProHostTable* table, const char* text_root, int argc,
                                     char** argv, const char* version, const char* build,
                                     ProWchar* err_buff) {
  // The host's table is const, so a copy is changed instead. The copy has static storage, so the
  // pointer handed to the plug-in stays valid after this function returns.
  miscounting_table = *table;
  host_tessellate = table->ProPartTessellate;
  miscounting_table.ProPartTessellate = tessellate_miscounting;
  return user_initialize_plus(&miscounting_table, text_root, argc, argv, version, build, err_buff);
}

// The second conversion merges corners without the cache, or with a host
// whose vertex counts are short of what the facets index: the cache may
// change nothing either way.
struct CacheCase {
  const char* name;
  bool get_normals;
  bool host_miscounts; // else the cache is refused
};

// The cache's growth may be refused in a test; the next test gets it back.
class CacheRefusable : public ::testing::Test {
 protected:
  // Clearing the refusal here and not at the end of the test body means it also happens when a
  // fatal assertion leaves the body early.
  void TearDown() override { sl_refuse_realloc(nullptr); }
};

// CacheRefusable already derives from testing::Test, so the parameter comes from
// WithParamInterface; using TestWithParam would bring in Test a second time.
class CornerCache : public CacheRefusable, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CornerCache, WritesExactlyWhatMergingEveryCornerWrites) {
  const CacheCase& c = GetParam();
  const std::vector<std::string> check =
      c.get_normals ? std::vector<std::string>{"get_normals"} : std::vector<std::string>{};
  const Json model = model_file({{"TORUS", part_with(patched_torus())}}, "TORUS");
  // The reference run must come first, while the cache can still grow. With the refusal already in
  // place both runs would take the same path and prove nothing.
  const Conversion cached = convert(model, check);
  if (!c.host_miscounts) sl_refuse_realloc("part corner cache"); // every corner to the trees
  const Conversion disturbed =
      convert(model, check, {}, "Full trace", "0", "",
              c.host_miscounts ? &initialize_with_miscounting_host : nullptr);
  // Two scripts without a solid would also be equal, so the solid's presence is settled before the
  // comparison.
  ASSERT_EQ(lines_starting(cached.script, "put {s.torus}").size(), 1u);
  EXPECT_EQ(cached.script, disturbed.script);
  // Merged seams: one point per torus vertex.
  EXPECT_EQ(point_count_of(cached.script), 24 * 12);
}

INSTANTIATE_TEST_SUITE_P(Cases, CornerCache,
                         ::testing::Values(CacheCase{"Points", false, false},
                                           CacheCase{"WithNormals", true, false},
                                           CacheCase{"PointsHostMiscounts", false, true},
                                           CacheCase{"WithNormalsHostMiscounts", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Vertex 3 is NaN in x and its normal NaN in y, and three facets share it:
// a NaN never merges, so each of its corners is a point and a normal of its
// own, the cache or no cache.
using CornerCacheNotANumber = CacheRefusable;

// A cache that remembered the index of a NaN vertex would share one point among the three facets,
// while the trees would add a new one each time. Both runs must therefore agree on separate
// points.
TEST_F(CornerCacheNotANumber, EveryCornerOfANotANumberVertexIsItsOwn) {
  const Json surface = {
      {"vertices",
       Json::array({Json::array({0, 0, 0}), Json::array({1, 0, 0}), Json::array({0, 1, 0}),
                    Json::array({"nan", 0, 5}), Json::array({1, 1, 0})})},
      {"normals",
       Json::array({Json::array({0, 0, 1}), Json::array({0, 0, 1}), Json::array({0, 0, 1}),
                    Json::array({0, "nan", 1}), Json::array({0, 0, 1})})},
      {"facets",
       Json::array({Json::array({0, 1, 3}), Json::array({1, 4, 3}), Json::array({4, 2, 3})})}};
  const Json model =
      model_file({{"SPIKE", part_with({{"surfaces", Json::array({surface})}})}}, "SPIKE");
  // Written all the same; the checker's database takes no NaN.
  const std::string refusal = "bot V element: \"nan\" is not a real number";
  const Conversion cached = convert(model, {"get_normals"}, {}, "Full trace", "0", refusal);
  sl_refuse_realloc("part corner cache"); // every corner to the trees
  const Conversion uncached = convert(model, {"get_normals"}, {}, "Full trace", "0", refusal);

  const auto solid = lines_starting(cached.script, "put {s.spike} bot ");
  ASSERT_EQ(solid.size(), 1u) << cached.script;
  // Four finite vertices plus one point for each of the three NaN corners make 7.
  EXPECT_EQ(point_count_of(solid[0]), 7u);
  // Points are numbered as corners are met: 0, 1 and the NaN as 2; then (1,1,0) as 3 and the NaN
  // as 4; then (0,1,0) as 5 and the NaN as 6. Vertex 2 of the surface gets number 5 because only
  // the last facet uses it. The finite normals share index 0, and the NaN ones take 1, 2 and 3.
  EXPECT_TRUE(contains(solid[0], " F { {2 1 0} {4 3 1} {6 5 3} } ")) << solid[0];
  EXPECT_TRUE(contains(solid[0], " fn { {1 0 0} {2 0 0} {3 0 0} }")) << solid[0];
  EXPECT_EQ(cached.script, uncached.script);
}

// --- A triangle store or vertex tree that cannot grow ------------------------------

struct StoreCase {
  const char* name;
  const char* refused_tag;
  bool get_normals;
  const char* message;
};

// Covers the point at which memory runs out after the tessellation has succeeded, so the part is
// given up in the middle of being collected and its feature suppression still has to be undone.
class StoreCannotGrow : public ::testing::TestWithParam<StoreCase> {
 protected:
  void TearDown() override { sl_refuse_realloc(nullptr); }
};

// BOLT, placed twice, has a round small enough to be suppressed around its
// tessellation.
TEST_P(StoreCannotGrow, PartGivenUpRunGoesOn) {
  const StoreCase& c = GetParam();
  // The refusal must be in place before the conversion, since the growth it blocks happens while
  // the part's corners are being added.
  sl_refuse_realloc(c.refused_tag);
  std::vector<std::string> check = {"elim_small"};
  if (c.get_normals) check.push_back("get_normals");
  Json bolt = triangle_part();
  bolt["features"] = Json::array(
      {{{"id", 7}, {"type", 913}, {"dimensions", Json::array({{{"type", 3}, {"value", 0.5}}})}}});
  const Conversion run =
      convert(model_file({{"TOP", assembly_of({"BOLT", "BOLT"})}, {"BOLT", bolt}}, "TOP"), check,
              {{"min_round", "1.0"}});
  EXPECT_TRUE(
      contains(vedo_test::message_texts(run.result), std::string("USER_ERROR|") + c.message));
  EXPECT_TRUE(contains(run.result.stderr_text, std::string(c.message) + "\n"));
  // Displayed without clearing the message area, then the window refreshed.
  const auto& trace = run.result.trace;
  // Trace entries are JSON texts, one per host call. The message is located by its text so that
  // the call directly after it can be examined.
  const auto shown = std::find_if(trace.begin(), trace.end(), [&c](const std::string& line) {
    return Json::parse(line).value("text", "") == c.message;
  });
  ASSERT_NE(shown, trace.end());
  // Checked before the next entry is read, since a message that ended the trace would leave
  // nothing there to parse.
  ASSERT_NE(shown + 1, trace.end());
  EXPECT_EQ(Json::parse(*(shown + 1)).value("call", ""), "ProWindowRefresh");
  // No records of the part; as a failed part: recorded as written, its round
  // resumed, kept as member, removed by the tail; the assembly and the top
  // level are written.
  EXPECT_FALSE(contains(run.script, "bolt} bot"));
  EXPECT_FALSE(contains(run.script, "put {bolt}"));
  // BOLT is placed twice but tessellated once: a part that was given up counts as done, and the
  // second placement does not try again.
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProPartTessellate").size(), 1u);
  const auto resumed = vedo_test::traced_calls(run.result, "ProFeatureResume");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0]["ids"], Json::array({7}));
  EXPECT_EQ(Json::parse(run.result.state_json)["models"]["BOLT"]["suppressed"], Json::array());
  // Both placements remain members, the second one answered from the record of the first.
  EXPECT_TRUE(contains(assembly_line(run.script), "{u {l {bolt}} {l {bolt}}}"));
  EXPECT_TRUE(contains(run.script, "set combs [dbfind bolt]\n"));
  // Finding the top-level part of the script shows that the run went on to its end after giving up
  // the part.
  EXPECT_TRUE(contains(run.script, "set topname"));
}

constexpr const char* kTrianglesMessage = "Failed to allocate memory for part triangles";
constexpr const char* kVerticesMessage = "Failed to allocate memory for part vertices";

// With normals the store keeps a second array, and a failure to grow either one is reported as a
// failure of the triangles. The vertex tree has a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Tags, StoreCannotGrow,
    ::testing::Values(StoreCase{"Triangles", "part rtiangles", false, kTrianglesMessage},
                      StoreCase{"TrianglesWithNormals", "part triangles", true, kTrianglesMessage},
                      StoreCase{"Normals", "part normals", true, kTrianglesMessage},
                      // The first corner needs room for points, the second the tree's cells.
                      StoreCase{"VertexPoints", "vertex points", false, kVerticesMessage},
                      StoreCase{"VertexCells", "vertex cells", false, kVerticesMessage}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The small operations, in-process ------------------------------------------------

TEST(Unitize, LengthRules) {
  struct Case {
    double in[3];
    double out[3];
  };
  // Written as a power of two so that the value is exact in a double. It is close enough to 1 that
  // the vector must come back bit for bit and not be divided by its length.
  const double near = 1.0 + 0x1p-25; // squared length off by about 2^-24
  const Case cases[] = {
      {{0, 0, 2}, {0, 0, 1}},     {{0, -8, 0}, {0, -1, 0}}, {{near, 0, 0}, {near, 0, 0}},
      {{1e-17, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}},
  };
  // The cases cover a plain shortening, a negative component that keeps its sign, a vector already
  // near unit length, one too short to give a direction, and the zero vector. The last two must
  // give zeros and not the NaN a division by zero would produce.
  for (const Case& c : cases) {
    double v[3] = {c.in[0], c.in[1], c.in[2]};
    unitize(v);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], c.out[k]) << c.in[0] << " " << c.in[2];
    double again[3] = {v[0], v[1], v[2]};
    // Running it twice matters for merging: if a second pass moved the last bits, equal directions
    // could stop comparing equal.
    unitize(again); // a unit vector is left as it is
    for (int k = 0; k < 3; ++k) EXPECT_EQ(again[k], v[k]);
  }
}

TEST(DegenerateTriangle, EqualIndicesAndCornersCloserThanTheDistance) {
  vert_tree* tree = create_vert_tree();
  // Added with no merging, so points closer than the distance stay apart:
  // P2 lies 2^-8 from P0.
  const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0x1p-8, 0, 0}, {std::nan(""), 0, 0}};
  // No distance is less than -1, so each call adds a point and the indices 0 to 3 follow the order
  // of the array, even for points this close together.
  for (const auto& p : points) Add_vert(p[0], p[1], p[2], tree, -1.0);
  // The function under test takes its points and distance from the shared run state. Both are
  // saved here and put back at the end so that other tests find them unchanged.
  vert_tree* const saved_tree = run_state.point_tree;
  const double saved_distance = run_state.merge_distance;
  run_state.point_tree = tree;
  run_state.merge_distance = 0.005;
  // The first two checks use a repeated index, which makes a triangle degenerate whatever the
  // coordinates are.
  EXPECT_TRUE(degenerate_triangle(0, 1, 0));
  EXPECT_TRUE(degenerate_triangle(1, 1, 2));
  // Here all indices differ, but corners 0 and 2 are 0.00390625 apart, less than 0.005. The close
  // pair is the first and third corner, so comparing only consecutive arguments would miss it.
  EXPECT_TRUE(degenerate_triangle(0, 1, 2));
  EXPECT_TRUE(degenerate_triangle(2, 1, 0));
  EXPECT_FALSE(degenerate_triangle(0, 1, 3)); // a NaN distance is not less
  // Now the limit equals the distance between the two points exactly, which a power of two makes
  // possible without rounding.
  run_state.merge_distance = 0x1p-8;
  EXPECT_FALSE(degenerate_triangle(0, 1, 2)); // strictly less only
  // The run state is pointed back at its own tree before this one is freed, so it is not left
  // holding a dangling pointer.
  run_state.point_tree = saved_tree;
  run_state.merge_distance = saved_distance;
  free_vert_tree(tree);
}

TEST(TriangleStore, GrowsBy512AndKeepsItsTriangles) {
  TriangleStore& triangle_store = part_triangle_store();
  // This copies the store's pointers, not its arrays. The arrays belong to the saved copy while
  // the shared store is reset to empty and used from scratch.
  const TriangleStore saved = triangle_store;
  triangle_store = TriangleStore{};
  // 512 triangles fill the first block, and the 513th forces a second growth. The indices are
  // derived from t so that each entry can be predicted, and negative normal indices keep the two
  // arrays distinguishable.
  for (int t = 0; t < 513; ++t) ASSERT_TRUE(add_triangle_with_normals(t, t + 1, t + 2, -t, 0, t));
  EXPECT_EQ(triangle_store.capacity, 2 * TRIANGLE_STORE_GROWTH);
  EXPECT_EQ(triangle_store.count, 513);
  // Triangle t occupies the entries 3 * t to 3 * t + 2. For the last one, t = 512, the third
  // corner is 514 and the first normal index -512.
  EXPECT_EQ(triangle_store.triangles[3 * 512 + 2], 514);
  EXPECT_EQ(triangle_store.normal_indices[3 * 512], -512);
  sl_refuse_realloc("part rtiangles");
  // Claiming that the store is full makes the next triangle ask for growth at once, without adding
  // another 511 triangles first.
  triangle_store.count = triangle_store.capacity;
  EXPECT_FALSE(add_triangle(1, 2, 3));
  sl_refuse_realloc(nullptr);
  EXPECT_EQ(triangle_store.capacity, 2 * TRIANGLE_STORE_GROWTH); // still whole
  // The test's own arrays must be freed before the saved store is copied back, since that
  // assignment overwrites the only pointers to them.
  sl_free(triangle_store.triangles, "part triangles");
  sl_free(triangle_store.normal_indices, "part normals");
  triangle_store = saved;
}

} // namespace
