"""Paste on the GPU backend against the CPU backend: random images pasted at
negative, edge and i32-extreme offsets, without a mask and with grey, alpha and
bilevel masks, in every 8-bit mode; bytes, mode and backend telemetry are
compared. One child interpreter runs the cases (the device is built once per
process) on the machine's Vulkan driver (Mesa's software one where there is no
GPU)."""

import textwrap

import pytest

from gpu_child import ON_GPU, run_child

CHILD = textwrap.dedent(
    """
    import json
    import random
    import vellum._core as core

    class Wrap:
        def __init__(self, image):
            self._native_image = image

    bands = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "P": 1, "1": 1}

    def noise(gen, mode, size):
        data = bytes(gen.getrandbits(8) for _ in range(size[0] * size[1] * bands[mode]))
        if mode == "1":
            data = bytes(255 if b & 1 else 0 for b in data)
        return core.Image.frombytes(mode, size, data)

    gen = random.Random(57)
    masks = {"none": None, "L": noise(gen, "L", (17, 11)), "RGBA": noise(gen, "RGBA", (17, 11)),
             "1": noise(gen, "1", (17, 11)), "LA": noise(gen, "LA", (17, 11))}
    offsets = [(0, 0), (-3, -2), (30, 20), (38, 27), (40, 0), (0, 28), (-17, 5), (-16, -10),
               (-2147483648, 0), (2147483647, 5), (0, -2147483648), (-2147483648, -2147483648)]

    def run(mode, offset, mask):
        g = random.Random(repr((mode, offset, mask)))
        dest, src = noise(g, mode, (40, 28)), noise(g, mode, (17, 11))
        if masks[mask] is None:
            dest.paste(Wrap(src), offset)
        else:
            dest.paste(Wrap(src), offset, Wrap(masks[mask]))
        return [dest.mode, dest.tobytes_unpacked().hex()]

    def tel():
        t = core.take_pipeline_telemetry()
        return {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}

    keys = [(m, o, k) for m in bands for o in offsets for k in masks]
    cpu = {key: run(*key) for key in keys}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for key in keys:
        got = run(*key)
        out["cases"]["%s %d,%d %s" % (key[0], key[1][0], key[1][1], key[2])] = [got == cpu[key], got[0], tel()]
    # The worked rows: a 4 x 4 source at (2, 3) puts its pixel (0, 0) at (2, 3) and
    # leaves (1, 3) alone; the most negative offset leaves the destination alone.
    dest = core.Image.new("L", (5, 5), 9)
    dest.paste(Wrap(core.Image.frombytes("L", (4, 4), bytes(range(100, 116)))), (2, 3))
    out["rows"] = [list(dest.tobytes_unpacked()), tel()]
    dest = core.Image.new("RGB", (3, 2), (1, 2, 3))
    dest.paste(Wrap(core.Image.new("RGB", (2, 2), (7, 8, 9))), (-2147483648, 0))
    out["extreme"] = [list(dest.tobytes_unpacked()), tel()]
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "1"])
@pytest.mark.parametrize("mask", ["none", "L", "RGBA", "1", "LA"])
def test_paste_gives_the_cpu_bytes_at_every_offset(child, mode, mask):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " ") and k.endswith(" " + mask)}
    assert found
    for name, (same, got_mode, telemetry) in found.items():
        assert same and got_mode == mode, name
        assert telemetry == ON_GPU, name


def test_paste_rows(child):
    got, telemetry = child["rows"]
    assert telemetry == ON_GPU
    assert got[3 * 5 + 2] == 100 and got[3 * 5 + 1] == 9 and got[4 * 5 + 4] == 106
    assert got[:15] == [9] * 15
    assert child["extreme"] == [[1, 2, 3] * 6, ON_GPU]
