// Animation: stacks, layers, curve nodes and curves read from the graph, and
// the evaluation of a node's transform properties at a time.
#include "platform/fbx/anim/fbx_anim.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Transform properties a curve node may drive, in FbxTransformValues order.
const char* const kTransformProperties[9] = {"Lcl Translation", "RotationOffset", "RotationPivot",
                                             "PreRotation",     "Lcl Rotation",   "PostRotation",
                                             "ScalingOffset",   "ScalingPivot",   "Lcl Scaling"};
// Index of "Lcl Rotation" in kTransformProperties; only this slot of a non-base layer can blend as
// a whole rotation in EvaluateTransformValues.
constexpr int kRotationProperty = 4;
// Index of "Lcl Scaling"; only this slot can use the multiplying scale accumulation mode.
constexpr int kScalingProperty = 8;

// A linear, case-sensitive search that gives the slot index 0 to 8, or -1 for any other name. For
// example, a curve node on "Visibility" gives -1, so BuildAnimation makes no binding for it.
int TransformPropertyIndex(const std::string& name) {
  for (int i = 0; i < 9; ++i) {
    if (name == kTransformProperties[i]) return i;
  }
  return -1;
}

// The array lists the fields in kTransformProperties order, so an index from
// TransformPropertyIndex, or the legacy 0, 4 and 8, picks the field of the same name. The index
// must be 0 to 8.
FbxVector4* PropertySlot(FbxTransformValues& v, int index) {
  FbxVector4* slots[9] = {&v.translation,  &v.rotationOffset, &v.rotationPivot, &v.preRotation, &v.rotation,
                          &v.postRotation, &v.scalingOffset,  &v.scalingPivot,  &v.scaling};
  return slots[index];
}

// Only the exact upper-case names count; any other channel name gives -1 and is skipped during
// evaluation.
int AxisOfChannel(const std::string& name) {
  if (name == "X") return 0;
  if (name == "Y") return 1;
  if (name == "Z") return 2;
  return -1;
}

// A number as a 64-bit integer: reals rounded to the nearest, clamped.
FbxLongLong RoundToTicks(double d) {
  // Only NaN compares unequal to itself, so NaN gives 0 ticks.
  if (!(d == d)) return 0;
  // 9.2233720368547758e18 is 2^63. At or beyond it, llround could not represent the result, so the
  // value saturates. For example, 1e19 gives INT64_MAX, and 2.5 rounds away from zero to 3.
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<FbxLongLong>(std::llround(d));
}

// Only the scalar real types are rounded; every other type is taken from the integer field as it
// stands.
FbxLongLong ValueTicks(const fbx::Value& v) {
  if (v.type == 'F' || v.type == 'D') return RoundToTicks(v.real);
  return v.integer;
}

// The raw 32-bit patterns of "KeyAttrDataFloat": binary files store floats
// (whose bits hold the packed weights), ASCII files print the patterns as
// integers.
void ReadDataBits(const fbx::Node& node, bool binary, std::vector<uint32_t>& out) {
  // In ASCII files, an integral real in the int32 to uint32 range is the pattern itself: both
  // 4294967295.0 and -1.0 become 0xFFFFFFFF through the int64 cast. Any other real, and every real
  // in a binary file, is narrowed to float, and its bits are kept.
  auto fromReal = [&](double r) {
    if (!binary && r == std::floor(r) && r >= -2147483648.0 && r <= 4294967295.0) {
      out.push_back(static_cast<uint32_t>(static_cast<int64_t>(r)));
      return;
    }
    const float f = static_cast<float>(r);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    out.push_back(bits);
  };
  // Arrays add one pattern per element and scalars add one each. Strings ('S') and raw data ('R')
  // add nothing, and other scalars keep their low 32 bits.
  for (const fbx::Value& v : node.values) {
    switch (v.type) {
      case 'f':
      case 'd':
      case 'i':
      case 'l':
      case 'b':
        // Real arrays go through fromReal, so binary float arrays keep their exact bits; integer
        // arrays are truncated to 32 bits directly.
        if (fbx::ValueArrayIsReal(v)) {
          for (size_t k = 0; k < v.array.size(); ++k) fromReal(fbx::ValueArrayReal(v, k));
        } else {
          for (size_t k = 0; k < v.array.size(); ++k) out.push_back(static_cast<uint32_t>(fbx::ValueArrayInteger(v, k)));
        }
        break;
      case 'F':
      case 'D':
        fromReal(v.real);
        break;
      case 'S':
      case 'R':
        break;
      default:
        out.push_back(static_cast<uint32_t>(v.integer));
        break;
    }
  }
}

// The name part of "Class::Name" or "Name\0\1Class"; a plain name as is.
std::string NamePart(const std::string& full) {
  // The separator needs the two-argument string constructor, because a plain literal would stop at
  // the NUL. It is checked before "::". For example, "Model::Cube" gives "Cube".
  size_t mark = full.find(std::string("\0\1", 2));
  if (mark != std::string::npos) return full.substr(0, mark);
  mark = full.find("::");
  if (mark != std::string::npos) return full.substr(mark + 2);
  return full;
}

// Unit quaternions for rotations blended by layer.
struct Quat {
  // w is the scalar part; {0, 0, 0, 1} is the identity rotation.
  double x, y, z, w;
};

// Hamilton product. Rotating a vector by the result applies b first, then a.
Quat QuatMultiply(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// order must be 0 to 5 to index kAxes; each row lists the axes in the order they are applied. For
// example, (90, 0, 0) with order 0 gives s = c ≈ 0.7071, so q ≈ {0.7071, 0, 0, 0.7071}.
Quat QuatFromEuler(const FbxVector4& degrees, int order) {
  static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  Quat q{0, 0, 0, 1};
  for (int n = 0; n < 3; ++n) {
    const int axis = kAxes[order][n];
    double s = 0.0;
    double c = 1.0;
    FbxSinCosDegrees(degrees[axis] * 0.5, s, c);
    Quat r{0, 0, 0, c};
    (axis == 0 ? r.x : axis == 1 ? r.y : r.z) = s;
    q = QuatMultiply(r, q);  // later axes are applied after the earlier ones
  }
  return q;
}

// The matrix is built from the unit quaternion, and the same order it was made with is handed to
// FbxMatrixToEuler for the angles.
FbxVector4 QuatToEuler(const Quat& q, int order) {
  FbxAMatrix m;  // rows are the images of the axes
  m.mData[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
  m.mData[0][1] = 2 * (q.x * q.y + q.z * q.w);
  m.mData[0][2] = 2 * (q.x * q.z - q.y * q.w);
  m.mData[1][0] = 2 * (q.x * q.y - q.z * q.w);
  m.mData[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
  m.mData[1][2] = 2 * (q.y * q.z + q.x * q.w);
  m.mData[2][0] = 2 * (q.x * q.z + q.y * q.w);
  m.mData[2][1] = 2 * (q.y * q.z - q.x * q.w);
  m.mData[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
  return FbxMatrixToEuler(m, order);
}

// Spherical interpolation along the shorter arc.
Quat QuatSlerp(const Quat& a, Quat b, double t) {
  // d is the cosine of half the angle between the rotations. Since q and -q are the same rotation,
  // negating b when d < 0 takes the shorter arc.
  double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d < 0.0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  double wa = 1.0 - t;
  double wb = t;
  // Close to d = 1, sin(angle) approaches 0 and the division would blow up, so the plain linear
  // weights are kept and the result is normalised below.
  if (d < 0.9999999) {
    const double angle = std::acos(std::min(d, 1.0));
    const double s = std::sin(angle);
    wa = std::sin((1.0 - t) * angle) / s;
    wb = std::sin(t * angle) / s;
  }
  Quat q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Normalising restores unit length after the linear weights; the n > 0 test avoids dividing by
  // zero.
  if (n > 0.0) q = {q.x / n, q.y / n, q.z / n, q.w / n};
  return q;
}

}  // namespace

// --- curves, curve nodes, layers, stacks ---

FbxTime FbxAnimCurve::KeyGetTime(int index) const {
  // An index out of range gives time 0 rather than failing.
  if (index < 0 || index >= KeyGetCount()) return FbxTime(0);
  return FbxTime(mData.Time(static_cast<size_t>(index)));
}

float FbxAnimCurve::KeyGetValue(int index) const {
  // An index out of range likewise gives the value 0.
  if (index < 0 || index >= KeyGetCount()) return 0.0f;
  return mData.Value(static_cast<size_t>(index));
}

const char* FbxAnimCurveNode::GetChannelName(unsigned int channel) const {
  // An unknown channel gives an empty string, never null, so callers such as AxisOfChannel can
  // compare it.
  return channel < mChannels.size() ? mChannels[channel].name.c_str() : "";
}

double FbxAnimCurveNode::GetChannelValue(unsigned int channel) const {
  return channel < mChannels.size() ? mChannels[channel].value : 0.0;
}

FbxAnimCurve* FbxAnimCurveNode::GetCurve(unsigned int channel, unsigned int index) const {
  // Each channel holds at most one curve, so only index 0 can find one.
  if (channel >= mChannels.size() || index != 0) return nullptr;
  return mChannels[channel].curve;
}

int FbxAnimCurveNode::GetCurveCount(unsigned int channel) const {
  return channel < mChannels.size() && mChannels[channel].curve ? 1 : 0;
}

FbxAnimCurveNode* FbxAnimLayer::GetCurveNode(int index) const {
  if (index < 0 || index >= static_cast<int>(mCurveNodes.size())) return nullptr;
  return mCurveNodes[static_cast<size_t>(index)];
}

FbxAnimLayer* FbxAnimStack::GetLayer(int index) const {
  if (index < 0 || index >= static_cast<int>(mLayers.size())) return nullptr;
  return mLayers[static_cast<size_t>(index)];
}

// any makes the first keyed curve set both ends, instead of comparing against the initial 0. For
// example, curves spanning 10..50 and -5..20 give -5..50.
FbxTimeSpan FbxAnimStack::GetKeyTimeSpan() const {
  bool any = false;
  FbxLongLong first = 0;
  FbxLongLong last = 0;
  for (const FbxAnimLayer* layer : mLayers) {
    for (int n = 0; n < layer->GetCurveNodeCount(); ++n) {
      const FbxAnimCurveNode* node = layer->GetCurveNode(n);
      for (unsigned int c = 0; c < node->GetChannelsCount(); ++c) {
        const FbxAnimCurve* curve = node->GetCurve(c);
        if (!curve || curve->KeyGetCount() == 0) continue;
        // Each curve's first and last keys are taken as its ends, so this relies on each curve's
        // key times being in ascending order.
        const FbxLongLong a = curve->GetData().Time(0);
        const FbxLongLong b = curve->GetData().Time(curve->GetData().size() - 1);
        first = any ? std::min(first, a) : a;
        last = any ? std::max(last, b) : b;
        any = true;
      }
    }
  }
  return FbxTimeSpan(FbxTime(first), FbxTime(last));
}

// --- evaluation ---

FbxTransformValues FbxNode::EvaluateTransformValues(FbxTime time) const {
  // Starts from the rest values, so every property without a binding keeps them.
  FbxTransformValues v = mRest;
  const FbxAnimStack* stack = mScene->GetCurrentAnimationStack();
  // At the infinite time, without a current stack, or without bindings, the rest values are
  // returned untouched.
  if (time == FBXSDK_TIME_INFINITE || !stack || mBindings.empty()) return v;
  // The base layer (the stack's first) sets its channels exactly; every
  // further layer that is not muted blends into the result below it, with
  // its weight and blend mode. Channels without a curve leave the value
  // below them as it is: the static property value on the base layer.
  // Rotations of a layer that accumulates "by layer" (the default) blend as
  // whole rotations: override turns the rotation below toward the layer's
  // along the shorter arc, additive applies the weighted layer rotation
  // first (in the node's own frame), then the one below; "by channel" they
  // blend angle by angle like every other channel.
  for (int li = 0; li < stack->GetLayerCount(); ++li) {
    const FbxAnimLayer* layer = stack->GetLayer(li);
    // The base layer is applied even when muted; only later layers can be muted.
    if (li > 0 && layer->GetMute()) continue;
    // Percent to a fraction: a weight of 50 blends with 0.5.
    const double weight = layer->GetWeight() / 100.0;
    for (const AnimBinding& b : mBindings) {
      // A node can carry bindings for the layers of every stack; only those on this layer of the
      // current stack apply here.
      if (b.layer != layer) continue;
      FbxVector4& slot = *PropertySlot(v, b.property);
      // Whole-rotation blending needs a non-base layer, the rotation slot and by-layer
      // accumulation; every other case blends channel by channel.
      const bool wholeRotation = li > 0 && b.property == kRotationProperty &&
                                 layer->GetRotationAccumulationMode() == FbxAnimLayerDef::eRotationByLayer;
      // Angles the layer leaves without a curve: none added, or the ones
      // below kept when overriding.
      FbxVector4 layerRotation(0, 0, 0, 1);
      if (layer->GetBlendMode() != FbxAnimLayerDef::eBlendAdditive) layerRotation = slot;
      bool anyCurve = false;
      for (unsigned int c = 0; c < b.curveNode->GetChannelsCount(); ++c) {
        const int axis = AxisOfChannel(b.curveNode->GetChannelName(c));
        const FbxAnimCurve* curve = b.curveNode->GetCurve(c);
        // A channel with an unrecognised name or no curve leaves its axis at the value below.
        if (axis < 0 || !curve) continue;
        const double value = curve->EvaluateDouble(time);
        anyCurve = true;
        // The base layer replaces the value outright, whatever its weight or blend mode.
        if (li == 0) {
          slot[axis] = value;
        } else if (wholeRotation) {
          layerRotation[axis] = value;
        } else {
          // Scaling multiplies only when the layer's scale mode says so; translation and other
          // slots always use the layer's blend mode alone.
          const bool multiply = b.property == kScalingProperty &&
                                layer->GetScaleAccumulationMode() == FbxAnimLayerDef::eScaleMultiply;
          slot[axis] = FbxBlendLayerValue(slot[axis], value, weight, layer->GetBlendMode(), multiply);
        }
      }
      // A layer with no curve on this rotation, or with zero weight, leaves the rotation below as
      // it is.
      if (wholeRotation && anyCurve && weight > 0.0) {
        const int order = FbxEffectiveRotationOrder(v);
        const Quat below = QuatFromEuler(slot, order);
        const Quat layered = QuatFromEuler(layerRotation, order);
        // The capped weight is the slerp fraction. For example, override at weight 0.5 with 0°
        // below and 90° about X on the layer gives 45° about X.
        const double w = std::min(weight, 1.0);
        // For additive blending, slerping from the identity scales the layer rotation by w before
        // it is combined with the rotation below.
        const Quat q = layer->GetBlendMode() == FbxAnimLayerDef::eBlendAdditive
                           ? QuatMultiply(below, QuatSlerp(Quat{0, 0, 0, 1}, layered, w))
                           : QuatSlerp(below, layered, w);
        // The rotation order from FbxEffectiveRotationOrder is used both ways, so the angles come
        // back in the convention they were built with.
        slot = QuatToEuler(q, order);
      }
    }
  }
  return v;
}

// --- building from the graph ---

void FbxScene::BuildAnimation() {
  const fbx::Graph& graph = *mGraph;
  const std::string& file = graph.document.fileName;
  // Indexed by position in graph.objects, so an AnimationCurve linked from several curve nodes
  // becomes a single FbxAnimCurve, and its arrays are moved out only once.
  std::vector<FbxAnimCurve*> curveOf(graph.objects.size(), nullptr);

  auto curveFor = [&](const fbx::Object& o) -> FbxAnimCurve* {
    // o must be an element of graph.objects for this index to be valid.
    const size_t index = static_cast<size_t>(&o - graph.objects.data());
    if (curveOf[index]) return curveOf[index];
    // The curve is cached before its keys are read, so an object whose keys fail still maps to
    // this same, emptied curve.
    FbxAnimCurve* curve = FbxKeepIn(mCurves, new FbxAnimCurve(GetFbxManager(), o.name.c_str()));
    curveOf[index] = curve;
    // An object without a record yields a curve with no keys.
    if (!o.node) return curve;
    // Key times and values are taken over from the document when each is
    // one array (the files' own layout: the curve is the only reader of its
    // record), else gathered first.
    std::vector<int64_t> timesHere;
    std::vector<double> valuesHere;
    fbx::Value* timeArray = nullptr;
    fbx::Value* valueArray = nullptr;
    std::vector<int64_t> flags64;
    std::vector<int64_t> refs64;
    std::vector<uint32_t> bits;
    auto oneArray = [](const fbx::Node& n) { return n.values.size() == 1 && fbx::ValueIsArray(n.values[0]); };
    if (const fbx::Node* n = fbx::NodeFindChild(*o.node, "Default")) curve->mData.defaultValue = fbx::NodeGetNumber(*n, 0);
    if (const fbx::Node* n = fbx::NodeFindChild(*o.node, "KeyTime")) {
      // The time array is taken over only when the node is a single int64 array; any other layout
      // is gathered value by value.
      if (oneArray(*n) && fbx::ValueInt64s(n->values[0])) {
        // The scene owns the document; its records are only read as const.
        timeArray = &const_cast<fbx::Node*>(n)->values[0];
      } else {
        fbx::NodeGetInts(*n, timesHere);
      }
    }
    const fbx::Node* valueNode = fbx::NodeFindChild(*o.node, "KeyValueFloat");
    // KeyValueFloat wins when a record has both value nodes.
    if (!valueNode) valueNode = fbx::NodeFindChild(*o.node, "KeyValueDouble");
    if (valueNode) {
      if (oneArray(*valueNode) && (fbx::ValueFloats(valueNode->values[0]) || fbx::ValueDoubles(valueNode->values[0]))) {
        valueArray = &const_cast<fbx::Node*>(valueNode)->values[0];
      } else {
        fbx::NodeGetDoubles(*valueNode, valuesHere);
      }
    }
    if (const fbx::Node* n = fbx::NodeFindChild(*o.node, "KeyAttrFlags")) fbx::NodeGetInts(*n, flags64);
    if (const fbx::Node* n = fbx::NodeFindChild(*o.node, "KeyAttrDataFloat")) ReadDataBits(*n, graph.document.binary, bits);
    if (const fbx::Node* n = fbx::NodeFindChild(*o.node, "KeyAttrRefCount")) fbx::NodeGetInts(*n, refs64);
    std::vector<int32_t> flags(flags64.size());
    // Flags keep their low 32 bits as a bit pattern, so 4294967295 becomes -1.
    for (size_t i = 0; i < flags64.size(); ++i) flags[i] = static_cast<int32_t>(static_cast<uint32_t>(flags64[i]));
    std::vector<int32_t> refs(refs64.size());
    for (size_t i = 0; i < refs64.size(); ++i) {
      // Reference counts are clamped to 0..INT32_MAX: -3 becomes 0 and 5e9 becomes 2147483647.
      refs[i] = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(refs64[i], INT32_MAX)));
    }
    // Lists gathered from several values become arrays of their own first.
    fbx::ArrayBuffer times, values;
    if (timeArray) {
      // Moving out leaves the document's array empty, so nothing else may read this record
      // afterwards.
      times = std::move(timeArray->array);
    } else if (times.Resize(fbx::ArrayBuffer::kInt64, timesHere.size()) && !timesHere.empty()) {
      std::memcpy(times.data(), timesHere.data(), timesHere.size() * sizeof(int64_t));
    }
    if (valueArray) {
      values = std::move(valueArray->array);
    } else if (values.Resize(fbx::ArrayBuffer::kFloat64, valuesHere.size()) && !valuesHere.empty()) {
      std::memcpy(values.data(), valuesHere.data(), valuesHere.size() * sizeof(double));
    }
    std::string error;
    // On failure the curve stays bound to its channel but is cleared, so it evaluates with no
    // keys.
    if (FbxCurveFromArrays(curve->mData, std::move(times), std::move(values), flags.data(), flags.size(), bits.data(),
                           bits.size(), refs.data(), refs.size(), error) != 0) {
      mWarnings.push_back(file + ": curve 'AnimCurve::" + o.name + "': " + error + "; the curve is left empty");
      curve->mData.Clear();
    }
    return curve;
  };

  // Each AnimationStack object becomes one stack, in document order.
  for (const fbx::Object& so : graph.objects) {
    if (so.element != "AnimationStack") continue;
    FbxAnimStack* stack = FbxKeepIn(mStacks, new FbxAnimStack(GetFbxManager(), so.name.c_str()));
    auto ticks = [&](const char* name) {
      const fbx::Property* p = fbx::ObjectFindProperty(graph, so, name);
      // A missing property, or one with no values, gives 0 ticks.
      return p && fbx::PropertyValueCount(p) > 0 ? ValueTicks(p->node->values[p->first]) : 0;
    };
    stack->mLocal.Set(FbxTime(ticks("LocalStart")), FbxTime(ticks("LocalStop")));
    stack->mReference.Set(FbxTime(ticks("ReferenceStart")), FbxTime(ticks("ReferenceStop")));

    for (const fbx::Object* lo : fbx::ObjectChildren(graph, &so, "AnimationLayer")) {
      FbxAnimLayer* layer = FbxKeepIn(mLayers, new FbxAnimLayer(GetFbxManager(), lo->name.c_str()));
      stack->mLayers.push_back(layer);
      auto number = [&](const char* name, double fallback) {
        const fbx::Property* p = fbx::ObjectFindProperty(graph, *lo, name);
        return p ? fbx::PropertyGetDouble(p, 0, fallback) : fallback;
      };
      const double weight = number("Weight", 100.0);
      // The weight is clamped to 0..100: 150 becomes 100 and -5 becomes 0, while NaN and
      // infinities fall back to 100.
      layer->mWeight = std::isfinite(weight) ? std::max(0.0, std::min(weight, 100.0)) : 100.0;
      layer->mMute = number("Mute", 0.0) != 0.0;
      // Clamped to 0..2, then truncated: 1.7 gives 1, and NaN ends as 0 because std::max(0.0, NaN)
      // returns 0.0.
      layer->mBlendMode = static_cast<int>(std::max(0.0, std::min(number("BlendMode", 0.0), 2.0)));
      // Any nonzero value selects mode 1.
      layer->mRotationMode = number("RotationAccumulationMode", 0.0) != 0.0 ? 1 : 0;
      layer->mScaleMode = number("ScaleAccumulationMode", 0.0) != 0.0 ? 1 : 0;

      for (const fbx::Object* co : fbx::ObjectChildren(graph, lo, "AnimationCurveNode")) {
        FbxAnimCurveNode* cn = FbxKeepIn(mCurveNodes, new FbxAnimCurveNode(GetFbxManager(), co->name.c_str()));
        layer->mCurveNodes.push_back(cn);
        for (const fbx::Property& p : co->properties) {
          // Channel properties look like "d|X"; at least one character must follow the prefix.
          if (p.name.size() < 3 || p.name.compare(0, 2, "d|") != 0) continue;
          FbxAnimCurveNode::Channel ch;
          ch.name = p.name.substr(2);
          ch.value = fbx::PropertyGetDouble(&p, 0);
          cn->mChannels.push_back(ch);
        }
        for (int c : co->children) {
          const fbx::Connection& link = graph.connections[static_cast<size_t>(c)];
          if (link.kind != "OP" || link.child < 0) continue;
          const fbx::Object& curveObject = graph.objects[static_cast<size_t>(link.child)];
          if (curveObject.element != "AnimationCurve" || link.parentProperty.size() < 3 ||
              link.parentProperty.compare(0, 2, "d|") != 0) {
            continue;
          }
          const std::string channel = link.parentProperty.substr(2);
          FbxAnimCurveNode::Channel* target = nullptr;
          // With duplicate channel names, the last one takes the curve.
          for (auto& ch : cn->mChannels) {
            if (ch.name == channel) target = &ch;
          }
          // A curve linked to a channel that has no property gets a new channel with the static
          // value 0.
          if (!target) {
            cn->mChannels.push_back(FbxAnimCurveNode::Channel{channel, 0.0, nullptr});
            target = &cn->mChannels.back();
          }
          // The first curve linked to a channel is kept; later links to that channel are ignored.
          if (!target->curve) target->curve = curveFor(curveObject);
        }
        // The node property it drives: the first link to a model's property.
        for (int c : co->parents) {
          const fbx::Connection& link = graph.connections[static_cast<size_t>(c)];
          if (link.kind != "OP" || link.parent < 0) continue;
          const size_t pi = static_cast<size_t>(link.parent);
          if (graph.objects[pi].element != "Model") continue;
          // mNodeOfObject may hold null for this model, and then the binding below is skipped.
          cn->mTarget = mNodeOfObject[pi];
          cn->mProperty = link.parentProperty;
          break;
        }
        // A curve node on a property outside the nine transform properties stays readable but
        // takes no part in evaluation.
        const int property = TransformPropertyIndex(cn->mProperty);
        if (cn->mTarget && property >= 0) cn->mTarget->mBindings.push_back({property, layer, cn});
      }
    }
  }
}

void FbxScene::BuildLegacyAnimation() {
  const fbx::Graph& graph = *mGraph;
  const std::string& file = graph.document.fileName;
  // Nodes by model name; with two models of one name the first (in tree
  // order) takes the curves.
  auto findNode = [&](const std::string& name) -> FbxNode* {
    // The search starts at 1, so the node at index 0 is never matched by name.
    for (size_t i = 1; i < mNodes.size(); ++i) {
      if (name == mNodes[i]->GetName()) return mNodes[i].get();
    }
    return nullptr;
  };
  for (const fbx::Take& take : graph.takes) {
    FbxAnimStack* stack = FbxKeepIn(mStacks, new FbxAnimStack(GetFbxManager(), take.name.c_str()));
    // Each take becomes one stack with a single layer named "BaseLayer".
    stack->mLocal.Set(FbxTime(take.localStart), FbxTime(take.localStop));
    stack->mReference.Set(FbxTime(take.referenceStart), FbxTime(take.referenceStop));
    FbxAnimLayer* layer = FbxKeepIn(mLayers, new FbxAnimLayer(GetFbxManager(), "BaseLayer"));
    stack->mLayers.push_back(layer);
    // A take without a node still yields its stack and empty layer.
    if (!take.node) continue;
    for (const fbx::Node& model : take.node->children) {
      if (model.name != "Model") continue;
      const std::string name = NamePart(fbx::NodeGetString(model, 0));
      FbxNode* node = findNode(name);
      if (!node) continue;
      for (const fbx::Node& group : model.children) {
        // Only "Channel" groups named "Transform" are read; other groups of the model are skipped.
        if (group.name != "Channel" || fbx::NodeGetString(group, 0) != "Transform") continue;
        for (const fbx::Node& channel : group.children) {
          if (channel.name != "Channel") continue;
          const std::string what = fbx::NodeGetString(channel, 0);
          // T, R and S map to the translation, rotation and scaling slots; any other letter is
          // skipped.
          const int property = what == "T" ? 0 : what == "R" ? 4 : what == "S" ? kScalingProperty : -1;
          if (property < 0) continue;
          FbxAnimCurveNode* cn = FbxKeepIn(mCurveNodes, new FbxAnimCurveNode(GetFbxManager(), what.c_str()));
          layer->mCurveNodes.push_back(cn);
          cn->mTarget = node;
          cn->mProperty = kTransformProperties[property];
          for (const fbx::Node& axis : channel.children) {
            if (axis.name != "Channel") continue;
            FbxAnimCurveNode::Channel ch;
            ch.name = fbx::NodeGetString(axis, 0);
            if (const fbx::Node* d = fbx::NodeFindChild(axis, "Default")) ch.value = fbx::NodeGetNumber(*d, 0);
            const fbx::Node* keys = fbx::NodeFindChild(axis, "Key");
            if (keys && !keys->values.empty()) {
              // Each number keeps both its real value and its rounded tick count, leaving it to
              // FbxCurveFromLegacyKeys which one to use.
              std::vector<FbxLegacyKeyToken> tokens;
              tokens.reserve(keys->values.size());
              for (const fbx::Value& v : keys->values) {
                if (fbx::ValueIsArray(v)) {
                  // A long list may come as one array of numbers.
                  for (size_t k = 0; k < v.array.size(); ++k) {
                    if (fbx::ValueArrayIsReal(v)) {
                      const double r = fbx::ValueArrayReal(v, k);
                      tokens.push_back({false, 0, r, RoundToTicks(r)});
                    } else {
                      const int64_t i = fbx::ValueArrayInteger(v, k);
                      tokens.push_back({false, 0, static_cast<double>(i), i});
                    }
                  }
                } else if (v.type == 'C') {
                  // Character values and one-letter strings become marker tokens; longer strings
                  // are dropped.
                  tokens.push_back({true, static_cast<char>(v.integer), 0.0, 0});
                } else if (fbx::ValueIsNumber(v)) {
                  tokens.push_back({false, 0, fbx::ValueGetDouble(v), ValueTicks(v)});
                } else if (v.type == 'S' && v.text.size() == 1) {
                  tokens.push_back({true, v.text[0], 0.0, 0});
                }
              }
              // The curve is owned by the scene even when parsing fails and it is never attached.
              FbxAnimCurve* curve = FbxKeepIn(mCurves, new FbxAnimCurve(GetFbxManager(), ""));
              curve->mData.defaultValue = ch.value;
              std::string error;
              if (FbxCurveFromLegacyKeys(curve->mData, tokens, error) != 0) {
                mWarnings.push_back(file + ": take '" + take.name + "', model '" + name + "', channel " + what + " " +
                                    ch.name + ": " + error + "; the channel keeps its static value");
              } else {
                ch.curve = curve;
              }
            }
            cn->mChannels.push_back(ch);
          }
          // All bindings of a take go to its one layer.
          node->mBindings.push_back({property, layer, cn});
        }
      }
    }
  }
}

// A null name gives null; otherwise cached infos are searched first, so repeated calls return the
// same object.
FbxTakeInfo* FbxScene::GetTakeInfo(const char* name) {
  if (!name) return nullptr;
  for (auto& info : mTakeInfos) {
    if (info->mName == name) return info.get();
  }
  // Takes of the document come before stacks of the same name.
  if (mGraph) {
    for (const fbx::Take& take : mGraph->takes) {
      if (take.name != name) continue;
      auto info = std::make_unique<FbxTakeInfo>();
      info->mName = name;
      info->mLocalTimeSpan.Set(FbxTime(take.localStart), FbxTime(take.localStop));
      info->mReferenceTimeSpan.Set(FbxTime(take.referenceStart), FbxTime(take.referenceStop));
      mTakeInfos.push_back(std::move(info));
      return mTakeInfos.back().get();
    }
  }
  for (const auto& stack : mStacks) {
    if (std::strcmp(stack->GetName(), name) != 0) continue;
    auto info = std::make_unique<FbxTakeInfo>();
    info->mName = name;
    const FbxTimeSpan local = stack->GetLocalTimeSpan();
    // A local span of exactly 0..0 counts as unset and is replaced by the key span. For example,
    // keys at 10..50 give a local span of 10..50.
    const bool unset = local.GetStart().Get() == 0 && local.GetStop().Get() == 0;
    info->mLocalTimeSpan = unset ? stack->GetKeyTimeSpan() : local;
    const FbxTimeSpan reference = stack->GetReferenceTimeSpan();
    const bool referenceUnset = reference.GetStart().Get() == 0 && reference.GetStop().Get() == 0;
    // An unset reference span falls back to the local span that was just chosen.
    info->mReferenceTimeSpan = referenceUnset ? info->mLocalTimeSpan : reference;
    mTakeInfos.push_back(std::move(info));
    return mTakeInfos.back().get();
  }
  return nullptr;
}
