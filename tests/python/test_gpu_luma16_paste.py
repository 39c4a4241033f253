"""Paste onto 16-bit grey images ("I;16", "I;16L", "I;16B", "I;16N") on the GPU
backend against the CPU backend: random samples pasted at offsets inside,
across every edge and at the i32 extremes, without a mask and through grey,
bilevel and alpha masks, compared byte for byte with the backend telemetry.
One child interpreter runs the cases (the device is built once per process) on
the machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import sys
import textwrap

import pytest

from gpu_child import ON_GPU, run_child

CHILD = textwrap.dedent(
    """
    import json
    import random
    import sys
    import vellum._core as core

    class Wrap:  # images come wrapped, as the package passes them
        def __init__(self, image):
            self._native_image = image

    MODES = ("I;16", "I;16L", "I;16B", "I;16N")
    bands = {"L": 1, "LA": 2, "RGBA": 4, "1": 1}

    def noise(gen, mode, size):
        if mode in MODES:
            # Low and high bytes differ, and the extremes 0 and 65535 occur.
            words = [gen.choice([0, 65535, gen.randrange(65536)]) for _ in range(size[0] * size[1])]
            return core.Image.frombytes(mode, size, b"".join(w.to_bytes(2, "little") for w in words))
        data = bytes(gen.getrandbits(8) for _ in range(size[0] * size[1] * bands[mode]))
        if mode == "1":
            data = bytes(255 if b & 1 else 0 for b in data)
        elif mode != "1":
            # Weights 0 and 255 (keep and replace) as well as blends.
            data = bytes(gen.choice([0, 255, b]) for b in data)
        return core.Image.frombytes(mode, size, data)

    gen = random.Random(1616)
    masks = {"none": None}
    for m in bands:
        masks[m] = noise(gen, m, (9, 6))
    offsets = [(0, 0), (3, 2), (-4, -3), (17, 10), (20, 0), (0, 13), (-9, 1), (-8, -5), (19, 12),
               (-2147483648, 0), (2147483647, 4), (0, -2147483648)]

    def run(mode, offset, mask):
        g = random.Random(repr((mode, offset, mask)))
        dest, src = noise(g, mode, (20, 14)), noise(g, mode, (9, 6))
        if masks[mask] is None:
            dest.paste(Wrap(src), offset)
        else:
            dest.paste(Wrap(src), offset, Wrap(masks[mask]))
        return [dest.mode, list(dest.size), dest.tobytes_unpacked().hex()]

    def tel():
        t = core.take_pipeline_telemetry()
        return {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")} if t else None

    keys = [(m, o, k) for m in MODES for o in offsets for k in masks]
    cpu = {key: run(*key) for key in keys}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for key in keys:
        core.take_pipeline_telemetry()
        got = run(*key)
        out["cases"]["%s %d,%d %s" % (key[0], key[1][0], key[1][1], key[2])] = [got == cpu[key], got[:2], tel()]

    # Sources of other modes (and the other byte orders) are brought to the
    # destination's mode before the paste, as the CPU takes them.
    others = {"L": 1, "I": 4, "RGB": 3, "I;16B": 2, "I;16": 2}  # bytes a pixel

    def foreign(mode, src_mode, masked):
        g = random.Random(repr((mode, src_mode, masked)))
        dest = noise(g, mode, (12, 8))
        src = core.Image.frombytes(src_mode, (5, 4), bytes(g.getrandbits(8) for _ in range(5 * 4 * others[src_mode])))
        if masked:
            dest.paste(Wrap(src), (9, -1), Wrap(masks["L"].crop((0, 0, 5, 4))))
        else:
            dest.paste(Wrap(src), (-2, 6))
        return [dest.mode, list(dest.size), dest.tobytes_unpacked().hex()]

    fkeys = [(m, s, k) for m in MODES for s in others for k in (False, True)]
    core.disable_backend("gpu")
    fcpu = {key: foreign(*key) for key in fkeys}
    core.enable_backend("gpu")
    out["foreign"] = {}
    for key in fkeys:
        core.take_pipeline_telemetry()
        got = foreign(*key)
        out["foreign"]["%s from %s%s" % (key[0], key[1], " masked" if key[2] else "")] = [got == fcpu[key], tel()]

    # The worked pixel: 1000 pasted onto 3000 with weight 128 gives
    # (1000 * 128 + 3000 * 127 + 127) / 255 = 1996 in every byte order.
    out["worked"] = {}
    for m in MODES:
        order = {"I;16B": "big", "I;16N": sys.byteorder}.get(m, "little")
        dest = core.Image.frombytes(m, (2, 1), (3000).to_bytes(2, order) * 2)
        src = core.Image.frombytes(m, (2, 1), (1000).to_bytes(2, order) * 2)
        mask = core.Image.frombytes("L", (2, 1), bytes([128, 0]))
        core.take_pipeline_telemetry()
        dest.paste(Wrap(src), (0, 0), Wrap(mask))
        out["worked"][m] = [list(dest.tobytes_unpacked()), tel()]
    print(json.dumps(out))
    """
)

MODES = ("I;16", "I;16L", "I;16B", "I;16N")


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


def test_every_case_gives_the_cpu_bytes(child):
    wrong = [name for name, (same, _, _) in child["cases"].items() if not same]
    assert wrong == []


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("mask", ["none", "L", "1", "LA", "RGBA"])
def test_pastes_run_on_the_gpu(child, mode, mask):
    found = {k: v for k, v in child["cases"].items() if k.startswith(mode + " ") and k.endswith(" " + mask)}
    assert len(found) == 12
    for name, (_, got, telemetry) in found.items():
        assert got == [mode, [20, 14]], name
        assert telemetry == ON_GPU, name


def test_sources_of_other_modes_and_byte_orders_give_the_cpu_bytes_on_the_gpu(child):
    assert len(child["foreign"]) == 40
    for name, (same, telemetry) in child["foreign"].items():
        assert same, name
        assert telemetry == ON_GPU, name


@pytest.mark.parametrize("mode", MODES)
def test_a_masked_sample_is_weighed_as_a_number(child, mode):
    got, telemetry = child["worked"][mode]
    assert telemetry == ON_GPU
    # 1996 = 0x07cc and the untouched 3000 = 0x0bb8, each in the mode's byte order.
    order = {"I;16B": "big", "I;16N": sys.byteorder}.get(mode, "little")
    assert bytes(got) == (1996).to_bytes(2, order) + (3000).to_bytes(2, order)
