// The assembly writer through the stand-in host: members and their placement
// matrices, the left-deep union, each model written once under a name of its
// own (also when the host's narrow names of two meet), the component visit's
// failures and how far each reaches, and the explode state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "conversion.h"
#include "model_files.h"
#include "script_text.h"
#include "vedo_slv.h"

namespace {

using vedo_test::contains;
using vedo_test::Conversion;
using vedo_test::json;
using vedo_test::kInches;
using vedo_test::kMillimetres;
using vedo_test::lines_of;
using vedo_test::PluginHarness;
using vedo_test::repeat;

using Rows = std::array<std::array<double, 4>, 4>;
using Written = std::array<double, 16>;

constexpr Rows kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Rows translated(double x, double y, double z) {
  Rows rows = kIdentity;
  rows[3] = {x, y, z, 1};
  return rows;
}

// The model file takes not-a-number as a string.
json number_json(double value) { return std::isnan(value) ? json("nan") : json(value); }

json rows_json(const Rows& rows) {
  json out = json::array();
  for (const auto& row : rows) {
    json r = json::array();
    for (double v : row) r.push_back(number_json(v));
    out.push_back(r);
  }
  return out;
}

json component(int id, const std::string& model, const Rows& rows = kIdentity, int status = 0) {
  json placed = vedo_test::component(id, model, rows_json(rows));
  placed["status"] = status;
  return placed;
}

json assembly(json features) { return {{"type", "assembly"}, {"features", std::move(features)}}; }

// One triangle with its first corner at (x, 0, 0).
json part(double x = 0.0) {
  return {{"type", "part"}, {"tessellation", vedo_test::triangle_tessellation(x)}};
}

json empty_part() { return {{"type", "part"}, {"tessellation", {{"empty", true}}}}; }

using Fields = std::vector<std::pair<std::string, std::string>>;

// One "doit" on the model file's current model with a full-trace log; the
// checker must accept the script unless `refusal` names what it is meant to
// refuse.
Conversion convert_file(const json& file, Fields fields = {}, const std::string& refusal = "") {
  fields.emplace_back("output_file", "out.tcl");
  fields.emplace_back("log_file", "log.txt");
  return vedo_test::convert_model(
      file.dump(), PluginHarness::session(fields, {}, {}, "Full trace"),
      refusal.empty() ? vedo_test::ConvertOptions{} : vedo_test::refused_script(refusal));
}

// The same on TOP of `models`.
Conversion convert(const json& models, const json& faults = json::array(),
                   const json& units = kMillimetres, Fields fields = {},
                   const std::string& refusal = "") {
  return convert_file(vedo_test::model_file(models, "TOP", units, faults), std::move(fields),
                      refusal);
}

// `current` of `models` on a host whose narrow text is in `language`.
Conversion convert_in(const char* language, const json& models,
                      const std::string& current = "TOP") {
  json file = vedo_test::model_file(models, current);
  file["language"] = language;
  return convert_file(file);
}

// The one line that begins with `head` ("" when none does).
std::string record(const std::string& script, const std::string& head) {
  std::string found;
  int count = 0;
  for (const auto& line : lines_of(script)) {
    if (line.rfind(head, 0) == 0) {
      found = line;
      ++count;
    }
  }
  EXPECT_LE(count, 1) << head << " is written " << count << " times";
  return found;
}

std::string combination(const std::string& script, const std::string& db_name) {
  return record(script, "put {" + db_name + ".c} ");
}

// The names after "put {" of every put line, in script order.
std::vector<std::string> put_order(const std::string& script) {
  std::vector<std::string> names;
  for (const auto& line : lines_of(script)) {
    if (line.rfind("put {", 0) != 0) continue;
    names.push_back(line.substr(5, line.find('}') - 5));
  }
  return names;
}

std::string leaf(const std::string& db_name) { return "{l {" + db_name + "}"; }

std::string leaf(const std::string& db_name, const Written& written) {
  std::string text = "{l {" + db_name + "} {";
  char number[64];
  for (double v : written) {
    std::snprintf(number, sizeof number, " %.12e", v);
    text += number;
  }
  return text + "}";
}

std::string head(const std::string& db_name) {
  return "put {" + db_name + ".c} comb region no tree ";
}

// ---------------------------------------------------------------------------

TEST(MatrixNotIdentity, ExactlyTheIdentityAndNothingElse) {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  EXPECT_EQ(matrix_not_identity(m), 0);
  m[0][1] = -0.0; // equal to zero
  EXPECT_EQ(matrix_not_identity(m), 0);
  m[0][1] = 0.0;

  // Every element, moved by the least step or made not-a-number, differs.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double kept = m[i][j];
      for (double changed : {std::nextafter(kept, 2.0), std::nextafter(kept, -2.0), kNaN}) {
        m[i][j] = changed;
        EXPECT_EQ(matrix_not_identity(m), 1) << "element " << i << "," << j << " = " << changed;
      }
      m[i][j] = kept;
    }
  }
}

// TOP places SUB twice and PLATE twice, each with its own matrix; SUB places
// BOLT twice and NUT once; TOP places BOLT once more after SUB has written it.
TEST(AssemblyOutput, ThreeLevelTreeWritesEachModelOnceAndKeepsEveryPlacement) {
  const Rows quarter_turn = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
  const json models = {
      {"TOP", assembly(json::array(
                  {component(10, "SUB", quarter_turn), component(11, "PLATE", translated(1, 2, 3)),
                   component(12, "SUB"), component(13, "PLATE", translated(0, 0, 9)),
                   component(14, "BOLT", translated(-1, 0, 0))}))},
      {"SUB",
       assembly(json::array({component(20, "BOLT", translated(0, 0, 4)), component(21, "NUT"),
                             component(22, "BOLT", translated(0, 0, 8))}))},
      {"PLATE", part()},
      {"BOLT", part()},
      {"NUT", part()}};
  const Conversion c = convert(models, json::array(), kMillimetres, {{"starting_ident", "5"}});

  // Depth first, members before their assembly, each model once.
  EXPECT_EQ(put_order(c.script), (std::vector<std::string>{"s.bolt", "bolt", "s.nut", "nut",
                                                           "sub.c", "s.plate", "plate", "top.c"}));

  // SUB's matrices are those within SUB: its paths start at SUB, not at TOP.
  EXPECT_EQ(combination(c.script, "sub"),
            head("sub") + "{u {u " +
                leaf("bolt", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0, 1}) + "} " +
                leaf("nut") + "}} " +
                leaf("bolt", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 8, 0, 0, 0, 1}) + "}} ");
  for (const json& path : vedo_test::traced_calls(c.result, "ProAsmcomppathInit")) {
    const int id = path.value("feature", 0);
    EXPECT_EQ(path.value("model", ""), id >= 20 ? "SUB" : "TOP") << path.dump();
  }

  EXPECT_EQ(combination(c.script, "top"),
            head("top") + "{u {u {u {u " +
                leaf("sub.c", {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}) + "} " +
                leaf("plate", {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}) + "}} " +
                leaf("sub.c") + "}} " +
                leaf("plate", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 9, 0, 0, 0, 1}) + "}} " +
                leaf("bolt", {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) + "}} ");

  // Region idents follow the writing order from the starting ident.
  std::vector<std::string> region_idents;
  for (const auto& line : lines_of(c.script)) {
    char name[64];
    int ident = 0;
    if (std::sscanf(line.c_str(), "put {%63[^}]} comb region yes id %d ", name, &ident) == 2)
      region_idents.push_back(std::string(name) + " " + std::to_string(ident));
  }
  EXPECT_EQ(region_idents, (std::vector<std::string>{"bolt 5", "nut 6", "plate 7"}));

  // The host name on each combination, and the trace of the nesting.
  EXPECT_TRUE(contains(c.script, "attr set {sub.c} Vedo_Name {SUB}\n"));
  EXPECT_TRUE(contains(c.script, "attr set {top.c} Vedo_Name {TOP}\n"));
  EXPECT_TRUE(contains(c.log, "Processing assembly TOP:\n"));
  EXPECT_TRUE(contains(c.log, "Processing assembly member SUB\nProcessing assembly SUB:\n"));
  EXPECT_TRUE(contains(c.log, "Output 3 members of assembly\n"));
  EXPECT_TRUE(contains(c.log, "Output 5 members of assembly\n"));
  EXPECT_EQ(c.result.outcomes, (std::vector<std::string>{"Conversion complete"}));
}

struct MatrixCase {
  const char* label;
  Rows rows;
  json units;
  bool written;     // false: the leaf carries no matrix
  Written expected; // in written order
};
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.label; }

class PlacementMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(PlacementMatrix, TransposedWithTheTranslationInMillimetres) {
  const MatrixCase& m = GetParam();
  const json models = {{"TOP", assembly(json::array({component(1, "BOLT", m.rows)}))},
                       {"BOLT", part()}};
  const Conversion c = convert(models, json::array(), m.units);
  EXPECT_EQ(combination(c.script, "top"),
            head("top") + (m.written ? leaf("bolt", m.expected) : leaf("bolt")) + "} ");
}

Rows with(Rows rows, int i, int j, double value) {
  rows[i][j] = value;
  return rows;
}

const Rows kQuarterTurnAboutZ = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementMatrix,
    testing::Values(
        MatrixCase{"identity", kIdentity, kMillimetres, false, {}},
        MatrixCase{"identity_in_inches", kIdentity, kInches, false, {}},
        MatrixCase{"one_step_off_the_diagonal",
                   with(kIdentity, 0, 0, std::nextafter(1.0, 2.0)),
                   kMillimetres,
                   true,
                   {std::nextafter(1.0, 2.0), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // The host's fourth column becomes the written fourth row, unscaled.
        MatrixCase{"tiny_value_in_the_fourth_column",
                   with(kIdentity, 2, 3, 1e-300),
                   kInches,
                   true,
                   {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1e-300, 1}},
        MatrixCase{"one_inch_along_x",
                   translated(1, 0, 0),
                   kInches,
                   true,
                   {1, 0, 0, 25.4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        MatrixCase{"quarter_turn_about_z",
                   kQuarterTurnAboutZ,
                   kMillimetres,
                   true,
                   {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
        MatrixCase{"quarter_turn_about_z_in_inches",
                   kQuarterTurnAboutZ,
                   kInches,
                   true,
                   {0, -1, 0, 1 * 25.4, 1, 0, 0, 2 * 25.4, 0, 0, 1, 3 * 25.4, 0, 0, 0, 1}}),
    [](const testing::TestParamInfo<MatrixCase>& info) { return info.param.label; });

struct EmptyPartCase {
  const char* label;
  std::vector<std::string> placed; // models in visit order
  std::string tree;
};
void PrintTo(const EmptyPartCase& c, std::ostream* os) { *os << c.label; }

class EmptyPartMember : public testing::TestWithParam<EmptyPartCase> {};

// An empty part's member goes at its first placement only: a part already
// written keeps its member, and the tail removes it from every combination.
TEST_P(EmptyPartMember, IsDroppedWhereItIsWritten) {
  const EmptyPartCase& e = GetParam();
  json features = json::array();
  for (std::size_t i = 0; i < e.placed.size(); ++i)
    features.push_back(component(static_cast<int>(i) + 1, e.placed[i]));
  const json models = {
      {"TOP", assembly(features)}, {"A", part()}, {"B", part()}, {"HOLLOW", empty_part()}};
  const Conversion c = convert(models);
  EXPECT_EQ(combination(c.script, "top"), head("top") + e.tree);
  EXPECT_TRUE(contains(c.script, "set combs [dbfind hollow]\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyPartMember,
    testing::Values(EmptyPartCase{"only", {"HOLLOW"}, ""},
                    EmptyPartCase{"first", {"HOLLOW", "A", "B"}, "{u {l {a}} {l {b}}} "},
                    EmptyPartCase{"middle", {"A", "HOLLOW", "B"}, "{u {l {a}} {l {b}}} "},
                    EmptyPartCase{"last", {"A", "B", "HOLLOW"}, "{u {l {a}} {l {b}}} "},
                    EmptyPartCase{
                        "placed_again", {"HOLLOW", "A", "HOLLOW"}, "{u {l {a}} {l {hollow}}} "}),
    [](const testing::TestParamInfo<EmptyPartCase>& info) { return info.param.label; });

struct CollidingNamesCase {
  const char* label;
  const char* language;
  // Two host names (UTF-8) whose narrow texts, lower-cased byte by byte,
  // are one key in `language`, and the database names each must get: the
  // first asked keeps the name the key gives.
  std::string first;
  std::string second;
  std::string first_db;
  std::string second_db;
};
void PrintTo(const CollidingNamesCase& c, std::ostream* os) { *os << c.label; }

class CollidingNames : public testing::TestWithParam<CollidingNamesCase> {};

// TOP places the two parts, each a triangle at its own x: each has its own
// solid and region, and TOP's combination names both.
TEST_P(CollidingNames, EachPartHasObjectsOfItsOwn) {
  const CollidingNamesCase& n = GetParam();
  const json models = {
      {"TOP", assembly(json::array({component(1, n.first), component(2, n.second)}))},
      {n.first, part(1)},
      {n.second, part(2)}};
  const Conversion c = convert_in(n.language, models);
  ASSERT_TRUE(c.check.ok) << c.check.error;
  EXPECT_EQ(c.check.objects.size(), 6u) << c.check.database;
  const std::string* const db_names[] = {&n.first_db, &n.second_db};
  for (int i = 0; i < 2; ++i) {
    const std::string& db_name = *db_names[i];
    ASSERT_EQ(c.check.objects.count(db_name), 1u) << db_name << "\n" << c.check.database;
    EXPECT_EQ(vedo_test::split_tcl_list(c.check.objects.at(db_name).field("tree")),
              (std::vector<std::string>{"l", "s." + db_name}));
    ASSERT_EQ(c.check.objects.count("s." + db_name), 1u) << c.check.database;
    EXPECT_EQ(vedo_test::split_tcl_list(c.check.objects.at("s." + db_name).field("V")).front(),
              std::to_string(i + 1) + ".0 0.0 0.0");
  }
  EXPECT_EQ(combination(c.script, "top"),
            head("top") + "{u " + leaf(n.first_db) + "} " + leaf(n.second_db) + "}} ");
}

// U+30A2 and U+30C2: 0x83 0x41 and 0x83 0x61 in Shift_JIS.
const std::string kKatakanaA = "\xE3\x82\xA2";
const std::string kKatakanaDi = "\xE3\x83\x82";
// ISO-2022-JP shifts to JIS X 0208 once, writes two bytes a character and
// shifts back; only the last character tells the two names apart, and the
// sanitiser makes every byte of theirs an underscore.
const std::string kHiraganaA = "\xE3\x81\x82";
const std::string kJisName = "__b" + std::string(62, '_') + "_(b";

INSTANTIATE_TEST_SUITE_P(
    Languages, CollidingNames,
    testing::Values(
        // The trail bytes 0x41 and 0x61 of the same lead byte.
        CollidingNamesCase{"shift_jis", "Shift_JIS", kKatakanaA, kKatakanaDi, "_a", "_a_1"},
        CollidingNamesCase{"gbk", "GBK", "\xE4\xB8\x84", "\xE4\xB9\xA4", "_a", "_a_1"},
        // Neither Cyrillic letter is in the language: both are substitutes.
        CollidingNamesCase{"windows_1252", "windows-1252", "\xD0\x96\xD0\x96", "\xD0\xA9\xD0\xA9",
                           "__", "___1"},
        CollidingNamesCase{"iso_2022_jp", "ISO-2022-JP", repeat(kHiraganaA, 31),
                           repeat(kHiraganaA, 30) + "\xE3\x81\x84", kJisName, kJisName + "_1"}),
    [](const testing::TestParamInfo<CollidingNamesCase>& info) { return info.param.label; });

// Of two parts whose keys meet, the tail removes the empty one, whichever of
// the two it is, and TOP keeps the other.
TEST(AssemblyOutput, EmptyPartOfACollidingPairIsTheOneRemoved) {
  for (const bool first_is_empty : {false, true}) {
    SCOPED_TRACE(first_is_empty ? "first empty" : "second empty");
    const json models = {
        {"TOP", assembly(json::array({component(1, kKatakanaA), component(2, kKatakanaDi)}))},
        {kKatakanaA, first_is_empty ? empty_part() : part(1)},
        {kKatakanaDi, first_is_empty ? part(2) : empty_part()}};
    const Conversion c = convert_in("Shift_JIS", models);
    const std::string written = first_is_empty ? "_a_1" : "_a";
    const std::string removed = first_is_empty ? "_a" : "_a_1";
    EXPECT_TRUE(contains(c.script, "set combs [dbfind " + removed + "]\n")) << c.script;
    EXPECT_FALSE(contains(c.script, "[dbfind " + written + "]")) << c.script;
    ASSERT_EQ(c.check.objects.count("top.c"), 1u) << c.check.database;
    EXPECT_EQ(vedo_test::split_tcl_list(c.check.objects.at("top.c").field("tree")),
              (std::vector<std::string>{"l", written}));
    EXPECT_EQ(c.check.objects.count(written), 1u) << c.check.database;
  }
}

// Two assemblies whose keys meet, the one placing the other: each has its
// combination, and the wrapper places the outer one's. The inner one is
// written, and named, first.
TEST(AssemblyOutput, CollidingAssembliesEachHaveTheirCombination) {
  const json models = {{kKatakanaA, assembly(json::array({component(1, kKatakanaDi)}))},
                       {kKatakanaDi, assembly(json::array({component(2, "P")}))},
                       {"P", part()}};
  const Conversion c = convert_in("Shift_JIS", models, kKatakanaA);
  EXPECT_EQ(put_order(c.script), (std::vector<std::string>{"s.p", "p", "_a.c", "_a_1.c"}));
  EXPECT_EQ(combination(c.script, "_a"), head("_a") + leaf("p") + "} ");
  EXPECT_EQ(combination(c.script, "_a_1"), head("_a_1") + leaf("_a.c") + "} ");
  ASSERT_EQ(c.check.objects.count("top"), 1u) << c.check.database;
  EXPECT_EQ(vedo_test::split_tcl_list(c.check.objects.at("top").field("tree")).at(1), "_a_1.c");
}

// Only active components are members; other features never reach the action.
// A component of a model that is neither part nor assembly stays a bare leaf.
TEST(AssemblyOutput, OnlyActiveComponentsAreMembers) {
  const json models = {{"TOP", assembly(json::array({{{"id", 1}, {"type", 923}},
                                                     component(2, "A", kIdentity, 5),
                                                     component(3, "B"),
                                                     component(4, "A", kIdentity, 3),
                                                     component(5, "ODD", translated(1, 0, 0))}))},
                       {"A", part()},
                       {"B", part()},
                       {"ODD", {{"type", 7}}}};
  const Conversion c = convert(models, json::array(), kMillimetres, {},
                               "\"top.c\" has the member \"odd\", which names no object");
  EXPECT_EQ(combination(c.script, "top"),
            head("top") + "{u {l {b}} " +
                leaf("odd", {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) + "}} ");
  EXPECT_EQ(put_order(c.script), (std::vector<std::string>{"s.b", "b", "top.c"}));
  for (const json& call : vedo_test::traced_calls(c.result, "ProAsmcompMdlNameGet"))
    EXPECT_TRUE(call.value("feature", 0) == 3 || call.value("feature", 0) == 5) << call.dump();
}

struct FailureCase {
  const char* label;
  json fault;
  std::string sub_tree;    // what SUB's combination keeps
  std::string top_tree;    // TOP's, which shows that its visit went on
  std::string stderr_line; // what the failure printed
  bool displayed;          // shown in the message area under USER_ERROR
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ComponentFailure : public testing::TestWithParam<FailureCase> {};

// TOP places A, SUB and B; SUB places C, D and E. The fault hits D (or, for
// the last row, B in TOP after SUB has been written).
TEST_P(ComponentFailure, KeepsTheMembersItShouldAndTheEnclosingVisitGoesOn) {
  const FailureCase& f = GetParam();
  const json models = {
      {"TOP", assembly(json::array({component(1, "A"), component(2, "SUB"), component(3, "B")}))},
      {"SUB", assembly(json::array({component(21, "C"), component(22, "D"), component(23, "E")}))},
      {"A", part()},
      {"B", part()},
      {"C", part()},
      {"D", part()},
      {"E", part()}};
  const Conversion c = convert(models, json::array({f.fault}));

  EXPECT_EQ(combination(c.script, "sub"), head("sub") + f.sub_tree);
  EXPECT_EQ(combination(c.script, "top"), head("top") + f.top_tree);
  EXPECT_TRUE(contains(c.result.stderr_text, f.stderr_line)) << c.result.stderr_text;
  bool shown = false;
  for (const json& call : vedo_test::traced_calls(c.result, "ProMessageDisplay"))
    shown |=
        call.value("key", "") == "USER_ERROR" && f.stderr_line == call.value("text", "") + "\n";
  EXPECT_EQ(shown, f.displayed);

  // The assembly whose visit ended is still complete and recorded.
  EXPECT_TRUE(contains(c.script, "attr set {sub.c} Vedo_Name {SUB}\n"));
  EXPECT_TRUE(contains(c.log, "Added SUB to list of done assemblies\n"));
}

json fault(const char* call, const char* filter, json value) {
  return {{"call", call}, {filter, std::move(value)}, {"answer", -1}};
}

const std::string kWholeTop = "{u {u {l {a}} {l {sub.c}}} {l {b}}} ";

INSTANTIATE_TEST_SUITE_P(
    Rows, ComponentFailure,
    testing::Values(
        FailureCase{"feature_type", fault("ProFeatureTypeGet", "feature", 22),
                    "{u {l {c}} {l {e}}} ", kWholeTop,
                    "In assembly_filter, cannot get feature type for feature 22\n", true},
        FailureCase{"feature_status", fault("ProFeatureStatusGet", "feature", 22),
                    "{u {l {c}} {l {e}}} ", kWholeTop,
                    "In assembly_filter, cannot get feature status for feature 22\n", true},
        FailureCase{"model_name", fault("ProAsmcompMdlNameGet", "feature", 22), "{l {c}} ",
                    kWholeTop, "ProAsmcompMdlNameGet() failed\n", false},
        FailureCase{"path", fault("ProAsmcomppathInit", "feature", 22), "{l {c}} ", kWholeTop,
                    "Failed to get path from SUB to D (aborting)\n", true},
        FailureCase{"transformation", fault("ProAsmcomppathTrfGet", "feature", 22),
                    "{u {l {c}} {l {e}}} ", kWholeTop,
                    "Failed to get transformation matrix SUB/D, error = -1, id = 22\n", true},
        FailureCase{"component_model", fault("ProAsmcompMdlGet", "feature", 22), "{l {c}} ",
                    kWholeTop, "Failed to get model for component D\n", true},
        FailureCase{"model_type", fault("ProMdlTypeGet", "model", "D"), "{l {c}} ", kWholeTop,
                    "Failed to get type for component D\n", true},
        // cur_asm is TOP again once SUB is written.
        FailureCase{"transformation_after_the_sub_assembly",
                    fault("ProAsmcomppathTrfGet", "feature", 3), "{u {u {l {c}} {l {d}}} {l {e}}} ",
                    "{u {l {a}} {l {sub.c}}} ",
                    "Failed to get transformation matrix TOP/B, error = -1, id = 3\n", true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// The one allocation the library can refuse is the member's: the visit ends,
// the combination is still written (empty) with its attributes.
TEST(AssemblyOutput, MemberThatCannotBeAllocatedEndsTheVisit) {
  const json models = {{"TOP", assembly(json::array({component(1, "A"), component(2, "B")}))},
                       {"A", part()},
                       {"B", part()}};
  sl_refuse_realloc("asm member");
  const Conversion c = convert(models);
  sl_refuse_realloc(nullptr);
  EXPECT_EQ(combination(c.script, "top"), head("top"));
  EXPECT_TRUE(contains(c.script, "attr set {top.c} Vedo_Name {TOP}\n"));
  EXPECT_TRUE(contains(c.result.stderr_text, "memory allocation for member failed\n"));
  EXPECT_EQ(put_order(c.script), (std::vector<std::string>{"top.c"}));
}

struct MassCase {
  const char* label;
  json mass; // null: the query fails
  std::vector<std::string> attributes;
};
void PrintTo(const MassCase& c, std::ostream* os) { *os << c.label; }

class AssemblyMass : public testing::TestWithParam<MassCase> {};

TEST_P(AssemblyMass, PositiveValuesAreWrittenAsTheHostGivesThem) {
  const MassCase& m = GetParam();
  json top = assembly(json::array({component(1, "A")}));
  if (!m.mass.is_null()) top["mass"] = m.mass;
  const Conversion c = convert({{"TOP", top}, {"A", part()}});
  std::vector<std::string> attributes;
  for (const auto& line : lines_of(c.script))
    if (line.rfind("attr set {top.c} ", 0) == 0) attributes.push_back(line.substr(17));
  EXPECT_EQ(attributes, m.attributes);
  EXPECT_TRUE(contains(c.log, "Getting mass properties for this assembly\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblyMass,
    testing::Values(MassCase{"all_positive",
                             {{"volume", 2.5}, {"density", 7.85e-9}, {"mass", 1234567.0}},
                             {"Vedo_Name {TOP}", "density 7.85e-09", "mass 1.23457e+06",
                              "volume 2.5"}},
                    MassCase{"zero_density",
                             {{"volume", 2.5}, {"density", 0.0}, {"mass", 1.5}},
                             {"Vedo_Name {TOP}", "mass 1.5", "volume 2.5"}},
                    MassCase{"negative_and_not_a_number",
                             {{"volume", "nan"}, {"density", 3.0}, {"mass", -1.0}},
                             {"Vedo_Name {TOP}", "density 3"}},
                    MassCase{"query_fails", nullptr, {"Vedo_Name {TOP}"}}),
    [](const testing::TestParamInfo<MassCase>& info) { return info.param.label; });

// Exploded assemblies are read unexploded and left so; a failed explode
// query still un-explodes; a failed un-explode is reported and the writing
// goes on with the components as the host places them.
TEST(AssemblyOutput, ExplodedAssembliesAreWrittenAndLeftUnexploded) {
  json top = assembly(json::array({component(1, "SUB", translated(1, 0, 0))}));
  top["exploded"] = true;
  json sub = assembly(json::array({component(2, "A")}));
  sub["exploded"] = true;
  const json models = {{"TOP", top}, {"SUB", sub}, {"A", part()}};

  const Conversion c = convert(models);
  const json state = json::parse(c.result.state_json);
  EXPECT_FALSE(state["models"]["TOP"]["exploded"].get<bool>());
  EXPECT_FALSE(state["models"]["SUB"]["exploded"].get<bool>());
  EXPECT_EQ(combination(c.script, "sub"), head("sub") + "{l {a}} ");

  const Conversion unknown =
      convert(models, json::array({fault("ProAssemblyIsExploded", "model", "SUB")}));
  EXPECT_FALSE(json::parse(unknown.result.state_json)["models"]["SUB"]["exploded"].get<bool>());
  EXPECT_TRUE(contains(unknown.result.stderr_text, "Failed to get explode status of SUB\n"));
  EXPECT_TRUE(contains(unknown.log, "Failed to get explode status of SUB\n"));

  const Conversion refused =
      convert(models, json::array({fault("ProAssemblyUnexplode", "model", "SUB")}));
  EXPECT_TRUE(json::parse(refused.result.state_json)["models"]["SUB"]["exploded"].get<bool>());
  const std::string report =
      "Failed to un-explode assembly SUB\n\tcomponents will be incorrectly positioned\n";
  EXPECT_TRUE(contains(refused.result.stderr_text, report));
  EXPECT_TRUE(contains(refused.log, report));
  EXPECT_EQ(combination(refused.script, "sub"), head("sub") + "{l {a}} ");
}

// An assembly whose label cannot be set is neither written nor recorded: its
// first placement keeps a member, its second placement writes it.
TEST(AssemblyOutput, LabelFailureLeavesTheAssemblyForItsNextPlacement) {
  const json models = {{"TOP", assembly(json::array({component(1, "SUB"), component(2, "A"),
                                                     component(3, "SUB", translated(0, 5, 0))}))},
                       {"SUB", assembly(json::array({component(21, "C")}))},
                       {"A", part()},
                       {"C", part()}};
  json label_fault = fault("ProUILabelTextSet", "text", "SUB");
  label_fault["times"] = 1;
  const Conversion c = convert(models, json::array({label_fault}));

  EXPECT_TRUE(contains(c.result.stderr_text,
                       "Failed to update dialog label for currently processed assembly\n"));
  EXPECT_EQ(put_order(c.script),
            (std::vector<std::string>{"s.a", "a", "s.c", "c", "sub.c", "top.c"}));
  EXPECT_EQ(combination(c.script, "top"),
            head("top") + "{u {u {l {sub.c}} {l {a}}} " +
                leaf("sub.c", {1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1}) + "}} ");

  // No re-activation right after the failed label; one after the label set.
  std::vector<std::string> label_sets;
  for (std::size_t i = 0; i + 1 < c.result.trace.size(); ++i) {
    const json entry = json::parse(c.result.trace[i]);
    if (entry.value("call", "") != "ProUILabelTextSet" || entry.value("text", "") != "SUB")
      continue;
    const json next = json::parse(c.result.trace[i + 1]);
    label_sets.push_back(std::string(entry.value("answer", 0) == 0 ? "set" : "failed") + ", then " +
                         next.value("call", ""));
  }
  ASSERT_EQ(label_sets.size(), 2u);
  EXPECT_EQ(label_sets[0].rfind("failed, then ", 0), 0u);
  EXPECT_NE(label_sets[0], "failed, then ProUIDialogActivate");
  EXPECT_EQ(label_sets[1], "set, then ProUIDialogActivate");
}

} // namespace
