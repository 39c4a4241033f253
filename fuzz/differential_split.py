"""Split invariance, a mode of the differential fuzzer (differential_fuzz.py
--backend split): a lazy chain must give what its steps give one at a time.

Each drawn case (differential_cases.py; a share of them palette chains, a
band, a remap and a paste or composite, by draw_split_case) runs as it is,
then again cut between two of its steps in one of two ways:

- "rebuilt": the image so far is made anew from its own bytes, mode, size,
  palette and palette alpha (`rebuilt`), so the next step starts from an
  image that carries nothing of the pending pipeline but what it reports;
- "computed": the same object is computed (`tobytes_unpacked`) before the
  next step is added (`computed`), so the next step joins a pipeline whose
  result is already there.

Each kind is tried cut at one random point and cut at every point (the chain
run step by step). An image that cannot be computed for being empty, or for
being made from an empty image, is not cut; nor is a chain before a step that
replaces the image with a new one. Mode, size, palette (with its alpha), bytes, and error type
and text must be those of the uncut run, on the CPU alone and with "simd" and
"gpu" enabled (each compared with its own uncut run; the backends against the
CPU is the other modes' job).
"""

from __future__ import annotations

import random

import vellum._core as core

CUT_KINDS = ("rebuilt", "computed")
OUTCOME_KINDS = ("crash", "hang", "outcome", "error", "mode", "size", "palette", "bytes")


# An empty image cannot be computed: the text of the error its pixels give,
# also when the empty image lies under the one asked for.
EMPTY = "image dimensions cannot be zero"


def pixels_if_computable(image):
    """The image's bytes, or None when it cannot be computed for being empty or
    for being made from an empty image (a cut hands such an image on as it is,
    as a program run step by step would have to)."""
    if 0 in image.size:
        return None
    try:
        return image.tobytes_unpacked()
    except ValueError as e:
        if str(e).startswith(EMPTY):
            return None
        raise


def rebuilt(image):
    """The image made anew from what it reports: its mode, size, bytes, palette
    and palette alpha, and nothing of how it was computed (an image that cannot
    be computed for being empty is handed on as it is)."""
    mode, size = image.mode, image.size
    data = pixels_if_computable(image)
    if data is None:
        return image
    if mode == "1":
        # "1" bytes are one per pixel here and may be grey (a blurred bilevel
        # image); frombytes would read them as packed bits.
        copy = core.Image.new("1", size, 0)
        if size[0] and size[1]:
            copy.putdata_formatted(list(data), 1.0, 0.0)
    else:
        copy = core.Image.frombytes(mode, size, data)
    if mode in ("P", "PA"):
        palette_mode = image.palette_mode() or "RGB"
        palette = image.getpalette_with_input(palette_mode)
        # No palette reads as an empty one; a new "P" image has none.
        if palette:
            copy.putpalette(bytes(palette), palette_mode)
    return copy


def computed(image):
    """The same image, its pixels computed before anything else is added (one
    that cannot be computed for being empty is handed on as it is)."""
    pixels_if_computable(image)
    return image


def steps(chain):
    """The chain's lines grouped by step: the source line, then one group per
    operation (a drawing block, from `d = core.ImageDraw(...)` to `im = d.image`,
    is one step)."""
    groups = []
    for line in chain:
        if groups and (line.startswith("d.") or line == "im = d.image"):
            groups[-1].append(line)
        else:
            groups.append([line])
    return groups


def cut_chain(chain, points, kind):
    """The chain with a cut of `kind` after each step index in `points` (0 is
    the source, so a cut at 0 rebuilds or computes the source)."""
    out = []
    for k, group in enumerate(steps(chain)):
        out.extend(group)
        if k in points:
            out.append(f"im = {kind}(im)")
    return out


def every_cut(chain, kind):
    """(description, cut chain) for a cut of `kind` after each single step and
    after every step but the last."""
    points = cut_points(chain)
    out = [(f"{kind} after step {k}", cut_chain(chain, {k}, kind)) for k in points]
    if len(points) > 1:
        out.append((f"{kind} after every step", cut_chain(chain, set(points), kind)))
    return out


# Steps that replace the image with a new one made from nothing but their
# arguments: what comes before them is never computed by the whole chain.
GENERATORS = ("im = core.Image.effect_noise_from_size(", "im = core.image_linear_gradient(")


def cut_points(chain):
    """The step indices a cut may follow: every step but the last, from the last
    step that makes a new image on. (A cut before it would compute images the
    whole chain drops: a spread there would draw from the random generator
    ahead of the noise that the whole chain draws first, and an error there
    would end a chain that never meets it.)"""
    groups = steps(chain)
    first = max([k for k, g in enumerate(groups) if g[0].startswith(GENERATORS)], default=0)
    return list(range(first, len(groups) - 1))


def cut_variants(chain, seed):
    """(description, cut chain) for each kind: cut after one random step and
    after every step but the last (one variant when they coincide)."""
    points = cut_points(chain)
    if not points:
        return []
    rng = random.Random(f"split/{seed}")
    one = rng.choice(points)
    out = []
    for kind in CUT_KINDS:
        out.append((f"{kind} after step {one}", cut_chain(chain, {one}, kind)))
        if len(points) > 1:
            out.append((f"{kind} after every step", cut_chain(chain, set(points), kind)))
    return out


def compare_outcomes(whole, cut):
    """The classes of difference between the uncut run's outcome and a cut
    run's (an empty list when they agree)."""
    a, b = whole, cut
    if a[0] in ("crash", "hang"):
        return ["whole-" + a[0]]
    if b[0] in ("crash", "hang"):
        return [b[0]]
    if a[0] != b[0]:
        return ["outcome"]
    if a[0] == "error":
        return ["error"] if a[1:] != b[1:] else []
    found = [name for name, i in (("mode", 1), ("size", 2), ("palette", 3)) if a[i] != b[i]]
    if a[4:] != b[4:] and a[1:3] == b[1:3]:
        found.append("bytes")
    return found
