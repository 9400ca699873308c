#!/usr/bin/env python3
"""Draws the explorer windows' bitmaps and icons.

Made for this program (no image is taken from elsewhere); run it again
after changing a picture:  python3 draw-images.py  (writes beside itself).
The drawing helpers are the device-and-partition view's.

  expander.bmp   the tree's expander boxes, 2 images of 15 x 15 (238):
                 collapsed (plus), expanded (minus)
  tree.ico       the explorer tree pane's small icon (120)
  list.ico       the explorer list pane's small icon (111)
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


if __name__ == '__main__':
    draw.write_bmp(os.path.join(HERE, 'expander.bmp'), expanders())
    draw.write_icon(os.path.join(HERE, 'tree.ico'), [tree_icon()])
    draw.write_icon(os.path.join(HERE, 'list.ico'), [list_icon()])
