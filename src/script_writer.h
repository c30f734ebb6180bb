// The database script: one buffered writer and one function per record kind.
//
// The part, hole, assembly and top-level writers decide which records to
// write and with which values; this file owns every byte of their text.
// Numbers are rendered with std::to_chars, byte for byte as the printf
// conversions "%.12e", "%.25G", "%g" and "%d" render them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sl.h"

// Appends into one large block and writes each full block with one fwrite.
// The first failed write (or close) is remembered; nothing is written after.
class ScriptWriter {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
  // The most a caller may format straight into the block between room() and
  // commit().
  static constexpr std::size_t kMaxPiece = 128;

  // Takes ownership of `file`, which the writer closes. A null file (a failed
  // fopen) makes a writer that has failed from the start and writes nothing.
  explicit ScriptWriter(std::FILE* file, std::size_t block_size = kDefaultBlockSize);
  ~ScriptWriter();
  ScriptWriter(const ScriptWriter&) = delete;
  ScriptWriter& operator=(const ScriptWriter&) = delete;

  void text(std::string_view s);
  void character(char c);
  void number_e12(double value); // "%.12e"
  void number_G25(double value); // "%.25G"
  void number_g(double value);   // "%g"
  void number_d(long value);     // "%d"

  // The fast path: room() answers where up to kMaxPiece bytes may be
  // formatted; commit() takes the end of what was formatted there.
  char* room(std::size_t bytes);
  void commit(char* end);

  // Writes what is buffered and closes the file. Answers false when any write
  // or the close failed; error_number() then tells the system's reason.
  bool close();
  bool failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }

 private:
  void flush();

  std::FILE* file_;
  char* block_;
  std::size_t block_size_;
  std::size_t used_ = 0;
  int error_number_ = 0;
};

// Formatting helpers shared by the writer and the hole primitive texts; each
// appends the rendering at `out` (room for at least 48 bytes) and answers the
// end of what it wrote.
char* format_e12(char* out, double value);
char* format_G25(char* out, double value);
char* format_g(char* out, double value);

// --- Object names -------------------------------------------------------------

// A database name N stands for its part's region N, its solid "s."+N and its
// assembly's combination N+".c"; the records below, and the naming that
// keeps the objects of two names apart, name them so.
inline constexpr std::string_view kSolidPrefix = "s.";
inline constexpr std::string_view kCombinationSuffix = ".c";
std::string solid_object_name(std::string_view db_name);
std::string combination_object_name(std::string_view db_name);

// --- Record 1: solid ("bot") -----------------------------------------------

struct SolidRecord {
  const char* name;     // "s." plus the part's database name
  const double* points; // 3 per point, model units
  std::size_t point_count;
  double point_scale;   // each coordinate is multiplied by it
  const int* triangles; // 3 per triangle, corner order as stored
  std::size_t triangle_count;
  // With vertex normals (null when they are not written):
  const double* normals; // 3 per normal, written as they stand
  std::size_t normal_count;
  const int* normal_indices; // 3 per triangle, parallel to `triangles`
};
// Each triangle (and normal-index) triple is written in reversed corner
// order, corner 2 first, so the database sees the host's winding turned.
void write_solid_record(ScriptWriter& out, const SolidRecord& solid);

// --- Record 2: attributes ----------------------------------------------------

// "attr set {object} name {value}\n"; braces and backslashes of the value are
// written as underscores so that it ends at its own closing brace.
void write_attribute_braced(ScriptWriter& out, const char* object, const char* name,
                            const char* value);
// "attr set {object} name %g\n"
void write_attribute_number(ScriptWriter& out, const char* object, const char* name, double value);

// --- Record 3: hole primitive ("tgc") ---------------------------------------

// Appends the name of the `hole_number`th hole primitive, "hole.%d " (the
// space is part of the name wherever it is written), to `name`.
void format_primitive_name(sl_vls* name, int hole_number);
// Appends the primitive text "tgc V {...} H {...} A {...} B {...} C {...}
// D {...}\n" (each vector "%.25G" x3) to `text`.
void format_tgc_text(sl_vls* text, const double v[3], const double h[3], const double a[3],
                     const double b[3], const double c[3], const double d[3]);
// "put {name} text" (the text ends the line).
void write_primitive_record(ScriptWriter& out, const char* name, const char* text);

// --- Record 4: region --------------------------------------------------------

struct RegionShader {
  int rgb[3];
  // Each parameter is written only when its flag is set.
  bool has_transparency;
  double transparency; // " tr %g"
  bool has_shininess;
  int shininess; // " sh %d"
  bool has_diffuse;
  double diffuse; // " di %g"
  bool has_specular;
  double specular; // " sp %g"
};
// What a region holds: its solid, less each named primitive, the first name
// subtracted innermost.
struct RegionTree {
  const char* solid_name;
  std::vector<const char*> subtracted;
};
// The tree's text as the region record writes it: "{- " for each name, the
// solid's leaf "{ l {solid} }", then " {l {name}}}" for each name.
std::string region_tree_text(const RegionTree& tree);
// Without colour when `shader` is null.
void write_region_record(ScriptWriter& out, const char* db_name, int ident, const RegionTree& tree,
                         const RegionShader* shader);

// --- Record 5: assembly combination ------------------------------------------

struct AssemblyLeaf {
  const char* db_name;  // the member's database name
  bool is_assembly;     // ".c" is appended
  const double* matrix; // 16 values in written order, or null for none
};
void write_assembly_record(ScriptWriter& out, const char* db_name, const AssemblyLeaf* leaves,
                           std::size_t leaf_count);

// --- Record 6: top-level wrapper; record 7: empty-part removal --------------

// `top_db_name` is the part's region or, with `is_assembly`, the assembly
// whose combination (".c") the wrapper places.
void write_top_level_wrapper(ScriptWriter& out, const char* top_db_name, bool is_assembly);
void write_empty_part_removal_record(ScriptWriter& out, const char* db_name);
