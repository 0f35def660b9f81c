// Skins and the attaching of deformers to the meshes of a scene.
#include "platform/fbx/mesh/fbx_skin.h"

#include <cmath>

#include "platform/fbx/mesh/fbx_blendshape.h"

// Gives null for any index outside 0 .. GetClusterCount() - 1, so callers can loop until null.
FbxCluster* FbxSkin::GetCluster(int index) const {
  if (index < 0 || index >= GetClusterCount()) return nullptr;
  return mClusters[static_cast<size_t>(index)].get();
}

// Each copied cluster points at the same link node as its source, while its indices and weights
// are copied into the new cluster's own vectors; base and remap are not used.
std::unique_ptr<FbxDeformer> FbxSkin::CloneFor(FbxGeometryBase*, const fbx::ElementRemap&) const {
  // Control points do not change under triangulation: the clusters stay.
  std::unique_ptr<FbxSkin> copy(new FbxSkin(GetFbxManager(), GetName()));
  for (const auto& c : mClusters) {
    std::unique_ptr<FbxCluster> cluster(new FbxCluster(c->GetFbxManager(), c->GetName()));
    cluster->mLink = c->mLink;
    cluster->mLinkMode = c->mLinkMode;
    cluster->mIndices = c->mIndices;
    cluster->mWeights = c->mWeights;
    copy->mClusters.push_back(std::move(cluster));
  }
  return copy;
}

// Only the skin's Deformer children of subclass "Cluster" become clusters, in the order
// ObjectChildren yields them.
std::unique_ptr<FbxSkin> FbxSkin::Read(FbxScene& scene, const FbxMesh& mesh, const fbx::Object& skin) {
  const fbx::Graph& graph = *scene.GetGraph();
  const std::string& file = graph.document.fileName;
  std::unique_ptr<FbxSkin> out(new FbxSkin(scene.GetFbxManager(), skin.name.c_str()));
  for (const fbx::Object* c : fbx::ObjectChildren(graph, &skin, "Deformer")) {
    if (c->subClass != "Cluster") continue;
    const std::string label = file + ": 'Cluster::" + c->name + "': ";
    FbxNode* link = nullptr;
    // The first linked Model that the scene already maps to a node wins; later Model links are
    // ignored.
    for (const fbx::Object* m : fbx::ObjectChildren(graph, c, "Model")) {
      link = scene.FindNode(m);
      if (link) break;
    }
    if (!link) {
      scene.AddWarning(label + "no link node; the cluster is left out");
      continue;
    }
    std::unique_ptr<FbxCluster> cluster(new FbxCluster(scene.GetFbxManager(), c->name.c_str()));
    cluster->mLink = link;
    // A LinkMode outside 0..2 (for example 5) leaves the default eNormalize.
    if (const fbx::Property* mode = fbx::ObjectFindProperty(graph, *c, "LinkMode")) {
      const int64_t m = fbx::PropertyGetInt(mode, 0, 0);
      if (m >= 0 && m <= 2) cluster->mLinkMode = static_cast<FbxCluster::ELinkMode>(m);
    }
    std::vector<int64_t> indexes;
    std::vector<double> weights;
    // A missing "Indexes" or "Weights" child leaves its list empty; when both are missing the
    // cluster is valid and simply has no entries.
    if (c->node) {
      if (const fbx::Node* n = fbx::NodeFindChild(*c->node, "Indexes")) fbx::NodeGetInts(*n, indexes);
      if (const fbx::Node* n = fbx::NodeFindChild(*c->node, "Weights")) fbx::NodeGetDoubles(*n, weights);
    }
    std::string wrong;
    // For example, 3 indexes and 2 weights set the message here, and the index loop below is
    // skipped.
    if (indexes.size() != weights.size()) {
      wrong = "\"Indexes\" holds " + std::to_string(indexes.size()) + " entries and \"Weights\" " +
              std::to_string(weights.size());
    }
    // Stops at the first bad entry; weights[i] is in range because the lengths matched.
    for (size_t i = 0; wrong.empty() && i < indexes.size(); ++i) {
      if (indexes[i] < 0 || indexes[i] >= mesh.GetControlPointsCount()) {
        wrong = "index " + std::to_string(indexes[i]) + " is outside the " +
                std::to_string(mesh.GetControlPointsCount()) + " control points";
      } else if (!std::isfinite(weights[i])) {
        wrong = "weight " + std::to_string(i) + " is not a number";
      }
    }
    if (!wrong.empty()) {
      scene.AddWarning(label + wrong + "; the cluster keeps no entries");
    } else {
      // Narrowing to int is safe here, as every index was checked against the int control-point
      // count.
      cluster->mIndices.assign(indexes.begin(), indexes.end());
      cluster->mWeights = std::move(weights);
    }
    // A cluster with rejected entries is still kept, so its link node stays reachable.
    out->mClusters.push_back(std::move(cluster));
  }
  return out;
}

// Must run once the scene's nodes exist, since Read resolves cluster links through FindNode.
void FbxScene::BuildDeformers() {
  if (!mGraph) return;
  const fbx::Graph& graph = *mGraph;
  const bool shapes = GetImportSwitch(IMP_FBX_SHAPE);
  for (const auto& attribute : mAttributes) {
    if (attribute->GetAttributeType() != FbxNodeAttribute::eMesh) continue;
    FbxMesh& mesh = static_cast<FbxMesh&>(*attribute);
    const fbx::Object* source = mesh.GetSourceObject();
    if (!source) continue;
    // Deformers are appended in graph order; subclasses other than Skin and BlendShape are
    // skipped.
    for (const fbx::Object* d : fbx::ObjectChildren(graph, source, "Deformer")) {
      if (d->subClass == "Skin") {
        mesh.mDeformers.push_back(FbxSkin::Read(*this, mesh, *d));
      } else if (d->subClass == "BlendShape" && shapes) {
        mesh.mDeformers.push_back(FbxBlendShape::Read(*this, mesh, *d));
      }
    }
    // 6.x and early 7.x files keep "Shape" records inside the mesh.
    if (shapes && mesh.GetDeformerCount(FbxDeformer::eBlendShape) == 0) {
      // ReadLegacy may return null, and then nothing is added.
      if (std::unique_ptr<FbxBlendShape> legacy = FbxBlendShape::ReadLegacy(*this, mesh)) {
        mesh.mDeformers.push_back(std::move(legacy));
      }
    }
  }
}
