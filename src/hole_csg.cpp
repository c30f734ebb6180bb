// PLACEHOLDER until the hole work lands.
#include "vedo_slv.h"
HoleParameters hole_parameters;
CsgState csg_state;
ProError visit_hole_element(ProElement, ProElement, ProElempath, ProAppData) { return 0; }
ProError visit_hole_axis(ProGeomitem*, ProError, ProAppData) { return 0; }
int make_hole_csg() { return 0; }
void build_csg_tree(const char*, sl_vls*) {}
void write_csg_primitives() {}
void free_csg_ops() {}
