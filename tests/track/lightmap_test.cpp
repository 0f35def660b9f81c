#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "core/light/light_falloff.h"
#include "core/log.h"
#include "light_scene.h"
#include "support/memory.h"
#include "support/thread_pool.h"
#include "track/lightmap/light_occluders.h"
#include "track/lightmap/lightmap_mesh.h"
#include "track/track_data.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t Grey(float light) {
  const uint32_t g = static_cast<uint32_t>(static_cast<int>(light * 255.0f));
  return 0xFF000000u | g << 16 | g << 8 | g;
}

float PassesAlpha(int alpha) { return static_cast<float>(1.0 - alpha / 255.0); }

// A track scene: a receiving ground object (a track object, so it casts no
// shadow) whose triangles are flagged lit and serve as the merged map mesh,
// plus whatever occluders the test adds; its lightmaps are baked through
// MapBuildLightmaps and released with the test.
struct Bake {
  TestLightScene s;
  int ground;
  ExportScene scene = {};
  Bake() : ground(s.AddObject("TRK_ground")) {}
  ~Bake() { TrackDataRelease(scene); }
  int Run(float texelSize, int supersampling, bool shadowMaps = true) {
    s.Finish();
    scene = s.MakeExportScene();
    ExportOptions options = s.MakeOptions(texelSize, supersampling);
    options.shadowMaps = shadowMaps ? 1 : 0;
    LogCaptureClear();
    CoreSetLogFunction(LogCaptureMessage);
    return MapBuildLightmaps(scene, options, s.objects()[ground]);
  }
  LightmapMesh& mesh() { return scene.track->lightmaps; }
  uint32_t PageTexel(int page, int x, int y) {
    return mesh().pages[page - 1].pixels[static_cast<int64_t>(y) * kLightmapPageSize + x];
  }
};

// The 6 x 6 texels of a floor triangle's lightmap as placed in its page.
std::vector<uint32_t> PlacedTexels(Bake& bake, const LightmapTriangle& tri, int width, int height) {
  const int x = static_cast<int>(std::lround(tri.atlasU[0] * 1024.0f - tri.texelU[0]));
  const int y = static_cast<int>(std::lround(tri.atlasV[0] * 1024.0f - tri.texelV[0]));
  std::vector<uint32_t> texels;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) texels.push_back(bake.PageTexel(tri.page, x + c, y + r));
  return texels;
}

TEST(Lightmaps, RoofOverAQuad) {
  for (int supersampling : {1, 2}) {
    Bake bake;
    bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
    const int roof = bake.s.AddObject("Roof");
    bake.s.AddFloor(roof, 1, 1, 3, 3, 2, bake.s.AddMaterial(0));
    bake.s.AddLight(DirectionalLight(0, 1, 0));
    ASSERT_EQ(bake.Run(1.0f, supersampling), 0);
    LightmapMesh& mesh = bake.mesh();
    ASSERT_EQ(mesh.triangleCount, 2);
    ASSERT_EQ(mesh.pageCount, 1);
    // Each triangle: the XZ plane, x0 = -1, y1 = 5, so 6 x 6 texels; texel
    // u = x + 1, v = 5 - z. The first lands at column 0, the second beside it
    // at column 6 (a lower window than under the first).
    const float firstU[3] = {1, 1, 5}, firstV[3] = {5, 1, 1};
    const float secondU[3] = {1, 5, 5}, secondV[3] = {5, 1, 5};
    const LightmapTriangle& a = mesh.triangles[0];
    const LightmapTriangle& b = mesh.triangles[1];
    EXPECT_EQ(a.page, 1);
    EXPECT_EQ(b.page, 1);
    EXPECT_EQ(a.width, 6);
    EXPECT_EQ(a.height, 6);
    EXPECT_EQ(a.pixels, nullptr);  // released once the page holds the texels
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a.texelU[k], firstU[k]);
      EXPECT_EQ(a.texelV[k], firstV[k]);
      EXPECT_EQ(a.atlasU[k], firstU[k] / 1024.0f);
      EXPECT_EQ(a.atlasV[k], firstV[k] / 1024.0f);
      EXPECT_EQ(b.atlasU[k], (6 + secondU[k]) / 1024.0f);
      EXPECT_EQ(b.atlasV[k], secondV[k] / 1024.0f);
    }
    EXPECT_EQ(mesh.heightProfile[0], 6);
    EXPECT_EQ(mesh.heightProfile[11], 6);
    EXPECT_EQ(mesh.heightProfile[12], 0);
    // Texel (row r, column c) covers x in [c - 1, c] and z in [4 - r, 5 - r]:
    // under the roof (x and z in [1, 3]) for rows and columns 2 and 3.
    for (const LightmapTriangle* tri : {&a, &b}) {
      std::vector<uint32_t> texels = PlacedTexels(bake, *tri, 6, 6);
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
          const bool shadowed = (r == 2 || r == 3) && (c == 2 || c == 3);
          EXPECT_EQ(texels[r * 6 + c], shadowed ? kBlack : kWhite) << "S " << supersampling << " r " << r << " c " << c;
        }
    }
    // Texels no lightmap covers are opaque black.
    EXPECT_EQ(bake.PageTexel(1, 12, 0), kBlack);
    EXPECT_EQ(bake.PageTexel(1, 0, 6), kBlack);
    EXPECT_EQ(bake.PageTexel(1, 1023, 1023), kBlack);
    // The log lines of the stage, in order.
    const std::vector<std::string> expected = {"Shadows Preprocess", "Shadows Generation", "Occluder Build",
                                               "Triangle Shadow Calculation 1/2", "Triangle Shadow Calculation 2/2",
                                               "Shadows compact", "Shadows Postprocess"};
    EXPECT_EQ(LogCaptureLines(), expected);
    // One run on page 1; the two triangles share the corners of their
    // diagonal only where their atlas places agree, which they do not (they
    // lie side by side in the page): 6 output vertices.
    ASSERT_EQ(mesh.nodeCount, 1);
    ASSERT_EQ(mesh.nodes[0].runCount, 1);
    EXPECT_EQ(mesh.nodes[0].runs[0].page, 1);
    EXPECT_EQ(mesh.outputVertexCount, 6);
    EXPECT_EQ(mesh.outputTriangleCount, 2);
    for (int k = 0; k < 3; ++k) {
      const int out = mesh.outputIndices[3 + k];
      EXPECT_EQ(mesh.outputUVs[2 * out], b.atlasU[k]);
      EXPECT_EQ(mesh.outputUVs[2 * out + 1], b.atlasV[k]);
      EXPECT_EQ(mesh.outputPositions[out].x, mesh.vertices[b.corners[k]].x);
    }
  }
}

TEST(Lightmaps, SemiTransparentRoofPassesItsShareOfLight) {
  Bake bake;
  bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
  const int roof = bake.s.AddObject("Canopy");
  bake.s.AddFloor(roof, 1, 1, 3, 3, 2, bake.s.AddMaterial(bake.s.AddBitmap(128)));
  bake.s.AddLight(DirectionalLight(0, 1, 0));
  ASSERT_EQ(bake.Run(1.0f, 1), 0);
  std::vector<uint32_t> texels = PlacedTexels(bake, bake.mesh().triangles[0], 6, 6);
  // Texel (row r, column c) is sampled at x = c - 0.5, z = 4.5 - r. Off the
  // canopy's diagonal (x = z, where a ray meets both of its triangles) one
  // layer passes 1 - 128/255 of the light.
  EXPECT_EQ(texels[2 * 6 + 2], Grey(PassesAlpha(128)));  // x 1.5, z 2.5
  EXPECT_EQ(texels[3 * 6 + 3], Grey(PassesAlpha(128)));  // x 2.5, z 1.5
  EXPECT_EQ(texels[0], kWhite);
}

TEST(Lightmaps, TexelsFollowTheLightsFalloff) {
  // No occluders: each texel (one sample at its centre) is the light there.
  // A point light with q = d^2 reaches to d = 16; a spot light's cone fades
  // from the inner to the outer cosine.
  const LightRecord lights[] = {PointLight({0.25f, 0.5f, 0.25f}, 1.0f),
                                SpotLight({0.25f, 6, 0.25f}, {0, 1, 0}, 0.0f, 0.95f, 0.7f, 2.0f)};
  for (const LightRecord& light : lights) {
    Bake bake;
    bake.s.AddFloor(bake.ground, -20, -20, 20, 20, 0, bake.s.AddMaterial(0), kTriangleLit);
    bake.s.AddLight(light);
    ASSERT_EQ(bake.Run(1.0f, 1), 0);
    const LightmapTriangle& tri = bake.mesh().triangles[0];
    ASSERT_EQ(tri.width, 42);
    std::vector<uint32_t> texels = PlacedTexels(bake, tri, 42, 42);
    int lit = 0, edge = 0, dark = 0;
    for (int r = 0; r < 42; ++r)
      for (int c = 0; c < 42; ++c) {
        // Texel centre: x0 = -21, y1 = 21.
        const Vec3 point = {-21.0f + c + 0.5f, 0.0f, 21.0f - r - 0.5f};
        float intensity;
        LightGetIntensity(light, &point, nullptr, intensity, nullptr);
        ASSERT_EQ(texels[r * 42 + c], Grey(intensity)) << "r " << r << " c " << c;
        if (intensity == 1.0f) ++lit;
        else if (intensity > 0.0f) ++edge;
        else ++dark;
      }
    EXPECT_GT(lit, 0);
    EXPECT_GT(edge, 0);
    EXPECT_GT(dark, 0);
  }
}

TEST(Lightmaps, LightAboveOneSaturatesAtWhite) {
  // A spot light with a negative exponent gives more than full light at the
  // edge of its cone; such texels are white, never spilling into alpha.
  Bake bake;
  bake.s.AddFloor(bake.ground, -20, -20, 20, 20, 0, bake.s.AddMaterial(0), kTriangleLit);
  const LightRecord spot = SpotLight({0.25f, 6, 0.25f}, {0, 1, 0}, 0.0f, 0.95f, 0.7f, -2.0f);
  bake.s.AddLight(spot);
  ASSERT_EQ(bake.Run(1.0f, 1), 0);
  const LightmapTriangle& tri = bake.mesh().triangles[0];
  ASSERT_EQ(tri.width, 42);
  std::vector<uint32_t> texels = PlacedTexels(bake, tri, 42, 42);
  int above = 0;
  for (int r = 0; r < 42; ++r)
    for (int c = 0; c < 42; ++c) {
      const Vec3 point = {-21.0f + c + 0.5f, 0.0f, 21.0f - r - 0.5f};
      float intensity;
      LightGetIntensity(spot, &point, nullptr, intensity, nullptr);
      if (intensity > 1.0f) {
        ++above;
        ASSERT_EQ(texels[r * 42 + c], kWhite) << "r " << r << " c " << c;
      } else {
        ASSERT_EQ(texels[r * 42 + c], Grey(intensity)) << "r " << r << " c " << c;
      }
    }
  EXPECT_GT(above, 0);
}

TEST(Lightmaps, FullyLitTrianglesGetNoLightmapAndNoPage) {
  Bake bake;
  bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
  bake.s.AddLight(DirectionalLight(0.2f, 1, 0.1f));
  ASSERT_EQ(bake.Run(0.5f, 2), 0);
  EXPECT_EQ(bake.mesh().pageCount, 0);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(bake.mesh().triangles[t].page, 0);
    EXPECT_EQ(bake.mesh().triangles[t].width, 0);
    EXPECT_EQ(bake.mesh().triangles[t].atlasU[1], 0.0f);
  }
}

TEST(Lightmaps, ProjectionPlaneSizeAndTexelCoordinates) {
  struct Case {
    const char* what;
    Vec3 a, b, c;
    int width, height;
    float texelU[3], texelV[3];
  } cases[] = {
      // One texel on both axes: one texel of border on every side.
      {"one texel", {0, 0, 0}, {0, 0, 1}, {1, 0, 1}, 3, 3, {1, 1, 2}, {2, 1, 1}},
      // A wall facing x: YZ, columns follow z, rows run down from the top.
      {"wall", {5, 0, 0}, {5, 0, 4}, {5, 3, 0}, 6, 5, {1, 5, 1}, {4, 4, 1}},
      // Equal XZ and YZ areas: XZ (u from x, v from z).
      {"XZ over YZ", {0, 0, 0}, {0, 0, 1}, {1, -1, 0}, 3, 3, {1, 1, 2}, {2, 1, 2}},
      // Equal YZ and XY areas, smaller XZ: YZ (u from z, v from y).
      {"YZ over XY", {0, 0, 0}, {0, 1, 0}, {1, 0, -1}, 3, 3, {2, 2, 1}, {2, 1, 2}},
  };
  for (const Case& c : cases) {
    LightmapMesh mesh = {};
    ExportObject object;
    std::memset(static_cast<void*>(&object), 0, sizeof object);
    Vec3 vertices[3] = {c.a, c.b, c.c};
    Triangle tri;
    std::memset(static_cast<void*>(&tri), 0, sizeof tri);
    for (int k = 0; k < 3; ++k) tri.corners[k] = k;
    Vec3 e1, e2, n;
    Vec3Subtract(e1, c.b, c.a);
    Vec3Subtract(e2, c.c, c.a);
    Vec3Cross(n, e1, e2);
    Vec3Normalize(tri.faceNormal, n);
    tri.flags = kTriangleLit;
    object.vertexCount = 3;
    object.vertices = vertices;
    object.triangleCount = 1;
    object.triangles = &tri;
    ASSERT_EQ(LightmapBuildMesh(mesh, &object, 1), 0);
    OccluderScene dark = {};  // no lights: every sample is black, so a lightmap results
    EXPECT_EQ(LightmapRenderTriangle(mesh, 0, dark, 1.0f, 2), 0) << c.what;
    const LightmapTriangle& t = mesh.triangles[0];
    EXPECT_EQ(t.width, c.width) << c.what;
    EXPECT_EQ(t.height, c.height) << c.what;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(t.texelU[k], c.texelU[k]) << c.what << " corner " << k;
      EXPECT_EQ(t.texelV[k], c.texelV[k]) << c.what << " corner " << k;
    }
    LightmapFree(mesh);
  }
}

TEST(Lightmaps, WallRowsRunDownAndColumnsAlongZ) {
  Bake bake;
  // A wall in the plane x = 5 facing +x, lit from +x; a plate at x = 7 shades
  // its lower part (y below 1) where z is below 2.
  bake.s.AddTriangle(bake.ground, {5, 0, 0}, {5, 0, 4}, {5, 4, 4}, bake.s.AddMaterial(0), 0.5f, 0.5f, 0.5f, 0.5f,
                     0.5f, 0.5f, kTriangleLit);
  const int plate = bake.s.AddObject("Plate");
  bake.s.AddTriangle(plate, {7, -5, -5}, {7, 1, -5}, {7, 1, 2}, 0);
  bake.s.AddTriangle(plate, {7, -5, -5}, {7, 1, 2}, {7, -5, 2}, 0);
  bake.s.AddMaterial(0);
  bake.s.AddLight(DirectionalLight(1, 0, 0));
  ASSERT_EQ(bake.Run(1.0f, 1), 0);
  const LightmapTriangle& wall = bake.mesh().triangles[0];
  ASSERT_EQ(wall.width, 6);
  ASSERT_EQ(wall.height, 6);
  std::vector<uint32_t> texels = PlacedTexels(bake, wall, 6, 6);
  // Row r covers y in [4 - r, 5 - r]; column c covers z in [c - 1, c].
  EXPECT_EQ(texels[0 * 6 + 1], kWhite);   // top row
  EXPECT_EQ(texels[5 * 6 + 1], kBlack);   // bottom row, low z
  EXPECT_EQ(texels[5 * 6 + 4], kWhite);   // bottom row, high z
}

// A mesh of hand-made lightmaps in one leaf, for the packer and the runs.
struct HandMesh {
  LightmapMesh mesh = {};
  HandMesh(const std::vector<std::pair<int, int>>& sizes) {
    const int n = static_cast<int>(sizes.size());
    mesh.vertexCount = 3 * n;
    mesh.vertices = MemAllocZeroed<Vec3>(3 * n);
    mesh.triangleCount = n;
    mesh.triangles = MemAllocZeroed<LightmapTriangle>(n);
    for (int i = 0; i < n; ++i) {
      LightmapTriangle& t = mesh.triangles[i];
      for (int k = 0; k < 3; ++k) t.corners[k] = 3 * i + k;
      t.width = sizes[i].first;
      t.height = sizes[i].second;
      if (t.width > 0) {
        t.pixels = MemAllocZeroed<uint32_t>(static_cast<int64_t>(t.width) * t.height);
        for (int p = 0; p < t.width * t.height; ++p) t.pixels[p] = 0xFF000000u | static_cast<uint32_t>(i + 1);
      }
    }
    mesh.nodeCount = 1;
    mesh.nodes = MemAllocZeroed<LightmapNode>(1);
    mesh.nodes[0].triangleCount = n;
  }
  ~HandMesh() { LightmapFree(mesh); }
};

TEST(Lightmaps, PackerTakesTheLowestLeftmostWindow) {
  HandMesh h({{10, 4}, {10, 2}, {0, 0}, {1004, 1}});
  ASSERT_EQ(LightmapPackAll(h.mesh), 0);
  LightmapTriangle* t = h.mesh.triangles;
  EXPECT_EQ(t[0].page, 1);
  EXPECT_EQ(t[0].atlasU[0], 0.0f);
  EXPECT_EQ(t[0].atlasV[0], 0.0f);
  EXPECT_EQ(h.mesh.heightProfile[9], 4);
  // Columns 10 to 19 are lower than columns 0 to 9.
  EXPECT_EQ(t[1].page, 1);
  EXPECT_EQ(t[1].atlasU[0], 10.0f / 1024.0f);
  EXPECT_EQ(t[1].atlasV[0], 0.0f);
  EXPECT_EQ(t[2].page, 0);  // no lightmap
  // 1004 wide: the lowest window spans columns 20 to 1023 at row 0.
  EXPECT_EQ(t[3].atlasU[0], 20.0f / 1024.0f);
  EXPECT_EQ(h.mesh.pages[0].pixels[0], 0xFF000001u);
  EXPECT_EQ(h.mesh.pages[0].pixels[1 * 1024 + 10], 0xFF000002u);
  EXPECT_EQ(h.mesh.pages[0].pixels[2 * 1024 + 10], kBlack);
  EXPECT_EQ(h.mesh.pages[0].pixels[1023], 0xFF000004u);
}

TEST(Lightmaps, FullPagesAreClosedAndANewOneStarted) {
  // Two 1024 x 600 lightmaps cannot share a page; a small one after them
  // goes to the second page, never back to the first.
  HandMesh h({{1024, 600}, {1024, 600}, {4, 4}});
  ASSERT_EQ(LightmapPackAll(h.mesh), 0);
  EXPECT_EQ(h.mesh.pageCount, 2);
  EXPECT_EQ(h.mesh.triangles[0].page, 1);
  EXPECT_EQ(h.mesh.triangles[1].page, 2);
  EXPECT_EQ(h.mesh.triangles[2].page, 2);
  EXPECT_EQ(h.mesh.triangles[2].atlasV[0], 600.0f / 1024.0f);
}

TEST(Lightmaps, LightmapsLargerThanAPageAreRefusedWithAWarning) {
  Bake bake;
  // 1024 and 1025 texels wide at T = 1 (x from 0 to 1022 and to 1023), thin
  // in z; a long plate above shades both in part.
  const int m = bake.s.AddMaterial(0);
  bake.s.AddTriangle(bake.ground, {0, 0, 0}, {0, 0, 1}, {1022, 0, 1}, m, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                     kTriangleLit);
  bake.s.AddTriangle(bake.ground, {0, 0, 10}, {0, 0, 11}, {1023, 0, 11}, m, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                     kTriangleLit);
  const int plate = bake.s.AddObject("Plate");
  bake.s.AddFloor(plate, 100, -5, 200, 20, 3, m);
  bake.s.AddLight(DirectionalLight(0, 1, 0));
  ASSERT_EQ(bake.Run(1.0f, 1), 0);
  EXPECT_EQ(bake.mesh().pageCount, 1);
  int placed = 0, refused = 0;
  for (int t = 0; t < 2; ++t) {
    const LightmapTriangle& tri = bake.mesh().triangles[t];
    if (tri.page == 1) ++placed;
    if (tri.page == 0 && tri.width == 0) ++refused;
  }
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(LogCaptureCount("WARNING: "), 1);
  for (const std::string& line : LogCaptureLines())
    if (line.rfind("WARNING: ", 0) == 0) {
      EXPECT_NE(line.find("(1023, 0, 11)"), std::string::npos) << line;
      EXPECT_NE(line.find("1025 x 3"), std::string::npos) << line;
    }
}

TEST(Lightmaps, TrianglesWithoutAUsableNormalAreSkippedWithAWarning) {
  Bake bake;
  bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
  bake.s.AddLight(PointLight({2, 1, 2}, 0.5f));
  bake.s.Finish();
  Triangle* triangles = bake.s.objects()[bake.ground].triangles;
  triangles[0].faceNormal = {0, 0, 0};
  triangles[1].faceNormal = {std::numeric_limits<float>::quiet_NaN(), 1, 0};
  ASSERT_EQ(bake.Run(1.0f, 1), 0);
  EXPECT_EQ(LogCaptureCount("WARNING: "), 2);
  EXPECT_EQ(bake.mesh().pageCount, 0);
  EXPECT_EQ(bake.mesh().triangles[0].page, 0);
  EXPECT_EQ(bake.mesh().triangles[1].page, 0);
}

TEST(Lightmaps, ProgressLinesEveryHundredthOfTheTriangles) {
  Bake bake;
  const int m = bake.s.AddMaterial(0);
  for (int i = 0; i < 125; ++i) bake.s.AddFloor(bake.ground, i * 2.0f, 0, i * 2.0f + 1, 1, 0, m, kTriangleLit);
  ASSERT_EQ(bake.Run(1.0f, 1), 0);
  // 250 triangles: a step of 3, so 1, 4, 7, ..., 250.
  std::vector<std::string> progress;
  for (const std::string& line : LogCaptureLines())
    if (line.rfind("Triangle Shadow Calculation", 0) == 0) progress.push_back(line);
  ASSERT_EQ(progress.size(), 84u);
  EXPECT_EQ(progress[0], "Triangle Shadow Calculation 1/250");
  EXPECT_EQ(progress[1], "Triangle Shadow Calculation 4/250");
  EXPECT_EQ(progress[2], "Triangle Shadow Calculation 7/250");
  EXPECT_EQ(progress[83], "Triangle Shadow Calculation 250/250");
}

TEST(Lightmaps, RunsFollowPagesAndShareCloseCornersOfOneVertex) {
  // Four triangles of one leaf on pages 2, 1, 2, 1 (A, B, C, D): the exchange
  // sort gives B, D, C, A (not a stable order).
  HandMesh h({{0, 0}, {0, 0}, {0, 0}, {0, 0}});
  const int pages[4] = {2, 1, 2, 1};
  for (int i = 0; i < 4; ++i) {
    LightmapTriangle& t = h.mesh.triangles[i];
    t.page = pages[i];
    for (int k = 0; k < 3; ++k) {
      t.corners[k] = k;  // all share the vertices 0, 1, 2
      t.atlasU[k] = 0.1f * k + 0.002f * i;  // each triangle at its own atlas place
      t.atlasV[k] = 0.2f;
    }
    t.texelU[0] = static_cast<float>(i);  // identity
  }
  ASSERT_EQ(LightmapBuildRuns(h.mesh), 0);
  const float order[4] = {1, 3, 2, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h.mesh.triangles[i].texelU[0], order[i]);
  const LightmapNode& node = h.mesh.nodes[0];
  ASSERT_EQ(node.runCount, 2);
  EXPECT_EQ(node.runs[0].page, 1);
  EXPECT_EQ(node.runs[0].triangleCount, 2);
  EXPECT_EQ(node.runs[1].page, 2);
  EXPECT_EQ(node.runs[1].firstTriangle, 2);
  EXPECT_EQ(node.runs[0].vertexCount, 6);
  EXPECT_EQ(node.runs[1].firstVertex, 6);
  EXPECT_EQ(h.mesh.outputVertexCount, node.runs[0].vertexCount + node.runs[1].vertexCount);
}

TEST(Lightmaps, CornersOfOneVertexShareAnOutputVertexWithinARunOnly) {
  HandMesh h({{0, 0}, {0, 0}, {0, 0}});
  // Triangles 0 and 1 on page 1 share vertices 1 and 2 with atlas places
  // 0.0004 apart; triangle 2 on page 2 uses vertex 1 too.
  const int corners[3][3] = {{0, 1, 2}, {1, 3, 2}, {1, 4, 5}};
  const int pages[3] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    LightmapTriangle& t = h.mesh.triangles[i];
    t.page = pages[i];
    for (int k = 0; k < 3; ++k) {
      t.corners[k] = corners[i][k];
      t.atlasU[k] = 0.01f * corners[i][k] + 0.0004f * i;
      t.atlasV[k] = 0.5f;
    }
  }
  ASSERT_EQ(LightmapBuildRuns(h.mesh), 0);
  ASSERT_EQ(h.mesh.nodes[0].runCount, 2);
  EXPECT_EQ(h.mesh.nodes[0].runs[0].vertexCount, 4);   // 0, 1, 2, 3
  EXPECT_EQ(h.mesh.nodes[0].runs[1].vertexCount, 3);   // vertex 1 again, in its own run
  EXPECT_EQ(h.mesh.outputVertexCount, 7);
  const int* idx = h.mesh.outputIndices;
  EXPECT_EQ(idx[3], idx[1]);       // triangle 1's corner 0 is triangle 0's corner 1
  EXPECT_EQ(idx[5], idx[2]);
  EXPECT_EQ(idx[6], 4);            // first vertex of the second run
  // The first vertex's output UV is the first corner's.
  EXPECT_EQ(h.mesh.outputUVs[2 * idx[1]], h.mesh.triangles[0].atlasU[1]);
}

TEST(Lightmaps, WithoutShadowMapsEveryLeafIsOneRunOnPageZero) {
  Bake bake;
  bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
  bake.s.AddFloor(bake.ground, 4, 0, 8, 4, 0, 0);  // not lit: no receiver
  bake.s.Finish();
  // The floor's second triangle reuses two vertices of the first (as a
  // welded mesh does).
  int* second = bake.s.objects()[bake.ground].triangles[1].corners;
  second[0] = 0;
  second[1] = 2;
  ASSERT_EQ(bake.Run(1.0f, 1, false), 0);
  LightmapMesh& mesh = bake.mesh();
  EXPECT_EQ(mesh.triangleCount, 2);
  EXPECT_EQ(mesh.pageCount, 0);
  ASSERT_EQ(mesh.nodes[0].runCount, 1);
  EXPECT_EQ(mesh.nodes[0].runs[0].page, 0);
  // Every corner sits at atlas (0, 0): the four vertices give four outputs.
  EXPECT_EQ(mesh.vertexCount, 4);
  EXPECT_EQ(mesh.outputVertexCount, 4);
  const std::vector<std::string> expected = {"Shadows Preprocess", "Shadows Postprocess"};
  EXPECT_EQ(LogCaptureLines(), expected);
}

TEST(Lightmaps, AnImpossibleSampleBufferEndsTheStageWithAnError) {
  Bake bake;
  bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
  bake.s.AddLight(DirectionalLight(0, 1, 0));
  EXPECT_EQ(bake.Run(1.0f, 200000000), 1);
  EXPECT_EQ(LogCaptureCount("ERROR: "), 1);
  EXPECT_EQ(LogCaptureCount("Shadows Postprocess"), 0);
}

// The samples of the bake are estimated from the layouts before anything is
// rendered: over the budget the bake is refused with one error naming the
// estimate, before the occluders are built.
TEST(Lightmaps, BakeOverTheSampleBudgetIsRefusedBeforeRendering) {
  Bake bake;
  bake.s.AddFloor(bake.ground, 0, 0, 4, 4, 0, bake.s.AddMaterial(0), kTriangleLit);
  bake.s.AddLight(DirectionalLight(0, 1, 0));
  ASSERT_EQ(bake.Run(1.0f, 2, false), 0);  // the receivers only
  // Two triangles of 6 x 6 texels (4 units and a texel of border each side),
  // 2 x 2 samples per texel.
  EXPECT_EQ(LightmapEstimateSamples(bake.mesh(), 1.0f, 2), 288.0);
  EXPECT_EQ(LightmapEstimateSamples(bake.mesh(), 1.0f, 0), 72.0);
  EXPECT_EQ(LightmapEstimateSamples(bake.mesh(), 0.5f, 3), 2.0 * 10 * 10 * 9);
  const ExportOptions options = bake.s.MakeOptions(1.0f, 2);
  for (double budget : {287.0, 288.0}) {
    LogCaptureClear();
    const int result = LightmapBuildWithBudget(bake.mesh(), bake.scene.objects, bake.scene.objectCount,
                                               bake.scene.materialCount, bake.scene.materials, bake.scene.bitmapCount,
                                               bake.scene.bitmaps, options.lightCount, options.lights, 1.0f, 2,
                                               LogCaptureMessage, budget);
    if (budget < 288.0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(LogCaptureCount("ERROR: the lightmaps would take about 288 samples (2 x 2 per texel"), 1);
      EXPECT_EQ(LogCaptureLines().size(), 1u);
      EXPECT_EQ(bake.mesh().pageCount, 0);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(LogCaptureCount("ERROR: "), 0);
      EXPECT_EQ(LogCaptureCount("Occluder Build"), 1);
    }
  }
}

TEST(Lightmaps, SameBytesForOneAndEightThreads) {
  // Receivers of many sizes under opaque and semi-transparent occluders (one
  // of them with alpha varying per texel), lit by a directional, a point and
  // a spot light.
  auto bakeWith = [](int threads, std::vector<uint32_t>& pages, std::vector<float>& streams,
                     std::vector<std::string>& log) {
    ThreadPoolSetThreadCount(threads);
    Bake bake;
    const int opaque = bake.s.AddMaterial(0);
    std::vector<uint8_t> mottled(16 * 16);
    for (int i = 0; i < 256; ++i) mottled[i] = static_cast<uint8_t>((i * 37) % 256);
    const int leaves = bake.s.AddMaterial(bake.s.AddBitmap(16, 16, mottled));
    const int glass = bake.s.AddMaterial(bake.s.AddBitmap(90));
    for (int i = 0; i < 40; ++i) {
      const float x = static_cast<float>(i % 8) * 6.0f, z = static_cast<float>(i / 8) * 6.0f;
      const float size = 1.0f + static_cast<float>(i % 5);
      bake.s.AddFloor(bake.ground, x, z, x + size, z + size * 0.7f, 0, opaque, kTriangleLit);
    }
    const int trees = bake.s.AddObject("Trees");
    for (int i = 0; i < 30; ++i) {
      const float x = static_cast<float>(i % 6) * 8.0f + 1.0f, z = static_cast<float>(i / 6) * 6.0f + 0.5f;
      bake.s.AddTriangle(trees, {x, 3, z}, {x + 4, 3.5f, z}, {x, 4, z + 4}, leaves, 0, 0, 3, 0, 0, 3);
    }
    const int sheds = bake.s.AddObject("Sheds");
    bake.s.AddFloor(sheds, 10, 10, 20, 16, 2.5f, opaque);
    bake.s.AddFloor(sheds, 30, 2, 36, 20, 1.5f, glass);
    bake.s.AddLight(DirectionalLight(0.3f, 1, 0.2f));
    bake.s.AddLight(PointLight({20, 6, 12}, 0.01f));
    bake.s.AddLight(SpotLight({40, 8, 10}, {0.2f, 1, 0}, 0.002f, 0.9f, 0.6f, 1.5f));
    ASSERT_EQ(bake.Run(0.25f, 2), 0);
    LightmapMesh& mesh = bake.mesh();
    ASSERT_GT(mesh.pageCount, 0);
    for (int p = 0; p < mesh.pageCount; ++p)
      pages.insert(pages.end(), mesh.pages[p].pixels, mesh.pages[p].pixels + 1024 * 1024);
    streams.assign(mesh.outputUVs, mesh.outputUVs + 2 * mesh.outputVertexCount);
    log = LogCaptureLines();
  };
  std::vector<uint32_t> pages1, pages8;
  std::vector<float> streams1, streams8;
  std::vector<std::string> log1, log8;
  bakeWith(1, pages1, streams1, log1);
  bakeWith(8, pages8, streams8, log8);
  ThreadPoolSetThreadCount(0);
  ASSERT_EQ(pages1.size(), pages8.size());
  EXPECT_EQ(std::memcmp(pages1.data(), pages8.data(), pages1.size() * sizeof(uint32_t)), 0);
  ASSERT_EQ(streams1.size(), streams8.size());
  EXPECT_EQ(std::memcmp(streams1.data(), streams8.data(), streams1.size() * sizeof(float)), 0);
  EXPECT_EQ(log1, log8);
  // Not a trivial picture: lit, shadowed and partly shadowed texels.
  int grey = 0;
  for (uint32_t p : pages1) grey += (p != kBlack && p != kWhite);
  EXPECT_GT(grey, 100);
}

}  // namespace
