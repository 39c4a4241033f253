"""Glyph rendering speed against the issue's absolute goals (no peer is run).

Reads the largest DejaVuSans glyphs with fontTools, writes their outlines at
16, 256 and 1024 pixels per em and times grey and 1-bit rendering with
build/bench/bench_glyph_render_bench on one core.

    python3 bench/glyph_render_bench.py [--glyphs N]

Goals: <= 2 us grey and <= 3 us mono per 16 px glyph, >= 200 Mpx/s grey at 256 px."""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
from glyph_outline_text import outline_text, scaled_contours  # noqa: E402

BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
BENCH = BUILD / "bench" / "bench_glyph_render_bench"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
GOALS = {(16, "grey"): ("us_per_glyph", 2.0, "<="), (16, "mono"): ("us_per_glyph", 3.0, "<="),
         (256, "grey"): ("mpx_per_s", 200.0, ">=")}


def largest_glyphs(font, count):
    glyf = font["glyf"]
    sized = []
    for name in font.getGlyphOrder():
        g = glyf[name]
        if g.numberOfContours <= 0 and not g.isComposite():
            continue
        g.recalcBounds(glyf)
        sized.append(((g.xMax - g.xMin) * (g.yMax - g.yMin), name))
    return [name for _, name in sorted(sized, reverse=True)[:count]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--glyphs", type=int, default=32)
    args = ap.parse_args()
    font = TTFont(DEJAVU)
    names = largest_glyphs(font, args.glyphs)
    print(f"{len(names)} largest DejaVuSans glyphs, e.g. {', '.join(names[:6])}")
    with tempfile.TemporaryDirectory() as tmp:
        for ppem in (16, 256, 1024):
            path = pathlib.Path(tmp) / f"outlines_{ppem}.txt"
            path.write_text("".join(outline_text(scaled_contours(font, n, ppem)) for n in names))
            out = subprocess.run([str(BENCH), str(path)], capture_output=True, text=True,
                                 check=True).stdout
            for line in out.splitlines():
                mode, *fields = line.split()
                values = dict(f.split("=") for f in fields)
                note = ""
                if (ppem, mode) in GOALS:
                    key, goal, rel = GOALS[(ppem, mode)]
                    v = float(values[key])
                    ok = v <= goal if rel == "<=" else v >= goal
                    note = f"  goal {key} {rel} {goal}: {'met' if ok else 'NOT met'}"
                print(f"{ppem:5d} px {mode}: {float(values['us_per_glyph']):10.3f} us/glyph "
                      f"{float(values['mpx_per_s']):8.1f} Mpx/s{note}")


if __name__ == "__main__":
    main()
