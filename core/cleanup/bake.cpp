/*
 * Moves each object's geometry into world space by applying its world matrix in place, then resets
 * the object's matrices so they describe geometry already in world space. Objects whose names
 * carry a soft-barrier marker can be skipped when the caller asks to keep them. Each object is
 * handled on its own, in table order.
 */
#include "core/cleanup/bake.h"

#include <string>

#include "support/geometry.h"

namespace {

// Reads at most kObjectNameSize characters, stopping at the first NUL, so a name that fills the
// whole field without a terminator is still read within bounds. Only ASCII a to z are upper-cased;
// the markers match anywhere in the name as substrings.
bool IsSoftBarrier(const char* name) {
  std::string upper;
  for (int i = 0; i < kObjectNameSize && name[i] != '\0'; ++i) {
    char c = name[i];
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  static const char* const kMarkers[] = {"SOFTHAYB", "SOFTBHAYB", "SOFTCHAYB", "SOFTPLAS", "SOFTBPLAS", "SOFTCPLAS"};
  for (const char* marker : kMarkers) {
    if (upper.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int SceneBakeTransforms(ExportObject* objects, int count, int keepSoftBarriers) {
  // A null table changes nothing, and a count of zero or below runs no iterations.
  if (objects == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    ExportObject& object = objects[i];
    if (keepSoftBarriers != 0 && IsSoftBarrier(object.name)) continue;
    // Copied once per object, so every vertex and frame vector of the object uses the same matrix
    // values.
    const Mat44 world = object.worldMatrix;
    if (object.vertices != nullptr) {
      for (int v = 0; v < object.vertexCount; ++v) Mat44TransformPoint(object.vertices[v], world, object.vertices[v]);
    }
    if (object.triangles != nullptr) {
      for (int t = 0; t < object.triangleCount; ++t) {
        Triangle& triangle = object.triangles[t];
        for (int c = 0; c < 3; ++c) {
          Mat44TransformVector(triangle.normals[c], world, triangle.normals[c]);
          Mat44TransformVector(triangle.tangents[c], world, triangle.tangents[c]);
          Mat44TransformVector(triangle.binormals[c], world, triangle.binormals[c]);
        }
      }
    }
    // The geometry now carries the transform, so identity matrices and a cleared mirror flag
    // describe it as already being in world space.
    Mat44Identity(object.localMatrix);
    Mat44Identity(object.worldMatrix);
    object.mirrored = 0;
  }
  return 0;
}
