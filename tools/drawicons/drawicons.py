#!/usr/bin/env python3
"""Draws the small pictures of the object list, its toolbar and the object
summary, and the object icons the demo server hands out, from simple shapes
and writes them as PNG files.

Run from the repository root: python3 tools/drawicons/drawicons.py
The files are committed; run this again only after changing a drawing."""
import math
import os
import struct
import zlib

SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def _cover(self, inside, color):
        r, g, b, a = color
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                sa = a / 255.0 * hits / (SS * SS)
                dr, dg, db, da = self.px[y][x]
                da_f = da / 255.0
                oa = sa + da_f * (1 - sa)
                if oa <= 0:
                    continue

                def mix(s, d):
                    return int(round((s * sa + d * da_f * (1 - sa)) / oa))
                self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(oa * 255)))

    def rect(self, x0, y0, x1, y1, color):
        self._cover(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, color)

    def circle(self, cx, cy, r, color):
        self._cover(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color)

    def ring(self, cx, cy, r, width, color):
        self._cover(lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color)

    def polygon(self, pts, color):
        def inside(x, y):
            c = False
            n = len(pts)
            for i in range(n):
                xa, ya = pts[i]
                xb, yb = pts[(i + 1) % n]
                if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                    c = not c
            return c
        self._cover(inside, color)

    def line(self, xa, ya, xb, yb, width, color):
        dx, dy = xb - xa, yb - ya
        length2 = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / length2))
            px, py = xa + t * dx, ya + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2.0) ** 2
        self._cover(inside, color)

    def save(self, path):
        raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in self.px)

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


BLUE = (12, 69, 125, 255)
ORANGE = (232, 112, 42, 255)
GREEN = (46, 160, 67, 255)
RED = (210, 40, 40, 255)
GREY = (128, 128, 128, 255)
DARK = (60, 60, 60, 255)
YELLOW = (240, 190, 30, 255)
WHITE = (255, 255, 255, 255)


def arrow_right(c, w, h, color):
    c.polygon([(w * 0.3, h * 0.2), (w * 0.75, h * 0.5), (w * 0.3, h * 0.8)], color)


def car(c, color, s=12):
    c.rect(s * 0.08, s * 0.45, s * 0.92, s * 0.75, color)
    c.polygon([(s * 0.25, s * 0.45), (s * 0.35, s * 0.2), (s * 0.68, s * 0.2), (s * 0.78, s * 0.45)], color)
    c.circle(s * 0.28, s * 0.8, s * 0.12, DARK)
    c.circle(s * 0.72, s * 0.8, s * 0.12, DARK)


def clock(c, color, s=12):
    c.ring(s / 2, s / 2, s * 0.46, s * 0.12, color)
    c.line(s / 2, s / 2, s / 2, s * 0.22, 1.2, color)
    c.line(s / 2, s / 2, s * 0.72, s / 2, 1.2, color)


def star(c, cx, cy, r, color):
    pts = []
    for i in range(10):
        rad = r if i % 2 == 0 else r * 0.45
        ang = -math.pi / 2 + i * math.pi / 5
        pts.append((cx + rad * math.cos(ang), cy + rad * math.sin(ang)))
    c.polygon(pts, color)


def padlock(c, ox, oy, s, color):
    c.ring(ox + s / 2, oy + s * 0.38, s * 0.28, s * 0.1, color)
    c.rect(ox + s * 0.15, oy + s * 0.45, ox + s * 0.85, oy + s * 0.95, color)


def object_icons(folder):
    """The demo server's "devices" icon set: file names are the icon ids, and
    0.png is the picture a client shows for an object without a usable icon."""
    s = 32
    c = Canvas(s, s)
    c.circle(16, 13, 10, GREY); c.polygon([(7.5, 18), (24.5, 18), (16, 30)], GREY); c.circle(16, 13, 4, WHITE)
    c.save(os.path.join(folder, "0.png"))

    c = Canvas(s, s); car(c, BLUE, s); c.save(os.path.join(folder, "1.png"))

    c = Canvas(s, s)
    c.rect(2, 8, 20, 24, ORANGE)
    c.polygon([(21, 12), (26, 12), (30, 18), (30, 24), (21, 24)], ORANGE)
    c.rect(23, 13.5, 26, 17.5, WHITE)
    for x in (7, 15, 25):
        c.circle(x, 25.5, 3.5, DARK)
    c.save(os.path.join(folder, "2.png"))

    c = Canvas(s, s)
    c.rect(2, 7, 30, 24, GREEN)
    for x in (4, 11, 18):
        c.rect(x, 9.5, x + 5, 15, WHITE)
    c.rect(25, 9.5, 28, 22, WHITE)
    for x in (8, 24):
        c.circle(x, 25, 3.5, DARK)
    c.save(os.path.join(folder, "3.png"))

    c = Canvas(s, s)
    c.circle(16, 7, 5, RED)
    c.polygon([(9, 14), (23, 14), (25, 24), (7, 24)], RED)
    c.rect(10.5, 23, 14.5, 31, RED); c.rect(17.5, 23, 21.5, 31, RED)
    c.save(os.path.join(folder, "4.png"))


def draw_all(root):
    q = os.path.join(root, "qml", "assets")
    i = os.path.join(root, "img")

    c = Canvas(25, 20); arrow_right(c, 25, 20, BLUE); c.save(os.path.join(q, "arrow-25-20.png"))
    c = Canvas(8, 12); c.polygon([(1, 2), (7, 6), (1, 10)], GREY); c.save(os.path.join(q, "arrow-25-12.png"))

    c = Canvas(12, 12); car(c, GREY); c.save(os.path.join(q, "devices_list", "device_passive.png"))
    c = Canvas(12, 12); car(c, GREEN); c.save(os.path.join(q, "devices_list", "device_active.png"))
    c = Canvas(12, 12); clock(c, GREY); c.save(os.path.join(q, "devices_list", "time_passive.png"))
    c = Canvas(12, 12); clock(c, BLUE); c.save(os.path.join(q, "devices_list", "time_active.png"))

    c = Canvas(20, 22); c.circle(10, 11, 9, RED); c.rect(4, 9.5, 16, 12.5, WHITE); c.save(os.path.join(q, "block.png"))
    c = Canvas(20, 20)
    c.ring(6, 10, 4.5, 2, ORANGE); c.line(10, 10, 18, 10, 2, ORANGE); c.line(16, 10, 16, 14, 2, ORANGE)
    c.save(os.path.join(q, "keys.png"))
    c = Canvas(20, 20)
    c.line(4, 16, 13, 7, 3, DARK); c.ring(14.5, 5.5, 4, 2, DARK)
    c.save(os.path.join(q, "repair.png"))
    for path in (os.path.join(q, "hidden-20.png"), os.path.join(i, "hidden-20.png")):
        c = Canvas(20, 20)
        c.polygon([(1, 10), (10, 4), (19, 10), (10, 16)], DARK); c.circle(10, 10, 3, WHITE)
        c.line(3, 17, 17, 3, 2, RED)
        c.save(path)

    c = Canvas(12, 22); star(c, 6, 11, 5.8, YELLOW); c.save(os.path.join(q, "star.png"))
    c = Canvas(12, 22)
    c.rect(1.5, 5, 10.5, 17, BLUE); c.rect(3, 6.5, 9, 15.5, WHITE)
    for y in (8.5, 11, 13.5):
        c.line(4, y, 8, y, 1, BLUE)
    c.save(os.path.join(q, "docs.png"))

    c = Canvas(12, 12); c.polygon([(1, 3), (11, 6), (1, 9), (3.5, 6)], GREEN); c.save(os.path.join(q, "arrow-green-12.png"))
    c = Canvas(12, 12)
    c.rect(0.5, 0.5, 11.5, 11.5, BLUE); c.rect(4, 2.5, 5.5, 9.5, WHITE)
    c.ring(5.5, 4.8, 2.7, 1.5, WHITE); c.save(os.path.join(q, "park-12.png"))

    c = Canvas(12, 12)
    c.polygon([(6, 0.5), (11.5, 11), (0.5, 11)], RED); c.rect(5.3, 4, 6.7, 7.5, WHITE); c.rect(5.3, 8.5, 6.7, 9.7, WHITE)
    c.save(os.path.join(q, "devices_list", "alarm.png"))
    c = Canvas(12, 12); padlock(c, 0, 0, 12, RED); c.save(os.path.join(q, "devices_list", "engine_lock.png"))
    c = Canvas(12, 12)
    c.polygon([(6, 0.5), (11, 2.5), (10, 8), (6, 11.5), (2, 8), (1, 2.5)], BLUE)
    c.save(os.path.join(q, "devices_list", "guard.png"))
    c = Canvas(12, 12)
    c.ring(4, 6, 3.5, 1.8, GREEN); c.line(7, 6, 11.5, 6, 1.8, GREEN); c.line(10, 6, 10, 9, 1.5, GREEN)
    c.save(os.path.join(q, "devices_list", "ignition_key1.png"))
    c = Canvas(12, 12)
    c.rect(4, 4, 8, 8, BLUE); c.rect(0.5, 4.8, 3.5, 7.2, GREY); c.rect(8.5, 4.8, 11.5, 7.2, GREY)
    c.line(6, 8, 6, 11, 1, BLUE)
    c.save(os.path.join(q, "satellite-12.png"))
    c = Canvas(12, 12)
    c.ring(6, 7, 5.5, 1.4, DARK); c.line(6, 7, 9, 3.5, 1.4, RED)
    c.save(os.path.join(q, "devices_list", "speedometer.png"))
    c = Canvas(12, 12)
    c.polygon([(6, 0.5), (10, 6.5), (2, 6.5)], BLUE); c.circle(6, 7.5, 4, BLUE)
    c.save(os.path.join(q, "devices_list", "fuel.png"))
    c = Canvas(12, 12)
    c.rect(4.8, 0.8, 7.2, 8, RED); c.circle(6, 9, 2.7, RED)
    c.save(os.path.join(q, "temperature-2-12.png"))
    c = Canvas(12, 12)
    c.rect(0.5, 3, 11.5, 11, DARK); c.rect(2, 1.5, 4, 3, DARK); c.rect(8, 1.5, 10, 3, DARK)
    c.line(2.5, 7, 5, 7, 1, WHITE); c.line(7, 7, 9.5, 7, 1, WHITE); c.line(8.25, 5.8, 8.25, 8.2, 1, WHITE)
    c.save(os.path.join(q, "devices_list", "bat.png"))
    c = Canvas(12, 12)
    c.rect(0.5, 3, 11.5, 9, DARK)
    for x in (2, 5, 8):
        c.rect(x, 4.5, x + 2, 7.5, WHITE)
    c.save(os.path.join(q, "odometer.png"))
    c = Canvas(12, 12)
    c.rect(3, 1, 9, 6, DARK); c.line(6, 6, 6, 11, 2, GREY); c.circle(6, 10.5, 1.3, GREY)
    c.save(os.path.join(q, "piston.png"))

    c = Canvas(16, 16); c.ring(6.5, 6.5, 5, 1.8, DARK); c.line(10, 10, 15, 15, 2.5, DARK); c.save(os.path.join(i, "search-16.png"))
    c = Canvas(16, 16); c.polygon([(1, 2), (15, 2), (9.5, 8.5), (9.5, 14), (6.5, 12.5), (6.5, 8.5)], BLUE); c.save(os.path.join(i, "filter.png"))
    c = Canvas(16, 16)
    c.polygon([(1.5, 5.5), (5, 5.5), (9, 2), (9, 14), (5, 10.5), (1.5, 10.5)], DARK)
    c.ring(9, 8, 4.5, 1.2, DARK)
    c.save(os.path.join(i, "sound-16.png"))
    c = Canvas(16, 16)
    c.rect(1.5, 9, 4.5, 15, ORANGE); c.rect(6.5, 5, 9.5, 15, BLUE); c.rect(11.5, 2, 14.5, 15, GREEN)
    c.save(os.path.join(i, "infograph-16.png"))
    c = Canvas(64, 64)
    c.rect(2, 8, 62, 56, (220, 220, 220, 255)); c.rect(4, 10, 60, 54, (245, 245, 245, 255))
    c.polygon([(8, 50), (24, 28), (34, 40), (42, 32), (56, 50)], GREY); c.circle(46, 20, 5, GREY)
    c.line(10, 14, 54, 50, 3, RED)
    c.save(os.path.join(i, "no-preview.png"))

    object_icons(os.path.join(root, "tools", "demoserver", "www", "images", "devices"))


if __name__ == "__main__":
    draw_all(os.getcwd())
