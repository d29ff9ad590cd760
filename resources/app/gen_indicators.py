#!/usr/bin/env python3
"""Writes the four built-in indicator images of the tray icon: a black
at-sign on a 16x16 square of the state's colour, as 24-bit BMP files.

    python3 gen_indicators.py [output-directory]
"""
import struct
import sys
from pathlib import Path

AT_SIGN = [
    "................",
    "....#######.....",
    "..##.......##...",
    ".#...........#..",
    ".#....####...#..",
    "#....#...#....#.",
    "#...#....#....#.",
    "#...#....#....#.",
    "#...#...##...#..",
    "#....###.####...",
    ".#..............",
    ".#...........#..",
    "..##.......##...",
    "....#######.....",
    "................",
    "................",
]

COLOURS = {
    "zv_red.bmp": (255, 0, 0),
    "zv_green.bmp": (0, 255, 0),
    "zv_yellow.bmp": (255, 255, 0),
    "zv_grey.bmp": (181, 181, 181),
}


def bmp(colour):
    width = height = 16
    row_size = width * 3  # 48 bytes, already a multiple of 4
    pixels = bytearray()
    for line in reversed(AT_SIGN):  # BMP rows run bottom-up
        for ch in line:
            r, g, b = (0, 0, 0) if ch == "#" else colour
            pixels += bytes((b, g, r))
    assert len(pixels) == row_size * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, colour in COLOURS.items():
        (out / name).write_bytes(bmp(colour))


if __name__ == "__main__":
    main()
