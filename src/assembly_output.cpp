// PLACEHOLDER until the assembly writer lands.
#include "vedo_slv.h"
void output_assembly(ProMdl) {}
ProError assembly_filter(ProFeature*, ProAppData) { return PRO_TK_CONTINUE; }
ProError assembly_member_action(ProFeature*, ProError, ProAppData) { return 0; }
int matrix_not_identity(const double (*)[4]) { return 0; }
void free_assembly_info(assembly_info*) {}
