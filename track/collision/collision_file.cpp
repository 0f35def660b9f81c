/*
 * Turns a scene's collision working state into the .trp byte stream. CollisionWriteFile forms the
 * file name and opens the output, then gets the padded box from CollisionFileBounds. It then
 * writes the header, the surface arrays, the wall arrays, the tree nodes and, if there are any,
 * the soft barriers, in file order. The state is only read. A scene without track data is written
 * from a zero-filled local state, so every count in the file is 0.
 */
#include "track/collision/collision_file.h"

#include <cstdint>

#include "core/log.h"
#include "core/output_file.h"
#include "track/track_data.h"

namespace {

constexpr float kFloatMax = 3.4028235e38f;
// The widening of the bounds: a tenth of the extent on every axis, then room
// below and above the surfaces in y.
constexpr double kBoundsMargin = 0.1;
constexpr float kBoundsBelow = 2.0f;
constexpr float kBoundsAbove = 20.0f;

const char kMagic[4] = {'T', 'R', 'P', '\0'};
const char kSoftTag[4] = {'E', 'X', '3', '\0'};

// Writes the points as one run of 3 * count floats taken straight from the array. The assert keeps
// this cast valid, because a padded Vec3 would shift every later coordinate.
void WritePoints(OutputFile& file, const Vec3* points, int count) {
  static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 is three packed floats");
  OutputWriteF32s(file, reinterpret_cast<const float*>(points), 3 * count);
}

// Copies the vector into a float array so the components go out as x, y, z without relying on
// Vec3's layout.
void WriteVec3(OutputFile& file, const Vec3& v) {
  const float xyz[3] = {v.x, v.y, v.z};
  OutputWriteF32s(file, xyz, 3);
}

}  // namespace

void CollisionFileBounds(const CollisionState& state, float min[3], float max[3]) {
  // Each axis starts inverted, so the first vertex sets both its min and its max. With no vertices
  // the box stays inverted.
  for (int a = 0; a < 3; ++a) {
    min[a] = kFloatMax;
    max[a] = -kFloatMax;
  }
  for (int i = 0; i < state.vertexCount; ++i) {
    const float p[3] = {state.vertices[i].x, state.vertices[i].y, state.vertices[i].z};
    for (int a = 0; a < 3; ++a) {
      if (p[a] < min[a]) min[a] = p[a];
      if (p[a] > max[a]) max[a] = p[a];
    }
  }
  for (int a = 0; a < 3; ++a) {
    // The extent is taken in f32 (it overflows to -infinity for the empty
    // box, which then pads to min +infinity, max -infinity).
    const float extent = max[a] - min[a];
    // For x from -50 to 150 the extent is 200 and the margin 20, giving -70 and 170. For y from 0
    // to 10 the margin is 1, and with the fixed padding below the result is -3 and 31.
    const double margin = static_cast<double>(extent) * kBoundsMargin;
    min[a] = static_cast<float>(static_cast<double>(min[a]) - margin);
    max[a] = static_cast<float>(static_cast<double>(max[a]) + margin);
  }
  // Added after the proportional margin, so this padding does not scale with the extent.
  min[1] = min[1] - kBoundsBelow;
  max[1] = max[1] + kBoundsAbove;
}

int CollisionWriteFile(const ExportScene& scene, const char* outputPath) {
  LogCallback log = CoreLogFunction();
  const CollisionState empty = {};
  const CollisionState& state = scene.track != nullptr ? scene.track->collision : empty;

  char name[kOutputNameMax + 1];
  // A failure to form the name or open the file returns 1 before any byte is written.
  if (OutputFormName(name, outputPath, "trp", log) != 0) return 1;
  OutputFile file;
  if (OutputFileOpen(file, name, log) != 0) return 1;

  float min[3], max[3];
  CollisionFileBounds(state, min, max);
  OutputWriteBytes(file, kMagic, sizeof kMagic);
  for (int i = 0; i < 4; ++i) OutputWriteU32(file, 0);
  OutputWriteF32s(file, min, 3);
  OutputWriteF32s(file, max, 3);
  for (int i = 0; i < 2; ++i) OutputWriteU32(file, 0);

  // Each count comes before its arrays. The codes follow all the triangles as separate parallel
  // arrays, not interleaved per triangle.
  OutputWriteI32(file, state.vertexCount);
  WritePoints(file, state.vertices, state.vertexCount);
  OutputWriteI32(file, state.triangleCount);
  OutputWriteI32s(file, state.triangles, 3 * state.triangleCount);
  OutputWriteI32s(file, state.surfaceCodes, state.triangleCount);
  OutputWriteI32s(file, state.zoneCodes, state.triangleCount);

  OutputWriteI32(file, state.wallVertexCount);
  WritePoints(file, state.wallVertices, state.wallVertexCount);
  OutputWriteI32(file, state.wallTriangleCount);
  OutputWriteI32s(file, state.wallTriangles, 3 * state.wallTriangleCount);
  OutputWriteI32s(file, state.wallTypes, state.wallTriangleCount);

  // Each node goes out field by field, so struct padding never reaches the file.
  OutputWriteI32(file, state.nodeCount);
  for (int i = 0; i < state.nodeCount; ++i) {
    const CollisionNode& node = state.nodes[i];
    OutputWriteF32s(file, node.min, 3);
    OutputWriteF32s(file, node.max, 3);
    OutputWriteI32(file, node.firstTriangle);
    OutputWriteI32(file, node.triangleCount);
    OutputWriteI32(file, node.child1);
    OutputWriteI32(file, node.child2);
  }

  // With no soft barriers the section is left out entirely, and the file ends right after the last
  // node.
  if (state.softObjectCount > 0) {
    // Keeps the byte offset of the count field so the trailing size needs no second pass.
    const uint64_t sectionStart = file.written;
    OutputWriteI32(file, state.softObjectCount);
    for (int i = 0; i < state.softObjectCount; ++i) {
      const SoftObject& soft = state.softObjects[i];
      OutputWriteI32(file, soft.kind);
      OutputWriteF32(file, soft.variant);
      WriteVec3(file, soft.size);
      WriteVec3(file, soft.centre);
      WriteVec3(file, soft.up);
      WriteVec3(file, soft.forward);
    }
    // With two barriers the count, the records and the tag are 4 + 112 + 4 bytes, and the size
    // field adds 4, so the stored size is 124.
    OutputWriteBytes(file, kSoftTag, sizeof kSoftTag);
    // The section's bytes from the count to the end, this size field included.
    OutputWriteU32(file, static_cast<uint32_t>(file.written + 4 - sectionStart));
  }
  // The result is whatever closing reports, so a failure that only shows at close still fails the
  // export.
  return OutputFileClose(file);
}
