// Skins: a skin deformer of a geometry holds clusters; each cluster binds
// a set of control points, with weights, to its link node (the bone).
//
// File records (6.x and 7.x alike): Deformer "Skin" linked to the geometry
// (7.x) or mesh model (6.x); Deformer "Cluster" objects linked to the skin,
// each with "Indexes" (control points) and "Weights" (one per index), and
// the bone's Model linked to the cluster.
//
// Checked when read: a cluster whose Indexes and Weights differ in length,
// name a control point the mesh does not have, or hold a weight that is not
// a finite number keeps no entries; a cluster without link node is left
// out. The scene's warnings say which and why.
#pragma once

#include <memory>
#include <vector>

#include "platform/fbx/mesh/fbx_mesh.h"

class FbxCluster : public FbxObject {
 public:
  enum ELinkMode { eNormalize = 0, eAdditive = 1, eTotalOne = 2 };
  // The bone (never null for a cluster of a skin read from a file).
  FbxNode* GetLink() const { return mLink; }
  ELinkMode GetLinkMode() const { return mLinkMode; }
  // Parallel arrays: control-point indices and their weights.
  int GetControlPointIndicesCount() const { return static_cast<int>(mIndices.size()); }
  int* GetControlPointIndices() { return mIndices.empty() ? nullptr : mIndices.data(); }
  const int* GetControlPointIndices() const { return mIndices.empty() ? nullptr : mIndices.data(); }
  double* GetControlPointWeights() { return mWeights.empty() ? nullptr : mWeights.data(); }
  const double* GetControlPointWeights() const { return mWeights.empty() ? nullptr : mWeights.data(); }

 private:
  friend class FbxSkin;
  friend class FbxScene;
  using FbxObject::FbxObject;
  FbxNode* mLink = nullptr;
  ELinkMode mLinkMode = eNormalize;
  std::vector<int> mIndices;
  std::vector<double> mWeights;
};

class FbxSkin : public FbxDeformer {
 public:
  EDeformerType GetDeformerType() const override { return eSkin; }
  int GetClusterCount() const { return static_cast<int>(mClusters.size()); }
  FbxCluster* GetCluster(int index) const;
  std::unique_ptr<FbxDeformer> CloneFor(FbxGeometryBase* base, const fbx::ElementRemap& remap) const override;

 private:
  friend class FbxScene;
  using FbxDeformer::FbxDeformer;
  // Reads a Skin object of the graph for a mesh.
  static std::unique_ptr<FbxSkin> Read(FbxScene& scene, const FbxMesh& mesh, const fbx::Object& skin);
  std::vector<std::unique_ptr<FbxCluster>> mClusters;
};
