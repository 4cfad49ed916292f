#!/usr/bin/env python3
"""Draws Quorvex's small pictures and writes them as BMP, ICO and PNG.

Standard library only. Shapes are sampled 4 x 4 per pixel, so edges inside a
figure are smooth; the outline of a figure against its ground is hard (a pixel
is either figure or ground), because the window draws these pictures with a
transparent colour or a one-bit mask and any blend with the ground would show
as a fringe on another background.

    draw.py OUT_DIR    writes every picture into OUT_DIR
"""

import math
import os
import struct
import sys
import zlib

SS = 4  # samples per pixel along each axis


# --------------------------------------------------------------------------
# Canvas: premultiplied RGBA samples, shapes given in pixel coordinates.

class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        n = w * SS * h * SS
        self.r = [0.0] * n
        self.g = [0.0] * n
        self.b = [0.0] * n
        self.a = [0.0] * n

    def fill(self, inside, colour, box=None, opacity=1.0):
        """Paints every sample whose centre satisfies inside(x, y).
        colour is (r, g, b) in 0..255 or a function of (x, y) giving one."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        sx0 = max(0, int(math.floor(x0 * SS)))
        sy0 = max(0, int(math.floor(y0 * SS)))
        sx1 = min(self.w * SS, int(math.ceil(x1 * SS)))
        sy1 = min(self.h * SS, int(math.ceil(y1 * SS)))
        stride = self.w * SS
        for sy in range(sy0, sy1):
            y = (sy + 0.5) / SS
            for sx in range(sx0, sx1):
                x = (sx + 0.5) / SS
                if not inside(x, y):
                    continue
                c = colour(x, y) if callable(colour) else colour
                i = sy * stride + sx
                k = 1.0 - opacity
                self.r[i] = c[0] * opacity + self.r[i] * k
                self.g[i] = c[1] * opacity + self.g[i] * k
                self.b[i] = c[2] * opacity + self.b[i] * k
                self.a[i] = opacity + self.a[i] * k

    def pixels(self):
        """Averages the samples: rows top-down of (r, g, b, coverage)."""
        out = []
        stride = self.w * SS
        for py in range(self.h):
            row = []
            for px in range(self.w):
                r = g = b = a = 0.0
                for sy in range(py * SS, py * SS + SS):
                    base = sy * stride + px * SS
                    for i in range(base, base + SS):
                        r += self.r[i]
                        g += self.g[i]
                        b += self.b[i]
                        a += self.a[i]
                if a > 0:
                    row.append((clamp(r / a), clamp(g / a), clamp(b / a), a / (SS * SS)))
                else:
                    row.append((0, 0, 0, 0.0))
            out.append(row)
        return out


def clamp(v):
    return max(0, min(255, int(round(v))))


# --------------------------------------------------------------------------
# Shapes: each returns (inside, box) for Canvas.fill.

def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    n = len(points)

    def inside(x, y):
        hit = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit

    return inside, (min(xs), min(ys), max(xs), max(ys))


def ellipse(cx, cy, rx, ry):
    def inside(x, y):
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
    return inside, (cx - rx, cy - ry, cx + rx, cy + ry)


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def rect(x0, y0, x1, y1):
    return (lambda x, y: x0 <= x < x1 and y0 <= y < y1), (x0, y0, x1, y1)


def round_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside, (x0, y0, x1, y1)


def stroke(points, width):
    """A polyline of the given width with round ends and joins."""
    half = width / 2.0
    segs = list(zip(points, points[1:])) or [(points[0], points[0])]

    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            ll = dx * dx + dy * dy
            t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
            ex, ey = ax + t * dx - x, ay + t * dy - y
            if ex * ex + ey * ey <= half * half:
                return True
        return False

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return inside, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)


def sector(cx, cy, r0, r1, a0, a1):
    """Part of a ring between radii r0 and r1 and angles a0..a1 (degrees,
    clockwise from the right, as on screen)."""
    def inside(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if d < r0 or d > r1:
            return False
        ang = math.degrees(math.atan2(dy, dx)) % 360.0
        return (ang - a0) % 360.0 < (a1 - a0) % 360.0
    return inside, (cx - r1, cy - r1, cx + r1, cy + r1)


def union(*shapes):
    def inside(x, y):
        return any(s[0](x, y) for s in shapes)
    boxes = [s[1] for s in shapes]
    return inside, (min(b[0] for b in boxes), min(b[1] for b in boxes),
                    max(b[2] for b in boxes), max(b[3] for b in boxes))


def minus(shape, hole):
    return (lambda x, y: shape[0](x, y) and not hole[0](x, y)), shape[1]


def paint(canvas, shape, colour, opacity=1.0):
    canvas.fill(shape[0], colour, shape[1], opacity)


# --------------------------------------------------------------------------
# Colours.

def hexc(s):
    s = s.lstrip('#')
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


def mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))


def linear(c0, c1, x0, y0, x1, y1):
    """A gradient from c0 at (x0, y0) to c1 at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy

    def colour(x, y):
        return mix(c0, c1, ((x - x0) * dx + (y - y0) * dy) / ll)
    return colour


def radial(c0, c1, cx, cy, r):
    def colour(x, y):
        return mix(c0, c1, math.hypot(x - cx, y - cy) / r)
    return colour


# --------------------------------------------------------------------------
# From samples to pictures with a hard outline.

def on_ground(pixels, ground):
    """Opaque pixels: figure where covered at least half, else the ground.
    A figure pixel never takes the ground's exact colour, which would punch a
    hole in it once that colour is drawn transparent."""
    out = []
    for row in pixels:
        line = []
        for r, g, b, a in row:
            if a >= 0.5:
                c = (r, g, b)
                if c == ground:
                    c = (r, g, b + 1 if b < 255 else b - 1)
                line.append(c)
            else:
                line.append(ground)
        out.append(line)
    return out


def with_mask(pixels):
    """Colour and one-bit mask, ImageList style: mask 1 = transparent, and the
    colour there is black so the image can be XORed onto any ground."""
    colours, mask = [], []
    for row in pixels:
        crow, mrow = [], []
        for r, g, b, a in row:
            if a >= 0.5:
                crow.append((r, g, b))
                mrow.append(0)
            else:
                crow.append((0, 0, 0))
                mrow.append(1)
        colours.append(crow)
        mask.append(mrow)
    return colours, mask


def greyed(rows, keep):
    """The grey copy of a glyph for its disabled state: luminance, lightened."""
    out = []
    for row in rows:
        line = []
        for c in row:
            if c == keep:
                line.append(c)
            else:
                y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]
                v = clamp(96 + y * 0.6)
                line.append((v, v, v))
        out.append(line)
    return out


def quantize(rows, reserved, count=256):
    """A palette of at most count colours for rows (median cut), with the
    colours in reserved first and exact. Figure pixels never map to a reserved
    colour unless they are that colour. Returns (palette, index rows)."""
    hist = {}
    for row in rows:
        for c in row:
            if c not in reserved:
                hist[c] = hist.get(c, 0) + 1
    room = count - len(reserved)
    if len(hist) <= room:
        palette = list(reserved) + sorted(hist)
    else:
        boxes = [list(hist.items())]
        while len(boxes) < room:
            best, best_score, best_ch = None, -1, 0
            for bi, box in enumerate(boxes):
                if len(box) < 2:
                    continue
                for ch in range(3):
                    vals = [c[ch] for c, _ in box]
                    spread = max(vals) - min(vals)
                    score = spread * sum(n for _, n in box)
                    if score > best_score:
                        best, best_score, best_ch = bi, score, ch
            if best is None:
                break
            box = sorted(boxes[best], key=lambda e: e[0][best_ch])
            total = sum(n for _, n in box)
            acc, cut = 0, 1
            for i, (_, n) in enumerate(box):
                acc += n
                if acc * 2 >= total:
                    cut = max(1, min(len(box) - 1, i + 1))
                    break
            boxes[best:best + 1] = [box[:cut], box[cut:]]
        means = []
        for box in boxes:
            total = sum(n for _, n in box)
            means.append(tuple(clamp(sum(c[ch] * n for c, n in box) / total) for ch in range(3)))
        palette = list(reserved) + [m for m in means if m not in reserved]
    lookup = {c: i for i, c in enumerate(palette)}
    first_free = len(reserved)
    indices = []
    for row in rows:
        line = []
        for c in row:
            i = lookup.get(c)
            if i is None:
                i = min(range(first_free, len(palette)),
                        key=lambda k: sum((palette[k][ch] - c[ch]) ** 2 for ch in range(3)))
                lookup[c] = i
            line.append(i)
        indices.append(line)
    return palette, indices


def side_by_side(*images):
    return [sum((img[y] for img in images), []) for y in range(len(images[0]))]


# --------------------------------------------------------------------------
# File writers. Rows are given top-down; BMP and ICO store them bottom-up.

def _bmp_info(w, h, bpp, colours, image_size):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, 0, image_size, 2835, 2835, colours, 0)


def _pad(row):
    return row + b'\0' * ((4 - len(row) % 4) % 4)


def _file(info, palette, bits):
    offset = 14 + len(info) + len(palette)
    return b'BM' + struct.pack('<IHHI', offset + len(bits), 0, 0, offset) + info + palette + bits


def _palette(colours, count):
    entries = b''.join(struct.pack('<BBBB', c[2], c[1], c[0], 0) for c in colours)
    return entries + b'\0\0\0\0' * (count - len(colours))


def _rows_1bpp(mask):
    out = b''
    for row in reversed(mask):
        bits = bytearray((len(row) + 7) // 8)
        for x, v in enumerate(row):
            if v:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += _pad(bytes(bits))
    return out


def bmp24(rows):
    h, w = len(rows), len(rows[0])
    bits = b''.join(_pad(b''.join(struct.pack('<BBB', c[2], c[1], c[0]) for c in row))
                    for row in reversed(rows))
    return _file(_bmp_info(w, h, 24, 0, len(bits)), b'', bits)


def bmp8(palette, indices):
    h, w = len(indices), len(indices[0])
    bits = b''.join(_pad(bytes(row)) for row in reversed(indices))
    return _file(_bmp_info(w, h, 8, 256, len(bits)), _palette(palette, 256), bits)


def bmp1(mask):
    """Monochrome: index 0 black (figure), 1 white (transparent)."""
    h, w = len(mask), len(mask[0])
    bits = _rows_1bpp(mask)
    return _file(_bmp_info(w, h, 1, 2, len(bits)), _palette([(0, 0, 0), (255, 255, 255)], 2), bits)


def ico8(palette, indices, mask):
    """One 256-colour image with its AND mask (1 = transparent)."""
    h, w = len(indices), len(indices[0])
    xor = b''.join(_pad(bytes(row)) for row in reversed(indices))
    and_bits = _rows_1bpp(mask)
    image = _bmp_info(w, h * 2, 8, 256, len(xor) + len(and_bits)) + _palette(palette, 256) + xor + and_bits
    header = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, 8, len(image), 6 + 16)
    return header + entry + image


def png(pixels):
    """RGBA PNG of (r, g, b, coverage) rows: for the banner's logo."""
    h, w = len(pixels), len(pixels[0])
    raw = b''.join(b'\0' + b''.join(struct.pack('BBBB', r, g, b, clamp(a * 255)) for r, g, b, a in row)
                   for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


# --------------------------------------------------------------------------
# The pictures.

MAGENTA = (255, 0, 255)
LIGHT_GREY = (192, 192, 192)


def outlined_stroke(c, points, width, edge, fill, line=1.3):
    paint(c, stroke(points, width + 2 * line), edge)
    paint(c, stroke(points, width), fill)


def list_chevron():
    c = Canvas(16, 16)
    shape = polygon([(3.5, 1.5), (8.5, 1.5), (14.5, 8), (8.5, 14.5), (3.5, 14.5), (9.2, 8)])
    paint(c, shape, hexc('#0B2F8A'))
    inner = polygon([(5.3, 2.7), (8.0, 2.7), (13.0, 8), (8.0, 13.3), (5.3, 13.3), (10.6, 8)])
    paint(c, inner, linear(hexc('#8DB8FF'), hexc('#1D5BE0'), 6, 2, 9, 14))
    return c.pixels()


def list_tick():
    c = Canvas(16, 16)
    pts = [(2.6, 8.6), (6.2, 12.4), (13.6, 3.2)]
    paint(c, stroke(pts, 4.6), hexc('#0B5A12'))
    paint(c, stroke(pts, 2.2), linear(hexc('#8BEA6F'), hexc('#1FA629'), 4, 4, 10, 13))
    return c.pixels()


def list_cross():
    c = Canvas(16, 16)
    a = [(3.6, 3.6), (12.4, 12.4)]
    b = [(12.4, 3.6), (3.6, 12.4)]
    paint(c, union(stroke(a, 4.6), stroke(b, 4.6)), hexc('#7A0A0A'))
    paint(c, union(stroke(a, 2.2), stroke(b, 2.2)), linear(hexc('#FF8A7A'), hexc('#D81A10'), 4, 3, 11, 13))
    return c.pixels()


def list_brush():
    c = Canvas(16, 16)
    edge = hexc('#4A4A4A')

    def t(*pts):  # drawn on a 16 grid, kept a pixel clear of the cell's edge
        return [(8 + (x - 8) * 0.86, 8 + (y - 8) * 0.86) for x, y in pts]
    # handle up to the right, a flat tuft of bristles down at the left: the
    # figure leans across the cell.
    outlined_stroke(c, t((14.2, 1.4), (9.4, 6.2)), 1.7, edge, hexc('#A8A8A8'), 0.9)
    paint(c, stroke(t((14.0, 1.6), (10.4, 5.2)), 0.6), hexc('#E4E4E4'))
    ferrule = t((9.6, 4.4), (11.6, 6.4), (8.8, 9.2), (6.8, 7.2))
    paint(c, stroke(ferrule + [ferrule[0]], 1.2), edge)
    paint(c, polygon(ferrule), linear(hexc('#FFFFFF'), hexc('#8E8E8E'), 8, 6, 10, 8))
    tuft = t((7.0, 7.4), (8.6, 9.0), (6.0, 13.4), (3.4, 15.0), (0.8, 15.0), (0.9, 12.4), (2.6, 9.8))
    paint(c, stroke(tuft + [tuft[0]], 1.0), edge)
    paint(c, polygon(tuft), linear(hexc('#FFFFFF'), hexc('#CFCFCF'), 7, 8, 2, 14))
    for a, b in (((6.8, 9.0), (2.6, 13.6)), ((7.6, 10.2), (4.4, 14.2))):
        paint(c, stroke(t(a, b), 0.45), hexc('#9C9C9C'))
    return c.pixels()


def sheet(c, x0, y0, x1, y1, fold=4.0, lines=True):
    edge = hexc('#5A5A5A')
    body = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    paint(c, body, edge)
    inner = polygon([(x0 + 1, y0 + 1), (x1 - fold - 0.4, y0 + 1), (x1 - 1, y0 + fold + 0.4), (x1 - 1, y1 - 1),
                     (x0 + 1, y1 - 1)])
    paint(c, inner, linear(hexc('#FFFFFF'), hexc('#DCE4EE'), x0, y0, x1, y1))
    paint(c, polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)]), hexc('#B8C0CC'))
    if lines:
        y = y0 + fold + 2.5
        while y < y1 - 2:
            paint(c, rect(x0 + 2.5, y, x1 - 2.5, y + 1), hexc('#9AA6B8'))
            y += 2.5


def glyph_operate():
    c = Canvas(32, 32)
    sheet(c, 2, 3, 15, 21)
    sheet(c, 17, 10, 30, 28)
    # orange arrow from the left sheet over to the right one
    edge = hexc('#8A3A00')
    shaft = [(8.0, 20.0), (10.5, 24.0), (16.5, 24.5)]
    paint(c, stroke(shaft, 5.4), edge)
    head = polygon([(16.0, 18.4), (24.6, 24.4), (16.0, 30.4)])
    paint(c, head, edge)
    paint(c, stroke(shaft, 3.0), linear(hexc('#FFC060'), hexc('#F07000'), 8, 20, 18, 25))
    inner = polygon([(17.2, 20.6), (22.4, 24.4), (17.2, 28.2)])
    paint(c, inner, linear(hexc('#FFC060'), hexc('#F07000'), 17, 21, 22, 28))
    first = on_ground(c.pixels(), MAGENTA)
    return side_by_side(first, greyed(first, MAGENTA))


def gear(c, cx, cy, r_out, r_in, teeth, body, edge):
    def toothed(grow):
        def inside(x, y):
            dx, dy = x - cx, y - cy
            phase = (math.atan2(dy, dx) * teeth / (2 * math.pi)) % 1.0
            half = 0.25 - grow * 0.04
            rim = r_out if abs(phase - 0.5) < half else r_in
            return math.hypot(dx, dy) <= rim - grow
        return inside
    box = (cx - r_out - 1, cy - r_out - 1, cx + r_out + 1, cy + r_out + 1)
    c.fill(toothed(0.0), edge, box)
    c.fill(toothed(1.2), body, box)


def glyph_options():
    c = Canvas(48, 48)
    # form sheet with tick boxes
    x0, y0, x1, y1 = 4, 2, 32, 40
    paint(c, rect(x0, y0, x1, y1), hexc('#5A5A5A'))
    paint(c, rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1), linear(hexc('#FFFFFF'), hexc('#DDE5F0'), x0, y0, x1, y1))
    paint(c, rect(x0 + 1, y0 + 1, x1 - 1, y0 + 5), linear(hexc('#3C78D8'), hexc('#8FB4F0'), x0, 0, x1, 0))
    for row in range(5):
        by = y0 + 8 + row * 6
        paint(c, rect(x0 + 3, by, x0 + 8, by + 5), hexc('#50607A'))
        paint(c, rect(x0 + 4, by + 1, x0 + 7, by + 4), hexc('#FFFFFF'))
        if row in (0, 1, 3):
            paint(c, stroke([(x0 + 4.2, by + 2.4), (x0 + 5.4, by + 3.8), (x0 + 7.6, by + 0.4)], 1.1),
                  hexc('#14902A'))
        paint(c, rect(x0 + 10, by + 2, x1 - 4 - (row % 2) * 5, by + 3), hexc('#8A96AA'))
    # yellow gear set with a green crystal
    gcx, gcy = 33.0, 33.0
    gear(c, gcx, gcy, 13.5, 10.0, 9,
         radial(hexc('#FFF3A0'), hexc('#D9A200'), gcx - 4, gcy - 4, 17), hexc('#7A5A00'))
    paint(c, circle(gcx, gcy, 6.6), hexc('#7A5A00'))
    paint(c, circle(gcx, gcy, 5.6), hexc('#B08400'))
    hexagon = [(gcx + 4.6 * math.cos(math.radians(a)), gcy + 4.6 * math.sin(math.radians(a)))
               for a in range(-90, 270, 60)]
    paint(c, polygon(hexagon), hexc('#0B5A1E'))
    inner = [(gcx + 3.6 * math.cos(math.radians(a)), gcy + 3.6 * math.sin(math.radians(a)))
             for a in range(-90, 270, 60)]
    paint(c, polygon(inner), linear(hexc('#A8F5B0'), hexc('#1C9C3A'), gcx - 3, gcy - 3, gcx + 3, gcy + 3))
    paint(c, polygon([inner[5], inner[0], (gcx, gcy)]), hexc('#D8FFDC'))
    paint(c, polygon([inner[2], inner[3], (gcx, gcy)]), hexc('#157A2E'))
    return on_ground(c.pixels(), LIGHT_GREY)


def glyph_help():
    c = Canvas(32, 32)
    edge = hexc('#6A4A1A')
    paper = linear(hexc('#FFF6D8'), hexc('#E8D39A'), 6, 6, 26, 26)
    # the unrolled sheet between two rolls
    paint(c, rect(6, 7, 26, 25), edge)
    paint(c, rect(7, 7, 25, 25), paper)
    for i, y in enumerate((11, 14, 17, 20)):
        paint(c, rect(9, y, 23 - (i % 2) * 4, y + 1), hexc('#A08850'))

    def roll(cy):
        paint(c, round_rect(3, cy - 3.2, 29, cy + 3.2, 3.2), edge)
        paint(c, round_rect(4, cy - 2.2, 28, cy + 2.2, 2.2),
              linear(hexc('#FFF8E0'), hexc('#C8A860'), 0, cy - 2.2, 0, cy + 2.2))
        paint(c, ellipse(4.8, cy, 1.8, 2.6), edge)
        paint(c, ellipse(4.8, cy, 0.9, 1.5), hexc('#E0C880'))
    roll(6.5)
    roll(25.5)
    return on_ground(c.pixels(), LIGHT_GREY)


def glyph_folder():
    c = Canvas(16, 16)
    edge = hexc('#8A6410')
    paint(c, polygon([(1, 3), (6, 3), (7.5, 4.5), (14, 4.5), (14, 13.5), (1, 13.5)]), edge)
    paint(c, polygon([(2, 4), (5.6, 4), (7.1, 5.5), (13, 5.5), (13, 12.5), (2, 12.5)]), hexc('#E8B838'))
    front = polygon([(1, 13.5), (3.4, 7), (15.6, 7), (14, 13.5)])
    paint(c, front, edge)
    paint(c, polygon([(2.2, 12.6), (4.1, 8), (14.4, 8), (13.2, 12.6)]),
          linear(hexc('#FFF0A0'), hexc('#F2C440'), 0, 8, 0, 13))
    return on_ground(c.pixels(), LIGHT_GREY)


LETTERS = {
    'H': ["XX..XX", "XX..XX", "XX..XX", "XXXXXX", "XX..XX", "XX..XX", "XX..XX"],
    'T': ["XXXXXX", "XXXXXX", "..XX..", "..XX..", "..XX..", "..XX..", "..XX.."],
    'M': ["XX...XX", "XXX.XXX", "XXXXXXX", "XX.X.XX", "XX...XX", "XX...XX", "XX...XX"],
}


def letters(c, text, x, y, colour):
    for ch in text:
        rows = LETTERS[ch]
        for dy, row in enumerate(rows):
            for dx, v in enumerate(row):
                if v == 'X':
                    paint(c, rect(x + dx, y + dy, x + dx + 1, y + dy + 1), colour)
        x += len(rows[0]) + 1


def program_icon():
    c = Canvas(32, 32)
    top, left, right, bottom, mid = (16, 0.5), (1.5, 12), (30.5, 12), (16, 28), (16, 12)
    paint(c, polygon([top, right, bottom, left]), hexc('#1A2A3A'))
    t2, l2, r2, b2 = (16, 2.4), (3.6, 12), (28.4, 12), (16, 26)
    paint(c, polygon([t2, mid, l2]), linear(hexc('#9AF07A'), hexc('#20A030'), 8, 4, 14, 12))
    paint(c, polygon([t2, r2, mid]), linear(hexc('#8CC8FF'), hexc('#1850D0'), 18, 4, 26, 12))
    paint(c, polygon([l2, mid, b2]), linear(hexc('#FFC870'), hexc('#E86A00'), 6, 12, 15, 24))
    paint(c, polygon([mid, r2, b2]), linear(hexc('#FFA040'), hexc('#B04800'), 18, 12, 22, 22))
    paint(c, stroke([t2, (16, 12)], 0.6), hexc('#E8FFE8'), 0.6)
    # grey plate in front with the letters HTM
    paint(c, round_rect(2, 16, 30, 30, 2.5), hexc('#303030'))
    paint(c, round_rect(3, 17, 29, 29, 1.8), linear(hexc('#F0F0F0'), hexc('#9A9A9A'), 0, 17, 0, 29))
    letters(c, "HTM", 6, 20, hexc('#FFFFFF'))
    letters(c, "HTM", 5, 19, hexc('#202020'))
    pixels = c.pixels()
    colours, mask = with_mask(pixels)
    return colours, mask


def banner_logo(size=60):
    """The circular many-coloured logo at the right of the banner."""
    c = Canvas(size, size)
    cx = cy = size / 2.0
    r = size / 2.0 - 1.0
    paint(c, circle(cx, cy, r), hexc('#2A2A3A'))
    hues = ['#E53935', '#FB8C00', '#FDD835', '#7CB342', '#00ACC1', '#1E88E5', '#5E35B1', '#D81B60']
    n = len(hues)
    for i, h in enumerate(hues):
        base = hexc(h)
        light = mix(base, (255, 255, 255), 0.45)
        a0 = i * 360.0 / n - 90.0
        paint(c, sector(cx, cy, r * 0.42, r - 1.4, a0 + 1.5, a0 + 360.0 / n - 1.5),
              radial(light, base, cx, cy, r))
    # a swirl of white blades turns the ring into a wheel
    for i in range(n):
        a = math.radians(i * 360.0 / n - 90.0)
        p0 = (cx + r * 0.44 * math.cos(a), cy + r * 0.44 * math.sin(a))
        p1 = (cx + r * 0.72 * math.cos(a + 0.35), cy + r * 0.72 * math.sin(a + 0.35))
        paint(c, stroke([p0, p1], 1.2), (255, 255, 255), 0.55)
    paint(c, circle(cx, cy, r * 0.40), hexc('#2A2A3A'))
    paint(c, circle(cx, cy, r * 0.34), radial(hexc('#FFFFFF'), hexc('#D8DEE8'), cx - 3, cy - 3, r * 0.4))
    return c.pixels()


def escaped_lines(count=9, width=110):
    """Rows of percent-escaped HTML, the faded ground of the banner."""
    page = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=gb2312">'
            '<title>\u7f51\u9875\u52a0\u5bc6</title></head><body bgcolor="#FFFFFF"><script language="Javascript">'
            'document.write(unescape("</script><p align="center">Quorvex \u7f51\u9875\u52a0\u5bc6</p>'
            '<table width="100%"><tr><td>index.htm</td></tr></table></body></html>')
    text = ''.join('%%u%04X' % ord(ch) if ord(ch) > 0xFF else '%%%02X' % ord(ch) for ch in page)
    while len(text) < count * width:
        text += text
    return [text[i * width:(i + 1) * width] for i in range(count)]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)

    strip, mask = with_mask([sum(row, []) for row in zip(list_chevron(), list_tick(), list_cross(), list_brush())])
    write('listimages.bmp', bmp24(strip))
    write('listmask.bmp', bmp1(mask))

    write('glyph-operate.bmp', bmp24(glyph_operate()))
    palette, idx = quantize(glyph_options(), [LIGHT_GREY])
    write('glyph-options.bmp', bmp8(palette, idx))
    palette, idx = quantize(glyph_help(), [LIGHT_GREY])
    write('glyph-help.bmp', bmp8(palette, idx))
    write('glyph-folder.bmp', bmp24(glyph_folder()))

    colours, mask = program_icon()
    palette, idx = quantize(colours, [(0, 0, 0)])
    write('quorvex.ico', ico8(palette, idx, mask))

    write('banner-logo.png', png(banner_logo()))
    with open(os.path.join(out, 'banner-text.txt'), 'w', encoding='ascii') as f:
        f.write('\n'.join(escaped_lines()) + '\n')


if __name__ == '__main__':
    main()
