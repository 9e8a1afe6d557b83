#!/usr/bin/env python3
"""Draws Quillmere's program icon from the window's own pictures and writes it as an ICO file.

    python3 tools/pictures/make_program_icon.py assets/quillmere.ico

The icon is the window in small: the chamfered dark frame of the backdrop around its glass,
with the red emblem (the ring whose tail makes a Q, around the icosahedron) drawn by the same
distance functions as in make_pictures.py. Each size is rasterised on its own, with strokes
never thinner than about a pixel, so that 16 x 16 stays readable. Sizes up to 64 are stored as
32-bit bitmaps with their mask, 256 as PNG, as Windows' own icons are. Deterministic: the same
bytes on every run.
"""

import math
import struct
import sys
import zlib

import make_pictures as mp

SIZES = (16, 24, 32, 48, 64, 256)
# The emblem's units (window pixels of the backdrop) that the icon spans from its centre.
REACH = 118.0
CHAMFER = 30.0


def icon_colour(x, y, unit):
    """Colour and coverage at (x, y) in emblem units; `unit` is one icon pixel in those units."""
    outline = mp.sd_chamfer_box(x, y, REACH - unit * 0.5, REACH - unit * 0.5, CHAMFER, CHAMFER)
    alpha = mp.cover(outline, unit)
    col = mp.add(mp.METAL, (1.0, 1.0, 1.0), 0.04 * mp.brushed(x * 4.0, y * 4.0, 3))
    # The frame's lit rim, at least a pixel wide.
    rim = max(2.2, unit * 0.9)
    col = mp.mix(col, mp.scale(mp.EDGE, 0.55), mp.cover(abs(outline + rim) - rim * 0.5, unit))
    glass = mp.sd_round_box(x, y, REACH - rim * 3.2, REACH - rim * 3.2, CHAMFER * 0.5)
    col = mp.mix(col, mp.GLASS, mp.cover(glass, unit))
    if glass < unit:
        strokes, back, inner = mp.emblem_distances(x, y)
        width = max(2.4, unit * 0.7)
        # At the smallest sizes the dimmed back edges and the inner ring would only blur the rest.
        fine = unit < 6.0
        glow = 0.35 * math.exp(-strokes / (width * 3.0))
        if fine:
            glow += 0.15 * math.exp(-back / width)
        col = mp.add(col, mp.RED, glow)
        if fine:
            col = mp.mix(col, mp.scale(mp.RED, 0.5), 0.7 * mp.cover(back - width * 0.5, unit))
            col = mp.mix(col, mp.scale(mp.RED, 0.4), 0.6 * mp.cover(inner - width * 0.4, unit))
        col = mp.mix(col, mp.RED, mp.cover(strokes - width, unit))
        col = mp.mix(col, mp.HOT, 0.6 * mp.cover(strokes - width * 0.35, unit))
    return col, alpha


def draw(size):
    """RGBA rows, top row first, 4 x 4 samples a pixel (2 x 2 at 256)."""
    unit = 2.0 * REACH / size
    samples = 2 if size > 64 else 4
    rows = []
    for r in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for a in range(samples):
                for b in range(samples):
                    x = -REACH + (i + (a + 0.5) / samples) * unit
                    y = REACH - (r + (b + 0.5) / samples) * unit
                    col, alpha = icon_colour(x, y, unit / samples)
                    acc = mp.add(acc, col, alpha)
                    cover += alpha
            n = samples * samples
            # Colour without the coverage folded in (straight alpha), as icons keep it.
            colour = mp.scale(acc, 1.0 / cover) if cover > 0.0 else (0.0, 0.0, 0.0)
            row += bytes(mp.to_bytes(colour) + [int(mp.clamp(cover / n) * 255.0 + 0.5)])
        rows.append(row)
    return rows


def png_bytes(size, rows):
    raw = bytearray()
    prev = bytes(size * 4)
    for row in rows:
        raw += mp.filter_row(bytes(row), prev)
        prev = bytes(row)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + mp.png_chunk(b"IHDR", header)
            + mp.png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + mp.png_chunk(b"IEND", b""))


def bitmap_bytes(size, rows):
    """A 32-bit icon bitmap: the header (twice the height: colour, then mask), BGRA rows bottom
    up, then the 1-bit mask, set where the icon is fully transparent."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for i in range(size):
            r, g, b, a = row[i * 4:i * 4 + 4]
            colour += bytes((b, g, r, a))
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for i in range(size):
            if row[i * 4 + 3] == 0:
                line[i // 8] |= 0x80 >> (i % 8)
        mask += line
    return header + colour + mask


def main(argv):
    if len(argv) != 2:
        print("usage: make_program_icon.py OUTPUT.ico", file=sys.stderr)
        return 2
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png_bytes(size, rows) if size > 64 else bitmap_bytes(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = size if size < 256 else 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(argv[1], "wb") as f:
        f.write(out)
    print("%s: %s, %d bytes" % (argv[1], ", ".join("%d" % s for s in SIZES), len(out)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
