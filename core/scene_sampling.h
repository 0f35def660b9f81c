// The animation-sampling loop of both front ends: the list of animations
// (one over the source's whole range, or those of the animation
// configuration file), each sampled at a fixed rate into every object's
// SourceNode as scene-space matrices. A front end gives its clock (the unit
// of its times) and the matrix of one of its nodes at a time; everything
// else is this one loop (core/anim/anim_sampling.h for the list, the tables
// and the ranges).
#pragma once

#include <cstddef>
#include <vector>

#include "core/anim/anim_sampling.h"
#include "core/scene_setup.h"
#include "core/scene_tables.h"
#include "support/config.h"

// The front end's times, all in one unit (seconds, host ticks...).
struct SceneSampleClock {
  float wholeFirst;      // without split: the range's start
  float wholeSpan;       //   and its end less its start
  float interval;        // time from one sample to the next at the sample rate
  float unitsPerSecond;  // units in one second (for the messages)
};

// A range in the clock's unit: its start and its end less its start.
struct SceneSampleSpan {
  float first;
  float span;
};

// Fills the tables: the Animation table (count, names, sample counts), and
// per object one entry per animation in three arrays: the SourceNode's
// animationMatrices (nodeMatrix of the object's node at each sample; the
// identity for an object without node), the object's samples (allocated
// here, filled when the hierarchy is linked) and the object's weights (1.0).
//
// Without split there is one animation named name over the clock's whole
// range. With split the configuration file at configPath names them
// (AnimOpenList, AnimReadListEntry: a missing name key leaves the name
// empty), and frameSpan(startFrame, endFrame) gives each one's range
// (SceneSampleSpan). Each range gets its samples by AnimMakeSampleRange
// (one budget for all); sample k of a range is at the f32 time
// k x step + first, for which nodeMatrix(node, time, out) is called with
// every object's node in table order.
//
// An unreadable configuration file, or one without "num_animations", gives
// no animations; so does one naming more animations than can be sampled.
// Running out of memory for the tables or the samples is logged ("ERROR: ")
// and leaves the arrays made for the release.
template <typename Node, typename FrameSpan, typename NodeMatrix>
void SceneSampleAnimations(SceneTables<Node>& tables, const SceneSampleClock& clock, const char* name, int split,
                           const char* configPath, FrameSpan frameSpan, NodeMatrix nodeMatrix, LogCallback log) {
  int config = 0;
  const int count = AnimOpenList(split, configPath, tables.objectCount, &config, log);
  std::vector<Mat44***> slots(static_cast<size_t>(tables.objectCount > 0 ? tables.objectCount : 0));
  for (size_t j = 0; j < slots.size(); ++j) slots[j] = &tables.sources[j].animationMatrices;
  if (AnimCreateTables(count, &tables.animationCount, &tables.animations, tables.objectCount, tables.objects,
                       slots.data(), log) != 0) {
    if (config) CfgClose(config);
    return;
  }

  AnimSampleBudget budget = AnimStartBudget(count);
  for (int a = 0; a < count; ++a) {
    Animation& animation = tables.animations[a];
    SceneSampleSpan span = {clock.wholeFirst, clock.wholeSpan};
    if (split) {
      // A missing name key leaves the name empty (the record is zero-filled).
      int s = 0;
      int e = 0;
      AnimReadListEntry(config, a, animation.name, &s, &e);
      span = frameSpan(s, e);
    } else {
      SceneCopyName(animation.name, name);
    }
    const AnimSampleRange range = AnimMakeSampleRange(span.first, span.span, clock.interval, clock.unitsPerSecond,
                                                      tables.objectCount, &budget, animation.name, log);
    const int sampleCount = range.steps + 1;
    if (AnimAllocateSamples(tables.animations, a, sampleCount, tables.objectCount, tables.objects, slots.data(),
                            log) != 0) {
      continue;
    }
    for (int k = 0; k < sampleCount; ++k) {
      const float time = static_cast<float>(k) * range.step + range.first;
      for (int j = 0; j < tables.objectCount; ++j) {
        Node* node = tables.sources[j].node;
        Mat44& out = tables.sources[j].animationMatrices[a][k];
        if (!node) {
          Mat44Identity(out);
          continue;
        }
        nodeMatrix(node, time, out);
      }
    }
  }
  if (config) CfgClose(config);
}
