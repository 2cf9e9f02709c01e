#!/usr/bin/env python3
"""Writes the two tray icons of the Windows program: a filled disc with three
white vertical bars, dark slate blue at rest and red while listening, each at
16, 24, 32 and 48 pixels in one .ico file (32-bit images with alpha).

Run once when the picture changes; the .ico files are committed beside the
resource script (src/app/resources). Needs only Python's standard library.

    python3 tools/make_tray_icons.py [output folder]
"""

import os
import struct
import sys

SIZES = (16, 24, 32, 48)
COLOURS = {
    "tray_idle.ico": (0x48, 0x3D, 0x8B),  # dark slate blue
    "tray_listening.ico": (0xD3, 0x2F, 0x2F),  # red
}
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges


def bars(size):
    """The three bars as (left, top, right, bottom) in pixels, middle tallest."""
    bar = max(1.0, size / 8)
    gap = max(1.0, size / 10)
    left = (size - 3 * bar - 2 * gap) / 2
    heights = (size * 3 / 8, size * 9 / 16, size * 3 / 8)
    return [(left + i * (bar + gap), (size - h) / 2, left + i * (bar + gap) + bar, (size + h) / 2)
            for i, h in enumerate(heights)]


def pixel(size, x, y, colour, rects):
    """Colour and coverage of one pixel, by sampling it on a small grid."""
    radius = size / 2
    disc = bar_hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            if (px - radius) ** 2 + (py - radius) ** 2 <= radius ** 2:
                disc += 1
                if any(l <= px < r and t <= py < b for l, t, r, b in rects):
                    bar_hits += 1
    if disc == 0:
        return (0, 0, 0, 0)
    share = bar_hits / disc
    rgb = tuple(round(c * (1 - share) + w * share) for c, w in zip(colour, WHITE))
    return rgb + (round(255 * disc / SAMPLES ** 2),)


def image(size, colour):
    """One icon image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    rects = bars(size)
    rows = []
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixel(size, x, y, colour, rects)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + bytes(mask_row * size)


def icon_file(colour):
    images = [image(size, colour) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "src", "app", "resources")
    os.makedirs(folder, exist_ok=True)
    for name, colour in COLOURS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon_file(colour))


if __name__ == "__main__":
    main()
