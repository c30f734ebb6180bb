// The assembly writer: one combination per assembly, a left-deep union of its
// active components, each written before the combination that names it.
#include <cstdio>
#include <cstring>
#include <string>

#include "script_writer.h"
#include "vedo_slv.h"

namespace {

constexpr const char* kMemberTag = "asm member";
constexpr const char* kLeafTag = "assembly leaves";
enum : int { MATRIX_VALUES = 16 };

// Every record on an assembly names it anew through the naming.
std::string combination_name(const assembly_info* info) {
  return combination_object_name(get_solvane_name(info->model, PRO_MDL_ASSEMBLY, info->name));
}

// --- Members -----------------------------------------------------------------

// The allocator's realloc is the one call that can answer null, so a member
// that cannot be had is reported rather than ending the process.
asm_member* allocate_member() {
  return static_cast<asm_member*>(sl_realloc(nullptr, sizeof(asm_member), kMemberTag));
}

// At the kept tail: an assembly of many components must not walk its list
// once for each of them.
void link_member_at_tail(assembly_info* info, asm_member* member) {
  if (info->last_member == nullptr)
    info->members = member;
  else
    info->last_member->next = member;
  info->last_member = member;
}

// Only the member just linked is ever taken out, and the nested writing links
// nothing to this list, so it is still the tail: `before`, the tail it was
// linked behind (null when it was the first), becomes the tail again.
void unlink_last_member(assembly_info* info, asm_member* before) {
  sl_free(info->last_member, kMemberTag);
  if (before == nullptr)
    info->members = nullptr;
  else
    before->next = nullptr;
  info->last_member = before;
}

std::size_t count_members(const assembly_info* info) {
  std::size_t count = 0;
  for (const asm_member* member = info->members; member != nullptr; member = member->next) ++count;
  return count;
}

// The transpose of the host's row-by-row transformation, its translation
// (the host's fourth row, written as the fourth column) in millimetres.
void placement_matrix(const double matrix[4][4], double* written) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double value = matrix[j][i];
      written[i * 4 + j] = (j == 3 && i < 3) ? value * run_state.unit_factor : value;
    }
  }
}

// --- Records -----------------------------------------------------------------

void write_combination(const assembly_info* info) {
  const char* db_name = get_solvane_name(info->model, PRO_MDL_ASSEMBLY, info->name);
  const std::size_t member_count = count_members(info);
  log_trace("Output %d members of assembly\n", static_cast<int>(member_count));

  AssemblyLeaf* leaves = nullptr;
  double* matrices = nullptr;
  if (member_count > 0) {
    leaves = static_cast<AssemblyLeaf*>(sl_malloc(member_count * sizeof(AssemblyLeaf), kLeafTag));
    matrices =
        static_cast<double*>(sl_malloc(member_count * MATRIX_VALUES * sizeof(double), kLeafTag));
  }
  std::size_t index = 0;
  for (const asm_member* member = info->members; member != nullptr; member = member->next) {
    AssemblyLeaf& leaf = leaves[index];
    leaf.db_name = get_solvane_name(member->model, member->type, member->name);
    leaf.is_assembly = member->type == PRO_MDL_ASSEMBLY;
    leaf.matrix = nullptr;
    if (matrix_not_identity(member->matrix)) {
      double* written = matrices + index * MATRIX_VALUES;
      placement_matrix(member->matrix, written);
      leaf.matrix = written;
    }
    ++index;
  }
  write_assembly_record(*run_state.script, db_name, leaves, member_count);
  sl_free(matrices, kLeafTag);
  sl_free(leaves, kLeafTag);
}

// Zero, negative and not-a-number values are left out.
void write_positive_attribute(const assembly_info* info, const char* attribute, double value) {
  if (value > 0.0)
    write_attribute_number(*run_state.script, combination_name(info).c_str(), attribute, value);
}

void write_mass_properties(const assembly_info* info) {
  log_trace("Getting mass properties for this assembly\n");
  ProMassProperty properties{};
  if (ProSolidMassPropertyGet(info->model, nullptr, &properties) != PRO_TK_NO_ERROR) return;
  write_positive_attribute(info, "density", properties.density);
  write_positive_attribute(info, "mass", properties.mass);
  write_positive_attribute(info, "volume", properties.volume);
}

// --- Explode state -----------------------------------------------------------

void report_unexplode_failure(const assembly_info* info) {
  std::fprintf(stderr, "Failed to un-explode assembly %s\n", info->name);
  std::fputs("\tcomponents will be incorrectly positioned\n", stderr);
  log_trace("Failed to un-explode assembly %s\n", info->name);
  log_trace("\tcomponents will be incorrectly positioned\n");
}

// When the state cannot be read the assembly is un-exploded all the same:
// un-exploding an unexploded assembly changes nothing, while reading an
// exploded one as it stands would misplace every component.
void make_unexploded(const assembly_info* info) {
  ProBoolean exploded = 0;
  const ProError status = ProAssemblyIsExploded(info->model, &exploded);
  if (status != PRO_TK_NO_ERROR) {
    std::fprintf(stderr, "Failed to get explode status of %s\n", info->name);
    log_trace("Failed to get explode status of %s\n", info->name);
  }
  if (status != PRO_TK_NO_ERROR || exploded != 0) {
    if (ProAssemblyUnexplode(info->model) != PRO_TK_NO_ERROR) report_unexplode_failure(info);
  }
}

// --- Component visit ---------------------------------------------------------

// Writes the member's model; answers false when the member is to be dropped
// (a part that produced no geometry).
bool write_member_model(ProMdl model, ProMdlType type) {
  if (type == PRO_MDL_ASSEMBLY) {
    output_assembly(model);
  } else if (type == PRO_MDL_PART) {
    return output_part(model) != PartResult::empty;
  }
  return true;
}

void free_assembly_info(assembly_info* info) {
  log_trace("Freeing assembly info\n");
  asm_member* member = info->members;
  while (member != nullptr) {
    asm_member* next = member->next;
    sl_free(member, kMemberTag);
    member = next;
  }
  info->members = nullptr;
  info->last_member = nullptr;
}

ProError assembly_member_action(ProFeature* feature, ProError /*status*/, ProAppData data) {
  auto* info = static_cast<assembly_info*>(data);
  CurrentNames& names = current_names;

  // The component's model name is cur_name for everything that follows.
  ProMdlType named_type = 0;
  ProName wide_name;
  ProError status = ProAsmcompMdlNameGet(feature, &named_type, wide_name);
  if (status != PRO_TK_NO_ERROR) {
    std::fputs("ProAsmcompMdlNameGet() failed\n", stderr);
    return status;
  }
  ProWstringToString(names.cur_name, wide_name, MODEL_NAME_SIZE);
  log_trace("Processing assembly member %s\n", names.cur_name);

  // The placement: the path starts at the assembly being visited, so the
  // matrix places the component in the assembly that holds it directly.
  ProAsmcomppath path{};
  int component_id = feature->id;
  status = ProAsmcomppathInit(info->model, &component_id, 1, &path);
  if (status != PRO_TK_NO_ERROR) {
    show_user_message("USER_ERROR", compose_message("Failed to get path from %s to %s (aborting)",
                                                    names.cur_asm, names.cur_name));
    return status;
  }
  ProMatrix matrix;
  status = ProAsmcomppathTrfGet(&path, 1, matrix);
  if (status != PRO_TK_NO_ERROR) {
    show_user_message("USER_ERROR",
                      compose_message("Failed to get transformation matrix %s/%s, error = %d, "
                                      "id = %d",
                                      names.cur_asm, names.cur_name, status, feature->id));
    return PRO_TK_NO_ERROR;
  }

  // The member is linked before its component is written, so the list keeps
  // the visit's order whatever the nested writing does.
  asm_member* member = allocate_member();
  if (member == nullptr) {
    show_user_message("USER_ERROR", "memory allocation for member failed");
    return PRO_TK_GENERAL_ERROR;
  }
  member->next = nullptr;
  sl_strlcpym(member->name, names.cur_name, MODEL_NAME_SIZE);
  member->model = nullptr;
  std::memcpy(member->matrix, matrix, sizeof member->matrix);
  member->type = 0;
  asm_member* const before = info->last_member;
  link_member_at_tail(info, member);

  // The component's model and its type; without either the member is taken
  // out again and the visit of the assembly ends.
  ProMdl component_model = nullptr;
  status = ProAsmcompMdlGet(feature, &component_model);
  if (status != PRO_TK_NO_ERROR) {
    show_user_message("USER_ERROR",
                      compose_message("Failed to get model for component %s", names.cur_name));
    unlink_last_member(info, before);
    return status;
  }
  member->model = component_model;
  ProMdlType type = 0;
  status = ProMdlTypeGet(component_model, &type);
  if (status != PRO_TK_NO_ERROR) {
    show_user_message("USER_ERROR",
                      compose_message("Failed to get type for component %s", names.cur_name));
    unlink_last_member(info, before);
    return status;
  }

  // The component is written before the assembly that holds it; a part that
  // produced no geometry takes its member out.
  member->type = type;
  if (!write_member_model(component_model, type)) unlink_last_member(info, before);
  return PRO_TK_NO_ERROR;
}

} // namespace

void output_assembly(ProMdl model) {
  CurrentNames& names = current_names;

  // An assembly written already in this run is skipped, by its wide name.
  ProName wide_name;
  if (ProMdlNameGet(model, wide_name) != PRO_TK_NO_ERROR) {
    std::fputs("Failed to get model name for an assembly\n", stderr);
    return;
  }
  if (is_done_assembly(wide_name)) return;

  // Trace and status label; an assembly whose label cannot be set is
  // not written and not recorded, so a later placement tries it again.
  char narrow_name[MODEL_NAME_SIZE];
  ProWstringToString(narrow_name, wide_name, MODEL_NAME_SIZE);
  log_trace("Processing assembly %s:\n", narrow_name);
  if (show_current_item(wide_name, true,
                        "Failed to update dialog label for currently processed assembly\n") !=
      PRO_TK_NO_ERROR)
    return;

  // The nested writing overwrites cur_asm; each level puts its caller's back.
  char outer_asm[MODEL_NAME_SIZE];
  sl_strlcpym(outer_asm, names.cur_asm, MODEL_NAME_SIZE);
  sl_strlcpym(names.cur_asm, names.cur_name, MODEL_NAME_SIZE);
  assembly_info info{};
  sl_strlcpym(info.name, names.cur_name, MODEL_NAME_SIZE);
  info.model = model;
  info.members = nullptr;
  info.last_member = nullptr;

  // Unexploded first, since the transformations are read in that state,
  // then each active component in the host's order.
  make_unexploded(&info);
  ProSolidFeatVisit(model, assembly_member_action, assembly_filter, &info);

  // The combination, its name attribute and its mass properties, with
  // whatever members the visit linked.
  write_combination(&info);
  write_attribute_braced(*run_state.script, combination_name(&info).c_str(), "Vedo_Name",
                         info.name);
  write_mass_properties(&info);

  // Recorded as written; its members are freed and the caller's cur_asm
  // comes back.
  add_done_assembly(wide_name);
  free_assembly_info(&info);
  sl_strlcpym(names.cur_asm, outer_asm, MODEL_NAME_SIZE);
}

ProError assembly_filter(ProFeature* feature, ProAppData /*data*/) {
  int type = 0;
  if (ProFeatureTypeGet(feature, &type) != PRO_TK_NO_ERROR) {
    show_user_message(
        "USER_ERROR",
        compose_message("In assembly_filter, cannot get feature type for feature %d", feature->id));
    return PRO_TK_CONTINUE;
  }
  if (type != PRO_FEAT_COMPONENT) return PRO_TK_CONTINUE;

  int status = 0;
  if (ProFeatureStatusGet(feature, &status) != PRO_TK_NO_ERROR) {
    show_user_message(
        "USER_ERROR",
        compose_message("In assembly_filter, cannot get feature status for feature %d",
                        feature->id));
    return PRO_TK_CONTINUE;
  }
  return status == PRO_FEAT_ACTIVE ? PRO_TK_NO_ERROR : PRO_TK_CONTINUE;
}

bool matrix_not_identity(const double matrix[4][4]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double identity = i == j ? 1.0 : 0.0;
      if (!(matrix[i][j] == identity)) return true; // NaN compares unequal
    }
  }
  return false;
}
