// Duplicate and unused materials. Both keep the order of the survivors and
// compact the caller's array in place; a triangle's material index that points
// outside the table is never followed and stays as it is (it still points
// outside the smaller table, so no triangle silently changes material).
#include <atomic>
#include <cstddef>
#include <vector>

#include "core/cleanup/cleanup.h"
#include "core/object_loops.h"

namespace {

// Sum of squared component differences in f32; compared with the double 0.001.
float SquaredDistance(const float a[3], const float b[3]) {
  float dr = a[0] - b[0];
  float dg = a[1] - b[1];
  float db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// Moves the survivors (old indices, in order) to the front and renumbers every
// triangle's material through newIndex.
void Compact(ExportObject* objects, int objectCount, Material* materials, int& materialCount,
             const std::vector<int>& newIndex, const std::vector<int>& survivors) {
  // survivors[s] >= s, so a forward copy never overwrites a record still to be read.
  for (size_t s = 0; s < survivors.size(); ++s) materials[s] = materials[survivors[s]];
  const int count = materialCount;
  ForEachTriangleBlock(objects, objectCount, [&](int o, int begin, int end) {
    for (int t = begin; t < end; ++t) {
      int& material = objects[o].triangles[t].material;
      if (material >= 0 && material < count) material = newIndex[static_cast<size_t>(material)];
    }
  });
  materialCount = static_cast<int>(survivors.size());
}

}  // namespace

int MaterialCompare(const Material* materials, int a, int b) {
  const Material& x = materials[a];
  const Material& y = materials[b];
  if (x.diffuseBitmap != y.diffuseBitmap) return 1;
  if (x.opacityBitmap != y.opacityBitmap) return 1;
  if (x.specularBitmap != y.specularBitmap) return 1;
  if (SquaredDistance(x.color1, y.color1) > 0.001) return 1;
  if (SquaredDistance(x.color2, y.color2) > 0.001) return 1;
  if (x.flags != y.flags) return 1;
  return 0;
}

void MaterialMergeDuplicates(ExportObject* objects, int objectCount, Material* materials,
                             int& materialCount) {
  if (materials == nullptr || materialCount <= 1) return;
  std::vector<int> newIndex(static_cast<size_t>(materialCount));
  std::vector<int> survivors;  // old indices, in order
  for (int j = 0; j < materialCount; ++j) {
    int found = -1;
    for (int k : survivors) {
      if (MaterialCompare(materials, k, j) == 0) {
        found = k;
        break;
      }
    }
    if (found >= 0) {
      newIndex[static_cast<size_t>(j)] = newIndex[static_cast<size_t>(found)];
    } else {
      newIndex[static_cast<size_t>(j)] = static_cast<int>(survivors.size());
      survivors.push_back(j);
    }
  }
  if (static_cast<int>(survivors.size()) == materialCount) return;
  Compact(objects, objectCount, materials, materialCount, newIndex, survivors);
}

int MaterialRemoveUnused(ExportObject* objects, int objectCount, Material* materials,
                         int& materialCount) {
  if (materials == nullptr || materialCount <= 0) return 0;
  // Marks set from every block at once: a mark only ever goes from 0 to 1.
  std::vector<std::atomic<char>> used(static_cast<size_t>(materialCount));
  for (auto& u : used) u.store(0, std::memory_order_relaxed);
  const int count = materialCount;
  ForEachTriangleBlock(objects, objectCount, [&](int o, int begin, int end) {
    int last = -1;  // runs of one material mark once
    for (int t = begin; t < end; ++t) {
      const int material = objects[o].triangles[t].material;
      if (material == last || material < 0 || material >= count) continue;
      used[static_cast<size_t>(material)].store(1, std::memory_order_relaxed);
      last = material;
    }
  });
  std::vector<int> newIndex(static_cast<size_t>(materialCount), -1);
  std::vector<int> survivors;
  for (int m = 0; m < materialCount; ++m) {
    if (!used[static_cast<size_t>(m)].load(std::memory_order_relaxed)) continue;
    newIndex[static_cast<size_t>(m)] = static_cast<int>(survivors.size());
    survivors.push_back(m);
  }
  if (static_cast<int>(survivors.size()) == materialCount) return 0;
  Compact(objects, objectCount, materials, materialCount, newIndex, survivors);
  return 0;
}
