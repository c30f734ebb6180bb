// The conversion run behind "doit": options, files, log, name map, model
// checks and units, then the writers, then the release of everything.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "script_writer.h"
#include "vedo_slv.h"

RunOptions run_options;
RunState run_state;

namespace {

// A bound difference strictly inside (-kStepBound, kStepBound) counts as none.
constexpr double kStepBound = 1e-77;
constexpr double kMergeDistanceMm = 0.005;
constexpr double kMmPerInch = 25.4;
constexpr int kMillimetreUnitCode = 11;
constexpr int kUnitNameSize = 64;

// The texts of the run's paths and log type, held whole: a path cut short
// would name another file.
struct RunTexts {
  std::string log_type;
  std::string log_file;
  std::string output_file;
  std::string name_file;
};

// --- Reading the dialog ------------------------------------------------------

// Gets a panel's wide text and hands it to `take` before giving it back.
template <typename Take>
bool with_panel_text(const char* panel, const char* failure, Take take) {
  ProWchar* value = nullptr;
  if (ProUIInputpanelValueGet(kMainDialog, panel, &value) != PRO_TK_NO_ERROR) {
    std::fputs(failure, stderr);
    return false;
  }
  static constexpr ProWchar kEmpty[] = u"";
  take(value != nullptr ? value : kEmpty);
  if (value != nullptr) ProWstringFree(value);
  return true;
}

bool read_text_field(const char* panel, const char* failure, std::string& r_text) {
  return with_panel_text(panel, failure, [&r_text](const ProWchar* value) {
    // Room for the widest character of any language, so a path is never cut.
    std::vector<char> narrow(PRO_NARROW_CHAR_MAX_BYTES * std::char_traits<ProWchar>::length(value) +
                             1);
    ProWstringToString(narrow.data(), value, narrow.size());
    r_text = narrow.data();
  });
}

// A numeric field's text, cut to 80 bytes before parsing.
using NumericText = std::array<char, 81>;

bool read_numeric_text(const char* panel, const char* failure, NumericText& r_text) {
  return with_panel_text(panel, failure, [&r_text](const ProWchar* value) {
    ProWstringToString(r_text.data(), value, r_text.size());
  });
}

// Read like atoi, without its undefined overflow: out-of-range values clamp.
bool read_integer_field(const char* panel, const char* failure, int& r_value) {
  NumericText text;
  if (!read_numeric_text(panel, failure, text)) return false;
  const long value = std::strtol(text.data(), nullptr, 10);
  r_value = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
  return true;
}

bool read_real_field(const char* panel, const char* failure, double& r_value) {
  NumericText text;
  if (!read_numeric_text(panel, failure, text)) return false;
  r_value = std::strtod(text.data(), nullptr);
  return true;
}

bool read_check_field(const char* button, const char* failure, int& r_state) {
  ProBoolean state = 0;
  if (ProUICheckbuttonGetState(kMainDialog, button, &state) != PRO_TK_NO_ERROR) {
    std::fputs(failure, stderr);
    return false;
  }
  r_state = state;
  return true;
}

// A group that reports no selected name gives an empty name (the full trace).
bool read_log_type(std::string& r_name) {
  int count = 0;
  char** names = nullptr;
  if (ProUIRadiogroupSelectednamesGet(kMainDialog, "log_file_type_rg", &count, &names) !=
      PRO_TK_NO_ERROR) {
    std::fputs("Failed to get log file type\n", stderr);
    return false;
  }
  r_name = (count > 0 && names != nullptr && names[0] != nullptr) ? names[0] : "";
  if (names != nullptr) ProStringarrayFree(names, count);
  return true;
}

double bounded_step(double difference, int count) {
  return (difference > -kStepBound && difference < kStepBound) ? 0.0 : difference / count;
}

void apply_step_rule() {
  RunOptions& o = run_options;
  if (o.isteps <= 0) {
    o.isteps = 0;
    run_state.error_step = 0.0;
    run_state.angle_step = 0.0;
  } else {
    run_state.error_step = bounded_step(o.max_error - o.min_error, o.isteps);
    run_state.angle_step = bounded_step(o.max_angle_ctrl - o.min_angle_ctrl, o.isteps);
    if (run_state.error_step == 0.0 && run_state.angle_step == 0.0) o.isteps = 0;
  }
  run_state.step_count = o.isteps;
}

bool read_minimum(const char* panel, const char* failure, double& r_value) {
  if (!read_real_field(panel, failure, r_value)) return false;
  if (r_value < 0.0) r_value = 0.0;
  return true;
}

// Every field in the dialog's order, each corrected as soon as it is read.
bool read_options(RunTexts& texts) {
  RunOptions& o = run_options;
  if (!read_log_type(texts.log_type) ||
      !read_text_field("log_file", "Failed to get log file name\n", texts.log_file) ||
      !read_text_field("output_file", "Failed to get output file name\n", texts.output_file) ||
      !read_text_field("name_file", "Failed to get name of part number to part name mapping file\n",
                       texts.name_file))
    return false;

  if (!read_integer_field("starting_ident", "Failed to get starting ident\n", o.starting_ident))
    return false;
  if (o.starting_ident < 1) o.starting_ident = 1;
  run_state.region_ident = o.starting_ident;

  if (!read_real_field("max_error", "Failed to get max tesellation error\n", o.max_error) ||
      !read_real_field("min_error", "Failed to get min tesellation error\n", o.min_error))
    return false;
  if (o.min_error > o.max_error) o.max_error = o.min_error;
  if (!read_real_field("max_angle_ctrl", "Failed to get angle control\n", o.max_angle_ctrl) ||
      !read_real_field("min_angle_ctrl", "Failed to get angle control\n", o.min_angle_ctrl))
    return false;
  if (o.min_angle_ctrl > o.max_angle_ctrl) o.max_angle_ctrl = o.min_angle_ctrl;
  if (!read_integer_field("isteps", "Failed to get max to min steps\n", o.isteps)) return false;
  apply_step_rule();

  if (!read_check_field("facets_only", "Failed to get checkbutton setting (facetize only)\n",
                        o.facets_only) ||
      !read_check_field("elim_small",
                        "Failed to get checkbutton setting (eliminate small features)\n",
                        o.elim_small) ||
      !read_check_field("get_normals",
                        "Failed to get checkbutton setting (extract surface normals)\n",
                        o.get_normals))
    return false;

  if (!o.elim_small) {
    o.min_hole = o.min_chamfer = o.min_round = 0.0;
    return true;
  }
  return read_minimum("min_hole", "Failed to get minimum hole diameter\n", o.min_hole) &&
         read_minimum("min_chamfer", "Failed to get minimum chamfer dimension\n", o.min_chamfer) &&
         read_minimum("min_round", "Failed to get minimum round radius\n", o.min_round);
}

// --- Files and log -------------------------------------------------------------

// A file that cannot be created: its message without the refresh, then the
// system's reason in perror's form with the prefix "\t".
void report_create_failure(const char* text, int error_number) {
  show_user_message("USER_ERROR", text, MSG_DISPLAY | MSG_CLEAR | MSG_STDERR);
  std::fprintf(stderr, "\t: %s\n", std::strerror(error_number));
}

// Two of the run's paths name one file when they are equal once absolute,
// normal and with their links resolved, or when both exist as one file
// (a hard link, say).
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  const auto normal = [](const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::path(path).lexically_normal() : resolved;
  };
  std::error_code error;
  return normal(a) == normal(b) || fs::equivalent(a, b, error);
}

// Creating one file of the run over another would destroy it (the user's map
// replaced by the script) or mix two texts in it, so the run stops before it
// creates any. The log is a file unless it is none or standard error.
bool files_are_distinct(const RunTexts& texts) {
  struct NamedFile {
    const char* what;
    const std::string* path;
  };
  std::vector<NamedFile> files;
  const auto add = [&files](const char* what, const std::string& path) {
    if (!path.empty()) files.push_back({what, &path});
  };
  add("output file", texts.output_file);
  if (texts.log_file != "stderr") add("log file", texts.log_file);
  add("part name file", texts.name_file);
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (!same_file(*files[i].path, *files[j].path)) continue;
      const std::string text =
          std::string("Cannot use one file as ") + files[i].what + " and " + files[j].what;
      show_user_message("USER_ERROR", text.c_str(), MSG_DISPLAY | MSG_CLEAR | MSG_STDERR);
      std::fprintf(stderr, "\t: %s\n\t: %s\n", files[i].path->c_str(), files[j].path->c_str());
      return false;
    }
  }
  return true;
}

bool open_output_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    report_create_failure("Cannot open output file", errno);
    return false;
  }
  run_state.script = std::make_unique<ScriptWriter>(file);
  return true;
}

int level_from_log_type(const std::string& name) {
  if (name == "Failure") return 0;
  if (name == "Success") return 1;
  if (name == "Failure/Success") return 2;
  return 3; // the full trace, for the fourth choice and any other name
}

bool open_log(const RunTexts& texts) {
  if (texts.log_file.empty()) return true;
  if (texts.log_file == "stderr") {
    run_state.log.use(stderr);
  } else {
    std::FILE* file = std::fopen(texts.log_file.c_str(), "wb");
    if (file == nullptr) {
      report_create_failure("Cannot open log file", errno);
      return false;
    }
    run_state.log.take_file(file);
  }
  run_state.log_level = level_from_log_type(texts.log_type);
  return true;
}

// --- The part-name map ---------------------------------------------------------

// Shows the path and the reason in "vedo_slv_gen_error" until the user's
// "ok_button" destroys it; the dialog's own failures only go to standard error.
void show_map_file_error(const char* path, const char* reason) {
  ProError status = ProUIDialogCreate(kGenErrorDialog, kGenErrorDialog);
  if (status != PRO_TK_NO_ERROR)
    std::fprintf(stderr, "Failed to create error dialog (%d)\n", status);
  ProUIPushbuttonActivateActionSet(kGenErrorDialog, "ok_button", destroy_gen_error_dialog, nullptr);

  sl_vls text;
  sl_vls_init(&text);
  sl_vls_printf(&text, "\n\tCannot open part name file (%s)\n\t", path);
  sl_vls_strcat(&text, reason);
  // A narrow byte never makes more than one wide character.
  std::vector<ProWchar> wide(sl_vls_strlen(&text) + 1);
  ProStringToWstring(wide.data(), sl_vls_addr(&text), wide.size());
  status = ProUITextareaValueSet(kGenErrorDialog, "error_message", wide.data());
  if (status != PRO_TK_NO_ERROR)
    std::fprintf(stderr, "Failed to set message for error dialog (%d)\n", status);
  sl_vls_free(&text);

  int dialog_status = 0;
  status = ProUIDialogActivate(kGenErrorDialog, &dialog_status);
  if (status != PRO_TK_NO_ERROR)
    std::fprintf(stderr, "Failed to activate error dialog (%d)\n", status);
}

// The run's status display: the label, then "vedo_slv" activated again with
// the run's one status place, which is 0 only at the start of the run.
void show_run_status(const char* text, int& dialog_status) {
  show_current_item(text, false);
  reactivate_main_dialog(dialog_status);
}

// A folder opens for reading on this system and then reads as empty, which
// would silently convert without the user's map: it is refused like a file
// that cannot be opened, errno telling why.
std::FILE* open_map_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

bool load_name_map(const std::string& path, int& dialog_status) {
  if (path.empty()) {
    log_trace("No name hash used\n");
    create_empty_name_map();
    return true;
  }
  log_trace("Opening part name map file (%s)\n", path.c_str());
  std::FILE* file = open_map_file(path);
  if (file == nullptr) {
    // Every report names the reason of the failed open, not of a later call.
    const std::string reason = std::strerror(errno);
    log_trace("Failed to open part name map file (%s)\n", path.c_str());
    log_trace("%s\n", reason.c_str());
    show_user_message("USER_ERROR", "Cannot open part name file",
                      MSG_DISPLAY | MSG_CLEAR | MSG_STDERR);
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
    show_map_file_error(path.c_str(), reason.c_str());
    return false;
  }
  log_trace("Creating name hash\n");
  show_run_status("Processing part name file", dialog_status);
  read_name_map_file(file);
  std::fclose(file);
  return true;
}

// --- The model -----------------------------------------------------------------

bool get_current_model(ProMdl& r_model, ProMdlType& r_type) {
  if (ProMdlCurrentGet(&r_model) != PRO_TK_NO_ERROR) {
    show_user_message("USER_NO_MODEL", "No model is displayed!!\n");
    return false;
  }
  if (ProMdlTypeGet(r_model, &r_type) != PRO_TK_NO_ERROR) {
    show_user_message("USER_NO_TYPE", "Cannot get type of current model\n");
    return false;
  }
  if (r_type != PRO_MDL_ASSEMBLY && r_type != PRO_MDL_PART) {
    show_user_message("USER_TYPE_NOT_SOLID", "Current model is not a solid object\n");
    return false;
  }
  return true;
}

// Only a positive answer counts as units: a host without the query answers
// -1. Nor does a conversion that gives no positive, finite factor: zero would
// merge every point into one, NaN or infinity would write such coordinates.
void set_units(ProMdl model) {
  int unit_code = 0;
  char unit_name[kUnitNameSize] = {};
  double inches_per_unit = 0.0;
  double unit_factor = 0.0;
  if (prodb_get_model_units(model, 0, &unit_code, unit_name, &inches_per_unit) > 0) {
    unit_factor = unit_code == kMillimetreUnitCode ? 1.0 : inches_per_unit * kMmPerInch;
  }
  if (unit_factor > 0.0 && std::isfinite(unit_factor)) {
    run_state.unit_factor = unit_factor;
  } else {
    show_user_message("USER_NO_UNITS", "No units specified, assuming inches\n");
    run_state.unit_factor = kMmPerInch;
  }
  run_state.merge_distance = kMergeDistanceMm / run_state.unit_factor;
  run_state.merge_distance_sq = run_state.merge_distance * run_state.merge_distance;
}

// The script is closed here so that a failed write is told as a failed run.
bool finish_script() {
  if (run_state.script->close()) return true;
  show_user_message("USER_ERROR", "Cannot write output file");
  std::fprintf(stderr, "\t: %s\n", std::strerror(run_state.script->error_number()));
  return false;
}

void stop_run() {
  ProUIDialogDestroy(kMainDialog);
  release_run();
}

} // namespace

void run_conversion(char*, char*, ProAppData) {
  // Nothing of the last run is left: its release emptied every list.
  int dialog_status = 0;
  show_run_status("Not processing", dialog_status);

  // The fields, each corrected as it is read, and the tessellation steps.
  RunTexts texts;
  if (!read_options(texts)) return stop_run();

  // The script, the log and the part-name map, none created over another.
  if (!files_are_distinct(texts) || !open_output_file(texts.output_file) || !open_log(texts) ||
      !load_name_map(texts.name_file, dialog_status))
    return stop_run();

  // The current model, which must be a part or an assembly, and its units.
  ProMdl model = nullptr;
  ProMdlType type = 0;
  if (!get_current_model(model, type)) return stop_run();
  set_units(model);

  // The vertex trees live for the whole run; the part writer empties them.
  // Without them no part can be written, so the run stops before the script.
  run_state.point_tree = create_vert_tree();
  run_state.normal_tree = create_vert_tree();
  if (run_state.point_tree == nullptr || run_state.normal_tree == nullptr) {
    report_vertex_memory_failure();
    return stop_run();
  }

  // The models, the top-level object and the removal of empty parts; the
  // script is whole only once its file is closed.
  output_top_level(model, type);
  write_empty_part_removal();
  const bool written = finish_script();

  // The outcome on the label alone: no activation and no message.
  show_current_item(written ? "Conversion complete" : "Conversion failed", false, "");

  // The dialog stays open for another run.
  release_run();
}

void release_run() {
  // What the writers own; only the empty-part list says so in the log.
  release_part_output();
  if (run_state.point_tree != nullptr) free_vert_tree(run_state.point_tree);
  if (run_state.normal_tree != nullptr) free_vert_tree(run_state.normal_tree);
  run_state.point_tree = nullptr;
  run_state.normal_tree = nullptr;
  release_hole_csg();
  release_suppression();
  release_written_models();

  // The output script (closed here when the run stopped before writing).
  if (run_state.script != nullptr) {
    log_trace("Closing output file\n");
    run_state.script.reset();
  }

  // The name map and the names given out.
  release_naming();

  // The log, last, so every line above reaches it; stderr stays open.
  if (run_state.log.file() != nullptr) {
    log_trace("Closing logger file\n");
    run_state.log.close();
  }
  run_state.log_level = -1;
}
