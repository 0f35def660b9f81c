// The grass build: patches, border bands, pieces, seeds, trees and images.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "support/bvh.h"
#include "support/image.h"
#include "support/memory.h"
#include "track/grass/grass.h"
#include "track/grass/grass_clip.h"

namespace {

// UV sets of a Triangle: the diffuse map's and the opacity map's.
constexpr int kDiffuseUvSet = 0;
constexpr int kOpacityUvSet = 1;

// The seed generator: x <- x * 1103515245 + 12345 (mod 2^32), and a seed is
// the new x modulo 2147483647. It is started afresh by every build, so the
// seeds depend only on the scene.
struct SeedGenerator {
  uint32_t x = kGrassSeedStart;
  int Next() {
    x = x * kGrassRandomMultiplier + kGrassRandomIncrement;
    return static_cast<int>(x % kGrassSeedModulus);
  }
};

bool CornersValid(const ExportObject& object, const Triangle& triangle) {
  for (int corner : triangle.corners)
    if (corner < 0 || corner >= object.vertexCount) return false;
  return true;
}

// Step 2: the patch triangles of every type, objects and triangles in order.
void CollectPatches(std::vector<GrassTypeInfo>& types, const ExportObject* objects, int objectCount,
                    const Material* materials, int materialCount, const Bitmap* bitmaps, int bitmapCount, int search) {
  GrassTypeLookup lookup(bitmaps, bitmapCount);
  auto find = [&](int bitmapIndex) {
    return search == kGrassSearchLiteral ? GrassLoadType(types, bitmapIndex, bitmaps, bitmapCount)
                                         : lookup.Find(types, bitmapIndex);
  };
  for (int o = 0; objects != nullptr && o < objectCount; ++o) {
    const ExportObject& object = objects[o];
    if (object.vertices == nullptr || object.triangles == nullptr) continue;
    for (int i = 0; i < object.triangleCount; ++i) {
      const Triangle& triangle = object.triangles[i];
      if (materials == nullptr || triangle.material < 0 || triangle.material >= materialCount) continue;
      if (!CornersValid(object, triangle)) continue;
      const Material& material = materials[triangle.material];
      int uvSet = kDiffuseUvSet;
      int type = find(material.diffuseBitmap);
      if (type < 0) {
        uvSet = kOpacityUvSet;
        type = find(material.opacityBitmap);
      }
      if (type < 0) continue;
      GrassPiece patch;
      for (int c = 0; c < 3; ++c) {
        const Vec3& p = object.vertices[triangle.corners[c]];
        patch.corners[c] = GrassCorner{p.x, p.y, p.z, triangle.uv[uvSet][c], triangle.uv[uvSet][3 + c]};
      }
      types[static_cast<size_t>(type)].patches.push_back(patch);
    }
  }
}

void WarnTooManyPieces(const GrassTypeInfo& type, const GrassPiece& patch, size_t kept) {
  if (LogCallback log = CoreLogFunction())
    log("WARNING: grass of %s: the patch triangle at (%g, %g, %g) would be cut into more than %d "
        "pieces by the border bands; the %d pieces cut so far are kept",
        type.bitmapName, static_cast<double>(patch.corners[0].x), static_cast<double>(patch.corners[0].y),
        static_cast<double>(patch.corners[0].z), kGrassMaxPiecesPerPatch, static_cast<int>(kept));
}

void WarnOverBudget(const GrassTypeInfo& type, bool scene, int64_t budget) {
  if (LogCallback log = CoreLogFunction())
    log("WARNING: grass of %s: more than %lld pieces, the most %s may have; the %lld pieces made so far are "
        "kept and the rest of its patches left out",
        type.bitmapName, static_cast<long long>(budget), scene ? "the grass of a scene" : "a grass type",
        static_cast<long long>(type.pieces.size()));
}

// Step 5: each patch triangle cut by the bands, the rest cut to size, within
// the budget of the type and of the scene.
void CutPieces(std::vector<GrassTypeInfo>& types, const std::vector<GrassBorderBand>& bands, int search,
               const GrassBudget& budget) {
  GrassBandSelection selection;
  if (search != kGrassSearchLiteral) GrassSelectBands(types, bands, selection);
  std::vector<GrassPiece> pieces;
  std::vector<int> selected;  // the bands of one patch triangle, looked up when it is cut
  int t = 0;  // patch triangle number across all types
  int64_t made = 0;  // final pieces of the types before this one
  bool sceneFull = false;  // the scene's budget is used up and reported
  for (GrassTypeInfo& type : types) {
    const int64_t sceneRoom = std::max<int64_t>(budget.piecesPerScene - made, 0);
    const int64_t limit = std::min(budget.piecesPerType, sceneRoom);
    bool full = sceneFull;
    for (const GrassPiece& patch : type.patches) {
      if (full) {
        ++t;
        continue;
      }
      int result = 2;
      if (search != kGrassSearchLiteral && !selection.allBands[static_cast<size_t>(t)]) {
        GrassSelectedBands(selection, bands, t, selected);
        result = GrassClipPiecesSelected(patch, bands.data(), selected.data(), static_cast<int>(selected.size()),
                                         &selection.boxes[static_cast<size_t>(t) * 6], pieces);
      }
      if (result == 2) result = GrassClipPieces(patch, static_cast<int>(bands.size()), bands.data(), pieces);
      if (result == 1) WarnTooManyPieces(type, patch, pieces.size());
      for (const GrassPiece& piece : pieces)
        if (GrassSubdivideWithin(type, piece, limit) == 2) {
          full = true;
          const bool scene = limit < budget.piecesPerType;
          sceneFull = scene;
          WarnOverBudget(type, scene, scene ? budget.piecesPerScene : budget.piecesPerType);
          break;
        }
      ++t;
    }
    made += static_cast<int64_t>(type.pieces.size());
  }
}

// One image of a type: width, height and a new pixel array of the layout
// (R, G, B, A or alpha bytes), bottom row first. An image that cannot be opened
// leaves 0, 0 and null; one that opens but cannot be copied (damaged pixel
// data, no memory) too, with a warning. The type itself stays, with its
// pieces: the seed generator runs on across all types, so leaving a type out
// would change the seeds (and the numbers) of every type after it, and a
// missing image already leaves a type without it.
// The image's pixels are taken from the build's budget (pixelsLeft, of
// budget in all) before it is decoded; what is not kept goes back.
void LoadImage(const char* path, int layout, int bytesPerTexel, int& width, int& height, uint8_t*& pixels,
               int64_t budget, int64_t& pixelsLeft) {
  width = 0;
  height = 0;
  pixels = nullptr;
  // Memory that runs out while the image is read is counted where it
  // happens (the export fails with it); the line then says so.
  const uint64_t failuresBefore = MemFailureCount();
  const auto outOfMemory = [&] {
    if (MemFailureCount() == failuresBefore) return false;
    if (LogCallback log = CoreLogFunction()) log("ERROR: out of memory while reading grass image %s", path);
    return true;
  };
  Image image = {};
  if (ImageOpen(&image, path, 1) != 0) {
    outOfMemory();
    return;
  }
  const int64_t texels = static_cast<int64_t>(image.width) * image.height;
  if (texels > pixelsLeft) {
    if (LogCallback log = CoreLogFunction())
      log("ERROR: grass image %s (%d x %d) is not loaded: the grass images of this map would pass %lld pixels", path,
          image.width, image.height, static_cast<long long>(budget));
    ImageFree(&image);
    return;
  }
  pixelsLeft -= texels;
  const int64_t bytes = static_cast<int64_t>(image.width) * image.height * bytesPerTexel;
  uint8_t* copy = bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t*>(MemAlloc(static_cast<int>(bytes))) : nullptr;
  if (copy == nullptr || ImageCopy(&image, copy, 0, layout, kImageCopyBottomUp) != 0) {
    MemFree(copy);
    pixelsLeft += texels;
    if (!outOfMemory()) {
      if (LogCallback log = CoreLogFunction()) log("WARNING: grass image %s cannot be read; it is left out", path);
    }
    ImageFree(&image);
    return;
  }
  width = image.width;
  height = image.height;
  pixels = copy;
  ImageFree(&image);
}

// Step 6 for one type: the tree over its pieces, the triangles in tree order
// with their seeds, the nodes, and the images.
void MakeType(GrassType& out, const GrassTypeInfo& info, SeedGenerator& seeds, const GrassBudget& budget,
              int64_t& pixelsLeft) {
  out.maxDensity = info.maxDensity;
  out.height = info.height;
  out.heightDiff = info.heightDiff;
  out.width = info.width;
  out.widthDiff = info.widthDiff;

  // The budgets keep the count far below the int of the record; a count
  // that would not fit is left out like one without memory.
  const int64_t pieceCount = static_cast<int64_t>(info.pieces.size());
  const int count = pieceCount <= INT32_MAX / 9 ? static_cast<int>(pieceCount) : 0;
  std::vector<float> vertices;
  std::vector<int> indices;
  vertices.reserve(static_cast<size_t>(count) * 9);
  indices.reserve(static_cast<size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    for (const GrassCorner& c : info.pieces[static_cast<size_t>(i)].corners)
      vertices.insert(vertices.end(), {c.x, c.y, c.z});
    indices.insert(indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  BvhTree tree = {};
  tree.leafSize = 1;
  tree.vertices = vertices.data();
  tree.indices = indices.data();
  tree.triangleCount = count;
  // The records are taken once the tree stands: the build may unwind (out
  // of memory in its vectors) and would leave them behind.
  const bool built = BvhBuild(tree) == 0 && tree.nodeCount > 0;
  GrassTriangle* triangles = built && count > 0 ? MemAllocZeroed<GrassTriangle>(count) : nullptr;
  GrassNode* nodes = built ? MemAllocZeroed<GrassNode>(tree.nodeCount) : nullptr;
  if (!built || nodes == nullptr || (count > 0 && triangles == nullptr) || count != pieceCount) {
    if (LogCallback log = CoreLogFunction())
      log("WARNING: grass of %s: no memory for its %lld pieces; they are left out", info.bitmapName,
          static_cast<long long>(pieceCount));
    MemFree(triangles);
    MemFree(nodes);
    BvhFree(tree);
  } else {
    for (int i = 0; i < count; ++i) {
      const GrassPiece& piece = info.pieces[static_cast<size_t>(tree.triangles[i].sourceIndex)];
      GrassTriangle& triangle = triangles[i];
      for (int c = 0; c < 3; ++c) {
        const GrassCorner& corner = piece.corners[c];
        triangle.corners[c] = Vec3{corner.x, corner.y, corner.z};
        triangle.u[c] = corner.u;
        triangle.v[c] = corner.v;
      }
      triangle.seed1 = seeds.Next();
      triangle.seed2 = seeds.Next();
    }
    for (int n = 0; n < tree.nodeCount; ++n) {
      const BvhNode& node = tree.nodes[n];
      GrassNode& to = nodes[n];
      to.min = Vec3{node.min[0], node.min[1], node.min[2]};
      to.max = Vec3{node.max[0], node.max[1], node.max[2]};
      to.child1 = node.child1;
      to.child2 = node.child2;
      to.firstTriangle = node.firstTriangle;
      to.triangleCount = node.triangleCount;
    }
    out.triangleCount = count;
    out.triangles = triangles;
    out.nodeCount = tree.nodeCount;
    out.nodes = nodes;
    BvhFree(tree);
  }

  LoadImage(info.texturePath, kImageLayoutRgba, 4, out.textureWidth, out.textureHeight, out.texturePixels,
            budget.pixels, pixelsLeft);
  LoadImage(info.colormapPath, kImageLayoutRgba, 4, out.colormapWidth, out.colormapHeight, out.colormapPixels,
            budget.pixels, pixelsLeft);
  LoadImage(info.densityPath, kImageLayoutAlpha, 1, out.densityWidth, out.densityHeight, out.densityPixels,
            budget.pixels, pixelsLeft);
}

}  // namespace

int GrassBuildWithBudget(GrassRecord& grass, const ExportObject* objects, int objectCount, const Material* materials,
                         int materialCount, const Bitmap* bitmaps, int bitmapCount, int search,
                         const GrassBudget& budget) {
  GrassFree(grass);
  std::vector<GrassTypeInfo> types;
  CollectPatches(types, objects, objectCount, materials, materialCount, bitmaps, bitmapCount, search);
  std::vector<GrassBorderBand> bands;
  GrassFindBorderBands(types, bands, search);
  CutPieces(types, bands, search, budget);

  if (types.empty()) return 0;
  grass.types = MemAllocZeroed<GrassType>(static_cast<int64_t>(types.size()));
  if (grass.types == nullptr) {
    if (LogCallback log = CoreLogFunction())
      log("WARNING: grass: no memory for %d grass types; no grass is kept", static_cast<int>(types.size()));
    return 0;
  }
  grass.typeCount = static_cast<int>(types.size());
  SeedGenerator seeds;
  int64_t pixelsLeft = budget.pixels;
  for (size_t i = 0; i < types.size(); ++i) MakeType(grass.types[i], types[i], seeds, budget, pixelsLeft);
  return 0;
}

int GrassBuildWithSearch(GrassRecord& grass, const ExportObject* objects, int objectCount, const Material* materials,
                         int materialCount, const Bitmap* bitmaps, int bitmapCount, int search) {
  return GrassBuildWithBudget(grass, objects, objectCount, materials, materialCount, bitmaps, bitmapCount, search,
                              GrassBudget{});
}

int GrassBuild(GrassRecord& grass, const ExportObject* objects, int objectCount, const Material* materials,
               int materialCount, const Bitmap* bitmaps, int bitmapCount) {
  return GrassBuildWithSearch(grass, objects, objectCount, materials, materialCount, bitmaps, bitmapCount,
                              kGrassSearchIndexed);
}

void GrassFree(GrassRecord& grass) {
  for (int i = 0; grass.types != nullptr && i < grass.typeCount; ++i) {
    GrassType& type = grass.types[i];
    MemFree(type.triangles);
    MemFree(type.nodes);
    MemFree(type.texturePixels);
    MemFree(type.colormapPixels);
    MemFree(type.densityPixels);
  }
  MemFree(grass.types);
  grass.typeCount = 0;
  grass.types = nullptr;
}
