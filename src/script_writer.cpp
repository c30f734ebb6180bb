// The database script writer: one block buffer, numbers through
// std::to_chars, one function per record kind.
#include "script_writer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// A point " {x y z}" is at most 3 * 20 + 5 bytes, a triple 3 * 11 + 5.
constexpr std::size_t kMaxPiece = ScriptWriter::kMaxPiece;
// Room for one number of any of the conversions, sign and exponent included.
constexpr std::size_t kNumberRoom = 48;

// to_chars renders exactly as printf does in the C locale, negative zero
// and negative NaN ("-nan") included, so nothing needs fixing up.
inline char* put_e12(char* p, double value) {
  // The end pointer is used without a look at the error code; this holds because the longest
  // result, such as -1.234567890123e-308, has 20 characters and kNumberRoom gives 48.
  return std::to_chars(p, p + kNumberRoom, value, std::chars_format::scientific, 12).ptr;
}

// The precision counts significant digits and trailing zeros are dropped: with 6, 12345678 gives
// 1.23457e+07 and 0.5 stays 0.5.
inline char* put_g(char* p, double value, int precision) {
  return std::to_chars(p, p + kNumberRoom, value, std::chars_format::general, precision).ptr;
}

inline char* put_int(char* p, long value) { return std::to_chars(p, p + kNumberRoom, value).ptr; }

// Copies no terminator; the answered end is where the next piece starts, so the put_ functions
// chain by passing p along.
inline char* put_literal(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Checks no bounds itself: the caller must have reserved the room, as write_vector_list does with
// kMaxPiece.
inline char* put_vector_e12(char* p, double x, double y, double z) {
  p = put_literal(p, " {");
  p = put_e12(p, x);
  *p++ = ' ';
  p = put_e12(p, y);
  *p++ = ' ';
  p = put_e12(p, z);
  *p++ = '}';
  return p;
}

// The stored triple is written corner 2 first, turning the host's winding.
inline char* put_triple_reversed(char* p, const int* corners) {
  p = put_literal(p, " {");
  p = put_int(p, corners[2]);
  *p++ = ' ';
  p = put_int(p, corners[1]);
  *p++ = ' ';
  p = put_int(p, corners[0]);
  *p++ = '}';
  return p;
}

void write_vector_list(ScriptWriter& out, const double* values, std::size_t count, double scale) {
  for (std::size_t i = 0; i < count; ++i) {
    const double* v = values + 3 * i;
    // Asked for anew on each pass, since commit() may flush the block and move the write position
    // back to its start.
    char* p = out.room(kMaxPiece);
    out.commit(put_vector_e12(p, v[0] * scale, v[1] * scale, v[2] * scale));
  }
}

void write_triple_list(ScriptWriter& out, const int* triples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char* p = out.room(kMaxPiece);
    out.commit(put_triple_reversed(p, triples + 3 * i));
  }
}

// One character is written for each one read, so the length is kept: M{6}\8 becomes M_6__8. The
// value must be a terminated string, not null.
void write_sanitized_value(ScriptWriter& out, const char* value) {
  for (const char* c = value; *c != '\0'; ++c) {
    const bool breaks_braces = *c == '{' || *c == '}' || *c == '\\';
    out.character(breaks_braces ? '_' : *c);
  }
}

void write_attribute_head(ScriptWriter& out, const char* object, const char* name) {
  out.text("attr set {");
  out.text(object);
  out.text("} ");
  out.text(name);
  out.character(' ');
}

// With only transparency 0.5 and shininess 10 set, red 200 and the other two 10, this gives " rgb
// {200 10 10} shader {plastic { tr 0.5 sh 10} }". Each parameter brings its own leading space, so
// any subset joins without separators.
void write_shader(ScriptWriter& out, const RegionShader& shader) {
  out.text(" rgb {");
  out.number_d(shader.rgb[0]);
  out.character(' ');
  out.number_d(shader.rgb[1]);
  out.character(' ');
  out.number_d(shader.rgb[2]);
  out.text("} shader {plastic {");
  if (shader.has_transparency) {
    out.text(" tr ");
    out.number_g(shader.transparency);
  }
  if (shader.has_shininess) {
    out.text(" sh ");
    out.number_d(shader.shininess);
  }
  if (shader.has_diffuse) {
    out.text(" di ");
    out.number_g(shader.diffuse);
  }
  if (shader.has_specular) {
    out.text(" sp ");
    out.number_g(shader.specular);
  }
  out.text("} }");
}

void write_matrix(ScriptWriter& out, const double* matrix) {
  out.text(" {");
  for (int i = 0; i < 16; ++i) {
    out.character(' ');
    out.number_e12(matrix[i]);
  }
  out.character('}');
}

} // namespace

// --- ScriptWriter -----------------------------------------------------------

ScriptWriter::ScriptWriter(std::FILE* file, std::size_t block_size)
    : file_(file),
      block_(new char[block_size + kMaxPiece]),
      block_size_(block_size == 0 ? 1 : block_size) {
  // errno still holds the reason of the failed open only if the writer is made straight after it.
  // The non-zero error number then keeps flush() from touching the null file.
  if (file_ == nullptr) {
    error_number_ = errno != 0 ? errno : EBADF;
    return;
  }
  // The block is the only buffer, so a failing device shows at the write.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

// A file already closed by close() is null here and is not closed twice. A failure at this point
// reaches nobody, so a caller who needs the result must call close() first.
ScriptWriter::~ScriptWriter() {
  if (file_ != nullptr) close();
  delete[] block_;
}

char* ScriptWriter::room(std::size_t bytes) {
  // commit() keeps used_ below block_size_, and the block has kMaxPiece
  // bytes beyond it.
  assert(bytes <= kMaxPiece);
  (void)bytes;
  return block_ + used_;
}

// A piece may end past block_size_ but within the kMaxPiece bytes behind it. With the default
// block of 1048576 bytes, 65 bytes formatted at 1048570 end at 1048635, and the flush writes them
// all. Afterwards used_ is below block_size_ again, which room(), text() and character() rely on.
void ScriptWriter::commit(char* end) {
  used_ = static_cast<std::size_t>(end - block_);
  if (used_ >= block_size_) flush();
}

void ScriptWriter::text(std::string_view s) {
  while (!s.empty()) {
    // At least 1, because used_ is below block_size_ between calls, so the loop always advances.
    // Text longer than the block goes out in several writes.
    const std::size_t take = std::min(s.size(), block_size_ - used_);
    std::memcpy(block_ + used_, s.data(), take);
    s.remove_prefix(take);
    commit(block_ + used_ + take);
  }
}

void ScriptWriter::character(char c) {
  block_[used_] = c;
  commit(block_ + used_ + 1);
}

void ScriptWriter::number_e12(double value) { commit(put_e12(room(kNumberRoom), value)); }

void ScriptWriter::number_G25(double value) {
  char* start = room(kNumberRoom);
  commit(format_G25(start, value));
}

void ScriptWriter::number_g(double value) { commit(put_g(room(kNumberRoom), value, 6)); }

void ScriptWriter::number_d(long value) { commit(put_int(room(kNumberRoom), value)); }

// After a failure the buffered bytes are dropped instead of written, yet used_ still returns to
// zero; otherwise later appends would run off the end of the block.
void ScriptWriter::flush() {
  if (used_ != 0 && error_number_ == 0) {
    errno = 0;
    // errno was cleared just before, so an older error is not taken for this one; EIO stands in
    // when the library gives no reason.
    if (std::fwrite(block_, 1, used_, file_) != used_) error_number_ = errno != 0 ? errno : EIO;
  }
  used_ = 0;
}

// The flush comes first because it needs the open file. A second call finds the file null and
// answers from the remembered error.
bool ScriptWriter::close() {
  flush();
  if (file_ != nullptr) {
    errno = 0;
    // An earlier write error is kept in preference to the one from closing. The file is gone even
    // when fclose fails, hence the null that follows.
    if (std::fclose(file_) != 0 && error_number_ == 0) error_number_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
  }
  return error_number_ == 0;
}

// --- Number renderings --------------------------------------------------------

char* format_e12(char* out, double value) { return put_e12(out, value); }

// Infinity becomes INF and an exponent's e becomes E, while 0.5 passes unchanged. No terminator is
// written.
char* format_G25(char* out, double value) {
  char* end = put_g(out, value, 25);
  // "%G" is "%g" with 'E', "INF" and "NAN"; digits, signs and '.' lie below 'a'.
  for (char* c = out; c != end; ++c) {
    if (*c >= 'a') *c = static_cast<char>(*c - ('a' - 'A'));
  }
  return end;
}

char* format_g(char* out, double value) { return put_g(out, value, 6); }

// --- Object names ----------------------------------------------------------------

std::string solid_object_name(std::string_view db_name) {
  return std::string(kSolidPrefix).append(db_name);
}

std::string combination_object_name(std::string_view db_name) {
  return std::string(db_name).append(kCombinationSuffix);
}

// --- Records -------------------------------------------------------------------

void write_solid_record(ScriptWriter& out, const SolidRecord& solid) {
  out.text("put {");
  out.text(solid.name);
  out.text("} bot mode volume orient no V { ");
  write_vector_list(out, solid.points, solid.point_count, solid.point_scale);
  out.text(" } F {");
  write_triple_list(out, solid.triangles, solid.triangle_count);
  // The normals decide for both lists: when they are present, normal_indices must hold
  // triangle_count triples as well. Normals are directions, so they take scale 1.0 and not
  // point_scale.
  if (solid.normals != nullptr) {
    out.text(" } flags { has_normals use_normals } N {");
    write_vector_list(out, solid.normals, solid.normal_count, 1.0);
    out.text(" } fn {");
    write_triple_list(out, solid.normal_indices, solid.triangle_count);
  }
  out.text(" }\n");
}

void write_attribute_braced(ScriptWriter& out, const char* object, const char* name,
                            const char* value) {
  write_attribute_head(out, object, name);
  out.character('{');
  write_sanitized_value(out, value);
  out.text("}\n");
}

// A number needs no braces or sanitizing, as its rendering contains no space, brace or backslash.
void write_attribute_number(ScriptWriter& out, const char* object, const char* name, double value) {
  write_attribute_head(out, object, name);
  out.number_g(value);
  out.character('\n');
}

void format_tgc_text(sl_vls* text, const double v[3], const double h[3], const double a[3],
                     const double b[3], const double c[3], const double d[3]) {
  const double* vectors[6] = {v, h, a, b, c, d};
  static constexpr char kKeys[6] = {'V', 'H', 'A', 'B', 'C', 'D'};
  // This makes 908 bytes. A number of 25 digits takes at most 32 characters, so 18 of them with
  // keys, braces and spaces stay well within it.
  char buffer[6 * (4 + 3 * kNumberRoom + 2) + 8];
  char* p = put_literal(buffer, "tgc");
  for (int i = 0; i < 6; ++i) {
    *p++ = ' ';
    *p++ = kKeys[i];
    p = put_literal(p, " {");
    for (int k = 0; k < 3; ++k) {
      if (k != 0) *p++ = ' ';
      p = format_G25(p, vectors[i][k]);
    }
    *p++ = '}';
  }
  *p++ = '\n';
  *p = '\0';
  sl_vls_strcat(text, buffer);
}

void format_primitive_name(sl_vls* name, int hole_number) {
  char buffer[5 + kNumberRoom + 2];
  char* p = put_literal(buffer, "hole.");
  p = put_int(p, hole_number);
  *p++ = ' ';
  *p = '\0';
  sl_vls_strcat(name, buffer);
}

void write_primitive_record(ScriptWriter& out, const char* name, const char* text) {
  out.text("put {");
  out.text(name);
  out.text("} ");
  out.text(text);
}

// For solid s less a and b the result is "{- {- { l {s} } {l {a}}} {l {b}}}". The last brace after
// each name closes one of the subtractions opened in front, so both loops must run over the same
// list.
std::string region_tree_text(const RegionTree& tree) {
  std::string text;
  for (std::size_t i = 0; i < tree.subtracted.size(); ++i) text += "{- ";
  text += "{ l {";
  text += tree.solid_name;
  text += "} }";
  for (const char* name : tree.subtracted) {
    text += " {l {";
    text += name;
    text += "}}}";
  }
  return text;
}

void write_region_record(ScriptWriter& out, const char* db_name, int ident, const RegionTree& tree,
                         const RegionShader* shader) {
  out.text("put {");
  out.text(db_name);
  out.text("} comb region yes id ");
  out.number_d(ident);
  out.text(" los 100 TARNmater 1");
  if (shader != nullptr) write_shader(out, *shader);
  out.text(" tree ");
  out.text(region_tree_text(tree));
  out.character('\n');
}

// Three plain leaves a, b and c without matrices give "{u {u {l {a}} {l {b}}} {l {c}}} ", a union
// nested to the left.
void write_assembly_record(ScriptWriter& out, const char* db_name, const AssemblyLeaf* leaves,
                           std::size_t leaf_count) {
  out.text("put {");
  out.text(db_name);
  out.text(kCombinationSuffix);
  out.text("} comb region no tree ");
  // A union joins two operands, so one fewer is opened than there are leaves; a single leaf stands
  // alone.
  for (std::size_t i = 1; i < leaf_count; ++i) out.text("{u ");
  for (std::size_t i = 0; i < leaf_count; ++i) {
    out.text("{l {");
    out.text(leaves[i].db_name);
    if (leaves[i].is_assembly) out.text(kCombinationSuffix);
    out.character('}');
    if (leaves[i].matrix != nullptr) write_matrix(out, leaves[i].matrix);
    // The first leaf closes only itself. Each later one also closes the innermost union still
    // open, which balances the loop above.
    out.text(i == 0 ? "} " : "}} ");
  }
  out.character('\n');
}

void write_top_level_wrapper(ScriptWriter& out, const char* top_db_name, bool is_assembly) {
  // The script, not this program, picks the name when it runs: "top" if free, else the first free
  // one of top.0 to top.999. A catch that reports an error means that the name is free. The last
  // test repeats the check, so with every name taken nothing is overwritten.
  out.text(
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
      "if { [catch {get $topname} ret] } {\n"
      "  put $topname comb region no tree {l ");
  out.text(top_db_name);
  if (is_assembly) out.text(kCombinationSuffix);
  // The matrix only permutes the three axes, with no scaling or translation.
  out.text(
      " {0 0 1 0 1 0 0 0 0 1 0 0 0 0 0 1}}\n"
      "}\n");
}

// dbfind lists the combinations that refer to the name, and rm takes the member out of each. The
// catch lets the loop go on when one removal fails.
void write_empty_part_removal_record(ScriptWriter& out, const char* db_name) {
  out.text("set combs [dbfind ");
  out.text(db_name);
  out.text("]\nforeach comb $combs {\n\tcatch {rm $comb ");
  out.text(db_name);
  out.text("}\n}\n");
}
