#!/usr/bin/env python3
"""Draws the S.M.A.R.T. monitor's tool bar images.

Made for this program (no image is taken from elsewhere); run it again
after changing a picture:  python3 draw-smart-images.py  (writes beside
itself). The drawing helpers are the device-and-partition view's.

  smart.bmp   six tool bar images of 16 x 16 (260): start, pause, stop,
              refresh, preferences, all devices
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    'partition_images', os.path.join(HERE, '..', '..', 'partitions', 'res', 'draw-images.py'))
draw = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw)

GREEN = (30, 150, 50)
BLUE = (40, 80, 190)
RED = (200, 40, 40)
GREY = (110, 110, 110)
SILVER = (180, 180, 180)


def toolbar_images():
    c = draw.Canvas(96, 16)
    # start: a triangle pointing right
    for i in range(6):
        c.line(4 + i, 3 + i, 4 + i, 12 - i, GREEN)
    # pause: two bars
    c.rect(16 + 4, 3, 16 + 6, 12, BLUE)
    c.rect(16 + 9, 3, 16 + 11, 12, BLUE)
    # stop: a square
    c.rect(32 + 3, 3, 32 + 12, 12, RED)
    # refresh: a round arrow
    x = 48
    c.frame(x + 3, 3, x + 12, 12, GREEN)
    c.rect(x + 10, 2, x + 13, 4, (255, 0, 255))
    c.line(x + 9, 1, x + 12, 3, GREEN)
    c.line(x + 9, 5, x + 12, 3, GREEN)
    # preferences: a spanner-like bar with a head
    x = 64
    c.line(x + 3, 12, x + 10, 5, GREY)
    c.line(x + 4, 12, x + 11, 5, GREY)
    c.disc(x + 11, 4, 2, GREY)
    # all devices: two disks
    x = 80
    for y in (2, 9):
        c.rect(x + 2, y, x + 13, y + 4, SILVER)
        c.frame(x + 2, y, x + 13, y + 4, GREY)
        c.put(x + 11, y + 2, GREEN)
    return c


if __name__ == '__main__':
    draw.write_bmp(os.path.join(HERE, 'smart.bmp'), toolbar_images())
