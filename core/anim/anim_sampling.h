// What both front ends' animation sampling share: the list of animations
// (one, or those of the animation configuration file), the tables that hold
// the samples, and the samples of one range: n = ceil(|span| / interval)
// steps of span / n, so n + 1 samples, the first at the range's start and the
// last at its end, never further apart than one interval. A span below zero
// runs backwards in time.
//
// The animation configuration file (block-structured): "num_animations", and
// per animation i "animation<i>/name", "animation<i>/start" and
// "animation<i>/end", the last two in frames.
#pragma once

#include "core/scene.h"

// Most samples one animation may take; most sample matrices (samples x
// objects, each held twice as 64 bytes: the front end's and the object's)
// all animations of one export may hold together, 128 MB; most animations a
// configuration file may name. A file beyond them (a corrupt span or frame
// range, a count no one writes) is cut to them or refused with an "ERROR: "
// line before the memory is taken: each animation keeps at least one sample.
constexpr int kAnimMaxSamples = 1 << 18;
constexpr int kAnimMaxSampleMatrices = 1 << 20;
constexpr int kAnimMaxAnimations = 1 << 16;

// The sample matrices the animations of one export may still take, shared
// in list order: each animation may take what is left, less one sample of
// every object for each animation after it.
struct AnimSampleBudget {
  long long matricesLeft;  // of kAnimMaxSampleMatrices, not yet given to an animation
  int animationsLeft;      // animations still to sample, the next one included
};

// The budget of count animations: all of kAnimMaxSampleMatrices.
AnimSampleBudget AnimStartBudget(int count);

struct AnimSampleRange {
  float first;   // time of sample 0
  float step;    // time from one sample to the next (0 when steps is 0)
  int steps;     // n: the range has steps + 1 samples
};

// The samples of the next animation of budget. first, span and interval in
// one unit of time (seconds, ticks...), of which unitsPerSecond make a second
// (for the message). All arithmetic is f32: steps = integer part of
// ceil(|span| / interval), step = span / steps. A count that is not a number
// (a span or start that is not finite) gives one sample ("ERROR: animation %s
// has an unusable time range; one sample taken"); a count beyond
// kAnimMaxSamples, or beyond what budget leaves this animation for
// objectCount objects, is cut to the limit with an "ERROR: " line, and the
// samples still reach from the start to the end of the range. The samples
// taken (steps + 1 for every object) leave budget, which must not be null.
// log may be null.
AnimSampleRange AnimMakeSampleRange(float first, float span, float interval, float unitsPerSecond, int objectCount,
                                    AnimSampleBudget* budget, const char* name, LogCallback log);

// The number of animations to sample. Without split: 1, *config 0. With
// split: the configuration file is opened (left open in *config, 0 when it
// could not be) and its "num_animations" given; 0 when the path is empty, the
// file cannot be opened, the key is missing or the count is negative. A count
// above kAnimMaxAnimations, or one whose single samples of objectCount
// objects alone pass kAnimMaxSampleMatrices, gives 0 too ("ERROR: %s names %d
// animations, more than can be sampled for %d objects; none taken"). log may
// be null.
int AnimOpenList(int split, const char* configPath, int objectCount, int* config, LogCallback log);

// Animation i of the open list: name (cut to kNameSize - 1; left as it is
// when the key is missing), start and end frame (0 when missing).
void AnimReadListEntry(int config, int i, char (&name)[kNameSize], int* start, int* end);

// The tables of count animations: the zero-filled Animation array, and per
// object j of objectCount its samples and weights arrays and the front end's
// own array of scene-space matrices, *slots[j], count entries each,
// zero-filled. *animationCount is set as soon as the Animation array exists,
// so that a release walks count entries of whatever per-object array was
// made. Returns 0; 1 when memory ran out ("ERROR: out of memory for %d
// animations" logged). count 0 makes nothing.
int AnimCreateTables(int count, int* animationCount, Animation** animations, int objectCount, ExportObject* objects,
                     Mat44*** const* slots, LogCallback log);

// The sample arrays of animation a: its sample count set, and per object
// sampleCount matrices (zero-filled) for its samples and for the front end's
// array (*slots[j])[a], and weight 1.0. Returns 0; 1 when memory ran out
// ("ERROR: out of memory while sampling animation %s" logged; the arrays
// made stay for the release).
int AnimAllocateSamples(Animation* animations, int a, int sampleCount, int objectCount, ExportObject* objects,
                        Mat44*** const* slots, LogCallback log);
