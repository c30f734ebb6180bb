// The part writer's triangle store and what fills it, declared apart for the
// tests that look inside; the plug-in's other files never include this.
#pragma once

enum : int { TRIANGLE_STORE_GROWTH = 512 };

// Point-index triples and, with normals, the parallel normal-index triples.
struct TriangleStore {
  int* triangles = nullptr;      // 3 per triangle
  int* normal_indices = nullptr; // 3 per triangle
  int count = 0;
  int capacity = 0;
};

// The part writer's store: kept for the run, emptied for every part,
// released by release_part_output.
TriangleStore& part_triangle_store();

bool degenerate_triangle(int i0, int i1, int i2);
// Both answer false when the store cannot grow (the message has been shown).
bool add_triangle(int i0, int i1, int i2);
bool add_triangle_with_normals(int i0, int i1, int i2, int j0, int j1, int j2);
