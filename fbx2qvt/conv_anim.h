// Animation sampling of fbx2qvt (kExportAnimation): the FBX take, or the
// animations named in the animation configuration file, sampled at a fixed
// rate into every object's SourceNode as scene-space matrices.
//
// Fills the state's tables: the Animation table (count, names, sample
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
// zero span 1. A count beyond what memory can sensibly hold (a corrupt span;
// all animations of a conversion share one allowance of sample matrices) is
// cut with an "ERROR: " line; the samples then still run from start to end.
#pragma once

#include "core/anim/anim_sampling.h"

struct ConvSceneState;

// rate: samples per second; name: the animation's name when not split;
// split: 1 to read the animations from configPath. Returns 0; 1 when the
// scene has no animation stack (no animations). An unreadable configuration
// file, or one without "num_animations", gives no animations and 0; so does
// one naming more animations than can be sampled (an "ERROR: " line).
int ConvSampleAnimations(ConvSceneState& state, float rate, const char* name, int split, const char* configPath);

// Most samples one animation may take; most sample matrices (samples x
// objects) all animations of a conversion may hold together; most animations
// a configuration file may name (core/anim/anim_sampling.h).
constexpr int kConvMaxSamples = kAnimMaxSamples;
constexpr int kConvMaxSampleMatrices = kAnimMaxSampleMatrices;
constexpr int kConvMaxAnimations = kAnimMaxAnimations;
