// Host names in the script, end to end through the stand-in host and the
// checker, which must run the script, find exactly the expected objects, and
// read every name back: no name acts as script syntax (models and materials
// named with random Tcl-special bytes), every name is used whole, and no two
// models share an object.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "conversion.h"
#include "model_files.h"
#include "named_cases.h"

namespace {

using Json = vedo_test::json;
using vedo_test::CheckResult;
using vedo_test::DbObject;
using vedo_test::PluginHarness;
using vedo_test::PrintTo;
using vedo_test::repeat;

// UTF-8 pieces, one wide character each: every character the script's
// language treats specially, white space, non-ASCII, and what makes a name
// another's "s." or ".c" object.
// Packed by hand, as the pieces are grouped.
// clang-format off
const std::vector<std::string> kPieces = {
    "{", "}", "\\", "[", "]", "$", ";", "\"", "\n", "\r", "\t", " ", "#", "/",
    "a", "B", "z", "Q", "0", "_", "\xC3\xA9", "\xC3\x9F", "\xE4\xB8\xAD", "\xE2\x82\xAC",
    ".", "S", "c"};
// clang-format on

constexpr std::size_t kHostNameLimit = 31; // wide characters a host name may have

std::string random_name(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> length(1, kHostNameLimit);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::string name;
  for (std::size_t n = length(random); n > 0; --n) name += kPieces[piece(random)];
  return name;
}

// Touches A to Z alone, whatever the locale, so the bytes of multi-byte characters pass through
// unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The form in which a host name is expected back from an attribute. The mapping loses information:
// "a{" and "a_" both give "a_", which is why distinct_names compares these values too.
std::string as_attribute(std::string name) {
  for (char& c : name)
    if (c == '{' || c == '}' || c == '\\') c = '_';
  return name;
}

// Names whose keys differ, so each model has database names of its own, and
// whose attribute values differ, so each object can be told by its name.
std::vector<std::string> distinct_names(std::mt19937& random, std::size_t count) {
  std::vector<std::string> names;
  std::set<std::string> keys;
  std::set<std::string> values;
  while (names.size() < count) {
    const std::string name = random_name(random);
    // Either clash rejects the draw. Names such as "a$" and "a_" still pass together although
    // is_db_name_of reduces both to "a_"; its numeric suffix allows for that.
    if (keys.count(ascii_lower(name)) != 0 || values.count(as_attribute(name)) != 0) continue;
    keys.insert(ascii_lower(name));
    values.insert(as_attribute(name));
    names.push_back(name);
  }
  return names;
}

// A database name made from `host_name`: lower-cased, every byte but the
// kept ones an underscore, and perhaps a uniqueness suffix "_N".
bool is_db_name_of(const std::string& db_name, const std::string& host_name) {
  std::string base;
  for (char c : ascii_lower(host_name)) {
    const unsigned char b = static_cast<unsigned char>(c);
    const bool kept =
        b > 0x20 && b < 0x7F && std::string("\"$/;[\\]{}").find(c) == std::string::npos;
    base += kept ? c : '_';
  }
  if (db_name == base) return true;
  if (db_name.size() < base.size() + 2 || db_name.compare(0, base.size() + 1, base + "_") != 0)
    return false;
  return db_name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

// One triangle with its first corner at (x, 0, 0).
Json part(const std::string& material, double x = 0.0) {
  return {{"type", "part"},
          {"tessellation", vedo_test::triangle_tessellation(x)},
          {"surface_props",
           {{"diffuse", 0.3},
            {"specular", 0.7},
            {"shininess", 1.0},
            {"transparency", 0.0},
            {"color", Json::array({1.0, 0.5, 0.0})}}},
          {"material", {{"name", material}, {"density", 7.85e-9}}},
          {"mass", {{"volume", 1.0}, {"density", 7.85e-9}, {"mass", 7.85e-9}}}};
}

// The names are kept beside the JSON built from them as the expected values; parts[i] is made of
// materials[i].
struct Model {
  std::string assembly;
  std::vector<std::string> parts;
  std::vector<std::string> materials;
  Json file;
};

Model random_model(std::mt19937& random, std::size_t part_count) {
  Model model;
  std::vector<std::string> names = distinct_names(random, part_count + 1);
  model.assembly = names.back();
  names.pop_back();
  model.parts = names;
  Json models = Json::object();
  Json features = Json::array();
  for (std::size_t i = 0; i < part_count; ++i) {
    model.materials.push_back(random_name(random));
    models[model.parts[i]] = part(model.materials[i]);
    features.push_back(vedo_test::component(static_cast<int>(i + 1), model.parts[i]));
  }
  models[model.assembly] = {{"type", "assembly"}, {"features", features}};
  model.file = vedo_test::model_file(models, model.assembly);
  return model;
}

// The one object of `kind` whose Vedo_Name is `host_name`; its name in `*name`.
const DbObject* object_named(const CheckResult& check, const std::string& kind,
                             const std::string& host_name, std::string* name) {
  const DbObject* found = nullptr;
  // The scan goes on after a match so that a second one is reported. With no match the result is
  // null and `*name` is left as it was.
  for (const auto& [object_name, object] : check.objects) {
    auto value = object.attributes.find("Vedo_Name");
    if (object.kind != kind || value == object.attributes.end() ||
        value->second != as_attribute(host_name))
      continue;
    EXPECT_EQ(found, nullptr) << "two " << kind << " objects carry " << host_name;
    found = &object;
    *name = object_name;
  }
  return found;
}

void expect_region_and_solid(const CheckResult& check, const Model& model, std::size_t i) {
  const std::string& host_name = model.parts[i];
  std::string region_name;
  const DbObject* region = nullptr;
  for (const auto& [name, object] : check.objects) {
    if (object.kind == "comb" && object.field("region") == "yes" &&
        object.attributes.count("Vedo_Name") &&
        object.attributes.at("Vedo_Name") == as_attribute(host_name)) {
      region = &object;
      region_name = name;
    }
  }
  ASSERT_NE(region, nullptr) << "no region for " << host_name << "\n" << check.database;
  EXPECT_TRUE(is_db_name_of(region_name, host_name)) << region_name;
  EXPECT_EQ(region->attributes.at("material_name"), as_attribute(model.materials[i]));
  EXPECT_EQ(vedo_test::split_tcl_list(region->field("tree")),
            (std::vector<std::string>{"l", "s." + region_name}));
  std::string solid_name;
  const DbObject* solid = object_named(check, "bot", host_name, &solid_name);
  ASSERT_NE(solid, nullptr) << host_name;
  EXPECT_EQ(solid_name, "s." + region_name);
}

TEST(ScriptNamesProperty, RandomHostNamesNeverActAsSyntax) {
  std::mt19937 random(0x5eed);
  constexpr std::size_t kParts = 3;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Model model = random_model(random, kParts);
    const vedo_test::Conversion run = vedo_test::convert_model(
        model.file.dump(), PluginHarness::session(vedo_test::every_field()));
    ASSERT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"})
        << model.file.dump();
    const CheckResult& check = run.check;
    ASSERT_TRUE(check.ok) << model.file.dump();
    EXPECT_EQ(check.objects.size(), 2 * kParts + 2) << check.database;
    for (std::size_t i = 0; i < kParts; ++i) expect_region_and_solid(check, model, i);

    std::string assembly_name;
    ASSERT_NE(object_named(check, "comb", model.assembly, &assembly_name), nullptr)
        << check.database;
    ASSERT_GE(assembly_name.size(), 2u);
    EXPECT_EQ(assembly_name.substr(assembly_name.size() - 2), ".c");
    EXPECT_TRUE(is_db_name_of(assembly_name.substr(0, assembly_name.size() - 2), model.assembly))
        << assembly_name;
    ASSERT_EQ(check.objects.count("top"), 1u) << check.database;
    const std::vector<std::string> top_tree =
        vedo_test::split_tcl_list(check.objects.at("top").field("tree"));
    ASSERT_EQ(top_tree.size(), 3u);
    EXPECT_EQ(top_tree[1], assembly_name);
  }
}

// --- Whole names, one object each ----------------------------------------------

struct ModelName {
  std::string host;    // as the model file gives it (UTF-8)
  std::string narrow;  // the host's narrow text of it, in its language
  std::string db_name; // the database name it must get
};

struct NamesCase {
  const char* name;
  const char* language;
  ModelName assembly;
  std::vector<ModelName> parts; // its members, each a triangle of its own
  std::string map_file;         // none when empty
};

class WholeNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(WholeNames, EveryModelGetsItsOwnObjectsUnderItsWholeName) {
  const NamesCase& c = GetParam();
  Json models = Json::object();
  Json features = Json::array();
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    models[c.parts[i].host] = part("STEEL", static_cast<double>(i + 1));
    features.push_back(vedo_test::component(static_cast<int>(i + 1), c.parts[i].host));
  }
  models[c.assembly.host] = {{"type", "assembly"}, {"features", features}};
  Json file = vedo_test::model_file(models, c.assembly.host);
  file["language"] = c.language;
  PluginHarness harness(file.dump());
  if (!c.map_file.empty()) std::ofstream(harness.path("names.txt"), std::ios::binary) << c.map_file;
  const vedo_test::Conversion run = vedo_test::convert_model(
      harness, PluginHarness::session(
                   vedo_test::every_field({{"log_file", "run.log"},
                                           {"name_file", c.map_file.empty() ? "" : "names.txt"}}),
                   {}, {}, "Full trace"));
  ASSERT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"});
  const CheckResult& check = run.check;
  ASSERT_TRUE(check.ok);
  EXPECT_EQ(check.objects.size(), 2 * c.parts.size() + 2) << check.database;
  const std::string& log = run.log;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const ModelName& p = c.parts[i];
    ASSERT_EQ(check.objects.count(p.db_name), 1u) << p.db_name << "\n" << check.database;
    const DbObject& region = check.objects.at(p.db_name);
    EXPECT_EQ(region.field("region"), "yes");
    EXPECT_EQ(region.attributes.at("Vedo_Name"), p.narrow);
    ASSERT_EQ(check.objects.count("s." + p.db_name), 1u) << check.database;
    const DbObject& solid = check.objects.at("s." + p.db_name);
    EXPECT_EQ(solid.attributes.at("Vedo_Name"), p.narrow);
    EXPECT_EQ(vedo_test::split_tcl_list(solid.field("V")).front(),
              std::to_string(i + 1) + ".0 0.0 0.0");
    EXPECT_NE(log.find("Processing assembly member " + p.narrow + "\n"), std::string::npos);
  }
  const std::string combination = c.assembly.db_name + ".c";
  ASSERT_EQ(check.objects.count(combination), 1u) << check.database;
  EXPECT_EQ(check.objects.at(combination).attributes.at("Vedo_Name"), c.assembly.narrow);
  EXPECT_EQ(vedo_test::split_tcl_list(check.objects.at("top").field("tree")).at(1), combination);
  EXPECT_NE(log.find("Output top level object (" + c.assembly.narrow + ")\n"), std::string::npos);
}

const std::string kAcute = "\xC3\xA9";       // U+00E9 in UTF-8
const std::string kAcute1252 = "\xE9";       // and in windows-1252
const std::string kMiddle = "\xE4\xB8\xAD";  // U+4E2D
const std::string kWriting = "\xE6\x96\x87"; // U+6587
const std::string kFirst = "\xE7\x94\xB2";   // U+7532
const std::string kSecond = "\xE4\xB9\x99";  // U+4E59

// A model of a UTF-8 host, whose narrow text is the name as the file gives it.
ModelName utf8(const std::string& host, const std::string& db_name) {
  return {host, host, db_name};
}

std::string underscores(std::size_t count) { return std::string(count, '_'); }

INSTANTIATE_TEST_SUITE_P(
    Names, WholeNames,
    ::testing::Values(
        // 35 bytes each in UTF-8: the two share their first 34.
        NamesCase{"AccentsPastThirtyOneBytes",
                  "UTF-8",
                  utf8("ASM", "asm"),
                  {utf8(repeat(kAcute, 17) + "A", underscores(34) + "a"),
                   utf8(repeat(kAcute, 17) + "B", underscores(34) + "b")},
                  ""},
        // 93 bytes each; every byte sanitises to an underscore, so the three
        // names differ by their suffixes alone.
        NamesCase{"CjkNamesOfThirtyOneCharacters",
                  "UTF-8",
                  utf8(repeat(kWriting, 31), underscores(93) + "_2"),
                  {utf8(repeat(kMiddle, 30) + kFirst, underscores(93)),
                   utf8(repeat(kMiddle, 30) + kSecond, underscores(93) + "_1")},
                  ""},
        NamesCase{"SingleByteLanguage",
                  "windows-1252",
                  utf8("ASM", "asm"),
                  {{repeat(kAcute, 30) + "A", repeat(kAcute1252, 30) + "A", underscores(30) + "a"},
                   {repeat(kAcute, 30) + "B", repeat(kAcute1252, 30) + "B", underscores(30) + "b"}},
                  ""},
        NamesCase{"MapNameIsAnotherPartsSolid",
                  "UTF-8",
                  utf8("ASM", "asm"),
                  {utf8("P100", "s.bolt"), utf8("BOLT", "bolt_1")},
                  "P100 s.bolt\n"},
        NamesCase{"MapNameIsTheAssemblysCombination",
                  "UTF-8",
                  utf8("ASM", "asm_1"),
                  {utf8("P200", "asm.c"), utf8("NUT", "nut")},
                  "P200 asm.c\n"},
        // The part's solid and the assembly's combination would both be "s.c".
        NamesCase{"PartCInAssemblyS",
                  "UTF-8",
                  utf8("S", "s_1"),
                  {utf8("C", "c"), utf8("BOLT", "bolt")},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
