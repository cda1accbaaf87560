#!/usr/bin/env python3
"""Draws the toolbar pictures: 16x16 normal and disabled for eight buttons, 20x20 for Exit; and the
application's icon for the desktop's menus, in the same flat style, at the hicolor theme's sizes.

Run it again after changing a shape; it rewrites the toolbar PNG files next to it and the icon's under
packaging/icons/. Standard library only.
"""
import math
import os
import struct
import zlib

SS = 4  # supersampling per axis, for smooth edges


class Canvas:
    """size pixels square; shapes are given in units of design pixels (by default one per pixel), so
    one drawing renders at several sizes."""

    def __init__(self, size, design=None):
        self.size = size
        self.unit = (design or size) / size / SS
        n = size * SS
        self.px = [[(0, 0, 0, 0)] * n for _ in range(n)]

    def paint(self, inside, colour):
        n = self.size * SS
        u = self.unit
        for y in range(n):
            for x in range(n):
                if inside((x + 0.5) * u, (y + 0.5) * u):
                    self.px[y][x] = colour

    def circle(self, cx, cy, r, colour):
        self.paint(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def ring(self, cx, cy, r1, r2, colour, gap=None):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if not (r1 * r1 <= d <= r2 * r2):
                return False
            if gap:
                a = math.degrees(math.atan2(cy - y, x - cx)) % 360
                return not (gap[0] <= a <= gap[1])
            return True
        self.paint(inside, colour)

    def ellipse(self, cx, cy, rx, ry, colour):
        self.paint(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, colour)

    def lower_rim(self, cx, cy, rx, ry, width, colour):
        """The front half of an ellipse's outline, as the seam between two discs of a cylinder."""
        def inside(x, y):
            d = math.sqrt(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2)
            return y >= cy and 1 - width / ry <= d <= 1
        self.paint(inside, colour)

    def rect(self, x0, y0, x1, y1, colour):
        self.paint(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, colour)

    def line(self, ax, ay, bx, by, width, colour):
        def inside(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            px, py = ax + t * dx, ay + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        self.paint(inside, colour)

    def polygon(self, points, colour):
        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        self.paint(inside, colour)

    def pixels(self):
        out = []
        for y in range(self.size):
            row = []
            for x in range(self.size):
                acc = [0, 0, 0, 0]
                for sy in range(SS):
                    for sx in range(SS):
                        r, g, b, a = self.px[y * SS + sy][x * SS + sx]
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
                a = acc[3]
                if a == 0:
                    row.append((0, 0, 0, 0))
                else:
                    row.append((acc[0] // a, acc[1] // a, acc[2] // a, a // (SS * SS)))
            out.append(row)
        return out


def disabled(pixels):
    """Grey, lighter and flatter, as a disabled picture reads."""
    out = []
    for row in pixels:
        new = []
        for r, g, b, a in row:
            grey = int(0.3 * r + 0.59 * g + 0.11 * b)
            grey = 128 + grey // 2
            new.append((grey, grey, grey, a * 3 // 4))
        out.append(new)
    return out


def write_png(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


STEEL = (70, 96, 128, 255)
GREEN = (46, 125, 50, 255)
DARKGREEN = (27, 94, 32, 255)
BLUE = (21, 101, 192, 255)
NAVY = (40, 53, 107, 255)
RED = (198, 40, 40, 255)
WHITE = (255, 255, 255, 255)
BROWN = (121, 85, 72, 255)
GOLD = (255, 193, 7, 255)
SKY = (100, 160, 226, 255)
NONE = (0, 0, 0, 0)


def setup():
    c = Canvas(16)
    for i in range(8):
        a = math.radians(i * 45)
        c.line(8, 8, 8 + 7 * math.cos(a), 8 + 7 * math.sin(a), 2.6, STEEL)
    c.circle(8, 8, 5.2, STEEL)
    c.circle(8, 8, 2.2, NONE)
    return c


def connect():
    c = Canvas(16)
    c.line(1.2, 14.8, 5, 11, 2.4, DARKGREEN)                    # cable
    c.polygon([(2.5, 9.5), (6.5, 5.5), (10.5, 9.5), (6.5, 13.5)], GREEN)  # plug body
    c.line(7.5, 6.5, 11.5, 2.5, 2.0, DARKGREEN)                 # prongs
    c.line(9.5, 8.5, 13.5, 4.5, 2.0, DARKGREEN)
    return c


def kill_user():
    c = Canvas(16)
    c.circle(6.5, 4.5, 3, NAVY)
    c.paint(lambda x, y: y >= 9 and (x - 6.5) ** 2 / 30 + (y - 15) ** 2 / 36 <= 1, NAVY)
    c.line(9.5, 9.5, 14.5, 14.5, 2.2, RED)
    c.line(14.5, 9.5, 9.5, 14.5, 2.2, RED)
    return c


def refresh():
    c = Canvas(16)
    c.ring(8, 8.5, 3.6, 6.2, BLUE, gap=(20, 80))
    c.polygon([(9.2, 0.8), (15.2, 3.0), (10.6, 7.4)], BLUE)
    return c


def about():
    c = Canvas(16)
    c.circle(8, 8, 7.3, BLUE)
    c.circle(8, 4.5, 1.4, WHITE)
    c.rect(6.9, 6.8, 9.1, 12.6, WHITE)
    return c


def watch():
    """An open eye: the list kept in view."""
    c = Canvas(16)
    c.ellipse(8, 8, 7.6, 4.8, NAVY)
    c.ellipse(8, 8, 6.2, 3.5, WHITE)
    c.circle(8, 8, 3.0, BLUE)
    c.circle(8, 8, 1.3, NAVY)
    return c


def details():
    """A card of lines: what the pane says about a session."""
    c = Canvas(16)
    c.rect(1.5, 1.5, 14.5, 14.5, STEEL)
    c.rect(2.8, 2.8, 13.2, 13.2, WHITE)
    for y in (4.6, 7.4, 10.2):
        c.rect(4.2, y, 6.2, y + 1.5, BLUE)
        c.rect(7.2, y, 11.8, y + 1.5, NAVY)
    return c


def timeline():
    """Bars against a time axis: blocking over the last hour."""
    c = Canvas(16)
    c.rect(1.5, 13.2, 14.5, 14.6, STEEL)   # time
    c.rect(1.5, 1.5, 2.9, 14.6, STEEL)
    for x, top in ((4.2, 10.5), (6.6, 6.5), (9.0, 3.0), (11.4, 8.5)):
        c.rect(x, top, x + 1.6, 12.4, RED)
    c.line(4.6, 9.0, 8.0, 5.2, 1.3, BLUE)
    c.line(8.0, 5.2, 13.8, 7.0, 1.3, BLUE)
    return c


def exit_():
    c = Canvas(20)
    c.rect(3, 2, 12, 18, BROWN)       # door frame
    c.rect(4.5, 3.5, 10.5, 16.5, GOLD)
    c.circle(9, 10.5, 0.9, BROWN)     # handle
    c.line(10, 10, 16, 10, 2.2, GREEN)
    c.polygon([(14, 6), (19.4, 10), (14, 14)], GREEN)
    return c


def application(size):
    """A database (a cylinder of three discs) with a padlock in front of it, on a 16-unit grid."""
    c = Canvas(size, 16)
    c.rect(1, 3, 11, 12.6, BLUE)
    c.ellipse(6, 12.6, 5, 1.9, BLUE)
    c.lower_rim(6, 6.2, 5, 1.9, 0.55, NAVY)
    c.lower_rim(6, 9.4, 5, 1.9, 0.55, NAVY)
    c.ellipse(6, 3, 5, 1.9, SKY)
    # The padlock, cut free of the cylinder by a clear margin so that it reads at 16 pixels too.
    c.ring(11.6, 9.4, 0.9, 3.5, NONE, gap=(180, 360))
    c.rect(7.5, 9.4, 15.7, 15.8, NONE)
    c.ring(11.6, 9.4, 1.5, 2.7, STEEL, gap=(180, 360))
    c.rect(8.9, 9.4, 10.1, 10.8, STEEL)
    c.rect(13.1, 9.4, 14.3, 10.8, STEEL)
    c.rect(8.3, 10.5, 14.9, 15.2, GOLD)
    c.circle(11.6, 12.2, 0.9, BROWN)
    c.polygon([(11.0, 12.4), (12.2, 12.4), (12.0, 14.2), (11.2, 14.2)], BROWN)
    return c


ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    icons = os.path.join(here, "..", "..", "..", "packaging", "icons")
    os.makedirs(icons, exist_ok=True)
    for size in ICON_SIZES:
        write_png(os.path.join(icons, "zorvil-%d.png" % size), application(size).pixels())
    for name, draw in [("setup", setup), ("connect", connect), ("kill", kill_user),
                       ("refresh", refresh), ("about", about), ("watch", watch), ("details", details),
                       ("timeline", timeline)]:
        px = draw().pixels()
        write_png(os.path.join(here, name + ".png"), px)
        write_png(os.path.join(here, name + "-disabled.png"), disabled(px))
    write_png(os.path.join(here, "exit.png"), exit_().pixels())


if __name__ == "__main__":
    main()
