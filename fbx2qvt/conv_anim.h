// Animation sampling of fbx2qvt (export type 4): the FBX take, or the
// animations named in the animation configuration file, sampled at a fixed
// rate into every object's SourceNode as scene-space matrices.
//
// Fills ConvState().tables: the Animation table (count, names, sample
// counts), and per object one entry per animation in three arrays: the
// SourceNode's animationMatrices (the world transform of the object's node
// at each sample, ConvFbxMatrixToMat44: game space, mirrored in z, no scale),
// the object's samples (allocated here, filled by ConvLinkHierarchy) and the
// object's weights (1.0).
//
// Times are f32 seconds. Without split there is one animation over the local
// time span of the take of the scene's first animation stack (a stack without
// take information: its local start and stop, or when both are 0 the range of
// its keys). With split, the configuration file (block-structured) gives
// "num_animations" and per animation i "animation<i>/name", "animation<i>/start"
// and "animation<i>/end" in frames of the global time mode (frame 0 at time 0).
// A global time mode without a frame rate of its own takes the file's custom
// rate, else 30 frames per second.
// A range whose end lies before its start (also a take whose stop lies before
// its start) is sampled backwards in time, with as many samples as forwards.
//
// A range of span seconds at rate samples per second gets
// n = ceil(|span| / interval) steps, interval = 1 / rate (all f32), of
// span / n seconds and n + 1 samples, the first at the range's start and the
// last at its end: 1 s at 20 per second gives 21 samples, 1.01 s gives 22, a
// zero span 1. A count beyond what memory can sensibly hold (a corrupt span)
// is cut with an "ERROR: " line; the samples then still run from start to end.
#pragma once

// rate: samples per second; name: the animation's name when not split;
// split: 1 to read the animations from configPath. Returns 0; 1 when the
// scene has no animation stack (no animations). An unreadable configuration
// file, or one without "num_animations", gives no animations and 0.
int ConvSampleAnimations(float rate, const char* name, int split, const char* configPath);

// Most samples one animation may take; most sample matrices (samples x
// objects, each held twice as 64 bytes) all animations of a conversion may
// hold together, 128 MB; most animations a configuration file may name.
// A file beyond them (a corrupt span or frame range, a count no one writes)
// is cut to them or refused with an "ERROR: " line before the memory is
// taken: each animation keeps at least one sample.
constexpr int kConvMaxSamples = 1 << 18;
constexpr int kConvMaxSampleMatrices = 1 << 20;
constexpr int kConvMaxAnimations = 1 << 16;
