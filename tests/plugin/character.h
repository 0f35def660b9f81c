// One skinned, animated character, described once and built two ways: as a
// scene of the in-memory 3ds Max host, and as the same scene written as an
// ASCII FBX file, so that the plug-in and fbx2qvt can be held to the same
// output.
//
// The character: a Biped-like skeleton (Bip01 > Bip01 Spine > Bip01 L
// UpperArm, and a twist bone Bip01 LUpArmTwist that the host hangs below the
// spine), animated over one second (frames 0 to 30 at 30 frames a second);
// a skinned body with a textured material, weighted by a Skin modifier and,
// below it, a Physique modifier with other weights (Skin wins); a hat below
// the spine with a multi-material of three colours chosen by face material
// id; and a mirrored mesh (negative scale) with a plain material.
//
// Host to FBX: the host is Z-up, the FBX file Y-up: a host point (x, y, z) is
// the FBX point (x, z, -y), a host turn about Z one about the FBX Y axis, so
// host keys turn about X and Z only (Euler angles (x, 0, z) become (x, z, 0)).
// System unit: 1 metre (the FBX file's unit scale factor 100).
#pragma once

#include <string>

#include "platform/max/host_scene.h"

// The texture file of the body, relative to the folder given below.
constexpr const char* kCharacterTexture = "skin.tga";

// Fills scene (made with the root name "Scene Root") with the character; the
// texture is folder + kCharacterTexture (folder ends with '/'). Sets the host
// to 30 frames a second, a system unit of 1 metre, time 0 and the animation
// range 0 to 4800 ticks.
void BuildCharacterScene(HostScene& scene, const std::string& folder);

// The same scene as ASCII FBX 7.4 text: Y-up, 30 frames a second, unit scale
// factor 100, one take over the second, the texture at folder +
// kCharacterTexture.
std::string CharacterFbxText(const std::string& folder);

// Writes folder + kCharacterTexture (a 4 x 4 TGA).
void WriteCharacterTexture(const std::string& folder);
