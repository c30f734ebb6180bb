// The table of host functions that a host hands to the toolkit layer at load.
//
// Every host operation of ProToolkit.h has one entry of the same name and
// signature, except the two that name resource files: the layer resolves
// those names in the plug-in's text root and hands the host a full path.
// A null entry means the host lacks the operation; the layer then answers
// PRO_TK_GENERAL_ERROR without calling anything.
#pragma once

#include "ProToolkit.h"

// X(return type, name, parameter list, argument list)
#define PRO_HOST_OPERATIONS(X)                                                                     \
  X(ProError, ProMdlCurrentGet, (ProMdl * r_model), (r_model))                                     \
  X(ProError, ProMdlNameGet, (ProMdl model, ProName r_name), (model, r_name))                      \
  X(ProError, ProMdlTypeGet, (ProMdl model, ProMdlType * r_type), (model, r_type))                 \
  X(int, prodb_get_model_units,                                                                    \
    (ProMdl model, int flag, int* r_unit_code, char* r_unit_name, double* r_conversion),           \
    (model, flag, r_unit_code, r_unit_name, r_conversion))                                         \
  X(ProError, ProMessageClear, (), ())                                                             \
  X(ProError, ProWindowRefresh, (int window), (window))                                            \
  X(ProError, ProCmdActionAdd,                                                                     \
    (const char* name, ProCmdAction action, int priority, ProCmdAccessFn access,                   \
     ProBoolean allow_in_non_active_window, ProBoolean allow_in_accessory_window, ProCmdId* r_id), \
    (name, action, priority, access, allow_in_non_active_window, allow_in_accessory_window, r_id)) \
  X(ProError, ProMenubarmenuPushbuttonAdd,                                                         \
    (const char* menu, const char* button, const char* label_key, const char* help_key,            \
     const char* neighbor, int placement, ProCmdId command, const ProWchar* message_file),         \
    (menu, button, label_key, help_key, neighbor, placement, command, message_file))               \
  X(ProError, ProUIDialogDestroy, (const char* dialog), (dialog))                                  \
  X(ProError, ProUIDialogActivate, (const char* dialog, int* r_status), (dialog, r_status))        \
  X(ProError, ProUIPushbuttonActivateActionSet,                                                    \
    (const char* dialog, const char* button, ProUIAction action, ProAppData data),                 \
    (dialog, button, action, data))                                                                \
  X(ProError, ProUICheckbuttonActivateActionSet,                                                   \
    (const char* dialog, const char* button, ProUIAction action, ProAppData data),                 \
    (dialog, button, action, data))                                                                \
  X(ProError, ProUICheckbuttonGetState,                                                            \
    (const char* dialog, const char* button, ProBoolean* r_state), (dialog, button, r_state))      \
  X(ProError, ProUIInputpanelEditable, (const char* dialog, const char* panel), (dialog, panel))   \
  X(ProError, ProUIInputpanelReadOnly, (const char* dialog, const char* panel), (dialog, panel))   \
  X(ProError, ProUIInputpanelValueGet,                                                             \
    (const char* dialog, const char* panel, ProWchar** r_value), (dialog, panel, r_value))         \
  X(ProError, ProWstringFree, (ProWchar * text), (text))                                           \
  X(ProError, ProUIRadiogroupSelectednamesGet,                                                     \
    (const char* dialog, const char* group, int* r_count, char*** r_names),                        \
    (dialog, group, r_count, r_names))                                                             \
  X(ProError, ProStringarrayFree, (char** names, int count), (names, count))                       \
  X(ProError, ProUILabelTextSet, (const char* dialog, const char* label, const ProWchar* text),    \
    (dialog, label, text))                                                                         \
  X(ProError, ProUITextareaValueSet,                                                               \
    (const char* dialog, const char* textarea, const ProWchar* text), (dialog, textarea, text))    \
  X(ProError, ProSolidFeatVisit,                                                                   \
    (ProSolid solid, ProFeatureVisitAction action, ProFeatureFilterAction filter,                  \
     ProAppData data),                                                                             \
    (solid, action, filter, data))                                                                 \
  X(ProError, ProFeatureTypeGet, (ProFeature * feature, int* r_type), (feature, r_type))           \
  X(ProError, ProFeatureStatusGet, (ProFeature * feature, int* r_status), (feature, r_status))     \
  X(ProError, ProFeatureInit, (ProSolid solid, int feature_id, ProFeature* r_feature),             \
    (solid, feature_id, r_feature))                                                                \
  X(ProError, ProFeatureElemtreeCreate, (ProFeature * feature, ProElement * r_tree),               \
    (feature, r_tree))                                                                             \
  X(ProError, ProElementFree, (ProElement * tree), (tree))                                         \
  X(ProError, ProElemtreeElementVisit,                                                             \
    (ProElement tree, ProElempath path, ProItemFilter filter, ProElemtreeVisitAction action,       \
     ProAppData data),                                                                             \
    (tree, path, filter, action, data))                                                            \
  X(ProError, ProElementIdGet, (ProElement element, int* r_id), (element, r_id))                   \
  X(ProError, ProElementValueGet, (ProElement element, ProValue * r_value), (element, r_value))    \
  X(ProError, ProValueDataGet, (ProValue value, ProValueData * r_data), (value, r_data))           \
  X(ProError, ProFeatureDimensionVisit,                                                            \
    (ProFeature * feature, ProDimensionVisitAction action, ProItemFilter filter, ProAppData data), \
    (feature, action, filter, data))                                                               \
  X(ProError, ProDimensionTypeGet, (ProDimension * dimension, int* r_type), (dimension, r_type))   \
  X(ProError, ProDimensionValueGet, (ProDimension * dimension, double* r_value),                   \
    (dimension, r_value))                                                                          \
  X(ProError, ProFeatureGeomitemVisit,                                                             \
    (ProFeature * feature, int item_type, ProGeomitemAction action, ProItemFilter filter,          \
     ProAppData data),                                                                             \
    (feature, item_type, action, filter, data))                                                    \
  X(ProError, ProGeomitemdataGet, (ProGeomitem * item, ProGeomitemdata * *r_data), (item, r_data)) \
  X(ProError, ProGeomitemdataFree, (ProGeomitemdata * *data), (data))                              \
  X(ProError, ProFeatureSuppress,                                                                  \
    (ProSolid solid, int* feature_ids, int count, int* options, int num_options),                  \
    (solid, feature_ids, count, options, num_options))                                             \
  X(ProError, ProFeatureResume,                                                                    \
    (ProSolid solid, int* feature_ids, int count, int* options, int num_options),                  \
    (solid, feature_ids, count, options, num_options))                                             \
  X(ProError, ProPartTessellate,                                                                   \
    (ProPart part, double chord_error, double angle_control, ProBoolean include_quilts,            \
     ProTessellation* r_tessellation),                                                             \
    (part, chord_error, angle_control, include_quilts, r_tessellation))                            \
  X(ProError, ProPartTessellationFree, (ProTessellation * tessellation), (tessellation))           \
  X(ProError, ProArraySizeGet, (ProArray array, int* r_size), (array, r_size))                     \
  X(int, prodb_get_surface_props,                                                                  \
    (ProMdl model, int surface_type, int surface_id, int flag, Prosurfprops* r_props),             \
    (model, surface_type, surface_id, flag, r_props))                                              \
  X(ProError, ProPartMaterialNameGet, (ProPart part, ProName r_name), (part, r_name))              \
  X(ProError, ProPartMaterialdataGet,                                                              \
    (ProPart part, const ProWchar* material, ProMaterialProps* r_props),                           \
    (part, material, r_props))                                                                     \
  X(ProError, ProSolidMassPropertyGet,                                                             \
    (ProSolid solid, const ProWchar* csys_name, ProMassProperty* r_props),                         \
    (solid, csys_name, r_props))                                                                   \
  X(ProError, ProAssemblyIsExploded, (ProAssembly assembly, ProBoolean * r_exploded),              \
    (assembly, r_exploded))                                                                        \
  X(ProError, ProAssemblyUnexplode, (ProAssembly assembly), (assembly))                            \
  X(ProError, ProAsmcompMdlNameGet, (ProAsmcomp * component, ProMdlType * r_type, ProName r_name), \
    (component, r_type, r_name))                                                                   \
  X(ProError, ProAsmcomppathInit,                                                                  \
    (ProSolid root, int* comp_ids, int count, ProAsmcomppath* r_path),                             \
    (root, comp_ids, count, r_path))                                                               \
  X(ProError, ProAsmcomppathTrfGet,                                                                \
    (ProAsmcomppath * path, ProBoolean bottom_up, ProMatrix r_matrix),                             \
    (path, bottom_up, r_matrix))                                                                   \
  X(ProError, ProAsmcompMdlGet, (ProAsmcomp * component, ProMdl * r_model), (component, r_model))

#define PRO_HOST_TABLE_ENTRY(ret, name, params, args) ret(*name) params;

// The member order is a binary contract: a host and a plug-in that are built separately must use
// the same list, in the same order, with the same members after it. No member records a size or
// version, so a row inserted in the middle moves each later pointer and the other side would call
// the wrong function. A host should start from `ProHostTable table = {}`: operations it doesn't
// fill in are then null, which the layer can recognise, whereas uninitialised pointers would look
// like present operations. That form also leaves `wchar_width` at 0, so the host still has to set
// it, normally to 2.
struct ProHostTable {
  // Expands to one pointer per row, in list order. A member may share its name with the global
  // function in ProToolkit.h because it lives in the struct's scope. To add an operation, write
  // the row here and a declaration with the same signature there. Array types in a row decay as in
  // any parameter list: `ProName r_name` is really a `ProWchar*`, so the host writes into the
  // caller's buffer and must stay within PRO_NAME_SIZE characters, terminator included. The two
  // members that follow are written by hand because they take full paths; ProMessageDisplay even
  // differs in type, with a narrow path where the toolkit function takes a wide file name.
  PRO_HOST_OPERATIONS(PRO_HOST_TABLE_ENTRY)
  // `message_file_path` is the full path of the message file in the text root.
  ProError (*ProMessageDisplay)(const char* message_file_path, const char* key, const char* text);
  // `dialog` is the dialog's name, `layout_path` the full path of its layout.
  ProError (*ProUIDialogCreate)(const char* dialog, const char* layout_path);
  // The host's language for narrow text, as an ICU converter name ("UTF-8",
  // "windows-1252", ...); null means UTF-8.
  const char* narrow_encoding;
  // The wide-character width the layer reports to the width check; the real
  // layer's is 2, a stand-in host may set another to exercise the check.
  int wchar_width;
};

#undef PRO_HOST_TABLE_ENTRY

// Size of the wide error buffer handed to user_initialize_plus.
enum : int { PRO_PATH_SIZE = 260 };

extern "C" {
// The host calls this once when it loads the plug-in. `text_root` is the
// plug-in's text folder: "usermsg.txt" lies in it, the dialog layouts in its
// "resource" folder as "<layout>.res". `err_buff` (PRO_PATH_SIZE characters)
// receives the failure's text when the answer is -1.
int user_initialize_plus(const ProHostTable* table, const char* text_root, int argc, char** argv,
                         const char* version, const char* build, ProWchar* err_buff);
// The host calls this when it unloads the plug-in.
void user_terminate_plus();
}

// The plug-in's side of the entry, called by the toolkit layer.
int plugin_initialize(int argc, char** argv, const char* version, const char* build,
                      ProWchar* err_buff);
// Counterpart of plugin_initialize for unloading. It returns nothing and has no error buffer, so a
// failure during cleanup can't be reported through this call. Both plugin_ functions stand outside
// the `extern "C"` block and so have C++ linkage; their definitions must match these declarations
// exactly or the layer's calls won't link. Neither receives the host table or the text root: those
// stop at user_initialize_plus, and plug-in code reaches the host through the functions of
// ProToolkit.h. The size of `err_buff` isn't passed to plugin_initialize either, so code that
// fills it has to limit itself to PRO_PATH_SIZE characters, not bytes.
void plugin_terminate();
