"""Conversion to "HSV" on the GPU backend against the CPU backend: every one of
the 2^24 RGB colours in one 4096 x 4096 image, RGBA and RGBX colours with
random fourth bytes, and the edge cases (greys, where the largest and smallest
channels are equal; the pure and half hues; the colours next to them), compared
byte for byte with the backend telemetry. One child interpreter runs the cases
(the device is built once per process) on the machine's Vulkan driver (Mesa's
software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import ON_GPU, run_child

CHILD = textwrap.dedent(
    """
    import hashlib
    import json
    import random
    import vellum._core as core

    def tel():
        t = core.take_pipeline_telemetry()
        return {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")} if t else None

    # Every colour once: pixel r * 65536 + g * 256 + b holds (r, g, b).
    every = bytearray(3 * 2 ** 24)
    every[0::3] = b"".join(bytes([r]) * 65536 for r in range(256))
    every[1::3] = b"".join(bytes([g]) * 256 for g in range(256)) * 256
    every[2::3] = bytes(range(256)) * 65536
    images = {"every": core.Image.frombytes("RGB", (4096, 4096), bytes(every))}
    del every

    edge = []
    for v in range(256):
        edge += [(v, v, v)]  # greys: largest equals smallest
        edge += [(v, 255 - v, 0), (0, v, 255 - v), (255 - v, 0, v), (v, v, 255), (255, v, v), (v, 255, v)]
    for hi in (255, 128, 2, 1):
        # The six pure hues and the six between them at several ranges, and their
        # neighbours one step away in each channel.
        for c in [(hi, 0, 0), (hi, hi, 0), (0, hi, 0), (0, hi, hi), (0, 0, hi), (hi, 0, hi)]:
            edge.append(c)
            for i in range(3):
                for d in (1, -1):
                    n = list(c)
                    n[i] = max(0, min(255, n[i] + d))
                    edge.append(tuple(n))
    edge += [(119, 118, 114), (0, 4, 5)]
    images["edges"] = core.Image.frombytes("RGB", (len(edge), 1), bytes(b for c in edge for b in c))
    gen = random.Random(360)
    for mode in ("RGBA", "RGBX"):
        images[mode] = core.Image.frombytes(mode, (256, 256), bytes(gen.getrandbits(8) for _ in range(4 * 65536)))

    def digest(im):
        out = im.convert("HSV")
        return [out.mode, list(out.size), hashlib.sha256(out.tobytes_unpacked()).hexdigest()]

    cpu = {name: digest(im) for name, im in images.items()}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for name, im in images.items():
        core.take_pipeline_telemetry()
        got = digest(im)
        out["cases"][name] = [got == cpu[name], got[:2], tel()]

    one = lambda px: core.Image.frombytes("RGB", (1, 1), bytes(px))
    out["worked"] = {}
    for px in ([119, 118, 114], [0, 4, 5], [255, 0, 0], [0, 0, 255], [7, 7, 7]):
        core.take_pipeline_telemetry()
        got = one(px).convert("HSV").tobytes_unpacked()
        out["worked"][repr(px)] = [list(got), tel()]
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD, timeout=600)


@pytest.mark.parametrize("name, size", [("every", [4096, 4096]), ("RGBA", [256, 256]), ("RGBX", [256, 256])])
def test_every_colour_converts_on_the_gpu_with_the_cpu_bytes(child, name, size):
    assert child["cases"][name] == [True, ["HSV", size], ON_GPU]


def test_greys_and_pure_hues_convert_on_the_gpu_with_the_cpu_bytes(child):
    same, got, telemetry = child["cases"]["edges"]
    assert same and got[0] == "HSV"
    assert telemetry == ON_GPU


@pytest.mark.parametrize("px, hsv", [([119, 118, 114], [34, 10, 119]), ([0, 4, 5], [136, 255, 5]),
                                     ([255, 0, 0], [0, 255, 255]), ([0, 0, 255], [170, 255, 255]),
                                     ([7, 7, 7], [0, 0, 7])])
def test_worked_colours(child, px, hsv):
    assert child["worked"][repr(px)] == [hsv, ON_GPU]
