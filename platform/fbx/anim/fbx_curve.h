// Animation curves: keys, their interpolation, and the blending of layers.
//
// A curve is a list of keys sorted by time (ticks, see fbx_time.h). Each key
// says how the segment to the next key is interpolated:
//   constant  the key's value until the next key ("constant next": the next
//             key's value for the whole segment);
//   linear    straight line to the next key;
//   cubic     a Bezier segment: leaving the key with its right slope and
//             entering the next with the key's "next left" slope (values per
//             second); the inner control points lie at the fractions
//             "right weight" and "next left weight" of the segment's duration
//             (1/3 each unless the key is weighted). Auto and TCB tangents
//             carry no slopes in files: they are computed from the
//             neighbouring keys (see fbx_curve.cpp).
// Before the first key the first value holds, after the last the last one.
//
// Files store keys two ways, both read here: 7.x as the arrays "KeyTime",
// "KeyValueFloat", "KeyAttrFlags", "KeyAttrDataFloat" (4 slots per attribute:
// right slope, next left slope, the two weights packed as 16-bit integers in
// 1/9999 units, velocities) and "KeyAttrRefCount" (keys per attribute); 6.x
// and earlier as one "Key:" list of numbers and letters per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fbx/document/fbx_document.h"
#include "platform/fbx/anim/fbx_time.h"

namespace FbxAnimCurveDef {
enum EInterpolationType {
  eInterpolationConstant = 0x00000002,
  eInterpolationLinear = 0x00000004,
  eInterpolationCubic = 0x00000008
};
enum ETangentMode {
  eTangentAuto = 0x00000100,
  eTangentTCB = 0x00000200,
  eTangentUser = 0x00000400,
  eTangentGenericBreak = 0x00000800,
  eTangentGenericClamp = 0x00001000,
  eTangentGenericTimeIndependent = 0x00002000,
  eTangentGenericClampProgressive = 0x00004000 | eTangentGenericTimeIndependent
};
enum EWeightedMode {
  eWeightedNone = 0,
  eWeightedRight = 0x01000000,
  eWeightedNextLeft = 0x02000000,
  eWeightedAll = eWeightedRight | eWeightedNextLeft
};
enum EConstantMode { eConstantStandard = 0, eConstantNext = 0x00000100 };
constexpr float kDefaultWeight = 1.0f / 3.0f;
}  // namespace FbxAnimCurveDef

struct FbxCurveKey {
  FbxLongLong time = 0;
  float value = 0.0f;
  int flags = FbxAnimCurveDef::eInterpolationCubic;
  float rightSlope = 0.0f;     // value per second, leaving this key
  float nextLeftSlope = 0.0f;  // value per second, entering the next key
  float rightWeight = FbxAnimCurveDef::kDefaultWeight;
  float nextLeftWeight = FbxAnimCurveDef::kDefaultWeight;
};

// What a key takes from its attribute: all but its time and value.
struct FbxCurveAttribute {
  int flags = FbxAnimCurveDef::eInterpolationCubic;
  float rightSlope = 0.0f;
  float nextLeftSlope = 0.0f;
  float rightWeight = FbxAnimCurveDef::kDefaultWeight;
  float nextLeftWeight = FbxAnimCurveDef::kDefaultWeight;
  bool operator==(const FbxCurveAttribute& o) const;  // bit for bit
};

// The keys of a curve, strictly increasing in time. Held compactly: a time
// and a value per key (the lists a 7.x file stores, taken over from the
// document where they fit as they are), and the attributes that runs of
// keys share.
class FbxCurveData {
 public:
  double defaultValue = 0.0;  // the curve's "Default", used when it has no key

  size_t size() const { return times_.size(); }
  bool empty() const { return times_.empty(); }
  const FbxLongLong* Times() const { return static_cast<const FbxLongLong*>(times_.data()); }
  FbxLongLong Time(size_t k) const { return Times()[k]; }
  float Value(size_t k) const { return static_cast<const float*>(values_.data())[k]; }
  const FbxCurveAttribute& AttributeOf(size_t k) const;
  // Key k whole.
  FbxCurveKey Key(size_t k) const;
  std::vector<FbxCurveKey> Keys() const;
  // Replaces the keys (times must increase strictly).
  void Assign(const std::vector<FbxCurveKey>& keys);
  void Clear();

 private:
  friend struct FbxCurveBuilder;
  fbx::ArrayBuffer times_;   // FbxLongLong per key
  fbx::ArrayBuffer values_;  // float per key
  std::vector<FbxCurveAttribute> attributes_;
  std::vector<uint32_t> runStarts_;  // attribute r serves keys runStarts_[r] .. runStarts_[r + 1] - 1
};

// Builds a curve from the 7.x arrays. dataBits holds the raw 32-bit patterns
// of "KeyAttrDataFloat" (the weights slot is an integer pattern, not a float).
// Times must increase strictly; a key whose time does not is dropped. The
// attribute arrays are checked against the key count: an attribute run that
// covers too few keys leaves the rest with the last attribute (or linear when
// there is none); nothing is read out of bounds. Returns 0, or 1 with a
// message in error when the arrays cannot make a curve (times and values of
// different lengths).
int FbxCurveFromArrays(FbxCurveData& out, const FbxLongLong* times, size_t timeCount,
                       const double* values, size_t valueCount, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error);
// The same with the values as floats (as binary files store them).
int FbxCurveFromArrays(FbxCurveData& out, const FbxLongLong* times, size_t timeCount,
                       const float* values, size_t valueCount, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error);
// The same taking over the document's lists: times (int64) and values
// (float or double) are moved into the curve when they fit as they are
// (float values, times increasing throughout), else copied; either way the
// arrays are empty afterwards.
int FbxCurveFromArrays(FbxCurveData& out, fbx::ArrayBuffer&& times, fbx::ArrayBuffer&& values, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error);

// One item of a 6.x "Key:" list: a number or a one-letter code.
struct FbxLegacyKeyToken {
  bool isLetter = false;
  char letter = 0;
  double number = 0.0;
  FbxLongLong integer = 0;  // the number as written, when it is an integer (key times)
};

// Builds a curve from a 6.x key list: per key "time, value, kind" where kind
// is L (linear), C then s or n (constant, standard or next), or U (cubic)
// then a tangent code: s or b with two slopes (right, next left), a or t
// (auto, TCB: computed, TCB's three parameters skipped), then a weight code:
// n, a with two weights (right, next left), r or l with one. Returns 1 with a
// message on anything else.
int FbxCurveFromLegacyKeys(FbxCurveData& out, const std::vector<FbxLegacyKeyToken>& tokens,
                           std::string& error);

// The value of a curve at a time (ticks).
double FbxCurveEvaluate(const FbxCurveData& curve, FbxLongLong time);

// Unpacks a 7.x weights slot: right weight in the low 16 bits, next left in
// the high 16 bits, each in units of 1/9999.
void FbxUnpackWeights(uint32_t bits, float& right, float& nextLeft);

// Layer blending: how a layer's value for a channel joins the value of the
// layers below it. Blend modes are the "BlendMode" property of a layer.
namespace FbxAnimLayerDef {
enum EBlendMode { eBlendAdditive = 0, eBlendOverride = 1, eBlendOverridePassthrough = 2 };
enum ERotationAccumulationMode { eRotationByLayer = 0, eRotationByChannel = 1 };
enum EScaleAccumulationMode { eScaleMultiply = 0, eScaleAdditive = 1 };
}  // namespace FbxAnimLayerDef

// weight in 0..1 (the layer's "Weight" percent / 100, clamped). Additive adds
// weight x value (a multiplying scale channel multiplies by
// 1 + weight x (value - 1) instead); override and override-passthrough mix
// linearly toward the value.
double FbxBlendLayerValue(double below, double layerValue, double weight, int blendMode,
                          bool multiplyScale);
