// Blend shapes: a blend-shape deformer of a mesh holds channels; a channel
// holds one or more target shapes, each reached at its full weight (in
// percent) as the channel's weight rises.
//
// File records: 7.x has Deformer "BlendShape" linked to the geometry,
// Deformer "BlendShapeChannel" objects linked to it ("DeformPercent",
// "FullWeights": one per target) and Geometry "Shape" objects linked to a
// channel. 6.x and 7.1 keep "Shape" records inside the mesh record; each
// becomes a channel of one target at full weight 100, named like the shape. A shape
// record holds "Indexes" and, per index, an offset in "Vertices" and
// optionally in "Normals" (both relative to the base mesh).
//
// What the targets offer: every control point of the base mesh as an
// absolute position (base point + offset; points without offset are the
// base's), and, when the file has shape normals and the base mesh has a
// normal element, a normal element laid out like the base's (per control
// point, or else per corner) with base normal + offset. A shape whose
// arrays are short or name a control point the mesh does not have is left
// out of its channel together with its full weight (with a warning). A
// channel whose "FullWeights" do not match its targets gets 100 for a
// single target, else 100 (k + 1) / n for target k of n.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fbx/mesh/fbx_mesh.h"

namespace fbx {
struct ShapeNormalLayout;  // fbx_blendshape.cpp
}  // namespace fbx

class FbxBlendShapeChannel : public FbxObject {
 public:
  int GetTargetShapeCount() const { return static_cast<int>(mShapes.size()); }
  FbxShape* GetTargetShape(int index) const;
  // One full weight per target, in percent (null when there are none).
  double* GetTargetShapeFullWeights() { return mFullWeights.empty() ? nullptr : mFullWeights.data(); }
  const double* GetTargetShapeFullWeights() const { return mFullWeights.empty() ? nullptr : mFullWeights.data(); }
  // "DeformPercent": the channel's weight in the rest pose, in percent.
  double GetDeformPercent() const { return mDeformPercent; }

 private:
  friend class FbxBlendShape;
  friend class FbxScene;
  using FbxObject::FbxObject;
  std::vector<std::unique_ptr<FbxShape>> mShapes;
  std::vector<double> mFullWeights;
  double mDeformPercent = 0.0;
};

class FbxBlendShape : public FbxDeformer {
 public:
  EDeformerType GetDeformerType() const override { return eBlendShape; }
  int GetBlendShapeChannelCount() const { return static_cast<int>(mChannels.size()); }
  FbxBlendShapeChannel* GetBlendShapeChannel(int index) const;
  std::unique_ptr<FbxDeformer> CloneFor(FbxGeometryBase* base, const fbx::ElementRemap& remap) const override;

 private:
  friend class FbxScene;
  using FbxDeformer::FbxDeformer;
  // Reads a 7.x BlendShape object of the graph, or the 6.x Shape records of
  // a mesh model (null when it has none).
  static std::unique_ptr<FbxBlendShape> Read(FbxScene& scene, FbxMesh& mesh, const fbx::Object& blendShape);
  static std::unique_ptr<FbxBlendShape> ReadLegacy(FbxScene& scene, FbxMesh& mesh);
  // A target from a sparse shape record; null (with a warning) when broken.
  // Reads the scene and the mesh only (targets are read on several
  // threads at once); its warnings go to `warnings`.
  // `layout`: what the normals of the mesh's targets share (null when the
  // mesh has no normals).
  static std::unique_ptr<FbxShape> ReadShape(FbxScene& scene, const FbxMesh& mesh, const fbx::Object* object,
                                             const fbx::Node& record, const std::string& name,
                                             const fbx::ShapeNormalLayout* layout,
                                             std::vector<std::string>& warnings);
  std::vector<std::unique_ptr<FbxBlendShapeChannel>> mChannels;
};

namespace fbx {

// The full target of a sparse shape record: base points plus offsets.
// Returns "" on success, else what is wrong (then `points` is untouched).
std::string ExpandShapePoints(const std::vector<FbxVector4>& base, const std::vector<int64_t>& indexes,
                              const std::vector<double>& offsets, std::vector<FbxVector4>& points);

}  // namespace fbx
