#!/usr/bin/env python3
"""Makes the seed inputs of the fuzz targets that have no test files to
start from (packages, configuration and ini files, mesh files).

Run from the top of the checkout with an fbx2qvt built there:
  python3 fuzz/seeds/make_seeds.py build/release/fbx2qvt/fbx2qvt
It rewrites fuzz/seeds/{package,config,ini,mesh_append,inflate}. The FBX and image
targets start from tests/data/fbx and tests/data/images (scripts/fuzz.sh).
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
KEY = b"Tq9&Hm#Wz!Ke4pBv"  # the cipher key the tools use unless told otherwise


def rc4(data, discard):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + KEY[i % len(KEY)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for k in range(discard + len(data)):
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        if k >= discard:
            out.append(data[k - discard] ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def encipher(plain, discard=0):
    """plain with the cipher trailer: magic, discard count, plain length."""
    return rc4(plain, discard + 256) + struct.pack("<III", 0x43525950, discard, len(plain))


def tga(width, height, seed):
    pixels = bytes((x * 60 + seed) % 256 if c < 3 else 255 - x * y
                   for y in range(height) for x in range(width) for c in range(4))
    return bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width, 0, height, 0, 32, 0x28]) + pixels


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(folder, name), mode) as f:
        f.write(data)


def zip_bytes(members, comment=b""):
    """members: (name, bytes, method) in order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
        z.comment = comment
    return buffer.getvalue()


def packages(out):
    text = b"num_lights = 1\nlight0\n{\ntype = 0\n}\n"
    image = tga(4, 4, 1)
    S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    write(out, "stored.pkz", zip_bytes([("pack/a.txt", text, S), ("pack/sub/b.tga", image, S)]))
    write(out, "deflated.pkz", zip_bytes([("PACK/A.TXT", text * 20, D), ("pack/sub/b.tga", image, D)]))
    write(out, "enciphered.pkz", zip_bytes([("pack/a.txt", encipher(text, 5), D),
                                            ("pack/sub/b.tga", encipher(image), S)]))
    write(out, "other_members.pkz", zip_bytes([("pack/other.txt", text, S), ("pack/a.txt", b"", S)]))
    write(out, "comment.pkz", zip_bytes([("pack/a.txt", text, S)], comment=b"made by hand"))
    write(out, "enciphered_file", encipher(text * 3, 17))


CONFIG = {
    "lights.cfg": """; two lights
num_lights = 3
light0
{
  type = 0
  direction = 1, 1, -1
}
light1
{
  type = 2
  position = 0,10,0
  direction = 0,-1,0
  attenuationfactor = 0.5
  spot
  {
    innerangle = 30
    outerangle = 45
    falloff = 2
  }
}
light2
{
  type = 1
  position = 1e3, -2.5, .5
  attenuationfactor = 0
}
""",
    "animations.cfg": """num_animations = 2
animation0
{
  name = walk
  start = 10
  end = 40
  weight0
  {
    obj = root
    weight = 0.5
  }
  weight1
  {
    obj = BIP01 SPINE
    weight = 1
  }
}
animation1
{
  name = animation0
  start = 40
  end = 10
}
walk
{
  weight0
  {
    obj = Child
    weight = 0.25
  }
}
""",
    "shader.shd": """reflection
{
  factormin = 0.1
  factormax = 0.9
  factorexp = 2
  map = tex.tga
  frame1
  {
    map = tex.tga
  }
  envmap = tex.tga
  envmap_add = 1
}
specular
{
  shininess = 20
  map = tex.tga
}
bump
{
  map = tex.tga
  repetitions = 3
}
emission
{
  red = 0.5
  green = 0.25
  blue = 1
}
alphamask = 1
""",
    "layers.lyr": """numlayers = 3
layer1
{
  map = tex.tga
  numframes = 2
  frame0 = tex.tga
  frame1 = missing.tga
}
layer2
{
  map = NOBASE_tex.tga
  numframes = 1
  frame0 = tex.tga
}
""",
    "flags.flg": "nocompress = 1\nclampu = 1 ; comment\nclampv = 0\n",
    "frames.txt": "tex.tga\ttex.tga\n missing.tga tex.tga\r\n",
    "odd.cfg": "}\n}\nname\n\n{\nkey = a = b ; c\n{\n" + "x" * 1100 + "\n}\na/b = 1\n",
}

INI = {
    "params.ini": """[params]
type=0
outfilename=out.qvt
appendname = part ; the name of the part
merge_vert=1
merge_dist=0.0001
use_normals=1
use_smgroups=0
use_angle=1
angle=60
scale=2.5
scaling=1
min_weight=0.01
lightdir_x=1
lightdir_y=1
lightdir_z=-1

[Hierarchy]
Split=1
root=root.qvt
root_append=part
root_rot=0,90,0

[animation]
split=1
config=anim.cfg
""",
    "dialog.ini": "\n[input]\npath=C:/data/\n\n[output]\npath=C:/out/ ;" + " " * 60 + "last\n",
    "odd.ini": "key=before\n[params] trailing\n  Scale = 1.5\n[ params]\n[param]\n[params]\nscale=9\n=novalue\n"
               + "[" + "s" * 400 + "]\n" + "k" * 350 + "=v\n",
    # A comment that reaches the line length: a longer value must cut it.
    "long_comment.ini": "[output]\npath=C:/o;" + "c" * 288 + "\nnext=1\n",
}


def mesh_files(out, fbx2qvt):
    data = os.path.join(ROOT, "tests", "data", "fbx")
    work = tempfile.mkdtemp()
    try:
        def run(source, output, append=None):
            args = [fbx2qvt, source, output]
            if append:
                params = os.path.join(work, "params.ini")
                write(work, "params.ini", "[params]\ntype=0\nappendname=%s\n" % append)
                args.append(params)
            subprocess.run(args + ["-q"], check=True, capture_output=True)

        # A textured cube whose texture has every side file.
        textures = os.path.join(work, "textures")
        write(textures, "tex.tga", tga(4, 4, 1))
        write(textures, "tex2.tga", tga(4, 4, 2))
        write(textures, "tex.txt", "tex2.tga tex.tga\n")
        write(textures, "tex.shd", CONFIG["shader.shd"])
        write(textures, "tex2.shd", CONFIG["shader.shd"])
        write(textures, "tex.lyr", CONFIG["layers.lyr"])
        write(textures, "tex.flg", CONFIG["flags.flg"])
        with open(os.path.join(data, "maya_textured_cube_6100_ascii.fbx"), encoding="latin-1") as f:
            cube = f.read()
        import re
        cube = re.sub(r"checkerboard_[a-z]*\.png", "tex.tga", cube)
        write(work, "textured.fbx", cube)

        plain = os.path.join(work, "plain.qvt")
        run(os.path.join(data, "maya_cube_7500_binary.fbx"), plain)
        textured = os.path.join(work, "textured.qvt")
        run(os.path.join(work, "textured.fbx"), textured)
        sausage = os.path.join(work, "skinned.qvt")
        run(os.path.join(data, "maya_game_sausage_7500_ascii.fbx"), sausage)
        blend = os.path.join(work, "shapes.qvt")
        run(os.path.join(data, "maya_blend_shape_cube_7100_ascii.fbx"), blend)
        two = os.path.join(work, "two_parts.qvt")
        shutil.copy(textured, two)
        run(os.path.join(data, "maya_cube_7500_binary.fbx"), two, "second")
        run(os.path.join(work, "textured.fbx"), two, "third")
        for path in (plain, textured, sausage, blend, two):
            shutil.copy(path, os.path.join(out, os.path.basename(path)))
    finally:
        shutil.rmtree(work)


def inflate_streams(out):
    """zlib streams of every kind of deflate block: stored, fixed and
    dynamic codes, long matches, several blocks, and an empty stream."""
    floats = struct.pack("<64f", *[i * 0.25 for i in range(64)])
    text = b"the quick brown fox jumps over the lazy dog " * 20
    write(out, "empty.z", zlib.compress(b"", 6))
    write(out, "stored.z", zlib.compress(bytes(range(256)), 0))
    write(out, "fixed.z", zlib.compress(b"abcabcabcabcabcd", 9))
    write(out, "dynamic.z", zlib.compress(floats + text, 9))
    write(out, "runs.z", zlib.compress(b"\0" * 3000 + b"\1" * 300, 1))
    d = zlib.compressobj(6)
    blocks = d.compress(text) + d.flush(zlib.Z_FULL_FLUSH) + d.compress(floats) + d.flush()
    write(out, "blocks.z", blocks)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    fbx2qvt = os.path.abspath(sys.argv[1])
    for name in ("package", "config", "ini", "mesh_append", "inflate"):
        shutil.rmtree(os.path.join(HERE, name), ignore_errors=True)
        os.makedirs(os.path.join(HERE, name))
    packages(os.path.join(HERE, "package"))
    for name, text in CONFIG.items():
        write(os.path.join(HERE, "config"), name, text)
    for name, text in INI.items():
        write(os.path.join(HERE, "ini"), name, text)
    mesh_files(os.path.join(HERE, "mesh_append"), fbx2qvt)
    inflate_streams(os.path.join(HERE, "inflate"))


if __name__ == "__main__":
    main()
