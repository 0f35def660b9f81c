// Two sample scenes of the in-memory 3ds Max host, for the plug-in's export
// tests and for the host program qvthost: a small car and a small stretch of
// race track. Both use a system unit of 1 metre, 30 frames a second, time 0
// and the animation range 0 to 4800 ticks (one second).
//
// The car (the example car of fbx2qvt, built in the host's Z-up space): a
// textured body with four wheels and a roof sign as its children, every part
// with the material "paint" whose diffuse map is the given TGA file; the
// wheels turn half a round over the second.
//
// The track: an asphalt road (TRKASPH_main), grass verges on both sides
// (TRKGRAS_verge_left, TRKGRAS_verge_right), concrete walls along them
// (WLLCONC_left, WLLCONC_right) and a soft barrier of hay bales
// (SOFTBHAYB_bales), each in the colour of its material.
#pragma once

#include <string>

#include "platform/max/host_scene.h"

// Fills scene (made with the root name "Scene Root"); texturePath names the
// car's paint texture (a TGA file).
void BuildSampleCar(HostScene& scene, const std::string& texturePath);
void BuildSampleTrack(HostScene& scene);
