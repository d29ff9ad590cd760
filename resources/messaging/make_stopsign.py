#!/usr/bin/env python3
"""Draws the update notice's stop sign: a red disc with a white cross on a
magenta background (the colour the dialog shows as transparent), 43 x 44
pixels, as a 24-bit BMP. Run from this folder to regenerate stopsign.bmp:

    python3 make_stopsign.py stopsign.bmp
"""
import struct
import sys

WIDTH, HEIGHT = 43, 44
MAGENTA = (255, 0, 255)
RIM = (128, 0, 0)
RED = (224, 0, 0)
SHADE = (176, 0, 0)
WHITE = (255, 255, 255)


def pixel(x, y):
    # Pixel centres measured from the middle of the picture.
    cx, cy = (WIDTH - 1) / 2.0, (HEIGHT - 1) / 2.0
    dx, dy = x - cx, y - cy
    r2 = dx * dx + dy * dy
    if r2 > 20.3 * 20.3:
        return MAGENTA
    if r2 > 18.9 * 18.9:
        return RIM
    # The cross: two diagonal bars, 5 pixels thick, 10 pixels from the middle.
    if abs(dx) <= 9.5 and abs(dy) <= 9.5 and min(abs(dx - dy), abs(dx + dy)) <= 3.6:
        return WHITE
    # A darker lower-right crescent gives the disc some depth.
    sx, sy = dx + 2.5, dy + 2.5
    return SHADE if sx * sx + sy * sy > 19.0 * 19.0 else RED


def bmp_bytes():
    row_size = (WIDTH * 3 + 3) // 4 * 4
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # BMP rows run bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "stopsign.bmp"
    with open(out, "wb") as f:
        f.write(bmp_bytes())


if __name__ == "__main__":
    main()
