// Properties of materials and textures: a name, its values as the file
// gives them (own value, else the 7.x template's, else the class default)
// and the objects connected to it (textures on a material's channel).
//
// FbxProperty is a handle: it stays valid as long as the object that
// returned it. A default-constructed handle, or the result of FindProperty
// for a name the object does not have, is not valid; Get on it gives zeros
// and "".
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/fbx/scene/fbx_graph.h"

class FbxObject;

using FbxDouble = double;
using FbxBool = bool;
using FbxInt = int;

class FbxDouble3 {
 public:
  FbxDouble3() : mData{0.0, 0.0, 0.0} {}
  FbxDouble3(double x, double y, double z) : mData{x, y, z} {}
  double& operator[](int i) { return mData[i]; }
  double operator[](int i) const { return mData[i]; }
  double mData[3];
};

class FbxString {
 public:
  FbxString() = default;
  FbxString(const char* text) : mText(text ? text : "") {}  // NOLINT: converts like the SDK's
  FbxString(const std::string& text) : mText(text) {}      // NOLINT
  const char* Buffer() const { return mText.c_str(); }
  operator const char*() const { return mText.c_str(); }  // NOLINT
  bool IsEmpty() const { return mText.empty(); }
  size_t GetLen() const { return mText.size(); }
  const std::string& Str() const { return mText; }

 private:
  std::string mText;
};

// Is-a test and cast of the SDK's objects: null when obj is null or not a T.
template <class T, class U>
T* FbxCast(U* obj) {
  return dynamic_cast<T*>(obj);
}

namespace fbx {
// The numbers of one property. Nearly every property holds one to four (a
// factor, a colour): those stay in place, so that the score of properties
// each material reads costs no allocation of its own; longer lists (a
// matrix) go to the heap.
class PropertyNumbers {
 public:
  PropertyNumbers() = default;
  PropertyNumbers(std::initializer_list<double> list) { Assign(list.begin(), list.size()); }
  PropertyNumbers(const PropertyNumbers& other) { Assign(other.data(), other.size()); }
  PropertyNumbers& operator=(const PropertyNumbers& other) {
    if (this != &other) Assign(other.data(), other.size());
    return *this;
  }
  PropertyNumbers& operator=(std::initializer_list<double> list) {
    Assign(list.begin(), list.size());
    return *this;
  }
  ~PropertyNumbers() {
    if (mCapacity > kHere) delete[] mHeap;
  }

  bool empty() const { return mSize == 0; }
  size_t size() const { return mSize; }
  const double* data() const { return mCapacity > kHere ? mHeap : mHere; }
  double operator[](size_t i) const { return data()[i]; }
  void clear() { mSize = 0; }
  void push_back(double value) {
    if (mSize == mCapacity) Grow();
    (mCapacity > kHere ? mHeap : mHere)[mSize++] = value;
  }

 private:
  void Assign(const double* from, size_t count) {
    clear();
    for (size_t i = 0; i < count; ++i) push_back(from[i]);
  }
  // Room for twice as many numbers, on the heap.
  void Grow() {
    const uint32_t capacity = mCapacity * 2;
    double* bigger = new double[capacity];
    for (uint32_t i = 0; i < mSize; ++i) bigger[i] = data()[i];
    if (mCapacity > kHere) delete[] mHeap;
    mHeap = bigger;
    mCapacity = capacity;
  }
  static constexpr uint32_t kHere = 4;
  union {
    double mHere[kHere] = {};
    double* mHeap;  // when mCapacity > kHere
  };
  uint32_t mSize = 0;
  uint32_t mCapacity = kHere;
};

// The values and links of one property (owned by its object).
struct PropertyData {
  std::string name;
  PropertyNumbers numbers;
  std::string text;
  std::vector<FbxObject*> sources;  // connected objects, connection order
};
}  // namespace fbx

class FbxProperty {
 public:
  FbxProperty() = default;
  bool IsValid() const { return mData != nullptr; }
  const char* GetName() const { return mData ? mData->name.c_str() : ""; }

  // FbxDouble, FbxDouble3, FbxString, FbxBool or FbxInt.
  template <class T>
  T Get() const;

  // Connected objects of class T (connection order).
  template <class T>
  int GetSrcObjectCount() const {
    int count = 0;
    if (mData) {
      for (FbxObject* o : mData->sources) count += dynamic_cast<T*>(o) ? 1 : 0;
    }
    return count;
  }
  template <class T>
  T* GetSrcObject(int index = 0) const {
    if (!mData || index < 0) return nullptr;
    for (FbxObject* o : mData->sources) {
      T* t = dynamic_cast<T*>(o);
      if (t && index-- == 0) return t;
    }
    return nullptr;
  }

  explicit FbxProperty(const fbx::PropertyData* data) : mData(data) {}

 private:
  const fbx::PropertyData* mData = nullptr;
};

template <>
inline FbxDouble FbxProperty::Get<FbxDouble>() const {
  return mData && !mData->numbers.empty() ? mData->numbers[0] : 0.0;
}
template <>
inline FbxDouble3 FbxProperty::Get<FbxDouble3>() const {
  FbxDouble3 v;
  for (int i = 0; i < 3 && mData && i < static_cast<int>(mData->numbers.size()); ++i) {
    v[i] = mData->numbers[static_cast<size_t>(i)];
  }
  return v;
}
template <>
inline FbxString FbxProperty::Get<FbxString>() const {
  return mData ? FbxString(mData->text) : FbxString();
}
template <>
inline FbxBool FbxProperty::Get<FbxBool>() const {
  return mData && !mData->numbers.empty() && mData->numbers[0] != 0.0;
}
template <>
inline FbxInt FbxProperty::Get<FbxInt>() const {
  if (!mData || mData->numbers.empty()) return 0;
  const double v = mData->numbers[0];
  return (v >= -2147483648.0 && v <= 2147483647.0) ? static_cast<int>(v) : 0;
}

// A property whose value type is known.
template <class T>
class FbxPropertyT : public FbxProperty {
 public:
  FbxPropertyT() = default;
  explicit FbxPropertyT(const FbxProperty& p) : FbxProperty(p) {}
  T Get() const { return FbxProperty::Get<T>(); }
};

namespace fbx {

// The property table of one object, read from its graph object when a
// property is first asked for (objects have dozens of properties, of which
// readers ask for a few).
class PropertyTable {
 public:
  void Read(const Graph& graph, const Object& object) {
    mGraph = &graph;
    mObject = &object;
  }
  // The named property (own value, else the template's), or null.
  const PropertyData* Find(const char* name) const;
  // Finds or adds a property (for defaults and connections).
  PropertyData& Ensure(const char* name);
  // True when the object itself (not its template) has the property.
  bool HasOwn(const char* name) const;

 private:
  const Graph* mGraph = nullptr;
  const Object* mObject = nullptr;
  mutable std::deque<PropertyData> mData;  // a deque: handles stay valid as it grows
};

}  // namespace fbx
