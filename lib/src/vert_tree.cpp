// Vertex tree: merges points within a distance, at O(1) a point on average.
//
// A hash grid of cells a little over four times the merge distance: every
// point within the distance of a query lies in the cells that the query's
// reach of twice the distance meets, one or two per axis, so a lookup probes
// at most 8 cells and 3.4 on average. Cells half as wide would always need 8
// probes; the wider cells hold more points when points crowd at about the
// merge distance, but the vertices of a tessellation lie much farther apart.
//
// The grid is a linear-probing multiset with one slot per point, not per
// cell, so it costs 5 bytes a slot and no chains: a byte of control (empty,
// or 7 bits of the cell's hash) and the point's index, in two flat arrays.
// A cell's points all sit on its probe sequence before the first group of
// eight slots that has an empty one; a lookup tests every point there whose
// control byte matches and keeps the lowest index within the distance. A
// point of another cell that passes the test is still a point within the
// distance, so it can only be the right answer, never a wrong one. Nothing is ever removed, and
// the table is rebuilt from the points themselves, so growing it never holds
// the old and the new table at once.
//
// Memory comes from the utility library's tagged blocks, and running out of
// it is an answer, never the end of the process: the tree is used inside a
// host application that must outlive a model too large for it. A tree that
// cannot grow keeps the points it held; cells that cannot be had are dropped
// and rebuilt from the points by the next lookup that needs them.
//
// Cell coordinates are floor(coordinate / cell size) kept as doubles: the map
// from coordinate to cell is then monotone at every magnitude (no integer
// overflow), which is what makes the probed block provably complete.
#include "sm.h"

#include "sl.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kNoPoint = UINT32_MAX;
constexpr const char* kTreeTag = "vertex tree";
constexpr const char* kPointsTag = "vertex points";
constexpr const char* kCellsTag = "vertex cells";
constexpr std::uint8_t kEmptySlot = 0;
constexpr std::uint8_t kUsedSlot = 0x80; // set in every control byte of a used slot
constexpr int kTagBits = 7;
// Control bytes read at once; the first group is repeated past the end so
// that a read near the end wraps without a branch.
constexpr std::size_t kGroupSlots = 8;
constexpr std::uint64_t kEveryByteLow = 0x0101010101010101ULL;
constexpr std::uint64_t kEveryByteHigh = 0x8080808080808080ULL;
static_assert(std::endian::native == std::endian::little, "group bytes read in slot order");
constexpr std::size_t kMinSlots = 1024;
constexpr std::size_t kMinPointCapacity = 1024;
constexpr std::size_t kMaxPoints = static_cast<std::size_t>(std::numeric_limits<int>::max());
// Per axis the probed cells are normally 1 or 2; rounding at extreme
// magnitudes can add one. Beyond this the lookup scans every point instead.
constexpr int kMaxCellsPerAxis = 4;

// Multiplicative hashing, read from the high bits: a cell's hash is the sum
// of one product per axis, so a lookup hashes each axis value once rather
// than once per probed cell, and neighbouring cells spread over the table.
constexpr std::uint64_t kAxisFactor[3] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL,
                                          0x165667b19e3779f9ULL};

std::uint64_t axis_hash(double cell, int axis) {
  constexpr double kIntegerRange = 0x1p62;
  // Beyond the integer range the bits stand in; only the hash quality changes.
  std::uint64_t value = std::fabs(cell) < kIntegerRange
                            ? static_cast<std::uint64_t>(static_cast<std::int64_t>(cell))
                            : std::bit_cast<std::uint64_t>(cell);
  return value * kAxisFactor[axis];
}

// Every cell value after `cell`: integers while they are representable, then
// consecutive doubles (all of which are integers there).
double next_cell(double cell) {
  double next = cell + 1.0;
  return next != cell ? next : std::nextafter(cell, std::numeric_limits<double>::infinity());
}

bool is_finite_point(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Plain values in one tagged block: a large block grows by realloc, which
// the allocator can remap instead of copying, and a block whose contents are
// rebuilt anyway is dropped before its successor is taken. Both growths
// answer false when the memory cannot be had.
template <typename T>
class HeapArray {
 public:
  explicit HeapArray(const char* tag) : tag_(tag) {}
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { sl_free(data_, tag_); }

  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t capacity() const { return capacity_; }

  // Keeps the values; a refusal leaves the block as it was.
  bool grow_keeping(std::size_t count) {
    void* grown = sl_realloc(data_, count * sizeof(T), tag_);
    if (grown == nullptr) return false;
    data_ = static_cast<T*>(grown);
    capacity_ = count;
    return true;
  }
  // Drops the values and leaves the new ones unset; a refusal leaves none.
  bool replace(std::size_t count) {
    release();
    data_ = static_cast<T*>(sl_realloc(nullptr, count * sizeof(T), tag_));
    if (data_ == nullptr) return false;
    capacity_ = count;
    return true;
  }
  void release() {
    sl_free(data_, tag_);
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  const char* tag_;
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
};

} // namespace

struct vert_grid {
  HeapArray<double> coords{kPointsTag}; // three a point: what the_array shows
  std::size_t point_count = 0;
  std::uint32_t first_finite = kNoPoint;

  // The cells, sized for cell_tol_sq (NaN until a usable tolerance is seen).
  double cell_tol_sq = std::numeric_limits<double>::quiet_NaN();
  double probe_distance = 0.0;
  double inverse_cell_size = 0.0;
  // Either both hold room for slot_count slots or neither is allocated.
  HeapArray<std::uint8_t> control{kCellsTag}; // power-of-two count of slots
  HeapArray<std::uint32_t> slot_point{kCellsTag};
  std::size_t slot_count = 0;
  std::size_t used_slots = 0;
  int slot_shift = 64;

  const double* point(std::uint32_t index) const { return &coords[3 * std::size_t{index}]; }
  double cell_of(double coordinate) const {
    return std::floor(coordinate * inverse_cell_size) + 0.0; // + 0.0 folds -0 into 0
  }
  bool cells_sized() const { return !std::isnan(cell_tol_sq); }
};

namespace {

// ---------------------------------------------------------------------------
// Cell table
// ---------------------------------------------------------------------------

// The bits just below those that choose the home slot, so that the cells of
// one run of slots rarely share a tag.
std::uint8_t tag_of(const vert_grid& grid, std::uint64_t hash) {
  return static_cast<std::uint8_t>(
      kUsedSlot | ((hash >> (grid.slot_shift - kTagBits)) & ((1U << kTagBits) - 1)));
}

std::uint64_t load_group(const vert_grid& grid, std::size_t slot) {
  std::uint64_t group;
  std::memcpy(&group, &grid.control[slot], sizeof group);
  return group;
}

// The high bit of every zero byte of the group; bits above the lowest may be
// false, so only the lowest is trusted.
std::uint64_t zero_bytes(std::uint64_t group) {
  return (group - kEveryByteLow) & ~group & kEveryByteHigh;
}

// A cell's probe sequence: groups at triangular steps from its home slot,
// which visit every slot of a power-of-two table and keep crowded cells
// from merging their neighbours' runs into one long one.
struct ProbeSequence {
  std::size_t slot;
  std::size_t step = kGroupSlots;
  std::size_t mask;
  void next() {
    slot = (slot + step) & mask;
    step += kGroupSlots;
  }
};

std::size_t first_empty(const vert_grid& grid, std::uint64_t hash) {
  for (ProbeSequence probe{hash >> grid.slot_shift, kGroupSlots, grid.slot_count - 1};;
       probe.next()) {
    std::size_t slot = probe.slot;
    std::uint64_t empty = zero_bytes(load_group(grid, slot));
    if (empty != 0) {
      return (slot + std::countr_zero(empty) / 8) & (grid.slot_count - 1);
    }
  }
}

// Three quarters full at most, so every run ends at an empty slot soon.
bool fits(std::size_t slot_count, std::size_t points) { return points <= slot_count / 4 * 3; }

void insert_point(vert_grid& grid, std::uint32_t index) {
  const double* p = grid.point(index);
  std::uint64_t hash = axis_hash(grid.cell_of(p[0]), 0) + axis_hash(grid.cell_of(p[1]), 1) +
                       axis_hash(grid.cell_of(p[2]), 2);
  std::size_t slot = first_empty(grid, hash);
  grid.control[slot] = tag_of(grid, hash);
  if (slot < kGroupSlots) {
    grid.control[grid.slot_count + slot] = grid.control[slot];
  }
  grid.slot_point[slot] = index;
  ++grid.used_slots;
}

// No cells: the next lookup sizes them again and puts every point back.
void drop_cells(vert_grid& grid) {
  grid.control.release();
  grid.slot_point.release();
  grid.cell_tol_sq = std::numeric_limits<double>::quiet_NaN();
  grid.slot_count = 0;
  grid.used_slots = 0;
  grid.slot_shift = 64;
}

// Empties the cells at `slot_count` slots (keeping a larger block) and puts
// every finite point back, in index order. False, with the cells dropped,
// when a larger block cannot be had.
bool rebuild_cells(vert_grid& grid, std::size_t slot_count) {
  if (slot_count > grid.slot_point.capacity() &&
      !(grid.control.replace(slot_count + kGroupSlots) && grid.slot_point.replace(slot_count))) {
    drop_cells(grid);
    return false;
  }
  std::memset(grid.control.data(), kEmptySlot, slot_count + kGroupSlots);
  grid.slot_count = slot_count;
  grid.slot_shift = 64 - std::countr_zero(slot_count);
  grid.used_slots = 0;
  for (std::size_t index = 0; index < grid.point_count; ++index) {
    if (is_finite_point(grid.point(static_cast<std::uint32_t>(index)))) {
      insert_point(grid, static_cast<std::uint32_t>(index));
    }
  }
  return true;
}

// Cells a little over four times the probe distance, which itself has room
// for the rounding of the distance test and for squares that underflow to
// zero.
bool size_cells(vert_grid& grid, double tol_sq) {
  constexpr double kUnderflowReach = 0x1p-530;
  grid.cell_tol_sq = tol_sq;
  grid.probe_distance = std::fmax(std::sqrt(tol_sq) * (1.0 + 1e-12), kUnderflowReach);
  grid.inverse_cell_size = 1.0 / (4.0 * grid.probe_distance * (1.0 + 1e-6));
  std::size_t slot_count = grid.slot_count > kMinSlots ? grid.slot_count : kMinSlots;
  while (!fits(slot_count, grid.point_count)) {
    slot_count *= 2;
  }
  return rebuild_cells(grid, slot_count);
}

// ---------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------

bool within(const vert_grid& grid, std::uint32_t index, const double p[3], double tol_sq) {
  const double* q = grid.point(index);
  double dx = q[0] - p[0];
  double dy = q[1] - p[1];
  double dz = q[2] - p[2];
  return dx * dx + dy * dy + dz * dz <= tol_sq;
}

std::uint32_t scan_all(const vert_grid& grid, const double p[3], double tol_sq) {
  for (std::uint32_t index = 0; index < grid.point_count; ++index) {
    if (within(grid, index, p, tol_sq)) {
      return index;
    }
  }
  return kNoPoint;
}

struct AxisCells {
  std::uint64_t hash[kMaxCellsPerAxis];
  int count = 0;
};

// The hashes of the cells holding every coordinate in [c - probe, c + probe];
// false when there are more than a lookup probes.
bool axis_cells(const vert_grid& grid, double coordinate, int axis, AxisCells& out) {
  double cell = grid.cell_of(coordinate - grid.probe_distance);
  // The last cell is floor(reach); reach >= c for an integer c says as much.
  double reach = (coordinate + grid.probe_distance) * grid.inverse_cell_size;
  if (std::fabs(cell) < 0x1p52 && reach < cell + 2.0) {
    // The usual one or two; the hash is linear in the cell.
    out.hash[0] = axis_hash(cell, axis);
    out.hash[1] = out.hash[0] + kAxisFactor[axis];
    out.count = reach < cell + 1.0 ? 1 : 2;
    return true;
  }
  for (;;) {
    if (out.count == kMaxCellsPerAxis) {
      return false;
    }
    out.hash[out.count] = axis_hash(cell, axis);
    ++out.count;
    double next = next_cell(cell);
    if (next == cell || !(reach >= next)) { // next == cell: past infinity
      return true;
    }
    cell = next;
  }
}

// The lowest index below `best` within the distance among the points of the
// run that holds the cell, else `best`.
std::uint32_t best_in_cell(const vert_grid& grid, std::uint64_t hash, const double p[3],
                           double tol_sq, std::uint32_t best) {
  const std::uint8_t tag = tag_of(grid, hash);
  const std::size_t mask = grid.slot_count - 1;
  for (ProbeSequence probe{hash >> grid.slot_shift, kGroupSlots, mask};; probe.next()) {
    const std::size_t slot = probe.slot;
    const std::uint64_t group = load_group(grid, slot);
    const std::uint64_t empty = zero_bytes(group);
    std::uint64_t match = zero_bytes(group ^ (kEveryByteLow * tag));
    if (empty != 0) {
      match &= (empty & -empty) - 1; // the run ends at its first empty slot
    }
    for (; match != 0; match &= match - 1) {
      const int byte = std::countr_zero(match) / 8;
      std::uint32_t index = grid.slot_point[(slot + byte) & mask];
      if (((group >> (8 * byte)) & 0xFF) == tag && index < best && within(grid, index, p, tol_sq)) {
        best = index;
      }
    }
    if (empty != 0) {
      return best;
    }
  }
}

std::uint32_t find_near(const vert_grid& grid, const double p[3], double tol_sq) {
  AxisCells axes[3];
  for (int axis = 0; axis < 3; ++axis) {
    if (!axis_cells(grid, p[axis], axis, axes[axis])) {
      return scan_all(grid, p, tol_sq);
    }
  }
  std::uint32_t best = kNoPoint;
  for (int i = 0; i < axes[0].count; ++i) {
    for (int j = 0; j < axes[1].count; ++j) {
      for (int k = 0; k < axes[2].count; ++k) {
        std::uint64_t hash = axes[0].hash[i] + axes[1].hash[j] + axes[2].hash[k];
        best = best_in_cell(grid, hash, p, tol_sq, best);
      }
    }
  }
  return best;
}

// The held point the tolerance merges (x, y, z) into, or kNoPoint, in
// *r_index. Points with a NaN or infinite coordinate never merge: their
// distance is not a number. False when the cells cannot be had.
bool merge_target(vert_grid& grid, const double p[3], double tol_sq, std::uint32_t* r_index) {
  *r_index = kNoPoint;
  if (!is_finite_point(p) || grid.point_count == 0) {
    return true;
  }
  if (tol_sq == std::numeric_limits<double>::infinity()) {
    *r_index = grid.first_finite; // every finite distance is within
    return true;
  }
  if (!(tol_sq >= 0.0)) {
    return true; // negative or NaN: nothing is within
  }
  if (tol_sq != grid.cell_tol_sq && !size_cells(grid, tol_sq)) {
    return false;
  }
  *r_index = find_near(grid, p, tol_sq);
  return true;
}

// Grows by half: the points are most of the tree's memory, and realloc keeps
// the cost of the extra growths small. Every block is had before the point
// is added, so kNoPoint, when the tree is full or memory runs out, leaves the
// points as they were.
std::uint32_t append_point(vert_grid& grid, const double p[3]) {
  if (grid.point_count >= kMaxPoints) {
    return kNoPoint;
  }
  auto index = static_cast<std::uint32_t>(grid.point_count);
  if (3 * (grid.point_count + 1) > grid.coords.capacity()) {
    std::size_t points = grid.point_count + grid.point_count / 2;
    if (!grid.coords.grow_keeping(3 * (points > kMinPointCapacity ? points : kMinPointCapacity))) {
      return kNoPoint;
    }
  }
  const bool finite = is_finite_point(p);
  if (finite && grid.cells_sized() && !fits(grid.slot_count, grid.used_slots + 1) &&
      !rebuild_cells(grid, grid.slot_count * 2)) {
    return kNoPoint;
  }
  std::memcpy(&grid.coords[3 * grid.point_count], p, 3 * sizeof(double));
  ++grid.point_count;
  if (finite) {
    if (grid.first_finite == kNoPoint) {
      grid.first_finite = index;
    }
    if (grid.cells_sized()) {
      insert_point(grid, index);
    }
  }
  return index;
}

void publish(vert_tree* tree) {
  tree->curr_vert = tree->grid->point_count;
  tree->the_array = tree->grid->coords.data();
}

} // namespace

vert_tree* create_vert_tree() {
  void* tree_block = sl_realloc(nullptr, sizeof(vert_tree), kTreeTag);
  void* grid_block =
      tree_block != nullptr ? sl_realloc(nullptr, sizeof(vert_grid), kTreeTag) : nullptr;
  if (grid_block == nullptr) {
    sl_free(tree_block, kTreeTag);
    return nullptr;
  }
  auto* tree = new (tree_block) vert_tree;
  tree->grid = new (grid_block) vert_grid;
  return tree;
}

int Add_vert(double x, double y, double z, vert_tree* tree, double tol_sq) {
  const double p[3] = {x, y, z};
  vert_grid& grid = *tree->grid;
  std::uint32_t index = kNoPoint;
  bool held = merge_target(grid, p, tol_sq, &index);
  if (held && index == kNoPoint) {
    index = append_point(grid, p);
    held = index != kNoPoint;
  }
  publish(tree); // a refused point may still have moved the points' block
  return held ? static_cast<int>(index) : -1;
}

// The cells keep their room, so emptying them needs no memory.
void clean_vert_tree(vert_tree* tree) {
  vert_grid& grid = *tree->grid;
  grid.point_count = 0;
  grid.first_finite = kNoPoint;
  if (grid.cells_sized()) {
    rebuild_cells(grid, grid.slot_count);
  }
  publish(tree);
}

void free_vert_tree(vert_tree* tree) {
  if (tree == nullptr) {
    return;
  }
  tree->grid->~vert_grid();
  sl_free(tree->grid, kTreeTag);
  tree->~vert_tree();
  sl_free(tree, kTreeTag);
}
