// The stand-in host's model file: every field read, every mistake refused
// with the file, the JSON path and what is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "vedo_host/model.h"

namespace {

using ::testing::StartsWith;
using vedo_host::Axis;
using vedo_host::load_model_file;
using vedo_host::Matrix4;
using vedo_host::ModelFile;
using vedo_host::ModelFileError;
using vedo_host::parse_model_file;
using vedo_host::Vec3;

namespace fs = std::filesystem;

// The text stops after a comma with the outer object still open. A caller must therefore add at
// least one key and the closing brace: kHead followed by "modles": {}} makes a whole file, while
// kHead followed by a bare brace would not be JSON.
const std::string kHead = R"({"format": "vedo-host-model/1", )";

// A file holding the one part "P" with `body` after its type.
std::string part_file(const std::string& body) {
  // The body comes straight after a comma, so it must hold at least one key, with no comma at its
  // end and its own brackets balanced. The three braces added here close the part, "models" and
  // the file. The paths in the expected messages begin with models.P because of this wrapping.
  return kHead + R"("models": {"P": {"type": "part", )" + body + "}}}";
}

// Three vertices with three matching normals, without the braces around them, so that a case can
// add its own "facets". Valid corner indices are 0 to 2, which makes 3 the first one refused at
// the upper end and -1 the first at the lower.
const std::string kTriangle =
    R"("vertices": [[0,0,0],[1,0,0],[0,1,0]], "normals": [[0,0,1],[0,0,1],[0,0,1]])";

// Turns a refusal into a string, so that a test can compare the message directly. The base
// directory matters to texts that list mesh files, and the others leave it empty. An exception of
// another type is not caught here: it reaches GoogleTest and fails the test.
std::string error_of(const std::string& json, const std::string& base_dir = "") {
  try {
    parse_model_file(json, "model.json", base_dir);
  } catch (const ModelFileError& error) {
    // The message is copied into the returned string while the exception still exists; a pointer
    // from what() must not outlive it.
    return error.what();
  }
  // Stands for a file that was accepted. The expected messages start with "model.json: ", so this
  // answer cannot match one of them by accident, and a failure shows plainly that nothing was
  // refused.
  return "(loaded)";
}

using vedo_test::TempDir;

// One row of the table of refused files. The message is compared whole, so a row fixes the file
// label, the JSON path and the reason, down to the punctuation.
struct BadFile {
  // Serves as the printed label and, through the name generator at the end of the table, as the
  // test's name. Two rows must still differ once their spaces and punctuation have become
  // underscores.
  const char* what;
  std::string json;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. Printing the label alone keeps the JSON out of the test output, where one row holds a
// name of ten megabytes.
void PrintTo(const BadFile& bad_file, std::ostream* out) { *out << bad_file.what; }

// The fixture adds no state; it exists to tie the rows to the one test body below.
class BadModelFile : public ::testing::TestWithParam<BadFile> {};

// The whole message is compared, not just a part of it, so changing any wording in the loader
// means changing the matching rows here.
TEST_P(BadModelFile, IsRefusedWithPathAndReason) {
  EXPECT_EQ(error_of(GetParam().json), GetParam().message);
}

// Tells apart the ways of measuring a name. The 30 letters and one emoji are 31 code points and 34
// bytes, but 30 + 2 = 32 UTF-16 units, one more than the limit. A check that counted code points
// would wrongly let this name through.
const std::string kName32 =
    std::string(30, 'A') + "\xF0\x9F\x98\x80"; // a surrogate pair at the end

// Builds the long inputs and the shortened echoes expected in return. Zero repetitions or an empty
// text give an empty string.
std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  // The final size is known beforehand, so the string is allocated once. For the longest name that
  // is 4 bytes times 2,500,000, or 10 MB, which would otherwise be copied again and again as the
  // string grew.
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Messages echo 64 characters of a key or value, then "...".
const std::string kGrin = "\xF0\x9F\x98\x80"; // four bytes
// The closing quote is left out, so the parser runs to the end of the text inside a string. The
// position it reports is one past the last character, hence size() + 1 in the row. The opening
// quote counts towards the 64 echoed characters, which leaves room for 63 of the 1000 letters.
// This definition must stay below kHead, since strings at namespace scope are initialised in the
// order they are written.
const std::string kUnterminated = kHead + R"("current": ")" + std::string(1000, 'x');

// Paths join keys with dots and count array entries from 0, so features[2] is the third feature. A
// missing key is named as if it were there. When two entries clash, the later one is blamed and
// the earlier one quoted: "bolt" is refused because of "BOLT". A cycle is reported at the
// component that closes it, for A > B > A the one inside B. Echoes are cut by characters, not
// bytes: 64 emoji are 256 bytes, and 1 followed by 400 zeros is shown as 1 and 63 zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, BadModelFile,
    ::testing::Values(
        BadFile{"not an object", "[1]", "model.json: expected a JSON object"},
        BadFile{"format missing", "{}", "model.json: format: missing"},
        BadFile{"bad format", R"({"format": "vedo-host-model/2"})",
                R"(model.json: format: expected "vedo-host-model/1")"},
        BadFile{"unknown key at top", kHead + R"("modles": {}})",
                "model.json: modles: unknown key"},
        BadFile{"unknown key in a model", part_file(R"("colour": 1)"),
                "model.json: models.P.colour: unknown key"},
        BadFile{"unknown key in a feature",
                part_file(R"("features": [{"id": 1, "type": 911, "name": "x"}])"),
                "model.json: models.P.features[0].name: unknown key"},
        BadFile{"unknown key in a fault",
                kHead + R"("faults": [{"call": "ProMdlCurrentGet", "answer": -1, "when": 1}]})",
                "model.json: faults[0].when: unknown key"},
        BadFile{"unknown key in a tessellation",
                part_file(R"("tessellation": {"empty": true, "chord": 1})"),
                "model.json: models.P.tessellation.chord: unknown key"},
        BadFile{"repeated key", kHead + R"("models": {"P": {"type": 2}, "P": {"type": 2}}})",
                "model.json: models.P: repeated key"},
        BadFile{"repeated key inside an array",
                part_file(R"("features": [{"id": 1, "type": 1}, {"id": 2, "id": 3, "type": 1}])"),
                "model.json: models.P.features[1].id: repeated key"},
        BadFile{"feature type not an integer",
                kHead +
                    R"("models": {"BRACKET": {"type": "part", "features": [)"
                    R"({"id": 1, "type": 1}, {"id": 2, "type": 1}, {"id": 3, "type": "hole"}]}}})",
                "model.json: models.BRACKET.features[2].type: expected an integer"},
        BadFile{"real where an integer is expected",
                part_file(R"("features": [{"id": 1.5, "type": 1}])"),
                "model.json: models.P.features[0].id: expected an integer"},
        BadFile{"nan where an integer is expected",
                part_file(R"("features": [{"id": "nan", "type": 1}])"),
                "model.json: models.P.features[0].id: expected an integer"},
        BadFile{"integer out of range", part_file(R"("features": [{"id": 2147483648, "type": 1}])"),
                "model.json: models.P.features[0].id: integer out of range"},
        BadFile{"feature id missing", part_file(R"("features": [{"type": 1}])"),
                "model.json: models.P.features[0].id: missing"},
        BadFile{"repeated feature id",
                part_file(R"("features": [{"id": 7, "type": 1}, {"id": 7, "type": 2}])"),
                "model.json: models.P.features[1].id: repeated feature id 7"},
        BadFile{"number beyond a double in an object",
                part_file(R"("mass": {"volume": 1e400, "density": 1, "mass": 1})"),
                "model.json: models.P.mass.volume: number 1e400 out of range"},
        BadFile{
            "number beyond a double in a list",
            part_file(R"("tessellation": {"surfaces": [{"vertices": [[0,0,0],[0,0,-1e400]]}]})"),
            "model.json: models.P.tessellation.surfaces[0].vertices[1][2]: number -1e400 out of range"},
        BadFile{"number beyond a double at the top", "1e999",
                "model.json: number 1e999 out of range"},
        BadFile{"other text than a number",
                part_file(R"("mass": {"volume": "infinity", "density": 1, "mass": 1})"),
                "model.json: models.P.mass.volume: expected a number"},
        BadFile{"bad model type", kHead + R"("models": {"P": {"type": "drawing"}}})",
                R"(model.json: models.P.type: expected "part", "assembly" or an integer)"},
        BadFile{"model type missing", kHead + R"("models": {"P": {}}})",
                "model.json: models.P.type: missing"},
        BadFile{
            "vertex of two numbers",
            part_file(
                R"("tessellation": {"surfaces": [{"vertices": [[0,0]], "normals": [[0,0,1]], "facets": []}]})"),
            "model.json: models.P.tessellation.surfaces[0].vertices[0]: expected 3 numbers"},
        BadFile{
            "facet index past the vertices",
            part_file(R"("tessellation": {"surfaces": [{)" + kTriangle +
                      R"(, "facets": [[0,1,3]]}]})"),
            "model.json: models.P.tessellation.surfaces[0].facets[0][2]: vertex index 3 out of range (3 vertices)"},
        BadFile{
            "negative facet index",
            part_file(R"("tessellation": {"surfaces": [{)" + kTriangle +
                      R"(, "facets": [[0,1,2],[-1,1,2]]}]})"),
            "model.json: models.P.tessellation.surfaces[0].facets[1][0]: vertex index -1 out of range (3 vertices)"},
        BadFile{
            "facet of four corners",
            part_file(R"("tessellation": {"surfaces": [{)" + kTriangle +
                      R"(, "facets": [[0,1,2,0]]}]})"),
            "model.json: models.P.tessellation.surfaces[0].facets[0]: expected 3 vertex indices"},
        BadFile{
            "fewer normals than vertices",
            part_file(R"("tessellation": {"surfaces": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]], )"
                      R"("normals": [[0,0,1],[0,0,1]], "facets": [[0,1,2]]}]})"),
            "model.json: models.P.tessellation.surfaces[0].normals: 2 normals for 3 vertices"},
        BadFile{
            "tessellation with nothing in it", part_file(R"("tessellation": {})"),
            R"(model.json: models.P.tessellation: expected "surfaces", "mesh_files" or "empty": true)"},
        BadFile{"empty tessellation with surfaces",
                part_file(R"("tessellation": {"empty": true, "surfaces": []})"),
                R"(model.json: models.P.tessellation.surfaces: not with "empty": true)"},
        BadFile{"name of 32 wide characters",
                kHead + R"("models": {")" + kName32 + R"(": {"type": 2}}})",
                "model.json: models." + kName32 + ": name longer than 31 wide characters"},
        BadFile{"ten-megabyte model name",
                kHead + R"("models": {")" + repeated(kGrin, 2'500'000) + R"(": {"type": 2}}})",
                "model.json: models." + repeated(kGrin, 64) +
                    "...: name longer than 31 wide characters"},
        BadFile{"unknown key of 65 characters", kHead + "\"" + std::string(65, 'k') + "\": 1}",
                "model.json: " + std::string(64, 'k') + "...: unknown key"},
        BadFile{"long name of no model",
                kHead + R"("models": {}, "current": ")" + repeated("\xC3\xA9", 100) + "\"}",
                "model.json: current: no model named \"" + repeated("\xC3\xA9", 64) + "...\""},
        BadFile{"long number beyond a double",
                part_file(R"("mass": {"volume": 1)" + std::string(400, '0') + "}"),
                "model.json: models.P.mass.volume: number 1" + std::string(63, '0') +
                    "... out of range"},
        BadFile{"long unterminated string", kUnterminated,
                "model.json: invalid JSON: parse error at line 1, column " +
                    std::to_string(kUnterminated.size() + 1) +
                    ": syntax error while parsing value - invalid string: missing closing quote; "
                    "last read: '\"" +
                    std::string(63, 'x') + "...'"},
        BadFile{"empty model name", kHead + R"("models": {"": {"type": 2}}})",
                "model.json: models.: empty name"},
        BadFile{"model name holding U+0000",
                kHead + R"("models": {"A\u0000B": {"type": 2}, "A\u0000C": {"type": 2}}})",
                R"(model.json: models.A\u0000B: name holds U+0000)"},
        BadFile{
            "model names equal apart from case",
            kHead + R"("models": {"BOLT": {"type": 2}, "Nut": {"type": 2}, "bolt": {"type": 2}}})",
            R"(model.json: models.bolt: same name as "BOLT" apart from letter case)"},
        BadFile{"accented model names equal apart from case",
                kHead + R"("models": {"\u00C9CROU": {"type": 2}, "\u00E9crou": {"type": 2}}})",
                "model.json: models.\xC3\xA9"
                "crou: same name as \"\xC3\x89"
                "CROU\" apart from letter case"},
        BadFile{"model names equal after full case folding",
                kHead + R"("models": {"STRASSE": {"type": 2}, "Stra\u00DFe": {"type": 2}}})",
                "model.json: models.Stra\xC3\x9F"
                "e: same name as \"STRASSE\" apart from letter case"},
        BadFile{"current naming no model",
                kHead + R"("current": "Q", "models": {"P": {"type": 2}}})",
                R"(model.json: current: no model named "Q")"},
        BadFile{"component naming no model",
                kHead + R"("models": {"A": {"type": "assembly", "features": [)"
                        R"({"id": 1, "type": 1000, "model": "NUT"}]}}})",
                R"(model.json: models.A.features[0].model: no model named "NUT")"},
        BadFile{"component without a model",
                kHead + R"("models": {"A": {"type": 1, "features": [{"id": 1, "type": 1000}]}}})",
                "model.json: models.A.features[0].model: missing"},
        BadFile{"placement on a feature that is no component",
                part_file(R"("features": [{"id": 1, "type": 911, "transform": []}])"),
                "model.json: models.P.features[0].transform: only for a component (type 1000)"},
        BadFile{
            "transform row of three",
            kHead +
                R"("models": {"P": {"type": 2}, "A": {"type": 1, "features": [{"id": 1, "type": 1000, )"
                R"("model": "P", "transform": [[1,0,0,0],[0,1,0],[0,0,1,0],[0,0,0,1]]}]}}})",
            "model.json: models.A.features[0].transform[1]: expected 4 numbers"},
        BadFile{
            "assembly placing itself through another",
            kHead +
                R"("models": {"A": {"type": 1, "features": [{"id": 1, "type": 1000, "model": "B"}]},)"
                R"( "B": {"type": 1, "features": [{"id": 2, "type": 1000, "model": "A"}]}}})",
            "model.json: models.B.features[0].model: component cycle A > B > A"},
        BadFile{
            "element with int and real",
            part_file(
                R"("features": [{"id": 1, "type": 1, "elements": [{"id": 5, "int": 1, "real": 2}]}])"),
            R"(model.json: models.P.features[0].elements[0].real: not with "int")"},
        BadFile{"element without a value",
                part_file(R"("features": [{"id": 1, "type": 1, "elements": [{"id": 5}]}])"),
                R"(model.json: models.P.features[0].elements[0]: expected "int" or "real")"},
        BadFile{"axis curve of another kind",
                part_file(R"("features": [{"id": 1, "type": 1, "axes": [{"curve": "spline"}]}])"),
                R"(model.json: models.P.features[0].axes[0].curve: expected "arc" or null)"},
        BadFile{"unknown language", kHead + R"("language": "UTF-9"})",
                R"(model.json: language: no ICU converter named "UTF-9")"},
        BadFile{
            "language of two bytes a character", kHead + R"("language": "UTF-16"})",
            R"(model.json: language: "UTF-16" is not a byte encoding in which ASCII stands for itself)"},
        BadFile{
            "language of four bytes a character", kHead + R"("language": "UTF-32BE"})",
            R"(model.json: language: "UTF-32BE" is not a byte encoding in which ASCII stands for itself)"},
        BadFile{
            "language writing ASCII otherwise", kHead + R"("language": "ibm-037"})",
            R"(model.json: language: "ibm-037" is not a byte encoding in which ASCII stands for itself)"},
        BadFile{
            "language writing a plus sign otherwise", kHead + R"("language": "UTF-7"})",
            R"(model.json: language: "UTF-7" is not a byte encoding in which ASCII stands for itself)"},
        BadFile{"wchar width as text", kHead + R"("toolkit": {"wchar_width": "2"}})",
                "model.json: toolkit.wchar_width: expected an integer"},
        BadFile{"wchar width of none", kHead + R"("toolkit": {"wchar_width": 0}})",
                "model.json: toolkit.wchar_width: expected a positive integer"},
        BadFile{"negative wchar width", kHead + R"("toolkit": {"wchar_width": -1}})",
                "model.json: toolkit.wchar_width: expected a positive integer"},
        BadFile{"units without inches", kHead + R"("units": {"code": 11, "name": "mm"}})",
                "model.json: units.inches: missing"},
        BadFile{"fault of an unknown operation",
                kHead + R"("faults": [{"call": "ProPartTesselate", "answer": -1}]})",
                R"(model.json: faults[0].call: no host operation named "ProPartTesselate")"},
        BadFile{"fault with neither answer nor absent",
                kHead + R"("faults": [{"call": "ProMdlCurrentGet", "absent": false}]})",
                R"(model.json: faults[0]: expected "answer" or "absent": true)"},
        BadFile{"fault with answer and absent",
                kHead + R"("faults": [{"call": "ProMdlCurrentGet", "absent": true, "answer": 0}]})",
                R"(model.json: faults[0].answer: not with "absent": true)"},
        BadFile{"fault filter naming no model",
                kHead + R"("faults": [{"call": "ProPartTessellate", "model": "Q", "answer": -1}]})",
                R"(model.json: faults[0].model: no model named "Q")"},
        BadFile{"negative skip",
                kHead + R"("faults": [{"call": "ProMdlCurrentGet", "answer": -1, "skip": -1}]})",
                "model.json: faults[0].skip: expected a non-negative integer"},
        BadFile{
            "suppressed on another operation",
            kHead + R"("faults": [{"call": "ProFeatureResume", "answer": -1, "suppressed": [1]}]})",
            "model.json: faults[0].suppressed: only for ProFeatureSuppress"},
        BadFile{"status on another operation",
                kHead + R"("faults": [{"call": "ProUIDialogCreate", "answer": -1, "status": 1}]})",
                "model.json: faults[0].status: only for ProUIDialogActivate"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
      // GoogleTest takes letters, digits and underscores in the name of a parameterised test and
      // stops the program on a repeated one. "not an object" becomes not_an_object, so "a-b" and
      // "a b" could not both be labels.
      std::string name;
      // The cast to unsigned char below is required: std::isalnum has undefined behaviour for a
      // negative value, which a plain char may hold for a byte outside ASCII.
      for (const char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Only the start of the message is fixed, since what follows the position is the JSON parser's own
// wording.
TEST(ModelFileText, NotJsonNamesTheParserPosition) {
  // Columns count from 1. The brace is column 1, the key with its quotes 2 to 9, the colon 10 and
  // the space 11, so the closing brace found where a value should be is column 12.
  EXPECT_THAT(error_of(R"({"format": })"),
              StartsWith("model.json: invalid JSON: parse error at line 1, column 12: "));
  // Text after a complete object is refused too. The quoted format fills columns 12 to 30, the
  // closing brace is 31 and the space 32, which puts the stray x at 33.
  EXPECT_THAT(error_of("{\"format\": \"vedo-host-model/1\"} x"),
              StartsWith("model.json: invalid JSON: parse error at line 1, column 33: "));
}

// The accepted side of the limit whose refused side is the 32-unit name in the table. Together the
// two pin the limit exactly, and a check that counted bytes would refuse this name.
TEST(ModelFileText, NameIsHeldToThirtyOneWideCharacters) {
  // 31 two-byte characters: 62 bytes, but 31 wide characters.
  std::string name;
  for (int i = 0; i < 31; ++i) name += "\xC3\xA9";
  const ModelFile file =
      parse_model_file(kHead + R"("models": {")" + name + R"(": {"type": 2}}})", "m.json", "");
  ASSERT_EQ(file.models.size(), 1u);
  // The name must come back as the same UTF-8 bytes: measuring it in wide characters must not
  // change how it is kept.
  EXPECT_EQ(file.models[0].name, name);
}

// Goes through load_model_file rather than the parser, so the message begins with the path as it
// was passed in. The reason is the system's own text for a file that does not exist, and the
// comparison depends on that wording.
TEST(ModelFileText, MissingFileGivesTheSystemReason) {
  const TempDir dir;
  const std::string path = dir.path("none.json");
  try {
    load_model_file(path);
    // The check sits in the catch block, so without this line a load that succeeded would pass the
    // test unnoticed.
    FAIL() << "loaded a missing file";
  } catch (const ModelFileError& error) {
    EXPECT_EQ(std::string(error.what()), path + ": cannot open: No such file or directory");
  }
}

// Gives little more than the required keys and checks what stands in for the rest. Model A names P
// before P has been defined, so the file also shows that a component may refer to a model further
// down.
TEST(ModelFileText, MinimalFileTakesTheDefaults) {
  const ModelFile file = parse_model_file(
      kHead + R"("models": {"A": {"type": 1, "features": [{"id": 3, "type": 1000, "model": "P"}]},)"
              R"( "P": {"type": 2, "features": [{"id": 4, "type": 911}]}},)"
              R"( "faults": [{"call": "ProMdlCurrentGet", "answer": -8}]})",
      "m.json", "");
  EXPECT_EQ(file.path, "m.json");
  // With no "current" key the field stays unset; the loader does not choose the first model in its
  // place.
  EXPECT_FALSE(file.current.has_value());
  EXPECT_FALSE(file.units.has_value());
  EXPECT_EQ(file.language, "UTF-8");
  EXPECT_EQ(file.wchar_width, 2);

  const auto& assembly = *file.find("A");
  EXPECT_FALSE(assembly.exploded);
  EXPECT_FALSE(assembly.mass.has_value());
  // A component without a "transform" is placed by the identity, which leaves the model where its
  // own coordinates put it.
  const Matrix4 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  EXPECT_EQ(assembly.features[0].transform, identity);

  const auto& part = *file.find("P");
  EXPECT_FALSE(part.tessellation.present);
  EXPECT_FALSE(part.surface_props.has_value());
  EXPECT_FALSE(part.material.has_value());
  EXPECT_EQ(part.features[0].status, 0);
  // An absent "elements" key is kept apart from an empty list: here the flag is false, while the
  // feature with "elements": [] in the full file has it true and no entries.
  EXPECT_FALSE(part.features[0].has_elements);

  const auto& fault = file.faults[0];
  EXPECT_EQ(fault.skip, 0);
  EXPECT_FALSE(fault.times.has_value());
  EXPECT_FALSE(fault.absent);
  // The answer is the number from the file, sign included. It has no default to fall back on: a
  // fault with neither "answer" nor "absent": true is refused in the table above.
  EXPECT_EQ(fault.answer, -8);
  // The five filters are checked together, so a single one that is set fails this line without
  // saying which it was.
  EXPECT_FALSE(fault.model || fault.feature || fault.dialog || fault.component || fault.text);
}

// Two files that both lead to no triangles must stay distinguishable. "empty": true reads as no
// tessellation present, while an empty "surfaces" list reads as one that is present and has
// nothing in it.
TEST(ModelFileText, EmptyTessellationDiffersFromOneWithoutSurfaces) {
  const ModelFile file = parse_model_file(
      kHead +
          R"("models": {"E": {"type": 2, "tessellation": {"empty": true, "refuse_angle_below": 0.5}},)"
          R"( "N": {"type": 2, "tessellation": {"surfaces": []}}}})",
      "m.json", "");
  const auto& empty = file.find("E")->tessellation;
  EXPECT_FALSE(empty.present);
  // The refusal limit is read even beside "empty": true. What the table refuses next to that key
  // is a "surfaces" list.
  EXPECT_EQ(empty.refuse_angle_below, 0.5);
  const auto& none = file.find("N")->tessellation;
  EXPECT_TRUE(none.present);
  EXPECT_TRUE(none.surfaces.empty());
  EXPECT_FALSE(none.refuse_error_above.has_value());
}

// JSON has no literal for these values, so the file spells them as the strings "nan", "inf" and
// "-inf". Each kind of real field gets one here. The table holds the other side: "infinity" is
// refused as a number, and "nan" is refused where an integer is expected.
TEST(ModelFileText, NanAndInfinityStandWhereverNumbersDo) {
  const ModelFile file = parse_model_file(
      kHead +
          R"("units": {"code": 11, "name": "mm", "inches": "inf"}, "models": {)"
          R"("P": {"type": 2, "tessellation": {"refuse_error_above": "-inf", "surfaces": [)"
          R"({"vertices": [["nan", "inf", "-inf"]], "normals": [[0, 0, "nan"]], "facets": []}]},)"
          R"( "surface_props": {"color": ["nan", 0, 0]}, "material": {"name": "S", "density": "inf"},)"
          R"( "mass": {"volume": "nan", "density": 1, "mass": "-inf"},)"
          R"( "features": [{"id": 1, "type": 1, "elements": [{"id": 2, "real": "nan"}],)"
          R"( "dimensions": [{"type": 4, "value": "inf"}], "axes": [{"line": [[0,0,"-inf"],[0,0,0]]}]}]},)"
          R"( "A": {"type": 1, "features": [{"id": 1, "type": 1000, "model": "P",)"
          R"( "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],["nan",0,0,1]]}]}}})",
      "m.json", "");
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(file.units->inches, inf);
  const auto& part = *file.find("P");
  // The limit is optional, so this passes only if it is set and also equal to minus infinity.
  EXPECT_EQ(part.tessellation.refuse_error_above, -inf);
  const Vec3& vertex = part.tessellation.surfaces[0].vertices[0];
  // NaN is unequal to everything, itself included, so EXPECT_EQ could never pass here and
  // std::isnan has to be asked instead.
  EXPECT_TRUE(std::isnan(vertex[0]));
  EXPECT_EQ(vertex[1], inf);
  EXPECT_EQ(vertex[2], -inf);
  EXPECT_TRUE(std::isnan(part.tessellation.surfaces[0].normals[0][2]));
  EXPECT_TRUE(std::isnan(part.surface_props->color[0]));
  EXPECT_EQ(part.material->density, inf);
  EXPECT_TRUE(std::isnan(part.mass->volume));
  EXPECT_EQ(part.mass->mass, -inf);
  EXPECT_TRUE(std::isnan(part.features[0].elements[0].real_value));
  EXPECT_EQ(part.features[0].dimensions[0].value, inf);
  EXPECT_EQ(part.features[0].axes[0].end1[2], -inf);
  // The index [3][0] is the first number of the fourth row, where the JSON above puts "nan";
  // reading the matrix by columns would find 0 there.
  EXPECT_TRUE(std::isnan(file.find("A")->features[0].transform[3][0]));
}

// One file giving every key, read back field by field.
const char* const kFullFile = R"({
  "format": "vedo-host-model/1",
  "current": "TOP",
  "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
  "language": "windows-1252",
  "toolkit": {"wchar_width": 4},
  "models": {
    "TOP": {"type": "assembly", "exploded": true,
            "mass": {"volume": 1.0, "density": 2.0, "mass": 3.0},
            "features": [
              {"id": 40, "type": 1000, "status": 5, "model": "BOLT",
               "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[10,0,0,1]]},
              {"id": 41, "type": 923}
            ]},
    "BOLT": {"type": "part",
             "tessellation": {"refuse_error_above": 0.5, "refuse_angle_below": 0.25,
                "surfaces": [
                {"vertices": [[0,0,0],[1,0,0],[0,1,0],[1,1,0]],
                 "normals":  [[0,0,1],[0,0,1],[0,0,1],[0,0,-1]],
                 "facets":   [[0,1,2],[2,1,3]]}]},
             "surface_props": {"ambient": 0.1, "diffuse": 0.3, "specular": 0.7, "shininess": 1.0,
                               "highlight": 0.2, "transparency": 0.4, "color": [1.0, 0.5, 0.0]},
             "material": {"name": "STEEL", "density": 7.85e-9},
             "mass": {"volume": 4.0, "density": 7.85e-9, "mass": 5.0},
             "features": [
               {"id": 5, "type": 911, "status": 0,
                "elements": [{"id": 1672, "int": 24}, {"id": 82, "real": 6.0}],
                "dimensions": [{"type": 4, "value": 6.0}],
                "axes": [{"line": [[0,0,20],[0,0,0]]}, {"curve": "arc"}, {"curve": null}]},
               {"id": 6, "type": 917, "elements": []}
             ]},
    "ODD": {"type": 7}
  },
  "faults": [
    {"call": "ProPartTessellate", "model": "BOLT", "skip": 1, "times": 2, "answer": -1},
    {"call": "ProFeatureSuppress", "feature": 5, "suppressed": [5, 6], "answer": -13},
    {"call": "ProUIDialogActivate", "dialog": "vedo_slv", "status": 3, "answer": 0},
    {"call": "ProUILabelTextSet", "component": "curr_proc", "text": "Conv", "absent": true}
  ]
})";

// Values that could be mixed up differ from one another, such as volume 1, density 2 and mass 3,
// so a field filled from the wrong key shows. The ASSERT lines come before the indexing and
// dereferencing that rely on them, because they end the test instead of letting it read past the
// end.
TEST(ModelFileText, EveryKeyIsRead) {
  const ModelFile file = parse_model_file(kFullFile, "full.json", "");
  EXPECT_EQ(file.current, "TOP");
  ASSERT_TRUE(file.units.has_value());
  EXPECT_EQ(file.units->code, 11);
  EXPECT_EQ(file.units->name, "millimeter");
  // An exact comparison is right here: the file and this line hold the same decimal text, and both
  // are rounded to the same nearest double.
  EXPECT_EQ(file.units->inches, 0.03937007874015748);
  // The language and the width of 4 both differ from the defaults UTF-8 and 2, so a key that was
  // ignored would not go unnoticed.
  EXPECT_EQ(file.language, "windows-1252");
  EXPECT_EQ(file.wchar_width, 4);

  ASSERT_EQ(file.models.size(), 3u);
  // Sorting by name would give BOLT, ODD, TOP. The lookups by index further down depend on the
  // order of the file.
  EXPECT_EQ(file.models[0].name, "TOP"); // file order, not sorted
  EXPECT_EQ(file.models[1].name, "BOLT");
  // A type given as a number is kept as it is, even one that is neither a part nor an assembly.
  // The words "assembly" and "part" are turned into 1 and 2.
  EXPECT_EQ(file.models[2].type, 7);

  const auto& top = file.models[0];
  EXPECT_EQ(top.type, 1);
  EXPECT_TRUE(top.exploded);
  EXPECT_EQ(top.mass->volume, 1.0);
  EXPECT_EQ(top.mass->density, 2.0);
  EXPECT_EQ(top.mass->mass, 3.0);
  ASSERT_EQ(top.features.size(), 2u);
  const auto& component = top.features[0];
  EXPECT_EQ(component.id, 40);
  EXPECT_EQ(component.type, 1000);
  EXPECT_EQ(component.status, 5);
  EXPECT_EQ(component.model, "BOLT");
  // Each inner list is one row of the JSON, so the shift by 10 stands in the fourth row rather
  // than in the fourth column.
  const Matrix4 placement{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
  EXPECT_EQ(component.transform, placement);
  // An assembly may also hold features that are not components. This one has no "model", which is
  // required for type 1000 alone.
  EXPECT_EQ(top.features[1].type, 923);

  const auto& bolt = file.models[1];
  EXPECT_EQ(bolt.type, 2);
  const auto& tessellation = bolt.tessellation;
  EXPECT_TRUE(tessellation.present);
  EXPECT_EQ(tessellation.refuse_error_above, 0.5);
  EXPECT_EQ(tessellation.refuse_angle_below, 0.25);
  ASSERT_EQ(tessellation.surfaces.size(), 1u);
  const auto& surface = tessellation.surfaces[0];
  EXPECT_EQ(surface.vertices, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
  // There is one normal for each vertex, in the same order. The last points the other way, so a
  // list that was reversed or filled with a single value would show.
  EXPECT_EQ(surface.normals, (std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}}));
  // Corners are indices into the vertex list, counted from 0. The two triangles share vertices 1
  // and 2, so four vertices are enough for six corners, and the order of the corners is kept.
  EXPECT_EQ(surface.facets, (std::vector<std::array<int, 3>>{{0, 1, 2}, {2, 1, 3}}));

  const auto& props = *bolt.surface_props;
  EXPECT_EQ(props.ambient, 0.1);
  EXPECT_EQ(props.diffuse, 0.3);
  EXPECT_EQ(props.specular, 0.7);
  EXPECT_EQ(props.shininess, 1.0);
  EXPECT_EQ(props.highlight, 0.2);
  EXPECT_EQ(props.transparency, 0.4);
  EXPECT_EQ(props.color, (Vec3{1.0, 0.5, 0.0}));
  EXPECT_EQ(bolt.material->name, "STEEL");
  EXPECT_EQ(bolt.material->density, 7.85e-9);
  EXPECT_EQ(bolt.mass->volume, 4.0);
  EXPECT_EQ(bolt.mass->mass, 5.0);

  ASSERT_EQ(bolt.features.size(), 2u);
  const auto& hole = bolt.features[0];
  EXPECT_TRUE(hole.has_elements);
  ASSERT_EQ(hole.elements.size(), 2u);
  EXPECT_EQ(hole.elements[0].id, 1672);
  // The flag tells which value field to read: int_value for an element given with "int",
  // real_value for one given with "real". A file cannot give both, as the table shows.
  EXPECT_TRUE(hole.elements[0].is_int);
  EXPECT_EQ(hole.elements[0].int_value, 24);
  EXPECT_EQ(hole.elements[1].id, 82);
  EXPECT_FALSE(hole.elements[1].is_int);
  EXPECT_EQ(hole.elements[1].real_value, 6.0);
  ASSERT_EQ(hole.dimensions.size(), 1u);
  EXPECT_EQ(hole.dimensions[0].type, 4);
  EXPECT_EQ(hole.dimensions[0].value, 6.0);
  ASSERT_EQ(hole.axes.size(), 3u);
  EXPECT_EQ(hole.axes[0].kind, Axis::Kind::line);
  // The ends keep the order of the file, so the direction from z = 20 down to z = 0 survives the
  // reading.
  EXPECT_EQ(hole.axes[0].end1, (Vec3{0, 0, 20}));
  EXPECT_EQ(hole.axes[0].end2, (Vec3{0, 0, 0}));
  EXPECT_EQ(hole.axes[1].kind, Axis::Kind::arc);
  // "curve": null is a value of its own: the axis still counts among the three, marked as having
  // no curve, instead of being dropped.
  EXPECT_EQ(hole.axes[2].kind, Axis::Kind::missing);
  EXPECT_TRUE(bolt.features[1].has_elements); // given, though empty
  EXPECT_TRUE(bolt.features[1].elements.empty());

  ASSERT_EQ(file.faults.size(), 4u);
  const auto& tessellate = file.faults[0];
  EXPECT_EQ(tessellate.call, "ProPartTessellate");
  EXPECT_EQ(tessellate.model, "BOLT");
  EXPECT_EQ(tessellate.skip, 1);
  EXPECT_EQ(tessellate.times, 2);
  EXPECT_EQ(tessellate.answer, -1);
  EXPECT_EQ(file.faults[1].feature, 5);
  // The list of suppressed features is accepted for ProFeatureSuppress alone, just as "status"
  // below belongs to ProUIDialogActivate; on other operations the table has them refused.
  EXPECT_EQ(file.faults[1].suppressed, (std::vector<int>{5, 6}));
  EXPECT_EQ(file.faults[1].answer, -13);
  EXPECT_EQ(file.faults[2].dialog, "vedo_slv");
  EXPECT_EQ(file.faults[2].status, 3);
  // An answer of 0 is a real answer and must not be taken for one that was left out.
  EXPECT_EQ(file.faults[2].answer, 0);
  const auto& label = file.faults[3];
  EXPECT_EQ(label.component, "curr_proc");
  EXPECT_EQ(label.text, "Conv");
  // This fault makes the operation absent instead of giving it an answer; the two exclude each
  // other.
  EXPECT_TRUE(label.absent);
}

// The lookup compares names exactly, letter case included, although one file may not hold two
// names that differ in case alone. A name that is not found gives a null pointer.
TEST(ModelFileText, FindAnswersTheModelOfThatName) {
  ModelFile file = parse_model_file(kFullFile, "full.json", "");
  ASSERT_NE(file.find("BOLT"), nullptr);
  EXPECT_EQ(file.find("BOLT")->type, 2);
  EXPECT_EQ(file.find("bolt"), nullptr);
  // The pointer leads into the file itself, not to a copy, so the change must be visible to the
  // next lookup. std::as_const makes that lookup use the const access, which has to find the same
  // model.
  file.find("TOP")->exploded = false;
  EXPECT_FALSE(std::as_const(file).find("TOP")->exploded);
}

// Two facets of an ASCII STL; the loader must keep its six corners as given.
const char* const kStl = R"(solid two
facet normal 0 0 1
 outer loop
  vertex 0 0 0
  vertex 1 0 0
  vertex 0 1 0
 endloop
endfacet
facet normal 0 0 -1
 outer loop
  vertex 0 1 0
  vertex 1 0 0
  vertex 1 1 0
 endloop
endfacet
endsolid two
)";

// Two objects without normals: two surfaces, normals computed.
const char* const kObj = R"(o first
v 0 0 0
v 0 2 0
v 0 0 2
f 1 2 3
o second
v 5 0 0
v 6 0 0
v 5 0 1
v 6 0 1
f 4 5 7 6
)";

// Covers the order of the surfaces and what becomes of each mesh format. The STL brings its own
// normals, while the OBJ has none and needs them computed.
TEST(ModelFileMesh, EachMeshBecomesASurfaceAfterTheInlineOnes) {
  const TempDir dir;
  dir.write("two.stl", kStl);
  // One mesh lies beside the model file and one in a directory below it. Both are listed by
  // relative paths, which are resolved from the model file's directory and not from the working
  // directory.
  fs::create_directory(dir.path("meshes"));
  dir.write("meshes/objects.obj", kObj);
  const std::string model = dir.write(
      "model.json",
      part_file(R"("tessellation": {"surfaces": [{)" + kTriangle +
                R"(, "facets": [[0,1,2]]}], "mesh_files": ["two.stl", "meshes/objects.obj"]})"));

  const ModelFile file = load_model_file(model);
  const auto& surfaces = file.find("P")->tessellation.surfaces;
  // One inline surface, one from the STL and one for each of the two OBJ objects make four. They
  // follow the order of "mesh_files", which the indices below rely on.
  ASSERT_EQ(surfaces.size(), 4u);
  EXPECT_EQ(surfaces[0].facets.size(), 1u); // the inline one comes first

  const auto& stl = surfaces[1];
  // The corners (0,1,0) and (1,0,0) appear twice on purpose. Joining equal points would leave four
  // vertices, and a shared corner could not keep the opposite normals of its two facets.
  EXPECT_EQ(stl.vertices,
            (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}));
  // A facet's normal is repeated for its three corners, so two facets give six normals, in step
  // with the vertices.
  EXPECT_EQ(stl.normals, (std::vector<Vec3>{
                             {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}}));
  // With no shared corners the indices simply count up: facet k uses 3k, 3k + 1 and 3k + 2.
  EXPECT_EQ(stl.facets, (std::vector<std::array<int, 3>>{{0, 1, 2}, {3, 4, 5}}));

  const auto& first = surfaces[2];
  ASSERT_EQ(first.facets.size(), 1u);
  // The number of vertices is left open, but there must be as many normals, the same rule that the
  // table enforces for inline surfaces.
  ASSERT_EQ(first.normals.size(), first.vertices.size());
  for (const Vec3& normal : first.normals) {
    // The edges (0,2,0) and (0,0,2) have the cross product (4,0,0), which is (1,0,0) at unit
    // length. The absolute value accepts a normal on either side, and the tolerance allows for
    // rounding in the computation.
    EXPECT_NEAR(std::abs(normal[0]), 1.0, 1e-6); // the triangle lies in x = 0
    EXPECT_NEAR(normal[1], 0.0, 1e-6);
  }
  const auto& second = surfaces[3];
  // OBJ numbers vertices from 1 and carries on across objects, so 4 5 7 6 are the second object's
  // own four points, taken around the edge of the square.
  EXPECT_EQ(second.facets.size(), 2u); // the quad, triangulated
  ASSERT_EQ(second.normals.size(), second.vertices.size());
  // The square lies in y = 0, so its normals must point along y, to either side.
  for (const Vec3& normal : second.normals) EXPECT_NEAR(std::abs(normal[1]), 1.0, 1e-6);
}

// The text is parsed directly here, so the directory that holds the meshes is handed over as the
// base directory.
TEST(ModelFileMesh, UnreadableMeshFileIsRefusedAtItsEntry) {
  const TempDir dir;
  dir.write("junk.stl", "this is no mesh\n");
  const std::string prefix = "model.json: models.P.tessellation.mesh_files[1]: cannot read ";
  const std::string base = dir.path();
  // Both entries are unusable, one for its content and one because it does not exist. The first is
  // the one reported, so the result does not depend on how many bad entries follow. The message
  // quotes the name as the model file writes it, and the reader's reason after it is left open.
  EXPECT_THAT(
      error_of(part_file(R"("tessellation": {"mesh_files": ["junk.stl", "none.stl"]})"), base),
      StartsWith("model.json: models.P.tessellation.mesh_files[0]: cannot read \"junk.stl\": "));
  // Once the first entry can be read, the error has to move to index 1. The file is written only
  // now because the check above needs no good mesh.
  dir.write("good.stl", kStl);
  EXPECT_THAT(
      error_of(part_file(R"("tessellation": {"mesh_files": ["good.stl", "none.stl"]})"), base),
      StartsWith(prefix + "\"none.stl\": "));
  // An entry of the wrong type is a mistake in the JSON, not an unreadable mesh, so its message is
  // fixed in full and names no file.
  EXPECT_EQ(error_of(part_file(R"("tessellation": {"mesh_files": ["good.stl", 3]})"), base),
            "model.json: models.P.tessellation.mesh_files[1]: expected a string");
}

} // namespace
