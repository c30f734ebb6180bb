// The plug-in's face towards the host: initialisation, the command "Vedo-SLV"
// with its menu button, the dialog "vedo_slv" and the dialogs' small actions.
#include <cstdio>

#include "ProHostTable.h"
#include "vedo_slv.h"

namespace {

constexpr ProWchar kMessageFile[] = u"usermsg.txt";
constexpr const char* kCommandName = "Vedo-SLV";
constexpr int kPluginWcharWidth = static_cast<int>(sizeof(ProWchar));

// The host's meanings of the registration numbers; the plug-in passes them as
// they are.
constexpr int kCommandPriority = 5;
constexpr int kMenuPlacement = 0;
constexpr int kCommandAccessAvailable = 3;

// The failure end of the initialisation: the host reads the text back from
// the error buffer.
int fail_initialization(const char* text, ProWchar* err_buff) {
  ProStringToWstring(err_buff, text, PRO_PATH_SIZE);
  ProWindowRefresh(-1);
  return -1;
}

// A registration failure: printed before it is shown.
int fail_registration(const char* text, ProWchar* err_buff) {
  std::fprintf(stderr, "%s\n", text);
  show_user_message("USER_ERROR", text, MSG_DISPLAY);
  return fail_initialization(text, err_buff);
}

// The command's messages are shown in the message area alone, built in a vls
// since they have no length limit.
template <typename... Values>
void show_launch_message(const char* format, Values... values) {
  sl_vls text;
  sl_vls_init(&text);
  if constexpr (sizeof...(values) == 0)
    sl_vls_strcpy(&text, format);
  else
    sl_vls_printf(&text, format, values...);
  show_user_message("USER_INFO", sl_vls_addr(&text), MSG_DISPLAY);
  sl_vls_free(&text);
}

struct MinimumPanel {
  const char* panel;
  const char* words; // how the messages name it
};
constexpr MinimumPanel kMinimumPanels[] = {
    {"min_hole", "minimum hole diameter"},
    {"min_chamfer", "minimum chamfer dimension"},
    {"min_round", "minimum round radius"},
};

// Makes the three minimum panels editable when "elim_small" is set and
// read-only when it is not.
void elim_small_action(char* dialog, char* component, ProAppData) {
  ProBoolean state = 0;
  if (ProUICheckbuttonGetState(dialog, component, &state) != PRO_TK_NO_ERROR) {
    std::fputs("checkbutton activate routine: failed to get state\n", stderr);
    return;
  }
  // The first panel that refuses ends the action; those after it stay as they were.
  for (const MinimumPanel& minimum : kMinimumPanels) {
    const ProError status = state ? ProUIInputpanelEditable(dialog, minimum.panel)
                                  : ProUIInputpanelReadOnly(dialog, minimum.panel);
    if (status != PRO_TK_NO_ERROR) {
      std::fprintf(stderr, state ? "Failed to activate \"%s\"\n" : "Failed to de-activate \"%s\"\n",
                   minimum.words);
      return;
    }
  }
}

void destroy_main_dialog(char*, char*, ProAppData) { ProUIDialogDestroy(kMainDialog); }

// The command's action: the dialog "vedo_slv" with its actions, active until
// it ends.
int launch_dialog() {
  show_launch_message("Launching vedo_slv...");

  ProError status = ProUIDialogCreate(kMainDialog, kMainDialog);
  if (status != PRO_TK_NO_ERROR) {
    show_launch_message("Failed to create dialog box for proe-slv, error = %d\n", status);
    return 0;
  }
  status = ProUICheckbuttonActivateActionSet(kMainDialog, "elim_small", elim_small_action, nullptr);
  if (status != PRO_TK_NO_ERROR) {
    show_launch_message(
        "Failed to set action for \"eliminate small features\" checkbutton, error = %d\n", status);
    return 0;
  }
  if (ProUIPushbuttonActivateActionSet(kMainDialog, "doit", run_conversion, nullptr) !=
      PRO_TK_NO_ERROR) {
    show_launch_message("Failed to set action for 'Go' button\n");
    ProUIDialogDestroy(kMainDialog);
    return 0;
  }
  if (ProUIPushbuttonActivateActionSet(kMainDialog, "quit", destroy_main_dialog, nullptr) !=
      PRO_TK_NO_ERROR) {
    show_launch_message("Failed to set action for 'Quit' button\n");
    ProUIDialogDestroy(kMainDialog);
    return 0;
  }

  // Returns when "quit" or a run that stopped early has destroyed the dialog.
  int dialog_status = 0;
  status = ProUIDialogActivate(kMainDialog, &dialog_status);
  if (status != PRO_TK_NO_ERROR)
    show_launch_message("Error in proe-slv Dialog, error = %d\n\t dialog returned %d\n", status,
                        dialog_status);
  return 0;
}

} // namespace

int plugin_initialize(int, char**, const char*, const char*, ProWchar* err_buff) {
  int layer_width = 0;
  if (ProWcharSizeVerify(sizeof(ProWchar), &layer_width) != PRO_TK_NO_ERROR ||
      layer_width != kPluginWcharWidth) {
    compose_message("ERROR wchar_t Incorrect size (%d). Should be: %d", kPluginWcharWidth,
                    layer_width);
    show_user_message("USER_ERROR", message_text, MSG_DISPLAY);
    std::printf("%s\n", message_text);
    return fail_initialization(message_text, err_buff);
  }

  ProCmdId command = 0;
  if (ProCmdActionAdd(kCommandName, launch_dialog, kCommandPriority, command_access, 0, 0,
                      &command) != PRO_TK_NO_ERROR)
    return fail_registration("Failed to add proe-slv action", err_buff);

  // The command stays registered when the button cannot be added.
  if (ProMenubarmenuPushbuttonAdd("File", kCommandName, kCommandName, "Vedo-SLV-HELP",
                                  "File.psh_exit", kMenuPlacement, command,
                                  kMessageFile) != PRO_TK_NO_ERROR)
    return fail_registration("Failed to add proe-slv menu button", err_buff);

  show_user_message("OK", nullptr, MSG_DISPLAY | MSG_REFRESH);
  return 0;
}

// The hole counter alone outlives a run, on purpose, so that primitive names
// stay unique while the plug-in is loaded; it holds no memory, and there is
// nothing to release.
void plugin_terminate() {}

int command_access(int) { return kCommandAccessAvailable; }

void destroy_error_dialog(char*, char*, ProAppData) { ProUIDialogDestroy(kErrorDialog); }

void destroy_gen_error_dialog(char*, char*, ProAppData) { ProUIDialogDestroy(kGenErrorDialog); }
