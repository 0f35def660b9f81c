// Triangulation of a whole mesh with its elements and deformers, and the
// smoothing computations on a mesh's layers.
#include "platform/fbx/mesh/fbx_geometry_converter.h"

#include <cstdint>
#include <unordered_map>

#include "platform/fbx/document/fbx_read.h"
#include "platform/fbx/mesh/fbx_triangulate.h"

namespace {

// Triangulates a mesh into a new mesh that shares the original's control points, and carries its
// layer elements and deformers over through an ElementRemap that gives, for each new triangle,
// corner and edge, the polygon, corner and edge it came from. Edges are matched across the two
// meshes by their unordered pair of control points, packed into one 64-bit key. The copy is then
// added to the scene and can take the original's place on its node. The smoothing methods rewrite
// a mesh's smoothing element: per-edge flags worked out from its first normal element, or
// per-polygon groups worked out from per-edge flags.
uint64_t PairKey(int a, int b) {
  uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  if (x > y) std::swap(x, y);
  return (static_cast<uint64_t>(x) << 32) | y;
}

// The control points of the edge that starts at corner k.
void EdgeEnds(const FbxMesh& mesh, int corner, int& a, int& b) {
  const std::vector<int>& v = mesh.PolygonVertices();
  const std::vector<int>& starts = mesh.PolygonStarts();
  // Polygons are short: find the end of the corner's polygon by search.
  size_t lo = 0, hi = starts.size() - 1;
  // Binary search for the last polygon whose start is at or below the corner; it needs at least
  // two starts. Example: starts {0,3,7}, corner 5: lo=0, hi=2, mid=1, starts[1]=3≤5 gives lo=1,
  // and the loop stops.
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (starts[mid] <= corner) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The polygon's last corner wraps to its first. With starts {0,3,7}, corner 5 pairs with 6, and
  // corner 6 pairs with 3.
  const int next = corner + 1 < starts[lo + 1] ? corner + 1 : starts[lo];
  a = v[static_cast<size_t>(corner)];
  b = v[static_cast<size_t>(next)];
}

}  // namespace

// The third argument is never read; the result is null when the copy cannot be made or placed.
FbxNodeAttribute* FbxGeometryConverter::Triangulate(FbxNodeAttribute* attribute, bool replace, bool) {
  return PlaceTriangulated(attribute, TriangulatedCopy(attribute), replace);
}

// Null unless the attribute is a mesh that belongs to a scene.
std::unique_ptr<FbxMesh> FbxGeometryConverter::TriangulatedCopy(const FbxNodeAttribute* attribute) const {
  if (!attribute || attribute->GetAttributeType() != FbxNodeAttribute::eMesh || !attribute->GetScene()) {
    return nullptr;
  }
  const FbxMesh& from = static_cast<const FbxMesh&>(*attribute);
  FbxScene* scene = attribute->GetScene();
  std::unique_ptr<FbxMesh> to(new FbxMesh(scene, from.GetSourceObject(), from.GetName()));
  to->SharePoints(from);

  std::vector<int> polygonOfTriangle;
  auto sourceCorner = std::make_shared<fbx::IndexMap>();
  // Fills one source polygon per triangle and one source corner per new corner; the copy's corners
  // then read the old corners' control points.
  fbx::TriangulateMesh(from.Points(), from.mVertices, from.mStarts, polygonOfTriangle, *sourceCorner);
  const size_t triangles = polygonOfTriangle.size();
  fbx::ElementRemap remap;
  remap.sourcePolygon = fbx::MakeIndexMap(std::move(polygonOfTriangle));
  remap.sourceCorner = sourceCorner;
  fbx::ReserveMapped(to->mVertices, sourceCorner->size());
  to->mVertices.resize(sourceCorner->size());
  for (size_t k = 0; k < sourceCorner->size(); ++k) to->mVertices[k] = from.mVertices[static_cast<size_t>((*sourceCorner)[k])];
  fbx::ReserveMapped(to->mStarts, triangles + 1);
  to->mStarts.resize(triangles + 1);
  // Each triangle takes three consecutive corners, so the starts run 0, 3, 6, …, 3·triangles.
  for (size_t t = 0; t < to->mStarts.size(); ++t) to->mStarts[t] = static_cast<int>(3 * t);

  // Edges of the copy that were edges before keep their number's values.
  bool byEdge = false;
  for (int i = 0; i < from.GetLayerCount(); ++i) {
    const FbxLayer* l = from.GetLayer(i);
    for (FbxLayerElement::EType type : fbx::kLayerSlotTypes) {
      const FbxLayerElement* e = l->GetLayerElementOfType(type);
      byEdge = byEdge || (e && e->GetMappingMode() == FbxLayerElement::eByEdge);
    }
  }
  // The edge lists are built, and the edge map made, only when some element is stored per edge.
  if (byEdge) {
    const fbx::MeshEdges& old = from.GetEdges();
    std::unordered_map<uint64_t, int> oldByPair;
    oldByPair.reserve(old.edgeCorner.size());
    for (size_t e = 0; e < old.edgeCorner.size(); ++e) {
      int a, b;
      EdgeEnds(from, old.edgeCorner[e], a, b);
      // emplace keeps the first old edge for a repeated pair of points.
      oldByPair.emplace(PairKey(a, b), static_cast<int>(e));
    }
    const fbx::MeshEdges& edges = to->GetEdges();
    std::vector<int> sourceEdge;
    sourceEdge.reserve(edges.edgeCorner.size());
    for (int k : edges.edgeCorner) {
      int a, b;
      EdgeEnds(*to, k, a, b);
      auto it = oldByPair.find(PairKey(a, b));
      // A new edge with no old edge between the same two points, such as a diagonal, maps to -1.
      sourceEdge.push_back(it == oldByPair.end() ? -1 : it->second);
    }
    remap.sourceEdge = fbx::MakeIndexMap(std::move(sourceEdge));
  }

  to->CopyLayers(from, &remap);
  // Every deformer is cloned against the copy through the same remap, so its targets get the
  // copy's layout.
  for (const auto& d : from.mDeformers) to->mDeformers.push_back(d->CloneFor(to.get(), remap));
  return to;
}

FbxNodeAttribute* FbxGeometryConverter::PlaceTriangulated(FbxNodeAttribute* attribute, std::unique_ptr<FbxMesh> copy,
                                                          bool replace) {
  if (!attribute || !copy || attribute->GetAttributeType() != FbxNodeAttribute::eMesh || !attribute->GetScene()) {
    return nullptr;
  }
  FbxNode* node = attribute->GetNode();
  // The scene takes ownership of the copy; a null result passes through as null.
  FbxNodeAttribute* made = attribute->GetScene()->AddAttribute(std::move(copy));
  if (!made) return nullptr;
  if (replace && node) {
    node->SetNodeAttribute(made);
    // The copy stands in the mesh's place and reads nothing of its polygon
    // lists: when the node shows the mesh no more, they go.
    bool shown = false;
    // Checks whether the node still holds the original mesh after the swap; only then are its
    // lists kept.
    for (int i = 0; i < node->GetNodeAttributeCount(); ++i) shown = shown || node->GetNodeAttributeByIndex(i) == attribute;
    if (!shown) {
      FbxMesh& old = static_cast<FbxMesh&>(*attribute);
      std::vector<int>().swap(old.mVertices);
      std::vector<int>().swap(old.mStarts);
      old.mEdges.reset();
    }
  }
  return made;
}

bool FbxGeometryConverter::ComputeEdgeSmoothingFromNormals(FbxMesh* mesh) const {
  if (!mesh) return false;
  const FbxLayerElementNormal* normals = mesh->GetElementNormal(0);
  if (!normals) return false;
  const std::vector<int>& vertices = mesh->PolygonVertices();
  const std::vector<int>& starts = mesh->PolygonStarts();
  const fbx::MeshEdges& edges = mesh->GetEdges();
  // Corner k's normal, read from the element where it stands.
  std::vector<int> polygonOf;
  // A polygon number for each corner is needed only when normals are stored per polygon.
  if (normals->GetMappingMode() == FbxLayerElement::eByPolygon) {
    polygonOf.resize(vertices.size());
    for (size_t p = 0; p + 1 < starts.size(); ++p)
      for (int k = starts[p]; k < starts[p + 1]; ++k) polygonOf[static_cast<size_t>(k)] = static_cast<int>(p);
  }
  auto cornerNormal = [&](size_t k) {
    int n = 0;
    switch (normals->GetMappingMode()) {
      case FbxLayerElement::eByControlPoint:
        n = vertices[k];
        break;
      case FbxLayerElement::eByPolygonVertex:
        n = static_cast<int>(k);
        break;
      case FbxLayerElement::eByPolygon:
        n = polygonOf[k];
        break;
      case FbxLayerElement::eByEdge:
        n = edges.cornerEdge[k];
        break;
      default:
        n = 0;
        break;
    }
    return normals->GetDirectArray().GetAt(fbx::LayerElementDirectIndex(*normals, n));
  };
  std::vector<int> smooth;
  // The smoothing is worked out only when the last start stays within the corner list; otherwise
  // every edge is set smooth (1).
  if (starts.empty() ? true : static_cast<size_t>(starts.back()) <= vertices.size()) {
    fbx::ComputeEdgeSmoothingWith(vertices, starts, edges, cornerNormal, smooth);
  } else {
    smooth.assign(edges.edgeCorner.size(), 1);
  }
  FbxLayerElementSmoothing* element = mesh->GetElementSmoothing(0);
  // Without a smoothing element in layer 0, one is created there; an existing one is overwritten
  // as direct per-edge values.
  if (!element) {
    element = static_cast<FbxLayerElementSmoothing*>(mesh->SetLayerElement(0, FbxLayerElementSmoothing::Create()));
  }
  element->SetMappingMode(FbxLayerElement::eByEdge);
  element->SetReferenceMode(FbxLayerElement::eDirect);
  element->GetIndexArray().Clear();
  element->GetDirectArray().Assign(std::move(smooth));
  return true;
}

bool FbxGeometryConverter::ComputePolygonSmoothingFromEdgeSmoothing(FbxMesh* mesh, int index) const {
  if (!mesh) return false;
  FbxLayerElementSmoothing* element = mesh->GetElementSmoothing(index);
  if (!element || element->GetMappingMode() != FbxLayerElement::eByEdge) return false;
  const fbx::MeshEdges& edges = mesh->GetEdges();
  // Edge e's flag read where the element holds it (a missing value is
  // smooth).
  auto isSmooth = [&](int e) {
    // An edge with no direct value counts as smooth.
    const int d = fbx::LayerElementDirectIndex(*element, e);
    return d < 0 || element->GetDirectArray().GetAt(d) != 0;
  };
  std::vector<int> groups;
  fbx::ComputePolygonSmoothingGroupsWith(mesh->PolygonStarts(), edges, isSmooth, groups);
  // Returns false, leaving the element as it is, unless it holds per-edge values; on success it
  // becomes direct per-polygon groups.
  element->SetMappingMode(FbxLayerElement::eByPolygon);
  element->SetReferenceMode(FbxLayerElement::eDirect);
  element->GetIndexArray().Clear();
  element->GetDirectArray().Assign(std::move(groups));
  return true;
}
