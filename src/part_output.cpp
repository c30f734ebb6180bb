// PLACEHOLDER until the part writer lands.
#include "vedo_slv.h"
TriangleStore triangle_store;
int output_part(ProMdl) { return 1; }
bool degenerate_triangle(int, int, int) { return false; }
bool add_triangle(int, int, int) { return true; }
bool add_triangle_with_normals(int, int, int, int, int, int) { return true; }
void unitize(double*) {}
