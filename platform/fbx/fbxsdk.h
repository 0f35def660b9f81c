// Everything the FBX reader offers, in one include: the SDK-style classes
// (manager, importer, scene, nodes, animation) and the pieces beneath them.
#pragma once

#include "platform/fbx/anim/fbx_anim.h"
#include "platform/fbx/mesh/fbx_blendshape.h"
#include "platform/fbx/anim/fbx_curve.h"
#include "platform/fbx/mesh/fbx_geometry_converter.h"
#include "platform/fbx/mesh/fbx_layer.h"
#include "platform/fbx/material/fbx_material.h"
#include "platform/fbx/fbx_math.h"
#include "platform/fbx/mesh/fbx_mesh.h"
#include "platform/fbx/scene/fbx_scene.h"
#include "platform/fbx/mesh/fbx_skin.h"
#include "platform/fbx/anim/fbx_time.h"
#include "platform/fbx/scene/fbx_transform.h"
