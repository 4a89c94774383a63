#!/usr/bin/env python3
"""Draws the small pictures of the program (menus, buttons, lists, dialogs),
the pictures it reads from its working folder ("images/..."), and the object
icons the demo server hands out, from simple shapes and writes them as PNG
(and a few SVG) files.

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

    def arc(self, cx, cy, r, width, start, end, color):
        """A ring from angle start to end (degrees, counter-clockwise from
        3 o'clock with y pointing down the picture, as on a clock face seen
        in a mirror: 90 is up)."""
        def inside(x, y):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if not (r - width) ** 2 <= d2 <= r * r:
                return False
            a = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return (a - start) % 360 <= (end - start) % 360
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
LIGHT_BLUE = (110, 160, 225, 255)
PALE_BLUE = (12, 69, 125, 70)
FOLDER = (238, 184, 64, 255)
FOLDER_DARK = (196, 140, 30, 255)
PAPER = (250, 250, 250, 255)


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


def right_arrow(c, s, color, shaft=0.18):
    """An arrow across the picture pointing right."""
    c.rect(s * 0.1, s * (0.5 - shaft / 2), s * 0.55, s * (0.5 + shaft / 2), color)
    c.polygon([(s * 0.5, s * 0.15), (s * 0.92, s * 0.5), (s * 0.5, s * 0.85)], color)


def up_arrow(c, s, color, shaft=0.22):
    c.rect(s * (0.5 - shaft / 2), s * 0.45, s * (0.5 + shaft / 2), s * 0.92, color)
    c.polygon([(s * 0.12, s * 0.5), (s * 0.5, s * 0.06), (s * 0.88, s * 0.5)], color)


def down_arrow(c, s, color, shaft=0.22, top=0.06, bottom=0.92):
    span = bottom - top
    c.rect(s * (0.5 - shaft / 2), s * top, s * (0.5 + shaft / 2), s * (top + span * 0.55), color)
    c.polygon([(s * 0.12, s * (top + span * 0.5)), (s * 0.5, s * bottom), (s * 0.88, s * (top + span * 0.5))], color)


def chevrons(c, s, color, pointing_right=True):
    """Two chevrons side by side (a double arrow)."""
    for x in (0.12, 0.5):
        pts = [(x, 0.2), (x + 0.18, 0.2), (x + 0.4, 0.5), (x + 0.18, 0.8), (x, 0.8), (x + 0.22, 0.5)]
        if not pointing_right:
            pts = [(1 - px, py) for px, py in pts]
        c.polygon([(px * s, py * s) for px, py in pts], color)


def cross(c, cx, cy, r, width, color):
    c.line(cx - r, cy - r, cx + r, cy + r, width, color)
    c.line(cx - r, cy + r, cx + r, cy - r, width, color)


def plus(c, cx, cy, r, width, color):
    c.rect(cx - r, cy - width / 2, cx + r, cy + width / 2, color)
    c.rect(cx - width / 2, cy - r, cx + width / 2, cy + r, color)


def magnifier(c, s, color):
    c.ring(s * 0.4, s * 0.4, s * 0.32, s * 0.12, color)
    c.line(s * 0.62, s * 0.62, s * 0.93, s * 0.93, s * 0.16, color)


def pencil(c, xa, ya, xb, yb, width):
    """A pencil from its back end (xa, ya) to its tip (xb, yb)."""
    dx, dy = xb - xa, yb - ya
    c.line(xa, ya, xa + dx * 0.72, ya + dy * 0.72, width, ORANGE)
    c.line(xa, ya, xa + dx * 0.12, ya + dy * 0.12, width, RED)
    n = math.hypot(dx, dy) or 1
    ox, oy = -dy / n * width / 2, dx / n * width / 2
    bx, by = xa + dx * 0.72, ya + dy * 0.72
    c.polygon([(bx + ox, by + oy), (xb, yb), (bx - ox, by - oy)], (235, 205, 160, 255))
    c.polygon([(xa + dx * 0.9 + ox * 0.35, ya + dy * 0.9 + oy * 0.35), (xb, yb),
               (xa + dx * 0.9 - ox * 0.35, ya + dy * 0.9 - oy * 0.35)], DARK)


def folder(c, s, oy=0.0):
    c.rect(s * 0.06, s * (0.2 + oy), s * 0.42, s * (0.34 + oy), FOLDER_DARK)
    c.rect(s * 0.06, s * (0.3 + oy), s * 0.94, s * (0.86 + oy), FOLDER)
    c.rect(s * 0.06, s * (0.3 + oy), s * 0.94, s * (0.36 + oy), FOLDER_DARK)


def floppy(c, s, color=BLUE):
    c.polygon([(s * 0.08, s * 0.08), (s * 0.78, s * 0.08), (s * 0.92, s * 0.22), (s * 0.92, s * 0.92),
               (s * 0.08, s * 0.92)], color)
    c.rect(s * 0.26, s * 0.08, s * 0.7, s * 0.36, PAPER)
    c.rect(s * 0.54, s * 0.12, s * 0.64, s * 0.32, color)
    c.rect(s * 0.2, s * 0.54, s * 0.8, s * 0.92, PAPER)
    c.line(s * 0.3, s * 0.66, s * 0.7, s * 0.66, max(1.0, s * 0.06), GREY)
    c.line(s * 0.3, s * 0.8, s * 0.7, s * 0.8, max(1.0, s * 0.06), GREY)


def info_sign(c, s, color=BLUE):
    c.circle(s / 2, s / 2, s * 0.47, color)
    c.circle(s / 2, s * 0.27, s * 0.09, WHITE)
    c.rect(s * 0.42, s * 0.42, s * 0.58, s * 0.78, WHITE)


def open_padlock(c, ox, oy, s, color):
    c.arc(ox + s * 0.62, oy + s * 0.36, s * 0.26, s * 0.1, 0, 180, color)
    c.rect(ox + s * 0.78, oy + s * 0.36, ox + s * 0.88, oy + s * 0.5, color)
    c.rect(ox + s * 0.08, oy + s * 0.45, ox + s * 0.72, oy + s * 0.95, color)


def closed_padlock(c, ox, oy, s, color):
    c.arc(ox + s / 2, oy + s * 0.38, s * 0.28, s * 0.1, 0, 180, color)
    c.rect(ox + s * 0.22, oy + s * 0.36, ox + s * 0.32, oy + s * 0.5, color)
    c.rect(ox + s * 0.68, oy + s * 0.36, ox + s * 0.78, oy + s * 0.5, color)
    c.rect(ox + s * 0.15, oy + s * 0.45, ox + s * 0.85, oy + s * 0.95, color)
    c.rect(ox + s * 0.46, oy + s * 0.6, ox + s * 0.54, oy + s * 0.8, WHITE)


def wrench(c, s, color):
    c.line(s * 0.16, s * 0.84, s * 0.6, s * 0.4, s * 0.16, color)
    # The head's ring is open towards the upper right: the jaw.
    c.arc(s * 0.68, s * 0.32, s * 0.26, s * 0.12, 75, 15, color)


def key(c, s, color):
    c.ring(s * 0.3, s * 0.5, s * 0.22, s * 0.1, color)
    c.line(s * 0.5, s * 0.5, s * 0.94, s * 0.5, s * 0.1, color)
    c.line(s * 0.82, s * 0.5, s * 0.82, s * 0.7, s * 0.1, color)
    c.line(s * 0.68, s * 0.5, s * 0.68, s * 0.66, s * 0.1, color)


def gauge(c, s, needle=RED):
    c.arc(s / 2, s * 0.6, s * 0.46, s * 0.12, -20, 200, DARK)
    for ang in (160, 120, 90, 60, 20):
        a = math.radians(ang)
        c.line(s / 2 + math.cos(a) * s * 0.24, s * 0.6 - math.sin(a) * s * 0.24,
               s / 2 + math.cos(a) * s * 0.3, s * 0.6 - math.sin(a) * s * 0.3, max(1.0, s * 0.06), GREY)
    c.line(s / 2, s * 0.6, s * 0.74, s * 0.3, max(1.0, s * 0.09), needle)
    c.circle(s / 2, s * 0.6, s * 0.09, DARK)


def gear(c, s, color):
    cx = cy = s / 2
    for i in range(8):
        a = i * math.pi / 4
        c.line(cx, cy, cx + math.cos(a) * s * 0.46, cy + math.sin(a) * s * 0.46, s * 0.18, color)
    c.circle(cx, cy, s * 0.34, color)
    c.circle(cx, cy, s * 0.14, WHITE)


def sync_arrows(c, s, color):
    w = s * 0.13
    c.arc(s / 2, s / 2, s * 0.4, w, 20, 160, color)
    c.arc(s / 2, s / 2, s * 0.4, w, 200, 340, color)
    r = s * 0.4 - w / 2
    for ang, turn in ((20, -1), (200, -1)):
        a = math.radians(ang)
        px, py = s / 2 + math.cos(a) * r, s / 2 - math.sin(a) * r
        tx, ty = -math.sin(a) * turn, -math.cos(a) * turn
        nx, ny = math.cos(a), -math.sin(a)
        k = s * 0.2
        c.polygon([(px + nx * k, py + ny * k), (px - nx * k, py - ny * k), (px + tx * k * 1.2, py + ty * k * 1.2)], color)


def clock_face(c, s, color, hand=DARK):
    c.circle(s / 2, s / 2, s * 0.47, color)
    c.circle(s / 2, s / 2, s * 0.36, WHITE)
    c.line(s / 2, s / 2, s / 2, s * 0.24, max(1.0, s * 0.09), hand)
    c.line(s / 2, s / 2, s * 0.72, s / 2, max(1.0, s * 0.09), hand)


def calendar(c, s):
    c.rect(s * 0.06, s * 0.14, s * 0.94, s * 0.94, GREY)
    c.rect(s * 0.06, s * 0.14, s * 0.94, s * 0.36, RED)
    c.rect(s * 0.14, s * 0.42, s * 0.86, s * 0.86, WHITE)
    for x in (0.2, 0.44, 0.68):
        for y in (0.48, 0.68):
            c.rect(s * x, s * y, s * (x + 0.12), s * (y + 0.12), GREY)
    c.rect(s * 0.24, s * 0.04, s * 0.34, s * 0.22, DARK)
    c.rect(s * 0.66, s * 0.04, s * 0.76, s * 0.22, DARK)


def envelope(c, s):
    c.rect(s * 0.04, s * 0.2, s * 0.96, s * 0.82, BLUE)
    c.rect(s * 0.1, s * 0.26, s * 0.9, s * 0.76, PAPER)
    c.line(s * 0.1, s * 0.28, s * 0.5, s * 0.56, max(1.0, s * 0.08), BLUE)
    c.line(s * 0.9, s * 0.28, s * 0.5, s * 0.56, max(1.0, s * 0.08), BLUE)


def document(c, s, lines=3):
    c.polygon([(s * 0.16, s * 0.04), (s * 0.64, s * 0.04), (s * 0.86, s * 0.26), (s * 0.86, s * 0.96),
               (s * 0.16, s * 0.96)], GREY)
    c.polygon([(s * 0.22, s * 0.1), (s * 0.6, s * 0.1), (s * 0.8, s * 0.3), (s * 0.8, s * 0.9),
               (s * 0.22, s * 0.9)], PAPER)
    for i in range(lines):
        y = s * (0.42 + i * 0.16)
        c.line(s * 0.32, y, s * 0.7, y, max(1.0, s * 0.07), BLUE)


def bars(c, s):
    c.rect(s * 0.08, s * 0.55, s * 0.3, s * 0.92, ORANGE)
    c.rect(s * 0.39, s * 0.3, s * 0.61, s * 0.92, BLUE)
    c.rect(s * 0.7, s * 0.08, s * 0.92, s * 0.92, GREEN)


def shield(c, s, color):
    c.polygon([(s * 0.5, s * 0.04), (s * 0.92, s * 0.2), (s * 0.84, s * 0.66), (s * 0.5, s * 0.96),
               (s * 0.16, s * 0.66), (s * 0.08, s * 0.2)], color)


def tracker(c, s):
    c.line(s * 0.7, s * 0.36, s * 0.86, s * 0.06, max(1.0, s * 0.09), DARK)
    c.rect(s * 0.16, s * 0.34, s * 0.84, s * 0.94, DARK)
    c.rect(s * 0.24, s * 0.44, s * 0.76, s * 0.7, LIGHT_BLUE)
    c.circle(s * 0.34, s * 0.82, s * 0.06, GREEN)
    c.circle(s * 0.52, s * 0.82, s * 0.06, ORANGE)


def four_way_arrow(c, s, color):
    w = s * 0.12
    c.rect(s * 0.2, s / 2 - w / 2, s * 0.8, s / 2 + w / 2, color)
    c.rect(s / 2 - w / 2, s * 0.2, s / 2 + w / 2, s * 0.8, color)
    h = s * 0.18
    c.polygon([(s / 2, s * 0.02), (s / 2 - h, s * 0.24), (s / 2 + h, s * 0.24)], color)
    c.polygon([(s / 2, s * 0.98), (s / 2 - h, s * 0.76), (s / 2 + h, s * 0.76)], color)
    c.polygon([(s * 0.02, s / 2), (s * 0.24, s / 2 - h), (s * 0.24, s / 2 + h)], color)
    c.polygon([(s * 0.98, s / 2), (s * 0.76, s / 2 - h), (s * 0.76, s / 2 + h)], color)


def split_window(c, s, color):
    c.rect(s * 0.04, s * 0.1, s * 0.96, s * 0.9, color)
    c.rect(s * 0.12, s * 0.3, s * 0.46, s * 0.82, WHITE)
    c.rect(s * 0.54, s * 0.3, s * 0.88, s * 0.82, WHITE)


def line_chart(c, s):
    c.line(s * 0.08, s * 0.06, s * 0.08, s * 0.92, max(1.0, s * 0.08), DARK)
    c.line(s * 0.08, s * 0.92, s * 0.96, s * 0.92, max(1.0, s * 0.08), DARK)
    pts = [(0.16, 0.76), (0.38, 0.44), (0.58, 0.6), (0.9, 0.16)]
    for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
        c.line(s * xa, s * ya, s * xb, s * yb, max(1.0, s * 0.1), BLUE)


def logo(c, w, h):
    """The product logo of the login dialog: a band with a map marker, a track
    and a moving dot on it."""
    c.rect(0, 0, w, h, BLUE)
    c.rect(0, h - 6, w, h, ORANGE)
    map_pin(c, 28, 6, 36, GREEN)
    c.line(62, 34, 120, 18, 4, LIGHT_BLUE)
    c.line(120, 18, 170, 30, 4, LIGHT_BLUE)
    c.line(170, 30, 232, 14, 4, LIGHT_BLUE)
    c.circle(170, 30, 6, ORANGE)
    for x in range(64, 236, 14):
        c.rect(x, 42, x + 7, 44, (255, 255, 255, 120))


def map_pin(c, cx, top, size, color):
    """A map marker size high with its middle at cx."""
    c.circle(cx, top + size * 0.38, size * 0.32, color)
    c.polygon([(cx - size * 0.28, top + size * 0.52), (cx + size * 0.28, top + size * 0.52), (cx, top + size * 0.98)],
              color)
    c.circle(cx, top + size * 0.38, size * 0.12, WHITE)


def save_svg(path, body, size=20):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 20 20">\n' % (size, size))
        f.write(body)
        f.write("</svg>\n")


def menu_and_dialog_icons(i, src_res):
    """The pictures of menus, buttons and dialogs compiled into the program:
    ":/img/..." (i) and ":/src_res/..." (src_res)."""
    s = 16
    c = Canvas(s, s); right_arrow(c, s, BLUE); c.save(os.path.join(i, "arrow-right-16.png"))
    c = Canvas(s, s); pencil(c, 2.5, 13.5, 14, 2, 3.6); c.save(os.path.join(i, "edit-16.png"))
    c = Canvas(s, s); info_sign(c, s); c.save(os.path.join(i, "info-16.png"))
    c = Canvas(s, s); gauge(c, s); c.save(os.path.join(i, "dashboard-16.png"))
    c = Canvas(s, s)
    c.rect(1, 2, 15, 11, BLUE); c.polygon([(4, 10), (9, 10), (4, 15)], BLUE)
    c.line(4, 5, 12, 5, 1.2, WHITE); c.line(4, 8, 10, 8, 1.2, WHITE)
    c.save(os.path.join(i, "message-16.png"))
    c = Canvas(s, s); folder(c, s); c.save(os.path.join(i, "folder-16.png"))
    c = Canvas(s, s); folder(c, s); c.circle(11.5, 11.5, 4.5, GREEN); plus(c, 11.5, 11.5, 2.8, 1.6, WHITE)
    c.save(os.path.join(i, "folder-add-16.png"))
    c = Canvas(s, s); folder(c, s); pencil(c, 7, 15, 15, 7, 3)
    c.save(os.path.join(i, "folder-edit-16.png"))
    c = Canvas(s, s); folder(c, s); c.circle(11.5, 11.5, 4.5, RED); c.rect(8.7, 10.7, 14.3, 12.3, WHITE)
    c.save(os.path.join(i, "folder-remove-16.png"))
    c = Canvas(12, 12); magnifier(c, 12, DARK); c.save(os.path.join(i, "search-12.png"))
    c = Canvas(12, 12)
    for y in (2.5, 6, 9.5):
        c.rect(1, y - 1, 11, y + 1, DARK)
    c.save(os.path.join(i, "menu-12.png"))
    c = Canvas(s, s); floppy(c, s); c.save(os.path.join(i, "save-16.png"))
    c = Canvas(s, s); tracker(c, s); c.save(os.path.join(i, "tracker.png"))
    c = Canvas(12, 12); cross(c, 6, 6, 3.6, 2, GREY); c.save(os.path.join(i, "window-close-12.png"))

    c = Canvas(s, s); cross(c, 8, 8, 5, 3, RED); c.save(os.path.join(src_res, "x-mark-4-16.png"))
    c = Canvas(s, s); plus(c, 8, 8, 6.5, 3.2, GREEN); c.save(os.path.join(src_res, "add-16.png"))

    c = Canvas(250, 55); logo(c, 250, 55); c.save(os.path.join(i, "splash.png"))


def working_folder_images(images):
    """The pictures the program reads from "images/" under its working folder
    (the build stages them there)."""
    c = Canvas(32, 32); wrench(c, 32, DARK); c.save(os.path.join(images, "repair.png"))
    c = Canvas(12, 12); wrench(c, 12, DARK); c.save(os.path.join(images, "repair12.png"))
    c = Canvas(32, 32); key(c, 32, ORANGE); c.save(os.path.join(images, "keys.png"))
    c = Canvas(12, 12); closed_padlock(c, 0, 0, 12, RED); c.save(os.path.join(images, "devices_list", "engine_lock.png"))
    c = Canvas(12, 12); open_padlock(c, 0, 0, 12, GREEN)
    c.save(os.path.join(images, "devices_list", "engine_unlock.png"))


def coming_icons(i, q):
    """Pictures named by the geozones, events, notices, alarms, reports,
    object editor and command console (the gallery draws its own with
    tools/drawgalleryicons)."""
    c = Canvas(12, 12); calendar(c, 12); c.save(os.path.join(i, "calendar-10-12.png"))
    c = Canvas(16, 16); c.circle(8, 8, 7, PALE_BLUE); c.ring(8, 8, 7, 1.5, BLUE); c.circle(8, 8, 1.5, BLUE)
    c.save(os.path.join(i, "circle-16.png"))
    c = Canvas(16, 16); clock_face(c, 16, BLUE); c.save(os.path.join(i, "clock-16.png"))
    c = Canvas(12, 12)
    c.ring(6, 6, 5.7, 1.2, DARK); c.polygon([(6, 1.5), (7.6, 6), (4.4, 6)], RED); c.polygon([(6, 10.5), (7.6, 6), (4.4, 6)], BLUE)
    c.save(os.path.join(i, "compass-12.png"))
    c = Canvas(16, 16); chevrons(c, 16, BLUE, False); c.save(os.path.join(i, "double-arrow-left-16.png"))
    c = Canvas(16, 16); chevrons(c, 16, BLUE); c.save(os.path.join(i, "double-arrow-right-16.png"))
    c = Canvas(16, 16); chevrons(c, 16, RED); c.save(os.path.join(i, "double-arrow-right-16-red.png"))
    c = Canvas(16, 16); down_arrow(c, 16, BLUE, top=0.02, bottom=0.72); c.rect(1.5, 12.5, 14.5, 15, DARK)
    c.save(os.path.join(i, "download-16.png"))
    c = Canvas(12, 12); pencil(c, 1.5, 10.5, 11, 1, 3); c.save(os.path.join(i, "edit-12.png"))
    c = Canvas(16, 16); line_chart(c, 16); c.save(os.path.join(i, "graph-16.png"))
    c = Canvas(16, 16); envelope(c, 16); c.save(os.path.join(i, "mail-16.png"))
    c = Canvas(16, 16); map_pin(c, 8, 0, 16, RED); c.save(os.path.join(i, "marker-16.png"))
    c = Canvas(16, 16)
    pts = [(8, 1.2), (15, 6.2), (12.3, 14.6), (3.7, 14.6), (1, 6.2)]
    c.polygon(pts, PALE_BLUE)
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(a[0], a[1], b[0], b[1], 1.4, BLUE)
    c.save(os.path.join(i, "polygon-16.png"))
    c = Canvas(16, 16); folder(c, 16); c.rect(3, 7.5, 13, 8.8, FOLDER_DARK); c.rect(3, 10.5, 10, 11.8, FOLDER_DARK)
    c.save(os.path.join(i, "project-16.png"))
    c = Canvas(16, 16); four_way_arrow(c, 16, BLUE); c.save(os.path.join(i, "arrow-move-16.png"))
    c = Canvas(12, 12); bars(c, 12); c.save(os.path.join(i, "chart-12.png"))
    c = Canvas(12, 12); document(c, 12); c.save(os.path.join(i, "report-3-12.png"))
    c = Canvas(12, 12); floppy(c, 12); c.save(os.path.join(i, "save-12.png"))
    c = Canvas(12, 12); gear(c, 12, DARK); c.save(os.path.join(i, "settings-12.png"))
    c = Canvas(16, 16); sync_arrows(c, 16, GREEN); c.save(os.path.join(i, "sync-16.png"))
    c = Canvas(12, 12); split_window(c, 12, BLUE); c.save(os.path.join(i, "window-spilt-12.png"))
    c = Canvas(10, 10); cross(c, 5, 5, 3.2, 1.8, GREY); c.save(os.path.join(i, "x-mark-10.png"))

    c = Canvas(12, 12); down_arrow(c, 12, RED); c.save(os.path.join(q, "arrow-drain-12.png"))
    c = Canvas(12, 12); up_arrow(c, 12, GREEN); c.save(os.path.join(q, "arrow-fill-12.png"))
    c = Canvas(16, 16); c.circle(8, 8, 7.5, RED); c.rect(3.5, 6.8, 12.5, 9.2, WHITE); c.save(os.path.join(q, "block16.png"))
    c = Canvas(16, 16); closed_padlock(c, 0, 0, 16, RED); c.save(os.path.join(q, "lock16.png"))
    c = Canvas(16, 16); open_padlock(c, 0, 0, 16, GREEN); c.save(os.path.join(q, "unlock16.png"))
    c = Canvas(12, 12); info_sign(c, 12); c.save(os.path.join(q, "info-2-12.png"))
    c = Canvas(12, 12); sync_arrows(c, 12, BLUE); c.save(os.path.join(q, "sinchronize-12.png"))
    c = Canvas(12, 12); gauge(c, 12); c.save(os.path.join(q, "speed-12.png"))
    c = Canvas(12, 12); gauge(c, 12, BLUE); c.save(os.path.join(q, "speedometer.png"))
    c = Canvas(12, 12); shield(c, 12, BLUE); c.circle(6, 4.6, 1.8, WHITE); c.polygon([(3, 9.6), (9, 9.6), (7.6, 6.6), (4.4, 6.6)], WHITE)
    c.save(os.path.join(q, "user-shield-12.png"))
    c = Canvas(10, 10); cross(c, 5, 5, 3.2, 1.8, DARK); c.save(os.path.join(q, "x-mark-10.png"))

    svg = os.path.join(q, "svg")
    save_svg(os.path.join(svg, "arrow-sign.svg"),
             '  <circle cx="10" cy="10" r="9.5" fill="#2EA043"/>\n'
             '  <path d="M5 8.5h6v-3.5l5 5-5 5v-3.5h-6z" fill="#FFFFFF"/>\n')
    save_svg(os.path.join(svg, "park-sign.svg"),
             '  <rect x="0.5" y="0.5" width="19" height="19" rx="3" fill="#0C457D"/>\n'
             '  <path d="M6.5 16v-12h4.5a3.75 3.75 0 0 1 0 7.5h-2v4.5z M8.9 6.3v3h2a1.5 1.5 0 0 0 0-3z" '
             'fill="#FFFFFF" fill-rule="evenodd"/>\n')
    save_svg(os.path.join(svg, "stop-sign.svg"),
             '  <path d="M6 0.5h8l5.5 5.5v8l-5.5 5.5h-8l-5.5-5.5v-8z" fill="#D22828"/>\n'
             '  <rect x="4" y="8.5" width="12" height="3" fill="#FFFFFF"/>\n')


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
    # The same speaker silenced: what the checked mute button shows.
    c = Canvas(16, 16)
    c.polygon([(1.5, 5.5), (5, 5.5), (9, 2), (9, 14), (5, 10.5), (1.5, 10.5)], DARK)
    c.line(10.5, 5.5, 15, 10.5, 1.8, RED); c.line(10.5, 10.5, 15, 5.5, 1.8, RED)
    c.save(os.path.join(i, "sound-off-16.png"))
    c = Canvas(16, 16)
    c.rect(1.5, 9, 4.5, 15, ORANGE); c.rect(6.5, 5, 9.5, 15, BLUE); c.rect(11.5, 2, 14.5, 15, GREEN)
    c.save(os.path.join(i, "infograph-16.png"))
    c = Canvas(64, 64)
    c.rect(2, 8, 62, 56, (220, 220, 220, 255)); c.rect(4, 10, 60, 54, (245, 245, 245, 255))
    c.polygon([(8, 50), (24, 28), (34, 40), (42, 32), (56, 50)], GREY); c.circle(46, 20, 5, GREY)
    c.line(10, 14, 54, 50, 3, RED)
    c.save(os.path.join(i, "no-preview.png"))

    menu_and_dialog_icons(i, os.path.join(root, "corvalis-common", "src_res"))
    working_folder_images(os.path.join(root, "runtime", "images"))
    coming_icons(i, q)

    object_icons(os.path.join(root, "tools", "demoserver", "www", "images", "devices"))


if __name__ == "__main__":
    draw_all(os.getcwd())
