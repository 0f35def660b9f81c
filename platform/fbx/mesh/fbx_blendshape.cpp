// Blend shapes: channels, targets expanded from sparse offsets to full
// control-point lists, shape normals laid out like the base mesh's.
#include "platform/fbx/mesh/fbx_blendshape.h"

#include "support/thread_pool.h"

#include <cmath>

FbxShape* FbxBlendShapeChannel::GetTargetShape(int index) const {
  if (index < 0 || index >= GetTargetShapeCount()) return nullptr;
  return mShapes[static_cast<size_t>(index)].get();
}

FbxBlendShapeChannel* FbxBlendShape::GetBlendShapeChannel(int index) const {
  if (index < 0 || index >= GetBlendShapeChannelCount()) return nullptr;
  return mChannels[static_cast<size_t>(index)].get();
}

std::unique_ptr<FbxDeformer> FbxBlendShape::CloneFor(FbxGeometryBase* base, const fbx::ElementRemap& remap) const {
  std::unique_ptr<FbxBlendShape> copy(new FbxBlendShape(GetFbxManager(), GetName()));
  // Every target is copied on the thread pool into a slot of its own.
  std::vector<const FbxShape*> from;
  for (const auto& c : mChannels) {
    std::unique_ptr<FbxBlendShapeChannel> channel(new FbxBlendShapeChannel(c->GetFbxManager(), c->GetName()));
    channel->mFullWeights = c->mFullWeights;
    channel->mDeformPercent = c->mDeformPercent;
    copy->mChannels.push_back(std::move(channel));
    for (const auto& s : c->mShapes) from.push_back(s.get());
  }
  std::vector<std::unique_ptr<FbxShape>> shapes(from.size());
  ParallelFor(static_cast<int>(from.size()), 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const FbxShape* s = from[static_cast<size_t>(i)];
      std::unique_ptr<FbxShape> shape(new FbxShape(s->GetScene(), s->GetSourceObject(), s->GetName(), base));
      shape->SharePoints(*s);
      shape->CopyLayers(*s, &remap);
      shapes[static_cast<size_t>(i)] = std::move(shape);
    }
  });
  size_t next = 0;
  for (size_t c = 0; c < mChannels.size(); ++c) {
    for (size_t k = 0; k < mChannels[c]->mShapes.size(); ++k) copy->mChannels[c]->mShapes.push_back(std::move(shapes[next++]));
  }
  return copy;
}

namespace fbx {

std::string ExpandShapePoints(const std::vector<FbxVector4>& base, const std::vector<int64_t>& indexes,
                              const std::vector<double>& offsets, std::vector<FbxVector4>& points) {
  if (offsets.size() != indexes.size() * 3) {
    return "\"Vertices\" holds " + std::to_string(offsets.size()) + " numbers for " +
           std::to_string(indexes.size()) + " indexes";
  }
  for (int64_t i : indexes) {
    if (i < 0 || i >= static_cast<int64_t>(base.size())) {
      return "index " + std::to_string(i) + " is outside the " + std::to_string(base.size()) + " control points";
    }
  }
  points = base;
  for (size_t k = 0; k < indexes.size(); ++k) {
    FbxVector4& p = points[static_cast<size_t>(indexes[k])];
    p[0] += offsets[3 * k];
    p[1] += offsets[3 * k + 1];
    p[2] += offsets[3 * k + 2];
  }
  return std::string();
}

}  // namespace fbx

// What the normals of every target of a mesh share: the layout (per
// control point when the base's normals are, else per corner), per value
// the base's direct item (-1: none) and, per corner, its control point.
namespace fbx {

struct ShapeNormalLayout {
  FbxLayerElement::EMappingMode mapping = FbxLayerElement::eByControlPoint;
  SharedIndexMap baseItem;
  SharedIndexMap pointOf;  // null: per control point
};

namespace {

// The layout of a mesh's target normals; false when the mesh has no normal
// element. Reads the mesh's edges when its normals are per edge (so call it
// before the targets are read on several threads).
bool MakeNormalLayout(const FbxMesh& mesh, ShapeNormalLayout& layout) {
  const FbxLayerElementNormal* base = mesh.GetElementNormal(0);
  if (!base) return false;
  std::vector<int> baseItem;
  if (base->GetMappingMode() == FbxLayerElement::eByControlPoint) {
    layout.mapping = FbxLayerElement::eByControlPoint;
    baseItem.resize(static_cast<size_t>(mesh.GetControlPointsCount()));
    for (size_t v = 0; v < baseItem.size(); ++v) baseItem[v] = LayerElementDirectIndex(*base, static_cast<int>(v));
    layout.baseItem = MakeIndexMap(std::move(baseItem));
    return true;
  }
  layout.mapping = FbxLayerElement::eByPolygonVertex;
  const std::vector<int>& vertices = mesh.PolygonVertices();
  const std::vector<int>& starts = mesh.PolygonStarts();
  std::vector<int> pointOf;
  const size_t corners = starts.empty() ? 0 : static_cast<size_t>(starts.back());
  baseItem.reserve(corners);
  pointOf.reserve(corners);
  for (size_t p = 0; p + 1 < starts.size(); ++p) {
    for (int k = starts[p]; k < starts[p + 1]; ++k) {
      int n = 0;
      switch (base->GetMappingMode()) {
        case FbxLayerElement::eByPolygonVertex:
          n = k;
          break;
        case FbxLayerElement::eByPolygon:
          n = static_cast<int>(p);
          break;
        case FbxLayerElement::eByEdge:
          n = mesh.GetEdges().cornerEdge[static_cast<size_t>(k)];
          break;
        default:
          n = 0;
          break;
      }
      baseItem.push_back(LayerElementDirectIndex(*base, n));
      pointOf.push_back(vertices[static_cast<size_t>(k)]);
    }
  }
  layout.baseItem = MakeIndexMap(std::move(baseItem));
  layout.pointOf = MakeIndexMap(std::move(pointOf));
  return true;
}

// Whether a shape record has normals.
bool HasNormals(const fbx::Node& record) { return fbx::NodeFindChild(record, "Normals") != nullptr; }

}  // namespace
}  // namespace fbx

std::unique_ptr<FbxShape> FbxBlendShape::ReadShape(FbxScene& scene, const FbxMesh& mesh, const fbx::Object* object,
                                                   const fbx::Node& record, const std::string& name,
                                                   const fbx::ShapeNormalLayout* layout,
                                                   std::vector<std::string>& warnings) {
  const fbx::Graph& graph = *scene.GetGraph();
  const std::string label = graph.document.fileName + ": 'Shape::" + name + "': ";
  std::vector<int64_t> indexes;
  std::vector<double> offsets, normals;
  if (const fbx::Node* n = fbx::NodeFindChild(record, "Indexes")) fbx::NodeGetInts(*n, indexes);
  if (const fbx::Node* n = fbx::NodeFindChild(record, "Vertices")) fbx::NodeGetDoubles(*n, offsets);
  std::unique_ptr<FbxShape> shape(new FbxShape(&scene, object, name.c_str(), const_cast<FbxMesh*>(&mesh)));
  std::vector<FbxVector4> points;
  const std::string wrong = fbx::ExpandShapePoints(mesh.Points(), indexes, offsets, points);
  shape->SetPoints(std::move(points));
  if (!wrong.empty()) {
    warnings.push_back(label + wrong + "; the target is left out");
    return nullptr;
  }
  const fbx::Node* normalRecord = fbx::NodeFindChild(record, "Normals");
  if (!normalRecord) return shape;
  fbx::NodeGetDoubles(*normalRecord, normals);
  if (normals.size() != indexes.size() * 3) {
    warnings.push_back(label + "\"Normals\" holds " + std::to_string(normals.size()) + " numbers for " +
                       std::to_string(indexes.size()) + " indexes; the target has no normals");
    return shape;
  }
  const FbxLayerElementNormal* base = mesh.GetElementNormal(0);
  if (!base || !layout) return shape;  // offsets from nothing: no normals to give
  // Offsets of the moved control points (most points have none), summed
  // in file order; each moved point's slot among them.
  std::vector<int> slot(mesh.Points().size(), -1);
  std::vector<FbxVector4> pointOffsets;
  for (size_t k = 0; k < indexes.size(); ++k) {
    int& s = slot[static_cast<size_t>(indexes[k])];
    if (s < 0) {
      s = static_cast<int>(pointOffsets.size());
      pointOffsets.emplace_back(0, 0, 0, 0);
    }
    FbxVector4& d = pointOffsets[static_cast<size_t>(s)];
    d[0] += normals[3 * k];
    d[1] += normals[3 * k + 1];
    d[2] += normals[3 * k + 2];
  }
  // Value n of the target is the base's value plus its point's offset,
  // worked out when read: the target keeps only its offsets and reads the
  // base's values through the maps every target of the mesh shares.
  std::unique_ptr<FbxLayerElementNormal> element = FbxLayerElementNormal::Create();
  element->SetReferenceMode(FbxLayerElement::eDirect);
  element->SetMappingMode(layout->mapping);
  element->GetDirectArray().GatherWithOffsets(base->GetDirectArray(), layout->baseItem, layout->pointOf,
                                              fbx::MakeIndexMap(std::move(slot)), std::move(pointOffsets));
  shape->SetLayerElement(0, std::move(element));
  return shape;
}

namespace {

// Full weights for n targets when the file gives none that fit.
std::vector<double> EvenWeights(size_t n) {
  std::vector<double> w;
  for (size_t k = 0; k < n; ++k) w.push_back(n == 1 ? 100.0 : 100.0 * static_cast<double>(k + 1) / n);
  return w;
}

}  // namespace

std::unique_ptr<FbxBlendShape> FbxBlendShape::Read(FbxScene& scene, FbxMesh& mesh, const fbx::Object& blendShape) {
  const fbx::Graph& graph = *scene.GetGraph();
  std::unique_ptr<FbxBlendShape> out(new FbxBlendShape(scene.GetFbxManager(), blendShape.name.c_str()));
  // The channels and their targets in file order first; then every target
  // is read on the thread pool into a slot of its own; then the targets and
  // the warnings go into place in file order.
  struct Target {
    size_t channel;
    const fbx::Object* object;
    double weight;
    std::unique_ptr<FbxShape> shape;
    std::vector<std::string> warnings;
  };
  std::vector<Target> targets;
  std::vector<std::string> channelWarnings;
  for (const fbx::Object* c : fbx::ObjectChildren(graph, &blendShape, "Deformer")) {
    if (c->subClass != "BlendShapeChannel") continue;
    std::unique_ptr<FbxBlendShapeChannel> channel(new FbxBlendShapeChannel(scene.GetFbxManager(), c->name.c_str()));
    if (const fbx::Property* p = fbx::ObjectFindProperty(graph, *c, "DeformPercent")) {
      channel->mDeformPercent = fbx::PropertyGetDouble(p, 0);
    } else if (const fbx::Node* n = c->node ? fbx::NodeFindChild(*c->node, "DeformPercent") : nullptr) {
      channel->mDeformPercent = fbx::NodeGetNumber(*n, 0);
    }
    std::vector<const fbx::Object*> shapes;
    for (const fbx::Object* t : fbx::ObjectChildren(graph, c, "Geometry")) {
      if (t->subClass == "Shape" && t->node) shapes.push_back(t);
    }
    std::vector<double> weights;
    if (const fbx::Node* n = c->node ? fbx::NodeFindChild(*c->node, "FullWeights") : nullptr) {
      fbx::NodeGetDoubles(*n, weights);
    }
    std::string warning;
    if (weights.size() != shapes.size()) {
      if (!weights.empty()) {
        warning = graph.document.fileName + ": 'BlendShapeChannel::" + c->name + "': " +
                  std::to_string(weights.size()) + " full weights for " + std::to_string(shapes.size()) +
                  " targets; even steps used";
      }
      weights = EvenWeights(shapes.size());
    }
    channelWarnings.push_back(warning);
    for (size_t k = 0; k < shapes.size(); ++k) targets.push_back({out->mChannels.size(), shapes[k], weights[k], {}, {}});
    out->mChannels.push_back(std::move(channel));
  }
  // What the targets' normals share is made here, before the threads read
  // it (with the edges, which are made on first use).
  bool anyNormals = false;
  for (const Target& t : targets) anyNormals = anyNormals || fbx::HasNormals(*t.object->node);
  fbx::ShapeNormalLayout layout;
  const bool haveLayout = anyNormals && fbx::MakeNormalLayout(mesh, layout);
  ParallelFor(static_cast<int>(targets.size()), 1, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      Target& t = targets[static_cast<size_t>(i)];
      t.shape = ReadShape(scene, mesh, t.object, *t.object->node, t.object->name, haveLayout ? &layout : nullptr,
                          t.warnings);
    }
  });
  size_t next = 0;
  for (size_t c = 0; c < out->mChannels.size(); ++c) {
    if (!channelWarnings[c].empty()) scene.AddWarning(channelWarnings[c]);
    for (; next < targets.size() && targets[next].channel == c; ++next) {
      Target& t = targets[next];
      for (const std::string& w : t.warnings) scene.AddWarning(w);
      if (!t.shape) continue;
      out->mChannels[c]->mShapes.push_back(std::move(t.shape));
      out->mChannels[c]->mFullWeights.push_back(t.weight);
    }
  }
  return out;
}

std::unique_ptr<FbxBlendShape> FbxBlendShape::ReadLegacy(FbxScene& scene, FbxMesh& mesh) {
  const fbx::Object* source = mesh.GetSourceObject();
  if (!source || !source->node) return nullptr;
  std::unique_ptr<FbxBlendShape> out;
  fbx::ShapeNormalLayout layout;
  bool haveLayout = false, triedLayout = false;
  for (const fbx::Node& record : source->node->children) {
    if (record.name != "Shape") continue;
    if (!triedLayout && fbx::HasNormals(record)) {
      haveLayout = fbx::MakeNormalLayout(mesh, layout);
      triedLayout = true;
    }
    if (!out) out.reset(new FbxBlendShape(scene.GetFbxManager(), mesh.GetName()));
    const std::string name = fbx::NodeGetString(record, 0);
    std::unique_ptr<FbxBlendShapeChannel> channel(new FbxBlendShapeChannel(scene.GetFbxManager(), name.c_str()));
    std::vector<std::string> warnings;
    std::unique_ptr<FbxShape> shape = ReadShape(scene, mesh, nullptr, record, name, haveLayout ? &layout : nullptr, warnings);
    for (const std::string& w : warnings) scene.AddWarning(w);
    if (shape) {
      channel->mShapes.push_back(std::move(shape));
      channel->mFullWeights.push_back(100.0);
    }
    out->mChannels.push_back(std::move(channel));
  }
  return out;
}
