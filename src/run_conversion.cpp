// PLACEHOLDER until the run work lands.
#include "vedo_slv.h"
RunOptions run_options;
RunState run_state;
void run_conversion(char*, char*, ProAppData) {}
void release_run() {}
