#!/usr/bin/env python3
"""Writes the placeholder pictures and sounds of the runtime folder and the
tab icons. Run once by hand; the results are committed. Everything is drawn
here from plain shapes, nothing is taken from elsewhere."""
import math
import os
import struct
import sys
import wave
import zlib

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def ico(path, size, pixel):
    # One 32-bit BMP image: BITMAPINFOHEADER with doubled height, bottom-up
    # BGRA rows, then an all-zero AND mask.
    rows = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            rows.extend((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    image = header + bytes(rows) + mask
    data = struct.pack("<HHH", 0, 1, 1)
    data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    data += image
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def disc(cx, cy, radius, inner, outer=(0, 0, 0, 0)):
    def pixel(x, y):
        return inner if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius else outer
    return pixel


def splash(x, y):
    # A dark blue card with a lighter band and a green marker.
    if math.hypot(x - 80, y - 125) < 40:
        return (46, 139, 87, 255)
    if 190 <= y <= 200 and 140 <= x <= 460:
        return (120, 170, 230, 255)
    return (24, 48, 96, 255)


def tone(path, parts, rate=22050):
    frames = bytearray()
    for freq, seconds in parts:
        for i in range(int(rate * seconds)):
            value = int(12000 * math.sin(2 * math.pi * freq * i / rate)) if freq else 0
            frames.extend(struct.pack("<h", value))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def car(x, y):
    if 2 <= y <= 7 and 1 <= x <= 10:
        return (40, 90, 160, 255)
    if y >= 8 and (2 <= x <= 3 or 8 <= x <= 9) and y <= 10:
        return (30, 30, 30, 255)
    return (0, 0, 0, 0)


def clock(x, y):
    d = math.hypot(x + 0.5 - 6, y + 0.5 - 6)
    if 4.4 <= d <= 5.6:
        return (60, 60, 60, 255)
    if (x == 5 and 2 <= y <= 5) or (y == 5 and 5 <= x <= 8):
        return (60, 60, 60, 255)
    return (0, 0, 0, 0)


def printer(x, y):
    if 5 <= y <= 8 and 1 <= x <= 10:
        return (70, 70, 70, 255)
    if 1 <= y <= 4 and 3 <= x <= 8:
        return (235, 235, 235, 255)
    if 9 <= y <= 11 and 3 <= x <= 8:
        return (235, 235, 235, 255)
    return (0, 0, 0, 0)


def main():
    runtime = os.path.join(root, "runtime")
    ico(os.path.join(runtime, "logo", "favicon.ico"), 32, disc(16, 16, 14, (46, 139, 87, 255)))
    png(os.path.join(runtime, "logo", "splash-qv.png"), 500, 250, splash)
    tone(os.path.join(runtime, "sounds", "error.wav"), [(440, 0.15), (0, 0.05), (330, 0.25)])
    tone(os.path.join(runtime, "sounds", "notify.wav"), [(880, 0.12), (0, 0.04), (1175, 0.12)])
    tone(os.path.join(runtime, "sounds", "siren.wav"), [(700, 0.3), (950, 0.3), (700, 0.3), (950, 0.3)])
    img = os.path.join(root, "img")
    png(os.path.join(img, "car-4-12.png"), 12, 12, car)
    png(os.path.join(img, "clock-12.png"), 12, 12, clock)
    png(os.path.join(img, "printer-12.png"), 12, 12, printer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
