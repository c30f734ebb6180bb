// The stand-in host's user interface, driven by small test callbacks in place
// of the plug-in: layouts, the simulated user's session, error dialogs,
// messages and menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "direct_host.h"
#include "temp_dir.h"

namespace {

using vedo_host::SessionStep;
using Json = nlohmann::json;

// The real layouts and the message file are read from below this directory. The deliberately
// broken layouts are written to temporary directories instead.
const std::string kResources = VEDO_DEFAULT_RESOURCES;
// Built from kResources, so it has to stay below it: globals of one source file are initialised in
// the order they stand.
const std::string kMainLayout = kResources + "/resource/vedo_slv.res";

std::string small_model(const std::string& faults = "[]") {
  return R"({"format": "vedo-host-model/1", "models": {"A": {"type": "part"}}, "faults": )" +
         faults + "}";
}

// What the test callbacks reach and record.
const ProHostTable* g_t = nullptr;
// The callbacks append here and open_main_dialog adds the activation's answer, so the order of the
// entries is the order of the calls. Tests compare the whole list, which also catches a callback
// that ran once too often.
std::vector<std::string> g_events;

// Asks the host for the state instead of assuming it, and so shows that the new state is already
// in place when the action runs. A state the host failed to write would be recorded as -1.
void record_check(char* dialog, char* button, ProAppData) {
  ProBoolean state = -1;
  EXPECT_EQ(g_t->ProUICheckbuttonGetState(dialog, button, &state), 0);
  g_events.push_back(std::string(dialog) + "." + button + "=" + std::to_string(state));
}

// Takes the dialog's name from the call, so the same function can serve "quit" in the main dialog
// and "ok" in the error dialog.
void destroy_it(char* dialog, char*, ProAppData) { g_t->ProUIDialogDestroy(dialog); }

// As "quit": records what the dialog holds, then destroys it.
void snapshot_and_destroy(char* dialog, char*, ProAppData) {
  // One panel that the layout makes read-only and one that can be edited, so a single snapshot
  // shows both the refused and the accepted value.
  for (const char* panel : {"min_hole", "output_file"}) {
    ProWchar* value = nullptr;
    EXPECT_EQ(g_t->ProUIInputpanelValueGet(dialog, panel, &value), 0);
    // The text is copied before the host's buffer is freed. The next line narrows it unit by unit,
    // which is right for ASCII such as "x.tcl" but would mangle other characters.
    const std::u16string wide(value);
    g_events.push_back(std::string(panel) + "=" + std::string(wide.begin(), wide.end()));
    g_t->ProWstringFree(value);
  }
  int count = 0;
  char** names = nullptr;
  EXPECT_EQ(g_t->ProUIRadiogroupSelectednamesGet(dialog, "log_file_type_rg", &count, &names), 0);
  // names[0] is read only when exactly one choice is selected; any other count is recorded as
  // "(none)".
  g_events.push_back("log type=" + std::string(count == 1 ? names[0] : "(none)"));
  // The array goes back with the count it came with. The read-only panel test asserts that the
  // host reports no leaks after this callback.
  g_t->ProStringarrayFree(names, count);
  // Has to come last, because the reads above need the dialog to exist.
  g_t->ProUIDialogDestroy(dialog);
}

void label_and_reactivate(char* dialog, char*, ProAppData) {
  g_t->ProUILabelTextSet(dialog, "curr_proc", u"Conversion complete");
  int status = 0;
  g_events.push_back("activate again: " +
                     std::to_string(g_t->ProUIDialogActivate(dialog, &status)));
}

// Creates "vedo_slv", wires it and activates it, as the plug-in's command does.
int open_main_dialog(bool with_quit) {
  // Gives up before anything is wired or recorded. Callers assert on 0, so a layout that cannot be
  // loaded stops the test here.
  if (g_t->ProUIDialogCreate("vedo_slv", kMainLayout.c_str()) != 0) return -1;
  g_t->ProUICheckbuttonActivateActionSet("vedo_slv", "elim_small", record_check, nullptr);
  g_t->ProUIPushbuttonActivateActionSet("vedo_slv", "doit", label_and_reactivate, nullptr);
  // Leaving out this action gives a dialog that the simulated user has no means of closing.
  if (with_quit) g_t->ProUIPushbuttonActivateActionSet("vedo_slv", "quit", destroy_it, nullptr);
  int status = 0;
  // The session plays out inside this call, so "activate: ..." lands behind the events of its
  // callbacks. The answer is only recorded; the function returns 0 whatever it was.
  g_events.push_back("activate: " + std::to_string(g_t->ProUIDialogActivate("vedo_slv", &status)));
  return 0;
}

// A host over the small model, reached by the test callbacks, no event recorded yet.
struct UiHost : vedo_test::DirectHost {
  explicit UiHost(const std::string& faults = "[]") : DirectHost(small_model(faults)) { reach(); }
  UiHost(const std::string& faults, std::ostream& trace) : DirectHost(small_model(faults), trace) {
    reach();
  }

 private:
  void reach() {
    g_t = &t;
    g_events.clear();
  }
};

// Builds a step with one target and an optional value. The third member, a list of panels and
// texts, stays empty; a step that fills several panels is written out in full.
SessionStep step(SessionStep::Kind kind, const std::string& target, const std::string& value = {}) {
  return {kind, target, {}, value};
}

// --- Layouts ------------------------------------------------------------------------------

using vedo_test::TempDir;

TEST(HostLayouts, MissingOrMalformedLayoutsFailTheCreation) {
  struct Case {
    const char* label;
    const char* text; // null: no file
    const char* warning;
  };
  // The dialog is created under the name "box", which the header must repeat. Each faulty text
  // therefore breaks one rule, and the warning must name that rule and not just report a failure.
  const std::vector<Case> cases = {
      {"missing file", nullptr, "cannot read the layout"},
      {"no header", "label curr_proc\n", "expected \"layout box\" first"},
      {"header of another layout", "layout other\n", "expected \"layout box\" first"},
      {"unknown kind", "layout box\nlable curr_proc\n", "unknown component kind \"lable\""},
      {"no name", "layout box\npushbutton\n", "a pushbutton needs a name"},
      {"attribute of another kind", "layout box\npushbutton ok state=yes\n",
       "a pushbutton has no attribute \"state\""},
      {"bad flag", "layout box\ninputpanel p editable=maybe\n", "editable must be yes or no"},
      {"open quote", "layout box\nlabel l text=\"open\n", "unterminated quoted value"},
      {"selected is no choice", "layout box\nradiogroup r choice=A selected=B\n",
       "selected \"B\" is none of the choices"},
      {"twice", "layout box\npushbutton ok\npushbutton ok\n", "component \"ok\" given twice"},
      {"empty file", "", "not a layout"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = c.text ? dir.write("box.res", c.text) : "/nonexistent/box.res";
    // A fresh host for each case, so the check for existing dialogs below cannot be upset by an
    // earlier case.
    UiHost h;
    testing::internal::CaptureStderr();
    EXPECT_NE(g_t->ProUIDialogCreate("box", path.c_str()), 0) << c.label;
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find(c.warning), std::string::npos) << c.label << ": " << warning;
    // No half-built dialog may remain, even when the fault is on the last line, as with the
    // repeated "ok" button.
    EXPECT_TRUE(h.host.existing_dialogs().empty()) << c.label;
  }
}

TEST(HostLayouts, MainLayoutGivesItsInitialValuesAndCannotBeCreatedTwice) {
  UiHost h;
  ASSERT_EQ(g_t->ProUIDialogCreate("vedo_slv", kMainLayout.c_str()), 0);
  EXPECT_NE(g_t->ProUIDialogCreate("vedo_slv", kMainLayout.c_str()), 0);
  const std::vector<std::pair<const char*, const char*>> values = {{"output_file", "vedo_slv.tcl"},
                                                                   {"log_file", ""},
                                                                   {"name_file", ""},
                                                                   {"starting_ident", "1"},
                                                                   {"max_error", "0.5"},
                                                                   {"min_error", "0.05"},
                                                                   {"max_angle_ctrl", "1.0"},
                                                                   {"min_angle_ctrl", "0.5"},
                                                                   {"isteps", "3"},
                                                                   {"min_hole", "0"},
                                                                   {"min_chamfer", "0"},
                                                                   {"min_round", "0"}};
  for (const auto& [panel, value] : values) {
    EXPECT_EQ(h.host.panel_value("vedo_slv", panel), value) << panel;
    const bool minimum = std::string(panel).starts_with("min_") &&
                         std::string(panel) != "min_error" &&
                         std::string(panel) != "min_angle_ctrl";
    EXPECT_EQ(h.host.panel_editable("vedo_slv", panel), !minimum) << panel;
  }
  for (const char* button : {"facets_only", "elim_small", "get_normals"}) {
    ProBoolean state = -1;
    EXPECT_EQ(g_t->ProUICheckbuttonGetState("vedo_slv", button, &state), 0);
    EXPECT_EQ(state, 0) << button;
  }
}

// --- The session --------------------------------------------------------------------------

TEST(HostSession, CheckButtonActionsRunOnlyWhenTheStateChanges) {
  UiHost h;
  // Set before the activation, which plays it. The second check and the second uncheck change
  // nothing and run no action; facets_only does change but has no action wired. Five steps thus
  // leave two button events. No step presses "quit", yet its action is run at the end.
  h.host.set_session({step(SessionStep::Kind::check, "elim_small"),
                      step(SessionStep::Kind::check, "elim_small"),
                      step(SessionStep::Kind::uncheck, "elim_small"),
                      step(SessionStep::Kind::uncheck, "elim_small"),
                      step(SessionStep::Kind::check, "facets_only")});
  ASSERT_EQ(open_main_dialog(true), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"vedo_slv.elim_small=1", "vedo_slv.elim_small=0",
                                                "activate: 0"}));
  EXPECT_TRUE(h.host.existing_dialogs().empty()); // "quit" destroyed it
}

TEST(HostSession, ReadOnlyPanelsAndUnofferedChoicesAreRefusedWithAWarning) {
  UiHost h;
  // One step fills two panels. The refusal of min_hole must not keep output_file from taking its
  // new text.
  SessionStep fields{SessionStep::Kind::set, {}, {{"min_hole", "3"}, {"output_file", "x.tcl"}}, {}};
  h.host.set_session({fields, step(SessionStep::Kind::select, "log_file_type_rg", "Full trace"),
                      step(SessionStep::Kind::select, "log_file_type_rg", "Everything"),
                      step(SessionStep::Kind::press, "quit")});
  ASSERT_EQ(g_t->ProUIDialogCreate("vedo_slv", kMainLayout.c_str()), 0);
  // Wired by hand, not through open_main_dialog, because this "quit" has to record the fields
  // before they vanish with the dialog.
  g_t->ProUIPushbuttonActivateActionSet("vedo_slv", "quit", snapshot_and_destroy, nullptr);
  int status = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(g_t->ProUIDialogActivate("vedo_slv", &status), 0);
  const std::string warnings = testing::internal::GetCapturedStderr();
  // The refused "3" leaves min_hole at the layout's 0, and the refused "Everything" leaves the
  // earlier choice, "Full trace", selected.
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"min_hole=0", "output_file=x.tcl", "log type=Full trace"}));
  EXPECT_NE(warnings.find("warning: the input panel \"min_hole\" of vedo_slv is read-only"),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("warning: the radio group \"log_file_type_rg\" of vedo_slv offers no "
                          "\"Everything\""),
            std::string::npos)
      << warnings;
  EXPECT_TRUE(h.host.leaks().empty());
}

TEST(HostSession, DoitAnswersAtOnceWhenActivatedAgainAndTheHostClosesWhatIsLeft) {
  UiHost h;
  h.host.set_session({step(SessionStep::Kind::press, "doit")});
  testing::internal::CaptureStderr();
  ASSERT_EQ(open_main_dialog(false), 0);
  const std::string warnings = testing::internal::GetCapturedStderr();
  // The inner activation is recorded first because it returns while the outer one is still
  // running.
  EXPECT_EQ(g_events, (std::vector<std::string>{"activate again: 0", "activate: 0"}));
  // The outcome is the text the callback put into the curr_proc label.
  EXPECT_EQ(h.host.run_outcomes(), (std::vector<std::string>{"Conversion complete"}));
  // Without a "quit" action the host closes the dialog the session left standing.
  EXPECT_NE(warnings.find("still standing; the host destroyed it"), std::string::npos) << warnings;
  EXPECT_TRUE(h.host.existing_dialogs().empty());
}

TEST(HostSession, FaultedActivationHandsBackItsStatus) {
  // The fault names the call and the dialog it applies to, then the value to return and the status
  // to write through the pointer.
  UiHost h(R"([{"call": "ProUIDialogActivate", "dialog": "vedo_slv", "answer": -3, "status": 9}])");
  ASSERT_EQ(g_t->ProUIDialogCreate("vedo_slv", kMainLayout.c_str()), 0);
  int status = 0;
  EXPECT_EQ(g_t->ProUIDialogActivate("vedo_slv", &status), -3);
  EXPECT_EQ(status, 9);
  // The faulted activation does not take the dialog down, so destroying it remains the caller's
  // job.
  EXPECT_EQ(h.host.existing_dialogs(), (std::vector<std::string>{"vedo_slv"}));
}

// --- The trace ------------------------------------------------------------------------------

// A trace target that cannot seek, as a pipe.
class AppendOnly : public std::stringbuf {
 protected:
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
};

const std::stringbuf* g_trace = nullptr;
std::string g_trace_while_open; // the trace as "doit" found it

void label_and_read_trace(char* dialog, char*, ProAppData) {
  g_t->ProUILabelTextSet(dialog, "curr_proc", u"Conversion complete");
  g_trace_while_open = g_trace->str();
}

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

TEST(HostTrace, LinesAreWrittenAsCallsEndAndAnOpenCallGetsItsAnswerInPlace) {
  struct Case {
    const char* label;
    bool seekable;
  };
  std::string seekable_trace;
  for (const Case& c : {Case{"seekable", true}, Case{"append only", false}}) {
    std::stringbuf seekable;
    AppendOnly append_only;
    std::stringbuf& buffer = c.seekable ? seekable : append_only;
    std::ostream target(&buffer);
    g_trace = &buffer;
    UiHost h("[]", target);
    h.host.set_session(
        {step(SessionStep::Kind::press, "doit"), step(SessionStep::Kind::press, "quit")});
    ASSERT_EQ(g_t->ProUIDialogCreate("vedo_slv", kMainLayout.c_str()), 0);
    g_t->ProUIPushbuttonActivateActionSet("vedo_slv", "doit", label_and_read_trace, nullptr);
    g_t->ProUIPushbuttonActivateActionSet("vedo_slv", "quit", destroy_it, nullptr);
    int status = 0;
    ASSERT_EQ(g_t->ProUIDialogActivate("vedo_slv", &status), 0);

    const std::vector<Json> lines = json_lines(buffer.str());
    const Json activation = Json::parse(R"({"call": "ProUIDialogActivate", "dialog": "vedo_slv",
                                            "answer": 0})");
    const auto at = std::find(lines.begin(), lines.end(), activation);
    ASSERT_NE(at, lines.end()) << c.label << "\n" << buffer.str();
    // The calls made inside the activation follow it.
    ASSERT_EQ(lines.end() - at, 3) << c.label << "\n" << buffer.str();
    EXPECT_EQ((*(at + 1))["call"], "ProUILabelTextSet") << c.label;
    EXPECT_EQ((*(at + 2))["call"], "ProUIDialogDestroy") << c.label;

    // While it was open, a target that can seek already held its line, with
    // no answer yet; one that cannot held the lines before it.
    std::vector<Json> while_open = json_lines(g_trace_while_open);
    const std::size_t before = static_cast<std::size_t>(at - lines.begin());
    ASSERT_EQ(while_open.size(), c.seekable ? before + 2 : before) << c.label;
    if (c.seekable) {
      EXPECT_EQ(while_open[before]["answer"], nullptr);
      while_open[before]["answer"] = 0;
    }
    EXPECT_TRUE(std::equal(while_open.begin(), while_open.end(), lines.begin())) << c.label;

    if (c.seekable)
      seekable_trace = buffer.str();
    else
      EXPECT_EQ(buffer.str(), seekable_trace);
  }
}

// --- Error dialogs --------------------------------------------------------------------------

TEST(HostErrorDialogs, ReadAndDismissedOrDeadlocked) {
  for (bool with_action : {true, false}) {
    UiHost h;
    const std::string layout = kResources + "/resource/vedo_slv_error.res";
    ASSERT_EQ(g_t->ProUIDialogCreate("vedo_slv_error", layout.c_str()), 0);
    ASSERT_EQ(g_t->ProUITextareaValueSet("vedo_slv_error", "the_message", u"Could not resume 5"),
              0);
    if (with_action)
      g_t->ProUIPushbuttonActivateActionSet("vedo_slv_error", "ok", destroy_it, nullptr);
    int status = 0;
    testing::internal::CaptureStderr();
    const ProError answer = g_t->ProUIDialogActivate("vedo_slv_error", &status);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, with_action ? 0 : -1);
    EXPECT_EQ(h.host.error_dialog_texts(), (std::vector<std::string>{"Could not resume 5"}));
    EXPECT_NE(h.display_text().find("Could not resume 5\n"), std::string::npos);
    EXPECT_EQ(warnings.find("deadlock") != std::string::npos, !with_action) << warnings;
    EXPECT_EQ(h.host.existing_dialogs().empty(), with_action);
  }
}

// --- Messages and menus ---------------------------------------------------------------------

int g_command_runs = 0;
// Answers the new count, so the command's own return value is not 0 even on a normal run.
int count_run() { return ++g_command_runs; }
int available(int) { return 3; }

TEST(HostMenus, ButtonNeedsItsMenuCommandAndKeysAndRunsTheCommand) {
  UiHost h;
  ProCmdId id = 0;
  ASSERT_EQ(g_t->ProCmdActionAdd("Vedo-SLV", count_run, 5, available, 0, 0, &id), 0);
  // A command name can be registered once. The refused call gets the same id variable, and the
  // additions below rely on it still naming the first command.
  EXPECT_NE(g_t->ProCmdActionAdd("Vedo-SLV", count_run, 5, available, 0, 0, &id), 0);
  EXPECT_TRUE(h.host.has_command("Vedo-SLV"));
  const ProWchar* file = u"usermsg.txt";
  struct Case {
    const char* menu;
    const char* label_key;
    const char* neighbor;
    ProCmdId command;
  };
  // Each case spoils one of the four things a button needs and keeps the other three valid: the
  // menu, the label key, the neighbour, then the command id.
  for (const Case& c : {Case{"Edit", "Vedo-SLV", "File.psh_exit", id},
                        Case{"File", "NO_SUCH_KEY", "File.psh_exit", id},
                        Case{"File", "Vedo-SLV", "File.psh_nothing", id},
                        Case{"File", "Vedo-SLV", "File.psh_exit", id + 7}})
    EXPECT_NE(g_t->ProMenubarmenuPushbuttonAdd(c.menu, "Vedo-SLV", c.label_key, "Vedo-SLV-HELP",
                                               c.neighbor, 0, c.command, file),
              0)
        << c.menu << " " << c.label_key << " " << c.neighbor << " " << c.command;
  // The refused additions must not have left a button behind.
  EXPECT_FALSE(h.host.choose_menu_button("File", "Vedo-SLV"));
  ASSERT_EQ(g_t->ProMenubarmenuPushbuttonAdd("File", "Vedo-SLV", "Vedo-SLV", "Vedo-SLV-HELP",
                                             "File.psh_exit", 0, id, file),
            0);
  EXPECT_TRUE(h.host.has_menu_button("File", "Vedo-SLV"));
  // The counter is global, so it is reset just before the one choice that is counted.
  g_command_runs = 0;
  EXPECT_TRUE(h.host.choose_menu_button("File", "Vedo-SLV"));
  EXPECT_EQ(g_command_runs, 1);
}

TEST(HostMessages, EveryKeyOfTheMessageFileIsShownWithItsArgument) {
  UiHost h;
  const std::string file = kResources + "/usermsg.txt";
  for (const char* key : {"USER_ERROR", "USER_WARNING", "USER_INFO"}) {
    EXPECT_EQ(g_t->ProMessageDisplay(file.c_str(), key, "some text"), 0) << key;
    EXPECT_NE(h.host.displayed_messages().back().find("some text"), std::string::npos);
    // The line shown starts with its key in brackets, as in "[USER_ERROR] ".
    EXPECT_TRUE(h.host.displayed_messages().back().starts_with(std::string("[") + key + "] "));
  }
  for (const char* key : {"USER_NO_MODEL", "USER_NO_TYPE", "USER_TYPE_NOT_SOLID", "USER_NO_UNITS",
                          "OK", "Vedo-SLV", "Vedo-SLV-HELP"})
    EXPECT_EQ(g_t->ProMessageDisplay(file.c_str(), key, nullptr), 0) << key;
  // Three messages with an argument and seven without make ten. The count is taken before the call
  // with the missing file, so it says nothing about that one.
  EXPECT_EQ(h.host.displayed_messages().size(), 10u);
  EXPECT_NE(g_t->ProMessageDisplay((kResources + "/nothing.txt").c_str(), "OK", nullptr), 0);
}

} // namespace
