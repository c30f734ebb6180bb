// The part writer: one part's tessellation becomes a "bot" solid with its
// host-name attribute, the part's hole primitives and a region that carries
// the part's colour, shader and attributes.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script_writer.h"
#include "triangle_store.h"
#include "vedo_slv.h"

namespace {

TriangleStore triangle_store;

constexpr double kUnitLengthTolerance = 0x1p-23;
constexpr double kZeroLength = 0x1p-52;
constexpr ProBoolean kIncludeQuilts = 1;
constexpr int kSurfacePropsType = 69;
constexpr int kSurfacePropsId = -1;
constexpr int kSurfacePropsFlag = 0;
constexpr int kSurfacePropsFound = 1;
constexpr int kSurfacePropsNone = 2;
constexpr const char* kStoreFailure = "Failed to allocate memory for part triangles";
constexpr const char* kVertexFailure = "Failed to allocate memory for part vertices";
constexpr const char* kCacheTag = "part corner cache";

const char* cur_name() { return current_names.cur_name; }

// The values of the try that the host accepted, as the log shows them.
struct TessellationTry {
  double error_mm = 0.0;
  double angle = 0.0;
};

// ---------------------------------------------------------------------------
// Tessellation
// ---------------------------------------------------------------------------

bool tessellate_with_tries(ProMdl part, ProTessellation* r_tessellation, TessellationTry* r_try) {
  log_trace("Tessellate part (%s)\n", cur_name());
  // The count of tries is step_count + 1, which an int cannot hold for the
  // largest step count.
  for (long long i = 0; i <= run_state.step_count; ++i) {
    const double step = static_cast<double>(i);
    const double error_mm = run_options.max_error - step * run_state.error_step;
    const double angle = step * run_state.angle_step + run_options.min_angle_ctrl;
    log_trace("max_error = %g, min_error - %g, error_increment - %g\n", run_options.max_error,
              run_options.min_error, run_state.error_step);
    log_trace("max_angle_cntrl = %g, min_angle_cntrl - %g, angle_increment - %g\n",
              run_options.max_angle_ctrl, run_options.min_angle_ctrl, run_state.angle_step);
    log_trace("curr_error = %g, curr_angle - %g\n", error_mm, angle);
    log_trace("Trying to tessellate %s using:  tessellation error - %g, angle - %g\n", cur_name(),
              error_mm, angle);
    // The dialog's error is in millimetres; the host works in model units.
    if (ProPartTessellate(part, error_mm / run_state.unit_factor, angle, kIncludeQuilts,
                          r_tessellation) == PRO_TK_NO_ERROR) {
      *r_try = {error_mm, angle};
      return true;
    }
    log_levels(LOG_FAILURE_LEVELS,
               "Failed to tessellate %s using:  tessellation error - %g, angle - %g\n", cur_name(),
               error_mm, angle);
  }
  return false;
}

// The part's own database name.
const char* db_name_of(ProMdl part) { return get_solvane_name(part, PRO_MDL_PART, cur_name()); }

PartResult failed_part(ProMdl part) {
  log_levels(LOG_FAILURE_LEVELS, "Failed to tessellate %s!!!\n", cur_name());
  show_user_message("USER_ERROR", compose_message("Failed to tessellate part (%s)", cur_name()));
  add_empty_part(db_name_of(part));
  return PartResult::not_handled;
}

PartResult empty_part(ProMdl part) {
  log_levels(LOG_SUCCESS_LEVELS, "Empty part. (%s) has no surfaces!!!\n", cur_name());
  show_user_message("USER_WARNING", compose_message("%s has no surfaces, ignoring", cur_name()));
  add_empty_part(db_name_of(part));
  return PartResult::empty;
}

// ---------------------------------------------------------------------------
// Mesh
// ---------------------------------------------------------------------------

// For every host vertex of the surface being merged, the point index and the
// normal index its first corner got (-1 before that). The tree answers the
// lowest held index within the distance, and every point added since has a
// higher index, so a later corner of the same vertex would get the same
// answer: the cache saves the lookup without changing a single index.
struct CornerCache {
  int* indices = nullptr; // two per vertex: point, normal
  int vertex_capacity = 0;
};

// Null when the cache cannot grow: the corners are then merged uncached.
int* prepare_cache(CornerCache& cache, int vertex_count) {
  if (vertex_count <= 0) return nullptr;
  if (vertex_count > cache.vertex_capacity) {
    const std::size_t bytes = 2 * sizeof(int) * static_cast<std::size_t>(vertex_count);
    auto* grown = static_cast<int*>(sl_realloc(cache.indices, bytes, kCacheTag));
    if (grown == nullptr) return nullptr;
    cache.indices = grown;
    cache.vertex_capacity = vertex_count;
  }
  std::memset(cache.indices, 0xFF, 2 * sizeof(int) * static_cast<std::size_t>(vertex_count));
  return cache.indices;
}

bool is_finite(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The vertex's two cache entries, or null. The cache has room for the
// vertices the host counted, so a facet index outside that count, from a
// host that miscounts, is merged uncached rather than read or written past
// the room.
int* cache_entries(const ProSurfaceTessellationData& surface, int vertex, int* cache) {
  if (cache == nullptr || vertex < 0 || vertex >= surface.n_vertices) return nullptr;
  return cache + 2 * static_cast<std::size_t>(vertex);
}

// A vector with a NaN or infinite component never merges, so each of its
// corners adds a point of its own: such answers must not be cached. -1 when
// the tree cannot grow.
int merge_point(const ProSurfaceTessellationData& surface, int vertex, int* cache) {
  int* cached = cache_entries(surface, vertex, cache);
  if (cached != nullptr && cached[0] >= 0) return cached[0];
  const double* p = surface.vertices[vertex];
  const int index = Add_vert(p[0], p[1], p[2], run_state.point_tree, run_state.merge_distance_sq);
  if (cached != nullptr && is_finite(p)) cached[0] = index;
  return index;
}

// The unit vector is written back into the host's array, so the cached index
// belongs to exactly the vector a later corner would read (unitize leaves a
// unit vector as it is).
int merge_normal(const ProSurfaceTessellationData& surface, int vertex, int* cache) {
  int* cached = cache_entries(surface, vertex, cache);
  if (cached != nullptr && cached[1] >= 0) return cached[1];
  double* n = surface.normals[vertex];
  unitize(n);
  const int index = Add_vert(n[0], n[1], n[2], run_state.normal_tree, run_state.merge_distance_sq);
  if (cached != nullptr && is_finite(n)) cached[1] = index;
  return index;
}

// False, once the user has been told, when a tree could not take a corner.
bool vertices_held(const int indices[3]) {
  if (indices[0] >= 0 && indices[1] >= 0 && indices[2] >= 0) return true;
  report_vertex_memory_failure();
  return false;
}

// False when a vertex tree or the triangle store could not grow (the user
// has been told).
bool merge_surface(const ProSurfaceTessellationData& surface, int* cache) {
  const bool with_normals = run_options.get_normals != 0;
  for (int f = 0; f < surface.n_facets; ++f) {
    const int* facet = surface.facets[f];
    int i[3];
    for (int k = 0; k < 3; ++k) i[k] = merge_point(surface, facet[k], cache);
    if (!vertices_held(i)) return false;
    if (degenerate_triangle(i[0], i[1], i[2])) continue;
    if (!with_normals) {
      if (!add_triangle(i[0], i[1], i[2])) return false;
      continue;
    }
    int m[3];
    for (int k = 0; k < 3; ++k) m[k] = merge_normal(surface, facet[k], cache);
    if (!vertices_held(m)) return false;
    if (!add_triangle_with_normals(i[0], i[1], i[2], m[0], m[1], m[2])) return false;
  }
  return true;
}

// Nothing is written to the script here, so a store that cannot grow leaves
// no half-written solid behind.
bool build_mesh(ProTessellation tessellation, int surface_count) {
  triangle_store.count = 0;
  clean_vert_tree(run_state.point_tree);
  clean_vert_tree(run_state.normal_tree);
  log_trace("Processing surfaces of part %s\n", cur_name());
  CornerCache cache;
  bool stored = true;
  for (int s = 0; s < surface_count && stored; ++s) {
    const ProSurfaceTessellationData& surface = tessellation[s];
    stored = merge_surface(surface, prepare_cache(cache, surface.n_vertices));
  }
  sl_free(cache.indices, kCacheTag);
  return stored;
}

bool grow_array(int** array, std::size_t bytes, const char* tag) {
  auto* grown = static_cast<int*>(sl_realloc(*array, bytes, tag));
  if (grown == nullptr) return false; // the old block stays valid
  *array = grown;
  return true;
}

bool grow_triangle_store(const char* triangle_tag, bool with_normals) {
  const int capacity = triangle_store.capacity + TRIANGLE_STORE_GROWTH;
  const std::size_t bytes = 3 * sizeof(int) * static_cast<std::size_t>(capacity);
  // The capacity is raised only when every array has grown, so a refusal
  // leaves a store that is still whole.
  if (!grow_array(&triangle_store.triangles, bytes, triangle_tag) ||
      (with_normals && !grow_array(&triangle_store.normal_indices, bytes, "part normals"))) {
    // Ending the process here would end the user's CAD session with it; the
    // part is given up instead and the run goes on.
    show_user_message("USER_ERROR", kStoreFailure, MSG_DISPLAY | MSG_STDERR | MSG_REFRESH);
    return false;
  }
  triangle_store.capacity = capacity;
  return true;
}

void store_triple(int* array, int a, int b, int c) {
  int* slot = array + 3 * static_cast<std::size_t>(triangle_store.count);
  slot[0] = a;
  slot[1] = b;
  slot[2] = c;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

void write_solid(const char* solid_name) {
  ScriptWriter& script = *run_state.script;
  SolidRecord solid{};
  solid.name = solid_name;
  solid.points = run_state.point_tree->the_array;
  solid.point_count = run_state.point_tree->curr_vert;
  solid.point_scale = run_state.unit_factor;
  solid.triangles = triangle_store.triangles;
  solid.triangle_count = static_cast<std::size_t>(triangle_store.count);
  if (run_options.get_normals) {
    log_levels(LOG_ANY_LEVEL, "Getting vertex normals for part %s\n", cur_name());
    // The writer takes a null list for "no normals"; an empty tree may have
    // no array at all.
    static const double kNoNormals[3] = {};
    const double* normals = run_state.normal_tree->the_array;
    solid.normals = normals != nullptr ? normals : kNoNormals;
    solid.normal_count = run_state.normal_tree->curr_vert;
    solid.normal_indices = triangle_store.normal_indices;
  }
  write_solid_record(script, solid);
  write_attribute_braced(script, solid_name, "Vedo_Name", cur_name());
}

// A colour or shininess fraction in 0..1, a NaN counting as 0: the editor
// refuses a shader outside its range, and a value out of an int's range
// would make its conversion undefined.
double clamped_fraction(double value) {
  if (!(value > 0.0)) return 0.0;
  return value < 1.0 ? value : 1.0;
}

RegionShader shader_of(const Prosurfprops& props) {
  RegionShader shader{};
  for (int c = 0; c < 3; ++c)
    shader.rgb[c] = static_cast<int>(clamped_fraction(props.color_rgb[c]) * 255.0);
  // Exact comparisons: only the host's own default values are left out, and a
  // NaN differs from every one of them.
  shader.has_transparency = props.transparency != 0.0;
  shader.transparency = props.transparency;
  shader.has_shininess = props.shininess != 1.0;
  shader.shininess = static_cast<int>(clamped_fraction(props.shininess) * 18.0 + 2.0);
  shader.has_diffuse = props.diffuse != 0.3;
  shader.diffuse = props.diffuse;
  shader.has_specular = props.specular != 0.7;
  shader.specular = props.specular;
  return shader;
}

void write_region(ProMdl part, const char* db_name, const RegionTree& tree) {
  log_trace("Creating region for part %s\n", cur_name());
  Prosurfprops props{};
  const int answer =
      prodb_get_surface_props(part, kSurfacePropsType, kSurfacePropsId, kSurfacePropsFlag, &props);
  if (answer == kSurfacePropsFound) {
    const RegionShader shader = shader_of(props);
    write_region_record(*run_state.script, db_name, run_state.region_ident, tree, &shader);
    return;
  }
  if (answer != kSurfacePropsNone) {
    std::fprintf(stderr, "Error getting surface properties for %s\n", cur_name());
  }
  write_region_record(*run_state.script, db_name, run_state.region_ident, tree, nullptr);
}

// Answers whether a density was written.
bool write_material_attributes(ProMdl part, const char* db_name) {
  ProName material;
  if (ProPartMaterialNameGet(part, material) != PRO_TK_NO_ERROR) return false;
  char narrow_material[MODEL_NAME_SIZE];
  ProWstringToString(narrow_material, material, sizeof narrow_material);
  write_attribute_braced(*run_state.script, db_name, "material_name", narrow_material);
  ProMaterialProps props{};
  if (ProPartMaterialdataGet(part, material, &props) != PRO_TK_NO_ERROR) return false;
  write_attribute_number(*run_state.script, db_name, "density", props.mass_density);
  return true;
}

void write_region_attributes(ProMdl part, const char* db_name) {
  ScriptWriter& script = *run_state.script;
  write_attribute_braced(script, db_name, "Vedo_Name", cur_name());
  const bool density_written = write_material_attributes(part, db_name);
  ProMassProperty mass{};
  if (ProSolidMassPropertyGet(part, nullptr, &mass) != PRO_TK_NO_ERROR) return;
  if (!density_written && mass.density > 0.0) {
    write_attribute_number(script, db_name, "density", mass.density);
  }
  if (mass.mass > 0.0) write_attribute_number(script, db_name, "mass", mass.mass);
  if (mass.volume > 0.0) write_attribute_number(script, db_name, "volume", mass.volume);
}

void write_part_records(ProMdl part) {
  const char* db_name = db_name_of(part);
  // Held, like every text of the part writer, in the library's tagged memory.
  char* solid_name = sl_strdupm(solid_object_name(db_name).c_str(), "aol_name");
  log_trace("Creating bot primitive (%s) for part %s\n", solid_name, db_name);
  write_solid(solid_name);

  const RegionTree tree = build_csg_tree(solid_name);
  write_csg_primitives();
  write_region(part, db_name, tree);
  sl_free(solid_name, "sol_name");
  write_region_attributes(part, db_name);
  // An ident past the largest the record can carry would overflow; the last
  // ident is given again instead.
  if (run_state.region_ident < INT_MAX) ++run_state.region_ident;
}

// From the first try to the last record; the caller frees the tessellation.
PartResult convert_part(ProMdl part, ProTessellation* tessellation) {
  TessellationTry accepted;
  if (!tessellate_with_tries(part, tessellation, &accepted)) return failed_part(part);
  if (*tessellation == nullptr) return empty_part(part);

  log_levels(LOG_SUCCESS_LEVELS,
             "Successfully tessellated %s using: tessellation error - %g, angle - %g!!!\n",
             cur_name(), accepted.error_mm, accepted.angle);
  int surface_count = 0;
  if (ProArraySizeGet(*tessellation, &surface_count) != PRO_TK_NO_ERROR) {
    show_user_message("USER_ERROR", "Failed to get array size");
    return PartResult::not_handled;
  }
  if (surface_count < 1) return empty_part(part);

  if (!build_mesh(*tessellation, surface_count)) {
    // As if every try had failed: no records, listed as empty.
    add_empty_part(db_name_of(part));
    return PartResult::not_handled;
  }
  write_part_records(part);
  return PartResult::written;
}

} // namespace

PartResult output_part(ProMdl part) {
  ProName wide_name;
  if (ProMdlNameGet(part, wide_name) != PRO_TK_NO_ERROR) {
    std::fputs("Failed to get name for a part\n", stderr);
    return PartResult::not_handled;
  }
  if (is_done_part(wide_name)) return PartResult::written;

  char narrow_name[MODEL_NAME_SIZE];
  ProWstringToString(narrow_name, wide_name, sizeof narrow_name);
  log_trace("Processing %s:\n", narrow_name);
  if (show_current_item(wide_name) != PRO_TK_NO_ERROR) return PartResult::not_handled;

  if (!run_options.facets_only || run_options.elim_small) suppress_part_features(part);

  ProTessellation tessellation = nullptr;
  const PartResult result = convert_part(part, &tessellation);

  ProPartTessellationFree(&tessellation);
  tessellation = nullptr;
  add_done_part(wide_name);
  resume_part_features(part);
  return result;
}

bool degenerate_triangle(int i0, int i1, int i2) {
  if (i0 == i1 || i1 == i2 || i0 == i2) return true;
  const double* points = run_state.point_tree->the_array;
  auto closer_than_merge_distance = [points](int a, int b) {
    const double* p = points + 3 * static_cast<std::size_t>(a);
    const double* q = points + 3 * static_cast<std::size_t>(b);
    const double dx = p[0] - q[0];
    const double dy = p[1] - q[1];
    const double dz = p[2] - q[2];
    // A NaN distance is not less: such a triangle stays.
    return std::sqrt(dx * dx + dy * dy + dz * dz) < run_state.merge_distance;
  };
  return closer_than_merge_distance(i0, i1) || closer_than_merge_distance(i1, i2) ||
         closer_than_merge_distance(i0, i2);
}

void report_vertex_memory_failure() {
  // Shown as the triangle store's own failure is.
  show_user_message("USER_ERROR", kVertexFailure, MSG_DISPLAY | MSG_STDERR | MSG_REFRESH);
}

bool add_triangle(int i0, int i1, int i2) {
  if (triangle_store.count == triangle_store.capacity &&
      !grow_triangle_store("part rtiangles", false)) {
    return false;
  }
  store_triple(triangle_store.triangles, i0, i1, i2);
  ++triangle_store.count;
  return true;
}

bool add_triangle_with_normals(int i0, int i1, int i2, int j0, int j1, int j2) {
  if (triangle_store.count == triangle_store.capacity &&
      !grow_triangle_store("part triangles", true)) {
    return false;
  }
  store_triple(triangle_store.triangles, i0, i1, i2);
  store_triple(triangle_store.normal_indices, j0, j1, j2);
  ++triangle_store.count;
  return true;
}

TriangleStore& part_triangle_store() { return triangle_store; }

void release_part_output() {
  sl_free(triangle_store.triangles, "part triangles");
  sl_free(triangle_store.normal_indices, "part normals");
  // No capacity either, so that the next run allocates afresh.
  triangle_store = TriangleStore{};
}

void unitize(double v[3]) {
  const double length_sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double off_unit = length_sq - 1.0;
  if (off_unit > -kUnitLengthTolerance && off_unit < kUnitLengthTolerance) return;
  const double length = std::sqrt(length_sq);
  if (length < kZeroLength) {
    v[0] = v[1] = v[2] = 0.0;
    return;
  }
  const double inverse = 1.0 / length;
  v[0] *= inverse;
  v[1] *= inverse;
  v[2] *= inverse;
}
