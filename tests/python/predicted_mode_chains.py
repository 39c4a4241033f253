"""Random chains for the check that an image's mode and size do not change when
its pixels are computed. A chain of 1-4 operations over the image API (the
differential fuzzer's operation draws, plus a few operations that only the CPU
runs) is drawn on a random image of any mode, and run three ways:

- built whole and read while still pending (mode and size come from the
  prediction over the operation list),
- the same image read again after `load()`,
- rebuilt with `load()` after every step.

The three must agree on the outcome, mode, size and palette presence. Run by
hand to search longer:

    PYTHONPATH=build/python python3 tests/python/predicted_mode_chains.py --seconds 600
    PYTHONPATH=build/python python3 tests/python/predicted_mode_chains.py --seeds 1000:2000
"""

from __future__ import annotations

import argparse
import os
import random
import sys
import time

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz")
if FUZZ not in sys.path:
    sys.path.insert(0, FUZZ)

import differential_cases as dc  # noqa: E402


def op_quantize(rng, c):
    colours = rng.choice([1, 2, 16, 256, 300])
    method = rng.choice([None, 0, 1, 2])
    kmeans = rng.choice([0, 0, 2])
    return [f"im = im.quantize({colours}, {method}, {kmeans})"]


def op_tone_more(rng, c):
    mask = c.aux("L", (c.w, c.h), "few") if rng.random() < 0.2 else None
    k = rng.randrange(3)
    if k == 0:
        return [f"im = core.ops_equalize(im, {mask})"]
    if k == 1:
        return [f"im = core.ops_autocontrast(im, {rng.choice([0, 2, 49.9])}, {mask})"]
    return ["im = core.ops_exif_transpose(im)"]


def op_blend_self(rng, c):
    return [f"im = core.image_blend(im, im, {rng.choice([0.0, 0.5, 1.0, 1.5])})"]


def op_palette(rng, c):
    k = rng.randrange(5)
    if k == 0:
        raw = rng.choice(["RGB", "RGBA"])
        return [f"im.putpalette({rng.randbytes(len(raw) * rng.choice([1, 3, 16, 256]))!r}, {raw!r})"]
    if k == 1:
        return ["im.apply_transparency()"]
    if k == 2:
        pal = c.aux("P", (4, 4), "random")
        return [f"im = im.quantize({rng.choice([2, 16, 256])}, None, 0, {rng.choice([0, 1])}, {pal})"]
    if k == 3:
        return [f"im = im.split()[{rng.randrange(4)}]"]
    return ["im = im.copy()"]


def op_named_filter(rng, c):
    name = rng.choice(["BLUR", "CONTOUR", "DETAIL", "EDGE_ENHANCE", "EDGE_ENHANCE_MORE", "EMBOSS", "FIND_EDGES",
                       "SHARPEN", "SMOOTH", "SMOOTH_MORE"])
    return [f"im = im.filter_name({name!r})"]


def op_generator(rng, c):
    if rng.random() < 0.5:
        return [f"im = core.image_radial_gradient({rng.choice(['L', 'P', '1', 'F', 'I'])!r})"]
    return [f"im = core.image_effect_mandelbrot({dc.draw_size(rng)}, (-2.0, -1.5, 1.0, 1.5), {rng.choice([1, 20])})"]


FILTERS = (dc.op_filter, op_named_filter)
OPERATIONS = dc.OPERATIONS + [(op_quantize, 3), (op_tone_more, 2), (op_blend_self, 2), (op_palette, 3),
                              (op_named_filter, 2), (op_generator, 0.3)]


class Case(dc.Case):
    """A chain whose steps are kept apart, so it can be run with a load after each."""

    def __init__(self, seed):
        super().__init__(seed)
        self.steps = []
        self.pa_filter = False  # a filter ran on a "PA" image

    def program(self, load_each_step):
        lines = []
        for step in self.steps:
            lines.extend(step)
            if load_each_step:
                lines.append("im.load()")
        return "\n".join(lines)


def draw_case(seed, max_ops=4):
    """The chain of a seed, drawn against a shadow that loads after every step, so
    each draw knows the mode and size the pixels really have."""
    rng = random.Random(seed)
    c = Case(seed)
    mode = rng.choice(dc.MODES)
    size = dc.draw_size(rng)
    c.steps.append([f"im = {c.aux(mode, size, dc.draw_flavour(rng, mode))}"])
    exec(c.steps[-1][0], c.ns)
    c.mode, (c.w, c.h) = mode, size
    ops, weights = zip(*OPERATIONS)
    for step in range(rng.randint(1, max_ops)):
        op = rng.choices(ops, weights)[0]
        if op in (dc.op_gradient, op_generator) and step:
            op = dc.op_crop
        lines = op(rng, c)
        c.steps.append(lines)
        c.pa_filter = c.pa_filter or (c.mode == "PA" and op in FILTERS)
        try:
            for line in lines:
                exec(line, c.ns)
            c.ns["im"].load()
            c.mode, (c.w, c.h) = c.ns["im"].mode, c.ns["im"].size
        except Exception:
            break  # the chain ends with the step that fails
    return c


def outcome(core, c, load_each_step):
    """[("pending", ...), ("loaded", ...)] of one run; each entry is the mode,
    size and whether a palette is there, or the error type."""
    ns = {"core": core, "make_image": dc.make_image, "Wrap": dc.Wrap}
    ns.update({k: v for k, v in c.ns.items() if k.startswith("a")})
    try:
        exec(c.program(load_each_step), ns)
    except Exception as e:
        return [("error", type(e).__name__)]
    im = ns["im"]
    out = []
    for phase in ("pending", "loaded"):
        try:
            if phase == "loaded":
                im.load()
            palette = im.getpalette_with_input("RGB") is not None if im.mode in ("P", "PA") else None
            out.append((im.mode, tuple(im.size), palette))
        except Exception as e:
            return out + [("error", type(e).__name__)]
    return out


def disagreement(core, c):
    """None when the three runs agree, else a description."""
    whole = outcome(core, c, False)
    stepped = outcome(core, c, True)
    # An operation whose error shows only when its pixels are computed fails the
    # whole chain at load and the stepped chain at its step: both end in it.
    if len(whole) == 2 and whole[1][0] != "error" and whole[0] != whole[1]:
        return f"pending {whole[0]} but loaded {whole[1]}"
    if whole[-1] != stepped[-1]:
        return f"whole chain {whole} but loaded after each step {stepped}"
    return None


def search(core, seeds, skip_pa_filters=False):
    """(seed, why, program) of each disagreeing chain; with `skip_pa_filters`,
    chains that filter a "PA" image are left out (their filters give "RGBA"
    pixels, a fault of the filters mended on its own)."""
    found = []
    for seed in seeds:
        c = draw_case(seed)
        if skip_pa_filters and c.pa_filter:
            continue
        why = disagreement(core, c)
        if why:
            found.append((seed, why, "\n".join(c.setup) + "\n" + c.program(False)))
    return found


def main():
    import vellum._core as core
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--seeds")
    ap.add_argument("--skip-pa-filters", action="store_true", help="leave out chains that filter a PA image")
    args = ap.parse_args()
    if args.seeds:
        a, b = map(int, args.seeds.split(":"))
        seeds = range(a, b)
    else:
        start = random.randrange(10 ** 9)

        def timed():
            end, s = time.monotonic() + args.seconds, start
            while time.monotonic() < end:
                yield s
                s += 1
        seeds = timed()
    seen, count = set(), 0
    for seed in seeds:
        count += 1
        for s, why, code in search(core, [seed], args.skip_pa_filters):
            key = why.split("(")[0] + code.splitlines()[-1].split("(")[0]
            if key not in seen:
                seen.add(key)
                print(f"seed {s}: {why}\n{code}\n", flush=True)
    print(f"{count} cases, {len(seen)} kinds of disagreement")
    return 1 if seen else 0


if __name__ == "__main__":
    sys.exit(main())
