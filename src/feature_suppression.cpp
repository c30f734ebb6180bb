// Small-feature elimination: the part's feature visit that picks holes,
// rounds and chamfers to leave out of the tessellation, their suppression in
// the host (with its recovery, feature by feature, when it fails) and their
// resumption once the part is written.
#include <cstdio>

#include "vedo_slv.h"

DimensionValues dimension_values;

namespace {

enum : int { SUPPRESS_LIST_GROWTH = 64 };

// The list of features to suppress: the part's feature ids in the order
// picked, empty between parts; its room is kept until the run ends.
struct SuppressList {
  int* ids = nullptr;
  int capacity = 0;
  int count = 0;
};
SuppressList suppress_list;

// The host type of the feature that feature_filter looked at last: the host
// calls a feature's action right after its filter has passed it.
int cur_feature_type = 0;

enum : int { FEAT_HOLE = 911, FEAT_ROUND = 913, FEAT_CHAMFER = 914 };
// What cur_feature_type holds for a feature whose type could not be read.
enum : int { FEATURE_TYPE_UNKNOWN = 0 };
enum : int { DIM_RADIUS = 3, DIM_DIAMETER = 4, DIM_CHAMFER = 9 };
enum : int { RESUME_OPTION = 1 };

constexpr const char* kSuppressListTag = "fetaure ids to delete";
constexpr char kResumeErrorFormat[] =
    "During the conversion %d features of part %s\n"
    "were suppressed. After the conversion was complete, an\n"
    "attempt was made to unsuppress these same features.\n"
    "The unsuppression failed, so these features are still\n"
    "suppressed. Please exit Pro/E without saving any\n"
    "changes so that this problem will not persist.";
// Room for the text with any count and a whole name, so it is never cut.
constexpr int ERROR_TEXT_SIZE = sizeof kResumeErrorFormat + 11 + MODEL_NAME_SIZE;

constexpr const char* kFeatureStatusNames[] = {
    "PRO_FEAT_ACTIVE",
    "PRO_FEAT_INACTIVE",
    "PRO_FEAT_FAMTAB_SUPPRESSED",
    "PRO_FEAT_SIMP_REP_SUPPRESSED",
    "PRO_FEAT_PROG_SUPPRESSED",
    "PRO_FEAT_SUPPRESSED",
    "PRO_FEAT_UNREGENERATED",
};
constexpr int kFeatureStatusCount =
    static_cast<int>(sizeof kFeatureStatusNames / sizeof kFeatureStatusNames[0]);

// Inclusive ranges of the feature types that abandon the holes picked before
// them; every type from kAbandonFrom up does as well.
struct TypeRange {
  int first;
  int last;
};
constexpr TypeRange kAbandoningTypes[] = {
    {912, 912}, {917, 922}, {924, 925}, {927, 929}, {932, 932},
    {935, 936}, {941, 941}, {943, 943}, {945, 945},
};
constexpr int kAbandonFrom = 948;

const char* cur_name() { return current_names.cur_name; }

// Every element, dimension and axis of a feature is visited.
ProError accept_all_filter(void*, ProAppData) { return PRO_TK_NO_ERROR; }

bool is_judged_type(int type) {
  return type == FEAT_HOLE || type == FEAT_ROUND || type == FEAT_CHAMFER;
}

// What the user has suppressed (or is otherwise not active) is the user's:
// judging it would subtract a hole the model does not show and then resume
// the feature, changing the model behind the user's back. A status that
// cannot be read is not taken for active.
bool is_active_feature(ProFeature* feature) {
  int status = 0;
  if (ProFeatureStatusGet(feature, &status) != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "Failed to get status for feature %d\n", feature->id);
    return false;
  }
  return status == PRO_FEAT_ACTIVE;
}

// A failure about one listed id: standard error first, then the full-trace log.
void report_id_failure(const char* format, int id) {
  char line[80];
  std::snprintf(line, sizeof line, format, id);
  std::fputs(line, stderr);
  log_trace("%s", line);
}

// --- The list ------------------------------------------------------------------

bool grow_suppress_list() {
  const int capacity = suppress_list.capacity + SUPPRESS_LIST_GROWTH;
  void* ids = sl_realloc(suppress_list.ids, static_cast<std::size_t>(capacity) * sizeof(int),
                         kSuppressListTag);
  if (ids == nullptr) return false; // the old array and its room stay as they were
  suppress_list.ids = static_cast<int*>(ids);
  suppress_list.capacity = capacity;
  return true;
}

// Forgets the part's picked ids; the room stays for the next part.
void empty_suppress_list() { suppress_list.count = 0; }

void remove_listed_id(int index) {
  for (int i = index + 1; i < suppress_list.count; ++i)
    suppress_list.ids[i - 1] = suppress_list.ids[i];
  --suppress_list.count;
}

// False, after its report, when the id's handle or type cannot be had.
bool listed_id_is_hole(ProMdl part, int id) {
  ProFeature feature{};
  if (ProFeatureInit(part, id, &feature) != PRO_TK_NO_ERROR) {
    report_id_failure("Failed to get handle for id %d\n", id);
    return false;
  }
  int type = 0;
  if (ProFeatureTypeGet(&feature, &type) != PRO_TK_NO_ERROR) {
    report_id_failure("Failed to get feature type for id %d\n", id);
    return false;
  }
  return type == FEAT_HOLE;
}

// --- Judging one feature ---------------------------------------------------------

// The element tree is read for every judged feature; only a hole's ids mean
// anything to visit_hole_element.
ProError visit_feature_elements(ProFeature* feature, ProAppData part) {
  ProElement tree = nullptr;
  if (ProFeatureElemtreeCreate(feature, &tree) != PRO_TK_NO_ERROR || tree == nullptr) {
    return PRO_TK_NO_ERROR;
  }
  const ProError status =
      ProElemtreeElementVisit(tree, nullptr, accept_all_filter, visit_hole_element, part);
  if (status != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "Element visit failed for feature (%d) of %s\n", feature->id, cur_name());
  }
  if (ProElementFree(&tree) != PRO_TK_NO_ERROR) std::fputs("Error freeing element tree\n", stderr);
  return status;
}

// Every comparison is strict, and one with NaN is false: such a size is
// never smaller than the minimum.
bool round_is_small() {
  return dimension_values.have_radius && run_options.min_round > dimension_values.dim_radius;
}

bool chamfer_is_small() {
  return dimension_values.have_chamfer &&
         run_options.min_chamfer > dimension_values.chamfer_size1 &&
         run_options.min_chamfer > dimension_values.chamfer_size2;
}

// Answers whether the feature is to be suppressed; judging a hole also pushes
// the cones of one that is onto the CSG list.
bool judge_feature_and_build_cones() {
  switch (cur_feature_type) {
    case FEAT_HOLE: return make_hole_csg();
    case FEAT_ROUND: return round_is_small();
    case FEAT_CHAMFER: return chamfer_is_small();
    default: return false;
  }
}

void record_dimension(int type, double value) {
  DimensionValues& dims = dimension_values;
  switch (type) {
    case DIM_RADIUS:
      dims.dim_radius = value;
      dims.dim_diameter = 2.0 * value;
      dims.have_radius = 1;
      break;
    case DIM_DIAMETER:
      dims.dim_diameter = value;
      dims.dim_radius = value / 2.0;
      dims.have_radius = 1;
      break;
    case DIM_CHAMFER:
      // The first chamfer size stays; any later one replaces the second.
      if (dims.have_chamfer) {
        dims.chamfer_size2 = value;
      } else {
        dims.chamfer_size1 = value;
        dims.have_chamfer = 1;
      }
      break;
    default: break;
  }
}

// --- Suppression, recovery, resumption -------------------------------------------

void log_picked_features() {
  log_trace("suppressing %d features of %s:\n", suppress_list.count, cur_name());
  for (int i = 0; i < suppress_list.count; ++i) log_trace("\t%d\n", suppress_list.ids[i]);
}

void log_feature_status(int id, int status) {
  if (status >= 0 && status < kFeatureStatusCount) {
    log_trace("feat %d status = %s\n", id, kFeatureStatusNames[status]);
  } else {
    log_trace("invalid feature (%d)\n", id);
  }
}

// `id` points into the list: the host takes the address of the ids it resumes.
void resume_one_feature(ProMdl part, int* id) {
  log_trace("Unsuppressing feature %d\n", *id);
  int options[1] = {RESUME_OPTION};
  const ProError answer = ProFeatureResume(part, id, 1, options, 1);
  if (answer == PRO_TK_NO_ERROR) {
    log_trace("\tfeature id %d unsuppressed\n", *id);
  } else if (answer == PRO_TK_SUPP_PARENTS) {
    log_trace("\tsuppressed parents for feature %d not found\n", *id);
  } else {
    log_trace("\tfeature id %d unsuppression failed\n", *id);
  }
}

// Only a feature that the failed call did leave suppressed is resumed.
void recover_feature(ProMdl part, int* id) {
  ProFeature feature{};
  if (ProFeatureInit(part, *id, &feature) != PRO_TK_NO_ERROR) {
    report_id_failure("Failed to get handle for id %d\n", *id);
    return;
  }
  int status = 0;
  if (ProFeatureStatusGet(&feature, &status) != PRO_TK_NO_ERROR) {
    report_id_failure("Failed to get status for feature %d\n", *id);
    return;
  }
  log_feature_status(*id, status);
  if (status == PRO_FEAT_SUPPRESSED) resume_one_feature(part, id);
}

// The part is then tessellated whole, so its hole primitives go as well.
void recover_from_failed_suppression(ProMdl part) {
  log_trace("Failed to suppress features!!!\n");
  std::fprintf(stderr, "Failed to delete %d features from %s\n", suppress_list.count, cur_name());
  for (int i = 0; i < suppress_list.count; ++i) recover_feature(part, &suppress_list.ids[i]);
  empty_suppress_list();
  free_csg_ops();
}

void report_dialog_failure(ProError status) {
  std::fprintf(stderr, "Failed to create dialog box for proe-slv, error = %d\n", status);
}

// Tells the user that `count` features of the part stay suppressed.
void show_resume_error(int count) {
  ProError status = ProUIDialogCreate(kErrorDialog, kErrorDialog);
  if (status != PRO_TK_NO_ERROR) {
    report_dialog_failure(status);
    return;
  }
  char text[ERROR_TEXT_SIZE];
  std::snprintf(text, sizeof text, kResumeErrorFormat, count, cur_name());
  ProWchar wide_text[ERROR_TEXT_SIZE];
  ProStringToWstring(wide_text, text, ERROR_TEXT_SIZE);
  status = ProUITextareaValueSet(kErrorDialog, "the_message", wide_text);
  if (status != PRO_TK_NO_ERROR) {
    report_dialog_failure(status);
    // Not shown, so nothing would ever destroy it; the next failure could not
    // create it again.
    ProUIDialogDestroy(kErrorDialog);
    return;
  }
  ProUIPushbuttonActivateActionSet(kErrorDialog, "ok", destroy_error_dialog, nullptr);
  int dialog_status = 0;
  status = ProUIDialogActivate(kErrorDialog, &dialog_status);
  if (status != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "Error in proe-slv error Dialog, error = %d\n", status);
    std::fprintf(stderr, "\t dialog returned %d\n", dialog_status);
  }
}

// Whether the type of the feature the filter looked at last abandons the
// holes picked so far.
bool abandons_hole_csg() {
  const int type = cur_feature_type;
  if (type >= kAbandonFrom) return true;
  for (const TypeRange& range : kAbandoningTypes) {
    if (type >= range.first && type <= range.last) return true;
  }
  return false;
}

void drop_holes(ProMdl part) {
  log_trace("Removing any holes from CSG list and from features to delete\n");
  free_csg_ops();
  int i = 0;
  while (i < suppress_list.count) {
    const int id = suppress_list.ids[i];
    if (listed_id_is_hole(part, id)) {
      log_trace("\tRemoving feature id %d from deltion list\n", id);
      remove_listed_id(i); // the id behind it now stands at i
    } else {
      ++i;
    }
  }
}

void add_feature_to_suppress(int id) {
  if (suppress_list.count == suppress_list.capacity && !grow_suppress_list()) {
    // Not listed, the feature stays in the part; any primitives it got only
    // subtract what the tessellation leaves empty anyway.
    std::fprintf(stderr, "Failed to add feature %d to list of features to delete\n", id);
    return;
  }
  suppress_list.ids[suppress_list.count] = id;
  ++suppress_list.count;
  log_trace("Adding feature %d to list of features to delete (list length = %d)\n", id,
            suppress_list.count);
}

ProError visit_feature_dimension(ProDimension* dimension, ProError, ProAppData) {
  int type = 0;
  ProError status = ProDimensionTypeGet(dimension, &type);
  if (status != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "ProDimensionTypeGet Failed for %s\n", cur_name());
    return status;
  }
  if (type != DIM_RADIUS && type != DIM_DIAMETER && type != DIM_CHAMFER) return PRO_TK_NO_ERROR;

  double value = 0.0;
  status = ProDimensionValueGet(dimension, &value);
  if (status != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "ProDimensionValueGet Failed for %s\n", cur_name());
    return status;
  }
  record_dimension(type, value);
  return PRO_TK_NO_ERROR;
}

ProError feature_filter(ProFeature* feature, ProAppData part) {
  int type = 0;
  const ProError status = ProFeatureTypeGet(feature, &type);
  if (status != PRO_TK_NO_ERROR) {
    // Should the host still call the action, it leaves this feature alone.
    cur_feature_type = FEATURE_TYPE_UNKNOWN;
    std::fprintf(stderr, "ProFeatureTypeGet Failed for %s!!\n", cur_name());
    return status;
  }
  cur_feature_type = type;
  // Only the features that could be judged are asked for their status, so
  // every other feature, and the holes it may abandon, is met as before.
  if (is_judged_type(type)) return is_active_feature(feature) ? PRO_TK_NO_ERROR : PRO_TK_CONTINUE;
  if (abandons_hole_csg()) drop_holes(static_cast<ProMdl>(part));
  return PRO_TK_CONTINUE;
}

ProError visit_feature(ProFeature* feature, ProError, ProAppData part) {
  if (!is_judged_type(cur_feature_type)) return PRO_TK_NO_ERROR;
  if (cur_feature_type == FEAT_HOLE) start_hole_visit();

  ProError status = visit_feature_elements(feature, part);
  if (status != PRO_TK_NO_ERROR) return status;

  dimension_values = DimensionValues{};
  status = ProFeatureDimensionVisit(feature, visit_feature_dimension, accept_all_filter, part);
  if (status != PRO_TK_NO_ERROR) return status;

  if (cur_feature_type == FEAT_HOLE) {
    status = ProFeatureGeomitemVisit(feature, PRO_AXIS, visit_hole_axis, accept_all_filter, part);
    if (status != PRO_TK_NO_ERROR) return status;
  }
  if (judge_feature_and_build_cones()) add_feature_to_suppress(feature->id);
  return PRO_TK_NO_ERROR;
}

} // namespace

void suppress_part_features(ProMdl part) {
  free_csg_ops();
  // An early end leaves on the list what was picked up to there.
  ProSolidFeatVisit(part, visit_feature, feature_filter, part);
  if (suppress_list.count == 0) return;

  log_picked_features();
  std::fprintf(stderr, "suppressing %d features\n", suppress_list.count);
  if (ProFeatureSuppress(part, suppress_list.ids, suppress_list.count, nullptr, 0) ==
      PRO_TK_NO_ERROR) {
    std::fputs("features suppressed!!\n", stderr);
    return;
  }
  recover_from_failed_suppression(part);
}

void resume_part_features(ProMdl part) {
  const int count = suppress_list.count;
  if (count == 0) return;
  log_trace("Unsuppressing %d features\n", count);
  std::fprintf(stderr, "Unsuppressing %d features\n", count);
  if (ProFeatureResume(part, suppress_list.ids, count, nullptr, 0) == PRO_TK_NO_ERROR) {
    std::fputs("features unsuppressed!!\n", stderr);
  } else {
    std::fprintf(stderr, "Failed to unsuppress %d features from %s\n", count, cur_name());
    show_resume_error(count);
  }
  empty_suppress_list();
}

void release_suppression() {
  if (suppress_list.ids != nullptr) sl_free(suppress_list.ids, kSuppressListTag);
  suppress_list = SuppressList{};
}
