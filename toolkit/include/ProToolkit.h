// The host toolkit's C interface as the plug-in sees it.
//
// Written by this project from what the plug-in needs of its CAD host; it is
// not a vendor header. Every operation answers a ProError (0 is success). An
// operation that the host's function table lacks answers PRO_TK_GENERAL_ERROR.
//
// Ownership rule: whatever the host hands out (wide strings, string arrays,
// element trees, tessellations, geometry data) belongs to the host and goes
// back through the matching *Free function right after use.
#pragma once

#include <cstddef>

// ---------------------------------------------------------------------------
// Status codes and basic types
// ---------------------------------------------------------------------------

typedef int ProError;

enum : int {
  PRO_TK_NO_ERROR = 0,
  PRO_TK_GENERAL_ERROR = -1,
  PRO_TK_BAD_INPUTS = -2,
  PRO_TK_CONTINUE = -7,
  PRO_TK_BAD_CONTEXT = -8,
  PRO_TK_SUPP_PARENTS = -13,
  PRO_TK_INVALID_TYPE = -18,
};

typedef int ProBoolean;    // 32-bit flag, non-zero is true
typedef void* ProAppData;  // the data word handed through visits and actions
typedef char16_t ProWchar; // wide text is 2-byte characters

enum : int { PRO_NAME_SIZE = 32 };
typedef ProWchar ProName[PRO_NAME_SIZE]; // a host name: 31 characters and a terminator

// Model types and feature codes used as plain numbers by the plug-in.
typedef int ProMdlType;
enum : int { PRO_MDL_ASSEMBLY = 1, PRO_MDL_PART = 2 };
enum : int { PRO_FEAT_ACTIVE = 0, PRO_FEAT_SUPPRESSED = 5 };
enum : int { PRO_FEAT_COMPONENT = 1000 };
enum : int { PRO_AXIS = 21 };
enum : int { PRO_CURVE_TYPE_LINE = 2 };

// A model handle. The host gives it out; the plug-in never looks inside.
typedef struct ProMdlOpaque* ProMdl;
typedef ProMdl ProSolid;
typedef ProMdl ProPart;
typedef ProMdl ProAssembly;

// A feature, dimension or geometry item: type, id and the owning model.
// The plug-in reads only the id (and, for geometry items, the type).
struct ProModelitem {
  int type;
  int id;
  ProMdl owner;
};
typedef ProModelitem ProFeature;
typedef ProModelitem ProAsmcomp;
typedef ProModelitem ProDimension;
typedef ProModelitem ProGeomitem;

// A 4x4 transformation, row by row; translation in the fourth row.
typedef double ProMatrix[4][4];

// ---------------------------------------------------------------------------
// Host records
// ---------------------------------------------------------------------------

// One surface of a part tessellation. `vertices` and `normals` hold
// `n_vertices` triples each (model units); `facets` holds `n_facets` index
// triples into this surface's vertices.
struct ProSurfaceTessellationData {
  int surface_id;
  int n_vertices;
  double (*vertices)[3];
  double (*normals)[3];
  int n_facets;
  int (*facets)[3];
};
// A tessellation is a host array of surface records (size via ProArraySizeGet).
typedef ProSurfaceTessellationData* ProTessellation;
typedef void* ProArray;

// Surface properties as the older query reports them.
struct Prosurfprops {
  double ambient;
  double diffuse;
  double specular;
  double shininess;
  double highlight;
  double transparency;
  double color_rgb[3];
  double reflection;
};

struct ProMaterialProps {
  double young_modulus;
  double poisson_ratio;
  double shear_modulus;
  double mass_density;
  double thermal_expansion;
  double spare[8];
};

struct ProMassProperty {
  double volume;
  double surface_area;
  double density;
  double mass;
  double center_of_gravity[3];
  double coor_sys_inertia[3][3];
};

// Component path from a root assembly down to one component.
enum : int { PRO_MAX_ASSEM_LEVEL = 25 };
struct ProAsmcomppath {
  ProSolid owner;
  int comp_id_table[PRO_MAX_ASSEM_LEVEL];
  int table_num;
};

// Element trees. An element has an id and a value; a value has data that is
// either an integer or a real.
typedef struct ProElementOpaque* ProElement;
typedef struct ProElempathOpaque* ProElempath;
typedef struct ProValueOpaque* ProValue;
enum : int { PRO_VALUE_TYPE_INT = 1, PRO_VALUE_TYPE_DOUBLE = 2 };
struct ProValueData {
  int type;
  union {
    int i;
    double d;
  } v;
};

// Geometry of an item. Only curves are described: an axis carries a line.
struct ProLinedata {
  int type; // PRO_CURVE_TYPE_LINE
  double end1[3];
  double end2[3];
};
union ProCurvedata {
  int type;
  ProLinedata line;
};
struct ProGeomitemdata {
  int obj_type;
  ProCurvedata* p_curve_data; // null when the host has no curve data
};

// ---------------------------------------------------------------------------
// Callback types
// ---------------------------------------------------------------------------

typedef int (*ProCmdAction)();
typedef int (*ProCmdAccessFn)(int access_mode);
typedef int ProCmdId;
typedef void (*ProUIAction)(char* dialog, char* component, ProAppData data);

typedef ProError (*ProFeatureFilterAction)(ProFeature* feature, ProAppData data);
typedef ProError (*ProFeatureVisitAction)(ProFeature* feature, ProError status, ProAppData data);
// One filter type serves the element, dimension and geometry-item visits, so a
// single accept-everything filter can be handed to all three. `item` is the
// ProElement, ProDimension* or ProGeomitem* about to be visited.
typedef ProError (*ProItemFilter)(void* item, ProAppData data);
typedef ProError (*ProElemtreeVisitAction)(ProElement tree, ProElement element, ProElempath path,
                                           ProAppData data);
typedef ProError (*ProDimensionVisitAction)(ProDimension* dimension, ProError status,
                                            ProAppData data);
typedef ProError (*ProGeomitemAction)(ProGeomitem* item, ProError status, ProAppData data);

// ---------------------------------------------------------------------------
// Host operations (forwarded to the host's function table)
// ---------------------------------------------------------------------------

// Models
ProError ProMdlCurrentGet(ProMdl* r_model); // PRO_TK_BAD_CONTEXT when none is current
ProError ProMdlNameGet(ProMdl model, ProName r_name);
ProError ProMdlTypeGet(ProMdl model, ProMdlType* r_type);
// Positive when the model has units (code 11 is millimetres, conversion in
// inches per unit), 0 when it has none. `r_unit_name` has room for 64 bytes.
int prodb_get_model_units(ProMdl model, int flag, int* r_unit_code, char* r_unit_name,
                          double* r_conversion);

// Messages and windows. `text` is the key's one narrow argument, or null for
// keys that take none. The file name is resolved in the plug-in's text folder.
ProError ProMessageDisplay(const ProWchar* file, const char* key, const char* text);
ProError ProMessageClear();
ProError ProWindowRefresh(int window);

// Commands and menus
ProError ProCmdActionAdd(const char* name, ProCmdAction action, int priority, ProCmdAccessFn access,
                         ProBoolean allow_in_non_active_window,
                         ProBoolean allow_in_accessory_window, ProCmdId* r_id);
ProError ProMenubarmenuPushbuttonAdd(const char* menu, const char* button, const char* label_key,
                                     const char* help_key, const char* neighbor, int placement,
                                     ProCmdId command, const ProWchar* message_file);

// Dialogs. A layout name is resolved in the plug-in's resource folder.
ProError ProUIDialogCreate(const char* dialog, const char* layout);
ProError ProUIDialogDestroy(const char* dialog);
// Returns when the dialog is destroyed; an already active dialog returns at once.
ProError ProUIDialogActivate(const char* dialog, int* r_status);
ProError ProUIPushbuttonActivateActionSet(const char* dialog, const char* button,
                                          ProUIAction action, ProAppData data);
ProError ProUICheckbuttonActivateActionSet(const char* dialog, const char* button,
                                           ProUIAction action, ProAppData data);
ProError ProUICheckbuttonGetState(const char* dialog, const char* button, ProBoolean* r_state);
ProError ProUIInputpanelEditable(const char* dialog, const char* panel);
ProError ProUIInputpanelReadOnly(const char* dialog, const char* panel);
// Hands out a host wide string; give it back with ProWstringFree.
ProError ProUIInputpanelValueGet(const char* dialog, const char* panel, ProWchar** r_value);
ProError ProWstringFree(ProWchar* text);
// Hands out a host array of narrow names; give it back with ProStringarrayFree.
ProError ProUIRadiogroupSelectednamesGet(const char* dialog, const char* group, int* r_count,
                                         char*** r_names);
ProError ProStringarrayFree(char** names, int count);
ProError ProUILabelTextSet(const char* dialog, const char* label, const ProWchar* text);
ProError ProUITextareaValueSet(const char* dialog, const char* textarea, const ProWchar* text);

// Features
ProError ProSolidFeatVisit(ProSolid solid, ProFeatureVisitAction action,
                           ProFeatureFilterAction filter, ProAppData data);
ProError ProFeatureTypeGet(ProFeature* feature, int* r_type);
ProError ProFeatureStatusGet(ProFeature* feature, int* r_status);
ProError ProFeatureInit(ProSolid solid, int feature_id, ProFeature* r_feature);
// Hands out the feature's element tree (null when it has none); ProElementFree.
ProError ProFeatureElemtreeCreate(ProFeature* feature, ProElement* r_tree);
ProError ProElementFree(ProElement* tree);
ProError ProElemtreeElementVisit(ProElement tree, ProElempath path, ProItemFilter filter,
                                 ProElemtreeVisitAction action, ProAppData data);
ProError ProElementIdGet(ProElement element, int* r_id);
ProError ProElementValueGet(ProElement element, ProValue* r_value);
ProError ProValueDataGet(ProValue value, ProValueData* r_data);
ProError ProFeatureDimensionVisit(ProFeature* feature, ProDimensionVisitAction action,
                                  ProItemFilter filter, ProAppData data);
ProError ProDimensionTypeGet(ProDimension* dimension, int* r_type);
ProError ProDimensionValueGet(ProDimension* dimension, double* r_value);
ProError ProFeatureGeomitemVisit(ProFeature* feature, int item_type, ProGeomitemAction action,
                                 ProItemFilter filter, ProAppData data);
// Hands out the item's geometry data; give it back with ProGeomitemdataFree.
ProError ProGeomitemdataGet(ProGeomitem* item, ProGeomitemdata** r_data);
ProError ProGeomitemdataFree(ProGeomitemdata** data);
ProError ProFeatureSuppress(ProSolid solid, int* feature_ids, int count, int* options,
                            int num_options);
ProError ProFeatureResume(ProSolid solid, int* feature_ids, int count, int* options,
                          int num_options);

// Tessellation and properties of parts
// Sets *r_tessellation to a host array of surfaces, or to null when the part
// has nothing to tessellate. Give it back with ProPartTessellationFree.
ProError ProPartTessellate(ProPart part, double chord_error, double angle_control,
                           ProBoolean include_quilts, ProTessellation* r_tessellation);
ProError ProPartTessellationFree(ProTessellation* tessellation);
ProError ProArraySizeGet(ProArray array, int* r_size);
// 1: colour and shading found; 2: the part has none; anything else an error.
int prodb_get_surface_props(ProMdl model, int surface_type, int surface_id, int flag,
                            Prosurfprops* r_props);
ProError ProPartMaterialNameGet(ProPart part, ProName r_name);
ProError ProPartMaterialdataGet(ProPart part, const ProWchar* material, ProMaterialProps* r_props);
ProError ProSolidMassPropertyGet(ProSolid solid, const ProWchar* csys_name,
                                 ProMassProperty* r_props);

// Assemblies
ProError ProAssemblyIsExploded(ProAssembly assembly, ProBoolean* r_exploded);
ProError ProAssemblyUnexplode(ProAssembly assembly);
ProError ProAsmcompMdlNameGet(ProAsmcomp* component, ProMdlType* r_type, ProName r_name);
ProError ProAsmcomppathInit(ProSolid root, int* comp_ids, int count, ProAsmcomppath* r_path);
ProError ProAsmcomppathTrfGet(ProAsmcomppath* path, ProBoolean bottom_up, ProMatrix r_matrix);
ProError ProAsmcompMdlGet(ProAsmcomp* component, ProMdl* r_model);

// ---------------------------------------------------------------------------
// Toolkit-local functions (the layer answers them without calling the host)
// ---------------------------------------------------------------------------

// 0 when `plugin_width` equals the layer's own wide-character width; the
// layer's width is written to *r_layer_width either way.
ProError ProWcharSizeVerify(std::size_t plugin_width, int* r_layer_width);

// Copies between narrow text (the host's language) and wide text. Each takes
// the destination's size in characters, always terminates, and cuts the text
// on a character boundary when it does not fit. Both answer the destination.
// One wide character becomes at most PRO_NARROW_CHAR_MAX_BYTES narrow bytes,
// the shift sequences of a stateful language included.
enum : int { PRO_NARROW_CHAR_MAX_BYTES = 8 };
ProWchar* ProStringToWstring(ProWchar* dst, const char* src, std::size_t dst_size);
char* ProWstringToString(char* dst, const ProWchar* src, std::size_t dst_size);

// Reads a line's two end points from curve data: PRO_TK_BAD_INPUTS for
// missing data, PRO_TK_INVALID_TYPE for a curve that is no line.
ProError ProLinedataGet(const ProCurvedata* curve, double r_end1[3], double r_end2[3]);
