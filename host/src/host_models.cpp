// Operations on models: the current model, names and types, units, surface
// properties, material and mass.
#include <algorithm>
#include <cstring>

#include "host_state.h"

namespace vedo_host {

namespace {

auto mdl_current_get(Call& call, ProMdl* r_model) {
  // `current` may be null here; the call is then traced without a model and the work answers for
  // it.
  call.model(host().current);
  return [r_model]() -> ProError {
    // Tested before the output pointer, so without a current model the answer is
    // `PRO_TK_BAD_CONTEXT` even when `r_model` is null too.
    if (!host().current) return PRO_TK_BAD_CONTEXT;
    if (!r_model) return PRO_TK_BAD_INPUTS;
    *r_model = host().current->handle();
    return PRO_TK_NO_ERROR;
  };
}

auto mdl_name_get(Call& call, ProMdl model, ProName r_name) {
  ModelState* state = host().state(model);
  call.model(state);
  return [state, r_name]() -> ProError {
    if (!state || !r_name) return PRO_TK_BAD_INPUTS;
    // The caller's buffer takes at most 31 characters, so a longer model name arrives shortened.
    copy_to_name(state->wide_name, r_name);
    return PRO_TK_NO_ERROR;
  };
}

auto mdl_type_get(Call& call, ProMdl model, ProMdlType* r_type) {
  ModelState* state = host().state(model);
  call.model(state);
  return [state, r_type]() -> ProError {
    if (!state || !r_type) return PRO_TK_BAD_INPUTS;
    *r_type = state->model->type;
    return PRO_TK_NO_ERROR;
  };
}

// Answers 1 with the units, 0 when the file gives none.
auto get_model_units(Call& call, ProMdl model, int, int* r_unit_code, char* r_unit_name,
                     double* r_conversion) {
  ModelState* state = host().state(model);
  call.model(state);
  return [state, r_unit_code, r_unit_name, r_conversion]() -> int {
    // Error codes are negative, so they cannot be mistaken for the answers 0 and 1.
    if (!state || !r_unit_code || !r_unit_name || !r_conversion) return PRO_TK_BAD_INPUTS;
    // Units belong to the file, not to a model: every known model gets the same answer, and the
    // handle serves only for the check and the trace.
    const std::optional<Units>& units = host().file.units;
    // None of the three outputs is written in this case, so the caller must look at the answer
    // before reading them.
    if (!units) return 0;
    const std::string name = narrow_from_utf8(units->name, host().file.language);
    *r_unit_code = units->code;
    // The caller's buffer needs 64 bytes. The limit counts bytes of the converted name: one of 70
    // bytes is cut to 63, with the terminator at index 63.
    const std::size_t length = std::min<std::size_t>(name.size(), 63);
    std::memcpy(r_unit_name, name.data(), length);
    r_unit_name[length] = '\0';
    *r_conversion = units->inches;
    return 1;
  };
}

// Answers 1 with the properties, 2 when the model has none.
auto get_surface_props(Call& call, ProMdl model, int, int, int, Prosurfprops* r_props) {
  ModelState* state = host().state(model);
  call.model(state);
  return [state, r_props]() -> int {
    if (!state || !r_props) return PRO_TK_BAD_INPUTS;
    const std::optional<SurfaceProps>& props = state->model->surface_props;
    // The caller's structure is left untouched when the answer is 2.
    if (!props) return 2;
    *r_props = {props->ambient,
                props->diffuse,
                props->specular,
                props->shininess,
                props->highlight,
                props->transparency,
                {props->color[0], props->color[1], props->color[2]},
                0.0};
    return 1;
  };
}

auto part_material_name_get(Call& call, ProPart part, ProName r_name) {
  ModelState* state = host().state(part);
  call.model(state);
  return [state, r_name]() -> ProError {
    if (!state || !r_name) return PRO_TK_BAD_INPUTS;
    // A part without a material is a valid part, so this gives `PRO_TK_GENERAL_ERROR` and not
    // `PRO_TK_BAD_INPUTS`.
    if (!state->model->material) return PRO_TK_GENERAL_ERROR;
    copy_to_name(utf16_from_utf8(state->model->material->name), r_name);
    return PRO_TK_NO_ERROR;
  };
}

auto part_materialdata_get(Call& call, ProPart part, const ProWchar* material,
                           ProMaterialProps* r_props) {
  ModelState* state = host().state(part);
  // Safe to run before the null check in the work, since a null name converts to an empty text.
  call.model(state).text(utf8_from_utf16(material));
  return [state, material, r_props]() -> ProError {
    if (!state || !material || !r_props) return PRO_TK_BAD_INPUTS;
    const std::optional<Material>& own = state->model->material;
    if (!own) return PRO_TK_GENERAL_ERROR;
    // The own name goes through the same cut as in `part_material_name_get`, so the name a plug-in
    // got there matches here. A material name of 40 characters is matched by its first 31; the
    // full 40 are refused.
    ProName own_name;
    copy_to_name(utf16_from_utf8(own->name), own_name);
    if (std::u16string(own_name) != material) return PRO_TK_BAD_INPUTS;
    *r_props = {};
    // Density is the only property filled in; the others stay zero from the reset above, which
    // does not mean that the material has the value zero.
    r_props->mass_density = own->density;
    return PRO_TK_NO_ERROR;
  };
}

// The unnamed wide-text argument is ignored: the result depends on the model alone.
auto solid_mass_property_get(Call& call, ProSolid solid, const ProWchar*,
                             ProMassProperty* r_props) {
  ModelState* state = host().state(solid);
  call.model(state);
  return [state, r_props]() -> ProError {
    if (!state || !r_props) return PRO_TK_BAD_INPUTS;
    const std::optional<Mass>& mass = state->model->mass;
    if (!mass) return PRO_TK_GENERAL_ERROR;
    *r_props = {};
    // These three values are copied as the file gives them, with no check that mass equals volume
    // times density. All other members of the structure read as zero.
    r_props->volume = mass->volume;
    r_props->density = mass->density;
    r_props->mass = mass->mass;
    return PRO_TK_NO_ERROR;
  };
}

} // namespace

// The two `prodb_` entries answer with their own positive codes, which pass through
// `run_operation` unchanged like any other answer.
void install_model_operations(ProHostTable& table) {
  VEDO_INSTALL_OPERATION(table, ProMdlCurrentGet, mdl_current_get);
  VEDO_INSTALL_OPERATION(table, ProMdlNameGet, mdl_name_get);
  VEDO_INSTALL_OPERATION(table, ProMdlTypeGet, mdl_type_get);
  VEDO_INSTALL_OPERATION(table, prodb_get_model_units, get_model_units);
  VEDO_INSTALL_OPERATION(table, prodb_get_surface_props, get_surface_props);
  VEDO_INSTALL_OPERATION(table, ProPartMaterialNameGet, part_material_name_get);
  VEDO_INSTALL_OPERATION(table, ProPartMaterialdataGet, part_materialdata_get);
  VEDO_INSTALL_OPERATION(table, ProSolidMassPropertyGet, solid_mass_property_get);
}

} // namespace vedo_host
