#!/usr/bin/env python3
"""Makes the image reader's fixtures with ImageMagick (`convert`) and djpeg.

Run from this folder; it rewrites every fixture and expected-pixel file:
  <name>.<ext>    the image file as ImageMagick (or cjpeg) writes it
  <name>.rgba     (for the files the reader accepts) its pixels as decoded by an independent decoder: R, G, B, A
                  bytes, top row first (ImageMagick for TGA, BMP and DDS;
                  djpeg for JPEG, whose output is R, G, B and gets alpha 255)
Hostile and hand-made cases are built by the tests themselves.
"""
import os
import random
import subprocess


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw).stdout


def write_source(path, width, height, alpha, seed):
    """A PAM picture with flat runs (some crossing row ends) and noise."""
    rnd = random.Random(seed)
    px = []
    for y in range(height):
        for x in range(width):
            i = y * width + x
            if i % 23 < 11:  # runs of 11 equal pixels, wrapping over rows
                v = (i // 23 * 40) % 256
                p = [v, 255 - v, (v * 3) % 256]
            else:
                p = [rnd.randrange(256) for _ in range(3)]
            p.append(rnd.randrange(256) if alpha else 255)
            px += p
    header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height)
    with open(path, "wb") as f:
        f.write(header.encode() + bytes(px))


def expect(name, image):
    raw = run("convert", image, "-depth", "8", "rgba:-")
    with open(name + ".rgba", "wb") as f:
        f.write(raw)
    return raw


def main():
    write_source("/tmp/qvt_src_opaque.pam", 9, 6, False, 1)
    write_source("/tmp/qvt_src_alpha.pam", 9, 6, True, 2)
    # ImageMagick's -orient only labels the stored rows, so each variant flips
    # the picture first: all variants of a depth show the same picture, and
    # ImageMagick's own decode (-auto-orient applies the label) must agree,
    # so one expected file serves them all.
    orients = {"bl": ("BottomLeft", ["-flip"]), "tl": ("TopLeft", []),
               "br": ("BottomRight", ["-flip", "-flop"]), "tr": ("TopRight", ["-flop"])}
    for depth in (16, 24, 32):
        src = "/tmp/qvt_src_alpha.pam" if depth == 32 else "/tmp/qvt_src_opaque.pam"
        kind = ["-type", "TrueColorAlpha"] if depth == 32 else ["-type", "TrueColor"]
        extra = ["-depth", "5"] if depth == 16 else []
        reference = None
        for rle in (False, True):
            for short, (orient, flips) in orients.items():
                name = "tga%d_%s%s" % (depth, "rle_" if rle else "", short)
                args = ["convert", src] + kind + extra + flips + ["-orient", orient]
                if rle:
                    args += ["-compress", "RLE"]
                run(*(args + [name + ".tga"]))
                raw = run("convert", name + ".tga", "-auto-orient", "-depth", "8", "rgba:-")
                assert reference is None or raw == reference, name
                reference = raw
        with open("tga%d.rgba" % depth, "wb") as f:
            f.write(reference)
    # BMP: 24 bits at every row padding (widths 5..8), 32 bits with alpha,
    # and a 24-bit file whose pixels start after a 124-byte info header.
    for width in (5, 6, 7, 8):
        write_source("/tmp/qvt_src_w.pam", width, 3, False, width)
        name = "bmp24_w%d" % width
        run("convert", "/tmp/qvt_src_w.pam", "-type", "TrueColor", "bmp3:" + name + ".bmp")
        expect(name, name + ".bmp")
    run("convert", "/tmp/qvt_src_alpha.pam", "-type", "TrueColorAlpha", "-define", "bmp3:alpha=true",
        "bmp3:bmp32.bmp")
    expect("bmp32", "bmp32.bmp")
    run("convert", "/tmp/qvt_src_opaque.pam", "-type", "TrueColor", "bmp:bmp24_v5.bmp")
    expect("bmp24_v5", "bmp24_v5.bmp")
    # JPEG: baseline colour, progressive colour, greyscale; expected pixels
    # from djpeg of the same library (greyscale forced to RGB as the reader
    # does). 19x13 gives partial blocks at both edges.
    run("convert", "-seed", "3", "-size", "19x13", "plasma:", "/tmp/qvt_plasma.ppm")
    jpegs = {"jpeg_baseline": [], "jpeg_progressive": ["-progressive"], "jpeg_grey": ["-grayscale"]}
    for name, flags in jpegs.items():
        with open(name + ".jpg", "wb") as f:
            f.write(run("cjpeg", "-quality", "85", *flags, "/tmp/qvt_plasma.ppm"))
        ppm = run("djpeg", "-rgb", "-pnm", name + ".jpg")
        # P6\n<w> <h>\n255\n then R, G, B
        parts = ppm.split(b"\n", 3)
        rgb = parts[3]
        with open(name + ".rgba", "wb") as f:
            f.write(b"".join(rgb[i:i + 3] + b"\xff" for i in range(0, len(rgb), 3)))
    # A progressive 32x32 JPEG used as a texture (power-of-two sides) by
    # scenes the tests build; only decoded through the exporters, so no
    # expected pixels.
    run("convert", "-seed", "5", "-size", "32x32", "plasma:", "/tmp/qvt_plasma32.ppm")
    with open("jpeg_texture_32.jpg", "wb") as f:
        f.write(run("cjpeg", "-quality", "85", "-progressive", "/tmp/qvt_plasma32.ppm"))
    # Four components (CMYK): refused by the reader, so no expected pixels.
    run("convert", "/tmp/qvt_plasma.ppm", "-colorspace", "CMYK", "-quality", "85", "jpeg_cmyk.jpg")
    # DDS: 8x8 top level (with mipmaps behind it) in each block format.
    for fmt in ("dxt1", "dxt3", "dxt5"):
        name = "dds_" + fmt
        src = "/tmp/qvt_src_opaque.pam" if fmt == "dxt1" else "/tmp/qvt_src_alpha.pam"
        run("convert", src, "-resize", "8x8!", "-define", "dds:compression=" + fmt,
            "-define", "dds:mipmaps=3", name + ".dds")
        expect(name, name + ".dds")


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    main()
