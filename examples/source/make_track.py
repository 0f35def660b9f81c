#!/usr/bin/env python3
"""Writes the sample track scene: track.dae (COLLADA, for Assimp to turn into
FBX) and its textures (TGA, 32-bit with alpha) and grass side file into the
folder given as the only argument.

The track: a closed loop of asphalt (two straights and two bends) with kerbs
on the bends, white edge lines and a start line; a pit lane beside the main
straight behind a pit wall; concrete walls outside the loop; a service-road
bridge over the back straight (deck, pillars, railings); grass terrain around
it (the grass texture has a .grs side file, so the map export grows 3D grass
on it); a few alpha-tested trees; two advertising signs; a skid-mark decal
with soft alpha; a pit garage; and an invisible boundary wall around it all.
Everything is made here from numbers: the same script gives the same files.
"""
import math
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."

# --- Textures --------------------------------------------------------------

def write_tga(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with y = 0 the top row."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8 | 0x20)
    data = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            data += bytes((b, g, r, a))
    with open(os.path.join(out, name), "wb") as f:
        f.write(header + bytes(data))

def noise(x, y, seed):
    """A repeatable value in 0 .. 1 (integer hash, no random module)."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0

def grey(v):
    v = max(0, min(255, int(v)))
    return (v, v, v, 255)

write_tga("trk_asphalt.tga", 64, 64, lambda x, y: grey(70 + 40 * noise(x, y, 1)))
write_tga("trk_kerb.tga", 64, 64, lambda x, y: (220, 30, 30, 255) if (x // 16) % 2 == 0 else (240, 240, 240, 255))
write_tga("trk_line.tga", 16, 16, lambda x, y: (245, 245, 245, 255))
write_tga("grass_verge.tga", 64, 64, lambda x, y: (40 + int(30 * noise(x, y, 2)), 110 + int(50 * noise(x, y, 3)), 35, 255))
write_tga("wall_concrete.tga", 32, 32, lambda x, y: grey(150 + 40 * noise(x, y, 4)))
write_tga("garage_wall.tga", 32, 32, lambda x, y: (170, 160, 140, 255) if y % 8 else (120, 110, 100, 255))
# A pine: a green triangle on clear texels (alpha 0 or 255 only: alpha-tested).
write_tga("tree_pine.tga", 64, 64,
          lambda x, y: (30, 90 + int(40 * noise(x, y, 5)), 40, 255) if abs(x - 31.5) < (y + 4) * 0.5 else (0, 0, 0, 0))
write_tga("sign_advert.tga", 64, 32,
          lambda x, y: (250, 200, 0, 255) if 4 <= x < 60 and 4 <= y < 28 else (20, 40, 160, 255))
# Skid marks: dark rubber whose alpha fades at the sides (alpha-blended).
write_tga("decal_skid.tga", 32, 32,
          lambda x, y: (20, 20, 20, int(200 * max(0.0, 1.0 - abs(x - 15.5) / 12.0))))
# The grass blades, their colour over the terrain and where they grow.
write_tga("grass_blades.tga", 32, 64,
          lambda x, y: (60, 140 + (y * 2) % 60, 40, 255 if (x % 4) < 2 and y > (x * 7) % 24 else 0))
write_tga("grass_color.tga", 32, 32, lambda x, y: (60 + 4 * (x % 8), 120 + 3 * (y % 16), 40, 255))
write_tga("grass_density.tga", 32, 32,
          lambda x, y: (255, 255, 255, int(255 * min(1.0, math.hypot(x - 15.5, y - 15.5) / 16.0))))
with open(os.path.join(out, "grass_verge.grs"), "w", newline="\n") as f:
    f.write("max_density = 4.0\nheight = 0.35\nheight_diff = 0.15\nwidth = 0.25\nwidth_diff = 0.1\n"
            "texture = grass_blades.tga\ncolormap = grass_color.tga\ndensitymap = grass_density.tga\n")

# --- Geometry ----------------------------------------------------------------

materials = {}   # material name -> texture file
objects = []     # (name, material, positions, uvs, triangles)

def add(name, material, texture, positions, uvs, triangles):
    materials[material] = texture
    objects.append((name, material, positions, uvs, triangles))

def quads_to_triangles(quads):
    """quads of four corner indices (counter-clockwise seen from the front)."""
    tris = []
    for a, b, c, d in quads:
        tris += [(a, b, c), (a, c, d)]
    return tris

# The loop: a stadium of two straights (length 2 L along x) and two half
# circles of radius R, sampled along its centre line.
L, R, W = 40.0, 22.0, 9.0
STRAIGHT, BEND = 8, 16

def centre_line():
    pts = []
    for i in range(STRAIGHT):                       # main straight, z = -R, going +x
        pts.append((-L + 2 * L * i / STRAIGHT, -R, 0.0))
    for i in range(BEND):                           # east bend
        a = -math.pi / 2 + math.pi * i / BEND
        pts.append((L + R * math.cos(a), R * math.sin(a), 1.0))
    for i in range(STRAIGHT):                       # back straight, z = +R, going -x
        pts.append((L - 2 * L * i / STRAIGHT, R, 0.0))
    for i in range(BEND):                           # west bend
        a = math.pi / 2 + math.pi * i / BEND
        pts.append((-L + R * math.cos(a), R * math.sin(a), 1.0))
    return pts

loop = centre_line()
N = len(loop)

def offset_point(i, d):
    """The loop point i moved d to the left of the direction of travel (out
    of the loop; the loop runs clockwise seen from above)."""
    x0, z0, _ = loop[(i - 1) % N]
    x1, z1, _ = loop[(i + 1) % N]
    tx, tz = x1 - x0, z1 - z0
    n = math.hypot(tx, tz)
    # Left of travel in the x-z plane seen from above (y up).
    lx, lz = tz / n, -tx / n
    x, z, _ = loop[i]
    return x + lx * d, z + lz * d

def strip(name, material, texture, d0, d1, y, segments=None, v_scale=0.25):
    """A band along the loop between offsets d0 and d1 (d0 < d1), closed."""
    idx = range(N) if segments is None else segments
    positions, uvs, quads = [], [], []
    run = list(idx)
    closed = segments is None
    for k, i in enumerate(run):
        for j, d in enumerate((d0, d1)):
            x, z = offset_point(i, d)
            positions.append((x, y, z))
            uvs.append((float(j), k * v_scale * 4.0))
    count = len(run) if closed else len(run) - 1
    for k in range(count):
        a, b = 2 * k, 2 * ((k + 1) % len(run))
        # Left edge a+1 -> right edge a: counter-clockwise from above.
        quads.append((a, b, b + 1, a + 1))
    add(name, material, texture, positions, uvs, quads_to_triangles(quads))

ROAD_Y = 0.03
strip("TRKASPH_MAIN", "asphalt", "trk_asphalt.tga", -W / 2, W / 2, ROAD_Y)
strip("TRKLINE_EDGE_LEFT", "line", "trk_line.tga", W / 2 - 0.35, W / 2 - 0.15, ROAD_Y + 0.01)
strip("TRKLINE_EDGE_RIGHT", "line", "trk_line.tga", -W / 2 + 0.15, -W / 2 + 0.35, ROAD_Y + 0.01)
bends = [i for i in range(N) if loop[i][2] == 1.0]
east = [i for i in bends if i < STRAIGHT + BEND] + [STRAIGHT + BEND]
west = [i for i in bends if i >= 2 * STRAIGHT + BEND] + [0]
strip("TRKKERB_EAST", "kerb", "trk_kerb.tga", W / 2, W / 2 + 1.2, ROAD_Y, segments=east)
strip("TRKKERB_WEST", "kerb", "trk_kerb.tga", W / 2, W / 2 + 1.2, ROAD_Y, segments=west)

def box(x0, y0, z0, x1, y1, z1, u=1.0, v=1.0):
    """An axis-aligned box: positions, uvs, triangles (faces outward)."""
    p = [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1),
         (x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)]
    faces = [(4, 7, 6, 5), (0, 1, 2, 3), (0, 4, 5, 1), (1, 5, 6, 2), (2, 6, 7, 3), (3, 7, 4, 0)]
    positions, uvs, quads = [], [], []
    for f in faces:
        base = len(positions)
        for k, c in enumerate(f):
            positions.append(p[c])
            uvs.append(((0.0, u, u, 0.0)[k], (0.0, 0.0, v, v)[k]))
        quads.append((base, base + 1, base + 2, base + 3))
    return positions, uvs, quads_to_triangles(quads)

def merge(parts):
    positions, uvs, tris = [], [], []
    for p, u, t in parts:
        base = len(positions)
        positions += p
        uvs += u
        tris += [(a + base, b + base, c + base) for a, b, c in t]
    return positions, uvs, tris

def flat_quad(x0, z0, x1, z1, y, u=1.0, v=1.0):
    positions = [(x0, y, z0), (x0, y, z1), (x1, y, z1), (x1, y, z0)]
    uvs = [(0.0, 0.0), (0.0, v), (u, v), (u, 0.0)]
    return positions, uvs, quads_to_triangles([(0, 1, 2, 3)])

def wall_quad(ax, az, bx, bz, y0, y1, u=1.0):
    """A vertical quad from (ax, az) to (bx, bz); seen from above (y up, z
    down the page) its front faces right of a->b."""
    positions = [(ax, y0, az), (bx, y0, bz), (bx, y1, bz), (ax, y1, az)]
    uvs = [(0.0, 0.0), (u, 0.0), (u, 1.0), (0.0, 1.0)]
    return positions, uvs, quads_to_triangles([(0, 1, 2, 3)])

# Pit lane inside the loop beside the main straight, behind a pit wall.
PIT_Z0, PIT_Z1 = -R + W / 2 + 2.0, -R + W / 2 + 8.0
add("TRKASPH_PIT_LANE", "asphalt", "trk_asphalt.tga", *flat_quad(-L + 4, PIT_Z0, L - 4, PIT_Z1, ROAD_Y, 4.0, 1.0))
add("WLLCONC_PIT_WALL", "concrete", "wall_concrete.tga", *box(-L + 4, 0.0, PIT_Z0 - 0.9, L - 4, 1.0, PIT_Z0 - 0.5, 8.0, 1.0))
add("SHAD_PIT_GARAGE", "garage", "garage_wall.tga", *box(-20.0, 0.0, PIT_Z1 + 0.5, 20.0, 4.5, PIT_Z1 + 6.0, 4.0, 1.0))
# The start line across the main straight.
add("TRKLINE_START", "line", "trk_line.tga", *flat_quad(-0.5, -R - W / 2, 0.5, -R + W / 2, ROAD_Y + 0.01))

# Concrete walls outside the loop (left of the direction of travel), facing
# the track.
wall_parts = []
for i in range(N):
    ax, az = offset_point(i, W / 2 + 3.0)
    bx, bz = offset_point((i + 1) % N, W / 2 + 3.0)
    wall_parts.append(wall_quad(ax, az, bx, bz, 0.0, 1.2, 2.0))
add("WLLCONC_OUTER", "concrete", "wall_concrete.tga", *merge(wall_parts))

# A service road crossing the back straight on a bridge, 6 m up.
DECK_Y = 6.0
add("TRKASPH_OFF_BRIDGE_DECK", "asphalt", "trk_asphalt.tga",
    *flat_quad(-4.0, R - 14.0, 4.0, R + 14.0, DECK_Y, 1.0, 4.0))
add("BRIDGE_PILLARS", "concrete", "wall_concrete.tga",
    *merge([box(-3.5, 0.0, z - 0.5, 3.5, DECK_Y, z + 0.5) for z in (R - 8.0, R + 8.0)]))
add("WLLRAIL_BRIDGE", "concrete", "wall_concrete.tga",
    *merge([wall_quad(x, R - 14.0, x, R + 14.0, DECK_Y, DECK_Y + 1.0, 4.0) for x in (-4.0, 4.0)] +
           [wall_quad(x, R + 14.0, x, R - 14.0, DECK_Y, DECK_Y + 1.0, 4.0) for x in (-4.0, 4.0)]))

# Grass terrain: a grid around the loop, a little below the asphalt.
EXTENT, CELLS = 80.0, 16
positions, uvs, quads = [], [], []
for j in range(CELLS + 1):
    for i in range(CELLS + 1):
        x = -EXTENT + 2 * EXTENT * i / CELLS
        z = -EXTENT + 2 * EXTENT * j / CELLS
        positions.append((x, 0.0, z))
        uvs.append((x / 8.0, z / 8.0))
for j in range(CELLS):
    for i in range(CELLS):
        a = j * (CELLS + 1) + i
        quads.append((a, a + CELLS + 1, a + CELLS + 2, a + 1))
add("TRKGRAS_TERRAIN", "grass", "grass_verge.tga", positions, uvs, quads_to_triangles(quads))

# Trees: crossed quads of the alpha-tested pine, both sides each.
tree_parts = []
for k, (x, z) in enumerate([(-60.0, 50.0), (-52.0, 58.0), (55.0, -52.0), (62.0, 45.0), (0.0, 60.0)]):
    h = 7.0 + k
    for dx, dz in ((2.0, 0.0), (0.0, 2.0)):
        tree_parts.append(wall_quad(x - dx, z - dz, x + dx, z + dz, 0.0, h))
        tree_parts.append(wall_quad(x + dx, z + dz, x - dx, z - dz, 0.0, h))
add("TREES_001", "tree", "tree_pine.tga", *merge(tree_parts))

# Advertising boards beside the main straight and on the bridge.
add("SIGN_ADVERT_01", "sign", "sign_advert.tga", *wall_quad(-12.0, -R - W / 2 - 2.5, 12.0, -R - W / 2 - 2.5, 1.5, 4.5))
add("SIGN_ADVERT_BRIDGE", "sign", "sign_advert.tga", *wall_quad(4.2, R - 6.0, 4.2, R + 6.0, DECK_Y + 1.0, DECK_Y + 2.5))
# Skid marks on the asphalt at the end of the main straight.
add("DECAL_SKID_01", "skid", "decal_skid.tga", *flat_quad(26.0, -R - 2.0, 38.0, -R + 1.0, ROAD_Y + 0.02, 1.0, 3.0))
# An invisible wall around the terrain: collision only, not drawn.
inv = []
corners = [(-EXTENT, -EXTENT), (EXTENT, -EXTENT), (EXTENT, EXTENT), (-EXTENT, EXTENT)]
for k in range(4):
    ax, az = corners[k]
    bx, bz = corners[(k + 1) % 4]
    inv.append(wall_quad(bx, bz, ax, az, 0.0, 5.0))
add("WLL_INVISIBLE_BOUNDARY", "concrete", "wall_concrete.tga", *merge(inv))

# --- COLLADA -------------------------------------------------------------------

def face_normal(p, a, b, c):
    ax, ay, az = p[a]; bx, by, bz = p[b]; cx, cy, cz = p[c]
    ux, uy, uz = bx - ax, by - ay, bz - az
    vx, vy, vz = cx - ax, cy - ay, cz - az
    nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
    n = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
    return nx / n, ny / n, nz / n

def fmt(values):
    return " ".join("%.6g" % v for v in values)

# Positions are written in centimetres: Assimp's FBX files say one unit is a
# centimetre, and fbx2qvt scales them to metres by that unit.
CM = 100.0

geometries, nodes = [], []
for name, material, positions, uv, tris in objects:
    normals = []
    for a, b, c in tris:
        normals.append(face_normal(positions, a, b, c))
    p = " ".join("%d %d %d %d %d %d %d %d %d" % (a, t, a, b, t, b, c, t, c) for t, (a, b, c) in enumerate(tris))
    geometries.append(f"""    <geometry id="{name}-mesh" name="{name}"><mesh>
      <source id="{name}-pos"><float_array id="{name}-pos-a" count="{3 * len(positions)}">{fmt(CM * v for q in positions for v in q)}</float_array>
        <technique_common><accessor source="#{name}-pos-a" count="{len(positions)}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
      <source id="{name}-nrm"><float_array id="{name}-nrm-a" count="{3 * len(normals)}">{fmt(v for q in normals for v in q)}</float_array>
        <technique_common><accessor source="#{name}-nrm-a" count="{len(normals)}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
      <source id="{name}-uv"><float_array id="{name}-uv-a" count="{2 * len(uv)}">{fmt(v for q in uv for v in q)}</float_array>
        <technique_common><accessor source="#{name}-uv-a" count="{len(uv)}" stride="2"><param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
      <vertices id="{name}-vtx"><input semantic="POSITION" source="#{name}-pos"/></vertices>
      <triangles material="{material}" count="{len(tris)}">
        <input semantic="VERTEX" source="#{name}-vtx" offset="0"/>
        <input semantic="NORMAL" source="#{name}-nrm" offset="1"/>
        <input semantic="TEXCOORD" source="#{name}-uv" offset="2" set="0"/>
        <p>{p}</p>
      </triangles>
    </mesh></geometry>
""")
    nodes.append(f"""    <node id="{name}" name="{name}" type="NODE">
      <instance_geometry url="#{name}-mesh"><bind_material><technique_common><instance_material symbol="{material}" target="#{material}-mat"><bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/></instance_material></technique_common></bind_material></instance_geometry>
    </node>
""")

images = "".join(f'<image id="{m}-img" name="{m}-img"><init_from>{t}</init_from></image>' for m, t in materials.items())
effects = "".join(f"""<effect id="{m}-fx"><profile_COMMON>
    <newparam sid="surf"><surface type="2D"><init_from>{m}-img</init_from></surface></newparam>
    <newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
    <technique sid="common"><phong><diffuse><texture texture="samp" texcoord="UVMap"/></diffuse></phong></technique>
  </profile_COMMON></effect>
""" for m in materials)
mats = "".join(f'<material id="{m}-mat" name="{m}"><instance_effect url="#{m}-fx"/></material>' for m in materials)

with open(os.path.join(out, "source", "track.dae"), "w", newline="\n") as f:
    f.write(f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images>{images}</library_images>
  <library_effects>{effects}</library_effects>
  <library_materials>{mats}</library_materials>
  <library_geometries>
{"".join(geometries)}  </library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
{"".join(nodes)}  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
""")
print("%d objects, %d triangles" % (len(objects), sum(len(o[4]) for o in objects)), file=sys.stderr)
