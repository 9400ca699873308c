#!/usr/bin/env python3
"""Draws the device-and-partition view's bitmaps, icons and cursors.

Made for this program (no image is taken from elsewhere); run it again
after changing a picture:  python3 draw-images.py  (writes beside itself).

  stripes.bmp    8 x 8 diagonal stripes, yellow and black (pattern 201)
  nodes.bmp      48 node images of 16 x 16 on magenta (202)
  viewbar.bmp    the view's 10 tool bar images of 16 x 16 on magenta (263)
  devview.ico    the view's small icon, 16 and 32 pixels (131)
  noinit.ico     the mark of a disk that is not initialised, 16 pixels (10685)
  marker.cur     pointer over a range marker (502)
  dragging.cur   pointer while a marker is dragged (503)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGENTA = (255, 0, 255)


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def rect(self, x0, y0, x1, y1, c):  # inclusive corners, filled
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def glyph(self, x0, y0, rows, c):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch == '#':
                    self.put(x0 + dx, y0 + dy, c)

    def blit(self, other, x0, y0):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x][3]:
                    self.put(x0 + x, y0 + y, other.px[y][x])


def write_bmp(path, canvas, background=MAGENTA):
    row = (canvas.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        line = bytearray()
        for x in range(canvas.w):
            r, g, b, a = canvas.px[y][x]
            if not a:
                r, g, b = background
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def icon_image(canvas):
    xor = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        for x in range(canvas.w):
            r, g, b, a = canvas.px[y][x]
            xor += bytes((b, g, r, a))
    mask_row = ((canvas.w + 31) // 32) * 4
    mask = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(canvas.w):
            if not canvas.px[y][x][3]:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def write_icon(path, canvases, kind=1, hotspot=(0, 0)):
    images = [icon_image(c) for c in canvases]
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for c, img in zip(canvases, images):
        planes, bits = (1, 32) if kind == 1 else hotspot
        out += struct.pack('<BBBBHHII', c.w % 256, c.h % 256, 0, 0, planes, bits, len(img), offset)
        offset += len(img)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


# ---- small shapes -------------------------------------------------------------
BLACK = (0, 0, 0)
GREY = (128, 128, 128)
LIGHT = (200, 200, 200)
WHITE = (255, 255, 255)
BLUE = (0, 0, 180)
GREEN = (0, 160, 0)
RED = (200, 0, 0)
YELLOW = (250, 210, 0)


def disk_box(c, body=(170, 170, 170), led=GREEN):
    c.rect(1, 5, 14, 11, body)
    c.frame(1, 5, 14, 11, (80, 80, 80))
    c.line(2, 10, 13, 10, (120, 120, 120))
    c.put(12, 8, led)
    c.put(11, 8, led)


def floppy(c):
    c.rect(2, 2, 13, 13, (40, 40, 120))
    c.rect(5, 2, 10, 6, LIGHT)
    c.rect(4, 9, 11, 13, WHITE)
    c.put(9, 3, (40, 40, 120))


def cd(c):
    c.disc(8, 8, 7, (200, 200, 220))
    c.disc(8, 8, 5, (170, 190, 230))
    c.disc(8, 8, 2, WHITE)
    c.disc(8, 8, 1, (0, 0, 0, 0))


def monitor(c):
    c.rect(1, 2, 14, 11, (60, 60, 60))
    c.rect(2, 3, 13, 10, (90, 150, 220))
    c.rect(6, 12, 9, 13, GREY)
    c.rect(4, 14, 11, 14, GREY)


def folder(c):
    c.rect(1, 4, 6, 5, (230, 180, 40))
    c.rect(1, 5, 14, 13, (250, 205, 70))
    c.frame(1, 5, 14, 13, (180, 130, 20))


def page(c):
    c.rect(3, 1, 12, 14, WHITE)
    c.frame(3, 1, 12, 14, GREY)
    for y in (4, 6, 8, 10):
        c.line(5, y, 10, y, LIGHT)


def partition(c, strip=BLUE, field=(255, 250, 220)):
    c.rect(1, 3, 14, 12, (240, 240, 240))
    c.frame(1, 3, 14, 12, (110, 110, 110))
    c.rect(2, 4, 13, 5, strip)
    c.rect(2, 6, 13, 11, field)


def question(c, colour=BLUE):
    c.glyph(5, 3, [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "], colour)


def quality(c, level):
    # A found partition: a partition with a dot from red (bad) to green (excellent).
    partition(c, strip=(0, 100, 0))
    r = int(220 * (8 - level) / 8)
    g = int(200 * level / 8)
    c.disc(11, 11, 3.2, (r, g, 0))
    c.frame(0, 0, 0, 0, (0, 0, 0, 0))


def node_images():
    strip = Canvas(16 * 48, 16)
    for i in range(48):
        c = Canvas(16, 16)
        if i == 0:
            monitor(c)
        elif i == 1:
            floppy(c)
        elif i in (2, 16):
            disk_box(c)
        elif i == 3:
            cd(c)
        elif i == 4:
            disk_box(c, body=(150, 170, 200))
            c.line(8, 12, 8, 15, BLACK)
            c.line(3, 15, 13, 15, BLACK)
        elif i == 6:
            folder(c)
        elif i == 12:
            page(c)
        elif i == 15:
            for k, y in enumerate((2, 6, 10)):
                c.rect(2, y, 13, y + 3, (170, 170, 170))
                c.frame(2, y, 13, y + 3, (80, 80, 80))
                c.put(11, y + 1, GREEN)
        elif i == 17:
            disk_box(c, body=(120, 170, 120))
            c.rect(5, 2, 10, 4, GREY)
        elif i == 18:
            question(c)
        elif i == 19:
            partition(c)
        elif i == 21:
            partition(c, strip=(150, 0, 150))
        elif i == 24:
            for x in (1, 6, 11):
                c.rect(x, 3, x + 3, 12, (170, 170, 170))
                c.frame(x, 3, x + 3, 12, (80, 80, 80))
        elif i == 25:
            disk_box(c, body=(210, 190, 120))
            c.rect(3, 1, 12, 4, (230, 220, 160))
            c.frame(3, 1, 12, 4, GREY)
        elif i == 27:
            partition(c, strip=BLACK, field=(235, 235, 235))
        elif i == 30:
            partition(c, strip=(0, 150, 150))
            c.line(4, 8, 6, 10, BLUE)
            c.line(6, 10, 10, 6, BLUE)
        elif i == 33:
            folder(c)
            c.disc(9, 9, 3, WHITE)
            c.disc(9, 9, 2, (90, 150, 220))
            c.line(11, 11, 14, 14, BLACK)
        elif 36 <= i <= 44:
            quality(c, 44 - i)
        elif i == 46:
            disk_box(c)
            c.rect(10, 1, 13, 7, YELLOW)
            c.line(11, 2, 11, 5, BLACK)
            c.line(12, 2, 12, 5, BLACK)
        elif i == 47:
            partition(c, strip=(0, 100, 0))
            c.line(8, 9, 10, 11, GREEN)
            c.line(10, 11, 14, 7, GREEN)
        else:
            partition(c, strip=GREY)
        strip.blit(c, 16 * i, 0)
    return strip


def toolbar_images():
    strip = Canvas(16 * 10, 16)
    cells = []
    c = Canvas(16, 16)  # 0 create
    partition(c, strip=BLACK, field=(235, 235, 235))
    c.rect(7, 5, 8, 14, GREEN)
    c.rect(3, 9, 12, 10, GREEN)
    cells.append(c)
    c = Canvas(16, 16)  # 1 delete
    partition(c)
    for d in (0, 1):
        c.line(3 + d, 4, 12 + d, 13, RED)
        c.line(12 + d, 4, 3 + d, 13, RED)
    cells.append(c)
    c = Canvas(16, 16)  # 2 format
    partition(c)
    c.rect(9, 1, 11, 9, (140, 90, 40))
    c.rect(7, 10, 13, 14, YELLOW)
    cells.append(c)
    c = Canvas(16, 16)  # 3 change attributes
    partition(c)
    c.glyph(5, 6, [" ### ", "#   #", "#####", "#   #", "#   #"], BLACK)
    cells.append(c)
    c = Canvas(16, 16)  # 4 about
    c.disc(8, 8, 7, (40, 90, 200))
    c.glyph(7, 3, ["##", "  ", "##", "##", "##", "##", "##"], WHITE)
    cells.append(c)
    c = Canvas(16, 16)  # 5 hex editor
    c.rect(1, 2, 14, 13, WHITE)
    c.frame(1, 2, 14, 13, GREY)
    c.glyph(2, 5, ["### ###", "# # #  ", "# # ## ", "# # #  ", "### #  "], BLUE)
    cells.append(c)
    c = Canvas(16, 16)  # 6 properties
    page(c)
    c.rect(5, 4, 6, 5, BLUE)
    c.rect(5, 8, 6, 9, BLUE)
    cells.append(c)
    c = Canvas(16, 16)  # 7 help
    c.disc(8, 8, 7, (40, 90, 200))
    question(c, WHITE)
    cells.append(c)
    c = Canvas(16, 16)  # 8 refresh
    c.disc(8, 8, 6, GREEN)
    c.disc(8, 8, 4, (0, 0, 0, 0))
    c.rect(9, 1, 14, 7, (0, 0, 0, 0))
    c.glyph(9, 1, ["#####", " ####", "  ###", "   ##", "    #"], GREEN)
    cells.append(c)
    c = Canvas(16, 16)  # 9 exit
    c.rect(2, 1, 9, 14, (150, 100, 60))
    c.frame(2, 1, 9, 14, (90, 60, 30))
    c.rect(8, 7, 14, 8, RED)
    c.line(12, 5, 14, 7, RED)
    c.line(12, 10, 14, 8, RED)
    cells.append(c)
    for i, cell in enumerate(cells):
        strip.blit(cell, 16 * i, 0)
    return strip


def view_icon(size):
    c = Canvas(size, size)
    s = size / 16
    def R(x0, y0, x1, y1, col):
        c.rect(int(x0 * s), int(y0 * s), int((x1 + 1) * s) - 1, int((y1 + 1) * s) - 1, col)
    R(0, 3, 15, 12, (240, 240, 240))
    c.frame(0, int(3 * s), size - 1, int(13 * s) - 1, (90, 90, 90))
    R(1, 4, 5, 11, (0, 0, 180))
    R(6, 4, 10, 11, (0, 210, 0))
    R(7, 6, 9, 10, (0, 0, 250))
    R(11, 4, 14, 11, BLACK)
    R(1, 6, 5, 11, (255, 250, 220))
    R(12, 6, 14, 11, (235, 235, 235))
    return c


def not_initialised_icon():
    c = Canvas(16, 16)
    for y in range(1, 15):
        half = (y - 1) * 7 // 13
        c.rect(8 - half - 1, y, 7 + half + 1, y, YELLOW)
    c.line(0, 15, 15, 15, (150, 110, 0))
    c.rect(7, 5, 8, 10, BLACK)
    c.rect(7, 12, 8, 13, BLACK)
    return c


def marker_cursor(filled):
    c = Canvas(32, 32)
    body = BLACK
    # A vertical marker between two arrows pointing left and right.
    c.rect(15, 8, 16, 23, body)
    for d in range(5):
        c.line(4 + d, 15 - d, 4 + d, 16 + d, body)
        c.line(27 - d, 15 - d, 27 - d, 16 + d, body)
    c.rect(4, 15, 27, 16, body)
    if filled:
        c.rect(12, 6, 19, 8, body)
        c.rect(12, 23, 19, 25, body)
    # A white rim so the pointer shows on dark ground.
    rim = Canvas(32, 32)
    for y in range(32):
        for x in range(32):
            if c.px[y][x][3]:
                continue
            near = any(0 <= x + dx < 32 and 0 <= y + dy < 32 and c.px[y + dy][x + dx][3]
                       for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            if near:
                rim.put(x, y, WHITE)
    rim.blit(c, 0, 0)
    return rim


def stripes():
    c = Canvas(8, 8)
    for y in range(8):
        for x in range(8):
            c.put(x, y, (255, 255, 0) if (x + y) % 8 < 4 else BLACK)
    return c


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'stripes.bmp'), stripes())
    write_bmp(os.path.join(HERE, 'nodes.bmp'), node_images())
    write_bmp(os.path.join(HERE, 'viewbar.bmp'), toolbar_images())
    write_icon(os.path.join(HERE, 'devview.ico'), [view_icon(16), view_icon(32)])
    write_icon(os.path.join(HERE, 'noinit.ico'), [not_initialised_icon()])
    write_icon(os.path.join(HERE, 'marker.cur'), [marker_cursor(False)], kind=2, hotspot=(16, 16))
    write_icon(os.path.join(HERE, 'dragging.cur'), [marker_cursor(True)], kind=2, hotspot=(16, 16))
