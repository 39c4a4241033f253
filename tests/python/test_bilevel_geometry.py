"""Geometry on "1" images that hold bytes other than 0 and 255 (left by a blur or
by putdata): the vector backend at every instruction level and the GPU give the
CPU's bytes, and a few rows pin the CPU's rule itself (vellum/ops/bilevel.hpp):
resize thresholds at 128 after its Nearest pick, thumbnail, scale, contain,
cover, fit and pad keep the bytes they pick, reduce keeps its box averages, and
crop, transpose, rotate and expand move bytes unchanged."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, on_gpu, run_child
from simd_differential import cpu_and_simd

# The sources and the operations, as text: run here and in the GPU child.
TABLE = textwrap.dedent(
    """
    import random


    def bilevel(w, h, seed):
        rng = random.Random("bilevel/%d/%d/%d" % (w, h, seed))
        return core.Image.frombytes("1", (w, h), rng.randbytes((w + 7) // 8 * h))


    def put(w, h):
        im = core.Image.new("1", (w, h))
        im.putdata_formatted([(i * 37 + 11) % 256 for i in range(w * h)])
        return im


    # Grey bytes from blurs and putdata; odd, narrow, tall and wide sizes.
    SOURCES = {
        "box 8x2": lambda: core.Image.frombytes("1", (8, 2), bytes([0b11001010, 0b01110001])).box_blur(1),
        "gauss 13x5": lambda: bilevel(13, 5, 1).gaussian_blur(1),
        "gauss 1x9": lambda: bilevel(1, 9, 2).gaussian_blur(1),
        "box 67x3": lambda: bilevel(67, 3, 3).box_blur(2),
        "put 40x6": lambda: put(40, 6),
        "put 301x2": lambda: put(301, 2),
    }


    def thumb(im, size, f):
        out = im.copy()
        out.thumbnail(size, f)
        return out


    OPS = {}
    for f in range(6):  # the front end sends Nearest for "1" whatever is asked
        OPS["resize %d down" % f] = lambda im, f=f: im.resize((max(1, im.width // 3), im.height // 2 + 1), f)
        OPS["resize %d up" % f] = lambda im, f=f: im.resize((im.width * 2 + 1, im.height + 3), f)
    OPS["resize same size"] = lambda im: im.resize(im.size, 0)
    OPS["resize wide"] = lambda im: im.resize((97, 1), 0)
    OPS["thumbnail nearest"] = lambda im: thumb(im, (max(1, im.width // 2), max(1, im.height // 2)), 0)
    OPS["thumbnail lanczos"] = lambda im: thumb(im, (max(1, im.width // 4), max(1, im.height // 3)), 3)
    OPS["thumbnail bilinear wide"] = lambda im: thumb(im, (5, 1), 1)
    OPS["reduce 2"] = lambda im: im.reduce(2, None)
    OPS["reduce 3x1"] = lambda im: im.reduce((3, 1), None)
    OPS["contain"] = lambda im: core.ops_contain(im, (17, 17), 3)
    OPS["cover"] = lambda im: core.ops_cover(im, (5, 9), 1)
    OPS["fit"] = lambda im: core.ops_fit(im, (7, 3), 1, 0.0, (0.3, 0.6))
    OPS["pad"] = lambda im: core.ops_pad(im, (20, 20), 2, None, (0.3, 0.7))
    OPS["pad own size"] = lambda im: core.ops_pad(im, (im.width, im.height * 3), 0, 0x80, (0.5, 0.5))
    OPS["scale up"] = lambda im: core.ops_scale(im, 1.7, 2)
    OPS["scale down"] = lambda im: core.ops_scale(im, 0.4, 0)
    OPS["expand"] = lambda im: core.ops_expand(im, 2, 128)
    OPS["crop beyond"] = lambda im: im.crop((0, -1, 2, 3))
    OPS["crop inside"] = lambda im: im.crop((0, 1, im.width, im.height))
    OPS["rotate 90"] = lambda im: im.rotate(90, 0)
    OPS["rotate 33 expand"] = lambda im: im.rotate(33, 2, True)
    for m in range(7):
        OPS["transpose %d" % m] = lambda im, m=m: im.transpose(m)
    OPS["crop then resize"] = lambda im: im.crop((0, -1, 2, 3)).resize((1, 3), 0)
    OPS["contain then resize"] = lambda im: core.ops_contain(im, (9, 9), 0).resize((4, 5), 0)
    OPS["resize then thumbnail"] = lambda im: thumb(im.resize((im.width + 1, 4), 0), (3, 3), 0)
    """
)


def table(core):
    """The sources and operations on `core` (None: names only, nothing runs)."""
    space = {"core": core}
    exec(TABLE, space)
    return space["SOURCES"], space["OPS"]


SOURCE_NAMES = list(table(None)[0])
OP_NAMES = list(table(None)[1])


@pytest.fixture(scope="module")
def ops_table():
    import vellum._core as core

    return table(core)


@pytest.mark.parametrize("op", OP_NAMES)
def test_simd_gives_the_cpu_bytes_at_every_level(core, needs_simd, vector_level, ops_table, op):
    sources, ops = ops_table
    for name, make in sources.items():
        im = make()
        cpu, _ = cpu_and_simd(core, lambda: ops[op](im))
        # The one refusal: a size rule that leaves no pixels (a 1-pixel side scaled).
        assert cpu[0] == "ok" or cpu[1:] == ("ValueError", "height and width must be > 0"), (name, cpu)


# The operations the vector backend takes on these images itself (not refused
# to the CPU), on the sources large enough for its blocks.
SIMD_RUNS = ["resize 0 down", "resize 3 up", "resize same size", "thumbnail nearest", "thumbnail lanczos",
             "contain", "cover", "pad", "scale up"]


@pytest.mark.parametrize("op", SIMD_RUNS)
def test_the_vector_backend_runs_the_resampling_itself(core, needs_simd, ops_table, op):
    sources, ops = ops_table
    im = sources["put 40x6"]()
    _, record = cpu_and_simd(core, lambda: ops[op](im))
    assert record["actual_backend"] == "simd", record


# ---- the rule, pinned on the CPU -----------------------------------------------------


def nearest_map(src, dst):
    """The CPU's accumulated Nearest walk: source index of each output index."""
    scale = src / dst
    z = scale * 0.5
    out = []
    for _ in range(dst):
        out.append(min(int(z), src - 1))
        z = scale + z
    return out


def picked(data, w, h, tw, th):
    cols, rows = nearest_map(w, tw), nearest_map(h, th)
    return [data[r * w + c] for r in rows for c in cols]


def threshold(values):
    return [255 if v >= 128 else 0 for v in values]


def grey_source(core):
    im = core.Image.frombytes("1", (8, 2), bytes([0b11001010, 0b01110001])).box_blur(1)
    data = list(im.tobytes_unpacked())
    assert any(v not in (0, 255) for v in data)  # the fixture holds grey bytes
    return im, data


def test_resize_thresholds_after_the_nearest_pick(core):
    im, data = grey_source(core)
    for size in ((4, 1), (8, 2), (13, 3), (3, 5)):
        got = list(im.resize(size, 0).tobytes_unpacked())
        assert got == threshold(picked(data, 8, 2, *size)), size


@pytest.mark.parametrize("make", [
    lambda core, im: core.ops_contain(im, (4, 4), 3),
    lambda core, im: core.ops_cover(im, (12, 2), 1),
    lambda core, im: core.ops_scale(im, 0.5, 2),
])
def test_aspect_resizes_keep_the_picked_bytes(core, make):
    im, data = grey_source(core)
    out = make(core, im)
    assert out.mode == "1"
    assert list(out.tobytes_unpacked()) == picked(data, 8, 2, *out.size)


def test_thumbnail_keeps_the_picked_bytes(core):
    im, data = grey_source(core)
    out = im.copy()
    out.thumbnail((4, 1), 3)
    got = list(out.tobytes_unpacked())
    assert got == picked(data, 8, 2, 4, 1)
    assert any(v not in (0, 255) for v in got)


def test_pad_places_the_picked_bytes_on_a_bilevel_canvas(core):
    im, data = grey_source(core)
    # Contained size 8 x 2 (the image's own), placed at row 3; the fill 0x80 is
    # a non-zero grey, so the canvas is white.
    out = core.ops_pad(im, (8, 8), 2, 0x80, (0.5, 0.5))
    got = list(out.tobytes_unpacked())
    assert got == [255] * 24 + data + [255] * 24


def test_reduce_keeps_the_box_averages(core):
    im, data = grey_source(core)
    got = list(im.reduce((2, 2), None).tobytes_unpacked())
    # Four pixels a box: ((sum + 2) * 4194304) >> 24.
    want = [((data[2 * c] + data[2 * c + 1] + data[8 + 2 * c] + data[9 + 2 * c] + 2) * 4194304) >> 24
            for c in range(4)]
    assert got == want


def test_geometry_moves_bytes_unchanged(core):
    im, data = grey_source(core)
    assert list(im.transpose(0).tobytes_unpacked()) == data[7::-1] + data[15:7:-1]
    assert list(im.crop((2, 0, 5, 2)).tobytes_unpacked()) == data[2:5] + data[10:13]
    expanded = list(core.ops_expand(im, 1, 0).tobytes_unpacked())
    assert expanded == [0] * 10 + [0] + data[:8] + [0] + [0] + data[8:] + [0] + [0] * 10


def test_crop_beyond_the_edge_then_nearest_resize(core):
    # A blurred 2 x 2 pattern cropped one row above and below the image, then
    # picked by Nearest into one column: the picks are thresholded.
    im = core.Image.frombytes("1", (2, 2), bytes([0b10000000, 0b01000000])).gaussian_blur(1)
    cropped = im.crop((0, -1, 2, 3))
    data = list(cropped.tobytes_unpacked())
    got = list(cropped.resize((1, 3), 0).tobytes_unpacked())
    assert got == threshold(picked(data, 2, 4, 1, 3))


# ---- the GPU ----------------------------------------------------------------------------

CHILD = CHILD_PRELUDE + TABLE + textwrap.dedent(
    """
    images = {name: make() for name, make in SOURCES.items()}
    for im in images.values():
        im.tobytes_unpacked()  # each batch below holds the operation under test alone
    print(json.dumps(cpu_then_gpu(images, OPS)))
    """
)


@pytest.fixture(scope="module")
def gpu_child():
    out = run_child(CHILD, timeout=600, enabled=False)
    if not out["enabled"]:
        pytest.skip("no GPU backend on this machine")
    return out


@pytest.mark.parametrize("op", OP_NAMES)
def test_gpu_gives_the_cpu_bytes(gpu_child, op):
    for name in SOURCE_NAMES:
        same, got, _ = gpu_child["cases"][name + " " + op]
        assert same, (name, got)

# The resampling the GPU runs itself on a "1" image: Nearest picks, then the
# threshold pass of a resize.
GPU_RUNS = ["resize 0 down", "resize 2 up", "resize same size", "thumbnail nearest", "thumbnail lanczos",
            "contain", "cover", "pad", "scale up", "scale down"]


@pytest.mark.parametrize("op", GPU_RUNS)
def test_gpu_runs_the_bilevel_resampling(gpu_child, op):
    same, got, telemetry = gpu_child["cases"]["put 40x6 " + op]
    assert same, got
    assert on_gpu(telemetry), telemetry
