// Everything of the 3ds Max host that an exporter plug-in uses, in one
// include: the value types and ids, Matrix3 and Mesh, the host's heap and
// free functions, the scene interfaces and the exporter classes.
#pragma once

#include "platform/max/max_heap.h"
#include "platform/max/max_host.h"
#include "platform/max/max_matrix.h"
#include "platform/max/max_mesh.h"
#include "platform/max/max_plugin.h"
#include "platform/max/max_scene.h"
#include "platform/max/max_types.h"
#include "platform/max/max_version.h"
