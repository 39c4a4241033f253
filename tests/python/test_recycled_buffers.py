"""A released large pixel array is handed to the next image of its size without
being cleared. Every operation must still write each byte of its result: the
same call gives the same bytes whether its result lands in fresh memory or in
the buffer of an image that held other pixels a moment before."""

import os
import random
import pytest

from fork_race import run_fork_race

# Large enough that every result below is kept and reused (at least 4 MiB).
W, H = 2100, 2000


@pytest.fixture(scope="module")
def sources(core):
    rng = random.Random(11)
    rgb = core.Image.frombytes("RGB", (W, H), rng.randbytes(W * H * 3))
    rgba = core.Image.frombytes("RGBA", (W, H), rng.randbytes(W * H * 4))
    lum = rgb.convert("L")
    for im in (rgb, rgba, lum):
        im.load()
    return {"RGB": rgb, "RGBA": rgba, "L": lum}


def _ops(core):
    return [
        ("convert L", "RGB", lambda im: im.convert("L")),
        ("convert YCbCr", "RGB", lambda im: im.convert("YCbCr")),
        ("convert HSV", "RGB", lambda im: im.convert("HSV")),
        ("convert RGBA", "RGB", lambda im: im.convert("RGBA")),
        ("convert RGB", "RGBA", lambda im: im.convert("RGB")),
        ("point", "RGB", lambda im: im.point([255 - v for v in range(256)] * 3)),
        ("invert", "RGB", lambda im: core.ops_invert(im)),
        ("brightness", "RGB", lambda im: im.enhance_brightness(0.6)),
        ("transpose", "RGB", lambda im: im.transpose(5)),
        ("rotate 90", "L", lambda im: im.transpose(2)),
        ("flip", "RGBA", lambda im: core.ops_flip(im)),
        ("rotate 30", "RGB", lambda im: im.rotate(30, 2, True)),
        ("resize up", "L", lambda im: im.resize((W + 37, H + 5), 1)),
        ("box blur", "L", lambda im: im.box_blur(3)),
        ("median", "L", lambda im: im.median_filter(3)),
        ("kernel 3x3", "RGB", lambda im: im.kernel_filter([1, 2, 1, 2, 4, 2, 1, 2, 1], 16, 0, (3, 3))),
        ("multiply", "RGB", lambda im: core.chops_multiply(im, core.ops_invert(im))),
        ("alpha composite", "RGBA", lambda im: _composited(core, im)),
        ("expand", "L", lambda im: core.ops_expand(im, 7, 90)),
        ("crop past the edge", "RGB", lambda im: im.crop((-50, -20, W - 40, H - 10))),
        ("getchannel", "RGBA", lambda im: im.getchannel(2)),
        ("equalize", "L", lambda im: core.ops_equalize(im, None)),
    ]


def _composited(core, im):
    out = core.ops_flip(im)
    out.alpha_composite(im)
    return out


def _junk_colour(mode):
    return {"L": 0xA5, "RGBA": (0xA5, 0x5A, 0xC3, 0x3C)}.get(mode, (0xA5, 0x5A, 0xC3))


@pytest.mark.parametrize("backend", ["cpu", "simd"])
def test_results_do_not_depend_on_what_the_reused_memory_held(core, sources, backend, backend_state):
    if backend == "simd":
        if "simd" not in core.available_backends():
            pytest.skip("no vector backend on this processor")
        core.enable_backend("simd")
    else:
        core.disable_backend("simd")
    failures = []
    for name, mode, op in _ops(core):
        src = sources[mode]
        # An array of a size used by nothing else makes the next request of
        # another size find nothing kept: the first result lands in fresh memory.
        core.Image.new("L", (W + 11, H + 13), 0).load()
        fresh = op(src)
        fresh.load()
        expected = fresh.tobytes_unpacked()
        out_mode, out_size = fresh.mode, fresh.size
        del fresh
        # A result of the same mode and size made of other values, then released:
        # its buffer is the one the next result of that size gets.
        junk = core.chops_invert(core.Image.new(out_mode, out_size, _junk_colour(out_mode)))
        junk.load()
        del junk
        again = op(src)
        if again.tobytes_unpacked() != expected:
            failures.append(name)
    assert failures == []


@pytest.mark.forks_with_threads
@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_child_forked_while_another_thread_releases_arrays_still_allocates():
    # Arrays of two sizes in turn: every result of the other thread takes and
    # releases kept arrays while the forks happen.
    run_fork_race(setup="""
                      big = _core.Image.new("L", (2100, 2000), 7)
                      big.load()
                  """,
                  churn="""
                      _core.ops_invert(big).load()
                      _core.Image.new("L", (2111, 2003), 1).load()
                  """,
                  child="_core.ops_invert(big).load()", forks=30, timeout=120)
