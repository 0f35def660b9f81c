// The collision export over scenes built in memory: what goes into each group,
// the winding and offsets of the gathered triangles, the tree, the bounds,
// soft barriers, and the file rules (extension, failures, older files kept).
#include "track/collision/collision_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/log_capture.h"
#include "core/export/dispatch.h"
#include "track/collision_fixture.h"
#include "track/collision/collision_track_code.h"
#include "track/track_data.h"
#include "track/track_exports.h"

namespace {

using Bytes = std::vector<unsigned char>;
using fixture::CollisionRun;
using fixture::kQuadTriangles;
using fixture::QuadVertices;
using fixture::Translation;
using fixture::V;

constexpr float kFloatMax = 3.4028235e38f;

using Triple = std::tuple<int, int, int>;

// Each stored surface triangle with its surface and zone codes.
std::map<Triple, std::pair<int, int>> SurfaceTriangles(const TrpFile& f) {
  std::map<Triple, std::pair<int, int>> out;
  for (int t = 0; t < f.TriangleCount(); ++t) {
    out[Triple(f.triangles[3 * t], f.triangles[3 * t + 1], f.triangles[3 * t + 2])] = {f.surfaceCodes[t], f.zoneCodes[t]};
  }
  return out;
}

void ExpectPoint(const float* got, float x, float y, float z) {
  EXPECT_EQ(got[0], x);
  EXPECT_EQ(got[1], y);
  EXPECT_EQ(got[2], z);
}

// Surfaces are gathered object after object in table order: the vertices
// appended, every triangle (a, b, c) stored as (a, c, b) plus the vertices
// before its object, with the object's codes; objects without a surface
// marker add nothing. The working state holds what the file holds.
TEST(CollisionExport, SurfacesObjectAfterObjectWithReversedWinding) {
  CollisionRun run;
  std::vector<Vec3> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(V(static_cast<float>(i), 0, static_cast<float>(i % 2)));
  run.Add("TRKASPH_a", ten, {{0, 1, 2}, {2, 3, 4}});
  run.Add("scenery", QuadVertices(50, 50), kQuadTriangles);
  run.Add("trkkerb_pitout_b", QuadVertices(20, 0), kQuadTriangles);
  run.Add("TRKLINE_c", {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, {{0, 1, 2}}).worldMatrix = Translation(100, 0, 0);

  ASSERT_EQ(run.Run(), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  ASSERT_EQ(f.VertexCount(), 17);
  const std::map<Triple, std::pair<int, int>> expected = {
      {Triple(0, 2, 1), {0, 0}},    {Triple(2, 4, 3), {0, 0}},    {Triple(10, 12, 11), {6, 3}},
      {Triple(10, 13, 12), {6, 3}}, {Triple(14, 16, 15), {8, 0}},
  };
  EXPECT_EQ(SurfaceTriangles(f), expected);
  ExpectPoint(&f.vertices[3 * 9], 9, 0, 1);
  ExpectPoint(&f.vertices[3 * 10], 20, 0, 0);
  ExpectPoint(&f.vertices[3 * 14], 100, 0, 0);   // baked into world space
  ExpectPoint(&f.vertices[3 * 16], 100, 0, 1);
  EXPECT_EQ(f.WallVertexCount(), 0);
  EXPECT_TRUE(f.softObjects.empty());
  EXPECT_EQ(f.softOffset, 0u);

  const CollisionState& state = run.scene.track->collision;
  ASSERT_EQ(state.vertexCount, 17);
  ASSERT_EQ(state.triangleCount, 5);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(state.triangles[i], f.triangles[i]);
  EXPECT_EQ(state.nodeCount, 9);
  EXPECT_EQ(LogCaptureCount("WARNING"), 0);
  EXPECT_EQ(LogCaptureCount("Track Code: "), 1);
}

// Leaf size 1: 2T - 1 nodes, every leaf one triangle, inner nodes count 0;
// the triangles and their codes are stored in the tree's order (the reader
// checks boxes, children and the leaves' runs).
TEST(CollisionExport, TreeOfLeafSizeOneOverTheSurfaces) {
  CollisionRun run;
  const char* names[] = {"TRKASPH", "TRKGRAS", "TRKKERB_PIT_", "TRKCONC_JOKER_"};
  const std::pair<int, int> codes[] = {{0, 0}, {4, 4}, {6, 1}, {3, 6}};
  for (int i = 0; i < 24; ++i) {
    run.Add(names[i % 4], QuadVertices(static_cast<float>(i % 6), static_cast<float>(i / 6)), kQuadTriangles);
  }
  ASSERT_EQ(run.Run(), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  ASSERT_EQ(f.TriangleCount(), 48);
  EXPECT_EQ(f.nodes.size(), 95u);
  EXPECT_EQ(f.nodes[0].child1, 2);
  ExpectPoint(f.nodes[0].min, 0, 0, 0);
  ExpectPoint(f.nodes[0].max, 6, 0, 4);
  std::set<Triple> seen;
  for (int t = 0; t < 48; ++t) {
    // Vertex v belongs to object v / 4: its codes follow the triangle.
    const int object = f.triangles[3 * t] / 4;
    EXPECT_EQ(f.surfaceCodes[t], codes[object % 4].first) << t;
    EXPECT_EQ(f.zoneCodes[t], codes[object % 4].second) << t;
    seen.insert(Triple(f.triangles[3 * t], f.triangles[3 * t + 1], f.triangles[3 * t + 2]));
  }
  EXPECT_EQ(seen.size(), 48u);
}

// The bounds: surface vertices only, a tenth of the extent on every side (the
// widening in double precision), 2 more below and 20 more above in y.
TEST(CollisionExport, BoundsPaddedAroundTheSurfaces) {
  CollisionRun run;
  run.Add("TRKASPH", {V(0, 0, 0), V(10, 5, 20), V(0.1f, 0.7f, 3)}, {{0, 1, 2}});
  run.Add("WLLCONC_far", {V(1000, 1000, 1000), V(-1000, -1000, -1000), V(0, 0, 0)}, {{0, 1, 2}});
  ASSERT_EQ(run.Run(), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  ExpectPoint(f.boundsMin, -1, -2.5f, -2);
  ExpectPoint(f.boundsMax, 11, 25.5f, 22);

  CollisionRun odd;
  odd.Add("TRKASPH", {V(0.1f, 0.3f, -7.7f), V(0.7f, 1.9f, 3.3f), V(0.2f, 0.5f, 0)}, {{0, 1, 2}});
  ASSERT_EQ(odd.Run(), 0);
  ASSERT_EQ(odd.Read(f), "");
  const float lo[3] = {0.1f, 0.3f, -7.7f}, hi[3] = {0.7f, 1.9f, 3.3f};
  for (int a = 0; a < 3; ++a) {
    const double margin = static_cast<double>(hi[a] - lo[a]) * 0.1;
    float min = static_cast<float>(static_cast<double>(lo[a]) - margin);
    float max = static_cast<float>(static_cast<double>(hi[a]) + margin);
    if (a == 1) {
      min -= 2.0f;
      max += 20.0f;
    }
    EXPECT_EQ(f.boundsMin[a], min) << a;
    EXPECT_EQ(f.boundsMax[a], max) << a;
  }
}

// No surface: the file is still written, with no surface triangles, a tree
// of one empty leaf (the inverted box) and bounds from +infinity to
// -infinity; a warning says so. Walls are written all the same.
TEST(CollisionExport, SceneWithoutSurfacesWritesItsFileAndWarns) {
  for (bool withWall : {false, true}) {
    SCOPED_TRACE(withWall ? "a wall" : "nothing");
    CollisionRun run;
    run.Add("scenery", QuadVertices(0, 0), kQuadTriangles);
    if (withWall) run.Add("WLLARMC", QuadVertices(0, 0), kQuadTriangles);
    ASSERT_EQ(run.Run(), 0);
    TrpFile f;
    ASSERT_EQ(run.Read(f), "");
    EXPECT_EQ(f.VertexCount(), 0);
    EXPECT_EQ(f.TriangleCount(), 0);
    ASSERT_EQ(f.nodes.size(), 1u);
    const TrpNode& leaf = f.nodes[0];
    ExpectPoint(leaf.min, kFloatMax, kFloatMax, kFloatMax);
    ExpectPoint(leaf.max, -kFloatMax, -kFloatMax, -kFloatMax);
    EXPECT_EQ(leaf.firstTriangle, 0);
    EXPECT_EQ(leaf.triangleCount, 0);
    EXPECT_EQ(leaf.child1, 0);
    EXPECT_EQ(leaf.child2, 0);
    const float inf = std::numeric_limits<float>::infinity();
    ExpectPoint(f.boundsMin, inf, inf, inf);
    ExpectPoint(f.boundsMax, -inf, -inf, -inf);
    EXPECT_EQ(f.WallTriangleCount(), withWall ? 2 : 0);
    EXPECT_EQ(f.size, withWall ? 112u + 4 * 12 + 2 * 16 : 112u);
    EXPECT_EQ(LogCaptureCount("WARNING: the scene has no collision surface"), 1);
    EXPECT_EQ(LogCaptureCount("Track Code: "), 1);
  }
}

// Walls: gathered like the surfaces (same winding and offsets), their type
// per triangle, no tree.
TEST(CollisionExport, WallsGatheredLikeSurfaces) {
  CollisionRun run;
  run.Add("WLLPLAS_x", {V(0, 0, 0), V(0, 1, 0), V(0, 1, 1)}, {{0, 1, 2}});
  run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles);
  run.Add("WLLTYRE_WLLCONC", QuadVertices(5, 5), kQuadTriangles);
  ASSERT_EQ(run.Run(), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  EXPECT_EQ(f.WallVertexCount(), 7);
  EXPECT_EQ(f.wallTriangles, (std::vector<int32_t>{0, 2, 1, 3, 5, 4, 3, 6, 5}));
  EXPECT_EQ(f.wallTypes, (std::vector<int32_t>{5, 0, 0}));
  ExpectPoint(&f.wallVertices[3 * 3], 5, 0, 5);
  EXPECT_EQ(f.TriangleCount(), 2);
  EXPECT_EQ(f.nodes.size(), 3u);
}

// A soft barrier becomes a box: its own (unbaked) vertices give size and
// centre, the world matrix places the centre, and its columns 1 and 2 are the
// up and forward axes, scale included.
TEST(CollisionExport, SoftBarrierBoxes) {
  CollisionRun run;
  run.Add("SOFTHAYB_1", {V(-1, 0, -2), V(1, 3, 2), V(0, 1, 0)}, {{0, 1, 2}}).worldMatrix = Translation(10, 0, 0);
  // A quarter turn about y, scaled by 2, moved by (0, 0, 5).
  Mat44 turned = {{0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 5, 0, 0, 0, 1}};
  run.Add("softcplas_2", {V(0, 0, 0), V(1, 1, 1)}).worldMatrix = turned;
  ASSERT_EQ(run.Run(), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  ASSERT_EQ(f.softObjects.size(), 2u);
  // kind, variant, size, centre, up, forward (the file's order)
  const TrpSoftObject expected[2] = {{4, 0.0f, {2, 3, 4}, {10, 1.5f, 0}, {0, 1, 0}, {0, 0, 1}},
                                     {5, 1.0f, {1, 1, 1}, {1, 1, 4}, {0, 2, 0}, {2, 0, 0}}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TrpSoftObject& got = f.softObjects[i];
    const TrpSoftObject& want = expected[i];
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.variant, want.variant);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(got.size[a], want.size[a]);
      EXPECT_EQ(got.centre[a], want.centre[a]);
      EXPECT_EQ(got.up[a], want.up[a]);
      EXPECT_EQ(got.forward[a], want.forward[a]);
    }
  }
  // Two records: the count, 112 bytes of records, the tag and the size 124.
  EXPECT_EQ(f.softSectionSize, 124u);
  EXPECT_EQ(f.softOffset + 124, f.size);
  // Soft barriers alone are neither surfaces nor walls, and keep their space.
  EXPECT_EQ(f.VertexCount(), 0);
  EXPECT_EQ(f.WallVertexCount(), 0);
  EXPECT_EQ(run.table.objects[0].vertices[0].x, -1.0f);
  EXPECT_EQ(run.table.objects[0].worldMatrix.m[3], 10.0f);
}

// An object that is a soft barrier and a surface or a wall: its box from its
// own vertices, its surface and wall triangles in world space like every
// other object's.
TEST(CollisionExport, SoftBarrierThatIsAlsoSurfaceOrWallUsesWorldPositions) {
  CollisionRun run;
  run.Add("TRKASPH_road", QuadVertices(0, 0), kQuadTriangles);
  run.Add("SOFTBHAYB_TRKASPH_WLLHAYB", QuadVertices(0, 0), kQuadTriangles).worldMatrix = Translation(10, 0, 0);
  ASSERT_EQ(run.Run(), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  ASSERT_EQ(f.VertexCount(), 8);
  ExpectPoint(&f.vertices[3 * 4], 10, 0, 0);
  ExpectPoint(&f.vertices[3 * 6], 11, 0, 1);
  ASSERT_EQ(f.WallVertexCount(), 4);
  ExpectPoint(&f.wallVertices[0], 10, 0, 0);
  ExpectPoint(&f.wallVertices[3 * 2], 11, 0, 1);
  EXPECT_EQ(f.wallTypes, (std::vector<int32_t>{4, 4}));
  ASSERT_EQ(f.softObjects.size(), 1u);
  EXPECT_EQ(f.softObjects[0].variant, 0.5f);
  ExpectPoint(f.softObjects[0].centre, 10.5f, 0, 0.5f);
  ExpectPoint(f.softObjects[0].size, 1, 0, 1);
  ExpectPoint(f.nodes[0].max, 11, 0, 1);
}

// A soft barrier without vertices has no box: it is left out with a warning.
// A file whose only soft barrier is left out has no soft-barrier section.
TEST(CollisionExport, SoftBarrierWithoutVerticesIsLeftOut) {
  for (bool other : {false, true}) {
    SCOPED_TRACE(other ? "beside another" : "alone");
    CollisionRun run;
    run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles);
    run.Add("SOFTPLAS_marker");
    if (other) run.Add("SOFTHAYB", QuadVertices(3, 3), kQuadTriangles);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(LogCaptureCount("WARNING: soft barrier SOFTPLAS_marker has no vertices"), 1);
    TrpFile f;
    ASSERT_EQ(run.Read(f), "");
    EXPECT_EQ(f.softObjects.size(), other ? 1u : 0u);
    EXPECT_EQ(f.softSectionSize, other ? 68u : 0u);
    if (other) {
      EXPECT_EQ(f.softObjects[0].kind, 4);
    }
  }
}

// Triangles naming vertices their object does not have would send the game
// (and the tree) outside the vertex array: they are left out, with a warning
// per object.
TEST(CollisionExport, TrianglesWithCornersOutsideTheirObjectAreLeftOut) {
  CollisionRun run;
  run.Add("TRKASPH_bad", {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, {{0, 1, 5}, {0, 1, 2}, {-1, 0, 1}});
  run.Add("WLLCONC_bad", {V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, {{0, 3, 2}});
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(LogCaptureCount("WARNING: 2 triangles of TRKASPH_bad"), 1);
  EXPECT_EQ(LogCaptureCount("WARNING: 1 triangles of WLLCONC_bad"), 1);
  TrpFile f;
  ASSERT_EQ(run.Read(f), "");
  EXPECT_EQ(f.triangles, (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(f.WallTriangleCount(), 0);
  EXPECT_EQ(f.WallVertexCount(), 3);
}

// With the merge switch the vertices are welded before they are gathered.
TEST(CollisionExport, MergeWeldsBeforeGathering) {
  for (int merge : {0, 1}) {
    SCOPED_TRACE(merge);
    CollisionRun run;
    run.options.merge = merge;
    run.options.mergeDistance = 0.01f;
    run.Add("TRKASPH", {V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 0), V(1.001f, 0, 1), V(0, 0, 1)},
            {{0, 1, 2}, {3, 4, 5}});
    ASSERT_EQ(run.Run(), 0);
    TrpFile f;
    ASSERT_EQ(run.Read(f), "");
    EXPECT_EQ(f.VertexCount(), merge ? 4 : 6);
    std::set<Triple> triangles;
    for (int t = 0; t < f.TriangleCount(); ++t) triangles.insert(Triple(f.triangles[3 * t], f.triangles[3 * t + 1], f.triangles[3 * t + 2]));
    EXPECT_EQ(triangles, merge ? (std::set<Triple>{{0, 2, 1}, {0, 3, 2}}) : (std::set<Triple>{{0, 2, 1}, {3, 5, 4}}));
  }
}

TEST(CollisionExport, ExtensionRule) {
  struct Case {
    const char* output;
    const char* written;
    bool warns;
  };
  const Case cases[] = {{"track.dat", "track.trp", true}, {"track.TRP", "track.trp", false},
                        {"track", "track.trp", true},     {"track.trp", "track.trp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    CollisionRun run;
    run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles);
    ASSERT_EQ(run.Run(std::string("out/") + c.output), 1) << "no folder out/ yet";
    run.dir.Write("out/keep", "x");
    ASSERT_EQ(run.Run(std::string("out/") + c.output), 0);
    EXPECT_EQ(ListFolder(run.dir.File("out")), (std::vector<std::string>{"keep", c.written}));
    EXPECT_EQ(LogCaptureCount("WARNING:: extension corrected"), c.warns ? 1 : 0);
  }
}

// A file that cannot be written is a failure the caller hears of (result 1,
// an ERROR line naming it); the track code is logged all the same.
TEST(CollisionExport, UnwritableTargetIsAFailure) {
  CollisionRun run;
  run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles);
  WriteFileBytes(run.dir.File("file"), Bytes{1});
  for (const std::string name : {"missing/track.trp", "file/track.trp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run.Run(name), 1);
    ASSERT_EQ(LogCaptureCount("ERROR: "), 1);
    EXPECT_NE(LogCaptureLines()[0].find(run.dir.File(name)), std::string::npos);
    EXPECT_EQ(CollisionRun::LoggedCode().size(), 28u);
  }
  EXPECT_EQ(ListFolder(run.dir.path()), std::vector<std::string>{"file"});
}

#ifndef _WIN32
// In the child process: writes past 100 bytes fail; exits 0 when the export
// failed with an ERROR line naming the file.
void RunWithFullDisk(CollisionRun& run) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{100, 100};
  setrlimit(RLIMIT_FSIZE, &limit);
  const int result = run.Run();
  const bool ok = result == 1 && LogCaptureCount(("ERROR: cannot write output file " + run.dir.File("track.trp")).c_str()) == 1;
  std::exit(ok ? 0 : 1);
}
#endif

// A full disk: the older file stays as it was and nothing is left beside it.
TEST(CollisionExportDeathTest, FullDiskKeepsTheOlderFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to stand in for a full disk";
#else
  CollisionRun run;
  run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles);
  run.Add("SOFTHAYB", QuadVertices(0, 0), kQuadTriangles);
  WriteFileBytes(run.dir.File("track.trp"), Bytes{'o', 'l', 'd'});
  EXPECT_EXIT(RunWithFullDisk(run), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(run.dir.File("track.trp")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ListFolder(run.dir.path()), std::vector<std::string>{"track.trp"});
#endif
}

// Export type 3 of the dispatcher runs this export once the track builder is
// installed: the unit scale applies first, the result comes back.
TEST(CollisionExport, DispatcherRunsItForType3) {
  TrackInstallExports();
  CollisionRun run;
  run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles);
  run.scene.unitScale = 0.5f;
  run.scene.objectCount = run.table.count();
  run.scene.objects = run.table.data();
  run.options.type = kExportCollision;
  ASSERT_EQ(CoreDispatchExport(run.scene, run.options, run.dir.File("t.dat").c_str(), "", LogCaptureMessage), 0);
  TrpFile f;
  ASSERT_EQ(run.Read(f, "t.trp"), "");
  ExpectPoint(&f.vertices[3 * 2], 0.5f, 0, 0.5f);
  EXPECT_EQ(CollisionRun::LoggedCode().size(), 28u);

  WriteFileBytes(run.dir.File("file"), Bytes{1});
  EXPECT_EQ(CoreDispatchExport(run.scene, run.options, run.dir.File("file/t").c_str(), "", LogCaptureMessage), 1);
}

// The same scene exported twice (the second time on the same, now baked,
// scene record) gives the same file; the working state of the first export
// is replaced, not leaked.
TEST(CollisionExport, ExportingAgainGivesTheSameFile) {
  CollisionRun run;
  run.Add("TRKASPH", QuadVertices(0, 0), kQuadTriangles).worldMatrix = Translation(1, 2, 3);
  run.Add("WLLCONC", QuadVertices(1, 1), kQuadTriangles);
  run.Add("SOFTHAYB", QuadVertices(2, 2), kQuadTriangles).worldMatrix = Translation(4, 5, 6);
  ASSERT_EQ(run.Run("a.trp"), 0);
  const std::string code = CollisionRun::LoggedCode();
  ASSERT_EQ(run.Run("b.trp"), 0);
  EXPECT_EQ(ReadFileBytes(run.dir.File("a.trp")), ReadFileBytes(run.dir.File("b.trp")));
  EXPECT_EQ(CollisionRun::LoggedCode(), code);
}

}  // namespace
