"""Every lossless path over pictures with structure, a fixed range of the round-trip
campaign's seeds (fuzz/lossless_roundtrip_fuzz.py): gradients, noisy blocks, flat blocks,
photo-like fields, few colours and repeated strokes, grey or colour, under every kind of
alpha plane, with sides up to 512 and every WebP method. A lossless WebP save must reopen
with exactly its pixels (in the module and in dwebp; the colour under alpha 0 may go), PNG
and TIFF with every compression with exactly their mode and bytes, and a lossy WebP save
with exactly its alpha plane."""

import os
import shutil
import sys

import numpy as np
import pytest

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz")
if FUZZ not in sys.path:
    sys.path.insert(0, FUZZ)

import lossless_roundtrip_fuzz as roundtrip  # noqa: E402

# Sized for the sanitizer build: the range is about a minute of CPU time there. It is never
# moved to dodge a finding: a finding is fixed, and its picture stays in the range.
FIRST_SEED = 0
PARTS = 6
SEEDS_PER_PART = 20
SEEDS = range(FIRST_SEED, FIRST_SEED + PARTS * SEEDS_PER_PART)
DWEBP = shutil.which("dwebp") is not None


@pytest.mark.parametrize("part", range(PARTS))
def test_lossless_saves_reopen_with_their_pixels(core, part):
    first = FIRST_SEED + part * SEEDS_PER_PART
    findings = []
    for seed in range(first, first + SEEDS_PER_PART):
        case, broke = roundtrip.run_case(np, core, seed, dwebp=DWEBP)
        findings += ["seed %d %s: %s" % (seed, case, problem) for problem in broke]
    assert findings == []


def test_the_range_draws_every_kind_of_picture():
    """The fixed range reaches what the fault of a writer needs: every content, alpha plane
    and method, pictures of many thousands of pixels, and a side of 512."""
    cases = [roundtrip.draw(seed) for seed in SEEDS]
    assert {c["content"] for c in cases} == set(roundtrip.CONTENTS)
    assert {c["alpha"] for c in cases} == set(roundtrip.ALPHAS)
    assert {c["method"] for c in cases} == set(range(7))
    assert {c["grey"] for c in cases} == {False, True}
    areas = [c["size"][0] * c["size"][1] for c in cases]
    assert sum(a >= 10000 for a in areas) >= len(cases) // 3
    assert max(max(c["size"]) for c in cases) >= 500


def test_a_finding_is_reported_with_what_broke(core, monkeypatch):
    """The runner's own check can fail: a save that changes one pixel is a finding on every
    path it goes through."""
    real = roundtrip.saved

    def one_pixel_off(im, fmt, **options):
        data = bytearray(im.tobytes_unpacked())
        data[0] ^= 0x80
        return real(core.Image.frombytes(im.mode, im.size, bytes(data)), fmt, **options)

    monkeypatch.setattr(roundtrip, "saved", one_pixel_off)
    seed = next(s for s in SEEDS if roundtrip.draw(s)["alpha"] == "opaque")
    _, broke = roundtrip.run_case(np, core, seed, dwebp=DWEBP)
    labels = [problem.split(":")[0] for problem in broke]
    assert "lossless WebP reopened" in labels
    assert any(label.startswith("PNG") for label in labels)
    assert sum(label.startswith("TIFF") for label in labels) == len(roundtrip.TIFF_OPTIONS)
