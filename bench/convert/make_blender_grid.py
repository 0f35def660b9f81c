# A 1,000,000-triangle grid as Blender writes it: 1000 x 500 quads with one
# UV set and a rolling height, flat-shaded, binary FBX 7.4 with the exporter's
# default options. Blender (3.4) is used only to make this input file:
#   blender -b --factory-startup --python bench/convert/make_blender_grid.py -- build/blender_grid.fbx [flat]
# "flat" leaves the heights at zero. The heights are what make the file a
# terrain's: every quad has a normal of its own, so its four corners become
# four output vertices (about 2,000,000 in all), where the flat grid's corners
# merge into 501,501.
import math
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
output = args[0]
flat = "flat" in args[1:]

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_grid_add(x_subdivisions=1000, y_subdivisions=500, size=10)
obj = bpy.context.active_object
mesh = obj.data
if not mesh.uv_layers:
    mesh.uv_layers.new(name="UVMap")
if not flat:
    for vertex in mesh.vertices:
        vertex.co.z = 0.3 * math.sin(vertex.co.x * 1.3) * math.cos(vertex.co.y * 0.9)
mesh.update()
bpy.ops.export_scene.fbx(filepath=output, use_selection=False, path_mode='AUTO', axis_forward='-Z', axis_up='Y')
