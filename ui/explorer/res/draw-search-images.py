#!/usr/bin/env python3
"""Draws the search results' tool bar images and the document tabs' images.

Made for this program (no image is taken from elsewhere); run it again
after changing a picture:  python3 draw-search-images.py  (writes beside
itself). The drawing helpers are the device-and-partition view's.

  search.bmp  five tool bar images of 16 x 16 (270): back, search again,
              information, close, recover
  tabs.bmp    twelve tab images of 16 x 16 (232, and 233 for masked image
              lists): 5 search results, 9-11 the monitor's running,
              refreshing and idle states; the others a plain page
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
YELLOW = (240, 200, 60)


def lens(c, x):
    c.disc(x + 6, 6, 4, GREY)
    c.disc(x + 6, 6, 3, (200, 225, 250))
    c.line(x + 9, 9, x + 13, 13, GREY)
    c.line(x + 10, 9, x + 14, 13, GREY)


def toolbar_images():
    c = draw.Canvas(80, 16)
    # back: an arrow pointing left
    for i in range(5):
        c.line(2 + i, 7 - i, 2 + i, 8 + i, GREEN)
    c.rect(7, 6, 13, 9, GREEN)
    # search again: a lens
    lens(c, 16)
    # information: an "i" in a blue disc
    x = 32
    c.disc(x + 8, 8, 6, BLUE)
    c.rect(x + 7, 4, x + 8, 5, (255, 255, 255))
    c.rect(x + 7, 7, x + 8, 12, (255, 255, 255))
    # close: a red cross
    x = 48
    for d in range(2):
        c.line(x + 3 + d, 3, x + 12 + d, 12, RED)
        c.line(x + 12 + d, 3, x + 3 + d, 12, RED)
    # recover: a page with a green arrow out of it
    x = 64
    c.rect(x + 2, 2, x + 10, 14, (255, 255, 255))
    c.frame(x + 2, 2, x + 10, 14, GREY)
    c.rect(x + 8, 7, x + 13, 9, GREEN)
    for i in range(3):
        c.line(x + 13 - i + 2, 8 - i, x + 13 - i + 2, 8 + i, GREEN)
    return c


def tab_images():
    strip = draw.Canvas(16 * 12, 16)
    for i in range(12):
        c = draw.Canvas(16, 16)
        if i == 5:
            lens(c, 0)
        elif i in (9, 10, 11):
            c.rect(2, 3, 13, 12, (170, 170, 170))
            c.frame(2, 3, 13, 12, GREY)
            c.disc(10, 9, 2, {9: GREEN, 10: YELLOW, 11: GREY}[i])
        else:
            draw.page(c)
        strip.blit(c, 16 * i, 0)
    return strip


if __name__ == '__main__':
    draw.write_bmp(os.path.join(HERE, 'search.bmp'), toolbar_images())
    draw.write_bmp(os.path.join(HERE, 'tabs.bmp'), tab_images())
