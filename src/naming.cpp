// PLACEHOLDER until the naming work lands.
#include "vedo_slv.h"
NamingState naming_state;
void lower_case_name(char*) {}
void sanitize_name(char*) {}
char* create_unique_name(const char* name) { return sl_strdupm(name, "name"); }
const char* get_solvane_name(const char* name) { return name; }
sl_hash_tbl* read_name_map_file(std::FILE*) { return nullptr; }
sl_hash_tbl* create_empty_name_map() { return nullptr; }
void free_name_map_values() {}
