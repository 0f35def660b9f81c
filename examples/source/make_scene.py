#!/usr/bin/env python3
"""Writes car.dae: a small car (a body with four wheels as its children, a roof
sign as grandchild) with a TGA texture, as COLLADA for Assimp to turn into FBX."""
import sys

def box(name, sx, sy, sz):
    # 6 faces x 2 triangles, positions/normals/uvs unshared per corner
    faces = [
        ((1,0,0), [(1,-1,-1),(1,1,-1),(1,1,1),(1,-1,1)]),
        ((-1,0,0), [(-1,-1,1),(-1,1,1),(-1,1,-1),(-1,-1,-1)]),
        ((0,1,0), [(-1,1,-1),(-1,1,1),(1,1,1),(1,1,-1)]),
        ((0,-1,0), [(-1,-1,1),(-1,-1,-1),(1,-1,-1),(1,-1,1)]),
        ((0,0,1), [(-1,-1,1),(1,-1,1),(1,1,1),(-1,1,1)]),
        ((0,0,-1), [(1,-1,-1),(-1,-1,-1),(-1,1,-1),(1,1,-1)]),
    ]
    pos, nrm, uv, idx = [], [], [], []
    quv = [(0,0),(1,0),(1,1),(0,1)]
    for n, quad in faces:
        base = len(pos)
        for k, (x,y,z) in enumerate(quad):
            pos.append((x*sx, y*sy, z*sz)); nrm.append(n); uv.append(quv[k])
        for a,b,c in ((0,1,2),(0,2,3)):
            idx += [base+a, base+b, base+c]
    f = lambda l: " ".join("%g" % v for t in l for v in t)
    p = " ".join("%d %d %d" % (i,i,i) for i in idx)
    return f"""    <geometry id="{name}-mesh" name="{name}">
      <mesh>
        <source id="{name}-pos"><float_array id="{name}-pos-a" count="{len(pos)*3}">{f(pos)}</float_array>
          <technique_common><accessor source="#{name}-pos-a" count="{len(pos)}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
        <source id="{name}-nrm"><float_array id="{name}-nrm-a" count="{len(nrm)*3}">{f(nrm)}</float_array>
          <technique_common><accessor source="#{name}-nrm-a" count="{len(nrm)}" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
        <source id="{name}-uv"><float_array id="{name}-uv-a" count="{len(uv)*2}">{f(uv)}</float_array>
          <technique_common><accessor source="#{name}-uv-a" count="{len(uv)}" stride="2"><param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
        <vertices id="{name}-vtx"><input semantic="POSITION" source="#{name}-pos"/></vertices>
        <triangles material="paint" count="{len(idx)//3}">
          <input semantic="VERTEX" source="#{name}-vtx" offset="0"/>
          <input semantic="NORMAL" source="#{name}-nrm" offset="1"/>
          <input semantic="TEXCOORD" source="#{name}-uv" offset="2" set="0"/>
          <p>{p}</p>
        </triangles>
      </mesh>
    </geometry>
"""

def node(name, geom, tx, ty, tz, children=""):
    return f"""<node id="{name}" name="{name}" type="NODE"><translate>{tx} {ty} {tz}</translate>
  <instance_geometry url="#{geom}-mesh"><bind_material><technique_common><instance_material symbol="paint" target="#paint-mat"><bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/></instance_material></technique_common></bind_material></instance_geometry>
  {children}</node>
"""

wheels = "".join(node(n, "wheel", x, -0.3, z) for n, x, z in
                 (("wheel_fl", 0.8, 1.3), ("wheel_fr", -0.8, 1.3), ("wheel_rl", 0.8, -1.3), ("wheel_rr", -0.8, -1.3)))
sign = node("roof_sign", "sign", 0, 0.75, 0)
body = node("body", "body", 0, 0.6, 0, wheels + sign)
sys.stdout.write(f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="paint-img" name="paint-img"><init_from>car_paint.tga</init_from></image></library_images>
  <library_effects><effect id="paint-fx"><profile_COMMON>
    <newparam sid="surf"><surface type="2D"><init_from>paint-img</init_from></surface></newparam>
    <newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
    <technique sid="common"><phong><diffuse><texture texture="samp" texcoord="UVMap"/></diffuse></phong></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="paint-mat" name="paint"><instance_effect url="#paint-fx"/></material></library_materials>
  <library_geometries>
{box("body", 1.0, 0.4, 2.0)}{box("wheel", 0.15, 0.3, 0.3)}{box("sign", 0.3, 0.1, 0.05)}  </library_geometries>
  <library_visual_scenes><visual_scene id="scene" name="scene">
{body}  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
""")
