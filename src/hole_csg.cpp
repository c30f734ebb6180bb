// Holes as truncated-cone subtractions: reading a hole feature (its element
// tree and its axis), deciding whether it leaves the tessellation, the
// geometry of every piece of a hole, and what the part's region tree and
// primitive records are made of.
#include <cmath>
#include <cstdio>
#include <new>

#include "script_writer.h"
#include "vedo_slv.h"

namespace {

// Parameters of the hole feature being visited (model units, degrees).
struct HoleParameters {
  double drill_diameter = 0.0;
  double tip_angle = 0.0;
  double cbore_depth = 0.0;
  double cbore_diameter = 0.0;
  double csink_diameter = 0.0;
  double csink_angle = 0.0;
  int tip_kind = 0;
  double drill_depth = 0.0;
  int form_kind = 0;
  int cbore_kind = 0;
  int csink_kind = 0;
  double axis_end1[3] = {};
  double axis_end2[3] = {}; // the hole's entry point
};
HoleParameters hole_parameters;

struct CsgOp {
  char op;     // '-'
  sl_vls name; // "hole.%d "
  sl_vls text; // "tgc V {...} ... D {...}\n"
  CsgOp* next; // the entry pushed before it
};

// The CSG list of the part being written and the hole counter.
struct CsgState {
  CsgOp* csg_ops = nullptr; // newest first
  int csg_hole_count = 0;   // never reset while the plug-in is loaded
};
CsgState csg_state;

enum : int { FORM_PLAIN_CYLINDER = 16, FORM_DRILLED = 24 };
enum : int { CBORE_PRESENT = 27, CSINK_PRESENT = 28, TIP_PRESENT = 29 };

constexpr double kPi = 3.141592653589793;
// The drill tip ends in a cone this wide rather than a point, so the
// primitive is never degenerate; it is a length in millimetres whatever the
// model's unit.
constexpr double kTipEndRadius = 1e-7;

// Where an element of the hole's tree goes. An entry with neither member is
// fetched only: a failure to read it still ends the visit.
struct ElementSlot {
  int id;
  double HoleParameters::*real;
  int HoleParameters::*integer;
};

constexpr ElementSlot kElementSlots[] = {
    {82, &HoleParameters::drill_diameter, nullptr},
    {1347, &HoleParameters::drill_diameter, nullptr},
    {1348, &HoleParameters::tip_angle, nullptr},
    {1349, &HoleParameters::cbore_depth, nullptr},
    {1350, &HoleParameters::cbore_diameter, nullptr},
    {1351, &HoleParameters::csink_diameter, nullptr},
    {1352, &HoleParameters::csink_angle, nullptr},
    {1662, nullptr, &HoleParameters::tip_kind},
    {1663, &HoleParameters::drill_depth, nullptr},
    {1672, nullptr, &HoleParameters::form_kind},
    {1675, nullptr, &HoleParameters::cbore_kind},
    {1676, nullptr, &HoleParameters::csink_kind},
    {431, nullptr, nullptr},
    {434, nullptr, nullptr},
    {594, nullptr, nullptr},
    {597, nullptr, nullptr},
    {598, nullptr, nullptr},
    {599, nullptr, nullptr},
    {762, nullptr, nullptr},
    {1673, nullptr, nullptr},
};

const ElementSlot* find_element_slot(int id) {
  for (const ElementSlot& slot : kElementSlots) {
    if (slot.id == id) return &slot;
  }
  return nullptr;
}

// The element id alone says how the value is read; the data's own type tag
// is not consulted.
void store_element_value(const ElementSlot& slot, const ProValueData& data) {
  if (slot.real != nullptr) hole_parameters.*slot.real = data.v.d;
  if (slot.integer != nullptr) hole_parameters.*slot.integer = data.v.i;
}

// --- Vectors -----------------------------------------------------------------

void scaled(double out[3], double factor, const double v[3]) {
  for (int k = 0; k < 3; ++k) out[k] = factor * v[k];
}

void cross(double out[3], const double a[3], const double b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The two directions across the axis: a from sm_vec_ortho, b = a x axis.
struct CrossAxes {
  double a[3];
  double b[3];
};

CrossAxes cross_axes(const double axis[3]) {
  CrossAxes axes{};
  sm_vec_ortho(axes.a, axis);
  cross(axes.b, axes.a, axis);
  unitize(axes.b);
  return axes;
}

// --- Entries -------------------------------------------------------------------

// A truncated cone from v along h, radius_v across at v and radius_top at
// v + h (both millimetres), A and C along a, B and D along b.
void push_cone(const double v[3], const double h[3], double radius_v, double radius_top,
               const CrossAxes& axes) {
  CsgOp* head = csg_state.csg_ops;
  void* memory = sl_malloc(sizeof(CsgOp), head == nullptr ? "csg root" : "csg op");
  CsgOp* op = new (memory) CsgOp{'-', {}, {}, head};
  sl_vls_init(&op->name);
  sl_vls_init(&op->text);
  csg_state.csg_ops = op;

  ++csg_state.csg_hole_count;
  format_primitive_name(&op->name, csg_state.csg_hole_count);

  double a[3], b[3], c[3], d[3];
  scaled(a, radius_v, axes.a);
  scaled(b, radius_v, axes.b);
  scaled(c, radius_top, axes.a);
  scaled(d, radius_top, axes.b);
  format_tgc_text(&op->text, v, h, a, b, c, d);
}

// --- Plain cylinder ----------------------------------------------------------

bool make_plain_cylinder(double min_hole) {
  if (min_hole > dimension_values.dim_diameter) return true;
  const HoleParameters& hole = hole_parameters;
  const double f = run_state.unit_factor;
  double axis[3];
  for (int k = 0; k < 3; ++k) axis[k] = hole.axis_end1[k] - hole.axis_end2[k];
  const CrossAxes axes = cross_axes(axis);

  double v[3], h[3];
  scaled(v, f, hole.axis_end2);
  scaled(h, f, axis);
  const double radius = dimension_values.dim_radius * f;
  push_cone(v, h, radius, radius, axes);
  return true;
}

// --- Drilled hole --------------------------------------------------------------

// What the pieces of one drilled hole share: the unit axis u, the cross axes,
// the running base point P and the depth t used so far.
struct DrillRun {
  double u[3];
  CrossAxes axes;
  double base_mm[3];
  double depth_model_units;
};

DrillRun start_drill_run() {
  const HoleParameters& hole = hole_parameters;
  DrillRun run{};
  for (int k = 0; k < 3; ++k) run.u[k] = hole.axis_end1[k] - hole.axis_end2[k];
  unitize(run.u);
  run.axes = cross_axes(run.u);
  scaled(run.base_mm, run_state.unit_factor, hole.axis_end2);
  run.depth_model_units = 0.0;
  return run;
}

// Each piece starts where the one before it ended.
void push_piece(DrillRun& run, double height_mm, double radius_v, double radius_top) {
  double h[3];
  scaled(h, height_mm, run.u);
  push_cone(run.base_mm, h, radius_v, radius_top, run.axes);
  for (int k = 0; k < 3; ++k) run.base_mm[k] = run.base_mm[k] + h[k];
}

// tan of half the cone's full angle, given in degrees.
double tan_half_angle(double full_angle_deg) { return std::tan(full_angle_deg * kPi / 360.0); }

void push_counterbore(DrillRun& run) {
  const HoleParameters& hole = hole_parameters;
  const double f = run_state.unit_factor;
  const double radius = hole.cbore_diameter * f * 0.5;
  push_piece(run, hole.cbore_depth * f, radius, radius);
  run.depth_model_units = hole.cbore_depth + run.depth_model_units;
}

void push_countersink(DrillRun& run) {
  const HoleParameters& hole = hole_parameters;
  const double f = run_state.unit_factor;
  const double depth =
      (hole.csink_diameter - hole.drill_diameter) / (2.0 * tan_half_angle(hole.csink_angle));
  push_piece(run, f * depth, f * (hole.csink_diameter * 0.5), hole.drill_diameter * f * 0.5);
  run.depth_model_units = depth + run.depth_model_units;
}

void push_bore(DrillRun& run, double drill_radius) {
  const HoleParameters& hole = hole_parameters;
  const double f = run_state.unit_factor;
  push_piece(run, (hole.drill_depth - run.depth_model_units) * f, f * drill_radius,
             f * drill_radius);
}

// The tip narrows from the bore's radius to kTipEndRadius.
void push_drill_tip(DrillRun& run, double drill_radius) {
  const HoleParameters& hole = hole_parameters;
  const double f = run_state.unit_factor;
  const double height = (drill_radius - kTipEndRadius) / tan_half_angle(hole.tip_angle);
  push_piece(run, height * f, f * drill_radius, kTipEndRadius);
}

bool make_drilled_hole(double min_hole) {
  const HoleParameters& hole = hole_parameters;
  const double drill_radius = hole.drill_diameter * 0.5;
  if (hole.drill_diameter < min_hole) return true;
  DrillRun run = start_drill_run();
  if (hole.cbore_kind == CBORE_PRESENT) push_counterbore(run);
  if (hole.csink_kind == CSINK_PRESENT) push_countersink(run);
  push_bore(run, drill_radius);
  if (hole.tip_kind == TIP_PRESENT) push_drill_tip(run, drill_radius);
  return true;
}

} // namespace

// A hole whose tree lacks an id, or that has no tree or no axis, must not be
// built from what an earlier hole left behind.
void start_hole_visit() { hole_parameters = HoleParameters{}; }

ProError visit_hole_element(ProElement, ProElement element, ProElempath, ProAppData) {
  int id = 0;
  ProError status = ProElementIdGet(element, &id);
  if (status != PRO_TK_NO_ERROR) {
    std::fputs("Failed to get element id!!!\n", stderr);
    return status;
  }
  const ElementSlot* slot = find_element_slot(id);
  if (slot == nullptr) return PRO_TK_NO_ERROR;

  ProValue value = nullptr;
  status = ProElementValueGet(element, &value);
  if (status != PRO_TK_NO_ERROR) {
    std::fputs("Failed to get value\n", stderr);
    return status;
  }
  ProValueData data{};
  status = ProValueDataGet(value, &data);
  if (status != PRO_TK_NO_ERROR) {
    std::fputs("Failed to get value data\n", stderr);
    return status;
  }
  store_element_value(*slot, data);
  return PRO_TK_NO_ERROR;
}

ProError visit_hole_axis(ProGeomitem* item, ProError, ProAppData) {
  ProGeomitemdata* data = nullptr;
  ProError status = ProGeomitemdataGet(item, &data);
  if (status != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "Failed to get geomitem for type %d\n", item->type);
    return status;
  }
  status = ProLinedataGet(data != nullptr ? data->p_curve_data : nullptr, hole_parameters.axis_end1,
                          hole_parameters.axis_end2);
  // The end points are copies, so the host's data can go back at once.
  if (data != nullptr) ProGeomitemdataFree(&data);
  if (status != PRO_TK_NO_ERROR) {
    std::fputs("Failed to get line data for axis\n", stderr);
    return status;
  }
  return PRO_TK_NO_ERROR;
}

bool make_hole_csg() {
  const double min_hole = run_options.min_hole;
  if (run_options.facets_only) return min_hole > dimension_values.dim_diameter;

  log_trace("Doing a CSG hole subtraction\n");
  switch (hole_parameters.form_kind) {
    case FORM_PLAIN_CYLINDER: return make_plain_cylinder(min_hole);
    case FORM_DRILLED: return make_drilled_hole(min_hole);
    default: std::fputs("Unrecognized hole type\n", stderr); return false;
  }
}

RegionTree build_csg_tree(const char* solid_name) {
  log_trace("Building CSG tree for %s\n", solid_name);
  RegionTree tree{solid_name, {}};
  for (CsgOp* op = csg_state.csg_ops; op != nullptr; op = op->next) {
    log_trace("Adding %c %s\n", op->op, sl_vls_addr(&op->name));
    tree.subtracted.push_back(sl_vls_addr(&op->name));
  }
  log_trace("Final tree: %s\n", region_tree_text(tree).c_str());
  return tree;
}

void write_csg_primitives() {
  for (CsgOp* op = csg_state.csg_ops; op != nullptr; op = op->next) {
    const char* name = sl_vls_addr(&op->name);
    const char* text = sl_vls_addr(&op->text);
    log_trace("Creating primitive: %s %s\n", name, text);
    write_primitive_record(*run_state.script, name, text);
  }
}

void free_csg_ops() {
  while (csg_state.csg_ops != nullptr) {
    CsgOp* op = csg_state.csg_ops;
    csg_state.csg_ops = op->next;
    sl_vls_free(&op->name);
    sl_vls_free(&op->text);
    sl_free(op, "csg op");
  }
}

void release_hole_csg() { free_csg_ops(); }
