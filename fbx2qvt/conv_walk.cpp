#include "fbx2qvt/conv_walk.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/object_loops.h"
#include "core/scene_setup.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_matrix.h"
#include "fbx2qvt/conv_mesh.h"
#include "fbx2qvt/conv_scene.h"
#include "fbx2qvt/conv_skin.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"
#include "support/on_exit.h"
#include "support/size_gate.h"
#include "support/thread_pool.h"

namespace {

// ConvBakeNodeTransform on object n.
int BakeObject(ConvSceneState& state, int n);

// A copy of text in a block of its own (MemAlloc); null when out of memory.
char* CopyText(const char* text) {
  return MemDuplicate(text, static_cast<int64_t>(std::strlen(text)) + 1);
}

// Meshes whose points and triangles are still to be read, and whose bake
// follows: read side by side once the walk has prepared every node.
using PendingFills = std::vector<ConvMeshFill>;

// Reads the pending meshes (objects on the thread pool, and the triangles of
// a large one in blocks) and bakes them.
void FillPending(ConvSceneState& state, PendingFills& pending) {
  long long triangles = 0;
  for (const ConvMeshFill& fill : pending) triangles += state.tables.objects[fill.object].triangleCount;
  const int count = static_cast<int>(pending.size());
  ParallelFor(count, ObjectGrain(triangles, count), [&](int begin, int end) {
    for (int k = begin; k < end; ++k) {
      ConvFillMesh(state, pending[static_cast<size_t>(k)]);
      BakeObject(state, pending[static_cast<size_t>(k)].object);
    }
  });
  pending.clear();
}

// Records one node with an attribute as object n = the object count. A mesh
// without blend shapes leaves its points and triangles (and its bake) in
// pending; any other is read and baked at once.
int RecordNode(ConvSceneState& state, FbxNode* node, PendingFills& pending, const ConvSmoothedMeshes& smoothed) {
  ConvTables& tables = state.tables;
  if (SceneGrowObjectTables(tables) != 0) {
    ConvLogMessage("ERROR: out of memory while reading node %s", node->GetName());
    return 1;
  }
  int n = tables.objectCount;
  ExportObject& object = tables.objects[n];
  ConvSourceNode& source = tables.sources[n];
  // Until the record is counted the tables' release does not reach it: a
  // throw on the way frees what it holds so far.
  OnExit releaseIfUncounted([&] {
    if (tables.objectCount == n) SceneReleaseUncountedObject(tables);
  });

  SceneCopyName(object.name, node->GetName());
  source.name = CopyText(node->GetName());

  // The rest pose: the global transform at the infinite time. Asked twice as
  // the import world matrix must never differ from the first reading.
  FbxAMatrix world = state.evaluator->GetNodeGlobalTransform(node, FBXSDK_TIME_INFINITE,
                                                             FbxNode::eSourcePivot, false, false);
  ConvFbxMatrixToMat44(object.worldMatrix, world);
  source.node = node;
  world = state.evaluator->GetNodeGlobalTransform(node, FBXSDK_TIME_INFINITE,
                                                  FbxNode::eSourcePivot, false, false);
  ConvFbxMatrixToMat44(object.importWorldMatrix, world);

  // The parent's whole name, so that names longer than the object name field
  // still find their parent (ConvLinkHierarchy).
  FbxNode* parent = node->GetParent();
  source.parentName = CopyText(parent ? parent->GetName() : "");

  object.flags |= kObjectNoGeometry;
  ConvMeshFill fill;
  if (node->GetNodeAttribute()->GetAttributeType() == FbxNodeAttribute::eMesh &&
      ConvPrepareMeshNode(state, node, fill, &smoothed) == 0) {
    object.flags &= ~kObjectNoGeometry;
    if (fill.mesh->GetDeformerCount(FbxDeformer::eBlendShape) == 0) {
      pending.push_back(fill);
      ++tables.objectCount;
      return 0;
    }
    ConvFillMesh(state, fill);
    ConvReadBlendShapes(state, node, fill.g, fill.swap);
  }
  ConvBakeNodeTransform(state);
  ++tables.objectCount;
  return 0;
}

// Calls visit(node) for node and its whole subtree in depth-first pre-order,
// with a stack of (node, next child index) in place of recursion: files may
// hold chains of nodes thousands deep. Stops when visit returns nonzero, and
// returns that value; 0 when every node was visited.
template <class Visit>
int ForEachNodePreOrder(FbxNode* node, const Visit& visit) {
  struct Frame {
    FbxNode* node;
    int next;
  };
  std::vector<Frame> stack;
  FbxNode* current = node;
  for (;;) {
    if (current) {
      if (const int stop = visit(current)) return stop;
      stack.push_back(Frame{current, 0});
    }
    if (stack.empty()) break;
    Frame& top = stack.back();
    if (top.next < top.node->GetChildCount()) {
      current = top.node->GetChild(top.next++);
    } else {
      stack.pop_back();
      current = nullptr;
    }
  }
  return 0;
}

// Adds the nodes of the subtree that RecordNode reads a mesh of, in the
// order of the walk.
void ListMeshNodes(FbxNode* node, std::vector<FbxNode*>& nodes) {
  ForEachNodePreOrder(node, [&](FbxNode* n) {
    const FbxNodeAttribute* attribute = n->GetNodeAttribute();
    if (attribute && attribute->GetAttributeType() == FbxNodeAttribute::eMesh) nodes.push_back(n);
    return 0;
  });
}

// The walk of ConvWalkNode, leaving meshes in pending. The meshes are
// triangulated by the caller beforehand (ConvTriangulateNodeMeshes), and
// those in smoothed have their smoothing groups.
int WalkNode(ConvSceneState& state, FbxNode* node, PendingFills& pending, const ConvSmoothedMeshes& smoothed) {
  return ForEachNodePreOrder(node, [&](FbxNode* current) {
    if (!current->GetNodeAttribute()) {
      std::printf("NULL Node Attribute\n\n");
      std::fflush(stdout);
      return 0;
    }
    return RecordNode(state, current, pending, smoothed) != 0 ? 1 : 0;
  });
}

}  // namespace

int ConvImportFbxFile(ConvSceneState& state, const char* inputPath) {
  FbxIOSettings* settings = state.manager->GetIOSettings();
  settings->SetBoolProp(IMP_FBX_MATERIAL, true);
  settings->SetBoolProp(IMP_FBX_TEXTURE, true);
  settings->SetBoolProp(IMP_FBX_LINK, false);
  settings->SetBoolProp(IMP_FBX_SHAPE, true);
  settings->SetBoolProp(IMP_FBX_GOBO, false);
  settings->SetBoolProp(IMP_FBX_ANIMATION, true);
  settings->SetBoolProp(IMP_FBX_GLOBAL_SETTINGS, true);

  FbxImporter* importer = FbxImporter::Create(state.manager, "");
  bool read = importer->Initialize(inputPath, -1, state.manager->GetIOSettings());
  state.scene = FbxScene::Create(state.manager, "myScene");
  if (read) read = importer->Import(state.scene);
  if (!read) {
    // The reader's messages begin with the file's name; others get it here.
    const char* reason = importer->GetStatus().GetErrorString();
    size_t pathLength = std::strlen(inputPath);
    if (pathLength > 0 && std::strncmp(reason, inputPath, pathLength) == 0) {
      ConvLogFailure("ERROR: cannot read the FBX file %s", reason);
    } else {
      ConvLogFailure("ERROR: cannot read the FBX file %s: %s", inputPath, reason);
    }
    state.scene->Clear();
  }
  importer->Destroy();
  // Faults the reader read around (dropped links, unusable settings) are
  // told to the user; the import goes on with what was read.
  if (read) {
    for (const std::string& warning : state.scene->GetWarnings()) {
      ConvLogMessage("WARNING: %s", warning.c_str());
    }
  }
  state.evaluator = state.scene->GetAnimationEvaluator();
  return read ? 0 : 1;
}

int ConvWalkScene(ConvSceneState& state) {
  FbxNode* root = state.scene->GetRootNode();
  double frameRate = static_cast<float>(state.scene->GetGlobalSettings().GetFrameRate());
  root->ResetPivotSetAndConvertAnimation(frameRate, false, false, false);
  // Every mesh of the walk is triangulated first, side by side, with its
  // smoothing groups: the walk then finds triangles only.
  std::vector<FbxNode*> meshNodes;
  for (int i = 0; i < root->GetChildCount(); ++i) ListMeshNodes(root->GetChild(i), meshNodes);
  ConvSmoothedMeshes smoothed;
  ConvTriangulateNodeMeshes(state, meshNodes, &smoothed);
  PendingFills pending;
  for (int i = 0; i < root->GetChildCount(); ++i) {
    if (WalkNode(state, root->GetChild(i), pending, smoothed) != 0) break;
  }
  FillPending(state, pending);
  return 0;
}

int ConvWalkNode(ConvSceneState& state, FbxNode* node) {
  std::vector<FbxNode*> meshNodes;
  ListMeshNodes(node, meshNodes);
  ConvSmoothedMeshes smoothed;
  ConvTriangulateNodeMeshes(state, meshNodes, &smoothed);
  PendingFills pending;
  const int result = WalkNode(state, node, pending, smoothed);
  FillPending(state, pending);
  return result;
}

int ConvBakeNodeTransform(ConvSceneState& state) { return BakeObject(state, state.tables.objectCount); }

namespace {

int BakeObject(ConvSceneState& state, int n) {
  ConvTables& tables = state.tables;
  ExportObject& object = tables.objects[n];
  const ConvSourceNode& source = tables.sources[n];
  Mat44 inverse;
  Mat44InvertRigid(inverse, object.worldMatrix);
  // Every point and vector is moved on its own: blocks of them on the
  // thread pool.
  constexpr int kPerJob = SizeGate(8192, 64);

  if (object.vertices && source.worldVertices) {
    ParallelFor(object.vertexCount, kPerJob, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) Mat44TransformPoint(object.vertices[i], inverse, source.worldVertices[i]);
    });
  }
  if (object.flags & kObjectShapeAnimated) {
    for (int s = 0; s < object.shapeSetCount && s < kMaxShapeSets; ++s) {
      ShapeSet& set = object.shapeSets[s];
      // One frame a job: a frame's points and its triangles' corner vectors.
      const int frameCount = set.positions || set.frames ? set.frameCount : 0;
      ParallelFor(frameCount, 1, [&](int begin, int end) {
        for (int f = begin; f < end; ++f) {
          for (int v = 0; set.positions && v < object.vertexCount; ++v) {
            float* xyz = set.positions + 3 * (static_cast<long long>(f) * object.vertexCount + v);
            Vec3 point{xyz[0], xyz[1], xyz[2]};
            Mat44TransformPoint(point, inverse, point);
            xyz[0] = point.x;
            xyz[1] = point.y;
            xyz[2] = point.z;
          }
          // The frames' corner vectors were read into scene space like the
          // triangles' own and follow them into the object's space.
          for (int t = 0; set.frames && t < object.triangleCount; ++t) {
            ShapeTriangleFrame& frame = set.frames[static_cast<long long>(f) * object.triangleCount + t];
            for (int c = 0; c < 3; ++c) {
              Mat44TransformVector(frame.normals[c], inverse, frame.normals[c]);
              Mat44TransformVector(frame.tangents[c], inverse, frame.tangents[c]);
              Mat44TransformVector(frame.binormals[c], inverse, frame.binormals[c]);
            }
          }
        }
      });
    }
  }
  if (object.triangles) {
    ParallelFor(object.triangleCount, kPerJob, [&](int begin, int end) {
      for (int t = begin; t < end; ++t) {
        Triangle& triangle = object.triangles[t];
        for (int c = 0; c < 3; ++c) {
          Mat44TransformVector(triangle.normals[c], inverse, triangle.normals[c]);
          Mat44TransformVector(triangle.tangents[c], inverse, triangle.tangents[c]);
          Mat44TransformVector(triangle.binormals[c], inverse, triangle.binormals[c]);
        }
      }
    });
  }
  return 0;
}

}  // namespace
