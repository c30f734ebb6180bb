// Vector numerics.
#include "sm.h"

#include <cmath>

void sm_vec_ortho(double out[3], const double in[3]) {
  // Scaled by the largest component so the cross product neither overflows
  // nor underflows; crossing with the axis of the smallest component keeps
  // the result far from zero.
  double largest = std::fmax(std::fabs(in[0]), std::fmax(std::fabs(in[1]), std::fabs(in[2])));
  bool finite = std::isfinite(in[0]) && std::isfinite(in[1]) && std::isfinite(in[2]);
  if (!finite || largest == 0.0) {
    out[0] = 1.0; // no perpendicular to speak of: any unit vector will do
    out[1] = 0.0;
    out[2] = 0.0;
    return;
  }
  double v[3] = {in[0] / largest, in[1] / largest, in[2] / largest};
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(v[i]) < std::fabs(v[axis])) {
      axis = i;
    }
  }
  // v x e_axis
  int next = (axis + 1) % 3;
  int after = (axis + 2) % 3;
  double cross[3] = {0.0, 0.0, 0.0};
  cross[next] = v[after];
  cross[after] = -v[next];
  double length = std::sqrt(cross[next] * cross[next] + cross[after] * cross[after]);
  for (int i = 0; i < 3; ++i) {
    out[i] = cross[i] / length;
  }
}
