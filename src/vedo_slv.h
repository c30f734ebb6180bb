// vedo-slv: shared run state and types of the plug-in.
//
// The plug-in is procedural: the host calls plain functions, which share the
// module-level state below, grouped by concern, one struct each. Only state
// that several files read is here; what one file alone uses lives in that
// file. Each file releases what it owns in its one release_* function, and
// release_run calls them in order.
#pragma once

#include <cstdio>
#include <memory>

#include "ProToolkit.h"
#include "script_writer.h"
#include "sl.h"
#include "sm.h"

// ---------------------------------------------------------------------------
// Messages (messages.cpp)
// ---------------------------------------------------------------------------

// 80 characters of the host's narrow text, each as long as a character of
// its language may be, and the terminator.
constexpr int MESSAGE_CHARACTERS = 80;
constexpr int MESSAGE_TEXT_SIZE = MESSAGE_CHARACTERS * PRO_NARROW_CHAR_MAX_BYTES + 1;

// The one buffer in which messages with placeholders are composed; a longer
// result is cut after its 80th character, never inside one.
extern char message_text[MESSAGE_TEXT_SIZE];
// Composes into message_text (printf rules) and answers it.
const char* compose_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Which of show_user_message's four steps a site takes, in the order listed
// by the step flags; the default is all four in the usual order.
enum MessageSteps : unsigned {
  MSG_DISPLAY = 1u << 0,
  MSG_CLEAR = 1u << 1,
  MSG_STDERR = 1u << 2,
  MSG_REFRESH = 1u << 3,
  MSG_ALL = MSG_DISPLAY | MSG_CLEAR | MSG_STDERR | MSG_REFRESH,
};
// Tells the user of a failure or a fact: display `key` of "usermsg.txt" (with
// `text` as its argument for USER_ERROR / USER_WARNING / USER_INFO), clear the
// message area, print `stderr_text` (or `text` followed by "\n" when it is
// null; with a key that takes no argument, `text` is the site's own line,
// "\n" included, printed as it stands) on standard error, refresh the host
// window. `steps` leaves steps out.
void show_user_message(const char* key, const char* text, unsigned steps = MSG_ALL,
                       const char* stderr_text = nullptr);
// Sets "curr_proc" of "vedo_slv" to the text and activates the dialog again,
// reporting a failed activation on standard error. Answers the label's status;
// when it fails, "Failed to update dialog label for currently processed part\n"
// has gone to standard error unless `label_failure_text` names another text
// ("" for none), and the dialog has not been activated.
ProError show_current_item(const char* text, bool activate = true,
                           const char* label_failure_text = nullptr);
ProError show_current_item(const ProWchar* text, bool activate = true,
                           const char* label_failure_text = nullptr);
// The second step alone, with the caller's status place: activates "vedo_slv"
// again and reports a non-zero answer and the status handed back on stderr.
void reactivate_main_dialog(int& dialog_status);

// The run's log: none, standard error, or a file the run created, which the
// log closes when it is closed or goes, on whichever path the run ends.
class RunLog {
 public:
  RunLog() = default;
  ~RunLog() { close(); }
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void take_file(std::FILE* file) { set(file, true); } // closed with the log
  void use(std::FILE* stream) { set(stream, false); }  // left open, as stderr is
  std::FILE* file() const { return file_; }
  void close() { set(nullptr, false); }

 private:
  void set(std::FILE* file, bool owned) {
    if (owned_) std::fclose(file_);
    file_ = file;
    owned_ = owned;
  }
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

// Written at the levels each site names. Level-3 (full trace) line.
void log_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line for an explicit set of levels: bit n set means level n writes it.
void log_levels(unsigned level_mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
enum : unsigned {
  LOG_FAILURE_LEVELS = (1u << 0) | (1u << 2) | (1u << 3), // levels 0, 2 and 3
  LOG_SUCCESS_LEVELS = (1u << 1) | (1u << 2) | (1u << 3), // levels 1, 2 and 3
  LOG_ANY_LEVEL = 0xFu,
};
void log_flush();

// ---------------------------------------------------------------------------
// Start-up, command and dialogs (plugin_startup.cpp)
// ---------------------------------------------------------------------------

// The plug-in's three dialogs, each named as its layout.
inline constexpr const char* kMainDialog = "vedo_slv";
inline constexpr const char* kErrorDialog = "vedo_slv_error";
inline constexpr const char* kGenErrorDialog = "vedo_slv_gen_error";

int command_access(int access_mode);
void destroy_error_dialog(char* dialog, char* component, ProAppData data);
void destroy_gen_error_dialog(char* dialog, char* component, ProAppData data);

// ---------------------------------------------------------------------------
// Conversion run (run_conversion.cpp)
// ---------------------------------------------------------------------------

// The options, read from "vedo_slv" at every run, named by their fields.
struct RunOptions {
  int starting_ident = 1;
  double max_error = 0.0; // millimetres
  double min_error = 0.0; // millimetres
  double max_angle_ctrl = 0.0;
  double min_angle_ctrl = 0.0;
  int isteps = 0;
  int facets_only = 0;
  int elim_small = 0;
  int get_normals = 0;
  double min_hole = 0.0;    // model units
  double min_chamfer = 0.0; // model units
  double min_round = 0.0;   // model units
};
extern RunOptions run_options;

// What one run sets up and releases.
struct RunState {
  int step_count = 0;
  double error_step = 0.0;
  double angle_step = 0.0;
  double unit_factor = 1.0;    // millimetres per model unit
  double merge_distance = 0.0; // model units
  double merge_distance_sq = 0.0;
  vert_tree* point_tree = nullptr;
  vert_tree* normal_tree = nullptr;
  int region_ident = 1; // next region ident
  // The output script, open during a run; the writer closes its file when
  // it goes, on whichever path the run ends.
  std::unique_ptr<ScriptWriter> script;
  RunLog log;
  int log_level = -1; // -1 without a log
};
extern RunState run_state;

void run_conversion(char* dialog, char* component, ProAppData data);
// Releases everything a run holds, on every way a run ends: each file's
// release_* in turn, the script and the log, which goes last so that every
// line of the release reaches it.
void release_run();

// ---------------------------------------------------------------------------
// Database naming and the part-name map (naming.cpp)
// ---------------------------------------------------------------------------

void lower_case_name(char* text);
void sanitize_name(char* text);
char* create_unique_name(const char* name);
// The database name of `model` (of `type`, whose narrow host name is `name`):
// the one it was given before, else the map's name of its key unless another
// model of its kind has that, else a new one.
const char* get_solvane_name(ProMdl model, ProMdlType type, const char* name);
// The run's part-name map, made before any model is named: read from the
// map file (4096 bins), or empty when no file is named (512 bins).
void read_name_map_file(std::FILE* file);
void create_empty_name_map();
// Frees the map, the set with the names given out, the memory of suffixes and
// the models' names, each made absent; the first two say so at level 3.
void release_naming();

// ---------------------------------------------------------------------------
// Names of the models being written (shared by the writers)
// ---------------------------------------------------------------------------

// A host name of 31 wide characters in narrow text, held whole in any of the
// host's languages, and the terminator. Names cut shorter could make two
// models one.
constexpr int MODEL_NAME_SIZE = int{PRO_NARROW_CHAR_MAX_BYTES} * PRO_NAME_SIZE;

struct CurrentNames {
  char cur_name[MODEL_NAME_SIZE] = {}; // the model being handled
  char cur_asm[MODEL_NAME_SIZE] = {};  // the assembly whose components are visited
};
extern CurrentNames current_names;

// ---------------------------------------------------------------------------
// Top-level object, written-model lists and empty parts (top_level.cpp)
// ---------------------------------------------------------------------------

void add_done_part(const ProWchar* name);
bool is_done_part(const ProWchar* name);
void add_done_assembly(const ProWchar* name);
bool is_done_assembly(const ProWchar* name);
void add_empty_part(const char* db_name);
void output_top_level(ProMdl model, ProMdlType type);
void write_empty_part_removal();
// Frees the empty-part list (with its two level-3 lines, also when empty).
void free_empty_parts();
// Frees both written-model lists, then the empty-part list; all absent.
void release_written_models();

// ---------------------------------------------------------------------------
// Part output (part_output.cpp)
// ---------------------------------------------------------------------------

// What output_part answers. The component visit drops a member only when
// its part is empty; the top-level object reads no answer.
enum class PartResult : int {
  written = 0,     // now or earlier in the run
  not_handled = 1, // name, status label, every tessellation try or the surface count failed
  empty = 2,       // no tessellation, or none with surfaces
};

PartResult output_part(ProMdl part);
// Tells the user that the vertex trees cannot hold a part's points.
void report_vertex_memory_failure();
// Makes a vector unit length in place (see the part and hole writers).
void unitize(double v[3]);
// Frees the triangle store's arrays and leaves it empty, without capacity.
void release_part_output();

// ---------------------------------------------------------------------------
// Small-feature elimination and feature suppression (feature_suppression.cpp)
// ---------------------------------------------------------------------------

// What the dimension visit read from the feature being judged (model units);
// the hole writer sizes plain-cylinder holes by it.
struct DimensionValues {
  int have_radius = 0;
  double dim_radius = 0.0;
  double dim_diameter = 0.0;
  int have_chamfer = 0;
  double chamfer_size1 = 0.0;
  double chamfer_size2 = 0.0;
};
extern DimensionValues dimension_values;

void suppress_part_features(ProMdl part);
void resume_part_features(ProMdl part);
// Frees the list of features to suppress at the end of a run: absent, no
// room, no ids.
void release_suppression();

// ---------------------------------------------------------------------------
// Hole to CSG (hole_csg.cpp)
// ---------------------------------------------------------------------------

// Forgets what the last hole feature left, before a hole's visits read its
// element tree and its axis into the hole parameters.
void start_hole_visit();
ProError visit_hole_element(ProElement tree, ProElement element, ProElempath path, ProAppData data);
ProError visit_hole_axis(ProGeomitem* item, ProError status, ProAppData data);
// Answers whether the hole just visited goes on the list of features to
// suppress (with "facets_only", only one below the minimum diameter does); a
// recognised hole of at least that diameter also pushes its cones onto the
// CSG list.
bool make_hole_csg();
// The region tree of the part's solid: every primitive of the CSG list
// subtracted, newest first, as the trace shows. The names belong to the list
// and stay valid until it is emptied.
RegionTree build_csg_tree(const char* solid_name);
// One primitive record for each entry of the CSG list, newest first.
void write_csg_primitives();
// Frees every entry of the CSG list and leaves it empty.
void free_csg_ops();
// Empties the CSG list at the end of a run; the hole counter outlives it.
void release_hole_csg();

// ---------------------------------------------------------------------------
// Assembly output (assembly_output.cpp)
// ---------------------------------------------------------------------------

struct asm_member {
  char name[MODEL_NAME_SIZE];
  ProMdl model; // null until the component's model is had
  double matrix[4][4];
  int type;
  asm_member* next;
};

struct assembly_info {
  char name[MODEL_NAME_SIZE];
  ProMdl model;
  asm_member* members;
  asm_member* last_member; // where the next member is linked
};

void output_assembly(ProMdl model);
ProError assembly_filter(ProFeature* feature, ProAppData data);
// Answers whether any element differs from the identity's (NaN does).
bool matrix_not_identity(const double matrix[4][4]);
