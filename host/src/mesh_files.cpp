#include "mesh_files.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <new>
#include <stdexcept>
#include <string>

namespace vedo_host {
namespace {

// No vertex joining: a surface keeps the vertices the file has, so what a
// test writes is what the plug-in is handed.
constexpr unsigned kImportFlags = aiProcess_Triangulate | aiProcess_GenNormals;

Vec3 to_vec3(const aiVector3D& v) { return {v.x, v.y, v.z}; }

// Points and lines survive triangulation as faces of fewer corners; a
// tessellation has triangles only, so those are left out.
std::size_t triangle_count(const aiMesh& mesh) {
  if (mesh.mPrimitiveTypes == aiPrimitiveType_TRIANGLE) return mesh.mNumFaces;
  std::size_t count = 0;
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) count += mesh.mFaces[f].mNumIndices == 3;
  return count;
}

Surface surface_from_mesh(const aiMesh& mesh) {
  Surface surface;
  const unsigned vertex_count = mesh.mNumVertices;
  surface.vertices.resize(vertex_count);
  surface.normals.resize(vertex_count);
  for (unsigned v = 0; v < vertex_count; ++v) {
    surface.vertices[v] = to_vec3(mesh.mVertices[v]);
    surface.normals[v] = to_vec3(mesh.mNormals[v]);
  }
  surface.facets.reserve(triangle_count(mesh));
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) continue;
    surface.facets.push_back({static_cast<int>(face.mIndices[0]),
                              static_cast<int>(face.mIndices[1]),
                              static_cast<int>(face.mIndices[2])});
  }
  return surface;
}

} // namespace

void append_mesh_file_surfaces(const std::string& file_path, std::vector<Surface>* surfaces) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file_path, kImportFlags);
  if (scene == nullptr) {
    // The importer catches its own out-of-memory and keeps only the
    // exception's text; give it back its meaning, so the file is not blamed.
    const std::string error = importer.GetErrorString();
    if (error.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
    throw std::runtime_error(error);
  }
  surfaces->reserve(surfaces->size() + scene->mNumMeshes);
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    // Only meshes of bare points or lines are left without normals, and
    // those hold no triangle.
    if (!mesh.HasNormals()) continue;
    surfaces->push_back(surface_from_mesh(mesh));
  }
}

} // namespace vedo_host
