#!/usr/bin/env python3
"""Draws the hex editor window's bitmaps (made for this program).

Run again after changing a picture:  python3 draw-images.py

  hexbar.bmp     7 tool bar images of 16 x 16 on magenta (350): open disk,
                 save, navigate, edit, preferences, view, about
  hexmenu.bmp    11 menu images of 16 x 15 on magenta (360 and 361): open
                 disk, copy screen, paste, navigate, jump, partition table,
                 boot sector, inspector, undo, redo, revert
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGENTA = (255, 0, 255)
INK = (40, 40, 40)
BLUE = (30, 80, 200)
GREEN = (30, 150, 60)
RED = (200, 40, 40)
GREY = (160, 160, 160)
YELLOW = (240, 200, 40)
WHITE = (255, 255, 255)


def strip(count, w, h):
    return [[MAGENTA] * (count * w) for _ in range(h)]


def fill(px, x0, y0, x1, y1, c):
    for y in range(max(y0, 0), min(y1, len(px) - 1) + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = c


def box(px, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        px[y0][x] = c
        px[y1][x] = c
    for y in range(y0, y1 + 1):
        px[y][x0] = c
        px[y][x1] = c


# Each picture: a list of (kind, colour, x0, y0, x1, y1) inside one cell.
PICTURES = {
    'disk': [('fill', GREY, 1, 4, 14, 11), ('box', INK, 1, 4, 14, 11), ('fill', GREEN, 11, 9, 12, 9)],
    'save': [('fill', BLUE, 2, 2, 13, 13), ('fill', WHITE, 4, 2, 11, 6), ('fill', GREY, 5, 9, 10, 13)],
    'navigate': [('fill', INK, 7, 2, 8, 13), ('fill', RED, 3, 3, 12, 6), ('box', INK, 3, 3, 12, 6)],
    'edit': [('fill', WHITE, 2, 2, 12, 13), ('box', INK, 2, 2, 12, 13), ('fill', BLUE, 4, 5, 10, 5),
             ('fill', BLUE, 4, 8, 10, 8), ('fill', BLUE, 4, 11, 8, 11)],
    'prefs': [('fill', GREY, 3, 3, 12, 12), ('box', INK, 3, 3, 12, 12), ('fill', INK, 6, 6, 9, 9)],
    'view': [('fill', WHITE, 1, 3, 14, 12), ('box', INK, 1, 3, 14, 12), ('fill', BLUE, 1, 3, 14, 4),
             ('fill', GREY, 3, 6, 6, 10)],
    'about': [('fill', BLUE, 4, 2, 11, 13), ('fill', WHITE, 7, 4, 8, 5), ('fill', WHITE, 7, 7, 8, 11)],
    'copy': [('box', INK, 1, 1, 9, 10), ('fill', WHITE, 5, 4, 14, 13), ('box', INK, 5, 4, 14, 13)],
    'paste': [('fill', YELLOW, 2, 2, 11, 13), ('box', INK, 2, 2, 11, 13), ('fill', WHITE, 6, 6, 14, 13),
              ('box', INK, 6, 6, 14, 13)],
    'jump': [('fill', GREEN, 2, 6, 11, 8), ('fill', GREEN, 9, 3, 10, 11), ('fill', GREEN, 12, 7, 13, 7)],
    'table': [('fill', WHITE, 1, 2, 14, 12), ('box', INK, 1, 2, 14, 12), ('fill', INK, 1, 5, 14, 5),
              ('fill', INK, 1, 8, 14, 8), ('fill', INK, 6, 2, 6, 12)],
    'boot': [('fill', YELLOW, 2, 2, 13, 12), ('box', INK, 2, 2, 13, 12), ('fill', RED, 5, 5, 10, 9)],
    'inspector': [('fill', WHITE, 1, 1, 10, 10), ('box', INK, 1, 1, 10, 10), ('fill', INK, 10, 10, 14, 14)],
    'undo': [('fill', BLUE, 3, 6, 12, 7), ('fill', BLUE, 3, 4, 4, 9), ('fill', BLUE, 11, 7, 12, 12)],
    'redo': [('fill', BLUE, 3, 6, 12, 7), ('fill', BLUE, 11, 4, 12, 9), ('fill', BLUE, 3, 7, 4, 12)],
    'revert': [('fill', RED, 3, 3, 12, 4), ('fill', RED, 3, 3, 4, 12), ('fill', RED, 3, 11, 12, 12)],
}


def draw(names, w, h):
    px = strip(len(names), w, h)
    for i, name in enumerate(names):
        for kind, colour, x0, y0, x1, y1 in PICTURES[name]:
            y1 = min(y1, h - 1)
            (fill if kind == 'fill' else box)(px, i * w + x0, y0, i * w + x1, y1, colour)
    return px


def write_bmp(path, px):
    h, w = len(px), len(px[0])
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(px):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        body += line + b'\0' * (stride - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(body), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + body)


write_bmp(os.path.join(HERE, 'hexbar.bmp'),
          draw(['disk', 'save', 'navigate', 'edit', 'prefs', 'view', 'about'], 16, 16))
write_bmp(os.path.join(HERE, 'hexmenu.bmp'),
          draw(['disk', 'copy', 'paste', 'navigate', 'jump', 'table', 'boot', 'inspector', 'undo', 'redo',
                'revert'], 16, 15))
