// fbx2qvt from end to end over real FBX files: every file converts (mesh
// and animation export) without a crash; the broken ones end with exit code
// 2 and an ERROR line or convert what is sound; the binary and ASCII files of
// one scene give the same .qvt bytes; the .qvt of a scene with a reference
// .obj lands on the reference's world positions; and the .anm of an animated
// scene, applied through its skin, lands on the references at frame N.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/qvt_file.h"
#include "common/scratch_dir.h"
#include "fbx2qvt/conv_walk.h"
#include "fixtures/conv_mesh_fixture.h"
#include "fixtures/e2e_fixture.h"
#include "platform/fbx/scene/fbx_graph.h"
#include "platform/fbx/fbxsdk.h"

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Files made to be broken or hostile.
bool IsBroken(const std::string& name) {
  return Contains(name, "fail") || Contains(name, "nan") || Contains(name, "bad_index") || Contains(name, "cycle");
}

// "maya_cube_7500_binary.fbx" -> scene "maya_cube", version "7500",
// encoding "binary" (a suffix after the encoding, as in "_spin", stays with
// the encoding).
struct SceneName {
  std::string scene, version, encoding;
};
SceneName SplitName(const std::string& file) {
  SceneName n;
  std::string stem = file.substr(0, file.size() - 4);
  for (const char* encoding : {"_binary", "_ascii"}) {
    const size_t at = stem.rfind(encoding);
    if (at == std::string::npos) continue;
    n.encoding = stem.substr(at + 1);
    stem = stem.substr(0, at);
    const size_t version = stem.rfind('_');
    if (version != std::string::npos) {
      n.version = stem.substr(version + 1);
      n.scene = stem.substr(0, version);
    }
    break;
  }
  if (n.scene.empty()) n.scene = stem;
  return n;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) { return E2eTestName(info.param); }

// The input copied into a scratch folder (the reader may write embedded
// media beside it, and outputs land there too).
std::string Stage(const ScratchDir& dir, const std::string& path) {
  const std::string copy = dir.File(E2eFileName(path));
  WriteFileBytes(copy, ReadFileBytes(path));
  return copy;
}

std::string AnimationParams(const ScratchDir& dir, const std::string& config = "") {
  std::string text = "[params]\ntype=4\n";
  if (!config.empty()) text += "[animation]\nsplit=1\nconfig=" + config + "\n";
  const std::string path = dir.File("params.ini");
  WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  return path;
}

class E2eEveryFile : public testing::TestWithParam<std::string> {};

TEST_P(E2eEveryFile, ConvertsToMeshAndAnimation) {
  const std::string& path = GetParam();
  const std::string name = E2eFileName(path);
  ScratchDir dir;
  const std::string input = Stage(dir, path);

  const E2eRun mesh = E2eRunProgram({input, dir.File("out.qvt")});
  const E2eRun anim = E2eRunProgram({input, dir.File("out.anm"), AnimationParams(dir)});
  for (const E2eRun* run : {&mesh, &anim}) {
    if (IsBroken(name) && run->exitCode == 2) {
      EXPECT_GE(run->Count("ERROR: "), 1) << "a failed run says why";
      continue;
    }
    EXPECT_EQ(run->exitCode, 0) << (run == &mesh ? "mesh" : "animation");
  }
  if (mesh.exitCode == 0) {
    QvtFile qvt;
    EXPECT_EQ(QvtReadFile(dir.File("out.qvt"), qvt), "");
  }
  if (anim.exitCode == 0) {
    std::vector<E2eAnimation> animations;
    ASSERT_EQ(E2eReadAnm(dir.File("out.anm"), animations), "");
    for (const E2eAnimation& a : animations) {
      for (const E2eTrack& t : a.tracks) {
        for (const E2eKey& k : t.keys) {
          const float length = std::sqrt(k.rotation[0] * k.rotation[0] + k.rotation[1] * k.rotation[1] +
                                         k.rotation[2] * k.rotation[2] + k.rotation[3] * k.rotation[3]);
          ASSERT_NEAR(length, 1.0f, 1e-3f) << t.name;
          for (float v : k.translation) ASSERT_TRUE(std::isfinite(v)) << t.name;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, E2eEveryFile, testing::ValuesIn(E2eSceneFiles()), TestName);

// Scenes whose ASCII files hold their numbers to 15 significant digits where
// the binary files hold the exact doubles: values that come out of
// cancellation near zero (1e-15 beside 1) differ in their last bits.
const char* const kRoundedAscii[] = {"max_geometry_transform"};

// Two mesh files alike but for such last bits: the same size, and every
// 4-byte word the same, or both normal floats within 1e-6 of each other
// (relative to 1 or to their size).
::testing::AssertionResult AlikeBarLastBits(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t at = 0; at + 4 <= a.size(); at += 4) {
    uint32_t wa, wb;
    std::memcpy(&wa, &a[at], 4);
    std::memcpy(&wb, &b[at], 4);
    if (wa == wb) continue;
    float fa, fb;
    std::memcpy(&fa, &wa, 4);
    std::memcpy(&fb, &wb, 4);
    const bool normal = std::isnormal(fa) && std::isnormal(fb);
    if (!normal || std::fabs(fa - fb) > 1e-6 * std::max(1.0f, std::fabs(fa))) {
      return ::testing::AssertionFailure() << "word at " << at << ": " << fa << " and " << fb;
    }
  }
  for (size_t at = a.size() & ~size_t{3}; at < a.size(); ++at) {
    if (a[at] != b[at]) return ::testing::AssertionFailure() << "byte at " << at;
  }
  return ::testing::AssertionSuccess();
}

// The binary and ASCII files of one scene and version: the same .qvt bytes.
TEST(E2eEncodings, BinaryAndAsciiGiveTheSameMeshFile) {
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& path : E2eSceneFiles()) {
    const SceneName n = SplitName(E2eFileName(path));
    if (IsBroken(n.scene) || n.encoding.empty()) continue;
    // The encoding may carry a suffix ("binary_spin"): group by it too.
    const size_t cut = n.encoding.find('_');
    const std::string suffix = cut == std::string::npos ? "" : n.encoding.substr(cut);
    groups[n.scene + "_" + n.version + suffix].push_back(path);
  }
  int pairs = 0;
  for (const auto& group : groups) {
    if (group.second.size() != 2) continue;
    ScratchDir dir;
    std::vector<std::vector<unsigned char>> outputs;
    for (const std::string& path : group.second) {
      const std::string output = dir.File(SplitName(E2eFileName(path)).encoding + ".qvt");
      ASSERT_EQ(E2eRunProgram({Stage(dir, path), output}).exitCode, 0) << path;
      outputs.push_back(ReadFileBytes(output));
    }
    EXPECT_FALSE(outputs[0].empty()) << group.first;
    const std::string scene = SplitName(E2eFileName(group.second[0])).scene;
    const bool rounded = std::find(std::begin(kRoundedAscii), std::end(kRoundedAscii), scene) != std::end(kRoundedAscii);
    if (rounded) {
      EXPECT_TRUE(AlikeBarLastBits(outputs[0], outputs[1])) << group.first;
    } else {
      EXPECT_TRUE(outputs[0] == outputs[1]) << group.first;
    }
    ++pairs;
  }
  EXPECT_GE(pairs, 20);
}

// Files older than FBX 6 are read into the same scene as newer saves of it:
// the hand-made rig (hierarchy, ByPolygon materials, a texture, a skin, a
// blend shape, an animated take) gives the same mesh and animation files in
// its 5.8 and 6.1 layouts, log lines and all; 3ds Max 2009's cube (5.8 and
// 6.1, binary and ASCII) lands on the same world positions with the same
// material colours. The 5.8 cube's material has no texture: that exporter
// kept the image in the file's media and linked it to nothing.
TEST(E2eVersions, OldLayoutConvertsAsTheNewerSave) {
  std::vector<std::vector<unsigned char>> files[2];
  std::vector<std::string> logs[2];
  for (int v = 0; v < 2; ++v) {
    ScratchDir dir;
    MeshWriteTga(dir.File("checker.tga"), 4, 4);
    const std::string input = Stage(dir, E2eDataFile(v == 0 ? "handmade_rig_5800_ascii.fbx" : "handmade_rig_6100_ascii.fbx"));
    const E2eRun mesh = E2eRunProgram({input, dir.File("out.qvt")});
    const E2eRun anim = E2eRunProgram({input, dir.File("out.anm"), AnimationParams(dir)});
    for (const E2eRun* run : {&mesh, &anim}) {
      EXPECT_EQ(run->exitCode, 0);
      EXPECT_EQ(run->Count("ERROR: "), 0);
      EXPECT_EQ(run->Count("WARNING: "), 0);
      for (std::string line : run->log) {
        // The staged input's folder differs from run to run.
        const size_t at = line.find(dir.path());
        if (at != std::string::npos) line.replace(at, dir.path().size(), "<dir>/");
        logs[v].push_back(line);
      }
    }
    files[v] = {ReadFileBytes(dir.File("out.qvt")), ReadFileBytes(dir.File("out.anm"))};
    QvtFile qvt;
    ASSERT_EQ(QvtReadFile(dir.File("out.qvt"), qvt), "");
    ASSERT_EQ(qvt.bitmaps.size(), 1u);  // the checker, on the Paint material
    ASSERT_EQ(qvt.part0.materials.size(), 2u);
    std::vector<E2eAnimation> animations;
    ASSERT_EQ(E2eReadAnm(dir.File("out.anm"), animations), "");
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0].sampleCount, 21);
  }
  EXPECT_TRUE(files[0][0] == files[1][0]) << "mesh files differ";
  EXPECT_TRUE(files[0][1] == files[1][1]) << "animation files differ";
  EXPECT_EQ(logs[0], logs[1]);

  std::vector<E2ePoint> reference;
  std::vector<QvtMaterial> referenceMaterials;
  for (const char* name : {"max2009_cube_texture_6100_ascii.fbx", "max2009_cube_texture_6100_binary.fbx",
                           "max2009_cube_texture_5800_ascii.fbx", "max2009_cube_texture_5800_binary.fbx"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string input = Stage(dir, E2eDataFile(name));
    ASSERT_EQ(E2eRunProgram({input, dir.File("out.qvt")}).exitCode, 0);
    QvtFile qvt;
    ASSERT_EQ(QvtReadFile(dir.File("out.qvt"), qvt), "");
    const std::vector<E2ePoint> points = E2eQvtWorldPositions(qvt, E2eUnitScale(input));
    ASSERT_EQ(points.size(), 24u);
    if (reference.empty()) {
      reference = points;
      referenceMaterials = qvt.part0.materials;
      continue;
    }
    EXPECT_LE(E2ePointSetDistance(points, reference), 1e-4 * E2eSize(reference));
    ASSERT_EQ(qvt.part0.materials.size(), referenceMaterials.size());
    for (size_t m = 0; m < referenceMaterials.size(); ++m) {
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(qvt.part0.materials[m].color2[k], referenceMaterials[m].color2[k]);
    }
  }
}

// References that do not hold what their names say (see the data README).
// The two Blender 3.4 references are swapped and written in metres, while
// the FBX files are in centimetres: the z-up file is compared with the other
// reference scaled by 100; the y-up file's reference (blender_340_z_up.obj)
// holds only its cube, not its cone, so the file has no usable reference.
struct ReferenceFix {
  const char* obj;  // the reference to use; null: none
  double scale;     // reference units to file units
};
const std::map<std::string, ReferenceFix> kReferenceFixes = {
    {"blender_340_z_up", {"blender_340_y_up.obj", 100.0}},
    {"blender_340_y_up", {nullptr, 0.0}},
};

struct ReferenceCase {
  std::string fbx, obj;
  double scale;
};

std::vector<ReferenceCase> ReferenceCases() {
  std::vector<ReferenceCase> cases;
  for (const std::string& path : E2eSceneFiles()) {
    const SceneName n = SplitName(E2eFileName(path));
    std::string obj = n.scene + ".obj";
    double scale = 1.0;
    const auto fix = kReferenceFixes.find(n.scene);
    if (fix != kReferenceFixes.end()) {
      if (!fix->second.obj) continue;
      obj = fix->second.obj;
      scale = fix->second.scale;
    }
    if (FileExists(E2eDataFile(obj))) cases.push_back({path, E2eDataFile(obj), scale});
  }
  return cases;
}

class E2eReference : public testing::TestWithParam<ReferenceCase> {};

void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << E2eFileName(c.fbx); }

TEST_P(E2eReference, WorldPositionsMatchTheReference) {
  const ReferenceCase& c = GetParam();
  ScratchDir dir;
  ASSERT_EQ(E2eRunProgram({Stage(dir, c.fbx), dir.File("out.qvt")}).exitCode, 0);
  QvtFile qvt;
  ASSERT_EQ(QvtReadFile(dir.File("out.qvt"), qvt), "");
  const float unitScale = E2eUnitScale(c.fbx);
  ASSERT_GT(unitScale, 0.0f);
  const std::vector<E2ePoint> converted = E2eQvtWorldPositions(qvt, unitScale);
  std::vector<E2ePoint> reference = E2eReadObj(c.obj);
  ASSERT_FALSE(reference.empty());
  for (E2ePoint& p : reference) p = {p.x * c.scale, p.y * c.scale, p.z * c.scale};
  const double size = E2eSize(reference);
  EXPECT_LE(E2ePointSetDistance(converted, reference), 1e-3 * size) << "reference size " << size;
}

INSTANTIATE_TEST_SUITE_P(Files, E2eReference, testing::ValuesIn(ReferenceCases()),
                         [](const testing::TestParamInfo<ReferenceCase>& info) { return E2eTestName(info.param.fbx); });

// --- Animation against the references at frame N --------------------------

// An FBX file imported for reading what the test needs beside the output.
struct Imported {
  FbxManager* manager;
  FbxScene* scene = nullptr;
  explicit Imported(const std::string& path) : manager(FbxManager::Create()) {
    FbxIOSettings* settings = FbxIOSettings::Create(manager, IOSROOT);
    settings->SetBoolProp(IMP_FBX_EXTRACT_EMBEDDED_DATA, false);
    manager->SetIOSettings(settings);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (importer->Initialize(path.c_str(), -1, settings)) {
      scene = FbxScene::Create(manager, "reference");
      if (!importer->Import(scene)) scene = nullptr;
    }
    importer->Destroy();
  }
  ~Imported() { manager->Destroy(); }
  Imported(const Imported&) = delete;
  Imported& operator=(const Imported&) = delete;
};

// The column-vector matrix of a key: its rotation is the conjugate of the
// rotation the matrix applies (the animation file's sense), then the
// translation.
Mat44 KeyMatrix(const E2eKey& key) {
  const float x = -key.rotation[0], y = -key.rotation[1], z = -key.rotation[2], w = key.rotation[3];
  Mat44 m;
  Mat44Identity(m);
  m.m[0] = 1 - 2 * (y * y + z * z), m.m[1] = 2 * (x * y - z * w), m.m[2] = 2 * (x * z + y * w);
  m.m[4] = 2 * (x * y + z * w), m.m[5] = 1 - 2 * (x * x + z * z), m.m[6] = 2 * (y * z - x * w);
  m.m[8] = 2 * (x * z - y * w), m.m[9] = 2 * (y * z + x * w), m.m[10] = 1 - 2 * (x * x + y * y);
  m.m[3] = key.translation[0], m.m[7] = key.translation[1], m.m[11] = key.translation[2];
  return m;
}

// World matrix of a node at sample k of an animation: the keys of its track
// and of its ancestors' tracks composed, translation back in file units.
bool TrackWorld(const E2eAnimation& animation, FbxNode* node, int k, float unitScale, Mat44& out) {
  Mat44Identity(out);
  bool found = false;
  for (FbxNode* n = node; n; n = n->GetParent()) {
    const E2eTrack* track = nullptr;
    for (const E2eTrack& t : animation.tracks) {
      if (t.name == n->GetName()) track = &t;
    }
    if (!track) break;
    found = true;
    Mat44 local = KeyMatrix(track->keys[static_cast<size_t>(k)]), composed;
    Mat44Multiply(composed, local, out);
    out = composed;
  }
  out.m[3] /= unitScale, out.m[7] /= unitScale, out.m[11] /= unitScale;
  return found;
}

// A game-space matrix (column vectors, mirrored in z) as an FBX matrix
// (rows are the axes, row 3 the translation) of the file's space.
FbxAMatrix ToFbx(const Mat44& m) {
  FbxAMatrix out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double v = ((r == 2) != (c == 2)) ? -m.m[4 * r + c] : m.m[4 * r + c];
      out[c][r] = v;
    }
  }
  return out;
}

// A 4x4 matrix record of a cluster ("Transform"), as stored:
// row by row, translation in the last row.
bool ReadMatrix(const fbx::Object& cluster, const char* name, FbxAMatrix& out) {
  const fbx::Node* node = fbx::NodeFindChild(*cluster.node, name);
  std::vector<double> values;
  if (node) fbx::NodeGetDoubles(*node, values);
  if (values.size() != 16) return false;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[r][c] = values[static_cast<size_t>(4 * r + c)];
  }
  return true;
}

// The skinned meshes of the scene at sample k of the animation, in the file's
// space and units, skinned as the file binds them: vertex = sum of weight x
// bone world at k (from the animation file) x the cluster's "Transform"
// (mesh space to bone space at bind) x geometric transform x control point,
// weights normalised.
std::vector<E2ePoint> SkinnedPositions(FbxScene* scene, const E2eAnimation& animation, int k, float unitScale) {
  const fbx::Graph& graph = *scene->GetGraph();
  std::map<std::string, FbxAMatrix> binds;  // by bone name
  for (const fbx::Object& o : graph.objects) {
    if (o.element != "Deformer" || o.subClass != "Cluster") continue;
    FbxAMatrix bind;
    const std::vector<const fbx::Object*> links = fbx::ObjectChildren(graph, &o, "Model");
    if (links.size() == 1 && ReadMatrix(o, "Transform", bind)) binds[links[0]->name] = bind;
  }
  std::vector<E2ePoint> points;
  for (int i = 1; i < scene->GetNodeCount(); ++i) {
    FbxNode* node = scene->GetNode(i);
    FbxMesh* mesh = node->GetMesh();
    if (!mesh || mesh->GetDeformerCount(FbxDeformer::eSkin) == 0) continue;
    const FbxSkin* skin = static_cast<const FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
    const FbxAMatrix geometric(node->GetGeometricTranslation(FbxNode::eSourcePivot),
                               node->GetGeometricRotation(FbxNode::eSourcePivot),
                               node->GetGeometricScaling(FbxNode::eSourcePivot));
    const int count = mesh->GetControlPointsCount();
    std::vector<E2ePoint> sum(static_cast<size_t>(count), E2ePoint{0, 0, 0});
    std::vector<double> weight(static_cast<size_t>(count), 0.0);
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
      const FbxCluster* cluster = skin->GetCluster(c);
      const auto bind = binds.find(cluster->GetLink()->GetName());
      if (bind == binds.end()) {
        ADD_FAILURE() << "no bind matrices for " << cluster->GetLink()->GetName();
        continue;
      }
      Mat44 now;
      if (!TrackWorld(animation, cluster->GetLink(), k, unitScale, now)) {
        ADD_FAILURE() << "no track for " << cluster->GetLink()->GetName();
      }
      const FbxAMatrix move = ToFbx(now) * bind->second * geometric;
      for (int e = 0; e < cluster->GetControlPointIndicesCount(); ++e) {
        const int v = cluster->GetControlPointIndices()[e];
        const double w = cluster->GetControlPointWeights()[e];
        const FbxVector4 p = move.MultT(mesh->GetControlPoints()[v]);
        sum[static_cast<size_t>(v)] = {sum[static_cast<size_t>(v)].x + w * p[0], sum[static_cast<size_t>(v)].y + w * p[1],
                                       sum[static_cast<size_t>(v)].z + w * p[2]};
        weight[static_cast<size_t>(v)] += w;
      }
    }
    for (int v = 0; v < count; ++v) {
      const double w = weight[static_cast<size_t>(v)];
      if (w > 0) points.push_back({sum[static_cast<size_t>(v)].x / w, sum[static_cast<size_t>(v)].y / w, sum[static_cast<size_t>(v)].z / w});
    }
  }
  return points;
}

class E2eAnimationReference : public testing::TestWithParam<std::string> {};

// The frames with references are sampled as one-frame ranges of the
// animation configuration file; the skin driven by the sampled bones lands
// on the reference of each frame.
TEST_P(E2eAnimationReference, SkinAtFrameNMatchesTheReference) {
  const std::string fbx = E2eDataFile(GetParam());
  const std::string scene = SplitName(GetParam()).scene;
  const int frames[] = {5, 15};
  ScratchDir dir;
  std::string config = "num_animations = 2\n";
  for (int a = 0; a < 2; ++a) {
    config += "animation" + std::to_string(a) + "\n{\n name = frame" + std::to_string(frames[a]) +
              "\n start = " + std::to_string(frames[a]) + "\n end = " + std::to_string(frames[a]) + "\n}\n";
  }
  WriteFileBytes(dir.File("anim.cfg"), std::vector<unsigned char>(config.begin(), config.end()));
  const E2eRun run = E2eRunProgram({Stage(dir, fbx), dir.File("out.anm"), AnimationParams(dir, dir.File("anim.cfg"))});
  ASSERT_EQ(run.exitCode, 0);
  std::vector<E2eAnimation> animations;
  ASSERT_EQ(E2eReadAnm(dir.File("out.anm"), animations), "");
  ASSERT_EQ(animations.size(), 2u);
  Imported imported(fbx);
  ASSERT_NE(imported.scene, nullptr);
  const float unitScale = E2eUnitScale(fbx);
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE("frame " + std::to_string(frames[a]));
    ASSERT_EQ(animations[static_cast<size_t>(a)].sampleCount, 1);
    const std::vector<E2ePoint> skinned = SkinnedPositions(imported.scene, animations[static_cast<size_t>(a)], 0, unitScale);
    std::vector<E2ePoint> reference = E2eReadObj(E2eDataFile(scene + "_" + std::to_string(frames[a]) + ".obj"));
    ASSERT_FALSE(reference.empty());
    const double size = E2eSize(reference);
    EXPECT_LE(E2ePointSetDistance(skinned, reference), 1e-3 * size) << "reference size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, E2eAnimationReference,
                         testing::Values("max_transformed_skin_6100_ascii.fbx", "max_transformed_skin_6100_binary.fbx",
                                         "max_transformed_skin_7500_ascii.fbx", "max_transformed_skin_7500_binary.fbx"),
                         TestName);

}  // namespace
