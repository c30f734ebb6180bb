// Start-up, the command "Vedo-SLV", its dialog and the dialogs' small actions,
// driven through the stand-in host.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "ProHostTable.h"
#include "conversion.h"
#include "named_cases.h"
#include "script_text.h"
#include "vedo_slv.h"

namespace {

using vedo_host::SessionStep;
using vedo_test::check;
using vedo_test::expect_released;
using vedo_test::HarnessResult;
using vedo_test::message_texts;
using vedo_test::PluginHarness;
using vedo_test::press;
using vedo_test::uncheck;

// The extra keys are pasted between the last value and the closing brace. They must therefore be
// empty or begin with a comma, as in , "faults": [...], or the model file is not valid JSON.
std::string model_with(const std::string& extra) {
  return R"({"format": "vedo-host-model/1", "current": "BOX",
             "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
             "models": {"BOX": {"type": "part"}})" +
         extra + "}";
}

// The calls named in `names`, in trace order, each as "Call" or "Call:detail"
// where detail is the component, the dialog or the message key.
std::vector<std::string> calls_among(const HarnessResult& result,
                                     const std::vector<std::string>& names) {
  return vedo_test::calls_among(result, names, {"component", "key", "dialog"});
}

using vedo_test::PrintTo;

// --- Initialisation ----------------------------------------------------------

struct InitFailure {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // as googletest demands.
  const char* name;
  const char* extra;                     // model file keys
  const char* text;                      // shown, printed and copied into the error buffer
  bool on_stdout;                        // the width failure prints on standard output
  std::vector<std::string> registration; // what the host was asked to register
};

class InitializationFailure : public ::testing::TestWithParam<InitFailure> {};

// A failed start has to be told in several places at once: the answer -1, the caller's error
// buffer, the host's message area and one of the two output streams. The test compares all of them
// against the same text.
TEST_P(InitializationFailure, ShowsPrintsAndCopiesTheTextAndAnswersMinusOne) {
  const InitFailure& c = GetParam();
  PluginHarness harness(model_with(c.extra));
  // The press of "quit" is there for a session that gets as far as the dialog. Here it is not
  // used, and the check further down confirms that no dialog was created.
  const HarnessResult result = harness.run({press("quit")});

  EXPECT_EQ(result.init_answer, -1);
  EXPECT_EQ(result.err_buff, c.text);
  // Each entry joins the message key and the text with a bar. Comparing the whole list also rules
  // out a second message.
  EXPECT_EQ(message_texts(result), (std::vector<std::string>{std::string("USER_ERROR|") + c.text}));
  const std::string line = std::string(c.text) + "\n";
  // The printed line adds a line feed that the buffer and the message lack. It goes to exactly one
  // stream, and the other must stay empty.
  EXPECT_EQ(result.stdout_text, c.on_stdout ? line : "");
  EXPECT_EQ(result.stderr_text, c.on_stdout ? "" : line);
  // The list of attempted registrations shows how far the start got before it gave up; a refused
  // call counts as attempted.
  EXPECT_EQ(calls_among(result, {"ProCmdActionAdd", "ProMenubarmenuPushbuttonAdd"}),
            c.registration);
  // Displayed, then refreshed; the message area is never cleared here.
  EXPECT_EQ(calls_among(result, {"ProMessageDisplay", "ProMessageClear", "ProWindowRefresh"}),
            (std::vector<std::string>{"ProMessageDisplay:USER_ERROR", "ProWindowRefresh"}));
  EXPECT_TRUE(calls_among(result, {"ProUIDialogCreate"}).empty());
  expect_released(result);
}

// The rows follow the order of the start. The width is compared before anything is registered, so
// the first list is empty; then comes the action, then the menu button, which is tried only if the
// action was accepted. In the first text, 4 is the width the model file gives the host and 2 is
// the plug-in's own.
INSTANTIATE_TEST_SUITE_P(
    Table, InitializationFailure,
    ::testing::Values(InitFailure{"WideCharactersOfFourBytes",
                                  R"(, "toolkit": {"wchar_width": 4})",
                                  "ERROR wchar_t Incorrect size (2). Should be: 4",
                                  true,
                                  {}},
                      InitFailure{"HostWithoutCommands",
                                  R"(, "faults": [{"call": "ProCmdActionAdd", "absent": true}])",
                                  "Failed to add proe-slv action",
                                  false,
                                  {"ProCmdActionAdd"}},
                      InitFailure{
                          "MenuButtonRefused",
                          R"(, "faults": [{"call": "ProMenubarmenuPushbuttonAdd", "answer": -1}])",
                          "Failed to add proe-slv menu button",
                          false,
                          {"ProCmdActionAdd", "ProMenubarmenuPushbuttonAdd"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeats the width failure through the command-line program, where the answer -1 must turn into a
// process status of 1.
TEST(Initialization, FailureEndsTheCommandLineWithStatusOne) {
  PluginHarness harness(model_with(R"(, "toolkit": {"wchar_width": 4})"));
  std::string out;
  std::string err;
  const int status =
      vedo_test::run_vedo_host({harness.path("model.json"), "-q"}, &out, &err, harness.dir());

  EXPECT_EQ(status, 1);
  // Searches instead of comparing the whole output, as the program may print lines of its own
  // around this one.
  EXPECT_NE(out.find("ERROR wchar_t Incorrect size (2). Should be: 4\n"), std::string::npos) << out;
  // This text belongs to the command, so its absence shows that the command was not run after the
  // failed start.
  EXPECT_EQ(out.find("Launching vedo_slv..."), std::string::npos) << out;
}

TEST(Initialization, SucceedsWithOkAndAnEmptyErrorBuffer) {
  PluginHarness harness(model_with(""));
  const HarnessResult result = harness.run({press("quit")});

  EXPECT_EQ(result.init_answer, 0);
  EXPECT_EQ(result.err_buff, "");
  // Calling front() on an empty vector is undefined, so the test stops here if nothing was
  // displayed.
  ASSERT_FALSE(result.displayed.empty());
  // With the start position 0, rfind can match only at the beginning, so this tests for a prefix
  // without scanning the line.
  EXPECT_EQ(result.displayed.front().rfind("[OK]", 0), 0u) << result.displayed.front();
  const std::vector<std::string> messages =
      calls_among(result, {"ProMessageDisplay", "ProMessageClear", "ProWindowRefresh"});
  // Guards the two indexed reads below. Later entries are left alone, because the command adds
  // messages of its own after the start.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "ProMessageDisplay:OK");
  EXPECT_EQ(messages[1], "ProWindowRefresh");
  EXPECT_EQ(result.stdout_text, "");
  EXPECT_EQ(result.stderr_text, "");
  expect_released(result);
}

// What the plug-in handed the host's two registration operations, caught on
// the way: the host's trace carries neither the numbers nor the keys.
struct Registration {
  // The starting values of -1 and null differ from what the test expects. If a registration call
  // never happened, the comparisons fail instead of passing on a default.
  int priority = -1;
  ProCmdAccessFn access = nullptr;
  ProBoolean non_active_window = -1;
  ProBoolean accessory_window = -1;
  // Zero stands for no number yet, and the test requires the recorded one to be different from
  // zero.
  ProCmdId command = 0;            // as the host answered it
  std::vector<std::string> button; // menu, button, label key, help key, neighbour
  int placement = -1;
  ProCmdId button_command = 0;
  std::u16string message_file;
};

// The table holds plain function pointers, which only lambdas without captures can become. The
// replacements therefore reach the host's table and the record through these globals.
const ProHostTable* g_host_table = nullptr;
// Static, so that the address given to the plug-in stays valid after initialize_recording has
// returned, when the command runs and still needs the host.
ProHostTable g_recording{};
Registration g_registration;

int initialize_recording(const ProHostTable* table, const char* text_root, int argc, char** argv,
                         const char* version, const char* build, ProWchar* err_buff) {
  g_host_table = table;
  // Copies the whole table before replacing two entries, so all other calls go straight to the
  // host.
  g_recording = *table;
  // Clears what an earlier run may have left, so that old values cannot satisfy the checks.
  g_registration = {};
  g_recording.ProCmdActionAdd = [](const char* name, ProCmdAction action, int priority,
                                   ProCmdAccessFn access, ProBoolean non_active_window,
                                   ProBoolean accessory_window, ProCmdId* r_id) {
    // The host is called first because it fills in the command's number through r_id; reading that
    // before the call would record whatever the plug-in had there.
    const ProError answer = g_host_table->ProCmdActionAdd(
        name, action, priority, access, non_active_window, accessory_window, r_id);
    Registration& r = g_registration;
    r.priority = priority;
    r.access = access;
    r.non_active_window = non_active_window;
    r.accessory_window = accessory_window;
    r.command = *r_id;
    return answer;
  };
  g_recording.ProMenubarmenuPushbuttonAdd =
      [](const char* menu, const char* button, const char* label_key, const char* help_key,
         const char* neighbor, int placement, ProCmdId command, const ProWchar* message_file) {
        Registration& r = g_registration;
        // Building a std::string from a null pointer is undefined, so a null argument is recorded
        // as "(null)" and simply fails the comparison.
        auto text = [](const char* s) { return s != nullptr ? std::string(s) : "(null)"; };
        r.button = {text(menu), text(button), text(label_key), text(help_key), text(neighbor)};
        r.placement = placement;
        r.button_command = command;
        if (message_file != nullptr) r.message_file = message_file;
        // Everything needed here is an input, so it can be recorded before the call. The host's
        // answer goes back unchanged, and the plug-in behaves as it would without the recording.
        return g_host_table->ProMenubarmenuPushbuttonAdd(
            menu, button, label_key, help_key, neighbor, placement, command, message_file);
      };
  // The plug-in gets the altered copy in place of the host's table; the other arguments are passed
  // on as they came.
  return user_initialize_plus(&g_recording, text_root, argc, argv, version, build, err_buff);
}

// Priority 5, neither window switch, an access that answers "available" (3)
// whatever the mode, and the button before "File.psh_exit" (placement 0) for
// the command the host numbered; the host took both and ran the command.
TEST(Initialization, RegistersTheCommandWithTheHostsNumbers) {
  PluginHarness harness(model_with(""));
  // Starts the session through initialize_recording instead of calling the plug-in's entry
  // directly.
  const HarnessResult result = harness.run_through({press("quit")}, initialize_recording, true);

  EXPECT_EQ(result.init_answer, 0);
  const Registration& r = g_registration;
  EXPECT_EQ(r.priority, 5);
  EXPECT_EQ(r.non_active_window, 0);
  EXPECT_EQ(r.accessory_window, 0);
  // The loop below calls through this pointer, so the test must stop if it is null.
  ASSERT_NE(r.access, nullptr);
  for (int mode : {0, -7, 12345}) EXPECT_EQ(r.access(mode), 3) << mode;
  EXPECT_EQ(r.button, (std::vector<std::string>{"File", "Vedo-SLV", "Vedo-SLV", "Vedo-SLV-HELP",
                                                "File.psh_exit"}));
  EXPECT_EQ(r.placement, 0);
  // The host chooses the number, so its value is not fixed here. What counts is that there is one
  // and that the button was registered with the same one.
  EXPECT_NE(r.command, 0);
  EXPECT_EQ(r.button_command, r.command);
  EXPECT_EQ(r.message_file, u"usermsg.txt");

  // The record shows what the plug-in passed, and the host's trace shows that the calls arrived
  // and were answered with 0. Both are needed, since the replacements stand between the two.
  const auto added = vedo_test::traced_calls(result, "ProCmdActionAdd");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["text"], "Vedo-SLV");
  EXPECT_EQ(added[0]["answer"], 0);
  const auto placed = vedo_test::traced_calls(result, "ProMenubarmenuPushbuttonAdd");
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0]["answer"], 0);
  // The second message comes from the command itself, which proves that the registered action can
  // be run.
  EXPECT_EQ(message_texts(result),
            (std::vector<std::string>{"OK|", "USER_INFO|Launching vedo_slv..."}));
}

// --- The command ---------------------------------------------------------------

TEST(Command, QuitDestroysTheDialogAndShowsNothingMore) {
  // The plain course of the command, against which the failures below can be read: the dialog is
  // created, activated and, once "quit" ends it, destroyed.
  PluginHarness harness(model_with(""));
  const HarnessResult result = harness.run({press("quit")});

  EXPECT_EQ(message_texts(result),
            (std::vector<std::string>{"OK|", "USER_INFO|Launching vedo_slv..."}));
  // The order is part of the comparison. Destroying comes last, after the activation has returned.
  EXPECT_EQ(calls_among(result, {"ProUIDialogCreate", "ProUIDialogActivate", "ProUIDialogDestroy"}),
            (std::vector<std::string>{"ProUIDialogCreate:vedo_slv", "ProUIDialogActivate:vedo_slv",
                                      "ProUIDialogDestroy:vedo_slv"}));
  // No dialog may remain, or the next start of the command would meet one that already exists
  // under this name.
  EXPECT_TRUE(result.dialogs.empty());
  EXPECT_TRUE(result.outcomes.empty());
  EXPECT_EQ(result.stderr_text, "");
  expect_released(result);
}

// One step of the launch that the host refuses. The last two fields are separate because an empty
// list can mean two things: the dialog was destroyed, or it was never created.
struct LaunchFailure {
  const char* name;
  const char* fault;
  const char* text;                      // under USER_INFO after "Launching vedo_slv..."
  std::vector<std::string> dialogs_left; // dialogs still existing afterwards
  bool destroyed;                        // the command destroyed "vedo_slv"
};

class CommandFailure : public ::testing::TestWithParam<LaunchFailure> {};

TEST_P(CommandFailure, IsShownUnderUserInfoOnly) {
  const LaunchFailure& c = GetParam();
  // The fault is a single JSON object, and the test puts the array around it.
  PluginHarness harness(model_with(std::string(R"(, "faults": [)") + c.fault + "]"));
  const HarnessResult result = harness.run({press("quit")});

  // The start itself succeeded. A refusal while launching is the command's affair and does not
  // change that answer.
  EXPECT_EQ(result.init_answer, 0);
  EXPECT_EQ(message_texts(result),
            (std::vector<std::string>{"OK|", "USER_INFO|Launching vedo_slv...",
                                      std::string("USER_INFO|") + c.text}));
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(result.stdout_text, "");
  EXPECT_EQ(result.dialogs, c.dialogs_left);
  // Counts the calls to destroy the dialog, which the list of remaining dialogs cannot show on its
  // own.
  EXPECT_EQ(calls_among(result, {"ProUIDialogDestroy"}).size(), c.destroyed ? 1u : 0u);
  // Shown alone: no clearing and no refresh after the command's messages.
  const std::vector<std::string> steps =
      calls_among(result, {"ProMessageDisplay", "ProMessageClear", "ProWindowRefresh"});
  EXPECT_EQ(steps, (std::vector<std::string>{"ProMessageDisplay:OK", "ProWindowRefresh",
                                             "ProMessageDisplay:USER_INFO",
                                             "ProMessageDisplay:USER_INFO"}));
  expect_released(result);
}

// The rows follow the launch from creating the dialog to activating it. Only a refused "Go" or
// "Quit" action destroys the dialog; after a refused checkbutton action or a failed activation it
// still exists. The texts also differ: the two button lines carry no error number, while the last
// row shows both the answer -3 and the dialog's status 7.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandFailure,
    ::testing::Values(
        LaunchFailure{"DialogNotCreated",
                      R"({"call": "ProUIDialogCreate", "dialog": "vedo_slv", "answer": -2})",
                      "Failed to create dialog box for proe-slv, error = -2\n",
                      {},
                      false},
        LaunchFailure{"ElimSmallActionRefused",
                      R"({"call": "ProUICheckbuttonActivateActionSet", "answer": -1})",
                      "Failed to set action for \"eliminate small features\" checkbutton, "
                      "error = -1\n",
                      {"vedo_slv"},
                      false},
        LaunchFailure{"GoActionRefused",
                      R"({"call": "ProUIPushbuttonActivateActionSet", "component": "doit",
                          "answer": -1})",
                      "Failed to set action for 'Go' button\n",
                      {},
                      true},
        LaunchFailure{"QuitActionRefused",
                      R"({"call": "ProUIPushbuttonActivateActionSet", "component": "quit",
                          "answer": -1})",
                      "Failed to set action for 'Quit' button\n",
                      {},
                      true},
        LaunchFailure{"ActivationFails",
                      R"({"call": "ProUIDialogActivate", "dialog": "vedo_slv", "times": 1,
                          "answer": -3, "status": 7})",
                      "Error in proe-slv Dialog, error = -3\n\t dialog returned 7\n",
                      {"vedo_slv"},
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- "elim_small" ----------------------------------------------------------------

const std::vector<std::string> kPanelCalls = {"ProUIInputpanelEditable", "ProUIInputpanelReadOnly"};

// The checkbutton controls three input fields, handled in the order hole, chamfer, round in both
// directions. Six calls in this exact order mean that nothing was set twice or left out.
TEST(ElimSmall, SetMakesTheMinimumsEditableAndClearedMakesThemReadOnly) {
  PluginHarness harness(model_with(""));
  // The button starts cleared, so it is set first; clearing it afterwards gives the second half of
  // the list.
  const HarnessResult result =
      harness.run({check("elim_small"), uncheck("elim_small"), press("quit")});

  EXPECT_EQ(calls_among(result, kPanelCalls),
            (std::vector<std::string>{
                "ProUIInputpanelEditable:min_hole", "ProUIInputpanelEditable:min_chamfer",
                "ProUIInputpanelEditable:min_round", "ProUIInputpanelReadOnly:min_hole",
                "ProUIInputpanelReadOnly:min_chamfer", "ProUIInputpanelReadOnly:min_round"}));
  EXPECT_EQ(result.stderr_text, "");
  expect_released(result);
}

// A refused panel call, the steps that lead to it and the calls made up to it. The steps leave out
// "quit", which the test adds.
struct PanelRefusal {
  const char* name;
  const char* fault;
  std::vector<SessionStep> steps;
  std::vector<std::string> calls; // the panel calls made
  const char* stderr_text;
};

class ElimSmallFailure : public ::testing::TestWithParam<PanelRefusal> {};

// After a refusal the remaining fields are not touched. The refused call was still made, so it
// appears as the last entry of the expected list.
TEST_P(ElimSmallFailure, StopsAtTheFirstRefusalWithItsLine) {
  const PanelRefusal& c = GetParam();
  PluginHarness harness(model_with(std::string(R"(, "faults": [)") + c.fault + "]"));
  // Copied because the parameter is constant and the closing step has to be appended; without it
  // the dialog would not be ended.
  std::vector<SessionStep> steps = c.steps;
  steps.push_back(press("quit"));
  const HarnessResult result = harness.run(steps);

  EXPECT_EQ(calls_among(result, kPanelCalls), c.calls);
  // Compares the whole stream, so exactly one line may be printed for the refusal.
  EXPECT_EQ(result.stderr_text, c.stderr_text);
  expect_released(result);
}

// The refusals lie at different depths. "StateUnreadable" fails before a field is touched, so its
// list is empty. "ChamferNotEditable" stops at the second of three calls, and "RoundNotReadOnly"
// only at the last of six, after setting the button went through in full.
INSTANTIATE_TEST_SUITE_P(
    Table, ElimSmallFailure,
    ::testing::Values(
        PanelRefusal{"ChamferNotEditable",
                     R"({"call": "ProUIInputpanelEditable", "component": "min_chamfer",
                         "answer": -1})",
                     {check("elim_small")},
                     {"ProUIInputpanelEditable:min_hole", "ProUIInputpanelEditable:min_chamfer"},
                     "Failed to activate \"minimum chamfer dimension\"\n"},
        PanelRefusal{"RoundNotReadOnly",
                     R"({"call": "ProUIInputpanelReadOnly", "component": "min_round",
                         "answer": -1})",
                     {check("elim_small"), uncheck("elim_small")},
                     {"ProUIInputpanelEditable:min_hole", "ProUIInputpanelEditable:min_chamfer",
                      "ProUIInputpanelEditable:min_round", "ProUIInputpanelReadOnly:min_hole",
                      "ProUIInputpanelReadOnly:min_chamfer", "ProUIInputpanelReadOnly:min_round"},
                     "Failed to de-activate \"minimum round radius\"\n"},
        PanelRefusal{"HoleNotReadOnly",
                     R"({"call": "ProUIInputpanelReadOnly", "component": "min_hole",
                         "answer": -1})",
                     {check("elim_small"), uncheck("elim_small")},
                     {"ProUIInputpanelEditable:min_hole", "ProUIInputpanelEditable:min_chamfer",
                      "ProUIInputpanelEditable:min_round", "ProUIInputpanelReadOnly:min_hole"},
                     "Failed to de-activate \"minimum hole diameter\"\n"},
        PanelRefusal{"StateUnreadable",
                     R"({"call": "ProUICheckbuttonGetState", "component": "elim_small",
                         "answer": -1})",
                     {check("elim_small")},
                     {},
                     "checkbutton activate routine: failed to get state\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The shared message text ---------------------------------------------------

TEST(MessageText, IsCutAfterItsEightiethCharacter) {
  // The bracketed text would have 107 characters. "part (" takes 6 of the 80, which leaves 74 of
  // the 100 x, and the closing bracket is lost with the rest.
  const std::string long_name(100, 'x');
  const char* text = compose_message("part (%s)", long_name.c_str());
  // The result is the shared buffer itself and not a copy. It has to be compared before the next
  // call to compose_message, which overwrites it.
  EXPECT_EQ(text, message_text);
  EXPECT_EQ(std::string(text), "part (" + std::string(74, 'x'));
  // A short text after a long one must end at its own length, with nothing left over from the one
  // before.
  EXPECT_EQ(std::string(compose_message("%d of %d", 3, 4)), "3 of 4");
}

// Characters, not bytes: 80 of them whole, however many bytes each takes.
TEST(MessageText, IsCutBetweenCharacters) {
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\u90e8"; // three bytes each
  // In bytes this is 240, three for each of the 80 characters. A cut after 80 bytes would give 26
  // whole characters and two bytes of the next.
  std::string first_eighty = long_name.substr(0, 3 * 80);
  EXPECT_EQ(std::string(compose_message("%s", long_name.c_str())), first_eighty);
  // The opening bracket counts as one of the 80 and takes a single byte, so 79 of the wide
  // characters follow, 238 bytes in all. The mix of widths shows that the limit is not a fixed
  // number of bytes.
  EXPECT_EQ(std::string(compose_message("(%s)", long_name.c_str())),
            "(" + first_eighty.substr(0, 3 * 79));
}

} // namespace
