#!/usr/bin/env python3
"""Draws the tray program's icon and writes data/Tavrin.ico.

The artwork: a rounded square in a deep red to maroon gradient with a thin
gold ring, carrying the Sinhala letter SA (U+0DC3), the first letter of the
language's own name, in warm white. The letter's outline is read from the
Noto Sans Sinhala Bold font (SIL Open Font License 1.1; Debian package
fonts-noto-core); everything else is drawn here.

Every size is rendered from the vector shapes at its own resolution (no
downscaling of one big picture), so small sizes stay crisp. The icon file
holds uncompressed 32-bit images with straight alpha, which every Windows
release and the tray program's own reader decode without a PNG codec.

Standard library only; the output is byte-for-byte reproducible.

  python3 tools/icon/make_icon.py [--font PATH] [--out data/Tavrin.ico] [--preview icon.png]
"""
import argparse
import math
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]
LETTER = 0x0DC3  # SINHALA LETTER DANTAJA SAYANNA
DEFAULT_FONT = "/usr/share/fonts/truetype/noto/NotoSansSinhala-Bold.ttf"

TOP = (0xC8, 0x1E, 0x1E)      # gradient at the top of the square
BOTTOM = (0x6E, 0x0F, 0x1A)   # and at the bottom
GOLD = (0xF2, 0xC1, 0x4E)
INK = (0xFF, 0xF8, 0xE7)


# ---- TrueType outlines --------------------------------------------------------

class Font:
    def __init__(self, data):
        self.data = data
        num_tables = struct.unpack_from(">H", data, 4)[0]
        self.tables = {}
        for i in range(num_tables):
            tag, _, off, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            self.tables[tag.decode("latin-1")] = (off, length)
        head = self.tables["head"][0]
        self.units_per_em = struct.unpack_from(">H", data, head + 18)[0]
        self.long_loca = struct.unpack_from(">h", data, head + 50)[0] == 1

    def glyph_index(self, cp):
        data = self.data
        base = self.tables["cmap"][0]
        count = struct.unpack_from(">H", data, base + 2)[0]
        for i in range(count):
            plat, enc, off = struct.unpack_from(">HHI", data, base + 4 + 8 * i)
            sub = base + off
            if (plat, enc) in ((3, 1), (0, 3)) and struct.unpack_from(">H", data, sub)[0] == 4:
                return self._format4(sub, cp)
        raise ValueError("font has no Unicode BMP character map")

    def _format4(self, sub, cp):
        data = self.data
        seg2 = struct.unpack_from(">H", data, sub + 6)[0]
        ends = sub + 14
        starts = ends + seg2 + 2
        deltas = starts + seg2
        ranges = deltas + seg2
        for i in range(seg2 // 2):
            end = struct.unpack_from(">H", data, ends + 2 * i)[0]
            if cp > end:
                continue
            start = struct.unpack_from(">H", data, starts + 2 * i)[0]
            if cp < start:
                return 0
            delta = struct.unpack_from(">h", data, deltas + 2 * i)[0]
            roff = struct.unpack_from(">H", data, ranges + 2 * i)[0]
            if roff == 0:
                return (cp + delta) & 0xFFFF
            g = struct.unpack_from(">H", data, ranges + 2 * i + roff + 2 * (cp - start))[0]
            return (g + delta) & 0xFFFF if g else 0
        return 0

    def _glyph_offset(self, gid):
        loca = self.tables["loca"][0]
        if self.long_loca:
            a, b = struct.unpack_from(">II", self.data, loca + 4 * gid)
        else:
            a, b = (2 * v for v in struct.unpack_from(">HH", self.data, loca + 2 * gid))
        return self.tables["glyf"][0] + a, b - a

    def contours(self, gid, dx=0.0, dy=0.0):
        """The glyph's contours as lists of (x, y, on_curve) in font units."""
        off, length = self._glyph_offset(gid)
        if length == 0:
            return []
        data = self.data
        n = struct.unpack_from(">h", data, off)[0]
        if n < 0:
            return self._composite(off + 10, dx, dy)
        ends = struct.unpack_from(">%dH" % n, data, off + 10)
        npts = ends[-1] + 1
        p = off + 10 + 2 * n
        p += 2 + struct.unpack_from(">H", data, p)[0]
        flags = []
        while len(flags) < npts:
            f = data[p]
            p += 1
            flags.append(f)
            if f & 8:
                flags.extend([f] * data[p])
                p += 1
        xs, p = self._coords(flags, p, 2, 16)
        ys, p = self._coords(flags, p, 4, 32)
        out, first = [], 0
        for e in ends:
            out.append([(xs[i] + dx, ys[i] + dy, bool(flags[i] & 1)) for i in range(first, e + 1)])
            first = e + 1
        return out

    def _coords(self, flags, p, short_bit, same_bit):
        vals, v = [], 0
        for f in flags:
            if f & short_bit:
                d = self.data[p]
                p += 1
                v += d if f & same_bit else -d
            elif not f & same_bit:
                v += struct.unpack_from(">h", self.data, p)[0]
                p += 2
            vals.append(v)
        return vals, p

    def _composite(self, p, dx, dy):
        out = []
        while True:
            flags, gid = struct.unpack_from(">HH", self.data, p)
            p += 4
            if flags & 1:
                ox, oy = struct.unpack_from(">hh", self.data, p)
                p += 4
            else:
                ox, oy = struct.unpack_from(">bb", self.data, p)
                p += 2
            if flags & 8:
                p += 2
            elif flags & 0x40:
                p += 4
            elif flags & 0x80:
                p += 8
            out += self.contours(gid, dx + ox, dy + oy)  # offsets only: enough for this glyph
            if not flags & 0x20:
                return out


def flatten(contour, steps=8):
    """A closed quadratic contour as a polygon."""
    pts = []
    n = len(contour)
    # Start from an on-curve point (or the midpoint of two off-curve ones).
    start = next((i for i, c in enumerate(contour) if c[2]), None)
    if start is None:
        a, b = contour[0], contour[1]
        contour = [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, True)] + contour[1:] + contour[:1]
        start, n = 0, len(contour)
    seq = contour[start:] + contour[:start] + [contour[start]]
    cur = seq[0]
    pts.append((cur[0], cur[1]))
    ctrl = None
    for pt in seq[1:]:
        if pt[2]:
            if ctrl is None:
                pts.append((pt[0], pt[1]))
            else:
                pts += quad(cur, ctrl, pt, steps)
                ctrl = None
            cur = pt
        else:
            if ctrl is not None:
                mid = ((ctrl[0] + pt[0]) / 2, (ctrl[1] + pt[1]) / 2, True)
                pts += quad(cur, ctrl, mid, steps)
                cur = mid
            ctrl = pt
    if ctrl is not None:
        pts += quad(cur, ctrl, seq[0], steps)
    return pts


def quad(a, c, b, steps):
    out = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        out.append((u * u * a[0] + 2 * u * t * c[0] + t * t * b[0],
                    u * u * a[1] + 2 * u * t * c[1] + t * t * b[1]))
    return out


# ---- rasterising ---------------------------------------------------------------

def fill_coverage(polys, w, h, sub=16):
    """Coverage (0..1) of the polygons under the non-zero rule, per pixel."""
    cov = [0.0] * (w * h)
    edges = []
    for poly in polys:
        for i in range(len(poly) - 1):
            (x0, y0), (x1, y1) = poly[i], poly[i + 1]
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    weight = 1.0 / sub
    for row in range(h):
        line = [0.0] * (w + 2)
        for s in range(sub):
            y = row + (s + 0.5) / sub
            xs = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
            xs.sort()
            wind = 0
            for i, (x, d) in enumerate(xs):
                before = wind
                wind += d
                if before == 0 and wind != 0:
                    span_start = x
                elif before != 0 and wind == 0:
                    add_span(line, span_start, x, w, weight)
        for col in range(w):
            cov[row * w + col] = min(1.0, line[col])
    return cov


def add_span(line, x0, x1, w, weight):
    x0 = max(0.0, min(float(w), x0))
    x1 = max(0.0, min(float(w), x1))
    if x1 <= x0:
        return
    c0, c1 = int(x0), int(x1)
    if c0 == c1:
        line[c0] += (x1 - x0) * weight
        return
    line[c0] += (c0 + 1 - x0) * weight
    for c in range(c0 + 1, c1):
        line[c] += weight
    if c1 < w:
        line[c1] += (x1 - c1) * weight


def rounded_rect_coverage(px, py, x0, y0, x1, y1, r):
    """Anti-aliased coverage of pixel centre (px, py) in a rounded rectangle."""
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    d = math.hypot(px - cx, py - cy) - r
    return min(1.0, max(0.0, 0.5 - d))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def over(dst, src, a):
    """src with coverage a over dst (both straight RGBA, floats)."""
    da = dst[3]
    oa = a + da * (1 - a)
    if oa <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    rgb = tuple((src[i] * a + dst[i] * da * (1 - a)) / oa for i in range(3))
    return rgb + (oa,)


def render(font, gid, size):
    """One size of the icon as rows of (r, g, b, a) bytes, top row first."""
    s = float(size)
    margin = max(0.5, s / 32)
    radius = s * 0.22
    ring = max(1.0, s / 30)
    # The letter, scaled to fit a box of 62 % of the square and centred on it.
    contours = font.contours(gid)
    xs = [p[0] for c in contours for p in c]
    ys = [p[1] for c in contours for p in c]
    gw, gh = max(xs) - min(xs), max(ys) - min(ys)
    box = s * (0.74 if size < 24 else 0.62)  # no ring at small sizes: more room
    k = box / max(gw, gh)
    ox = (s - gw * k) / 2 - min(xs) * k
    oy = (s + gh * k) / 2 + min(ys) * k  # font y grows upwards
    polys = [[(ox + x * k, oy - y * k) for x, y in flatten(c)] for c in contours]
    letter = fill_coverage(polys, size, size)

    pixels = []
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            outer = rounded_rect_coverage(px, py, margin, margin, s - margin, s - margin, radius)
            inset = margin + ring * 1.6
            inner_edge = rounded_rect_coverage(px, py, inset, inset, s - inset, s - inset,
                                               max(0.0, radius - ring * 1.6))
            inner_fill = rounded_rect_coverage(px, py, inset + ring, inset + ring,
                                               s - inset - ring, s - inset - ring,
                                               max(0.0, radius - ring * 2.6))
            t = (py - margin) / (s - 2 * margin)
            base = mix(TOP, BOTTOM, min(1.0, max(0.0, t)))
            c = (0.0, 0.0, 0.0, 0.0)
            c = over(c, base, outer)
            gold = max(0.0, inner_edge - inner_fill) * outer
            if size >= 24:
                c = over(c, GOLD, gold * 0.9)
            c = over(c, INK, letter[y * size + x] * outer)
            pixels.append(tuple(int(round(v)) for v in c[:3]) + (int(round(c[3] * 255)),))
    return pixels


# ---- files ----------------------------------------------------------------------

def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    return head + entries + blobs


def png(size, pixels):
    raw = b"".join(b"\x00" + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p)
                   for y in range(size))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--font", default=DEFAULT_FONT)
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "data", "Tavrin.ico"))
    ap.add_argument("--preview", help="also write the 256-pixel image as a PNG")
    args = ap.parse_args()
    with open(args.font, "rb") as f:
        font = Font(f.read())
    gid = font.glyph_index(LETTER)
    if gid == 0:
        sys.exit("the font has no glyph for U+%04X" % LETTER)
    images, big = [], None
    for size in SIZES:
        pixels = render(font, gid, size)
        images.append((size, dib(size, pixels)))
        big = (size, pixels)
    with open(args.out, "wb") as f:
        f.write(ico(images))
    if args.preview:
        with open(args.preview, "wb") as f:
            f.write(png(*big))
    print("wrote %s (%s)" % (os.path.normpath(args.out), ", ".join(str(s) for s in SIZES)))


if __name__ == "__main__":
    main()
