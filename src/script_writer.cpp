// PLACEHOLDER until the script writer lands.
#include "script_writer.h"
ScriptWriter::ScriptWriter(std::FILE* file, std::size_t block_size)
    : file_(file), block_(nullptr), block_size_(block_size) {}
ScriptWriter::~ScriptWriter() {}
void ScriptWriter::text(std::string_view) {}
void ScriptWriter::character(char) {}
void ScriptWriter::number_e12(double) {}
void ScriptWriter::number_G25(double) {}
void ScriptWriter::number_g(double) {}
void ScriptWriter::number_d(long) {}
bool ScriptWriter::close() { return true; }
char* format_e12(char* out, double) { return out; }
char* format_G25(char* out, double) { return out; }
char* format_g(char* out, double) { return out; }
void write_solid_record(ScriptWriter&, const SolidRecord&) {}
void write_attribute_braced(ScriptWriter&, const char*, const char*, const char*) {}
void write_attribute_number(ScriptWriter&, const char*, const char*, double) {}
void format_tgc_text(sl_vls*, const double*, const double*, const double*, const double*,
                     const double*, const double*) {}
void write_primitive_record(ScriptWriter&, const char*, const char*) {}
void write_region_record(ScriptWriter&, const char*, int, const char*, const RegionShader*) {}
void write_assembly_record(ScriptWriter&, const char*, const AssemblyLeaf*, std::size_t) {}
void write_top_level_wrapper(ScriptWriter&, const char*, bool) {}
void write_empty_part_removal_record(ScriptWriter&, const char*) {}
