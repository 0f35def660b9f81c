// Transform baking: moves object geometry into world space so that later
// steps can treat all objects as one mesh.
#pragma once

#include "core/scene.h"

// For each object in table order: every vertex becomes world matrix x vertex
// (translation included); every triangle's corner normal, tangent and
// binormal (corners 0, 1, 2) becomes the world matrix's 3x3 part x vector, not
// normalised again (a scaling world matrix scales them, a mirroring one
// mirrors them); then the local and world matrices become identity and the
// mirrored flag 0. Face frames, the inverse bind matrix, shape sets,
// influences and animation samples keep their values.
// With keepSoftBarriers non-zero, an object whose upper-cased name holds
// "SOFTHAYB", "SOFTBHAYB", "SOFTCHAYB", "SOFTPLAS", "SOFTBPLAS" or "SOFTCPLAS"
// is left entirely unchanged (it stays in its own space). Returns 0.
int SceneBakeTransforms(ExportObject* objects, int count, int keepSoftBarriers);
