// Reading the mesh files a model file names, into tessellation surfaces.
#pragma once

#include <string>
#include <vector>

#include "vedo_host/model.h"

namespace vedo_host {

// Appends one surface per mesh of the file, vertices exactly as the file
// holds them, normals computed where the file has none. Throws
// std::runtime_error with the mesh library's reason when the file cannot be read.
void append_mesh_file_surfaces(const std::string& file_path, std::vector<Surface>* surfaces);

} // namespace vedo_host
