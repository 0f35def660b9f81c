/*
 * Plans how many samples each animation takes and makes the tables that hold them. AnimOpenList
 * gives the animation count and leaves the configuration file open for AnimReadListEntry.
 * AnimCreateTables makes the per-animation and per-object arrays. Then, for each animation in list
 * order, AnimMakeSampleRange takes its sample count from one shared AnimSampleBudget, and
 * AnimAllocateSamples makes its arrays. The reserve for later animations depends on animationsLeft
 * counting down, so the ranges must be made in list order against the budget from AnimStartBudget.
 */
#include "core/anim/anim_sampling.h"

#include <cmath>

#include "support/memory.h"
#include "support/config.h"

AnimSampleBudget AnimStartBudget(int count) { return AnimSampleBudget{kAnimMaxSampleMatrices, count}; }

AnimSampleRange AnimMakeSampleRange(float first, float span, float interval, float unitsPerSecond, int objectCount,
                                    AnimSampleBudget* budget, const char* name, LogCallback log) {
  AnimSampleRange range{first, 0.0f, 0};
  const float magnitude = static_cast<float>(std::fabs(static_cast<double>(span)));
  const float steps = std::ceil(magnitude / interval);
  // One sample of every object for each later animation stays in reserve.
  const long long perSample = objectCount > 0 ? objectCount : 1;
  const long long later = budget->animationsLeft > 1 ? budget->animationsLeft - 1 : 0;
  // Example: 1000 objects with 3 animations left give matrices = 1048576 - 2000, so limit =
  // 1046576 / 1000 - 1 = 1045 steps. The 1046000 matrices taken leave 2576, enough for one sample
  // each of the two later animations.
  const long long matrices = budget->matricesLeft - later * perSample;
  long long limit = kAnimMaxSamples - 1;
  if (matrices / perSample - 1 < limit) limit = matrices / perSample - 1;
  if (limit < 0) limit = 0;
  // The test is written negated so that a NaN step count, which fails every comparison, falls into
  // the error branch.
  if (!(steps <= static_cast<float>(limit))) {
    if (steps != steps || !std::isfinite(first) || !std::isfinite(span)) {
      if (log) log("ERROR: animation %s has an unusable time range; one sample taken", name);
      range.first = std::isfinite(first) ? first : 0.0f;
    } else {
      if (log) {
        log("ERROR: animation %s spans %g s, too long to sample at %g per second for %d objects; %d samples taken",
            name, static_cast<double>(span) / static_cast<double>(unitsPerSecond),
            static_cast<double>(unitsPerSecond) / static_cast<double>(interval), objectCount,
            static_cast<int>(limit + 1));
      }
      // Cutting steps still spreads them over the whole span, since step = span / limit, so the
      // samples lie further apart than interval.
      range.steps = static_cast<int>(limit);
    }
  } else if (steps > 0.0f) {
    // A zero span leaves steps 0: one sample at first with step 0.
    range.steps = static_cast<int>(steps);
  }
  if (range.steps > 0) range.step = span / static_cast<float>(range.steps);
  budget->matricesLeft -= (range.steps + 1LL) * perSample;
  if (budget->animationsLeft > 0) --budget->animationsLeft;
  return range;
}

int AnimOpenList(int split, const char* configPath, int objectCount, int* config, LogCallback log) {
  *config = 0;
  if (!split) return 1;
  int count = 0;
  // *config is 0 whenever the file is not open. When the file is open it stays open even if 0 is
  // returned below, so the caller must close it.
  if (configPath && configPath[0] && CfgOpen(config, configPath) == 0) {
    CfgGetInt(*config, &count, "num_animations");
  } else {
    *config = 0;
  }
  if (count < 0) return 0;
  // Every animation takes at least one sample of every object.
  const long long perAnimation = objectCount > 0 ? objectCount : 1;
  // The product is taken in long long. Example: 2000 animations of 1000 objects would need
  // 2,000,000 single samples, which is above 1,048,576, so the list is refused.
  if (count > kAnimMaxAnimations || count * perAnimation > kAnimMaxSampleMatrices) {
    if (log) {
      log("ERROR: %s names %d animations, more than can be sampled for %d objects; none taken", configPath, count,
          objectCount);
    }
    return 0;
  }
  return count;
}

// start and end are zeroed before the reads, so missing keys give 0.
void AnimReadListEntry(int config, int i, char (&name)[kNameSize], int* start, int* end) {
  *start = 0;
  *end = 0;
  CfgGetString(config, name, kNameSize, "animation%d/name", i);
  CfgGetInt(config, start, "animation%d/start", i);
  CfgGetInt(config, end, "animation%d/end", i);
}

int AnimCreateTables(int count, int* animationCount, Animation** animations, int objectCount, ExportObject* objects,
                     Mat44*** const* slots, LogCallback log) {
  // A count of 0 or less returns before *animationCount is touched.
  if (count <= 0) return 0;
  *animations = MemAllocZeroed<Animation>(count);
  if (!*animations) {
    if (log) log("ERROR: out of memory for %d animations", count);
    return 1;
  }
  *animationCount = count;
  for (int j = 0; j < objectCount; ++j) {
    ExportObject& object = objects[j];
    *slots[j] = MemAllocZeroed<Mat44*>(count);
    object.samples = MemAllocZeroed<Mat44*>(count);
    object.weights = MemAllocZeroed<float>(count);
    // The first failure returns at once; objects after it keep null arrays, which the release walk
    // must allow.
    if (!*slots[j] || !object.samples || !object.weights) {
      if (log) log("ERROR: out of memory for %d animations", count);
      return 1;
    }
  }
  return 0;
}

int AnimAllocateSamples(Animation* animations, int a, int sampleCount, int objectCount, ExportObject* objects,
                        Mat44*** const* slots, LogCallback log) {
  // The sample count is set before the arrays, so a release after a failure knows how many belong
  // to this animation.
  animations[a].sampleCount = sampleCount;
  for (int j = 0; j < objectCount; ++j) {
    Mat44*& own = (*slots[j])[a];
    own = MemAllocZeroed<Mat44>(sampleCount);
    objects[j].samples[a] = MemAllocZeroed<Mat44>(sampleCount);
    objects[j].weights[a] = 1.0f;
    if (!own || !objects[j].samples[a]) {
      if (log) log("ERROR: out of memory while sampling animation %s", animations[a].name);
      return 1;
    }
  }
  return 0;
}
