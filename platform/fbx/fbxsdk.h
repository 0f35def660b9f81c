// Everything the FBX reader offers, in one include: the SDK-style classes
// (manager, importer, scene, nodes, animation) and the pieces beneath them.
#pragma once

#include "platform/fbx/fbx_anim.h"
#include "platform/fbx/fbx_blendshape.h"
#include "platform/fbx/fbx_curve.h"
#include "platform/fbx/fbx_geometry_converter.h"
#include "platform/fbx/fbx_layer.h"
#include "platform/fbx/fbx_material.h"
#include "platform/fbx/fbx_math.h"
#include "platform/fbx/fbx_mesh.h"
#include "platform/fbx/fbx_scene.h"
#include "platform/fbx/fbx_skin.h"
#include "platform/fbx/fbx_time.h"
#include "platform/fbx/fbx_transform.h"
