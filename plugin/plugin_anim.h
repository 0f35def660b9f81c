// Animation sampling of the plug-in (export type 4): the host's animation
// range, or the animations named in the animation configuration file,
// sampled into every object's SourceNode as scene-space matrices.
//
// Fills PluginTables(): the Animation table (count, names, sample counts),
// and per object one entry per animation in three arrays: the SourceNode's
// animationMatrices (PluginConvertNodeMatrix of the node's transform at each
// sample), the object's samples (allocated here, filled by
// PluginLinkHierarchy) and the object's weights (1.0).
//
// Times are host ticks: one sample is GetTicksPerFrame() x GetFrameRate() /
// rate ticks (f32). Without split there is one animation over the host's
// animation range, named `name`. With split the configuration file (block
// structured) gives "num_animations" and per animation i
// "animation<i>/name", "animation<i>/start" and "animation<i>/end" in frames;
// an end before the start samples backwards from the start. A range of span
// ticks has n = ceil(|span| / ticks per sample) steps of span / n and n + 1
// samples (AnimMakeSampleRange); sample k is at trunc(k x step + start) in
// f32, held within the range of host times.
#pragma once

#include "platform/max/maxsdk.h"

// host: the host (animation range). rate: samples per second; split: 1 to
// read the animations from configPath. Returns 0 (an unreadable
// configuration file, or one without "num_animations", gives no animations;
// so does one naming more animations than can be sampled
// (AnimOpenList). Ranges too long for the samples all animations may hold
// together are cut (AnimMakeSampleRange). Both, and running out of memory,
// are logged with "ERROR: ").
int PluginSampleAnimations(Interface* host, float rate, const char* name, int split, const char* configPath);
