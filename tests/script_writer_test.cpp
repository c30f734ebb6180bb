// The script writer: every record's exact text, the number renderings
// against printf, block boundaries and write failures.
#include "script_writer.h"

#include <gtest/gtest.h>

#include "tcl_checker.h"
#include "temp_dir.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Writes = std::function<void(ScriptWriter&)>;

// What `writes` puts into a file through a writer with `block_size`.
std::string render(const Writes& writes, std::size_t block_size = ScriptWriter::kDefaultBlockSize) {
  // The directory is named first so that it is still there when the file is read back in the
  // return statement.
  const vedo_test::TempDir dir("script-writer");
  const std::string path = dir.path("script.tcl");
  // The result of fopen is not checked here. The writer accepts a null file and answers false from
  // close(), so a file that could not be opened shows up in the expectation two lines down.
  ScriptWriter out(std::fopen(path.c_str(), "wb"), block_size);
  writes(out);
  // Closing must come before reading, because the last part of the text may still sit in the
  // writer's block until then. This is EXPECT and not ASSERT, since the fatal form returns without
  // a value and cannot be used in a function that returns a string.
  EXPECT_TRUE(out.close()) << std::strerror(out.error_number());
  return dir.read("script.tcl");
}

// Gives the C library's rendering, which serves as the reference for the writer's own number code.
// The buffer is ample for the three formats used here: the longest, %.25G, needs a sign, 25
// digits, a point and an exponent such as E-308, 32 characters in all. A format like %f could need
// over 300 and would be cut.
std::string printf_text(const char* format, double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Three points as x, y, z in a row. With the scale 2.0 from solid(), 1e10 is written as
// 2.000000000000e+10 and the final -0.0 keeps its sign, which the expected text of the "solid"
// case pins down.
const double kPoints[] = {0.0, 1.0, 2.0, -1.5, 0.25, 1e10, 3.0, 0.0, -0.0};
// Two corner triples with opposite winding. The record writes each triple backwards, so 0, 1, 2
// becomes {2 1 0} and 2, 1, 0 becomes {0 1 2}.
const int kTriangles[] = {0, 1, 2, 2, 1, 0};
// Two unit vectors. The point scale must not touch them: 0.6 is expected as 6.000000000000e-01
// although the points of the same record are doubled.
const double kNormals[] = {0.0, 0.0, 1.0, 0.6, 0.8, 0.0};
// One triple for each triangle, pointing into kNormals and reversed like the corners so that each
// normal stays with its corner: 0, 0, 1 is written {1 0 0} and 1, 1, 0 is written {0 1 1}.
const int kNormalIndices[] = {0, 0, 1, 1, 1, 0};

// Builds a record over the constant arrays above, so its pointers stay valid after the return. The
// arrays hold three points and two triangles; larger counts would read past their ends.
SolidRecord solid(std::size_t points, std::size_t triangles, bool normals) {
  // Zeroing the record leaves the normal pointers null and their count zero. Without normals the
  // expected text has no flags, N or fn part at all.
  SolidRecord s{};
  s.name = "s.bolt";
  s.points = kPoints;
  s.point_count = points;
  s.point_scale = 2.0;
  s.triangles = kTriangles;
  s.triangle_count = triangles;
  if (normals) {
    s.normals = kNormals;
    s.normal_count = 2;
    s.normal_indices = kNormalIndices;
  }
  return s;
}

// Four rows of four, with the translation 25.4, 0, -3.5 in the last column. The rotation part is a
// quarter turn about z rather than a symmetric matrix, so a transposed or reordered output would
// not match.
const double kMatrix[16] = {0, 1, 0, 25.4, -1, 0, 0, 0, 0, 0, 1, -3.5, 0, 0, 0, 1};

// One row of the record table: the label identifies the row in a failure, the function makes the
// calls, and the expected string holds every byte they should produce.
struct RecordCase {
  const char* label;
  Writes writes;
  std::string expected;
};

// The entries of kMatrix in array order as %.12e text. The leading space and the braces belong to
// it, so it can be appended directly after a member's name; a member without a matrix gets none of
// this, not even the space.
const std::string kMatrixText =
    " { 0.000000000000e+00 1.000000000000e+00 0.000000000000e+00 2.540000000000e+01"
    " -1.000000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00"
    " 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00 -3.500000000000e+00"
    " 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00}";

// Common start of both wrapper cases. The Tcl code keeps the name "top" if nothing has it, and
// otherwise tries top.0, top.1 and so on until one is free. If all up to top.999 are taken, the
// last condition is false and nothing is put. The text ends inside that condition's open brace, so
// each case appends the put line and the closing brace.
const std::string kWrapperHead =
    "set topname \"top\"\n"
    "if { ! [catch {get $topname} ret] } {\n"
    "  set num 0\n"
    "  while { $num < 1000 } {\n"
    "    set topname \"top.$num\"\n"
    "    if { [catch {get $topname} ret ] } {\n"
    "      break\n"
    "    }\n"
    "    incr num\n"
    "  }\n"
    "}\n"
    "if { [catch {get $topname} ret] } {\n";

// Builds the table afresh on each call. The lambdas capture the local leaves and shaders by value,
// because they run after this function has returned; a capture by reference would dangle.
std::vector<RecordCase> record_cases() {
  const AssemblyLeaf m1{"m1", false, nullptr};
  const AssemblyLeaf m2{"m2", true, nullptr};
  const AssemblyLeaf m3{"m3", false, kMatrix};
  // After the colour come pairs of a switch and a value, in the order tr, sh, di, sp. A value is
  // written only if its switch is true: this one gives an empty plastic list, and the next gives
  // "tr 0.5 sh 10 di 0.2 sp 0.6".
  RegionShader plain{{255, 128, 0}, false, 0.0, false, 0, false, 0.0, false, 0.0};
  RegionShader full{{1, 2, 3}, true, 0.5, true, 10, true, 0.2, true, 0.6};
  return {
      {"empty solid", [](ScriptWriter& o) { write_solid_record(o, solid(0, 0, false)); },
       "put {s.bolt} bot mode volume orient no V {  } F { }\n"},
      {"solid", [](ScriptWriter& o) { write_solid_record(o, solid(3, 2, false)); },
       "put {s.bolt} bot mode volume orient no V {  "
       "{0.000000000000e+00 2.000000000000e+00 4.000000000000e+00} "
       "{-3.000000000000e+00 5.000000000000e-01 2.000000000000e+10} "
       "{6.000000000000e+00 0.000000000000e+00 -0.000000000000e+00} } F { {2 1 0} {0 1 2} }\n"},
      {"solid with normals", [](ScriptWriter& o) { write_solid_record(o, solid(1, 2, true)); },
       "put {s.bolt} bot mode volume orient no V {  "
       "{0.000000000000e+00 2.000000000000e+00 4.000000000000e+00} } F { {2 1 0} {0 1 2} }"
       " flags { has_normals use_normals } N { "
       "{0.000000000000e+00 0.000000000000e+00 1.000000000000e+00} "
       "{6.000000000000e-01 8.000000000000e-01 0.000000000000e+00} } fn { {1 0 0} {0 1 1} }\n"},
      {"points without triangles, with normals",
       [](ScriptWriter& o) { write_solid_record(o, solid(1, 0, true)); },
       "put {s.bolt} bot mode volume orient no V {  "
       "{0.000000000000e+00 2.000000000000e+00 4.000000000000e+00} } F { }"
       " flags { has_normals use_normals } N { "
       "{0.000000000000e+00 0.000000000000e+00 1.000000000000e+00} "
       "{6.000000000000e-01 8.000000000000e-01 0.000000000000e+00} } fn { }\n"},
      {"braced attribute",
       [](ScriptWriter& o) {
         // Braces and the backslash could upset the braced Tcl word around the value, so each is
         // replaced by an underscore: A{b}c\d becomes A_b_c_d. The bracket, dollar sign, semicolon
         // and quotes pass unchanged, since Tcl does not substitute inside braces.
         write_attribute_braced(o, "s.bolt", "Vedo_Name", "A{b}c\\d [$x];\"e\" f");
       },
       "attr set {s.bolt} Vedo_Name {A_b_c_d [$x];\"e\" f}\n"},
      {"numeric attribute",
       [](ScriptWriter& o) { write_attribute_number(o, "bolt", "density", 7.85e-9); },
       "attr set {bolt} density 7.85e-09\n"},
      {"primitive",
       [](ScriptWriter& o) {
         // The last two vectors exercise the 25-digit format: 0.1 shows the digits of its binary
         // value, while 1e-7 and 1e30 need an exponent. Whole numbers such as 20 come out without
         // a point or trailing zeros.
         const double v[3] = {0, 0, 20}, h[3] = {0, 0, -20}, a[3] = {3, 0, 0}, b[3] = {0, 3, 0},
                      c[3] = {0.1, 0, 0}, d[3] = {0, 1e-7, 1e30};
         sl_vls text;
         sl_vls_init(&text);
         format_tgc_text(&text, v, h, a, b, c, d);
         write_primitive_record(o, "hole.1 ", sl_vls_addr(&text));
         // Freed only after the record has been written from its characters.
         sl_vls_free(&text);
       },
       "put {hole.1 } tgc V {0 0 20} H {0 0 -20} A {3 0 0} B {0 3 0} "
       "C {0.1000000000000000055511151 0 0} D {0 9.999999999999999547481118E-08 1.000000000000000019884625E+30}\n"},
      {"primitive names",
       [](ScriptWriter& o) {
         // The smallest number, the first with two digits and the largest an int can hold. The
         // generated name ends in a space, which is why the record has to brace it: {hole.1 } is
         // one Tcl word including that space.
         for (int number : {1, 10, INT_MAX}) {
           sl_vls name;
           sl_vls_init(&name);
           format_primitive_name(&name, number);
           write_primitive_record(o, sl_vls_addr(&name), "tgc\n");
           sl_vls_free(&name);
         }
       },
       "put {hole.1 } tgc\nput {hole.10 } tgc\nput {hole.2147483647 } tgc\n"},
      {"region without colour",
       [](ScriptWriter& o) {
         // A null shader drops both the rgb and the shader part, unlike the next case, where a
         // shader with all switches off still writes its colour. With no primitives to subtract,
         // the tree is the bare solid.
         write_region_record(o, "bolt", 1000, {"s.bolt", {}}, nullptr);
       },
       "put {bolt} comb region yes id 1000 los 100 TARNmater 1 tree { l {s.bolt} }\n"},
      {"region with the empty shader",
       [plain](ScriptWriter& o) {
         write_region_record(o, "bolt", 7, {"s.bolt", {}}, &plain);
       },
       "put {bolt} comb region yes id 7 los 100 TARNmater 1 rgb {255 128 0} "
       "shader {plastic {} } tree { l {s.bolt} }\n"},
      {"region with every shader parameter",
       [full](ScriptWriter& o) {
         write_region_record(o, "bolt", 2, {"s.bolt", {"hole.1 "}}, &full);
       },
       "put {bolt} comb region yes id 2 los 100 TARNmater 1 rgb {1 2 3} "
       "shader {plastic { tr 0.5 sh 10 di 0.2 sp 0.6} } tree {- { l {s.bolt} } {l {hole.1 }}}\n"},
      {"region subtracting three primitives",
       [](ScriptWriter& o) {
         // Each subtraction wraps the tree built so far, so the first primitive in the list ends
         // up innermost: ((s.bolt - hole.9) - hole.8) - hole.7. The number of opening "{- " groups
         // equals the number of primitives.
         write_region_record(o, "bolt", 3, {"s.bolt", {"hole.9 ", "hole.8 ", "hole.7 "}}, nullptr);
       },
       "put {bolt} comb region yes id 3 los 100 TARNmater 1 tree "
       "{- {- {- { l {s.bolt} } {l {hole.9 }}} {l {hole.8 }}} {l {hole.7 }}}\n"},
      {"assembly without members",
       [](ScriptWriter& o) { write_assembly_record(o, "a", nullptr, 0); },
       "put {a.c} comb region no tree \n"},
      {"assembly with one member", [m1](ScriptWriter& o) { write_assembly_record(o, "a", &m1, 1); },
       "put {a.c} comb region no tree {l {m1}} \n"},
      {"assembly with three members",
       [m1, m2, m3](ScriptWriter& o) {
         // Unions nest to the left in the same way, (m1 u m2) u m3. Only m2 is flagged as an
         // assembly and gets the suffix .c, and only m3 carries a matrix.
         const AssemblyLeaf leaves[3] = {m1, m2, m3};
         write_assembly_record(o, "a", leaves, 3);
       },
       "put {a.c} comb region no tree {u {u {l {m1}} {l {m2.c}}} {l {m3}" + kMatrixText + "}} \n"},
      {"wrapper of a part", [](ScriptWriter& o) { write_top_level_wrapper(o, "bolt", false); },
       kWrapperHead +
           "  put $topname comb region no tree {l bolt {0 0 1 0 1 0 0 0 0 1 0 0 0 0 0 1}}\n}\n"},
      {"wrapper of an assembly", [](ScriptWriter& o) { write_top_level_wrapper(o, "top", true); },
       kWrapperHead +
           "  put $topname comb region no tree {l top.c {0 0 1 0 1 0 0 0 0 1 0 0 0 0 0 1}}\n}\n"},
      {"empty-part removal", [](ScriptWriter& o) { write_empty_part_removal_record(o, "bolt"); },
       "set combs [dbfind bolt]\nforeach comb $combs {\n\tcatch {rm $comb bolt}\n}\n"},
  };
}

// Each case gets a file and a writer of its own, so a wrong record cannot spoil the next. The
// comparison is by bytes, and even a doubled space counts.
TEST(ScriptWriterTest, EveryRecordHasItsExactText) {
  for (const RecordCase& c : record_cases()) {
    EXPECT_EQ(render(c.writes), c.expected) << c.label;
  }
}

// The place where a block ends must not show in the output. Running all the records through one
// writer also makes them start at changing offsets within a block.
TEST(ScriptWriterTest, TinyBlocksWriteTheSameBytes) {
  Writes all = [](ScriptWriter& o) {
    for (const RecordCase& c : record_cases()) c.writes(o);
  };
  const std::string whole = render(all);
  // With one byte per block every longer piece of text has to be split. The sizes 127, 128 and 129
  // lie around a power of two, where an error of one in the remaining space would show.
  for (std::size_t block : {1, 2, 3, 7, 64, 127, 128, 129}) {
    EXPECT_EQ(render(all, block), whole) << "block size " << block;
  }
}

// A large solid crosses many block boundaries in the hot loop.
TEST(ScriptWriterTest, LargeSolidAcrossBlocks) {
  // A fixed seed repeats the same solid on each run with the same standard library.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1e3, 1e3);
  std::vector<double> points(3 * 5000);
  for (double& p : points) p = coordinate(random);
  std::vector<int> triangles(3 * 4000);
  // The remainder keeps each index in 0 to 4999, within the 5000 points.
  for (int& t : triangles) t = static_cast<int>(random() % 5000);
  // The null normal pointers end the record after its F list, which is what the expected text
  // below assumes.
  SolidRecord s{"s.big", points.data(), 5000, 25.4, triangles.data(), 4000, nullptr, 0, nullptr};
  // The list opens with one space and each point brings its own, which gives the two spaces before
  // the first point. For an empty list the same two spaces come from this one and the one before
  // the closing brace.
  std::string expected = "put {s.big} bot mode volume orient no V { ";
  for (std::size_t i = 0; i < 5000; ++i) {
    char piece[128];
    // The scale is applied in double before formatting, so the expected digits already include the
    // rounding of that product.
    std::snprintf(piece, sizeof piece, " {%.12e %.12e %.12e}", points[3 * i] * 25.4,
                  points[3 * i + 1] * 25.4, points[3 * i + 2] * 25.4);
    expected += piece;
  }
  expected += " } F {";
  for (std::size_t i = 0; i < 4000; ++i) {
    char piece[64];
    // Corners are taken from last to first, matching the reversed winding of the record.
    std::snprintf(piece, sizeof piece, " {%d %d %d}", triangles[3 * i + 2], triangles[3 * i + 1],
                  triangles[3 * i]);
    expected += piece;
  }
  expected += " }\n";
  // A block of 100 bytes holds little more than one point, so the cuts fall at ever different
  // places inside numbers. The sizes are spelled as std::size_t because a braced list in a
  // range-for needs one element type.
  for (std::size_t block : {std::size_t{100}, std::size_t{4096}, ScriptWriter::kDefaultBlockSize}) {
    EXPECT_EQ(render([&s](ScriptWriter& o) { write_solid_record(o, s); }, block), expected)
        << "block size " << block;
  }
}

std::vector<double> interesting_doubles() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Packed by hand, as the values are grouped.
  // clang-format off
  std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1.5, 2.5, 1e-5, 1e-4, 9.9999e-5, 0.0001, 0.00009999995,
      999999.0, 999999.4, 999999.5, 1e6, 9999995.0, 123456789.0, 1e15, 1e16, 1e21, 1e22, 1e23,
      1e24, 1e25, 9.999999999999999e24, 1e-300, 1e300, 1.7976931348623157e308,
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      2.2250738585072009e-308, 4.9406564584124654e-323, inf, -inf, nan, -nan,
      std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), 0.30000000000000004, 1.0 / 3.0,
      -2.0 / 3.0, 25.4, 0.005, 7.85e-9, 9.5, 0.95, 0.095, 5e-324, 1.25e-5, 3.5e-4};
  // clang-format on
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> ordinary(-1e4, 1e4);
  // The range runs from subnormal powers of ten to the largest finite one. Multiplied by up to
  // 999, the upper end can overflow to infinity, which is still a valid value to compare.
  std::uniform_int_distribution<int> decimals(-320, 308);
  for (int i = 0; i < 20000; ++i) {
    // Any 64 random bits form some double, so this reaches all magnitudes as well as NaNs with odd
    // payloads. The bytes are copied with memcpy, because reading them through a cast pointer
    // would be undefined.
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
    values.push_back(ordinary(random));
    values.push_back(std::pow(10.0, decimals(random)) * static_cast<double>(random() % 1000));
  }
  return values;
}

TEST(ScriptWriterTest, NumbersMatchPrintf) {
  for (double value : interesting_doubles()) {
    // The format functions answer the position after the last character and leave the text
    // unterminated, hence the zero stored through the result. The longest text has 32 characters,
    // so 64 bytes leave room for it.
    char mine[64];
    *format_e12(mine, value) = '\0';
    // ASSERT stops at the first mismatch, as one broken rule could otherwise report thousands of
    // the 60000 and more values. The hexfloat output identifies a finite value exactly, which a
    // decimal print might not.
    ASSERT_EQ(std::string(mine), printf_text("%.12e", value)) << std::hexfloat << value;
    *format_G25(mine, value) = '\0';
    ASSERT_EQ(std::string(mine), printf_text("%.25G", value)) << std::hexfloat << value;
    *format_g(mine, value) = '\0';
    ASSERT_EQ(std::string(mine), printf_text("%g", value)) << std::hexfloat << value;
  }
}

// The test above covers the bare format functions; this one covers the writer's methods, which
// also have to fit the text into the block.
TEST(ScriptWriterTest, WriterNumbersMatchPrintf) {
  const std::vector<double> doubles = {-0.0, 1e-310, -std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::infinity(), 123.456};
  // The values are held as long but all lie in the range of int, so the cast for %d below loses
  // nothing. INT_MIN is the case that cannot simply be negated.
  const std::vector<long> integers = {0, 1, -1, 9, 10, INT_MAX, INT_MIN, INT_MAX - 1};
  std::string expected;
  for (double v : doubles) {
    expected += printf_text("%.12e", v) + printf_text("%.25G", v) + printf_text("%g", v);
  }
  for (long v : integers) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
    expected += buffer;
  }
  // Makes the calls in the same order as the expected text was joined, with no separators, so a
  // lost or extra character shifts everything after it.
  Writes writes = [&](ScriptWriter& o) {
    for (double v : doubles) {
      o.number_e12(v);
      o.number_G25(v);
      o.number_g(v);
    }
    for (long v : integers) o.number_d(v);
  };
  EXPECT_EQ(render(writes), expected);
  // Five bytes are fewer than the 18 of the shortest finite %.12e text, so those numbers must be
  // carried over several blocks.
  EXPECT_EQ(render(writes, 5), expected);
}

// The Linux device /dev/full opens normally and refuses each write with ENOSPC, so the failure
// comes from writing and not from opening.
TEST(ScriptWriterTest, FullDeviceFailsAndIsRemembered) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  // A null file would also make the writer fail, but for another reason, so the test must not go
  // on with one.
  ASSERT_NE(full, nullptr);
  // The text below has 31 characters. With 16 to a block it cannot all wait in memory, so the
  // failure is visible before close().
  ScriptWriter out(full, 16);
  out.text("put {a.c} comb region no tree \n");
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error_number(), ENOSPC);
  // Writing after a failure is allowed and must not clear it: close() still answers false, and the
  // error number is still the one from the first refused write.
  out.text("more");
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error_number(), ENOSPC);
}

TEST(ScriptWriterTest, FullDeviceFailsAtCloseWithTheDefaultBlock) {
  ScriptWriter out(std::fopen("/dev/full", "wb"));
  // The record is much shorter than the default block, so nothing is sent to the device yet and
  // the writer has no failure to report.
  write_empty_part_removal_record(out, "bolt");
  EXPECT_FALSE(out.failed()); // still in the block
  // Here the held text is written for the first time. A caller who looked only at failed() before
  // closing would take the script for complete, so the answer of close() has to be checked.
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error_number(), ENOSPC);
}

// A writer without a file takes the whole record quietly and reports the failure afterwards, so
// the record functions can be called without testing the file first.
TEST(ScriptWriterTest, MissingFileWritesNothingAndFails) {
  ScriptWriter out(nullptr);
  write_top_level_wrapper(out, "bolt", false);
  EXPECT_TRUE(out.failed());
  EXPECT_FALSE(out.close());
}

// --- the records in the checker ------------------------------------------------

vedo_test::CheckResult check_text(const std::string& script) {
  // The checker is handed a path, so the directory has to exist until it has answered.
  const vedo_test::TempDir dir("script-check");
  return vedo_test::check_script(dir.write("script.tcl", script));
}

TEST(ScriptWriterTest, WholeScriptPassesTheChecker) {
  // The order of the records matters to the checker: an attribute can be set only on an object
  // already put, and each member must name an object by the end.
  const std::string script = render([](ScriptWriter& o) {
    write_solid_record(o, solid(3, 2, true));
    write_attribute_braced(o, "s.bolt", "Vedo_Name", "B{O}L\\T");
    sl_vls text;
    sl_vls_init(&text);
    const double v[3] = {0, 0, 1}, h[3] = {0, 0, -1}, a[3] = {0.5, 0, 0}, b[3] = {0, 0.5, 0};
    // Passing a and b a second time makes C and D equal to A and B, so both ends of the primitive
    // have the same size.
    format_tgc_text(&text, v, h, a, b, a, b);
    write_primitive_record(o, "hole.1 ", sl_vls_addr(&text));
    sl_vls_free(&text);
    const RegionShader shader{{10, 20, 30}, false, 0.0, true, 4, false, 0.0, true, 0.9};
    write_region_record(o, "bolt", 1, {"s.bolt", {"hole.1 "}}, &shader);
    write_attribute_number(o, "bolt", "mass", 2.5);
    write_assembly_record(o, "sub", nullptr, 0);
    // "gone" is never put. Without the removal record at the end, the assembly would keep a member
    // that names no object, and the checker refuses that.
    const AssemblyLeaf leaves[3] = {
        {"bolt", false, kMatrix}, {"sub", true, nullptr}, {"gone", false, nullptr}};
    write_assembly_record(o, "a", leaves, 3);
    write_top_level_wrapper(o, "a", true);
    // Has to follow the assembly, because the script looks up the combinations that contain "gone"
    // at the moment it runs.
    write_empty_part_removal_record(o, "gone");
  });
  const vedo_test::CheckResult check = check_text(script);
  // Stops here on a refusal, since the lookups with at() below would throw on objects that were
  // not made.
  ASSERT_TRUE(check.ok) << check.error;
  // The six are s.bolt, the primitive "hole.1 ", bolt, sub.c, a.c and top. Nothing named "top"
  // existed, so the wrapper kept its first choice of name.
  EXPECT_EQ(check.objects.size(), 6u) << check.database;
  EXPECT_EQ(check.objects.at("s.bolt").attributes.at("Vedo_Name"), "B_O_L_T");
  EXPECT_EQ(check.objects.at("s.bolt").field("F"), "{2 1 0} {0 1 2}");
  // Only the switched-on parameters, sh and sp, appear.
  EXPECT_EQ(check.objects.at("bolt").field("shader"), "plastic {sh 4 sp 0.9}");
  EXPECT_EQ(check.objects.at("bolt").field("tree"), "- {l s.bolt} {l {hole.1 }}");
  EXPECT_EQ(check.objects.at("bolt").attributes.at("mass"), "2.5");
  EXPECT_EQ(check.objects.at("sub.c").field("tree"), "");
  // The script wrote (bolt u sub.c) u gone. Taking out "gone" leaves just the inner union, with
  // the matrix still attached to bolt.
  EXPECT_EQ(
      check.objects.at("a.c").field("tree"),
      "u {l bolt {0.0 1.0 0.0 25.4 -1.0 0.0 0.0 0.0 0.0 0.0 1.0 -3.5 0.0 0.0 0.0 1.0}} {l sub.c}");
  // The wrapper writes its matrix as whole numbers and the checker shows them as reals. The rows
  // cycle the axes: the new x is the old z, the new y the old x, and the new z the old y.
  EXPECT_EQ(check.objects.at("top").field("tree"),
            "l a.c {0.0 0.0 1.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 0.0 1.0}");
}

// Shows that the checker really refuses bad scripts; otherwise its approval of the whole script
// above would prove little.
TEST(ScriptWriterTest, CheckerRefusesWhatTheRecordsNeverSay) {
  // A solid with three points and its face list still to be added, so the valid indices are 0 to 2
  // and 3 is the first one out of range.
  const std::string point = "put {s.p} bot mode volume orient no V {  {0 0 0} {1 0 0} {0 1 0} }";
  struct Case {
    std::string script;
    std::string error;
  };
  // Each script breaks one rule. Where a combination needs a member, it often names itself, as in
  // "{l c}" inside c, so that the rule about members without an object does not get in the way.
  const Case cases[] = {
      {"put {x} sph V {0 0 0} r 1\n", "line 1: put: unknown object kind \"sph\""},
      {point + " F { {0 1 3} }\n", "bot F index 3 out of range"},
      {"put {s.p} bot mode volume orient no V { {0 0} } F { }\n", "needs 3 reals"},
      {"put {s.p} bot mode volume orient no V { {0 0 -nan} } F { }\n", "\"-nan\" is not a real"},
      {point + " F { {0 1} }\n", "is not three indices"},
      {point + " F { {0 1 2} } N { {0 0 1} } fn { {0 0 0} }\n", "normals without \"flags\""},
      {point + " F { {0 1 2} } flags { has_normals use_normals } N { {0 0 1} } fn { }\n",
       "fn has 0 triples, F has 1"},
      {point + " F { {0 1 2} } flags { has_normals use_normals } N { {0 0 1} } fn { {0 0 1} }\n",
       "bot fn index 1 out of range"},
      {"put {h} tgc V {0 0 0} H {0 0 1} A {1 0 0} B {0 1 0} C {1 0 0}\n", "tgc: key \"D\" missing"},
      {"put {r} comb region yes id x los 100 TARNmater 1 tree {l r}\n",
       "region id: \"x\" is not an integer"},
      {"put {r} comb region yes id 1 los 100 TARNmater 1 rgb {1 2 300} tree {l r}\n",
       "outside 0-255"},
      {"put {r} comb region yes id 1 los 100 TARNmater 1 shader {phong {}} tree {l r}\n",
       "is not plastic"},
      {"put {c} comb region maybe tree {l c}\n", "\"region yes\" or \"region no\" must come first"},
      {"put {c} comb region no tree {l c {1 0 0}}\n", "leaf matrix needs 16 reals"},
      {"put {c} comb region no tree {x {l c} {l c}}\n", "malformed tree node"},
      {"put {c} comb region no tree {u {l c}}\n", "malformed tree node"},
      {"put {c} comb region no tree {l c}\nput {d} comb region no tree {l e}\n",
       "\"d\" has the member \"e\", which names no object"},
      {"put {my part} comb region no tree {l c}\n", "\"my part\" is not one word"},
      {"put {c} comb region no tree {l a;b}\n", "\"a;b\" is not one word"},
      {"put {c} comb region no tree {l c}\nattr set {d} Vedo_Name {x}\n",
       "line 2: attr set on the missing object \"d\""},
      {"put {c} comb region no tree {l c}\nattr set {c} Vedo_Name {x}}\n",
       "line 2: extra characters after close-brace"},
      {"put {c} comb region no tree {l c}\nput {c} comb region no tree {l c}\n", "exists already"},
      {"set combs [open /etc/passwd]\n", "invalid command name \"open\""},
      {"put {c} comb region no tree {l c}", "does not end with a line feed"},
      {"attr set {c} Vedo_Name {x\n", "line 1: incomplete command"},
  };
  for (const Case& c : cases) {
    const vedo_test::CheckResult check = check_text(c.script);
    EXPECT_FALSE(check.ok) << c.script;
    // A refusal alone is not enough, as a script could be turned down for an unrelated reason; the
    // message has to contain the expected part.
    EXPECT_NE(check.error.find(c.error), std::string::npos) << c.script << "\n" << check.error;
  }
}

} // namespace
