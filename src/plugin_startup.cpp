// PLACEHOLDER until the start-up work lands.
#include "ProHostTable.h"
#include "vedo_slv.h"
int plugin_initialize(int, char**, const char*, const char*, ProWchar*) { return 0; }
void plugin_terminate() {}
int launch_dialog() { return 0; }
int command_access(int) { return 3; }
void elim_small_action(char*, char*, ProAppData) {}
void destroy_main_dialog(char*, char*, ProAppData) {}
void destroy_error_dialog(char*, char*, ProAppData) {}
void destroy_gen_error_dialog(char*, char*, ProAppData) {}
