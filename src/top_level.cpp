// PLACEHOLDER until the top-level work lands.
#include "vedo_slv.h"
CurrentNames current_names;
WrittenModels written_models;
void add_done_part(const ProWchar*) {}
bool is_done_part(const ProWchar*) { return false; }
void add_done_assembly(const ProWchar*) {}
bool is_done_assembly(const ProWchar*) { return false; }
void add_empty_part(const char*) {}
void output_top_level(ProMdl, ProMdlType) {}
void write_empty_part_removal() {}
void free_empty_parts() {}
void free_rb_data(void*) {}
