// The walk of the host scene: root search, walk order and selection, which
// nodes are geometry, names and parents, and the transform conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene.h"
#include "plugin/plugin_log.h"
#include "plugin/plugin_matrix.h"
#include "plugin/plugin_mesh.h"
#include "plugin/plugin_walk.h"
#include "plugin_fixture.h"

namespace {

using PluginWalk = PluginTest;

// Lists the exported object records' names in table order, so a test can check walk order and
// selection with one vector comparison.
std::vector<std::string> ObjectNames() {
  std::vector<std::string> names;
  for (int i = 0; i < PluginTables().objectCount; ++i) names.push_back(PluginTables().objects[i].name);
  return names;
}

// The node "b" sits three levels below the root. The search must still report the scene root, and
// an empty scene must fail.
TEST_F(PluginWalk, RootSearchClimbsToTheRootAndAnEmptySceneFails) {
  HostScene scene("World");
  HostNode* a = scene.AddNode("a");
  scene.AddNode("b", scene.AddNode("deep", a));
  INode* root = nullptr;
  EXPECT_EQ(PluginFindRootNode(scene.Export()->theScene, &root), 0);
  EXPECT_EQ(root, scene.Root());

  HostScene empty;
  // The out pointer is preloaded with a real node to show that failure overwrites it with null
  // rather than leaving the old value.
  root = scene.Root();
  EXPECT_EQ(PluginFindRootNode(empty.Export()->theScene, &root), kPluginStatusFail);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(static_cast<unsigned>(kPluginStatusFail), 0x80004005u);
  // A null scene fails with the same status.
  EXPECT_EQ(PluginFindRootNode(nullptr, &root), kPluginStatusFail);

  // The callback keeps the root and stops the enumeration.
  CFindRootNode finder;
  // The callback is handed a non-root node "c" yet keeps the scene root, so it climbs by itself.
  // kTreeAbort ends the enumeration after that one call.
  EXPECT_EQ(finder.callback(scene.AddNode("c", a)), kTreeAbort);
  EXPECT_EQ(finder.root, scene.Root());
}

// Camera was added before dummy, yet the expected order puts dummy and "nothing" first. The walk
// is depth-first, each node before its children and siblings in the order they were added.
TEST_F(PluginWalk, RecordsEveryNodeFromTheRootEachBeforeItsChildren) {
  HostScene scene("Scene Root");
  HostNode* car = scene.AddNode("car");
  car->SetObject(AddTriangle(scene));
  HostNode* wheel = scene.AddNode("wheel", car);
  wheel->SetObject(AddTriangle(scene));
  HostNode* camera = scene.AddNode("camera");
  camera->SetObject(scene.AddObject(kSuperClassCamera, Class_ID(0x1001, 0), false));
  HostNode* light = scene.AddNode("light", camera);
  light->SetObject(scene.AddObject(kSuperClassLight, Class_ID(0x1011, 0), false));
  HostNode* dummy = scene.AddNode("dummy", wheel);
  dummy->SetObject(scene.AddObject(kSuperClassHelper, Class_ID(0x876234, 0), false));
  scene.AddNode("nothing", dummy);
  // The added child slot has no node, and the seven-name list holds no entry for it, so the walk
  // passes over it.
  car->AddMissingChild();

  ReadHostScene(scene);
  EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"Scene Root", "car", "wheel", "dummy", "nothing", "camera", "light"}));
  const PluginSceneTables& t = tables();
  for (int i = 0; i < t.objectCount; ++i) {
    // Only car and wheel got triangle objects. Every other record, the root included, must be
    // flagged as no geometry with zero vertices.
    const bool mesh = std::string(t.objects[i].name) == "car" || std::string(t.objects[i].name) == "wheel";
    EXPECT_EQ((t.objects[i].flags & kObjectNoGeometry) != 0, !mesh) << t.objects[i].name;
    EXPECT_EQ(t.objects[i].vertexCount, mesh ? 3 : 0) << t.objects[i].name;
    // Each record keeps its host node, geometry or not.
    EXPECT_EQ(t.sources[i].node != nullptr, true);
  }
  // The root has no parent, so its parent name is empty. Its children name it as parent.
  EXPECT_STREQ(t.sources[0].parentName, "");
  EXPECT_STREQ(t.sources[FindObject("car")].parentName, "Scene Root");
  EXPECT_STREQ(t.sources[FindObject("dummy")].parentName, "wheel");
  // The source node pointer identifies the host node itself, not a copy.
  EXPECT_EQ(t.sources[FindObject("light")].node, light);
}

// Body and handle are unselected and left out. Door, a child of body, and handle's parent door are
// still reached, so the walk descends through unselected nodes.
TEST_F(PluginWalk, SelectedOnlyLeavesOutUnselectedNodesButWalksTheirChildren) {
  HostScene scene;
  HostNode* body = scene.AddNode("body");
  HostNode* door = scene.AddNode("door", body);
  HostNode* handle = scene.AddNode("handle", door);
  HostNode* roof = scene.AddNode("roof");
  door->SetSelected(true);
  roof->SetSelected(true);
  (void)body;
  (void)handle;
  // The third argument 1 restricts the read to selected nodes, as the two tests below show.
  ReadHostScene(scene, 0, 1);
  EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"door", "roof"}));

  // Selecting the root adds it in front, and the order of the others is unchanged.
  scene.Root()->SetSelected(true);
  ReadHostScene(scene, 0, 1);
  EXPECT_EQ(ObjectNames(), (std::vector<std::string>{"Scene Root", "door", "roof"}));
}

TEST_F(PluginWalk, WhichObjectsAreGeometry) {
  HostScene scene;
  HostObject* bone = scene.AddObject(kSuperClassGeometry, kClassBoneObject, true);
  HostObject* biped = scene.AddObject(kSuperClassGeometry, kClassBipedPart, true);
  HostObject* box = scene.AddObject(kSuperClassGeometry, Class_ID(0x10, 0), true);
  HostObject* helper = scene.AddObject(kSuperClassHelper, Class_ID(0x876234, 0), false);
  HostDerivedObject* modifiedBone = scene.AddDerivedObject(scene.AddDerivedObject(bone));
  HostDerivedObject* modifiedHelper = scene.AddDerivedObject(helper);
  HostDerivedObject* empty = scene.AddDerivedObject(nullptr);

  // Each case gives the attached object, the node's exportable flag, the expected return value and
  // the object expected in the out pointer.
  struct Case {
    Object* object;
    bool exportable;
    int expected;
    Object* reported;
  };
  // Bone and biped classes are rejected even though their superclass is geometry, and a box is
  // accepted only while exportable. Derived objects resolve to their base, two levels down for
  // modifiedBone. That bone is accepted, unlike a plain bone.
  const Case cases[] = {
      {bone, true, 0, bone},
      {biped, true, 0, biped},
      {box, true, 1, box},
      {box, false, 0, box},
      {helper, true, 0, helper},
      {modifiedBone, true, 1, bone},
      {modifiedHelper, true, 0, helper},
      {empty, true, 0, nullptr},
      {nullptr, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    HostNode* node = scene.AddNode("n");
    node->SetObject(c.object);
    node->SetExportable(c.exportable);
    // A non-null sentinel shows that the function writes the out pointer in every case, null
    // results included.
    Object* reported = reinterpret_cast<Object*>(1);
    EXPECT_EQ(PluginIsExportableGeometry(node, &reported), c.expected);
    EXPECT_EQ(reported, c.reported);
  }
  // A null node returns 0 and clears the out pointer.
  Object* reported = box;
  EXPECT_EQ(PluginIsExportableGeometry(nullptr, &reported), 0);
  EXPECT_EQ(reported, nullptr);
#if QVT_MAX_NULL_ASSERTS
  EXPECT_EQ(HostLastAssertLine(), 76);
#endif

  // A modified bone is read as a mesh; a plain bone is no geometry.
  box->GetSourceMesh() = AddTriangle(scene)->GetMesh();
  // The bone shares the box's triangle, so only the geometry test can keep it out. The plain bone
  // stays flagged while the modified one reads three vertices.
  bone->GetSourceMesh() = box->GetSourceMesh();
  scene.AddNode("bone")->SetObject(bone);
  scene.AddNode("modified bone")->SetObject(modifiedBone);
  ReadHostScene(scene);
  EXPECT_NE(tables().objects[FindObject("bone")].flags & kObjectNoGeometry, 0u);
  EXPECT_EQ(tables().objects[FindObject("modified bone")].flags & kObjectNoGeometry, 0u);
  EXPECT_EQ(tables().objects[FindObject("modified bone")].vertexCount, 3);
}

// The box is not a triangle object, so reading it needs a conversion. The host time is 960 and the
// read is asked for 960, yet the conversion runs only at time 0. Its one temporary object is
// deleted exactly once.
TEST_F(PluginWalk, ConversionHappensAtTimeZeroAndItsTemporaryIsDeletedOnce) {
  HostScene scene;
  HostObject* box = scene.AddObject(kSuperClassGeometry, Class_ID(0x10, 0), true);
  box->GetSourceMesh() = AddTriangle(scene)->GetMesh();
  scene.AddNode("box")->SetObject(box);
  HostTriObject* mesh = AddTriangle(scene);
  scene.AddNode("mesh")->SetObject(mesh);
  scene.Host()->SetTime(960);
  ReadHostScene(scene, 960);
  EXPECT_EQ(box->ConversionTimes(), std::vector<TimeValue>{0});
  EXPECT_EQ(scene.temporariesMade(), 1);
  EXPECT_EQ(scene.temporariesDeleted(), 1);
  EXPECT_EQ(scene.badDeletes(), 0);

  // Preset to 7 to show that an object that is already a triangle mesh comes back unchanged, with
  // the created flag written as 0.
  int created = 7;
  EXPECT_EQ(PluginConvertToTriObject(mesh, &created), mesh);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(PluginConvertToTriObject(nullptr, &created), nullptr);
  EXPECT_EQ(created, 0);
  // Without a created flag to report it in, a new object is given back at once.
  EXPECT_EQ(PluginConvertToTriObject(box, nullptr), nullptr);
  // Made and deleted counts stay equal, so the conversion without a flag deleted its temporary.
  EXPECT_EQ(scene.temporariesDeleted(), scene.temporariesMade());
#if QVT_MAX_NULL_ASSERTS
  EXPECT_EQ(HostLastAssertLine(), 37);
  PluginConvertToTriObject(nullptr, &created);
  EXPECT_EQ(HostLastAssertLine(), 36);
  EXPECT_STREQ(HostLastAssertFile(), "ExportqvtFile");
#endif
}

// A 300-character name is cut to 255 in the object record. The source record and the child's
// parent name keep it whole.
TEST_F(PluginWalk, NamesAreCutToTheirFieldsAndParentsKeptWhole) {
  HostScene scene;
  const std::string longName(300, 'n');
  HostNode* parent = scene.AddNode(longName.c_str());
  scene.AddNode("child", parent);
  ReadHostScene(scene);
  // FindObject matches the record name, so it must be given the cut name.
  const int p = FindObject(longName.substr(0, 255));
  ASSERT_GE(p, 0);
  EXPECT_EQ(std::string(tables().sources[p].name), longName);
  EXPECT_EQ(std::string(tables().sources[FindObject("child")].parentName), longName);
}

// The host transform M with Y and Z exchanged: p' = S M S p for column
// vectors p; the node matrix with scale removed, the object matrix with it.
TEST_F(PluginWalk, TransformConversionsExchangeYAndZ) {
  // A zero rotation about Z with translation (1, 2, 3). The node matrix holds the translation in
  // m[3], m[7] and m[11] as (1, 3, 2), Y and Z exchanged. The diagonal stays 1.
  Matrix3 m = RotateZMatrix(0.0f);
  m.SetTrans(Point3(1, 2, 3));
  Mat44 node;
  PluginConvertNodeMatrix(node, m);
  EXPECT_FLOAT_EQ(node.m[3], 1);
  EXPECT_FLOAT_EQ(node.m[7], 3);
  EXPECT_FLOAT_EQ(node.m[11], 2);
  EXPECT_FLOAT_EQ(node.m[0], 1);
  EXPECT_FLOAT_EQ(node.m[5], 1);
  EXPECT_FLOAT_EQ(node.m[10], 1);

  // A right angle about the host's Z (up) is one about the game's Y.
  HostKey key;
  key.rotation = Point3(0, 0, 90);
  key.scale = Point3(2, 2, 2);
  key.position = Point3(4, 5, 6);
  // Builds the host matrix from the key: rotation, scale 2 and position (4, 5, 6).
  const Matrix3 turned = HostKeyMatrix(key);
  PluginConvertNodeMatrix(node, turned);
  const Vec3 x{1, 0, 0};
  Vec3 out;
  // Vector transform ignores translation. With the scale removed, unit X comes out as unit Z, not
  // length 2.
  Mat44TransformVector(out, node, x);
  // Host X turns to host Y, which is the game's Z.
  EXPECT_NEAR(out.x, 0, 1e-6);
  EXPECT_NEAR(out.y, 0, 1e-6);
  EXPECT_NEAR(out.z, 1, 1e-6);
  // A pure rotation with positive scale must not count as mirrored.
  EXPECT_EQ(Mat44IsMirrored(node), 0);

  Mat44 object;
  // The object matrix keeps the scale 2 and the translation, so a point sees both.
  PluginConvertObjectMatrix(object, turned);
  const Vec3 p{1, 0, 0};
  Mat44TransformPoint(out, object, p);
  // Host point (1, 0, 0) scaled 2, turned onto host Y, moved: (4, 7, 6) in
  // the host, (4, 6, 7) in the game.
  EXPECT_NEAR(out.x, 4, 1e-5);
  EXPECT_NEAR(out.y, 6, 1e-5);
  EXPECT_NEAR(out.z, 7, 1e-5);

  // A mirroring host transform: the node matrix never mirrors, the object
  // matrix keeps the mirror.
  Matrix3 mirror = ScaleMatrix(Point3(-1, 1, 1));
  // The node matrix does not report mirroring even for a negative scale.
  PluginConvertNodeMatrix(node, mirror);
  EXPECT_EQ(Mat44IsMirrored(node), 0);
  // By sign: the host mirror gives -1 and the one Y/Z exchange another -1. The product is +1, so
  // the matrix is not mirrored. With the identity only the exchange's -1 remains.
  PluginConvertObjectMatrix(object, mirror);
  EXPECT_EQ(Mat44IsMirrored(object), 0) << "the exchange of Y and Z mirrors once more";
  PluginConvertObjectMatrix(object, Matrix3());
  EXPECT_EQ(Mat44IsMirrored(object), 1) << "the exchange of Y and Z alone mirrors";
}

// The node has translation (10, 20, 30), 90 degrees about host Z and scale 2, plus an object
// offset of 1 along host Z. Each stored vertex, mapped by the world matrix, must come back to the
// world vertex.
TEST_F(PluginWalk, VerticesEndInTheObjectsOwnSpace) {
  HostScene scene;
  HostNode* node = scene.AddNode("moved");
  node->SetTransform(Point3(10, 20, 30), Point3(0, 0, 90), Point3(2, 2, 2));
  node->SetObjectOffset(TransMatrix(Point3(0, 0, 1)));
  node->SetObject(AddTriangle(scene));
  ReadHostScene(scene);
  const int i = FindObject("moved");
  const ExportObject& object = tables().objects[i];
  const PluginSourceNode& source = tables().sources[i];
  ASSERT_EQ(object.vertexCount, 3);
  for (int v = 0; v < 3; ++v) {
    Vec3 back;
    Mat44TransformPoint(back, object.worldMatrix, object.vertices[v]);
    EXPECT_NEAR(back.x, source.worldVertices[v].x, 1e-4);
    EXPECT_NEAR(back.y, source.worldVertices[v].y, 1e-4);
    EXPECT_NEAR(back.z, source.worldVertices[v].z, 1e-4);
  }
  // Vertex 1 is host (1, 0, 0): offset up 1, scaled 2, turned onto host Y,
  // moved: host (10, 22, 32), game (10, 32, 22). In the object's space the
  // scale stays in the vertex.
  EXPECT_NEAR(source.worldVertices[1].x, 10, 1e-4);
  EXPECT_NEAR(source.worldVertices[1].y, 32, 1e-4);
  EXPECT_NEAR(source.worldVertices[1].z, 22, 1e-4);
  // Object-space vertex 1 is (2, 2, 0). Host (1, 0, 0) plus the offset gives (1, 0, 1), scaled by
  // 2 gives (2, 0, 2), and exchanging Y and Z gives (2, 2, 0).
  EXPECT_NEAR(object.vertices[1].x, 2, 1e-4);
  EXPECT_NEAR(object.vertices[1].y, 2, 1e-4);
  EXPECT_NEAR(object.vertices[1].z, 0, 1e-4);
  // World and import world matrices agree and carry no scale.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(object.worldMatrix.m[k], object.importWorldMatrix.m[k]);
  // The translation is host (10, 20, 30) with Y and Z exchanged: (10, 30, 20).
  EXPECT_FLOAT_EQ(object.worldMatrix.m[3], 10);
  EXPECT_FLOAT_EQ(object.worldMatrix.m[7], 30);
  EXPECT_FLOAT_EQ(object.worldMatrix.m[11], 20);
}

}  // namespace
