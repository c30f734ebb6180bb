// The toolkit layer's entry points and its forwarding of every host operation
// to the host's function table.
#include <string>

#include "ProHostTable.h"
#include "toolkit_state.h"

namespace {

// What the host handed over at load, kept between its calls.
const ProHostTable* host_table = nullptr; // null before load and after unload
std::string plugin_text_root;             // the plug-in's text folder

} // namespace

extern "C" __attribute__((visibility("default"))) int user_initialize_plus(
    const ProHostTable* table, const char* text_root, int argc, char** argv, const char* version,
    const char* build, ProWchar* err_buff) {
  host_table = table;
  plugin_text_root = text_root ? text_root : "";
  toolkit::open_text_converter(table ? table->narrow_encoding : nullptr);
  if (err_buff) {
    err_buff[0] = 0;
  }
  return plugin_initialize(argc, argv, version, build, err_buff);
}

extern "C" __attribute__((visibility("default"))) void user_terminate_plus() {
  plugin_terminate();
  toolkit::close_text_converter();
  host_table = nullptr;
}

// One function per host operation: a host that lacks it answers as a failed call.
#define PRO_FORWARD(ret, name, params, args)                    \
  ret name params {                                             \
    if (host_table == nullptr || host_table->name == nullptr) { \
      return PRO_TK_GENERAL_ERROR;                              \
    }                                                           \
    return host_table->name args;                               \
  }
PRO_HOST_OPERATIONS(PRO_FORWARD)
#undef PRO_FORWARD

// The two operations that name resource files: the host receives full paths
// in the plug-in's text root, so the plug-in never needs to know where it lies.
ProError ProMessageDisplay(const ProWchar* file, const char* key, const char* text) {
  if (host_table == nullptr || host_table->ProMessageDisplay == nullptr || file == nullptr) {
    return PRO_TK_GENERAL_ERROR;
  }
  char name[PRO_PATH_SIZE];
  ProWstringToString(name, file, sizeof name);
  const std::string path = plugin_text_root + "/" + name;
  return host_table->ProMessageDisplay(path.c_str(), key, text);
}

ProError ProUIDialogCreate(const char* dialog, const char* layout) {
  if (host_table == nullptr || host_table->ProUIDialogCreate == nullptr || layout == nullptr) {
    return PRO_TK_GENERAL_ERROR;
  }
  const std::string path = plugin_text_root + "/resource/" + layout + ".res";
  return host_table->ProUIDialogCreate(dialog, path.c_str());
}

ProError ProWcharSizeVerify(std::size_t plugin_width, int* r_layer_width) {
  int layer_width = static_cast<int>(sizeof(ProWchar));
  if (host_table != nullptr && host_table->wchar_width > 0) {
    layer_width = host_table->wchar_width;
  }
  if (r_layer_width) {
    *r_layer_width = layer_width;
  }
  return plugin_width == static_cast<std::size_t>(layer_width) ? PRO_TK_NO_ERROR
                                                               : PRO_TK_GENERAL_ERROR;
}

ProError ProLinedataGet(const ProCurvedata* curve, double r_end1[3], double r_end2[3]) {
  if (curve == nullptr) {
    return PRO_TK_BAD_INPUTS;
  }
  if (curve->type != PRO_CURVE_TYPE_LINE) {
    return PRO_TK_INVALID_TYPE;
  }
  for (int k = 0; k < 3; ++k) {
    r_end1[k] = curve->line.end1[k];
    r_end2[k] = curve->line.end2[k];
  }
  return PRO_TK_NO_ERROR;
}
