/*
 * Reads a mesh node's skin and blend-shape deformers into the object being filled, the one at
 * index objectCount of the tables, after its vertices and triangles are in place.
 * ConvReadSkinWeights turns the clusters of the first skin into per-vertex bone influences, adding
 * bones to the shared bone table by name. ConvReadBlendShapes gives each channel of the first
 * blend shape a ShapeSet: frame 0 copies the object's scene-space vertices and corner vectors,
 * then ReadTargetFrame fills one frame per target shape, with ReadTargetVectors reading the
 * normal, tangent and binormal elements. Targets pass through the same matrix G and corner
 * exchange as the base mesh, so every frame lies in one space.
 */
#include "fbx2qvt/conv_skin.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/scene_setup.h"
#include "fbx2qvt/conv_layer.h"
#include "fbx2qvt/conv_log.h"
#include "fbx2qvt/conv_scene.h"
#include "platform/fbx/fbxsdk.h"
#include "support/memory.h"

namespace {

// Corner vectors of one kind of a target shape into `member` of frame f's
// triangle frames, at the source corners; later elements overwrite earlier
// ones. Per corner with direct or indexed reference, or per control point
// with direct reference; other elements give nothing.
template <class E>
void ReadTargetVectors(const FbxMesh& mesh, const E* element, ShapeTriangleFrame* frames, int triangleCount,
                       Vec3 (ShapeTriangleFrame::*member)[3]) {
  if (!element) return;
  const FbxLayerElement::EMappingMode mapping = element->GetMappingMode();
  const FbxLayerElement::EReferenceMode reference = element->GetReferenceMode();
  const bool perCorner = mapping == FbxLayerElement::eByPolygonVertex &&
                         (reference == FbxLayerElement::eDirect || reference == FbxLayerElement::eIndexToDirect);
  const bool perPoint = mapping == FbxLayerElement::eByControlPoint && reference == FbxLayerElement::eDirect;
  if (!perCorner && !perPoint) return;
  for (int t = 0; t < triangleCount; ++t) {
    for (int c = 0; c < 3; ++c) {
      // Per-corner elements are indexed by the corner's running number, triangle t corner c being
      // 3t+c (triangle 4, corner 2 gives 14); per-point ones by the control point that corner
      // uses.
      int n = perCorner ? 3 * t + c : mesh.GetPolygonVertex(t, c);
      // An item below 0 means no value, and the frame's vector keeps its zero from the allocation
      // or what an earlier element wrote.
      int item = n < 0 ? -1 : ConvLayerDirectItem(*element, n);
      if (item >= 0) (frames[t].*member)[c] = ConvNarrowVector(element->GetDirectArray().GetAt(item));
    }
  }
}

// Frame f of a set from one target shape (null: a copy of frame 0).
void ReadTargetFrame(const FbxMesh& mesh, const FbxShape* target, const ExportObject& object, ShapeSet& set, int f,
                     const Mat44& g, int swap) {
  const int vertexCount = object.vertexCount;
  const int triangleCount = object.triangleCount;
  // Frame f's positions start 3 * f * vertexCount floats in: with 10 vertices, frame 2 begins at
  // float 60; the 3LL keeps the product in 64 bits.
  float* positions = set.positions + 3LL * f * vertexCount;
  ShapeTriangleFrame* frames = set.frames + static_cast<long long>(f) * triangleCount;
  for (int v = 0; v < vertexCount; ++v) {
    Vec3 p = object.vertices[v];
    // A target shorter than its mesh keeps the base position where it ends.
    if (target && v < target->GetControlPointsCount()) {
      Mat44TransformPoint(p, g, ConvNarrowVector(target->GetControlPointAt(v)));
    }
    positions[3 * v + 0] = p.x;
    positions[3 * v + 1] = p.y;
    positions[3 * v + 2] = p.z;
  }
  // Without a target, frame 0's corner vectors, already converted from the base triangles, are
  // copied whole and not passed through G a second time.
  if (!target) {
    std::memcpy(static_cast<void*>(frames), set.frames, sizeof(ShapeTriangleFrame) * static_cast<size_t>(triangleCount));
    return;
  }
  for (int e = 0; e < target->GetElementNormalCount(); ++e) {
    ReadTargetVectors(mesh, target->GetElementNormal(e), frames, triangleCount, &ShapeTriangleFrame::normals);
  }
  for (int e = 0; e < target->GetElementTangentCount(); ++e) {
    ReadTargetVectors(mesh, target->GetElementTangent(e), frames, triangleCount, &ShapeTriangleFrame::tangents);
  }
  for (int e = 0; e < target->GetElementBinormalCount(); ++e) {
    ReadTargetVectors(mesh, target->GetElementBinormal(e), frames, triangleCount, &ShapeTriangleFrame::binormals);
  }
  // Into the space of the base triangles' corner vectors: through G,
  // normalised, corners exchanged as the base's were.
  for (int t = 0; t < triangleCount; ++t) {
    ShapeTriangleFrame& frame = frames[t];
    Vec3 (ShapeTriangleFrame::*kinds[3])[3] = {&ShapeTriangleFrame::normals, &ShapeTriangleFrame::tangents,
                                                &ShapeTriangleFrame::binormals};
    for (auto kind : kinds) {
      // Copied out first so that the corner exchange below reads the unexchanged values rather
      // than ones it has just overwritten.
      Vec3 source[3];
      for (int c = 0; c < 3; ++c) {
        source[c] = (frame.*kind)[c];
        ConvVectorToScene(source[c], g);
      }
      for (int c = 0; c < 3; ++c) (frame.*kind)[ConvDestCorner(c, swap)] = source[c];
    }
  }
}

}  // namespace

int ConvReadSkinWeights(ConvSceneState& state, FbxNode* node) {
  FbxMesh* mesh = node->GetMesh();
  // Returns 1 without touching the object when the node has no mesh or the mesh has no skin
  // deformer.
  if (!mesh || mesh->GetDeformerCount(FbxDeformer::eSkin) == 0) return 1;
  ConvTables& tables = state.tables;
  // The object being filled sits just past the counted objects, so the count must not yet include
  // it when this runs.
  ExportObject& object = tables.objects[tables.objectCount];
  VertexInfluence* influences = MemAllocZeroed<VertexInfluence>(object.vertexCount);
  // An object with no vertices may get a null array, which is not treated as a failure.
  if (!influences && object.vertexCount != 0) {
    ConvLogMessage("ERROR: out of memory while reading the skin of %s", node->GetName());
    return 1;
  }
  object.influences = influences;

  // Only the first skin deformer is read; any further skins are ignored.
  const FbxSkin* skin = static_cast<const FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::eSkin));
  // Names refused because the bone table was full, each told once.
  std::vector<std::string> refused;
  for (int k = 0; k < skin->GetClusterCount(); ++k) {
    const FbxCluster* cluster = skin->GetCluster(k);
    if (!cluster || !cluster->GetLink()) continue;
    const char* name = cluster->GetLink()->GetName();
    const int* indices = cluster->GetControlPointIndices();
    const double* weights = cluster->GetControlPointWeights();
    if (!indices || !weights) continue;
    for (int j = 0; j < cluster->GetControlPointIndicesCount(); ++j) {
      const int d = indices[j];
      const float w = static_cast<float>(weights[j]);
      // Cluster indices outside the object's vertices are skipped.
      if (d < 0 || d >= object.vertexCount) continue;
      // Written so that a weight that is not a number is dropped too.
      if (!(static_cast<double>(w) >= kConvMinClusterWeight)) continue;
      VertexInfluence& influence = influences[d];
      // A vertex keeps the first kMaxInfluences weights in cluster order; later ones are dropped
      // without a message.
      if (influence.count >= kMaxInfluences) continue;
      int bone = SceneAddBone(tables.bones, name);
      // A negative answer from SceneAddBone is taken as a full bone table, as the warning says.
      if (bone < 0) {
        bool told = false;
        // The search runs over refused names only, compared without case, so each refused bone
        // name is warned about once per node.
        for (const std::string& r : refused) told = told || ConvSameTextIgnoringCase(r.c_str(), name);
        if (!told) {
          refused.emplace_back(name);
          ConvLogMessage("WARNING: more than %d bones: the weights of bone %s on %s are dropped", kMaxBones, name,
                         node->GetName());
        }
        continue;
      }
      influence.bones[influence.count] = bone;
      influence.weights[influence.count] = w;
      ++influence.count;
    }
  }
  // The flag is set once a skin is found, even when no weight survived the filters.
  object.flags |= kObjectSkinned;
  return 0;
}

void ConvReadBlendShapes(ConvSceneState& state, FbxNode* node, const Mat44& g, int swap) {
  FbxMesh* mesh = node->GetMesh();
  if (!mesh || mesh->GetDeformerCount(FbxDeformer::eBlendShape) == 0) return;
  ConvTables& tables = state.tables;
  ExportObject& object = tables.objects[tables.objectCount];
  // Set before any channel is read, so it stays even when the first channel's arrays cannot be
  // allocated.
  object.flags |= kObjectShapeAnimated;
  const FbxBlendShape* blend = static_cast<const FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
  int channels = blend->GetBlendShapeChannelCount();
  // Channels past kMaxShapeSets are dropped without a message.
  if (channels > kMaxShapeSets) channels = kMaxShapeSets;

  for (int c = 0; c < channels; ++c) {
    const FbxBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
    const int targets = channel ? channel->GetTargetShapeCount() : 0;
    // One frame for the base mesh plus one per target shape.
    const int frameCount = targets + 1;
    ShapeSet& set = object.shapeSets[c];
    // Sizes are computed in 64 bits so that many targets on a large mesh cannot overflow int
    // before the allocation is tried.
    const int64_t points = int64_t(3) * frameCount * object.vertexCount;
    const int64_t frames = int64_t(frameCount) * object.triangleCount;
    set.positions = MemAllocZeroed<float>(points);
    set.keyTimes = MemAllocZeroed<float>(frameCount);
    set.frames = MemAllocZeroed<ShapeTriangleFrame>(frames);
    // A mesh without vertices or triangles has nothing to hold in those.
    if ((points != 0 && !set.positions) || !set.keyTimes || (frames != 0 && !set.frames)) {
      MemFree(set.positions);
      MemFree(set.keyTimes);
      MemFree(set.frames);
      // The set is zeroed so it holds no freed pointers and frame count 0; shapeSetCount stays c,
      // which leaves this and the later channels out.
      std::memset(&set, 0, sizeof(set));
      ConvLogMessage("ERROR: blend shape channel %s of %s is too large (%d targets); it and later channels are left out",
                     channel ? channel->GetName() : "", node->GetName(), targets);
      break;
    }
    set.frameCount = frameCount;

    // Frame 0: the base mesh as read, in the same space as the targets.
    for (int v = 0; v < object.vertexCount; ++v) {
      set.positions[3 * v + 0] = object.vertices[v].x;
      set.positions[3 * v + 1] = object.vertices[v].y;
      set.positions[3 * v + 2] = object.vertices[v].z;
    }
    set.keyTimes[0] = 0.0f;
    for (int t = 0; t < object.triangleCount; ++t) {
      const Triangle& triangle = object.triangles[t];
      ShapeTriangleFrame& frame = set.frames[t];
      for (int k = 0; k < 3; ++k) {
        frame.normals[k] = triangle.normals[k];
        frame.tangents[k] = triangle.tangents[k];
        frame.binormals[k] = triangle.binormals[k];
      }
    }

    const double* fullWeights = channel->GetTargetShapeFullWeights();
    for (int t = 0; t < targets; ++t) {
      const int f = t + 1;
      ReadTargetFrame(*mesh, channel->GetTargetShape(t), object, set, f, g, swap);
      // A full weight of 100 gives key time 1.0 and 50 gives 0.5; without a weights array each
      // target counts as 100.
      const double weight = fullWeights ? fullWeights[t] : 100.0;
      set.keyTimes[f] = static_cast<float>(weight / 100.0);
    }
    // Raised after each channel completes, so a break leaves the count at exactly the channels
    // fully read.
    object.shapeSetCount = c + 1;
  }
}
