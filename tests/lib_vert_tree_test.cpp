// The numerics library: the vertex tree that merges nearby points, checked
// against a brute-force reference, and the perpendicular of a vector.
#include "sm.h"

#include <gtest/gtest.h>

#include "sl.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The O(n^2) meaning of Add_vert: the lowest index within the squared
// distance, else a new point.
struct ReferenceTree {
  std::vector<double> points;
  int add(double x, double y, double z, double tol_sq) {
    for (std::size_t i = 0; i < points.size() / 3; ++i) {
      double dx = points[3 * i] - x;
      double dy = points[3 * i + 1] - y;
      double dz = points[3 * i + 2] - z;
      if (dx * dx + dy * dy + dz * dz <= tol_sq) {
        return static_cast<int>(i);
      }
    }
    points.insert(points.end(), {x, y, z});
    return static_cast<int>(points.size() / 3 - 1);
  }
};

class VertTree : public testing::Test {
 protected:
  void TearDown() override { free_vert_tree(tree); }

  // Adds to both trees; the tree under test must answer as the reference does
  // and show the same points.
  void add_checked(double x, double y, double z, double tol_sq) {
    int expected = reference.add(x, y, z, tol_sq);
    ASSERT_EQ(Add_vert(x, y, z, tree, tol_sq), expected)
        << "point " << x << " " << y << " " << z << " tol_sq " << tol_sq;
    ASSERT_EQ(tree->curr_vert, reference.points.size() / 3);
  }
  void expect_same_points() {
    ASSERT_EQ(tree->curr_vert, reference.points.size() / 3);
    for (std::size_t i = 0; i < reference.points.size(); ++i) {
      double held = tree->the_array[i];
      if (std::isnan(reference.points[i])) {
        EXPECT_TRUE(std::isnan(held)) << i;
      } else {
        EXPECT_EQ(held, reference.points[i]) << i;
      }
    }
  }
  void restart() {
    clean_vert_tree(tree);
    reference = ReferenceTree{};
  }

  vert_tree* tree = create_vert_tree();
  ReferenceTree reference;
};

TEST_F(VertTree, IndicesCountFromZeroAndThePointsAreReadable) {
  EXPECT_EQ(tree->curr_vert, 0U);
  EXPECT_EQ(Add_vert(1, 2, 3, tree, 0.01), 0);
  EXPECT_EQ(Add_vert(4, 5, 6, tree, 0.01), 1);
  EXPECT_EQ(Add_vert(1.05, 2, 3, tree, 0.01), 0);
  EXPECT_EQ(Add_vert(7, 8, 9, tree, 0.01), 2);
  ASSERT_EQ(tree->curr_vert, 3U);
  const std::vector<double> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::vector<double>(tree->the_array, tree->the_array + 9), expected);
}

TEST_F(VertTree, MergesAcrossEveryCellBoundary) {
  // Pairs 0.004 apart swept in small steps: whatever the cell size, some pairs
  // straddle a cell edge on each axis, and all must merge.
  const double tol_sq = 0.005 * 0.005;
  for (int axis = 0; axis < 3; ++axis) {
    for (int step = -200; step <= 200; ++step) {
      double a[3] = {0.3, -0.7, 12.0};
      a[axis] = step * 0.00037;
      double b[3] = {a[0], a[1], a[2]};
      b[axis] += 0.004;
      restart();
      ASSERT_EQ(Add_vert(a[0], a[1], a[2], tree, tol_sq), 0);
      ASSERT_EQ(Add_vert(b[0], b[1], b[2], tree, tol_sq), 0)
          << "axis " << axis << " at " << a[axis];
      // Diagonal neighbour across three edges at once.
      ASSERT_EQ(Add_vert(a[0] - 0.0028, a[1] + 0.0028, a[2] - 0.0028, tree, tol_sq), 0);
    }
  }
}

TEST_F(VertTree, KeepsApartPointsJustBeyondTheDistance) {
  const double d = 0.005;
  EXPECT_EQ(Add_vert(0, 0, 0, tree, d * d), 0);
  EXPECT_EQ(Add_vert(d * (1 + 1e-9), 0, 0, tree, d * d), 1);
  EXPECT_EQ(Add_vert(0, -d * (1 + 1e-9), 0, tree, d * d), 2);
  EXPECT_EQ(Add_vert(0, 0, 0.0036, tree, d * d), 0);       // within on z ...
  EXPECT_EQ(Add_vert(-0.0036, 0.0036, 0, tree, d * d), 3); // ... but not on the diagonal
  // Exactly at the distance merges (0.5 squared is exact).
  EXPECT_EQ(Add_vert(10.5, 0, 0, tree, 0.25), 4);
  EXPECT_EQ(Add_vert(11.0, 0, 0, tree, 0.25), 4);
}

TEST_F(VertTree, TheLowestIndexWinsAmongSeveralWithin) {
  const double tol_sq = 0.005 * 0.005;
  EXPECT_EQ(Add_vert(0.0, 0, 0, tree, tol_sq), 0);
  EXPECT_EQ(Add_vert(0.008, 0, 0, tree, tol_sq), 1);
  EXPECT_EQ(Add_vert(0.004, 0, 0, tree, tol_sq), 0);  // both 0.004 away
  EXPECT_EQ(Add_vert(0.0048, 0, 0, tree, tol_sq), 0); // nearer to 1, still 0
  EXPECT_EQ(Add_vert(0.0052, 0, 0, tree, tol_sq), 1); // beyond 0
  // A point inserted later but in the same cell as the query loses too.
  EXPECT_EQ(Add_vert(-0.0049, 0.003, 0, tree, tol_sq), 2);
  EXPECT_EQ(Add_vert(-0.0012, 0.0015, 0, tree, tol_sq), 0);
}

TEST_F(VertTree, CleanRestartsIndicesAndForgetsThePoints) {
  Add_vert(1, 1, 1, tree, 1e-6);
  Add_vert(2, 2, 2, tree, 1e-6);
  clean_vert_tree(tree);
  EXPECT_EQ(tree->curr_vert, 0U);
  EXPECT_EQ(Add_vert(2, 2, 2, tree, 1e-6), 0);
  EXPECT_EQ(Add_vert(1, 1, 1, tree, 1e-6), 1);
  EXPECT_EQ(tree->the_array[0], 2.0);
  EXPECT_EQ(tree->the_array[3], 1.0);
}

TEST_F(VertTree, ANewDistanceResizesTheCells) {
  // Small cells first, then a distance far larger than them, with and without
  // a clean between.
  for (int i = 0; i < 50; ++i) {
    add_checked(i * 0.01, 0, 0, 1e-8);
  }
  for (int i = 0; i < 50; ++i) {
    add_checked(i * 0.013, 0.2, 0, 0.25 * 0.25);
  }
  restart();
  for (int i = 0; i < 50; ++i) {
    add_checked(i * 0.3, i * 0.1, 0, 1.0);
  }
  restart();
  for (int i = 0; i < 50; ++i) {
    add_checked(i * 0.3, i * 0.1, 0, 1e-10);
  }
  expect_same_points();
}

TEST_F(VertTree, NonFinitePointsAreKeptButNeverMerged) {
  EXPECT_EQ(Add_vert(kNaN, 0, 0, tree, 1.0), 0);
  EXPECT_EQ(Add_vert(0, 0, 0, tree, 1.0), 1);
  EXPECT_EQ(Add_vert(kNaN, 0, 0, tree, 1.0), 2);
  EXPECT_EQ(Add_vert(kInf, 0, 0, tree, 1.0), 3);
  EXPECT_EQ(Add_vert(kInf, 0, 0, tree, 1.0), 4);
  EXPECT_EQ(Add_vert(0, -kInf, kNaN, tree, kInf), 5);
  EXPECT_EQ(Add_vert(0.5, 0, 0, tree, 1.0), 1);
  EXPECT_EQ(Add_vert(1e300, -1e300, 3, tree, kInf), 1); // every finite distance is within
  EXPECT_EQ(Add_vert(0, 0, 0, tree, kNaN), 6);          // nothing is within a NaN
  EXPECT_EQ(Add_vert(0, 0, 0, tree, -1.0), 7);
  EXPECT_EQ(tree->curr_vert, 8U);
  EXPECT_TRUE(std::isnan(tree->the_array[0]));
  EXPECT_EQ(tree->the_array[9], kInf);
}

TEST_F(VertTree, AwkwardMagnitudesAgreeWithTheReference) {
  struct Case {
    double base;
    double spacing;
    double tol_sq;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},    // exact duplicates only
      {1.0, 1e-300, 0.0}, // squares that underflow to zero count as zero
      {0.0, 1e-200, 0.0},
      {1e300, 1e150, 2e300}, // huge coordinates and distance
      {1e300, 1e284, 1e-6},  // cell coordinates far beyond any integer
      {-1e308, 1e293, 1e-300},
      {4503599627370496.0, 0.5, 0.3}, // 2^52: neighbouring cells only just representable
      {1e12, 1e-4, 1e-8},
      {-3.0, 1e-160, 1e-320}, // a subnormal distance
  };
  for (const Case& c : cases) {
    restart();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-3, 3);
    for (int i = 0; i < 300; ++i) {
      add_checked(c.base + step(random) * c.spacing, c.base + step(random) * c.spacing,
                  -c.base + step(random) * c.spacing, c.tol_sq);
    }
    add_checked(-0.0, 0.0, -0.0, c.tol_sq);
    add_checked(0.0, -0.0, 0.0, c.tol_sq);
    expect_same_points();
  }
}

TEST_F(VertTree, AgreesWithBruteForceOnRandomClusters) {
  // Points snapped near a lattice of about the merge distance, with jitter:
  // many pairs sit just inside or just outside the distance, across cells.
  // The last distance repeats, so a cleaned table with its grown capacity is
  // filled again at the same cell size.
  std::mt19937_64 random(20240611);
  for (double d : {0.005, 0.1, 1.0, 1.0}) {
    restart();
    std::uniform_int_distribution<int> lattice(-12, 12);
    std::uniform_real_distribution<double> jitter(-0.6 * d, 0.6 * d);
    for (int i = 0; i < 4000; ++i) {
      add_checked(lattice(random) * d + jitter(random), lattice(random) * d + jitter(random),
                  lattice(random) * d * 0.5 + jitter(random), d * d);
    }
    expect_same_points();
  }
}

// A refused growth answers -1 and leaves the points as they were; once the
// memory is there again the tree goes on as if nothing had been refused.
// Points 0.1 apart never merge: the points' first room is 1024, the cells'
// second holds 1536.
TEST_F(VertTree, RefusedGrowthAnswersMinusOneAndKeepsThePoints) {
  struct Case {
    const char* tag;
    std::size_t held_when_refused;
  };
  const double tol_sq = 1e-6;
  for (const Case& c : {Case{"vertex points", 1024}, Case{"vertex cells", 1536}}) {
    SCOPED_TRACE(c.tag);
    free_vert_tree(tree); // a fresh tree: a cleaned one keeps the room it grew
    tree = create_vert_tree();
    reference = ReferenceTree{};
    for (int i = 0; i < 1000; ++i) add_checked(i * 0.1, 0, 0, tol_sq);
    sl_refuse_realloc(c.tag);
    int next = 1000;
    for (int index; (index = Add_vert(next * 0.1, 0, 0, tree, tol_sq)) != -1; ++next) {
      ASSERT_EQ(index, reference.add(next * 0.1, 0, 0, tol_sq));
      ASSERT_LT(next, 2000);
    }
    EXPECT_EQ(tree->curr_vert, c.held_when_refused);
    EXPECT_EQ(Add_vert(next * 0.1, 0, 0, tree, tol_sq), -1);
    expect_same_points();
    sl_refuse_realloc(nullptr);
    for (int i = next; i < 2000; ++i) add_checked(i * 0.1, 0, 0, tol_sq);
    for (int i = 0; i < 2000; i += 7) add_checked(i * 0.1 + 1e-4, 0, 0, tol_sq);
    expect_same_points();
  }
}

TEST(VertTreeMemory, CreationWithoutMemoryAnswersNull) {
  const long live = sl_live_allocations("vertex tree");
  sl_refuse_realloc("vertex tree");
  EXPECT_EQ(create_vert_tree(), nullptr);
  sl_refuse_realloc(nullptr);
  EXPECT_EQ(sl_live_allocations("vertex tree"), live);
}

// ---------------------------------------------------------------------------
// sm_vec_ortho
// ---------------------------------------------------------------------------

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(SmVecOrtho, AnswersAUnitPerpendicular) {
  const double inputs[][3] = {{1, 0, 0},
                              {0, 1, 0},
                              {0, 0, -1},
                              {1, 1, 1},
                              {3, -4, 0.5},
                              {1e300, 1e300, 1},
                              {1e-300, 2e-300, -1e-300},
                              {0, 5, 5},
                              {-2, 0.001, 7}};
  for (const auto& in : inputs) {
    double out[3];
    sm_vec_ortho(out, in);
    // Scaled first: the squares of some inputs overflow or underflow.
    double largest = std::fmax(std::fabs(in[0]), std::fmax(std::fabs(in[1]), std::fabs(in[2])));
    double scaled[3] = {in[0] / largest, in[1] / largest, in[2] / largest};
    EXPECT_NEAR(dot(out, out), 1.0, 1e-12) << in[0] << " " << in[1] << " " << in[2];
    EXPECT_NEAR(dot(out, scaled) / std::sqrt(dot(scaled, scaled)), 0.0, 1e-12)
        << in[0] << " " << in[1] << " " << in[2];
  }
}

TEST(SmVecOrtho, DegenerateInputsStillAnswerAUnitVector) {
  const double inputs[][3] = {{0, 0, 0}, {kNaN, 1, 0}, {1, kNaN, 0.5}, {kInf, 0, 0}};
  for (const auto& in : inputs) {
    double out[3] = {kNaN, kNaN, kNaN};
    sm_vec_ortho(out, in);
    EXPECT_NEAR(dot(out, out), 1.0, 1e-12);
  }
}

} // namespace
