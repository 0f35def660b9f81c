// Animation objects of a scene: stacks (takes), their layers, the curve
// nodes that bind a layer to a node property, and the curves of each
// channel. All are owned by their scene (fbx_scene.h).
//
// 7.x files store them as AnimationStack / AnimationLayer /
// AnimationCurveNode / AnimationCurve objects; 6.x and earlier files keep
// the curves of each take in the Takes section, read here as one stack per
// take with one layer.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "platform/fbx/anim/fbx_curve.h"
#include "platform/fbx/scene/fbx_scene.h"

class FbxAnimCurve : public FbxObject {
 public:
  int KeyGetCount() const { return static_cast<int>(mData.size()); }
  FbxTime KeyGetTime(int index) const;
  float KeyGetValue(int index) const;
  // The value at a time (see fbx_curve.h for the interpolation).
  float Evaluate(FbxTime time) const { return static_cast<float>(FbxCurveEvaluate(mData, time.Get())); }
  double EvaluateDouble(FbxTime time) const { return FbxCurveEvaluate(mData, time.Get()); }
  const FbxCurveData& GetData() const { return mData; }

 private:
  friend class FbxScene;
  using FbxObject::FbxObject;
  FbxCurveData mData;
};

// A set of channels ("X", "Y", "Z"), each with a static value and
// optionally a curve, driving one property of one node on one layer.
class FbxAnimCurveNode : public FbxObject {
 public:
  unsigned int GetChannelsCount() const { return static_cast<unsigned int>(mChannels.size()); }
  const char* GetChannelName(unsigned int channel) const;
  // The channel's static value (0 for an unknown channel).
  double GetChannelValue(unsigned int channel) const;
  // The channel's curve, or null.
  FbxAnimCurve* GetCurve(unsigned int channel, unsigned int index = 0) const;
  int GetCurveCount(unsigned int channel) const;
  // The node and property the curve node drives (null / "" when none).
  FbxNode* GetTargetNode() const { return mTarget; }
  const char* GetTargetProperty() const { return mProperty.c_str(); }

 private:
  friend class FbxScene;
  using FbxObject::FbxObject;
  struct Channel {
    std::string name;
    double value = 0.0;
    FbxAnimCurve* curve = nullptr;
  };
  std::vector<Channel> mChannels;
  FbxNode* mTarget = nullptr;
  std::string mProperty;
};

class FbxAnimLayer : public FbxObject {
 public:
  // "Weight" in percent, 0 to 100.
  double GetWeight() const { return mWeight; }
  bool GetMute() const { return mMute; }
  // FbxAnimLayerDef::EBlendMode, ERotationAccumulationMode, EScaleAccumulationMode.
  int GetBlendMode() const { return mBlendMode; }
  int GetRotationAccumulationMode() const { return mRotationMode; }
  int GetScaleAccumulationMode() const { return mScaleMode; }
  int GetCurveNodeCount() const { return static_cast<int>(mCurveNodes.size()); }
  FbxAnimCurveNode* GetCurveNode(int index) const;
  template <class T>
  int GetMemberCount() const {
    static_assert(std::is_same<T, FbxAnimCurveNode>::value, "layers hold curve nodes");
    return GetCurveNodeCount();
  }
  template <class T>
  T* GetMember(int index = 0) const {
    static_assert(std::is_same<T, FbxAnimCurveNode>::value, "layers hold curve nodes");
    return GetCurveNode(index);
  }

 private:
  friend class FbxScene;
  using FbxObject::FbxObject;
  double mWeight = 100.0;
  bool mMute = false;
  int mBlendMode = FbxAnimLayerDef::eBlendAdditive;
  int mRotationMode = FbxAnimLayerDef::eRotationByLayer;
  int mScaleMode = FbxAnimLayerDef::eScaleMultiply;
  std::vector<FbxAnimCurveNode*> mCurveNodes;
};

class FbxAnimStack : public FbxObject {
 public:
  // "LocalStart" / "LocalStop" and "ReferenceStart" / "ReferenceStop".
  FbxTimeSpan GetLocalTimeSpan() const { return mLocal; }
  FbxTimeSpan GetReferenceTimeSpan() const { return mReference; }
  // From the first key to the last of every curve of the stack (0 to 0
  // without keys).
  FbxTimeSpan GetKeyTimeSpan() const;
  int GetLayerCount() const { return static_cast<int>(mLayers.size()); }
  FbxAnimLayer* GetLayer(int index) const;
  template <class T>
  int GetMemberCount() const {
    static_assert(std::is_same<T, FbxAnimLayer>::value, "stacks hold layers");
    return GetLayerCount();
  }
  template <class T>
  T* GetMember(int index = 0) const {
    static_assert(std::is_same<T, FbxAnimLayer>::value, "stacks hold layers");
    return GetLayer(index);
  }

 private:
  friend class FbxScene;
  using FbxObject::FbxObject;
  FbxTimeSpan mLocal;
  FbxTimeSpan mReference;
  std::vector<FbxAnimLayer*> mLayers;
};
