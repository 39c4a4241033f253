#!/usr/bin/env python3
"""Two builds of the module must give the same bytes for the drawings whose
walks change with speed work: each build draws the corpus in a child process of
its own, build A on the CPU backend and build B on the CPU backend and with
"simd" active at each kernel level ("baseline", "x86-64-v3", "x86-64-v4"), one
digest per case (mode, size and the SHA-256 of the unpacked pixels, or the error
raised); every run of B must give A's digests (bench/same_bytes.py). Exits 1
when any case differs.

Corpus: images of every layout drawing takes ("1", "L", "P", "LA", "RGB",
"RGBA", "CMYK", "I", "F", "I;16") at tiny, odd and wide sizes (rows of a page and
more), each drawn on with one queued batch: thin lines of every slope and
direction (level, upright, diagonal, shallow runs of every length, steep),
short and long, clipped by each edge and from far off the canvas; joined
polylines; the same lines in two inks in turn and in one ink after a span of
it; wide lines; outlines of polygons, rectangles and ellipses; points; and
blended ("RGB" with an alpha ink) lines. --big adds 4000 x 3000 "L" and "RGB".

    python3 bench/draw_same_bytes.py --a OLD/build/python --b build/python [--big]
"""
import random
import sys

import same_bytes

SIZES = [(1, 1), (5, 3), (16, 2), (37, 29), (300, 7), (1400, 60), (5000, 9)]
BIG = [(4000, 3000)]
MODES = ["1", "L", "P", "LA", "RGB", "RGBA", "CMYK", "I", "F", "I;16"]
BIG_MODES = ("L", "RGB")
LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]


def ink_of(mode, k):
    """The k-th ink of a small set, in the form `mode` takes."""
    v = (200, 17, 255, 90)[k % 4]
    if mode in ("RGB",):
        return (v, 255 - v, (3 * v) % 256)
    if mode in ("RGBA", "CMYK"):
        return (v, 255 - v, (3 * v) % 256, 255)
    if mode == "LA":
        return (v, 255)
    if mode == "F":
        return float(v) + 0.25
    if mode == "I":
        return v * 1000 - 7
    if mode == "I;16":
        return v * 250
    return v


def line_sets(w, h, rng):
    """(name, [(points, width)]) of the line batches for a w x h image."""
    def pt(spread=0):
        return (rng.randrange(-spread, w + spread), rng.randrange(-spread, h + spread))
    sets = []
    sets.append(("random", [([pt(), pt()], 1) for _ in range(60)]))
    sets.append(("clipped", [([pt(w + h), pt(w + h)], 1) for _ in range(60)]))
    far = 2**31 - 1
    sets.append(("far", [([(-far, rng.randrange(h)), (far, rng.randrange(h))], 1),
                         ([(rng.randrange(w), -far), (rng.randrange(w), far)], 1),
                         ([(-far, -far), (far, far)], 1), ([(far, -far + 3), (-far, far - 5)], 1),
                         ([(-5000, 1), (w + 5000, h - 2)], 1)]))
    short = []
    for _ in range(200):
        x, y = pt()
        short.append(([(x, y), (x + rng.randrange(-3, 4), y + rng.randrange(-3, 4))], 1))
    sets.append(("short", short))
    shallow = []
    for run in (1, 2, 3, 5, 6, 7, 15, 16, 17, 31, 64, 200):
        for _ in range(4):
            x, y = pt()
            dx = rng.randrange(1, 3 * w + 2) * rng.choice((-1, 1))
            dy = max(1, abs(dx) // run) * rng.choice((-1, 1))
            shallow.append(([(x, y), (x + dx, y + dy)], 1))
    sets.append(("shallow", shallow))
    steep = []
    for _ in range(40):
        x, y = pt()
        dy = rng.randrange(1, 3 * h + 2) * rng.choice((-1, 1))
        steep.append(([(x, y), (x + rng.randrange(-abs(dy), abs(dy) + 1), y + dy)], 1))
    sets.append(("steep", steep))
    sets.append(("level and upright", [([(0, y), (w - 1, y)], 1) for y in range(0, h, max(1, h // 5))]
                 + [([(x, h - 1), (x, 0)], 1) for x in range(0, w, max(1, w // 5))]
                 + [([(w - 1, 0), (0, 0)], 1), ([(3, 3), (3, 3)], 1)]))
    sets.append(("diagonal", [([(0, 0), (w - 1, w - 1)], 1), ([(w - 1, 0), (0, w - 1)], 1),
                              ([(0, h - 1), (h - 1, 0)], 1)]))
    sets.append(("polyline", [([pt() for _ in range(12)], 1) for _ in range(6)]))
    sets.append(("wide", [([pt(), pt()], width) for width in (2, 3, 5) for _ in range(8)]))
    return sets


def cases(core, big):
    """(name, thunk) of every case, in a fixed order."""
    rng = random.Random(20261215)
    out = []
    add = lambda name, fn: out.append((name, fn))  # noqa: E731
    for w, h in SIZES + (BIG if big else []):
        for mode in MODES:
            if (w, h) in BIG and mode not in BIG_MODES:
                continue
            base = core.Image.new(mode, (w, h), ink_of(mode, 1) if mode != "1" else 0)
            for name, lines in line_sets(w, h, rng):
                for inks in ("one", "two"):
                    def draw(base=base, mode=mode, lines=lines, inks=inks):
                        d = core.ImageDraw(base.copy())
                        for k, (points, width) in enumerate(lines):
                            d.line(points, ink_of(mode, k % 2 if inks == "two" else 0), width)
                        return d.image
                    add(f"{mode} {w}x{h} {name} {inks}", draw)

            def shapes(base=base, mode=mode, w=w, h=h):
                d = core.ImageDraw(base.copy())
                ink = ink_of(mode, 0)
                x0, y0 = min(1, w - 1), min(1, h - 1)
                d.rectangle([(x0, y0), (max(x0, w - 2), max(y0, h - 2))], None, ink, 1)
                d.line([(0, 0), (w - 1, 0)], ink, 1)
                d.point([(w - 1, 1), (0, h - 1), (w // 2, h // 2)], ink)
                d.polygon([(0, 0), (w - 1, h // 2), (w // 3, h - 1)], None, ink, 1)
                d.ellipse([(0, 0), (w - 1, h - 1)], None, ink, 1)
                d.line([(w // 2, h // 2), (w - 1, h - 1)], ink, 1)
                return d.image
            add(f"{mode} {w}x{h} outlines", shapes)
        rgb = core.Image.new("RGB", (w, h), (10, 20, 30))

        def blended(rgb=rgb, w=w, h=h):
            d = core.ImageDraw(rgb.copy(), "RGBA")
            for k in range(40):
                d.line([(rng.randrange(w), rng.randrange(h)), (rng.randrange(w), rng.randrange(h))],
                       (200, 100 + k, 50, 60 + 4 * k), 1)
            return d.image
        add(f"RGB {w}x{h} blended", blended)
    return out


def run_all(big):
    from vellum import _core
    return [(name, same_bytes.outcome(fn)) for name, fn in cases(_core, big)]


def plan(levels):
    """Build A on the CPU backend; build B so, and with the vector backend on at each level."""
    return [("B cpu", same_bytes.Run(backend="cpu"), same_bytes.Run(backend="cpu"))] + [
        (f"B simd {level}", same_bytes.Run(backend="cpu"), same_bytes.Run(level, "simd")) for level in levels]


def main():
    return same_bytes.digest_main(__file__, run_all, "add 4000 x 3000 \"L\" and \"RGB\"", plan=plan, levels=LEVELS,
                                  levels_option=False)


if __name__ == "__main__":
    sys.exit(main())
