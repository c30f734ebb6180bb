// Vertex tree: merges points within a distance, at O(1) a point on average.
//
// A hash grid of cells a little over twice the merge distance: every point
// within the distance of a query lies in the 2x2x2 block of cells nearest to
// it, so a lookup probes at most 8 cells, and an occupancy bitset skips most
// of the empty ones without touching the cell table. Cells are open-addressed
// in flat arrays; each cell chains its points in index order, so the first
// match in a cell is its lowest index.
//
// Cell coordinates are floor(coordinate / cell size) kept as doubles: the map
// from coordinate to cell is then monotone at every magnitude (no integer
// overflow), which is what makes the probed block provably complete.
#include "sm.h"

#include "sl.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t kNoPoint = UINT32_MAX;
constexpr std::size_t kMinSlots = 1024;
constexpr std::size_t kOccupancyBitsPerSlot = 8;
constexpr std::size_t kMaxPoints = static_cast<std::size_t>(std::numeric_limits<int>::max());
// Per axis the probed cells are normally 1 or 2; rounding at extreme
// magnitudes can add one. Beyond this the lookup scans every point instead.
constexpr int kMaxCellsPerAxis = 4;

struct CellKey {
  double c[3];
  bool operator==(const CellKey&) const = default;
};

struct CellSlot {
  CellKey key{};
  std::uint32_t head = kNoPoint; // kNoPoint marks an empty slot
  std::uint32_t tail = kNoPoint;
};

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

std::uint64_t cell_hash(const CellKey& key) {
  return axis_hash(key.c[0], 0) + axis_hash(key.c[1], 1) + axis_hash(key.c[2], 2);
}

// Every cell value after `cell`: integers while they are representable, then
// consecutive doubles (all of which are integers there).
double next_cell(double cell) {
  double next = cell + 1.0;
  return next != cell ? next : std::nextafter(cell, std::numeric_limits<double>::infinity());
}

bool is_finite_point(double x, double y, double z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

} // namespace

struct vert_grid {
  std::vector<double> coords; // three a point: what the_array shows
  std::vector<std::uint32_t> next_in_cell;
  std::uint32_t first_finite = kNoPoint;

  // The cells, sized for cell_tol_sq (NaN until a usable tolerance is seen).
  double cell_tol_sq = std::numeric_limits<double>::quiet_NaN();
  double probe_distance = 0.0;
  double inverse_cell_size = 0.0;
  std::vector<CellSlot> slots; // power-of-two count
  std::size_t used_slots = 0;
  int slot_shift = 64;
  std::vector<std::uint64_t> occupancy; // bit per hash prefix
  int occupancy_shift = 64;

  std::size_t point_count() const { return next_in_cell.size(); }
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

bool may_be_occupied(const vert_grid& grid, std::uint64_t hash) {
  std::uint64_t bit = hash >> grid.occupancy_shift;
  return (grid.occupancy[bit >> 6] >> (bit & 63)) & 1U;
}

void mark_occupied(vert_grid& grid, std::uint64_t hash) {
  std::uint64_t bit = hash >> grid.occupancy_shift;
  grid.occupancy[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

// The slot holding `key`, or the empty slot where it belongs.
std::size_t slot_for(const vert_grid& grid, const CellKey& key, std::uint64_t hash) {
  std::size_t mask = grid.slots.size() - 1;
  std::size_t slot = hash >> grid.slot_shift;
  while (grid.slots[slot].head != kNoPoint && !(grid.slots[slot].key == key)) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void reset_cells(vert_grid& grid, std::size_t slot_count) {
  grid.slots.assign(slot_count, CellSlot{});
  grid.used_slots = 0;
  grid.slot_shift = 64 - std::countr_zero(slot_count);
  std::size_t bits = slot_count * kOccupancyBitsPerSlot;
  grid.occupancy.assign(bits / 64, 0);
  grid.occupancy_shift = 64 - std::countr_zero(bits);
}

void grow_cells(vert_grid& grid) {
  std::vector<CellSlot> old_slots = std::move(grid.slots);
  reset_cells(grid, old_slots.size() * 2);
  for (const CellSlot& cell : old_slots) {
    if (cell.head != kNoPoint) {
      std::uint64_t hash = cell_hash(cell.key);
      grid.slots[slot_for(grid, cell.key, hash)] = cell;
      mark_occupied(grid, hash);
      ++grid.used_slots;
    }
  }
}

void add_to_cells(vert_grid& grid, std::uint32_t index) {
  const double* p = grid.point(index);
  CellKey key{{grid.cell_of(p[0]), grid.cell_of(p[1]), grid.cell_of(p[2])}};
  std::uint64_t hash = cell_hash(key);
  std::size_t slot = slot_for(grid, key, hash);
  CellSlot& cell = grid.slots[slot];
  if (cell.head != kNoPoint) {
    grid.next_in_cell[cell.tail] = index;
    cell.tail = index;
    return;
  }
  if ((grid.used_slots + 1) * 2 > grid.slots.size()) {
    grow_cells(grid);
    slot = slot_for(grid, key, hash);
  }
  grid.slots[slot] = CellSlot{key, index, index};
  mark_occupied(grid, hash);
  ++grid.used_slots;
}

// Cells a little over twice the probe distance, which itself has room for the
// rounding of the distance test and for squares that underflow to zero.
void size_cells(vert_grid& grid, double tol_sq) {
  constexpr double kUnderflowReach = 0x1p-530;
  grid.cell_tol_sq = tol_sq;
  grid.probe_distance = std::fmax(std::sqrt(tol_sq) * (1.0 + 1e-12), kUnderflowReach);
  grid.inverse_cell_size = 1.0 / (2.0 * grid.probe_distance * (1.0 + 1e-6));
  std::size_t slot_count = kMinSlots;
  while (slot_count < 2 * grid.point_count()) {
    slot_count *= 2;
  }
  reset_cells(grid, grid.slots.size() > slot_count ? grid.slots.size() : slot_count);
  for (std::size_t index = 0; index < grid.point_count(); ++index) {
    grid.next_in_cell[index] = kNoPoint;
    const double* p = grid.point(static_cast<std::uint32_t>(index));
    if (is_finite_point(p[0], p[1], p[2])) {
      add_to_cells(grid, static_cast<std::uint32_t>(index));
    }
  }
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
  for (std::uint32_t index = 0; index < grid.point_count(); ++index) {
    if (within(grid, index, p, tol_sq)) {
      return index;
    }
  }
  return kNoPoint;
}

struct AxisCells {
  double cell[kMaxCellsPerAxis];
  std::uint64_t hash[kMaxCellsPerAxis];
  int count = 0;
};

// The cells holding every coordinate in [c - probe, c + probe]; false when
// there are more than a lookup probes.
bool axis_cells(const vert_grid& grid, double coordinate, int axis, AxisCells& out) {
  double cell = grid.cell_of(coordinate - grid.probe_distance);
  // The last cell is floor(reach); reach >= c for an integer c says as much.
  double reach = (coordinate + grid.probe_distance) * grid.inverse_cell_size;
  if (std::fabs(cell) < 0x1p52 && reach < cell + 2.0) {
    // The usual pair (probing the second when the first would do is harmless);
    // the hash is linear in the cell.
    out.cell[0] = cell;
    out.cell[1] = cell + 1.0;
    out.hash[0] = axis_hash(cell, axis);
    out.hash[1] = out.hash[0] + kAxisFactor[axis];
    out.count = 2;
    return true;
  }
  for (;;) {
    if (out.count == kMaxCellsPerAxis) {
      return false;
    }
    out.cell[out.count] = cell;
    out.hash[out.count] = axis_hash(cell, axis);
    ++out.count;
    double next = next_cell(cell);
    if (next == cell || !(reach >= next)) { // next == cell: past infinity
      return true;
    }
    cell = next;
  }
}

// The lowest index in the cell below `best` within the distance, else `best`.
std::uint32_t best_in_cell(const vert_grid& grid, const CellKey& key, std::uint64_t hash,
                           const double p[3], double tol_sq, std::uint32_t best) {
  if (!may_be_occupied(grid, hash)) {
    return best;
  }
  const CellSlot& cell = grid.slots[slot_for(grid, key, hash)];
  for (std::uint32_t index = cell.head; index != kNoPoint && index < best;
       index = grid.next_in_cell[index]) {
    if (within(grid, index, p, tol_sq)) {
      return index;
    }
  }
  return best;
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
        CellKey key{{axes[0].cell[i], axes[1].cell[j], axes[2].cell[k]}};
        std::uint64_t hash = axes[0].hash[i] + axes[1].hash[j] + axes[2].hash[k];
        best = best_in_cell(grid, key, hash, p, tol_sq, best);
      }
    }
  }
  return best;
}

// The held point the tolerance merges (x, y, z) into, or kNoPoint. Points with
// a NaN or infinite coordinate never merge: their distance is not a number.
std::uint32_t merge_target(vert_grid& grid, const double p[3], double tol_sq) {
  if (!is_finite_point(p[0], p[1], p[2]) || grid.point_count() == 0) {
    return kNoPoint;
  }
  if (tol_sq == std::numeric_limits<double>::infinity()) {
    return grid.first_finite; // every finite distance is within
  }
  if (!(tol_sq >= 0.0)) {
    return kNoPoint; // negative or NaN: nothing is within
  }
  if (tol_sq != grid.cell_tol_sq) {
    size_cells(grid, tol_sq);
  }
  return find_near(grid, p, tol_sq);
}

std::uint32_t append_point(vert_grid& grid, const double p[3]) {
  if (grid.point_count() >= kMaxPoints) {
    sl_exit(1, "vertex tree full: %zu points\n", grid.point_count());
  }
  auto index = static_cast<std::uint32_t>(grid.point_count());
  grid.coords.insert(grid.coords.end(), p, p + 3);
  grid.next_in_cell.push_back(kNoPoint);
  if (is_finite_point(p[0], p[1], p[2])) {
    if (grid.first_finite == kNoPoint) {
      grid.first_finite = index;
    }
    if (grid.cells_sized()) {
      add_to_cells(grid, index);
    }
  }
  return index;
}

void publish(vert_tree* tree) {
  tree->curr_vert = tree->grid->point_count();
  tree->the_array = tree->grid->coords.data();
}

} // namespace

vert_tree* create_vert_tree() {
  try {
    auto* tree = new vert_tree;
    tree->grid = new vert_grid;
    return tree;
  } catch (const std::bad_alloc&) {
    sl_exit(1, "out of memory for a vertex tree\n");
  }
}

int Add_vert(double x, double y, double z, vert_tree* tree, double tol_sq) {
  const double p[3] = {x, y, z};
  try {
    vert_grid& grid = *tree->grid;
    std::uint32_t index = merge_target(grid, p, tol_sq);
    if (index == kNoPoint) {
      index = append_point(grid, p);
    }
    publish(tree);
    return static_cast<int>(index);
  } catch (const std::bad_alloc&) {
    sl_exit(1, "out of memory for %zu vertices\n", tree->curr_vert + 1);
  }
}

void clean_vert_tree(vert_tree* tree) {
  vert_grid& grid = *tree->grid;
  grid.coords.clear();
  grid.next_in_cell.clear();
  grid.first_finite = kNoPoint;
  if (grid.cells_sized()) {
    reset_cells(grid, grid.slots.size());
  }
  publish(tree);
}

void free_vert_tree(vert_tree* tree) {
  if (tree == nullptr) {
    return;
  }
  delete tree->grid;
  delete tree;
}
