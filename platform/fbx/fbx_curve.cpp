#include "platform/fbx/fbx_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace FbxAnimCurveDef;

namespace {

// Seconds from one tick count to a later one (in double: no overflow).
double Seconds(FbxLongLong from, FbxLongLong to) {
  return (static_cast<double>(to) - static_cast<double>(from)) / static_cast<double>(FbxTime::kTicksPerSecond);
}

bool IsCubic(int flags) { return (flags & eInterpolationCubic) != 0; }

// Slopes of auto (and TCB) tangents, which files do not store. Interior keys
// take the cardinal-spline slope through their neighbours, (v[i+1] - v[i-1])
// / (t[i+1] - t[i-1]); the first and last keys are flat. With a clamping
// flag a key that is a local extremum or equals a neighbour is flat too, so
// the curve does not overshoot it.
float AutoSlope(const std::vector<FbxCurveKey>& keys, size_t i, int flags) {
  if (i == 0 || i + 1 >= keys.size()) return 0.0f;
  const double v0 = keys[i - 1].value;
  const double v1 = keys[i].value;
  const double v2 = keys[i + 1].value;
  if ((flags & (eTangentGenericClamp | eTangentGenericClampProgressive)) != 0) {
    if ((v1 >= v0 && v1 >= v2) || (v1 <= v0 && v1 <= v2)) return 0.0f;
  }
  const double dt = Seconds(keys[i - 1].time, keys[i + 1].time);
  if (!(dt > 0.0)) return 0.0f;
  return static_cast<float>((v2 - v0) / dt);
}

// Fills the slopes that auto and TCB tangents leave to the reader.
void ComputeAutoSlopes(std::vector<FbxCurveKey>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    const int f = keys[i].flags;
    if (!IsCubic(f) || (f & eTangentUser) != 0) continue;
    if ((f & (eTangentAuto | eTangentTCB)) == 0) continue;
    keys[i].rightSlope = AutoSlope(keys, i, f);
    keys[i].nextLeftSlope = i + 1 < keys.size() ? AutoSlope(keys, i + 1, f) : 0.0f;
  }
}

float Clamp01(float w) { return w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f; }

float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// One Bezier segment between key a and the next key b at normalised time x.
double EvaluateCubic(const FbxCurveKey& a, const FbxCurveKey& b, double x) {
  const double dt = Seconds(a.time, b.time);
  const double third = 1.0 / 3.0;
  const double w0 = (a.flags & eWeightedRight) ? Clamp01(a.rightWeight) : third;
  const double w1 = (a.flags & eWeightedNextLeft) ? Clamp01(a.nextLeftWeight) : third;
  const double p0 = a.value;
  const double p1 = a.value + w0 * dt * a.rightSlope;
  const double p2 = b.value - w1 * dt * a.nextLeftSlope;
  const double p3 = b.value;
  // Control points in time: 0, w0, 1 - w1, 1. With both weights 1/3 time
  // runs linearly in the parameter; otherwise solve x(u) = x.
  double u = x;
  if (w0 != third || w1 != third) {
    const double c1 = w0;
    const double c2 = 1.0 - w1;
    double lo = 0.0;
    double hi = 1.0;
    u = x;
    for (int it = 0; it < 64; ++it) {
      const double m = 1.0 - u;
      const double xu = 3.0 * m * m * u * c1 + 3.0 * m * u * u * c2 + u * u * u;
      const double err = xu - x;
      if (std::fabs(err) < 1e-12) break;
      if (err > 0.0) hi = u; else lo = u;
      const double d = 3.0 * m * m * c1 + 6.0 * m * u * (c2 - c1) + 3.0 * u * u * (1.0 - c2);
      double next = d > 1e-12 ? u - err / d : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      u = next;
    }
  }
  const double m = 1.0 - u;
  return m * m * m * p0 + 3.0 * m * m * u * p1 + 3.0 * m * u * u * p2 + u * u * u * p3;
}

}  // namespace

void FbxUnpackWeights(uint32_t bits, float& right, float& nextLeft) {
  right = static_cast<float>(bits & 0xFFFFu) / 9999.0f;
  nextLeft = static_cast<float>(bits >> 16) / 9999.0f;
}

int FbxCurveFromArrays(FbxCurveData& out, const FbxLongLong* times, size_t timeCount,
                       const double* values, size_t valueCount, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error) {
  out.keys.clear();
  if (timeCount != valueCount) {
    error = "curve has " + std::to_string(timeCount) + " key times but " + std::to_string(valueCount) +
            " key values";
    return 1;
  }
  // Attributes are shared by runs of keys: attribute a serves refCounts[a]
  // keys in a row (the last one any keys beyond). A file without counts
  // gives one attribute per key.
  const size_t limit = refCount > 0 ? std::min(flagCount, refCount) : flagCount;
  size_t attribute = 0;
  size_t usedOfAttribute = 0;
  out.keys.reserve(timeCount);
  // The fields an attribute gives a key, worked out once per attribute
  // (runs of keys share one).
  FbxCurveKey shared;
  size_t sharedAttribute = SIZE_MAX;
  if (limit == 0) shared.flags = eInterpolationLinear;
  for (size_t k = 0; k < timeCount; ++k) {
    if (refCount > 0) {
      while (attribute + 1 < limit &&
             usedOfAttribute >= static_cast<size_t>(std::max(refCounts[attribute], 0))) {
        ++attribute;
        usedOfAttribute = 0;
      }
    } else if (limit > 0) {
      attribute = std::min(k, limit - 1);
    }
    if (limit > 0 && attribute != sharedAttribute) {
      const size_t a = attribute;
      shared = FbxCurveKey();
      shared.flags = flags[a];
      if (a * 4 + 4 <= dataCount) {
        shared.rightSlope = BitsToFloat(dataBits[a * 4 + 0]);
        shared.nextLeftSlope = BitsToFloat(dataBits[a * 4 + 1]);
        FbxUnpackWeights(dataBits[a * 4 + 2], shared.rightWeight, shared.nextLeftWeight);
      }
      if (!std::isfinite(shared.rightSlope)) shared.rightSlope = 0.0f;
      if (!std::isfinite(shared.nextLeftSlope)) shared.nextLeftSlope = 0.0f;
      sharedAttribute = a;
    }
    ++usedOfAttribute;
    if (!out.keys.empty() && times[k] <= out.keys.back().time) continue;
    FbxCurveKey key = shared;
    key.time = times[k];
    key.value = static_cast<float>(values[k]);
    out.keys.push_back(key);
  }
  ComputeAutoSlopes(out.keys);
  return 0;
}

int FbxCurveFromLegacyKeys(FbxCurveData& out, const std::vector<FbxLegacyKeyToken>& tokens,
                           std::string& error) {
  out.keys.clear();
  size_t i = 0;
  const size_t n = tokens.size();
  auto number = [&](double& v) {
    if (i >= n || tokens[i].isLetter) return false;
    v = tokens[i++].number;
    return true;
  };
  auto letter = [&](char& c) {
    if (i >= n || !tokens[i].isLetter) return false;
    c = tokens[i++].letter;
    return true;
  };
  while (i < n) {
    const size_t keyStart = i;
    FbxCurveKey key;
    double value = 0.0;
    if (tokens[i].isLetter) {
      error = "key list: a key time was expected at item " + std::to_string(i);
      return 1;
    }
    key.time = tokens[i++].integer;
    char kind = 0;
    if (!number(value) || !letter(kind)) {
      error = "key list: key at item " + std::to_string(keyStart) + " is incomplete";
      return 1;
    }
    key.value = static_cast<float>(value);
    bool ok = true;
    if (kind == 'L') {
      key.flags = eInterpolationLinear;
    } else if (kind == 'C') {
      char mode = 0;
      ok = letter(mode) && (mode == 's' || mode == 'n');
      key.flags = eInterpolationConstant | (mode == 'n' ? eConstantNext : eConstantStandard);
    } else if (kind == 'U') {
      char tangent = 0;
      ok = letter(tangent);
      key.flags = eInterpolationCubic;
      if (ok && (tangent == 's' || tangent == 'b')) {
        double r = 0.0;
        double l = 0.0;
        ok = number(r) && number(l);
        key.flags |= eTangentUser;
        key.rightSlope = static_cast<float>(r);
        key.nextLeftSlope = static_cast<float>(l);
      } else if (ok && tangent == 'a') {
        key.flags |= eTangentAuto;
      } else if (ok && tangent == 't') {
        double unused = 0.0;
        ok = number(unused) && number(unused) && number(unused);
        key.flags |= eTangentTCB;
      } else {
        ok = false;
      }
      char weights = 0;
      ok = ok && letter(weights);
      if (ok && weights == 'a') {
        double r = 0.0;
        double l = 0.0;
        ok = number(r) && number(l);
        key.flags |= eWeightedAll;
        key.rightWeight = static_cast<float>(r);
        key.nextLeftWeight = static_cast<float>(l);
      } else if (ok && (weights == 'r' || weights == 'l')) {
        double w = 0.0;
        ok = number(w);
        if (weights == 'r') {
          key.flags |= eWeightedRight;
          key.rightWeight = static_cast<float>(w);
        } else {
          key.flags |= eWeightedNextLeft;
          key.nextLeftWeight = static_cast<float>(w);
        }
      } else if (ok && weights != 'n') {
        ok = false;
      }
    } else {
      ok = false;
    }
    if (!ok) {
      error = "key list: key at item " + std::to_string(keyStart) + " has an unknown or incomplete form";
      return 1;
    }
    if (!std::isfinite(key.rightSlope)) key.rightSlope = 0.0f;
    if (!std::isfinite(key.nextLeftSlope)) key.nextLeftSlope = 0.0f;
    if (!out.keys.empty() && key.time <= out.keys.back().time) continue;
    out.keys.push_back(key);
  }
  ComputeAutoSlopes(out.keys);
  return 0;
}

double FbxCurveEvaluate(const FbxCurveData& curve, FbxLongLong time) {
  const std::vector<FbxCurveKey>& keys = curve.keys;
  if (keys.empty()) return curve.defaultValue;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // The last key at or before the time.
  const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                      [](FbxLongLong t, const FbxCurveKey& k) { return t < k.time; });
  const FbxCurveKey& a = *(after - 1);
  const FbxCurveKey& b = *after;
  // Differences in double: key times from a file may lie far apart.
  const double x = (static_cast<double>(time) - static_cast<double>(a.time)) /
                   (static_cast<double>(b.time) - static_cast<double>(a.time));
  if (a.flags & eInterpolationConstant) {
    // At the key's own time the key's value holds, also for constant-next.
    return (a.flags & eConstantNext) && time != a.time ? b.value : a.value;
  }
  if (a.flags & eInterpolationCubic) return EvaluateCubic(a, b, x);
  // Linear, and any key without a known interpolation.
  return a.value + (static_cast<double>(b.value) - a.value) * x;
}

double FbxBlendLayerValue(double below, double layerValue, double weight, int blendMode,
                          bool multiplyScale) {
  if (!(weight > 0.0)) return below;
  if (weight > 1.0) weight = 1.0;
  if (blendMode == FbxAnimLayerDef::eBlendAdditive) {
    if (multiplyScale) return below * (1.0 + weight * (layerValue - 1.0));
    return below + weight * layerValue;
  }
  return below + (layerValue - below) * weight;
}
