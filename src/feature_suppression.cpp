// PLACEHOLDER until the feature work lands.
#include "vedo_slv.h"
SuppressList suppress_list;
DimensionValues dimension_values;
int cur_feature_type = 0;
void suppress_part_features(ProMdl) {}
void resume_part_features(ProMdl) {}
ProError feature_filter(ProFeature*, ProAppData) { return PRO_TK_CONTINUE; }
ProError visit_feature(ProFeature*, ProError, ProAppData) { return 0; }
ProError visit_feature_dimension(ProDimension*, ProError, ProAppData) { return 0; }
ProError accept_all_filter(void*, ProAppData) { return 0; }
int abandons_hole_csg() { return 0; }
void drop_holes(ProMdl) {}
void add_feature_to_suppress(int) {}
void free_suppress_list() {}
