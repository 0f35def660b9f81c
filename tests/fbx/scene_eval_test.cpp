// The scene layer against the authoring tools: control points through
// (global x geometric) must land on the tools' own world-space positions
// (tests/data/fbx/<scene>.obj), for every version and encoding of a scene;
// animated files must agree across versions and with hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "fixtures/fbx_fixture.h"
#include "fixtures/fbx_import_fixture.h"
#include "platform/fbx/fbxsdk.h"

namespace {

// A bare 3D position. Vertices read from the reference .obj files and control points computed from
// the FBX scenes both use it, and they are compared only through Distance.
struct Point {
  double x, y, z;
};

// Euclidean distance. It serves both to size the tolerance (the bounding-box diagonal) and to find
// each point's nearest partner.
double Distance(const Point& a, const Point& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Collects only the position lines of an .obj file. "vn" and "vt" lines fail the "v " prefix test
// because their second character is not a space. A file that cannot be opened leaves the stream
// failed, so the loop ends at once and the result is empty, which the caller asserts against.
std::vector<Point> ReadObjPositions(const std::string& path) {
  std::vector<Point> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream fields(line.substr(2));
    // Forces the classic locale so that "0.5" parses with a dot as the decimal mark, whatever the
    // global locale is.
    fields.imbue(std::locale::classic());
    // Zero-initialised, so a "v" line with fewer than three numbers yields zeros for the missing
    // coordinates rather than indeterminate values. Any fourth (w) value is never read.
    Point p{};
    fields >> p.x >> p.y >> p.z;
    out.push_back(p);
  }
  return out;
}

// World positions of the control points of every mesh (or of the one named).
std::vector<Point> WorldControlPoints(FbxImportedScene& f, FbxTime time, const char* onlyMesh) {
  std::vector<Point> out;
  FbxAnimEvaluator* evaluator = f.scene->GetAnimationEvaluator();
  for (int i = 0; i < f.scene->GetNodeCount(); ++i) {
    FbxNode* node = f.scene->GetNode(i);
    FbxMesh* mesh = node->GetMesh();
    // Nodes without a mesh are skipped. When onlyMesh is set, the node name must match it exactly,
    // so a misspelt name yields no points at all.
    if (!mesh || (onlyMesh && std::string(node->GetName()) != onlyMesh)) continue;
    // The geometric translation, rotation and scaling of the source pivot set affect only this
    // node's own geometry. That is why they are multiplied in here rather than being part of the
    // node's global transform.
    const FbxAMatrix geometric(node->GetGeometricTranslation(FbxNode::eSourcePivot),
                               node->GetGeometricRotation(FbxNode::eSourcePivot),
                               node->GetGeometricScaling(FbxNode::eSourcePivot));
    // Global times geometric, so each control point is first moved by the geometric offset and
    // then by the node's world transform. Reversing the product would give wrong positions
    // whenever a node has both an offset and a rotation or scale.
    const FbxAMatrix world = evaluator->GetNodeGlobalTransform(node, time, FbxNode::eSourcePivot, false, false) * geometric;
    for (int k = 0; k < mesh->GetControlPointsCount(); ++k) {
      // MultT applies the full affine transform, translation included, to the control point.
      const FbxVector4 p = world.MultT(mesh->GetControlPoints()[k]);
      out.push_back({p[0], p[1], p[2]});
    }
  }
  return out;
}

// One authoring-tool scene. Each entry of files is a suffix that forms "<scene>_<suffix>.fbx". The
// scale is applied to the computed points, never to the reference.
struct ReferenceScene {
  const char* scene;
  std::vector<const char*> files;
  const char* reference;
  double scale;           // reference units per file unit
  const char* onlyMesh;   // the reference holds this mesh only
};

TEST(SceneEval, RestPoseMatchesTheAuthoringTools) {
  const ReferenceScene scenes[] = {
      {"blender_279_default", {"6100_ascii", "7400_binary"}, "blender_279_default.obj", 1.0, nullptr},
      // Blender 3.4 writes centimetres with 100x node scales while its .obj
      // files are in metres, and the two references of these scenes are
      // swapped: blender_340_z_up.obj is the y-up file's cube, and
      // blender_340_y_up.obj the z-up file's cube and cone.
      {"blender_340_y_up", {"7400_binary"}, "blender_340_z_up.obj", 0.01, "Cube"},
      {"blender_340_z_up", {"7400_binary"}, "blender_340_y_up.obj", 0.01, nullptr},
      {"max7_cube", {"5000_binary"}, "max7_cube.obj", 1.0, nullptr},
      {"max_geometry_transform", {"6100_ascii", "6100_binary", "7700_ascii", "7700_binary"},
       "max_geometry_transform.obj", 1.0, nullptr},
      {"maya_cube",
       {"6100_ascii", "6100_binary", "7100_ascii", "7100_binary", "7400_ascii", "7400_binary", "7500_ascii",
        "7500_binary"},
       "maya_cube.obj", 1.0, nullptr},
      {"maya_parented_cubes", {"7500_ascii"}, "maya_parented_cubes.obj", 1.0, nullptr},
      {"maya_pivots", {"6100_ascii", "6100_binary", "7500_ascii", "7500_binary"}, "maya_pivots.obj", 1.0, nullptr},
      {"maya_rotation_order", {"6100_ascii", "6100_binary", "7500_ascii", "7500_binary"}, "maya_rotation_order.obj",
       1.0, nullptr},
      {"motionbuilder_cube", {"7700_ascii", "7700_binary"}, "motionbuilder_cube.obj", 1.0, nullptr},
  };
  // Each scene gets its own tolerance from its reference's extent, so large and small scenes are
  // held to the same relative accuracy.
  for (const ReferenceScene& s : scenes) {
    const std::vector<Point> reference = ReadObjPositions(FbxTestPath(s.reference));
    ASSERT_FALSE(reference.empty()) << s.reference;
    Point lo = reference[0], hi = reference[0];
    for (const Point& p : reference) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // The tolerance is one ten-thousandth of the bounding-box diagonal. For a reference cube
    // spanning -1..1 on every axis, the diagonal is sqrt(12) ≈ 3.464, which allows about 3.46e-4.
    const double tolerance = 1e-4 * Distance(lo, hi);
    for (const char* version : s.files) {
      const std::string name = std::string(s.scene) + "_" + version + ".fbx";
      SCOPED_TRACE(name);
      FbxImportedScene f(FbxTestPath(name.c_str()));
      ASSERT_TRUE(f.initialized) << f.error;
      // FBXSDK_TIME_INFINITE asks for the static pose, not a moment of a take. That is the pose
      // the tools' .obj exports are compared against.
      std::vector<Point> got = WorldControlPoints(f, FBXSDK_TIME_INFINITE, s.onlyMesh);
      // Converts file units to reference units. With 0.01, a Blender 3.4 vertex at 100 file units
      // is compared at 1 reference unit.
      for (Point& p : got) p = {p.x * s.scale, p.y * s.scale, p.z * s.scale};
      // With no points, the second pass below would only fail through an infinite distance. This
      // stops first with a plain failure, for example when onlyMesh names no mesh in the file.
      ASSERT_FALSE(got.empty());
      // Every computed point lies on a reference point and every reference
      // point is reached (the tools may order vertices differently).
      double worst = 0.0;
      // The two passes together form a two-way nearest-point (Hausdorff) distance. It tolerates
      // different vertex orders and different counts, such as points the FBX holds twice, but any
      // point without a partner raises worst.
      for (const Point& p : got) {
        double best = INFINITY;
        for (const Point& r : reference) best = std::min(best, Distance(p, r));
        worst = std::max(worst, best);
      }
      for (const Point& r : reference) {
        double best = INFINITY;
        for (const Point& p : got) best = std::min(best, Distance(p, r));
        worst = std::max(worst, best);
      }
      EXPECT_LE(worst, tolerance);
    }
  }
}

// One Maya scene saved as 6.1 and 7.7, in both ASCII and binary. All four must evaluate alike.
const char* const kInterpolationFiles[] = {"maya_anim_interpolation_6100_ascii.fbx",
                                           "maya_anim_interpolation_6100_binary.fbx",
                                           "maya_anim_interpolation_7700_ascii.fbx",
                                           "maya_anim_interpolation_7700_binary.fbx"};

// pCube1's "Lcl Translation" X is keyed at frames 0, 10, 20, ... 55 (30 per
// second) with every kind of key; Y and Z have no curves.
TEST(SceneEval, InterpolationModesOnRealFiles) {
  // A time in frames at 30 per second and the X translation expected there.
  struct Case {
    double frame;
    double x;
  };
  // Frame -10 lies before the first key and frame 90 after the last. They check that the curve
  // holds its first value (0) and its last (-14) outside the keyed range.
  const Case cases[] = {
      {-10, 0}, {10, -2}, {15, -3},   {22, -4},  {25, -6},  {27, -8},  {32, -8},
      {40, -12}, {42, -14}, {47, -14}, {52, -14}, {55, -14}, {90, -14},
  };
  // Filled from the first file only. The weighted segment is not checked against fixed values,
  // apart from its first sample; it is checked for agreement between the files.
  std::vector<double> firstSegment;  // the weighted cubic, compared across files
  for (const char* file : kInterpolationFiles) {
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file));
    ASSERT_TRUE(f.initialized) << f.error;
    ASSERT_EQ(f.scene->GetSrcObjectCount<FbxAnimStack>(), 1);
    FbxAnimStack* stack = f.scene->GetSrcObject<FbxAnimStack>(0);
    EXPECT_STREQ(stack->GetName(), "Take 001");
    EXPECT_EQ(stack->GetMemberCount<FbxAnimLayer>(), 1);
    FbxTakeInfo* take = f.scene->GetTakeInfo(stack->GetName());
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->mLocalTimeSpan.GetStart().Get(), 0);
    // Two seconds in FBX time, at 46186158000 ticks per second: 60 frames at 30 per second, past
    // the last key at frame 55.
    EXPECT_EQ(take->mLocalTimeSpan.GetStop().Get(), 92372316000LL);
    EXPECT_EQ(f.scene->GetGlobalSettings().GetTimeMode(), FbxTime::eFrames30);
    EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(f.scene->GetGlobalSettings().GetTimeMode()), 30.0);

    FbxNode* cube = f.Find("pCube1");
    ASSERT_NE(cube, nullptr);
    FbxAnimEvaluator* evaluator = f.scene->GetAnimationEvaluator();
    // The rest pose equals the value of the last key, -14. The table's frames 55 and 90 expect the
    // same value.
    EXPECT_NEAR(evaluator->GetNodeGlobalTransform(cube).GetT()[0], -14.0, 1e-9);  // rest pose
    for (const Case& c : cases) {
      SCOPED_TRACE(c.frame);
      FbxTime t;
      // A frame divided by 30 gives seconds. For example, frame 15 becomes 0.5 s, where X is
      // expected at -3.
      t.SetSecondDouble(c.frame / 30.0);
      const FbxVector4 p = evaluator->GetNodeGlobalTransform(cube, t).GetT();
      EXPECT_NEAR(p[0], c.x, 1e-5);
      EXPECT_NEAR(p[1], 0.0, 1e-12);
      EXPECT_NEAR(p[2], 0.0, 1e-12);
    }
    std::vector<double> segment;
    // Frames 1 to 9 lie strictly inside the first segment, between the keys at frames 0 and 10.
    for (int frame = 1; frame < 10; ++frame) {
      FbxTime t;
      t.SetFrame(frame, FbxTime::eFrames30);
      segment.push_back(evaluator->GetNodeGlobalTransform(cube, t).GetT()[0]);
    }
    if (firstSegment.empty()) {
      firstSegment = segment;
      // Leaves 0 with slope -44.27 per second, reaches -2 at frame 10.
      EXPECT_LT(segment[0], 0.0);
      // The lower bound is the given slope per frame with a 20% margin: -44.27 / 30 × 1.2 ≈
      // -1.771. Together with the upper bound of 0, this catches a curve that leaves 0 in the
      // wrong direction or too steeply.
      EXPECT_GT(segment[0], -44.27 / 30.0 * 1.2);
    } else {
      for (size_t k = 0; k < segment.size(); ++k) EXPECT_NEAR(segment[k], firstSegment[k], 1e-5);
    }
  }
}

// The 6.x takes and the 7.x animation objects of one 3ds Max scene give the
// same bone transforms at every frame.
TEST(SceneEval, AnimatedBonesAgreeAcrossVersions) {
  const char* files[] = {"max_transformed_skin_7500_ascii.fbx", "max_transformed_skin_7500_binary.fbx",
                         "max_transformed_skin_6100_ascii.fbx", "max_transformed_skin_6100_binary.fbx"};
  // The 7.5 ASCII file is the yardstick. The loop also compares it against itself, which must
  // trivially pass.
  FbxImportedScene first(FbxTestPath(files[0]));
  ASSERT_TRUE(first.initialized) << first.error;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file));
    ASSERT_TRUE(f.initialized) << f.error;
    // Nodes are paired by index. The counts must match, and so must the names at each index
    // checked below, or the pairing is meaningless.
    ASSERT_EQ(f.scene->GetNodeCount(), first.scene->GetNodeCount());
    for (int frame = 0; frame <= 40; frame += 3) {
      FbxTime t;
      t.SetFrame(frame, FbxTime::eFrames30);
      // Starts at index 1, so node 0 is left out of the comparison.
      for (int i = 1; i < f.scene->GetNodeCount(); ++i) {
        ASSERT_STREQ(f.scene->GetNode(i)->GetName(), first.scene->GetNode(i)->GetName());
        const FbxAMatrix a = first.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(first.scene->GetNode(i), t);
        const FbxAMatrix b = f.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(f.scene->GetNode(i), t);
        for (int r = 0; r < 4; ++r) {
          // Rows 0 to 3 and columns 0 to 2 cover the rotation-scale block and the translation row;
          // the homogeneous column is skipped. The 1e-2 tolerance absorbs differences between the
          // 6.x take data and the 7.x curves.
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.Get(r, c), b.Get(r, c), 1e-2) << "frame " << frame;
        }
      }
    }
  }
}

TEST(SceneEval, ManagerImporterAndNodeTree) {
  FbxImportedScene f(FbxTestPath("maya_parented_cubes_7500_ascii.fbx"));
  ASSERT_TRUE(f.initialized) << f.error;
  EXPECT_STREQ(f.manager->GetIOSettings()->GetName(), "IOSRoot");
  // GetBoolProp returns its second argument only for a property that does not exist. IMP_FBX_LINK
  // reading false despite a default of true shows that it is set, while the made-up "Import|Unset"
  // falls back to true.
  EXPECT_FALSE(f.manager->GetIOSettings()->GetBoolProp(IMP_FBX_LINK, true));
  EXPECT_TRUE(f.manager->GetIOSettings()->GetBoolProp("Import|Unset", true));
  EXPECT_STREQ(f.scene->GetName(), "myScene");
  FbxNode* root = f.scene->GetRootNode();
  EXPECT_STREQ(root->GetName(), "RootNode");
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(root->GetNodeAttribute(), nullptr);
  ASSERT_EQ(root->GetChildCount(), 1);
  FbxNode* parent = root->GetChild(0);
  EXPECT_STREQ(parent->GetName(), "Parent");
  EXPECT_EQ(parent->GetParent(), root);
  ASSERT_EQ(parent->GetChildCount(), 1);
  FbxNode* child = parent->GetChild(0);
  EXPECT_STREQ(child->GetName(), "Child");
  // The recursive count covers Parent and Child, so it is 2, while the direct count above is 1.
  EXPECT_EQ(root->GetChildCount(true), 2);
  // Indices out of range give nullptr rather than failing, at both ends.
  EXPECT_EQ(parent->GetChild(1), nullptr);
  EXPECT_EQ(parent->GetChild(-1), nullptr);
  ASSERT_NE(child->GetNodeAttribute(), nullptr);
  EXPECT_EQ(child->GetNodeAttribute()->GetAttributeType(), FbxNodeAttribute::eMesh);
  EXPECT_EQ(child->GetMesh()->GetControlPointsCount(), 8);
  EXPECT_EQ(f.scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 1.0);
  // The global transform is the parent's times the local one here (RSrs).
  // (Each answer is copied before the next call: the evaluator reuses it.)
  const FbxAMatrix parentGlobal = f.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(parent);
  const FbxAMatrix childLocal = f.scene->GetAnimationEvaluator()->GetNodeLocalTransform(child);
  // The child's global transform is built from the parent's global times the child's local. The
  // node's own EvaluateGlobalTransform must reproduce it to 1e-12.
  const FbxAMatrix expected = parentGlobal * childLocal;
  const FbxAMatrix got = child->EvaluateGlobalTransform();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.Get(r, c), expected.Get(r, c), 1e-12);
  }
}

// 3ds Max object offsets are geometric transforms: Box002's global transform
// ignores Box001's.
TEST(SceneEval, GeometricTransformsAreNotInherited) {
  // One 6.1 binary file and one 7.7 ASCII file, so both the take-era and the object-era readers
  // are covered.
  for (const char* file : {"max_geometry_transform_6100_binary.fbx", "max_geometry_transform_7700_ascii.fbx"}) {
    SCOPED_TRACE(file);
    FbxImportedScene f(FbxTestPath(file));
    FbxNode* box1 = f.Find("Box001");
    FbxNode* box2 = f.Find("Box002");
    ASSERT_TRUE(box1 && box2);
    ASSERT_EQ(box2->GetParent(), box1);
    const FbxVector4 g = box1->GetGeometricTranslation(FbxNode::eSourcePivot);
    // Box001 must really have a sizeable geometric offset. If it did not, the equality below would
    // hold whether or not offsets were inherited.
    EXPECT_GT(std::fabs(g[0]) + std::fabs(g[1]) + std::fabs(g[2]), 1.0);  // it has one
    FbxAnimEvaluator* e = f.scene->GetAnimationEvaluator();
    const FbxAMatrix box1Global = e->GetNodeGlobalTransform(box1);
    const FbxAMatrix box2Local = e->GetNodeLocalTransform(box2);
    // Box001's global transform excludes its geometric offset. If Box002 inherited that offset,
    // got would differ from expected by it.
    const FbxAMatrix expected = box1Global * box2Local;
    const FbxAMatrix got = e->GetNodeGlobalTransform(box2);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.Get(r, c), expected.Get(r, c), 1e-9);
    }
  }
}

TEST(SceneEval, PivotResetKeepsGlobalTransforms) {
  FbxImportedScene f(FbxTestPath("maya_pivots_7500_binary.fbx"));
  FbxNode* cube = f.Find("pCube1");
  ASSERT_NE(cube, nullptr);
  const FbxAMatrix before = cube->EvaluateGlobalTransform();
  f.scene->GetRootNode()->ResetPivotSetAndConvertAnimation(
      static_cast<double>(static_cast<float>(f.scene->GetGlobalSettings().GetFrameRate())), false, false, false);
  const FbxAMatrix after = cube->EvaluateGlobalTransform();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(after.Get(r, c), before.Get(r, c));
  }
}

TEST(SceneEval, ImportSwitchesAndFailures) {
  {
    FbxImportOptions switchedOff;
    // With both switched off, the file's takes and its time mode are never read.
    switchedOff.animation = false;
    switchedOff.globalSettings = false;
    FbxImportedScene f(FbxTestPath("maya_anim_interpolation_7700_ascii.fbx"), switchedOff);
    EXPECT_EQ(f.scene->GetAnimStackCount(), 0);
    EXPECT_EQ(f.scene->GetCurrentAnimationStack(), nullptr);
    EXPECT_EQ(f.scene->GetGlobalSettings().GetTimeMode(), FbxTime::eDefaultMode);
    FbxTime t;
    t.SetFrame(15, FbxTime::eFrames30);
    // With animation imported, frame 15 would give -3 (see the interpolation cases). Without it,
    // only the static -14 remains.
    EXPECT_NEAR(f.Find("pCube1")->EvaluateGlobalTransform(t).GetT()[0], -14.0, 1e-12);  // static value
  }
  {
    // A failed import still leaves a usable scene: an error naming the file, a lone root node and
    // no takes.
    FbxImportedScene f(FbxTestPath("no_such_file.fbx"));
    EXPECT_FALSE(f.initialized);
    EXPECT_NE(f.error.find("no_such_file.fbx"), std::string::npos);
    EXPECT_EQ(f.scene->GetNodeCount(), 1);
    EXPECT_STREQ(f.scene->GetRootNode()->GetName(), "RootNode");
    EXPECT_EQ(f.scene->GetTakeInfo("Take 001"), nullptr);
  }
  {
    // The looped hierarchy is broken by the graph; the tree still ends.
    FbxImportedScene f(FbxTestPath("synthetic_node_cycle_fail_7700_ascii.fbx"));
    for (int i = 0; i < f.scene->GetNodeCount(); ++i) {
      FbxNode* n = f.scene->GetNode(i);
      int depth = 0;
      // Walks up at most 1000 parents. A walk that ends below that bound shows that the cycle in
      // the file was cut, and the global transform evaluated next must also return.
      while (n && depth < 1000) {
        n = n->GetParent();
        ++depth;
      }
      EXPECT_LT(depth, 1000);
      f.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(f.scene->GetNode(i));
    }
  }
}

// A hand-written 7.x scene: two layers on one node, a stack without Takes
// entry (its local times), and one without local times (its key range).
const char kLayeredScene[] = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "TimeMode", "enum", "", "",14
		P: "CustomFrameRate", "double", "Number", "",10
	}
}
Objects:  {
	Model: 1, "Model::Box", "Null" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",1,2,3
			P: "Lcl Scaling", "Lcl Scaling", "", "A",2,2,2
		}
	}
	Model: 2, "Model::Spin", "Null" {
	}
	AnimationStack: 10, "AnimStack::Walk", "" {
		Properties70:  {
			P: "LocalStart", "KTime", "Time", "",46186158000
			P: "LocalStop", "KTime", "Time", "",92372316000
		}
	}
	AnimationStack: 11, "AnimStack::Run", "" {
	}
	AnimationLayer: 20, "AnimLayer::Base", "" {
	}
	AnimationLayer: 21, "AnimLayer::Add", "" {
		Properties70:  {
			P: "Weight", "Number", "", "A",50
		}
	}
	AnimationLayer: 22, "AnimLayer::Over", "" {
		Properties70:  {
			P: "Weight", "Number", "", "A",25
			P: "BlendMode", "enum", "", "",1
		}
	}
	AnimationLayer: 23, "AnimLayer::Run", "" {
	}
	AnimationCurveNode: 30, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",1
			P: "d|Y", "Number", "", "A",2
			P: "d|Z", "Number", "", "A",3
		}
	}
	AnimationCurveNode: 31, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",0
		}
	}
	AnimationCurveNode: 32, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",0
		}
	}
	AnimationCurveNode: 33, "AnimCurveNode::S", "" {
		Properties70:  {
			P: "d|Y", "Number", "", "A",2
		}
	}
	AnimationCurveNode: 34, "AnimCurveNode::T", "" {
	}
	AnimationCurveNode: 35, "AnimCurveNode::R", "" {
	}
	AnimationCurveNode: 36, "AnimCurveNode::R", "" {
	}
	AnimationCurve: 45, "AnimCurve::", "" {
		KeyTime: *1 {
			a: 0
		}
		KeyValueFloat: *1 {
			a: 90
		}
	}
	AnimationCurve: 46, "AnimCurve::", "" {
		KeyTime: *1 {
			a: 0
		}
		KeyValueFloat: *1 {
			a: 90
		}
	}
	AnimationCurve: 40, "AnimCurve::", "" {
		Default: 0
		KeyVer: 4009
		KeyTime: *2 {
			a: 0,46186158000
		}
		KeyValueFloat: *2 {
			a: 10,20
		}
		KeyAttrFlags: *1 {
			a: 4
		}
		KeyAttrDataFloat: *4 {
			a: 0,0,0,0
		}
		KeyAttrRefCount: *1 {
			a: 2
		}
	}
	AnimationCurve: 41, "AnimCurve::", "" {
		KeyTime: *1 {
			a: 0
		}
		KeyValueFloat: *1 {
			a: 4
		}
	}
	AnimationCurve: 42, "AnimCurve::", "" {
		KeyTime: *1 {
			a: 0
		}
		KeyValueFloat: *1 {
			a: 100
		}
	}
	AnimationCurve: 43, "AnimCurve::", "" {
		KeyTime: *1 {
			a: 0
		}
		KeyValueFloat: *1 {
			a: 3
		}
	}
	AnimationCurve: 44, "AnimCurve::", "" {
		KeyTime: *2 {
			a: 23093079000,138558474000
		}
		KeyValueFloat: *2 {
			a: 0,1
		}
	}
}
Connections:  {
	C: "OO",1,0
	C: "OO",20,10
	C: "OO",21,10
	C: "OO",22,10
	C: "OO",23,11
	C: "OO",30,20
	C: "OO",31,21
	C: "OO",32,22
	C: "OO",33,21
	C: "OO",34,23
	C: "OP",30,1, "Lcl Translation"
	C: "OP",31,1, "Lcl Translation"
	C: "OP",32,1, "Lcl Translation"
	C: "OP",33,1, "Lcl Scaling"
	C: "OP",40,30, "d|X"
	C: "OP",41,31, "d|X"
	C: "OP",42,32, "d|X"
	C: "OP",43,33, "d|Y"
	C: "OP",44,34, "d|X"
	C: "OO",2,0
	C: "OO",35,20
	C: "OO",36,21
	C: "OP",35,2, "Lcl Rotation"
	C: "OP",36,2, "Lcl Rotation"
	C: "OP",45,35, "d|Z"
	C: "OP",46,36, "d|X"
}
)";

TEST(SceneEval, LayersStacksAndTakeInformation) {
  ScratchDir dir;
  const std::string path = dir.File("layers.fbx");
  // sizeof minus one drops the terminating NUL of the string literal, so the file holds exactly
  // the text.
  WriteFileBytes(path, std::vector<unsigned char>(kLayeredScene, kLayeredScene + sizeof kLayeredScene - 1));
  FbxImportedScene f(path);
  ASSERT_TRUE(f.initialized) << f.error;
  // TimeMode 14 is read as eCustom, and the frame rate comes from CustomFrameRate (10).
  // FbxTime::GetFrameRate(eCustom) then reports that same 10, so the custom rate is held beyond
  // this scene's settings object.
  EXPECT_EQ(f.scene->GetGlobalSettings().GetTimeMode(), FbxTime::eCustom);
  EXPECT_DOUBLE_EQ(f.scene->GetGlobalSettings().GetFrameRate(), 10.0);
  EXPECT_DOUBLE_EQ(FbxTime::GetFrameRate(FbxTime::eCustom), 10.0);
  // Walk (id 10) and Run (id 11). The "AnimStack::" class prefix is stripped from their names.
  ASSERT_EQ(f.scene->GetAnimStackCount(), 2);
  FbxAnimStack* walk = f.scene->GetAnimStack(0);
  EXPECT_STREQ(walk->GetName(), "Walk");
  // Layers 20, 21 and 22 connect to Walk in that order, so index 1 is Add (weight 50) and index 2
  // is Over, whose BlendMode 1 reads as override.
  ASSERT_EQ(walk->GetLayerCount(), 3);
  EXPECT_EQ(walk->GetLayer(1)->GetWeight(), 50.0);
  EXPECT_EQ(walk->GetLayer(2)->GetBlendMode(), FbxAnimLayerDef::eBlendOverride);
  // Curve node 30 carries three channels, but only d|X has a curve (40). Y has no curve and
  // reports null, while Z keeps its static value of 3.
  FbxAnimCurveNode* t = walk->GetLayer(0)->GetCurveNode(0);
  ASSERT_EQ(t->GetChannelsCount(), 3u);
  EXPECT_STREQ(t->GetChannelName(1), "Y");
  EXPECT_EQ(t->GetChannelValue(2), 3.0);
  EXPECT_EQ(t->GetCurve(1), nullptr);
  ASSERT_NE(t->GetCurve(0), nullptr);
  EXPECT_EQ(t->GetCurve(0)->KeyGetCount(), 2);
  EXPECT_EQ(t->GetTargetNode(), f.Find("Box"));
  EXPECT_STREQ(t->GetTargetProperty(), "Lcl Translation");

  // No Takes section: the stack's local times, else the range of its keys.
  FbxTakeInfo* walkTake = f.scene->GetTakeInfo("Walk");
  ASSERT_NE(walkTake, nullptr);
  // Walk's span comes from its LocalStart and LocalStop properties: 1 s to 2 s.
  EXPECT_EQ(walkTake->mLocalTimeSpan.GetStart().Get(), 46186158000LL);
  EXPECT_EQ(walkTake->mLocalTimeSpan.GetStop().Get(), 92372316000LL);
  FbxTakeInfo* runTake = f.scene->GetTakeInfo("Run");
  ASSERT_NE(runTake, nullptr);
  // Run has no local times, so its span is the range of curve 44's keys: 0.5 s to 3 s. Curve 44
  // hangs from curve node 34, which no model property uses.
  EXPECT_EQ(runTake->mLocalTimeSpan.GetStart().Get(), 23093079000LL);
  EXPECT_EQ(runTake->mLocalTimeSpan.GetStop().Get(), 138558474000LL);
  EXPECT_EQ(f.scene->GetTakeInfo("Swim"), nullptr);

  // At 0.5 s: base x = 15 (linear 10..20), + 50% of 4 = 17, then 25% of the
  // way to 100: 37.75. y, z keep their static 2, 3 (channels without
  // curves). Scaling y: 2 x (1 + 0.5 x (3 - 1)) = 4 on the additive layer.
  FbxNode* box = f.Find("Box");
  FbxTime half;
  half.SetSecondDouble(0.5);
  const FbxTransformValues v = box->EvaluateTransformValues(half);
  EXPECT_NEAR(v.translation[0], 37.75, 1e-9);
  EXPECT_EQ(v.translation[1], 2.0);
  EXPECT_EQ(v.translation[2], 3.0);
  EXPECT_NEAR(v.scaling[1], 4.0, 1e-12);
  // Scaling X stays 2 because the additive curve node 33 has only a Y channel. Channels a layer
  // does not carry keep the base value.
  EXPECT_EQ(v.scaling[0], 2.0);
  const FbxVector4 p = f.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(box, half).GetT();
  // Box hangs directly from the scene root, so its global translation equals the evaluated local
  // one.
  EXPECT_NEAR(p[0], 37.75, 1e-9);
  // Rotations on a layer accumulating by layer blend as whole rotations:
  // Rx(90) at 50 % is Rx(45), applied before the base layer's Rz(90).
  const FbxAMatrix spin = f.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(f.Find("Spin"), half);
  // h is sqrt(0.5), which is both cos 45° and sin 45°, the entries of the Rx(45) part.
  const double h = std::sqrt(0.5);
  const double rows[3][3] = {{0, 1, 0}, {-h, 0, h}, {h, 0, h}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(spin.Get(r, c), rows[r][c], 1e-9) << r << "," << c;
  }
  // The rest pose ignores animation; another stack animates nothing here.
  EXPECT_EQ(box->EvaluateGlobalTransform().GetT()[0], 1.0);
  // Run's only curve node (34) drives no property, so under this stack Box keeps its static X of
  // 1.
  f.scene->SetCurrentAnimationStack(f.scene->GetAnimStack(1));
  EXPECT_EQ(f.scene->GetAnimationEvaluator()->GetNodeGlobalTransform(box, half).GetT()[0], 1.0);
}

}  // namespace

// "RotationSpaceForLimitOnly" keeps the rotation order and the pre- and
// post-rotation for the rotation limits: the node turns by its plain X, Y, Z
// Euler angles. Without the flag the same values give another rotation.
TEST(SceneEval, RotationSpaceForLimitOnly) {
  // The two models differ only in RotationSpaceForLimitOnly. Both use RotationOrder 5, a
  // pre-rotation of Z 90 and a post-rotation of X 30.
  const char* const kScene = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Objects:  {
	Model: 1, "Model::Limited", "Null" {
		Properties70:  {
			P: "RotationActive", "bool", "", "",1
			P: "RotationSpaceForLimitOnly", "bool", "", "",1
			P: "RotationOrder", "enum", "", "",5
			P: "PreRotation", "Vector3D", "Vector", "",0,0,90
			P: "PostRotation", "Vector3D", "Vector", "",30,0,0
			P: "Lcl Rotation", "Lcl Rotation", "", "A",90,90,0
		}
	}
	Model: 2, "Model::Plain", "Null" {
		Properties70:  {
			P: "RotationActive", "bool", "", "",1
			P: "RotationSpaceForLimitOnly", "bool", "", "",0
			P: "RotationOrder", "enum", "", "",5
			P: "PreRotation", "Vector3D", "Vector", "",0,0,90
			P: "PostRotation", "Vector3D", "Vector", "",30,0,0
			P: "Lcl Rotation", "Lcl Rotation", "", "A",90,90,0
		}
	}
}
Connections:  {
	C: "OO",1,0
	C: "OO",2,0
}
)";
  ScratchDir dir;
  const std::string path = dir.Write("limits.fbx", kScene);
  FbxImportedScene f(path);
  ASSERT_TRUE(f.initialized) << f.error;
  FbxAnimEvaluator* e = f.scene->GetAnimationEvaluator();
  const FbxAMatrix limited = e->GetNodeGlobalTransform(f.Find("Limited"));
  // The plain XYZ Euler matrix of (90, 90, 0). It ignores both the order and the pre- and
  // post-rotations, which is what the flagged node must match.
  const FbxAMatrix xyz = FbxEulerToMatrix(FbxVector4(90, 90, 0), eEulerXYZ);
  const FbxAMatrix plain = e->GetNodeGlobalTransform(f.Find("Plain"));
  // Rebuilds Plain's rotation settings by hand, with RotationOrder 5 written as eEulerZYX, so that
  // FbxLocalRotationMatrix gives the full chained rotation Plain must equal.
  FbxTransformValues v;
  v.rotationActive = true;
  v.rotationOrder = eEulerZYX;
  v.preRotation = FbxVector4(0, 0, 90);
  v.postRotation = FbxVector4(30, 0, 0);
  v.rotation = FbxVector4(90, 90, 0);
  const FbxAMatrix chained = FbxLocalRotationMatrix(v);
  double apart = 0.0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(limited.Get(r, c), xyz.Get(r, c), 1e-12) << r << "," << c;
      EXPECT_NEAR(plain.Get(r, c), chained.Get(r, c), 1e-12) << r << "," << c;
      apart = std::max(apart, std::fabs(plain.Get(r, c) - xyz.Get(r, c)));
    }
  }
  // Requires the two expected matrices to differ by more than 0.5 in some entry. Otherwise both
  // nodes could pass while the flag changed nothing.
  EXPECT_GT(apart, 0.5);
}
