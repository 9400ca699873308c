#!/usr/bin/env python3
"""Draws the explorer windows' bitmaps and icons.

Made for this program (no image is taken from elsewhere); run it again
after changing a picture:  python3 draw-images.py  (writes beside itself).
The drawing helpers are the device-and-partition view's.

  expander.bmp   the tree's expander boxes, 2 images of 15 x 15 (238):
                 collapsed (plus), expanded (minus)
  tree.ico       the explorer tree pane's small icon (120)
  list.ico       the explorer list pane's small icon (111)
  toolbar.bmp    the explorer window's 18 tool bar images of 16 x 16 (245):
                 scan, low level scan, deleted partitions, recover,
                 properties, hex edit, three blanks, scan, virtual copy,
                 edit partition, restore, add virtual partition, exclude,
                 filter, resume, disk image
  filter.bmp     the filter bar's 5 images of 16 x 16 (235): apply, show
                 all, show existing, show deleted, reset
  filter16.bmp   the same for 16-colour displays (236)
  filter-disabled.bmp  their greyed variants (237)
  properties.ico the properties pane's small icon (126)
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    'partition_images', os.path.join(HERE, '..', '..', 'partitions', 'res', 'draw-images.py'))
draw = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw)

GREY = (128, 128, 128)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
BLUE = (40, 80, 190)
YELLOW = (240, 200, 60)


def expanders():
    c = draw.Canvas(30, 15)
    for i in range(2):
        x0 = i * 15
        c.rect(x0 + 3, 3, x0 + 11, 11, WHITE)
        c.frame(x0 + 3, 3, x0 + 11, 11, GREY)
        c.line(x0 + 5, 7, x0 + 9, 7, BLACK)
        if i == 0:
            c.line(x0 + 7, 5, x0 + 7, 9, BLACK)
    return c


def tree_icon():
    c = draw.Canvas(16, 16)
    c.rect(1, 1, 6, 4, YELLOW)
    c.line(3, 5, 3, 13, GREY)
    c.line(3, 8, 7, 8, GREY)
    c.line(3, 13, 7, 13, GREY)
    c.rect(8, 6, 14, 10, YELLOW)
    c.rect(8, 11, 14, 15, YELLOW)
    return c


def list_icon():
    c = draw.Canvas(16, 16)
    for y in (2, 6, 10, 14):
        c.rect(1, y - 1, 3, y + 1, BLUE)
        c.line(5, y, 14, y, BLACK)
    return c


def toolbar_images():
    c = draw.Canvas(18 * 16, 16)
    RED = (200, 40, 40)
    GREEN = (40, 160, 60)
    for i in range(18):
        x = i * 16
        if i in (6, 7, 8):
            continue
        if i in (0, 1, 2, 9):  # scans: a magnifier over a disk
            c.rect(x + 1, 9, x + 10, 14, (170, 170, 170))
            c.frame(x + 6, 1, x + 12, 7, BLUE if i != 2 else RED)
            c.line(x + 12, 7, x + 15, 11, BLACK)
            if i == 1:
                c.line(x + 2, 11, x + 9, 11, BLACK)
        elif i == 3:  # recover: an arrow out of a folder
            c.rect(x + 1, 6, x + 11, 14, YELLOW)
            c.line(x + 8, 1, x + 14, 1, GREEN)
            c.line(x + 14, 1, x + 14, 7, GREEN)
            c.line(x + 6, 9, x + 14, 1, GREEN)
        elif i == 4:  # properties: a sheet with lines
            c.rect(x + 2, 1, x + 13, 14, WHITE)
            c.frame(x + 2, 1, x + 13, 14, BLACK)
            for y in (4, 7, 10):
                c.line(x + 4, y, x + 11, y, BLUE)
        elif i == 5:  # hex: rows of digits
            for y in (2, 6, 10):
                c.rect(x + 1, y, x + 3, y + 2, BLACK)
                c.rect(x + 6, y, x + 8, y + 2, BLUE)
                c.rect(x + 11, y, x + 13, y + 2, BLACK)
        elif i in (10, 13):  # virtual copy, add virtual partition: a disk and a plus
            c.rect(x + 1, 5, x + 11, 12, (170, 170, 170))
            c.line(x + 13, 1, x + 13, 7, GREEN)
            c.line(x + 10, 4, x + 15, 4, GREEN)
        elif i in (11, 12):  # edit, restore: a partition bar
            c.rect(x + 1, 5, x + 14, 11, WHITE)
            c.frame(x + 1, 5, x + 14, 11, BLACK)
            c.rect(x + 2, 6, x + 7, 10, BLUE if i == 11 else GREEN)
        elif i == 14:  # exclude: a cross
            c.line(x + 2, 2, x + 13, 13, RED)
            c.line(x + 13, 2, x + 2, 13, RED)
        elif i == 15:  # filter: a funnel
            for y in range(2, 9):
                c.line(x + y - 1, y, x + 16 - y, y, BLUE)
            c.rect(x + 7, 9, x + 8, 14, BLUE)
        elif i == 16:  # resume: a play mark
            for y in range(3, 14):
                c.line(x + 4, y, x + 4 + 2 * (5 - abs(y - 8)), y, GREEN)
        elif i == 17:  # disk image: a disk and a page
            c.rect(x + 1, 8, x + 9, 14, (170, 170, 170))
            c.rect(x + 8, 1, x + 14, 9, WHITE)
            c.frame(x + 8, 1, x + 14, 9, BLACK)
    return c


def filter_images(grey=False):
    c = draw.Canvas(5 * 16, 16)
    RED = (200, 40, 40)
    GREEN = (40, 160, 60)

    def col(rgb):
        if not grey:
            return rgb
        v = (rgb[0] + rgb[1] + rgb[2]) // 3
        v = 128 + v // 3
        return (v, v, v)

    for i in range(5):
        x = i * 16
        # a funnel on every image but the reset
        if i != 4:
            for y in range(1, 7):
                c.line(x + y - 1, y, x + 14 - y, y, col(BLUE))
            c.rect(x + 6, 7, x + 7, 12, col(BLUE))
        if i == 0:  # apply: a tick
            c.line(x + 9, 11, x + 11, 13, col(GREEN))
            c.line(x + 11, 13, x + 15, 8, col(GREEN))
        elif i == 1:  # all: two pages
            c.rect(x + 9, 8, x + 14, 14, col(WHITE))
            c.frame(x + 9, 8, x + 14, 14, col(BLACK))
            c.frame(x + 11, 10, x + 15, 15, col(BLACK))
        elif i == 2:  # existing: a page
            c.rect(x + 9, 8, x + 14, 15, col(WHITE))
            c.frame(x + 9, 8, x + 14, 15, col(BLACK))
        elif i == 3:  # deleted: a crossed page
            c.rect(x + 9, 8, x + 14, 15, col(WHITE))
            c.frame(x + 9, 8, x + 14, 15, col(BLACK))
            c.line(x + 9, 8, x + 14, 15, col(RED))
            c.line(x + 14, 8, x + 9, 15, col(RED))
        elif i == 4:  # reset: a round arrow
            c.frame(x + 3, 3, x + 12, 12, col(BLUE))
            c.rect(x + 10, 1, x + 14, 4, col(BLUE))
    return c


def properties_icon():
    c = draw.Canvas(16, 16)
    c.rect(2, 1, 13, 14, WHITE)
    c.frame(2, 1, 13, 14, BLACK)
    for y in (4, 7, 10):
        c.rect(4, y, 5, y + 1, BLUE)
        c.line(7, y, 11, y, BLACK)
    return c


if __name__ == '__main__':
    draw.write_bmp(os.path.join(HERE, 'expander.bmp'), expanders())
    draw.write_icon(os.path.join(HERE, 'tree.ico'), [tree_icon()])
    draw.write_icon(os.path.join(HERE, 'list.ico'), [list_icon()])
    draw.write_bmp(os.path.join(HERE, 'toolbar.bmp'), toolbar_images())
    draw.write_bmp(os.path.join(HERE, 'filter.bmp'), filter_images())
    draw.write_bmp(os.path.join(HERE, 'filter16.bmp'), filter_images())
    draw.write_bmp(os.path.join(HERE, 'filter-disabled.bmp'), filter_images(grey=True))
    draw.write_icon(os.path.join(HERE, 'properties.ico'), [properties_icon()])
