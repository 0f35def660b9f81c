// Scaling of a whole scene by one factor (unit scale and the user's scaling).
// Only positions and translations carry a length; rotation and scale parts of
// matrices, directions and normals are dimensionless and stay.
#include <cstddef>

#include "core/cleanup/cleanup.h"

namespace {

// Only the translation entries carry a length, so the rotation and scale part of the matrix stays
// as it is.
void ScaleTranslation(Mat44& m, float factor) {
  m.m[3] *= factor;
  m.m[7] *= factor;
  m.m[11] *= factor;
}

void ScalePosition(Vec3& p, float factor) {
  p.x *= factor;
  p.y *= factor;
  p.z *= factor;
}

}  // namespace

int SceneApplyScale(int objectCount, ExportObject* objects, int animationCount,
                    const Animation* animations, float factor) {
  // A null table changes nothing.
  if (objects == nullptr) return 0;
  for (int i = 0; i < objectCount; ++i) {
    ExportObject& object = objects[i];
    if (object.vertices != nullptr) {
      for (int v = 0; v < object.vertexCount; ++v) ScalePosition(object.vertices[v], factor);
    }
    ScaleTranslation(object.localMatrix, factor);
    ScaleTranslation(object.worldMatrix, factor);
    ScaleTranslation(object.inverseBindMatrix, factor);
    if (object.influences != nullptr) {
      // One influence record per vertex, so vertexCount also bounds this array.
      for (int v = 0; v < object.vertexCount; ++v) {
        ScalePosition(object.influences[v].bindPosition, factor);
      }
    }
    if ((object.flags & kObjectShapeAnimated) != 0) {
      // Clamped so that a larger stored count never indexes past the fixed shapeSets array.
      int sets = object.shapeSetCount < kMaxShapeSets ? object.shapeSetCount : kMaxShapeSets;
      for (int s = 0; s < sets; ++s) {
        ShapeSet& set = object.shapeSets[s];
        if (set.positions == nullptr || set.frameCount <= 0 || object.vertexCount <= 0) continue;
        // Positions are stored flat as frame × vertex × xyz; for example, 2 frames of 100 vertices
        // give 600 floats. The product is formed in size_t.
        size_t count = static_cast<size_t>(set.frameCount) * static_cast<size_t>(object.vertexCount) * 3;
        for (size_t k = 0; k < count; ++k) set.positions[k] *= factor;
      }
    }
    if (object.samples != nullptr && animations != nullptr) {
      for (int a = 0; a < animationCount; ++a) {
        // samples holds one matrix array per animation, and each array is sampleCount long for
        // that animation.
        Mat44* samples = object.samples[a];
        if (samples == nullptr) continue;
        for (int s = 0; s < animations[a].sampleCount; ++s) ScaleTranslation(samples[s], factor);
      }
    }
  }
  return 0;
}
