#include "platform/fbx/anim/fbx_curve.h"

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
template <class TimeAt, class ValueAt>
float AutoSlope(size_t count, const TimeAt& time, const ValueAt& value, size_t i, int flags) {
  if (i == 0 || i + 1 >= count) return 0.0f;
  const double v0 = value(i - 1);
  const double v1 = value(i);
  const double v2 = value(i + 1);
  if ((flags & (eTangentGenericClamp | eTangentGenericClampProgressive)) != 0) {
    if ((v1 >= v0 && v1 >= v2) || (v1 <= v0 && v1 <= v2)) return 0.0f;
  }
  const double dt = Seconds(time(i - 1), time(i + 1));
  if (!(dt > 0.0)) return 0.0f;
  return static_cast<float>((v2 - v0) / dt);
}

// Whether key i with these fields takes its slopes from its neighbours.
bool HasAutoSlopes(int f) {
  return IsCubic(f) && (f & eTangentUser) == 0 && (f & (eTangentAuto | eTangentTCB)) != 0;
}

// Fills the slopes that auto and TCB tangents leave to the reader.
void ComputeAutoSlopes(std::vector<FbxCurveKey>& keys) {
  auto time = [&](size_t i) { return keys[i].time; };
  auto value = [&](size_t i) { return keys[i].value; };
  for (size_t i = 0; i < keys.size(); ++i) {
    const int f = keys[i].flags;
    if (!HasAutoSlopes(f)) continue;
    keys[i].rightSlope = AutoSlope(keys.size(), time, value, i, f);
    keys[i].nextLeftSlope = i + 1 < keys.size() ? AutoSlope(keys.size(), time, value, i + 1, f) : 0.0f;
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

// --- curve data ---

bool FbxCurveAttribute::operator==(const FbxCurveAttribute& o) const {
  return flags == o.flags && std::memcmp(&rightSlope, &o.rightSlope, sizeof rightSlope) == 0 &&
         std::memcmp(&nextLeftSlope, &o.nextLeftSlope, sizeof nextLeftSlope) == 0 &&
         std::memcmp(&rightWeight, &o.rightWeight, sizeof rightWeight) == 0 &&
         std::memcmp(&nextLeftWeight, &o.nextLeftWeight, sizeof nextLeftWeight) == 0;
}

const FbxCurveAttribute& FbxCurveData::AttributeOf(size_t k) const {
  if (runStarts_.size() == 1) return attributes_[0];
  const auto run = std::upper_bound(runStarts_.begin(), runStarts_.end(), static_cast<uint32_t>(k));
  return attributes_[static_cast<size_t>(run - runStarts_.begin()) - 1];
}

FbxCurveKey FbxCurveData::Key(size_t k) const {
  const FbxCurveAttribute& a = AttributeOf(k);
  FbxCurveKey key;
  key.time = Time(k);
  key.value = Value(k);
  key.flags = a.flags;
  key.rightSlope = a.rightSlope;
  key.nextLeftSlope = a.nextLeftSlope;
  key.rightWeight = a.rightWeight;
  key.nextLeftWeight = a.nextLeftWeight;
  return key;
}

std::vector<FbxCurveKey> FbxCurveData::Keys() const {
  std::vector<FbxCurveKey> keys(size());
  for (size_t k = 0; k < keys.size(); ++k) keys[k] = Key(k);
  return keys;
}

void FbxCurveData::Clear() {
  times_.Release();
  values_.Release();
  attributes_.clear();
  runStarts_.clear();
}

// Builds the compact form: the attribute runs as keys are added in order.
struct FbxCurveBuilder {
  static void AddAttribute(FbxCurveData& out, size_t key, const FbxCurveAttribute& a) {
    if (!out.attributes_.empty() && out.attributes_.back() == a) return;
    out.attributes_.push_back(a);
    out.runStarts_.push_back(static_cast<uint32_t>(key));
  }
  static bool SetSize(FbxCurveData& out, size_t n) {
    return out.times_.Resize(fbx::ArrayBuffer::kInt64, n) && out.values_.Resize(fbx::ArrayBuffer::kFloat32, n);
  }
  static FbxLongLong* Times(FbxCurveData& out) { return static_cast<FbxLongLong*>(out.times_.data()); }
  static float* Values(FbxCurveData& out) { return static_cast<float*>(out.values_.data()); }
  static void Take(FbxCurveData& out, fbx::ArrayBuffer&& times, fbx::ArrayBuffer&& values) {
    out.times_ = std::move(times);
    out.values_ = std::move(values);
  }
};

void FbxCurveData::Assign(const std::vector<FbxCurveKey>& keys) {
  Clear();
  if (!FbxCurveBuilder::SetSize(*this, keys.size())) {
    Clear();
    return;
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    FbxCurveBuilder::Times(*this)[k] = keys[k].time;
    FbxCurveBuilder::Values(*this)[k] = keys[k].value;
    FbxCurveAttribute a;
    a.flags = keys[k].flags;
    a.rightSlope = keys[k].rightSlope;
    a.nextLeftSlope = keys[k].nextLeftSlope;
    a.rightWeight = keys[k].rightWeight;
    a.nextLeftWeight = keys[k].nextLeftWeight;
    FbxCurveBuilder::AddAttribute(*this, k, a);
  }
}

namespace {

// Keys from the 7.x lists. The keys kept (times increasing strictly; a key
// whose time does not is dropped) are already in out's time and value
// lists, `kept` of them; times/count are the file's lists whole, for the
// attribute runs, which count every key of the file.
void AddAttributes(FbxCurveData& out, const FbxLongLong* times, size_t timeCount, size_t kept, const int32_t* flags,
                   size_t flagCount, const uint32_t* dataBits, size_t dataCount, const int32_t* refCounts,
                   size_t refCount) {
  const FbxLongLong* keptTimes = FbxCurveBuilder::Times(out);
  const float* keptValues = FbxCurveBuilder::Values(out);
  auto time = [&](size_t i) { return keptTimes[i]; };
  auto value = [&](size_t i) { return keptValues[i]; };
  // Attributes are shared by runs of keys: attribute a serves refCounts[a]
  // keys in a row (the last one any keys beyond). A file without counts
  // gives one attribute per key.
  const size_t limit = refCount > 0 ? std::min(flagCount, refCount) : flagCount;
  size_t attribute = 0;
  size_t usedOfAttribute = 0;
  // The fields an attribute gives a key, worked out once per attribute
  // (runs of keys share one).
  FbxCurveAttribute shared;
  size_t sharedAttribute = SIZE_MAX;
  if (limit == 0) shared.flags = eInterpolationLinear;
  size_t j = 0;  // keys kept so far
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
      shared = FbxCurveAttribute();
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
    if (j > 0 && times[k] <= keptTimes[j - 1]) continue;
    if (HasAutoSlopes(shared.flags)) {
      FbxCurveAttribute own = shared;
      own.rightSlope = AutoSlope(kept, time, value, j, own.flags);
      own.nextLeftSlope = j + 1 < kept ? AutoSlope(kept, time, value, j + 1, own.flags) : 0.0f;
      FbxCurveBuilder::AddAttribute(out, j, own);
    } else {
      FbxCurveBuilder::AddAttribute(out, j, shared);
    }
    ++j;
  }
}

// The keys kept: times increasing strictly, each later key whose time is
// not beyond the last kept one dropped.
template <class Number>
size_t KeepKeys(FbxCurveData& out, const FbxLongLong* times, const Number* values, size_t count) {
  if (!FbxCurveBuilder::SetSize(out, count)) return 0;
  FbxLongLong* t = FbxCurveBuilder::Times(out);
  float* v = FbxCurveBuilder::Values(out);
  size_t kept = 0;
  for (size_t k = 0; k < count; ++k) {
    if (kept > 0 && times[k] <= t[kept - 1]) continue;
    t[kept] = times[k];
    v[kept] = static_cast<float>(values[k]);
    ++kept;
  }
  return kept;
}

template <class Number>
int CurveFromArrays(FbxCurveData& out, const FbxLongLong* times, size_t timeCount, const Number* values,
                    size_t valueCount, const int32_t* flags, size_t flagCount, const uint32_t* dataBits,
                    size_t dataCount, const int32_t* refCounts, size_t refCount, std::string& error) {
  out.Clear();
  if (timeCount != valueCount) {
    error = "curve has " + std::to_string(timeCount) + " key times but " + std::to_string(valueCount) +
            " key values";
    return 1;
  }
  const size_t kept = KeepKeys(out, times, values, timeCount);
  // Any key list keeps its first key: none kept means memory ran out.
  if ((timeCount > 0 && kept == 0) || !FbxCurveBuilder::SetSize(out, kept)) {
    out.Clear();
    error = "out of memory for a curve of " + std::to_string(timeCount) + " keys";
    return 1;
  }
  AddAttributes(out, times, timeCount, kept, flags, flagCount, dataBits, dataCount, refCounts, refCount);
  return 0;
}

}  // namespace

int FbxCurveFromArrays(FbxCurveData& out, const FbxLongLong* times, size_t timeCount,
                       const double* values, size_t valueCount, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error) {
  return CurveFromArrays(out, times, timeCount, values, valueCount, flags, flagCount, dataBits, dataCount,
                         refCounts, refCount, error);
}

int FbxCurveFromArrays(FbxCurveData& out, const FbxLongLong* times, size_t timeCount,
                       const float* values, size_t valueCount, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error) {
  return CurveFromArrays(out, times, timeCount, values, valueCount, flags, flagCount, dataBits, dataCount,
                         refCounts, refCount, error);
}

int FbxCurveFromArrays(FbxCurveData& out, fbx::ArrayBuffer&& times, fbx::ArrayBuffer&& values, const int32_t* flags,
                       size_t flagCount, const uint32_t* dataBits, size_t dataCount,
                       const int32_t* refCounts, size_t refCount, std::string& error) {
  fbx::ArrayBuffer timesHere = std::move(times), valuesHere = std::move(values);
  const FbxLongLong* t = static_cast<const FbxLongLong*>(timesHere.data());
  const size_t n = timesHere.size();
  bool increasing = timesHere.kind() == fbx::ArrayBuffer::kInt64;
  for (size_t k = 1; increasing && k < n; ++k) increasing = t[k] > t[k - 1];
  if (!increasing || valuesHere.kind() != fbx::ArrayBuffer::kFloat32 || valuesHere.size() != n) {
    // Copied (and narrowed, thinned) as the pointer form does.
    if (timesHere.kind() != fbx::ArrayBuffer::kInt64 && n > 0) {
      out.Clear();
      error = "curve key times are not integers";
      return 1;
    }
    if (valuesHere.kind() == fbx::ArrayBuffer::kFloat64 || valuesHere.empty()) {
      return FbxCurveFromArrays(out, t, n, static_cast<const double*>(valuesHere.data()), valuesHere.size(), flags,
                                flagCount, dataBits, dataCount, refCounts, refCount, error);
    }
    if (valuesHere.kind() == fbx::ArrayBuffer::kFloat32) {
      return FbxCurveFromArrays(out, t, n, static_cast<const float*>(valuesHere.data()), valuesHere.size(), flags,
                                flagCount, dataBits, dataCount, refCounts, refCount, error);
    }
    out.Clear();
    error = "curve key values are not numbers";
    return 1;
  }
  // The lists as they are: the curve's own from now on.
  out.Clear();
  FbxCurveBuilder::Take(out, std::move(timesHere), std::move(valuesHere));
  const FbxLongLong* kept = FbxCurveBuilder::Times(out);
  AddAttributes(out, kept, n, n, flags, flagCount, dataBits, dataCount, refCounts, refCount);
  return 0;
}

int FbxCurveFromLegacyKeys(FbxCurveData& out, const std::vector<FbxLegacyKeyToken>& tokens,
                           std::string& error) {
  out.Clear();
  std::vector<FbxCurveKey> keys;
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
    if (!keys.empty() && key.time <= keys.back().time) continue;
    keys.push_back(key);
  }
  ComputeAutoSlopes(keys);
  out.Assign(keys);
  return 0;
}

double FbxCurveEvaluate(const FbxCurveData& curve, FbxLongLong time) {
  const size_t n = curve.size();
  if (n == 0) return curve.defaultValue;
  if (time <= curve.Time(0)) return curve.Value(0);
  if (time >= curve.Time(n - 1)) return curve.Value(n - 1);
  // The last key at or before the time.
  const FbxLongLong* times = curve.Times();
  const size_t after = static_cast<size_t>(std::upper_bound(times, times + n, time) - times);
  const FbxCurveKey a = curve.Key(after - 1);
  const FbxCurveKey b = curve.Key(after);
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
