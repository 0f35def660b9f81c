// Same scene, same files: the character of character.h read by the plug-in
// from the in-memory host and by fbx2qvt from the same scene written as FBX
// must give the same mesh file and the same animation file, where the two
// front ends are meant to agree.
//
// Run as three steps (ctest orders them): "--write" writes the FBX file, its
// texture and the two parameters files into the folder; fbx2qvt converts the
// FBX file twice (mesh, animation); then this program's tests export the host
// scene through the plug-in's reading and the export core and compare.
//
// Where the two differ by design, and how the comparison allows for it:
// - the plug-in records the host's root node ("Scene Root") as object 0 and
//   the top nodes as its children; fbx2qvt never records the FBX root, so its
//   top nodes are roots. Objects and tracks are matched by name; the root's
//   object and track are the plug-in's alone.
// - fbx2qvt starts the materials with a default white one; unused, the export
//   removes it.
// - untextured material colours: the plug-in takes ambient and diffuse, the
//   converter the diffuse colour (times its factor) for both: the scene's
//   materials have ambient equal to diffuse.
// - fbx2qvt reads no vertex colours (every corner white); the scene has none.
// - normals: fbx2qvt may keep the file's normals and derives smoothing
//   groups from them; the plug-in always computes normals and reads the
//   host's smoothing groups. Both exports here compute normals without
//   smoothing groups.
// - sample times: the plug-in samples at whole host ticks, fbx2qvt at f32
//   seconds, so samples agree to rounding, not bit for bit; so do positions
//   (the FBX reader works in double precision, the host in float).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "character.h"
#include "common/anm_file.h"
#include "common/qvt_file.h"
#include "common/scratch_dir.h"
#include "core/anim/anim.h"
#include "core/export/core_entry.h"
#include "core/scene_fill.h"
#include "core/scene_setup.h"
#include "plugin/plugin_anim.h"
#include "plugin/plugin_hierarchy.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_tables.h"
#include "plugin/plugin_walk.h"
#include "platform/max/max_host.h"
#include "support/memory.h"

namespace {

const std::string kFolder = std::string(QVT_SAME_SCENE_DIR) + "/";
constexpr float kTolerance = 1e-5f;

std::vector<std::string> gLog;
void KeepLine(const char* line) { gLog.emplace_back(line); }

// The plug-in's reading and export of the character, as its export driver
// runs them: tables, walk from the root at the host's time, sampling for an
// animation export, hierarchy, weights and bones, then the export core on the
// tables.
void ExportWithPlugin(int type, const std::string& output) {
  HostResetSettings();
  HostScene scene("Scene Root");
  BuildCharacterScene(scene, kFolder);
  gLog.clear();
  PluginSetLogSink(KeepLine);
  ExportOptions options;
  std::memset(&options, 0, sizeof(options));
  SceneInitPluginOptions(options);
  options.type = type;
  options.smoothingGroups = 0;

  ASSERT_EQ(PluginInitSceneTables(), 0);
  PluginSceneTables& t = PluginTables();
  INode* root = nullptr;
  ASSERT_EQ(PluginFindRootNode(scene.Export()->theScene, &root), 0);
  const float unitScale = static_cast<float>(GetMasterScale(kUnitsMeters));
  ASSERT_EQ(PluginWalkNode(scene.Host()->GetTime(), root, 0), 0);
  if (type == kExportAnimation) {
    PluginSampleAnimations(scene.Host(), options.sampleRate, options.animationName, options.animationSplit,
                           options.animationConfig);
  }
  PluginLinkHierarchy();
  if (type == kExportAnimation) {
    AnimReadWeights(options.animationConfig, t.objectCount, t.objects, t.animationCount, t.animations);
  }
  SceneResolveBones(t.bones, t.objectCount, t.objects, PluginLogMessage);

  ExportScene exportScene;
  SceneFillExport(exportScene, t, unitScale);
  std::filesystem::create_directories(kFolder + "max");
  CoreRunExport(exportScene, options, output.c_str(), "", PluginLogMessage);
  PluginFreeSceneTables();
  PluginSetLogSink(nullptr);
  HostResetSettings();
  for (const std::string& line : gLog) {
    EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
    EXPECT_NE(line.rfind("WARNING", 0), 0u) << line;
  }
  EXPECT_EQ(scene.temporariesMade(), scene.temporariesDeleted());
  EXPECT_EQ(scene.badDeletes(), 0);
}

void ExpectNear(const float* a, const float* b, size_t count, const std::string& what) {
  for (size_t i = 0; i < count; ++i) EXPECT_NEAR(a[i], b[i], kTolerance) << what << " [" << i << "]";
}

void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  ExpectNear(a.data(), b.data(), a.size(), what);
}

// The object of that name in a body; null when none.
const QvtObject* Named(const QvtBody& body, const std::string& name) {
  for (const QvtObject& o : body.objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// The name of an object index of the body ("" for none or out of range).
std::string NameAt(const QvtBody& body, int index) {
  return index >= 0 && index < static_cast<int>(body.objects.size()) ? body.objects[static_cast<size_t>(index)].name
                                                                      : "";
}

// The parent's name; the plug-in's root object counts as none.
std::string ParentName(const QvtBody& body, const QvtObject& o) {
  const std::string name = o.parent > 0 ? NameAt(body, o.parent - 1) : "";
  return name == "Scene Root" ? "" : name;
}

TEST(SameScene, MeshFile) {
  const std::string ours = kFolder + "max/character.qvt";
  ExportWithPlugin(kExportMesh, ours);
  QvtFile max, fbx;
  ASSERT_EQ(QvtReadFile(ours, max), "");
  ASSERT_EQ(QvtReadFile(kFolder + "fbx2qvt/character.qvt", fbx), "");
  const QvtBody& a = max.part0;
  const QvtBody& b = fbx.part0;

  // Materials: the default white one of fbx2qvt is gone; the rest agree.
  ASSERT_EQ(a.materials.size(), b.materials.size());
  ASSERT_EQ(a.materials.size(), 5u);
  for (size_t m = 0; m < a.materials.size(); ++m) {
    const std::string what = "material " + std::to_string(m);
    EXPECT_EQ(a.materials[m].flags, b.materials[m].flags) << what;
    ExpectNear(a.materials[m].color1, b.materials[m].color1, 3, what);
    ExpectNear(a.materials[m].color2, b.materials[m].color2, 3, what);
    EXPECT_EQ(a.materials[m].diffuse, b.materials[m].diffuse) << what;
    EXPECT_EQ(a.materials[m].opacity, b.materials[m].opacity) << what;
    EXPECT_EQ(a.materials[m].specular, b.materials[m].specular) << what;
  }
  ASSERT_EQ(max.bitmaps.size(), 1u);
  ASSERT_EQ(fbx.bitmaps.size(), 1u);
  EXPECT_EQ(max.bitmaps[0].name, fbx.bitmaps[0].name);
  EXPECT_EQ(max.bitmaps[0].pixels, fbx.bitmaps[0].pixels);

  // Vertex streams and triangles.
  ASSERT_EQ(a.vertexCount, b.vertexCount);
  ASSERT_GT(a.vertexCount, 0);
  EXPECT_EQ(a.indices, b.indices);
  ExpectNear(a.positions, b.positions, "positions");
  ExpectNear(a.uv1, b.uv1, "uv1");
  ExpectNear(a.uv2, b.uv2, "uv2");
  ExpectNear(a.colors, b.colors, "colours");
  ExpectNear(a.normals, b.normals, "normals");
  ExpectNear(a.tangents, b.tangents, "tangents");
  ExpectNear(a.boundsMin, b.boundsMin, 3, "bounds");
  ExpectNear(a.boundsMax, b.boundsMax, 3, "bounds");

  // Objects by name: the plug-in has the root besides.
  ASSERT_EQ(a.objects.size(), b.objects.size() + 1);
  EXPECT_EQ(a.objects[0].name, "Scene Root");
  for (const QvtObject& theirs : b.objects) {
    const QvtObject* mine = Named(a, theirs.name);
    ASSERT_NE(mine, nullptr) << theirs.name;
    const std::string& what = theirs.name;
    EXPECT_EQ(mine->flags, theirs.flags) << what;
    ExpectNear(mine->local, theirs.local, 16, what + " local");
    ExpectNear(mine->inverseBind, theirs.inverseBind, 16, what + " inverse bind");
    EXPECT_EQ(ParentName(a, *mine), ParentName(b, theirs)) << what;
    std::vector<std::string> myChildren, theirChildren;
    for (int c : mine->children) myChildren.push_back(NameAt(a, c));
    for (int c : theirs.children) theirChildren.push_back(NameAt(b, c));
    EXPECT_EQ(myChildren, theirChildren) << what;
    EXPECT_EQ(mine->vertexCount, theirs.vertexCount) << what;
    EXPECT_EQ(mine->firstVertex, theirs.firstVertex) << what;
    ASSERT_EQ(mine->batches.size(), theirs.batches.size()) << what;
    for (size_t k = 0; k < mine->batches.size(); ++k) {
      EXPECT_EQ(mine->batches[k].material, theirs.batches[k].material) << what;
      EXPECT_EQ(mine->batches[k].flags, theirs.batches[k].flags) << what;
      EXPECT_EQ(mine->batches[k].firstTriangle, theirs.batches[k].firstTriangle) << what;
      EXPECT_EQ(mine->batches[k].triangleCount, theirs.batches[k].triangleCount) << what;
      EXPECT_EQ(mine->batches[k].firstVertex, theirs.batches[k].firstVertex) << what;
      EXPECT_EQ(mine->batches[k].vertexCount, theirs.batches[k].vertexCount) << what;
    }
    ASSERT_EQ(mine->skins.size(), theirs.skins.size()) << what;
    for (size_t v = 0; v < mine->skins.size(); ++v) {
      const QvtSkin& s = mine->skins[v];
      const QvtSkin& o = theirs.skins[v];
      ASSERT_EQ(s.count, o.count) << what << " vertex " << v;
      for (int k = 0; k < s.count; ++k) {
        EXPECT_EQ(NameAt(a, s.bones[k]), NameAt(b, o.bones[k])) << what << " vertex " << v;
        EXPECT_NEAR(s.weights[k], o.weights[k], kTolerance) << what << " vertex " << v;
      }
      ExpectNear(s.bindPosition, o.bindPosition, 3, what + " bind position");
    }
  }
  // The body is skinned to the Skin's three bones.
  const QvtObject* body = Named(a, "Body");
  ASSERT_NE(body, nullptr);
  ASSERT_FALSE(body->skins.empty());
  EXPECT_EQ(NameAt(a, body->skins[0].bones[0]), "Bip01");
}

TEST(SameScene, AnimationFile) {
  const std::string ours = kFolder + "max/character.anm";
  ExportWithPlugin(kExportAnimation, ours);
  std::vector<AnmAnimation> max, fbx;
  ASSERT_EQ(AnmReadFile(ours, max), "");
  ASSERT_EQ(AnmReadFile(kFolder + "fbx2qvt/character.anm", fbx), "");
  ASSERT_EQ(max.size(), 1u);
  ASSERT_EQ(fbx.size(), 1u);
  EXPECT_EQ(max[0].name, fbx[0].name);
  ASSERT_EQ(max[0].sampleCount, 21);
  ASSERT_EQ(fbx[0].sampleCount, 21);
  ASSERT_EQ(max[0].tracks.size(), fbx[0].tracks.size() + 1);
  EXPECT_EQ(max[0].tracks[0].name, "Scene Root");
  for (const AnmTrack& theirs : fbx[0].tracks) {
    const AnmTrack* mine = nullptr;
    for (const AnmTrack& t : max[0].tracks) {
      if (t.name == theirs.name) mine = &t;
    }
    ASSERT_NE(mine, nullptr) << theirs.name;
    EXPECT_EQ(mine->weight, theirs.weight) << theirs.name;
    for (int k = 0; k < 21; ++k) {
      const AnmKey& p = mine->keys[static_cast<size_t>(k)];
      const AnmKey& q = theirs.keys[static_cast<size_t>(k)];
      const std::string what = theirs.name + " sample " + std::to_string(k);
      // q and -q are the same turn.
      const float sign = p.rotation[0] * q.rotation[0] + p.rotation[1] * q.rotation[1] +
                                 p.rotation[2] * q.rotation[2] + p.rotation[3] * q.rotation[3] <
                                 0
                             ? -1.0f
                             : 1.0f;
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.rotation[c], sign * q.rotation[c], kTolerance) << what;
      ExpectNear(p.translation, q.translation, 3, what);
    }
  }
  // The character moves: the hips' last sample is not their first.
  const AnmTrack& hips = max[0].tracks[1];
  EXPECT_EQ(hips.name, "Bip01");
  EXPECT_GT(std::fabs(hips.keys[20].translation[2] - hips.keys[0].translation[2]), 0.4f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--write") {
    std::filesystem::create_directories(kFolder + "fbx2qvt");
    WriteCharacterTexture(kFolder);
    const std::string text = CharacterFbxText(kFolder);
    WriteFileBytes(kFolder + "character.fbx", std::vector<unsigned char>(text.begin(), text.end()));
    const std::string mesh = "[params]\ntype=0\nuse_normals=0\nuse_smgroups=0\n";
    const std::string anim = "[params]\ntype=4\nuse_normals=0\nuse_smgroups=0\n";
    WriteFileBytes(kFolder + "mesh.ini", std::vector<unsigned char>(mesh.begin(), mesh.end()));
    WriteFileBytes(kFolder + "anim.ini", std::vector<unsigned char>(anim.begin(), anim.end()));
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
