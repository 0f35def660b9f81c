// The in-memory host: node order of the scene enumeration, transforms over
// time, derived objects with their modifiers and interfaces, conversions to
// triangle meshes and what a caller must give back, meshes and the host's
// free functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/max/host_scene.h"
#include "platform/max/maxsdk.h"

namespace {

// Collects the names of the nodes the enumeration visits; aborts at one name
// and skips the children of another.
class NameCollector : public ITreeEnumProc {
 public:
  // Records the name before deciding, so the node that stops or prunes the walk is itself listed.
  // The abort check comes first, so a name set as both aborts. EnumTree returns 1 when a callback
  // aborts, and 0 otherwise.
  int callback(INode* node) override {
    names.push_back(node->GetName());
    if (names.back() == abortAt) return kTreeAbort;
    if (names.back() == skipChildrenOf) return kTreeIgnoreChildren;
    return kTreeContinue;
  }
  std::vector<std::string> names;
  std::string abortAt;
  std::string skipChildrenOf;
};

// Compares each component with EXPECT_FLOAT_EQ, which allows a few units in the last place, for
// values that pass through rotation arithmetic. Where a test claims exact values it uses EXPECT_EQ
// on the whole point instead.
void ExpectPoint(const Point3& p, float x, float y, float z) {
  EXPECT_FLOAT_EQ(p.x, x);
  EXPECT_FLOAT_EQ(p.y, y);
  EXPECT_FLOAT_EQ(p.z, z);
}

// A tree: A (B (C), D), E; and the scene as the export sees it.
struct TreeScene {
  // The scene must stay the first member: members are initialised in declaration order, and each
  // node below calls AddNode on it. A node added without a parent goes under the root, so A and E
  // are the root's two children.
  HostScene scene{"Scene Root"};
  HostNode* a = scene.AddNode("A");
  HostNode* b = scene.AddNode("B", a);
  HostNode* c = scene.AddNode("C", b);
  HostNode* d = scene.AddNode("D", a);
  HostNode* e = scene.AddNode("E");
};

TEST(HostScene, EnumerationVisitsNodesBelowTheRootEachBeforeItsChildren) {
  TreeScene tree;
  IScene* scene = tree.scene.Export()->theScene;
  ASSERT_NE(scene, nullptr);

  NameCollector all;
  EXPECT_EQ(scene->EnumTree(&all), 0);
  // Depth-first, each node before its children. The root itself is never passed to the callback.
  EXPECT_EQ(all.names, (std::vector<std::string>{"A", "B", "C", "D", "E"}));

  NameCollector skip;
  skip.skipChildrenOf = "B";
  EXPECT_EQ(scene->EnumTree(&skip), 0);
  // Ignoring B's children drops only C; the walk goes on with B's sibling D.
  EXPECT_EQ(skip.names, (std::vector<std::string>{"A", "B", "D", "E"}));

  NameCollector abort;
  abort.abortAt = "A";
  // Aborting at the first node ends the walk at once, so nothing else is visited.
  EXPECT_EQ(scene->EnumTree(&abort), 1);
  EXPECT_EQ(abort.names, (std::vector<std::string>{"A"}));

  // The links the walk of a plug-in follows agree with the enumeration.
  INode* root = tree.scene.Root();
  EXPECT_TRUE(root->IsRootNode());
  EXPECT_EQ(root->GetParentNode(), nullptr);
  ASSERT_EQ(root->NumberOfChildren(), 2);
  EXPECT_EQ(root->GetChildNode(0), tree.a);
  EXPECT_EQ(root->GetChildNode(1), tree.e);
  // Indices past the end and negative indices both give null rather than failing.
  EXPECT_EQ(root->GetChildNode(2), nullptr);
  EXPECT_EQ(root->GetChildNode(-1), nullptr);
  EXPECT_EQ(tree.c->GetParentNode(), tree.b);
  EXPECT_FALSE(tree.c->IsRootNode());
  EXPECT_STREQ(root->GetName(), "Scene Root");
}

TEST(HostScene, EmptySceneAndMissingChildren) {
  HostScene empty;
  NameCollector none;
  // A default scene has a root with no children, so nothing is visited and the walk returns 0.
  EXPECT_EQ(empty.EnumTree(&none), 0);
  EXPECT_TRUE(none.names.empty());

  TreeScene tree;
  // Adds a child slot that counts in NumberOfChildren but holds null. The enumeration passes over
  // it without stopping, so the names are unchanged.
  tree.a->AddMissingChild();
  EXPECT_EQ(tree.a->NumberOfChildren(), 3);
  EXPECT_EQ(tree.a->GetChildNode(2), nullptr);
  NameCollector all;
  tree.scene.EnumTree(&all);
  EXPECT_EQ(all.names, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST(HostScene, NodeTransformsAreKeysEvaluatedPerTick) {
  HostScene scene;
  HostNode* parent = scene.AddNode("parent");
  HostNode* child = scene.AddNode("child", parent);
  // The parent turns a right angle about Z between ticks 0 and 4800 and
  // moves up 10; the child sits 2 along the parent's X.
  HostKey first;
  first.time = 0;
  HostKey last;
  last.time = 4800;
  last.position = Point3(0, 0, 10);
  last.rotation = Point3(0, 0, 90);
  // The later key is added first. The results at ticks 0 and 4800 hold only because the keys are
  // ordered by time, not by order of insertion.
  parent->AddKey(last);
  parent->AddKey(first);
  // The child's local offset is composed with the parent's keyed transform, so its world position
  // moves with the parent.
  child->SetTransform(Point3(2, 0, 0));

  Matrix3 at0 = child->GetNodeTM(0);
  ExpectPoint(at0.GetTrans(), 2, 0, 0);
  ExpectPoint(at0.GetRow(0), 1, 0, 0);

  Matrix3 at4800 = child->GetNodeTM(4800);
  // Exact axes at a right angle: X turned onto Y.
  EXPECT_EQ(at4800.GetRow(0), Point3(0, 1, 0));
  EXPECT_EQ(at4800.GetRow(1), Point3(-1, 0, 0));
  // At 4800 the parent's 90 degree turn takes the child's (2,0,0) to (0,2,0), and the parent's
  // rise adds 10 in z.
  ExpectPoint(at4800.GetTrans(), 0, 2, 10);

  // Half-way: 45 degrees and 5 up; before the first and after the last key
  // the end keys hold.
  Matrix3 half = child->GetNodeTM(2400);
  // At tick 2400 the offset is turned 45 degrees: x = y = 2·cos45° ≈ 1.4142. Interpolated rotation
  // is not exact, hence the tolerance of 1e-5.
  const float r = 2.0f * 0.70710678f;
  EXPECT_NEAR(half.GetTrans().x, r, 1e-5);
  EXPECT_NEAR(half.GetTrans().y, r, 1e-5);
  EXPECT_FLOAT_EQ(half.GetTrans().z, 5.0f);
  ExpectPoint(child->GetNodeTM(-100).GetTrans(), 2, 0, 0);
  ExpectPoint(child->GetNodeTM(9600).GetTrans(), 0, 2, 10);
  // Every tick at which the node transform was asked for is logged in call order, the clamped -100
  // and 9600 included. The half-way matrix is fetched once, so 2400 appears once.
  EXPECT_EQ(child->NodeTMTimes(), (std::vector<TimeValue>{0, 4800, 2400, -100, 9600}));

  // The object transform applies the object offset first.
  child->SetObjectOffset(TransMatrix(Point3(0, 0, 1)));
  // The offset (0,0,1) is applied before the node transform. A turn about Z leaves z alone, so at
  // 4800 the position is (0,2,10+1).
  ExpectPoint(child->GetObjectTM(0).GetTrans(), 2, 0, 1);
  ExpectPoint(child->GetObjectTM(4800).GetTrans(), 0, 2, 11);
  // No mirroring in the offset or the keys, so handedness is kept.
  EXPECT_FALSE(child->GetObjectTM(0).Parity());

  // A negative scale mirrors; the root has the identity.
  HostNode* mirrored = scene.AddNode("mirrored");
  // The arguments are position, rotation and scale. A scale of -1 in x flips handedness, so Parity
  // reports true.
  mirrored->SetTransform(Point3(), Point3(), Point3(-1, 1, 1));
  EXPECT_TRUE(mirrored->GetNodeTM(0).Parity());
  EXPECT_EQ(scene.Root()->GetNodeTM(0).GetRow(0), Point3(1, 0, 0));
}

TEST(HostScene, DerivedObjectModifiersAndInterfacesById) {
  HostScene scene;
  HostNode* body = scene.AddNode("body");
  HostNode* bone = scene.AddNode("bone");
  HostTriObject* mesh = scene.AddTriObject();
  HostDerivedObject* derived = scene.AddDerivedObject(mesh);
  // A modifier of an arbitrary class id, which hands out neither the skin nor the physique
  // interface.
  HostModifier* bend = scene.AddModifier(Class_ID(0x1234, 0));
  // These add the modifier and fill the pointer with the host object behind it. The test uses that
  // object to set up weights and to read back counters.
  HostSkin* skin = nullptr;
  HostModifier* skinModifier = scene.AddSkinModifier(&skin);
  HostPhysique* physique = nullptr;
  HostModifier* physiqueModifier = scene.AddPhysiqueModifier(&physique);
  // Stack index follows the order of AddModifier: the first added is index 0, as the ClassID
  // checks below confirm.
  derived->AddModifier(bend);
  derived->AddModifier(skinModifier);
  derived->AddModifier(physiqueModifier);
  body->SetObject(derived);

  Object* object = body->GetObjectRef();
  // The super class is checked before the static_cast below, because the cast is only valid for a
  // derived object.
  ASSERT_EQ(object->SuperClassID(), kSuperClassDerivedObject);
  IDerivedObject* stack = static_cast<IDerivedObject*>(object);
  EXPECT_EQ(stack->GetObjRef(), mesh);
  ASSERT_EQ(stack->NumModifiers(), 3);
  // An index equal to the modifier count gives null.
  EXPECT_EQ(stack->GetModifier(3), nullptr);
  EXPECT_EQ(stack->GetModifier(0)->ClassID(), Class_ID(0x1234, 0));
  EXPECT_EQ(stack->GetModifier(1)->ClassID(), kClassSkin);
  EXPECT_EQ(stack->GetModifier(2)->ClassID(), kClassPhysique);
  // The world state is the base mesh: modifiers here change no geometry.
  EXPECT_EQ(body->EvalWorldState(0).obj, mesh);

  // Interfaces by id; a modifier has none of another's id.
  EXPECT_EQ(stack->GetModifier(0)->GetInterface(kInterfaceSkin), nullptr);
  EXPECT_EQ(stack->GetModifier(1)->GetInterface(kInterfacePhysiqueExport), nullptr);
  ISkin* skinInterface = static_cast<ISkin*>(stack->GetModifier(1)->GetInterface(kInterfaceSkin));
  ASSERT_EQ(skinInterface, static_cast<ISkin*>(skin));
  IPhysiqueExport* physiqueInterface =
      static_cast<IPhysiqueExport*>(stack->GetModifier(2)->GetInterface(kInterfacePhysiqueExport));
  ASSERT_EQ(physiqueInterface, static_cast<IPhysiqueExport*>(physique));

  // Skin: bones by index and per-point assignments.
  EXPECT_EQ(skin->AddBone(bone), 0);
  HostSkinContext& points = skin->Context(body);
  // One entry per point, each a list of (bone index, weight) pairs. Point 0 has bone 0 at 0.25;
  // point 1 has no bones.
  points.Points() = {{{0, 0.25f}}, {}};
  ISkinContextData* data = skinInterface->GetContextInterface(body);
  ASSERT_NE(data, nullptr);
  // Context data exists only for nodes given a context through Context(). The bone never was, so
  // it gets null.
  EXPECT_EQ(skinInterface->GetContextInterface(bone), nullptr);
  EXPECT_EQ(data->GetNumPoints(), 2);
  EXPECT_EQ(data->GetNumAssignedBones(0), 1);
  EXPECT_EQ(data->GetNumAssignedBones(1), 0);
  // An out-of-range point index reports 0 assigned bones rather than failing.
  EXPECT_EQ(data->GetNumAssignedBones(5), 0);
  EXPECT_EQ(skinInterface->GetBone(data->GetAssignedBone(0, 0)), bone);
  EXPECT_FLOAT_EQ(data->GetBoneWeight(0, 0), 0.25f);
  // Only one bone was added, so index 1 gives null.
  EXPECT_EQ(skinInterface->GetBone(1), nullptr);

  // Physique: vertex kinds after rigid conversion and blending; every
  // interface handed out is counted until it is given back.
  HostPhyContext& context = physique->Context(body);
  context.Vertices().resize(4);
  // Each vertex is given as its kind, its nodes and their weights, in parallel order.
  context.Vertices()[0] = HostPhyVertex{kPhyVertexRigid, {bone}, {1.0f}};
  context.Vertices()[1] = HostPhyVertex{kPhyVertexRigidBlended, {bone, body}, {0.75f, 0.25f}};
  context.Vertices()[2] = HostPhyVertex{kPhyVertexDeformable, {bone}, {1.0f}};
  context.Vertices()[3] = HostPhyVertex{kPhyVertexFloating, {}, {}};
  IPhyContextExport* phy = physiqueInterface->GetContextInterface(body);
  ASSERT_NE(phy, nullptr);
  EXPECT_EQ(physiqueInterface->GetContextInterface(bone), nullptr);
  EXPECT_EQ(phy->GetNumberVertices(), 4);

  IPhyVertexExport* v1 = phy->GetVertexInterface(1);
  // Vertex 1 was stored as blended rigid but reads as plain rigid. ConvertToRigid and
  // AllowBlending are then called before the vertex is asked for again.
  EXPECT_EQ(v1->GetVertexType(), kPhyVertexRigid) << "blending is off until allowed";
  phy->ReleaseVertexInterface(v1);
  phy->ConvertToRigid(1);
  phy->AllowBlending(1);
  v1 = phy->GetVertexInterface(1);
  ASSERT_EQ(v1->GetVertexType(), kPhyVertexRigidBlended);
  IPhyBlendedRigidVertex* blended = static_cast<IPhyBlendedRigidVertex*>(v1);
  ASSERT_EQ(blended->GetNumberNodes(), 2);
  EXPECT_EQ(blended->GetNode(0), bone);
  EXPECT_FLOAT_EQ(blended->GetWeight(1), 0.25f);
  // Vertex 2 is stored as deformable, but after ConvertToRigid it reads as rigid, with its node.
  IPhyVertexExport* v2 = phy->GetVertexInterface(2);
  ASSERT_EQ(v2->GetVertexType(), kPhyVertexRigid);
  EXPECT_EQ(static_cast<IPhyRigidVertex*>(v2)->GetNode(), bone);
  IPhyVertexExport* v3 = phy->GetVertexInterface(3);
  EXPECT_EQ(v3->GetVertexType(), kPhyVertexFloating);
  // Past the last of 4 vertices the result is null. This counts once in badIndices, not in
  // handedOut.
  EXPECT_EQ(phy->GetVertexInterface(4), nullptr);
  // Three interfaces are still held: the second v1, v2 and v3. The first v1 was given back before
  // the conversion.
  EXPECT_EQ(context.outstanding(), 3);
  phy->ReleaseVertexInterface(v1);
  phy->ReleaseVertexInterface(v2);
  phy->ReleaseVertexInterface(v3);
  // The second release of v3 is counted as a bad release, and outstanding stays at 0.
  phy->ReleaseVertexInterface(v3);
  physiqueInterface->ReleaseContextInterface(phy);
  EXPECT_EQ(context.outstanding(), 0);
  // Four were handed out: v1 twice, v2 and v3.
  EXPECT_EQ(context.handedOut(), 4);
  EXPECT_EQ(context.badReleases(), 1);
  EXPECT_EQ(context.badIndices(), 1);
  EXPECT_EQ(physique->contextsHandedOut(), 1);
  EXPECT_EQ(physique->contextsReleased(), 1);
}

TEST(HostScene, ConversionToTriangleMeshFreesItsTemporaryExactlyOnce) {
  HostScene scene;
  // The last argument is true here and false for the camera below; only the object made with true
  // converts to a triangle mesh.
  HostObject* box = scene.AddObject(kSuperClassGeometry, Class_ID(0x10, 0), true);
  box->GetSourceMesh().setNumVerts(3);
  box->GetSourceMesh().setVert(1, Point3(1, 0, 0));

  ASSERT_TRUE(box->CanConvertToType(kClassTriObject));
  EXPECT_FALSE(box->CanConvertToType(Class_ID(0x1234, 0)));
  // The failed conversion makes no temporary. ConversionTimes below also shows that it is not
  // logged; only the successful call at 160 is.
  EXPECT_EQ(box->ConvertToType(0, Class_ID(0x1234, 0)), nullptr);
  // A successful conversion returns a new triangle object that carries the source mesh's vertices.
  // The caller owns it.
  Object* converted = box->ConvertToType(160, kClassTriObject);
  ASSERT_NE(converted, nullptr);
  ASSERT_NE(converted, box);
  EXPECT_EQ(converted->ClassID(), kClassTriObject);
  TriObject* tri = static_cast<TriObject*>(converted);
  EXPECT_EQ(tri->GetMesh().getNumVerts(), 3);
  EXPECT_EQ(tri->GetMesh().getVert(1), Point3(1, 0, 0));
  EXPECT_EQ(box->ConversionTimes(), std::vector<TimeValue>{160});
  EXPECT_EQ(scene.temporariesMade(), 1);
  EXPECT_EQ(scene.temporariesDeleted(), 0);

  // The temporary must be deleted exactly once. The second DeleteMe frees nothing and only counts
  // a bad delete.
  converted->DeleteMe();
  EXPECT_EQ(scene.temporariesDeleted(), 1);
  EXPECT_EQ(scene.badDeletes(), 0);
  converted->DeleteMe();
  EXPECT_EQ(scene.temporariesDeleted(), 1);
  EXPECT_EQ(scene.badDeletes(), 1) << "a second DeleteMe is a fault";

  // A triangle mesh converts to itself: nothing to delete. Deleting an
  // object of the scene is a fault.
  HostTriObject* own = scene.AddTriObject();
  // A triangle object returns itself, so a caller must compare the result with the source before
  // deleting. No temporary is made.
  EXPECT_EQ(own->ConvertToType(0, kClassTriObject), own);
  EXPECT_EQ(scene.temporariesMade(), 1);
  // DeleteMe on an object the scene owns is counted as a bad delete.
  own->DeleteMe();
  EXPECT_EQ(scene.badDeletes(), 2);

  // A camera does not convert.
  HostObject* camera = scene.AddObject(kSuperClassCamera, Class_ID(0x1001, 0), false);
  EXPECT_FALSE(camera->CanConvertToType(kClassTriObject));
  EXPECT_EQ(camera->ConvertToType(0, kClassTriObject), nullptr);
}

TEST(HostScene, MeshFacesChannelsAndNormals) {
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.setVert(0, Point3(0, 0, 0));
  mesh.setVert(1, Point3(1, 0, 0));
  mesh.setVert(2, Point3(0, 1, 0));
  mesh.setNumFaces(2);
  Face face;
  face.setVerts(0, 1, 2);
  face.smGroup = 5;
  face.setMatID(7);
  // The material id lives in flags from bit 16 up, so (7 << 16) | 3 = 0x70003. Setting the low
  // bits leaves the id alone.
  face.flags |= 0x3;
  mesh.setFace(0, face);
  Face bad;
  // Vertex 9 does not exist in a 3-vertex mesh.
  bad.setVerts(0, 1, 9);
  mesh.setFace(1, bad);
  EXPECT_EQ(mesh.getFace(0).getMatID(), 7);
  EXPECT_EQ(mesh.getFace(0).flags, (7u << 16) | 3u);
  // Face 0's normal is (1,0,0) × (0,1,0) = (0,0,1).
  mesh.checkNormals(1);
  EXPECT_EQ(mesh.getFaceNormal(0), Point3(0, 0, 1));
  // The face naming a missing vertex gets a zero normal instead of reading past the vertex array.
  EXPECT_EQ(mesh.getFaceNormal(1), Point3(0, 0, 0)) << "a face naming a missing vertex";

  EXPECT_FALSE(mesh.mapSupport(1));
  // tVerts and tvFace read channel 1, so they stay null until that channel exists.
  EXPECT_EQ(mesh.tVerts(), nullptr);
  EXPECT_EQ(mesh.tvFace(), nullptr);
  EXPECT_EQ(mesh.getNumTVerts(), 0);
  // Sizing channel 1's vertices turns the channel on. Its face array matches the mesh's two faces,
  // so index 0 may be written.
  mesh.setNumMapVerts(1, 2);
  mesh.mapVerts(1)[1] = UVVert(0.5f, 0.25f, 0);
  mesh.mapFaces(1)[0] = TVFace(0, 1, 1);
  EXPECT_TRUE(mesh.mapSupport(1));
  EXPECT_EQ(mesh.getNumTVerts(), 2);
  EXPECT_EQ(mesh.tVerts()[1], UVVert(0.5f, 0.25f, 0));
  EXPECT_EQ(mesh.tvFace()[0].t[2], 1u);
  // vcFace reads another channel, which is still off.
  EXPECT_EQ(mesh.vcFace(), nullptr);
  // Out-of-range channels report false, and their arrays give null and 0.
  EXPECT_FALSE(mesh.mapSupport(-1));
  EXPECT_FALSE(mesh.mapSupport(kMaxMapChannels));
  EXPECT_EQ(mesh.mapFaces(7), nullptr);
  EXPECT_EQ(mesh.getNumMapVerts(7), 0);
  // A size of 0 turns channel 1 off again, and its arrays read as null.
  mesh.setMapSupport(1, 0);
  EXPECT_EQ(mesh.tVerts(), nullptr);
}

TEST(HostScene, MaterialsAndTextureMaps) {
  HostScene scene;
  HostMtl* multi = scene.AddMaterial();
  HostMtl* red = scene.AddMaterial();
  red->SetAmbient(Color(0.5f, 0, 0));
  red->SetDiffuse(Color(1, 0, 0));
  multi->AddSubMtl(red);
  // A null slot still counts as a sub-material.
  multi->AddSubMtl(nullptr);
  HostTexmap* map = scene.AddBitmapTexture("maps/wood.tga");
  map->SetMapChannel(3);
  red->SetSubTexmap(kMapDiffuse, map);
  HostTexmap* noise = scene.AddTexmap(Class_ID(0x1234, 0));

  EXPECT_EQ(multi->NumSubMtls(), 2);
  EXPECT_EQ(multi->GetSubMtl(0), red);
  EXPECT_EQ(multi->GetSubMtl(1), nullptr);
  EXPECT_EQ(multi->GetSubMtl(2), nullptr);
  EXPECT_FLOAT_EQ(red->GetAmbient(0, 0).r, 0.5f);
  EXPECT_FLOAT_EQ(red->GetDiffuse(0, 0).r, 1.0f);
  EXPECT_EQ(red->unusualColorQueries(), 0);
  // Only a query at (0,0) counts as usual; any other arguments bump unusualColorQueries.
  red->GetDiffuse(1, 1);
  EXPECT_EQ(red->unusualColorQueries(), 1);
  ASSERT_EQ(red->GetSubTexmap(kMapDiffuse), map);
  EXPECT_EQ(red->GetSubTexmap(kMapOpacity), nullptr);
  EXPECT_EQ(map->ClassID(), kClassBitmapTexture);
  EXPECT_STREQ(map->GetMapName(), "maps/wood.tga");
  EXPECT_EQ(map->GetMapChannel(), 3);
  // A map that is not a bitmap reports the default channel and an empty name.
  EXPECT_EQ(noise->GetMapChannel(), kMapChannelTexture);
  EXPECT_STREQ(noise->GetMapName(), "");
}

TEST(HostScene, HostFunctionsUnitsAndFrameRate) {
  // Units and frame rate are global, so they are reset here and again at the end to keep other
  // tests unaffected.
  HostResetSettings();
  EXPECT_DOUBLE_EQ(GetMasterScale(kUnitsInches), 1.0);
  // GetMasterScale gives system units expressed in the given unit: with inches as the system unit,
  // one unit is 0.0254 m.
  EXPECT_DOUBLE_EQ(GetMasterScale(kUnitsMeters), 0.0254);
  EXPECT_EQ(GetFrameRate(), 30);
  EXPECT_EQ(GetTicksPerFrame(), 160);

  // The argument is the system unit in metres: 0.01 makes one unit a centimetre, so the centimetre
  // scale is 1.
  HostSetSystemUnit(0.01);
  EXPECT_DOUBLE_EQ(GetMasterScale(kUnitsMeters), 0.01);
  EXPECT_DOUBLE_EQ(GetMasterScale(kUnitsCentimeters), 1.0);
  HostSetSystemUnit(-1.0);
  EXPECT_DOUBLE_EQ(GetMasterScale(kUnitsMeters), 0.01) << "a negative unit is refused";
  HostSetFrameRate(25);
  // Ticks per frame follow 4800 ticks a second: 4800/30 = 160 and 4800/25 = 192.
  EXPECT_EQ(GetTicksPerFrame(), 192);
  // A frame rate of 0 is refused and 25 is kept.
  HostSetFrameRate(0);
  EXPECT_EQ(GetFrameRate(), 25);

  // The counters are global and keep counting across tests, so each check is relative to the value
  // read first.
  const int calls = HostCustomControlsCalls();
  // The handle is only stored and compared back, never used as a module.
  InitCustomControls(reinterpret_cast<HINSTANCE>(0x1000));
  EXPECT_EQ(HostCustomControlsCalls(), calls + 1);
  EXPECT_EQ(HostCustomControlsModule(), reinterpret_cast<HINSTANCE>(0x1000));
  const int centred = HostCenterWindowCalls();
  CenterWindow(nullptr, nullptr);
  EXPECT_EQ(HostCenterWindowCalls(), centred + 1);
  HostResetSettings();
}

TEST(HostScene, HostInterfaceTimeAndRange) {
  HostScene scene;
  Interface* host = scene.Host();
  EXPECT_EQ(host->GetTime(), 0);
  // Host() returns the same interface each time, so a change made through one call is seen through
  // the pointer taken earlier. A negative range start is accepted.
  scene.Host()->SetTime(320);
  scene.Host()->SetAnimRange(-160, 4800);
  EXPECT_EQ(host->GetTime(), 320);
  EXPECT_EQ(host->GetAnimRange().Start(), -160);
  EXPECT_EQ(host->GetAnimRange().End(), 4800);
}

}  // namespace
