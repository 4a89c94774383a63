#!/usr/bin/env python3
"""Draws the pictures of the media gallery page (add, delete, remove mark,
download, full-screen on and off, arrow, empty gallery) with the canvas of
tools/drawicons and writes them as PNG files under qml/assets.

Run from the repository root: python3 tools/drawgalleryicons/drawgalleryicons.py
The files are committed; run this again only after changing a drawing."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "drawicons"))
from drawicons import Canvas, BLUE, DARK, GREY, RED  # noqa: E402


def corners(c, s, inward, color):
    """Four corner brackets of a square of size s; inward points them at the centre."""
    m, l, w = s * 0.15, s * 0.2, s * 0.1
    for sx in (0, 1):
        for sy in (0, 1):
            x = m if sx == 0 else s - m
            y = m if sy == 0 else s - m
            dx = l if sx == 0 else -l
            dy = l if sy == 0 else -l
            if inward:
                x, y = x + dx * 0.9, y + dy * 0.9
                dx, dy = -dx, -dy
            c.line(x, y, x + dx, y, w, color)
            c.line(x, y, x, y + dy, w, color)


def draw_all(root):
    q = os.path.join(root, "qml", "assets")
    g = os.path.join(q, "gallery")

    c = Canvas(12, 12); c.line(2.5, 2.5, 9.5, 9.5, 2, RED); c.line(9.5, 2.5, 2.5, 9.5, 2, RED)
    c.save(os.path.join(q, "x-mark-12.png"))

    c = Canvas(16, 16); c.line(8, 2, 8, 14, 2.4, DARK); c.line(2, 8, 14, 8, 2.4, DARK)
    c.save(os.path.join(q, "add-16.png"))

    c = Canvas(16, 16)
    c.rect(2, 3, 14, 4.5, DARK); c.rect(6, 1, 10, 3, DARK)
    c.polygon([(3.5, 5.5), (12.5, 5.5), (11.5, 15), (4.5, 15)], DARK)
    for x in (6, 8, 10):
        c.line(x, 7, x, 13.5, 0.9, (255, 255, 255, 255))
    c.save(os.path.join(q, "trash-5-16.png"))

    c = Canvas(20, 20)
    c.line(10, 2, 10, 12, 2.4, DARK); c.polygon([(5, 9), (15, 9), (10, 14.5)], DARK)
    c.rect(2, 13, 3.5, 18, DARK); c.rect(16.5, 13, 18, 18, DARK); c.rect(2, 16.5, 18, 18, DARK)
    c.save(os.path.join(q, "data-transfer-download-20.png"))

    c = Canvas(24, 24); corners(c, 24, False, DARK); c.save(os.path.join(g, "fullscreen-enter-24.png"))
    c = Canvas(24, 24); corners(c, 24, True, DARK); c.save(os.path.join(g, "fullscreen-exit-24.png"))

    c = Canvas(24, 24)
    c.line(8.5, 4, 16, 12, 3, DARK); c.line(16, 12, 8.5, 20, 3, DARK)
    c.save(os.path.join(g, "arrow-24-24.png"))

    c = Canvas(48, 48)
    c.rect(3, 8, 45, 40, GREY); c.rect(6, 11, 42, 37, (250, 250, 250, 255))
    c.polygon([(8, 35), (19, 20), (27, 30), (32, 25), (40, 35)], BLUE); c.circle(33, 17, 3.5, (240, 190, 30, 255))
    c.save(os.path.join(g, "image-48.png"))


if __name__ == "__main__":
    draw_all(os.getcwd())
