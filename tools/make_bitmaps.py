#!/usr/bin/env python3
"""Draws the main menu's three pictures as 24-bit BMP files.

    make_bitmaps.py OUT_DIR           write the pictures into OUT_DIR
    make_bitmaps.py --check OUT_DIR   fail unless OUT_DIR holds exactly what this draws

Each picture is 32 x 32 pixels, the size of a 21 x 20 dialog-unit bitmap control
at 96 dpi. Shapes are sampled 4 x 4 times per pixel and averaged, so the edges are
smooth and the output is the same on every machine.
"""
import math
import struct
import sys
from pathlib import Path

SIZE = 32
SAMPLES = 4
WHITE = (255, 255, 255)


def rgb(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (0, 2, 4))


# Shapes: functions of a point (x, y) in pixel coordinates that say whether it is inside.
def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(*points):
    def inside(x, y):
        result = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                result = not result
        return result
    return inside


def stroke(points, width):
    """A polyline drawn with round joins and ends."""
    half = width / 2

    def near(x, y, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half

    return lambda x, y: any(near(x, y, *a, *b) for a, b in zip(points, points[1:]))


def render(layers):
    """layers: (colour, shape) pairs painted in order over white; returns rows of RGB."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = WHITE
                    for layer_colour, shape in layers:
                        if shape(x, y):
                            colour = layer_colour
                    for i in range(3):
                        total[i] += colour[i]
            row.append(tuple(round(t / SAMPLES ** 2) for t in total))
        rows.append(row)
    return rows


def full_backup():
    """Everything goes into one archive: a big arrow into a box."""
    box_edge, box, lid = rgb("7a5218"), rgb("e0a94a"), rgb("c98d2c")
    arrow_edge, arrow = rgb("1d6b2a"), rgb("3cb04f")
    arrow_outline = polygon((12, 1), (20, 1), (20, 10), (26, 10), (16, 21), (6, 10), (12, 10))
    arrow_fill = polygon((13.2, 2.2), (18.8, 2.2), (18.8, 11.2), (23.4, 11.2),
                         (16, 19.3), (8.6, 11.2), (13.2, 11.2))
    return [
        (box_edge, rect(3, 17, 29, 31)),
        (box, rect(4.2, 18.2, 27.8, 29.8)),
        (lid, rect(4.2, 18.2, 27.8, 21.5)),
        (box_edge, rect(3, 21.5, 29, 22.5)),
        (box_edge, rect(12, 24.5, 20, 27.5)),
        (WHITE, rect(13, 25.3, 19, 26.7)),
        (arrow_edge, arrow_outline),
        (arrow, arrow_fill),
    ]


def custom_backup():
    """A list of items, some ticked: the user picks what to save."""
    paper_edge, paper, fold = rgb("5a6b80"), rgb("ffffff"), rgb("d5dde8")
    box_edge, line, tick = rgb("44546a"), rgb("9aa7b8"), rgb("2e9e3e")
    layers = [
        (paper_edge, polygon((4, 1), (22, 1), (28, 7), (28, 31), (4, 31))),
        (paper, polygon((5.2, 2.2), (21.5, 2.2), (26.8, 7.5), (26.8, 29.8), (5.2, 29.8))),
        (fold, polygon((21.5, 2.2), (21.5, 7.5), (26.8, 7.5))),
        (paper_edge, stroke([(21.5, 1.5), (21.5, 7.5), (27.5, 7.5)], 1.1)),
    ]
    for row, ticked in enumerate((True, False, True)):
        top = 9 + row * 7
        layers += [
            (box_edge, rect(8, top, 14, top + 6)),
            (paper, rect(9, top + 1, 13, top + 5)),
            (line, rect(16, top + 2, 25, top + 4)),
        ]
        if ticked:
            layers.append((tick, stroke([(8.5, top + 2.5), (11, top + 5.2), (15.5, top - 1)], 2.0)))
    return layers


def scheduled_backup():
    """A clock: backups that run by themselves at a set time."""
    rim, face, mark = rgb("2f5fa8"), rgb("ffffff"), rgb("44546a")
    hand, second, bell = rgb("1f2a38"), rgb("d23c2c"), rgb("2f5fa8")
    layers = [
        (bell, disc(6, 6, 4.5)),
        (bell, disc(26, 6, 4.5)),
        (bell, stroke([(9, 28), (6.5, 30.5)], 2.2)),
        (bell, stroke([(23, 28), (25.5, 30.5)], 2.2)),
        (rim, disc(16, 17.5, 13.5)),
        (face, disc(16, 17.5, 11)),
    ]
    for hour in range(12):
        angle = hour * math.pi / 6
        inner = 8.0 if hour % 3 == 0 else 9.2
        sx, sy = math.sin(angle), -math.cos(angle)
        layers.append((mark, stroke([(16 + inner * sx, 17.5 + inner * sy),
                                     (16 + 10 * sx, 17.5 + 10 * sy)], 1.1)))
    layers += [
        (hand, stroke([(16, 17.5), (16, 9.5)], 1.8)),
        (hand, stroke([(16, 17.5), (21.5, 20.5)], 2.0)),
        (second, stroke([(16, 17.5), (10.5, 23)], 0.9)),
        (second, disc(16, 17.5, 1.6)),
    ]
    return layers


PICTURES = {
    "full_backup.bmp": full_backup,
    "custom_backup.bmp": custom_backup,
    "scheduled_backup.bmp": scheduled_backup,
}


def bmp_bytes(rows):
    """A bottom-up 24-bit BMP: file header, 40-byte info header, BGR rows padded to 4 bytes."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != 1:
        sys.exit(__doc__)
    out_dir = Path(args[0])
    stale = []
    for name, draw in PICTURES.items():
        data = bmp_bytes(render(draw()))
        path = out_dir / name
        if check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(str(path))
        else:
            out_dir.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if stale:
        sys.exit("out of date, run tools/make_bitmaps.py resources/bitmaps: " + ", ".join(stale))


if __name__ == "__main__":
    main(sys.argv[1:])
