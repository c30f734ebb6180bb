// Vertex merging on a closed mesh handed out as separate triangles: a torus
// of 1M triangles, 3M corners with jitter well below the merge distance, so
// every corner merges into one of 500k vertices. Add_vert against the plain
// ordered tree (points ordered by x, searched over [x - d, x + d]). And the
// grid's hard case: points packed as densely as points that do not merge
// can be, so every lookup meets several points near it.
#include "sm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kAround = 1000; // quads around the major circle
constexpr int kAcross = 500;  // quads around the minor circle
constexpr std::size_t kVertices = std::size_t{kAround} * kAcross;
constexpr double kMergeDistance = 0.005;
constexpr double kMergeDistanceSq = kMergeDistance * kMergeDistance;

const std::vector<double>& torus_corners() {
  static const std::vector<double> corners = [] {
    constexpr double kMajor = 10.0;
    constexpr double kMinor = 3.0;
    auto vertex = [](int i, int j, double out[3]) {
      double u = 2 * std::numbers::pi * (i % kAround) / kAround;
      double v = 2 * std::numbers::pi * (j % kAcross) / kAcross;
      double ring = kMajor + kMinor * std::cos(v);
      out[0] = ring * std::cos(u);
      out[1] = ring * std::sin(u);
      out[2] = kMinor * std::sin(v);
    };
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> jitter(-kMergeDistance / 10, kMergeDistance / 10);
    std::vector<double> all;
    all.reserve(kVertices * 2 * 3 * 3);
    auto corner = [&](int i, int j) {
      double p[3];
      vertex(i, j, p);
      for (double c : p) {
        all.push_back(c + jitter(random));
      }
    };
    for (int i = 0; i < kAround; ++i) {
      for (int j = 0; j < kAcross; ++j) {
        corner(i, j);
        corner(i + 1, j);
        corner(i + 1, j + 1);
        corner(i, j);
        corner(i + 1, j + 1);
        corner(i, j + 1);
      }
    }
    return all;
  }();
  return corners;
}

void report(benchmark::State& state, std::size_t vertices) {
  if (vertices != kVertices) {
    state.SkipWithError("wrong number of merged vertices");
  }
  double corners = static_cast<double>(torus_corners().size() / 3);
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["per_corner"] = benchmark::Counter(
      corners, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every `stride`-th coordinate triple of `corners` into the tree.
void add_corners(vert_tree* tree, const std::vector<double>& corners, std::size_t stride) {
  for (std::size_t i = 0; i < corners.size(); i += stride) {
    benchmark::DoNotOptimize(
        Add_vert(corners[i], corners[i + 1], corners[i + 2], tree, kMergeDistanceSq));
  }
}

void BM_add_vert(benchmark::State& state) {
  const std::vector<double>& corners = torus_corners();
  std::size_t vertices = 0;
  for (auto _ : state) {
    vert_tree* tree = create_vert_tree();
    add_corners(tree, corners, 3);
    vertices = tree->curr_vert;
    free_vert_tree(tree);
  }
  report(state, vertices);
}
BENCHMARK(BM_add_vert)->Unit(benchmark::kMillisecond);

// A part after the first: the tree keeps its capacity across clean.
void BM_add_vert_after_clean(benchmark::State& state) {
  const std::vector<double>& corners = torus_corners();
  vert_tree* tree = create_vert_tree();
  std::size_t vertices = 0;
  for (auto _ : state) {
    clean_vert_tree(tree);
    add_corners(tree, corners, 3);
    vertices = tree->curr_vert;
  }
  free_vert_tree(tree);
  report(state, vertices);
}
BENCHMARK(BM_add_vert_after_clean)->Unit(benchmark::kMillisecond);

// What the part writer sends once its corner cache has taken the repeats:
// every vertex once (the first corner of each quad), into a fresh tree.
void BM_add_vert_each_once(benchmark::State& state) {
  const std::vector<double>& corners = torus_corners();
  constexpr std::size_t kQuadStride = 6 * 3;
  std::size_t vertices = 0;
  for (auto _ : state) {
    vert_tree* tree = create_vert_tree();
    add_corners(tree, corners, kQuadStride);
    vertices = tree->curr_vert;
    free_vert_tree(tree);
  }
  if (vertices != kVertices) {
    state.SkipWithError("wrong number of merged vertices");
  }
  state.counters["per_point"] = benchmark::Counter(
      static_cast<double>(kVertices),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_add_vert_each_once)->Unit(benchmark::kMillisecond);

// A cubic lattice of spacing 1.1 d, every node added twice with jitter below
// d / 10: 64^3 points that stay apart, each met again once.
const std::vector<double>& dense_corners() {
  static const std::vector<double> corners = [] {
    constexpr int kSide = 64;
    constexpr double kSpacing = 1.1 * kMergeDistance;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> jitter(-kMergeDistance / 20, kMergeDistance / 20);
    std::vector<double> all;
    all.reserve(std::size_t{kSide} * kSide * kSide * 2 * 3);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
          for (int k = 0; k < kSide; ++k) {
            for (int c : {i, j, k}) {
              all.push_back(c * kSpacing + jitter(random));
            }
          }
        }
      }
    }
    return all;
  }();
  return corners;
}

void BM_add_vert_dense(benchmark::State& state) {
  const std::vector<double>& corners = dense_corners();
  vert_tree* tree = create_vert_tree();
  std::size_t vertices = 0;
  for (auto _ : state) {
    clean_vert_tree(tree);
    add_corners(tree, corners, 3);
    vertices = tree->curr_vert;
  }
  free_vert_tree(tree);
  if (vertices != corners.size() / 6) {
    state.SkipWithError("wrong number of merged vertices");
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["per_corner"] = benchmark::Counter(
      static_cast<double>(corners.size() / 3),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_add_vert_dense)->Unit(benchmark::kMillisecond);

// The ordered tree the grid replaces.
struct OrderedTree {
  std::vector<double> points;
  std::multimap<double, int> by_x;

  int add(double x, double y, double z, double tol_sq) {
    double d = std::sqrt(tol_sq);
    int best = -1;
    for (auto it = by_x.lower_bound(x - d); it != by_x.end() && it->first <= x + d; ++it) {
      const double* q = &points[3 * static_cast<std::size_t>(it->second)];
      double dx = q[0] - x;
      double dy = q[1] - y;
      double dz = q[2] - z;
      if (dx * dx + dy * dy + dz * dz <= tol_sq && (best < 0 || it->second < best)) {
        best = it->second;
      }
    }
    if (best >= 0) {
      return best;
    }
    int index = static_cast<int>(points.size() / 3);
    points.insert(points.end(), {x, y, z});
    by_x.emplace(x, index);
    return index;
  }
};

void BM_ordered_tree(benchmark::State& state) {
  const std::vector<double>& corners = torus_corners();
  std::size_t vertices = 0;
  for (auto _ : state) {
    OrderedTree tree;
    for (std::size_t i = 0; i < corners.size(); i += 3) {
      benchmark::DoNotOptimize(
          tree.add(corners[i], corners[i + 1], corners[i + 2], kMergeDistanceSq));
    }
    vertices = tree.points.size() / 3;
  }
  report(state, vertices);
}
BENCHMARK(BM_ordered_tree)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
