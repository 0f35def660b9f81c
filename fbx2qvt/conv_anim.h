// Animation sampling of fbx2qvt (export type 4): the FBX take, or the
// animations named in the animation configuration file, sampled at a fixed
// rate into every object's SourceNode as scene-space matrices.
#pragma once

// rate: samples per second; name: the animation's name when not split;
// split: 1 to read the animations from configPath. Returns 0; 1 when the
// scene has no animation stack (no animations).
int ConvSampleAnimations(float rate, const char* name, int split, const char* configPath);
