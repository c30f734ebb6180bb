// libsm: the numerics the plug-in builds on: the vertex tree that merges
// nearby points, and a perpendicular of a vector.
#pragma once

#include <cstddef>

struct vert_grid; // the tree's spatial index, private to the library

// Points in order of appending. Callers read `curr_vert` and `the_array`
// (three doubles a point, in index order) directly.
struct vert_tree {
  std::size_t curr_vert = 0;
  double* the_array = nullptr;
  vert_grid* grid = nullptr;
};

// Null when the memory for a tree cannot be had.
vert_tree* create_vert_tree();
// Answers the lowest index of a held point whose squared distance from
// (x, y, z) is at most `tol_sq`, or appends the point and answers its index.
// Answers -1 when the tree cannot grow (memory runs out, or it holds the
// largest int of points); it then holds the points it held before.
int Add_vert(double x, double y, double z, vert_tree* tree, double tol_sq);
void clean_vert_tree(vert_tree* tree); // empties it; indices restart at 0
void free_vert_tree(vert_tree* tree);

// A unit vector perpendicular to `in` (three doubles each).
void sm_vec_ortho(double out[3], const double in[3]);
