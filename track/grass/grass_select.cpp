// Picking the border bands near each patch triangle (see grass_clip.h for why
// the bands passed over change nothing).
//
// A tree over the patch triangles is walked once per band. A subtree whose box
// (widened by the largest margin) the band passes over is skipped whole: the
// band passes over every smaller box inside it too, since the smallest
// distance over a box only grows and the magnitudes only shrink when the box
// shrinks. At the leaves each triangle's own box decides. A band therefore
// costs about the depth of the tree plus the triangles near it, instead of
// every triangle of the scene.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/bvh.h"
#include "track/grass/grass_clip.h"

namespace {

// How far the corners of the pieces cut from a triangle may stray from the
// triangle's own corners box: each cut rounds a crossing point by a few units
// in the last place of the coordinates, so a ten-thousandth of the largest
// coordinate (plus a ten-thousandth of a unit) allows for hundreds of
// generations of cuts.
constexpr double kMarginScale = 1e-4;
// Room to spare beyond the f32 rounding of a plane distance (at most
// 2.4e-7 times the sum of the magnitudes; see grass_clip.h).
constexpr double kDistanceRoom = 1e-6;
// A distance this close to the f32 range could overflow in f32: never passed over.
constexpr double kLargestMagnitude = 1e37;

bool Finite(const GrassPiece& piece) {
  for (const GrassCorner& c : piece.corners)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return false;
  return true;
}

}  // namespace

int GrassBandPassesBox(const GrassBorderBand& band, const double box[6]) {
  for (const Plane& plane : band.planes) {
    const double normal[3] = {plane.normal.x, plane.normal.y, plane.normal.z};
    double lowest = plane.d;
    double magnitude = std::fabs(static_cast<double>(plane.d));
    for (int i = 0; i < 3; ++i) {
      lowest += normal[i] >= 0.0 ? normal[i] * box[i] : normal[i] * box[3 + i];
      magnitude += std::fabs(normal[i]) * std::max(std::fabs(box[i]), std::fabs(box[3 + i]));
    }
    if (!(magnitude < kLargestMagnitude)) continue;
    if (lowest > kDistanceRoom * magnitude + 1e-30) return 1;
  }
  return 0;
}

void GrassSelectBands(const std::vector<GrassTypeInfo>& types, const std::vector<GrassBorderBand>& bands,
                      GrassBandSelection& selection) {
  std::vector<const GrassPiece*> patches;
  for (const GrassTypeInfo& type : types)
    for (const GrassPiece& patch : type.patches) patches.push_back(&patch);
  const int n = static_cast<int>(patches.size());
  selection.first.assign(static_cast<size_t>(n) + 1, 0);
  selection.bands.clear();
  selection.boxes.assign(static_cast<size_t>(n) * 6, 0.0);
  selection.allBands.assign(static_cast<size_t>(n), 0);

  // The boxes, and the finite triangles that go into the tree.
  std::vector<float> vertices;
  std::vector<int> indices;
  std::vector<int> triangleOf;  // tree triangle -> patch triangle
  double widest = 0.0;
  for (int t = 0; t < n; ++t) {
    const GrassPiece& patch = *patches[static_cast<size_t>(t)];
    if (!Finite(patch)) {
      selection.allBands[static_cast<size_t>(t)] = 1;
      continue;
    }
    double* box = &selection.boxes[static_cast<size_t>(t) * 6];
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
      box[i] = INFINITY;
      box[3 + i] = -INFINITY;
    }
    for (const GrassCorner& c : patch.corners) {
      const double p[3] = {c.x, c.y, c.z};
      for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], p[i]);
        box[3 + i] = std::max(box[3 + i], p[i]);
        largest = std::max(largest, std::fabs(p[i]));
      }
      vertices.insert(vertices.end(), {c.x, c.y, c.z});
    }
    const double margin = kMarginScale * (largest + 1.0);
    widest = std::max(widest, margin);
    for (int i = 0; i < 3; ++i) {
      box[i] -= margin;
      box[3 + i] += margin;
    }
    const int base = static_cast<int>(triangleOf.size()) * 3;
    indices.insert(indices.end(), {base, base + 1, base + 2});
    triangleOf.push_back(t);
  }
  if (bands.empty()) return;

  BvhTree tree = {};
  tree.leafSize = 4;
  tree.vertices = vertices.data();
  tree.indices = indices.data();
  tree.triangleCount = static_cast<int>(triangleOf.size());
  if (tree.triangleCount > 0 && (BvhBuild(tree) != 0 || tree.nodeCount == 0)) {
    // No memory for the tree: every triangle meets every band, as in the rule.
    BvhFree(tree);
    selection.allBands.assign(static_cast<size_t>(n), 1);
    return;
  }

  // (triangle, band) pairs, band by band; then grouped by triangle, keeping
  // the band order within each triangle.
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> stack;
  for (int b = 0; tree.triangleCount > 0 && b < static_cast<int>(bands.size()); ++b) {
    const GrassBorderBand& band = bands[static_cast<size_t>(b)];
    stack.assign(1, 1);
    while (!stack.empty()) {
      const BvhNode& node = tree.nodes[stack.back() - 1];
      stack.pop_back();
      const double box[6] = {node.min[0] - widest, node.min[1] - widest, node.min[2] - widest,
                             node.max[0] + widest, node.max[1] + widest, node.max[2] + widest};
      if (GrassBandPassesBox(band, box)) continue;
      if (node.leaf) {
        for (int r = node.firstTriangle; r < node.firstTriangle + node.triangleCount; ++r) {
          const int t = triangleOf[static_cast<size_t>(tree.triangles[r].sourceIndex)];
          if (!GrassBandPassesBox(band, &selection.boxes[static_cast<size_t>(t) * 6])) pairs.emplace_back(t, b);
        }
      } else {
        stack.push_back(node.child2);
        stack.push_back(node.child1);
      }
    }
  }
  BvhFree(tree);

  for (const auto& pair : pairs) ++selection.first[static_cast<size_t>(pair.first) + 1];
  for (int t = 0; t < n; ++t) selection.first[static_cast<size_t>(t) + 1] += selection.first[static_cast<size_t>(t)];
  selection.bands.resize(pairs.size());
  std::vector<int> fill(selection.first.begin(), selection.first.end() - 1);
  for (const auto& pair : pairs)
    selection.bands[static_cast<size_t>(fill[static_cast<size_t>(pair.first)]++)] = pair.second;
}
