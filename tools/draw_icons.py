#!/usr/bin/env python3
"""Draws Tarrymark's icons into icons/ with the standard library only.

The application icon is a dark rounded square with a green letter Q; the tray icon is a black Q
on transparent, used as a template image. Shapes are sampled 8 x 8 times per pixel so that their
edges come out softened. Run it again after changing a shape and commit the outputs.
"""

import os
import struct
import sys
import zlib

DARK = (0x10, 0x12, 0x14)
GREEN = (0x30, 0xD1, 0x58)
SAMPLES = 8


def rounded_square(x, y, left, top, size, radius):
    """Whether (x, y) lies inside the square with rounded corners."""
    right, bottom = left + size, top + size
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def q_glyph(x, y, cx, cy, outer, stroke, tail_from, tail_to, tail_width):
    """Whether (x, y) lies on the ring of the Q or on its tail."""
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if (outer - stroke) ** 2 <= d2 <= outer ** 2:
        return True
    (ax, ay), (bx, by) = tail_from, tail_to
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (tail_width / 2) ** 2


def q_in_unit(scale):
    """The Q of the application icon, in 32-pixel units scaled to the picture."""
    return dict(cx=16 * scale, cy=15 * scale, outer=7 * scale, stroke=2.6 * scale,
                tail_from=(18.4 * scale, 17.4 * scale), tail_to=(22.6 * scale, 21.6 * scale),
                tail_width=2.6 * scale)


def draw_app_icon(side):
    scale = side / 32.0
    glyph = q_in_unit(scale)
    rows = []
    for py in range(side):
        row = bytearray()
        for px in range(side):
            square = q = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if rounded_square(x, y, 3 * scale, 3 * scale, 26 * scale, 6 * scale):
                        square += 1
                        if q_glyph(x, y, **glyph):
                            q += 1
            total = SAMPLES * SAMPLES
            alpha = square / total
            if square == 0:
                row += bytes(4)
                continue
            mix = q / square
            colour = [round(d + (g - d) * mix) for d, g in zip(DARK, GREEN)]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def draw_tray_icon(side=22):
    rows = []
    for py in range(side):
        row = bytearray()
        for px in range(side):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if q_glyph(x, y, cx=11, cy=10, outer=7.6, stroke=2.4, tail_from=(13.3, 12.3),
                               tail_to=(18.6, 17.6), tail_width=2.5):
                        hits += 1
            row += bytes([0, 0, 0, round(hits / (SAMPLES * SAMPLES) * 255)])
        rows.append(bytes(row))
    return rows


def png_bytes(rows):
    """An 8-bit RGBA PNG of the rows, with no ancillary chunks."""
    height, width = len(rows), len(rows[0]) // 4

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns_bytes(entries):
    """An ICNS container of (four-character type, PNG bytes) entries."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..",
                                                              "icons")
    os.makedirs(out, exist_ok=True)
    pngs = {side: png_bytes(draw_app_icon(side)) for side in (32, 64, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns_bytes([(b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic07", pngs[128]),
                                 (b"ic08", pngs[256]), (b"ic13", pngs[256])]),
        "tray-template.png": png_bytes(draw_tray_icon()),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
