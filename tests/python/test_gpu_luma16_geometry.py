"""Copy-type geometry of 16-bit grey images ("I;16", "I;16L", "I;16B", "I;16N")
on the GPU backend against the CPU backend: transposes, crops, borders, offsets
and chains of copies, compared byte for byte with the backend telemetry. The
samples travel as 16-bit texels in the byte order of their mode, so every case
runs for all four names. One child interpreter runs the cases on the machine's
Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, gpu_telemetry as on_gpu, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import vellum._core as core

    W, H = 7, 5
    MODES = ("I;16", "I;16L", "I;16B", "I;16N")
    # Low and high bytes differ everywhere, so a swapped byte order shows.
    data = bytes((i * 53 + 7 + (i // 2) * 101) % 256 for i in range(W * H * 2))
    images = {m: core.Image.frombytes(m, (W, H), data) for m in MODES}

    cases = {}
    for m in range(7):
        cases["transpose %d" % m] = lambda im, m=m: im.transpose(m)
    for a, e in [(90, True), (180, False), (270, True), (-90, True), (0, False), (360, False)]:
        cases["rotate %r %s" % (a, e)] = lambda im, a=a, e=e: im.rotate(a, 0, e)
    cases["flip"] = core.ops_flip
    cases["mirror"] = core.ops_mirror
    cases["duplicate"] = core.chops_duplicate
    for box in [(1, 1, 4, 3), (0, 0, W, H), (-2, -1, 3, 4), (5, 3, 11, 9), (-3, -3, W + 3, H + 3),
                (W + 2, 1, W + 5, 3)]:
        cases["crop %r" % (box,)] = lambda im, b=box: im.crop(b)
    for b in (0, 1, 2, 3, 40):
        cases["crop_border %d" % b] = lambda im, b=b: core.ops_crop_border(im, b)
    for b in (0, 1, 40):
        cases["expand %d" % b] = lambda im, b=b: core.ops_expand(im, b, 0)
    for dx, dy in [(1, 0), (-1, 0), (0, -2), (3, 4), (-8, 11), (2147483647, -2147483648),
                   (-2147483648, 2147483647), (-2147483647, 0)]:
        cases["offset %d %d" % (dx, dy)] = lambda im, d=(dx, dy): core.chops_offset(im, d[0], d[1])
    # Several copies in one batch, each reading what the one before wrote.
    cases["chain"] = lambda im: core.ops_mirror(core.ops_crop_border(
        core.ops_flip(im.transpose(4).crop((-1, 1, 5, 8))), 1))
    cases["chain offset"] = lambda im: core.chops_offset(core.ops_flip(im.transpose(2)), -3, 7)
    cases["chain resize"] = lambda im: core.ops_mirror(im.resize((11, 3), 0).transpose(6))

    out = cpu_then_gpu(images, cases)

    # A row of four samples rolled one column: whole samples move, both bytes
    # of each in their stored order.
    out["row"] = {}
    for m in MODES:
        row = core.Image.frombytes(m, (4, 1), bytes([0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08]))
        core.take_pipeline_telemetry()
        got = core.chops_offset(row, 1, 0).tobytes_unpacked()
        out["row"][m] = [got.hex(), telemetry()]
    out["sources_kept"] = all(im.tobytes_unpacked() == data for im in images.values())
    print(json.dumps(out))
    """
)

MODES = ("I;16", "I;16L", "I;16B", "I;16N")


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


def test_every_case_gives_the_cpu_bytes_and_keeps_the_source(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []
    assert child["sources_kept"]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("op", ["transpose", "rotate 90 ", "rotate 180", "rotate 270", "rotate -90", "flip",
                                "mirror", "crop (", "crop_border 0", "crop_border 1", "crop_border 2"])
def test_copies_run_on_the_gpu(child, mode, op):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " " + op)}
    assert found
    for name, (_, got, telemetry) in found.items():
        assert got[0] == mode, name
        if name.endswith("crop (9, 1, 12, 3)"):
            # Wholly outside the image: a blank image made without a pipeline.
            assert telemetry is None, name
        else:
            assert telemetry == on_gpu(1), name


@pytest.mark.parametrize("mode", MODES)
def test_transposes_keep_or_swap_the_sides(child, mode):
    for m in range(7):
        _, got, _ = child["cases"]["%s transpose %d" % (mode, m)]
        assert got == [mode, [5, 7] if m in (2, 4, 5, 6) else [7, 5]]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("name,size", [("crop (-2, -1, 3, 4)", [5, 5]), ("crop (5, 3, 11, 9)", [6, 6]),
                                       ("crop (-3, -3, 10, 8)", [13, 11]), ("crop_border 0", [7, 5]),
                                       ("expand 0", [7, 5]), ("expand 40", [87, 85])])
def test_crops_and_borders_have_the_cpu_size(child, mode, name, size):
    assert child["cases"][mode + " " + name][1] == [mode, size]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("b", [3, 40])
def test_borders_past_the_image_match_the_cpu(child, mode, b):
    same, got, telemetry = child["cases"]["%s crop_border %d" % (mode, b)]
    assert same
    assert got[0] in (mode, "ValueError"), got
    assert telemetry is None or telemetry["actual_backend"] in ("gpu", "cpu")


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("b", [0, 1, 40])
def test_expand_stays_on_the_cpu_with_its_reason(child, mode, b):
    _, _, telemetry = child["cases"]["%s expand %d" % (mode, b)]
    assert telemetry == {"actual_backend": "cpu", "dispatch_count": None,
                         "fallback_reason": "GPU logical-mode operation contract is not proven"}


@pytest.mark.parametrize("mode", MODES)
def test_offsets_run_on_the_gpu(child, mode):
    # Offsets wrap whole samples round the image, so "I;16N", whose texels
    # travel high byte first, moves them as the others do.
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " offset")}
    assert len(found) == 8
    for name, (_, got, telemetry) in found.items():
        assert got == [mode, [7, 5]], name
        assert telemetry == on_gpu(1), name


@pytest.mark.parametrize("mode", MODES)
def test_chains_run_as_one_batch(child, mode):
    _, got, telemetry = child["cases"][mode + " chain"]
    assert got == [mode, [4, 5]]
    # Neighbouring copies are folded before the batch is built: three copies
    # remain, all in one batch.
    assert telemetry == on_gpu(3)
    _, got, telemetry = child["cases"][mode + " chain resize"]
    assert got == [mode, [3, 11]]
    assert telemetry == on_gpu(3)


@pytest.mark.parametrize("mode", MODES)
def test_chain_with_an_offset_runs_as_one_batch(child, mode):
    _, got, telemetry = child["cases"][mode + " chain offset"]
    assert got == [mode, [5, 7]]
    assert telemetry == on_gpu(3)


@pytest.mark.parametrize("mode", MODES)
def test_offset_of_a_four_sample_row_moves_whole_samples(child, mode):
    got, telemetry = child["row"][mode]
    assert got == "0708010203040506"
    assert telemetry == on_gpu(1)
