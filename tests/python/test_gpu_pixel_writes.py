"""Band extraction, merging and pixel writes on the GPU backend against the CPU
backend: getchannel, image_merge, putpixel_mode, putalpha_input (a value or an
alpha image) and putdata_formatted on every layout they reach, with random pixels; bytes, mode and backend telemetry are
compared. One child interpreter runs the cases (the device is built once per
process) on the machine's Vulkan driver (Mesa's software one where there is no
GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, ON_GPU, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json
    import random
    import vellum._core as core

    class Wrap:
        def __init__(self, image):
            self._native_image = image

    bands = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "P": 1, "PA": 2, "1": 1, "I": 4, "F": 4,
             "YCbCr": 3}
    SIZE = (37, 23)

    def noise(seed, mode, size=SIZE):
        g = random.Random(seed)
        data = bytes(g.getrandbits(8) for _ in range(size[0] * size[1] * bands[mode]))
        if mode == "1":
            data = bytes(255 if b & 1 else 0 for b in data)
        if mode == "F":
            data = bytes(b & 0x3f for b in data)  # finite floats
        return core.Image.frombytes(mode, size, data)

    def put_alpha(a):
        def f(im):
            im = im.copy()
            im.putalpha_input(a)
            return im
        return f

    def put_data(n):
        def f(im):
            g = random.Random(n)
            data = [g.getrandbits(8) for _ in range(n)]
            if im.mode == "1":
                data = [255 * (v & 1) for v in data]
            im = im.copy()
            im.putdata_formatted(data)
            return im
        return f

    cases = {"getchannel %d" % b: (lambda im, b=b: im.getchannel(b)) for b in range(4)}
    for a in (0, 77, 255):
        cases["putalpha %d" % a] = put_alpha(a)
    cases["putalpha image"] = lambda im: put_alpha(Wrap(noise("alpha", "L")))(im)
    for n in (0, 5, 100, SIZE[0] * SIZE[1]):
        cases["putdata %d" % n] = put_data(n)

    def run(f, mode):
        try:
            got = f(noise(mode, mode))
            return [got.mode, got.tobytes_unpacked().hex()]
        except (OSError, ValueError) as e:
            return [type(e).__name__, str(e)]

    class Outside:
        def __init__(self, image):
            self._native_image = image

        def load(self):
            pass

    merges = {"L": 1, "LA": 2, "La": 2, "RGB": 3, "YCbCr": 3, "HSV": 3, "RGBA": 4, "CMYK": 4, "RGBX": 4, "RGBa": 4,
              "LAB": 3}

    def merge(mode, pending=False):
        planes = [noise(mode + str(k), "L") for k in range(merges[mode])]
        if pending:
            planes[-1] = core.ops_invert(planes[-1])
        got = core.image_merge(mode, [Outside(p) for p in planes])
        return [got.mode, got.tobytes_unpacked().hex()]

    cpu_merge = {m: merge(m) for m in merges}
    cpu_merge_pending = merge("RGB", True)
    # Pixel writes queued behind pending work, two of them, one at the far corner.
    colours = {"L": 200, "LA": (9, 99), "RGB": (1, 2, 3), "RGBA": (1, 2, 3, 4), "CMYK": (5, 6, 7, 8), "P": 17,
               "PA": (3, 4), "I": -123456, "F": 2.5, "1": 255}

    def put_pixels(mode):
        im = core.chops_duplicate(noise("put" + mode, mode))
        im.putpixel_mode((3, 4), colours[mode])
        im.putpixel_mode((36, 22), colours[mode])
        return [im.mode, im.tobytes_unpacked().hex()]

    # A pixel write and then Contrast: the midpoint is measured on a host copy
    # with the write applied.
    def write_then_contrast(mode):
        im = noise("contrast" + mode, "L").convert(mode)
        im.putpixel_mode((0, 0), colours[mode])
        return im.enhance_contrast(0.5).tobytes_unpacked().hex()

    cpu_put = {m: put_pixels(m) for m in colours}
    cpu_contrast = {m: write_then_contrast(m) for m in ("L", "RGB", "RGBA", "CMYK")}
    cpu = {m: {k: run(f, m) for k, f in cases.items()} for m in bands}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for m in bands:
        for k, f in cases.items():
            got = run(f, m)
            out["cases"][m + " " + k] = [got == cpu[m][k], got[0], telemetry()]
    out["putpixel"] = {}
    for m in colours:
        got = put_pixels(m)
        out["putpixel"][m] = [got == cpu_put[m], got[0], telemetry()["actual_backend"]]
    out["write then contrast"] = {}
    for m in cpu_contrast:
        got = write_then_contrast(m)
        out["write then contrast"][m] = [got == cpu_contrast[m], telemetry()]
    out["merge"] = {}
    for m in merges:
        got = merge(m)
        out["merge"][m] = [got == cpu_merge[m], got[0], telemetry()]
    got = merge("RGB", True)
    out["merge pending"] = [got == cpu_merge_pending, telemetry()]
    # Five samples into a 4 x 2 L image change pixels 0 to 4 and keep 5 to 7.
    im = core.Image.frombytes("L", (4, 2), bytes(range(10, 18)))
    im.putdata_formatted([1, 2, 3, 4, 5])
    out["short"] = [list(im.tobytes_unpacked()), telemetry()]
    # Band 1 of RGBA is green; of LA, alpha.
    rgba = core.Image.frombytes("RGBA", (1, 1), bytes([1, 2, 3, 4]))
    la = core.Image.frombytes("LA", (1, 1), bytes([5, 6]))
    out["bands"] = [list(rgba.getchannel(1).tobytes_unpacked()), telemetry(), list(la.getchannel(1).tobytes_unpacked()),
                    telemetry()]
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


@pytest.mark.parametrize("mode, channels", [("L", 1), ("LA", 2), ("RGB", 3), ("RGBA", 4), ("CMYK", 4),
                                            ("PA", 2), ("YCbCr", 3)])
def test_getchannel_gives_the_cpu_bytes(child, mode, channels):
    for band in range(channels):
        assert child["cases"]["%s getchannel %d" % (mode, band)] == [True, "L", ON_GPU], band
    for band in range(channels, 4):
        same, got_mode, _ = child["cases"]["%s getchannel %d" % (mode, band)]
        assert same and got_mode == "ValueError", band


@pytest.mark.parametrize("mode, result", [("L", "LA"), ("LA", "LA"), ("RGB", "RGBA"), ("RGBA", "RGBA"),
                                          ("CMYK", "RGBA"), ("P", "PA"), ("PA", "PA")])
@pytest.mark.parametrize("case", ["putalpha 0", "putalpha 77", "putalpha 255", "putalpha image"])
def test_putalpha_gives_the_cpu_bytes(child, mode, result, case):
    assert child["cases"][mode + " " + case] == [True, result, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "P", "1", "I", "F"])
@pytest.mark.parametrize("n", [5, 100, 37 * 23])
def test_putdata_gives_the_cpu_bytes(child, mode, n):
    assert child["cases"]["%s putdata %d" % (mode, n)] == [True, mode, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "PA", "1", "I", "F", "YCbCr"])
def test_every_case_matches_the_cpu(child, mode):
    for name, (same, _, _) in child["cases"].items():
        if name.startswith(mode + " "):
            assert same, name


def test_worked_rows(child):
    assert child["short"] == [[1, 2, 3, 4, 5, 15, 16, 17], ON_GPU]
    assert child["bands"] == [[2], ON_GPU, [6], ON_GPU]


@pytest.mark.parametrize("mode", ["L", "LA", "La", "RGB", "YCbCr", "HSV", "RGBA", "CMYK", "RGBX", "RGBa"])
def test_merge_gives_the_cpu_bytes(child, mode):
    assert child["merge"][mode] == [True, mode, ON_GPU]


def test_merge_to_lab_stays_on_the_cpu_and_pending_bands_run_first(child):
    assert child["merge"]["LAB"] == [True, "LAB", {
        "actual_backend": "cpu", "dispatch_count": None, "fallback_reason": "GPU does not support Merge"}]
    assert child["merge pending"] == [True, ON_GPU]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "P", "PA", "I", "F", "1"])
def test_queued_pixel_writes_give_the_cpu_bytes(child, mode):
    assert child["putpixel"][mode] == [True, mode, "gpu"]


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "CMYK"])
def test_contrast_after_a_pixel_write_measures_the_written_image(child, mode):
    same, telemetry = child["write then contrast"][mode]
    assert same
    assert telemetry["actual_backend"] == "gpu" and telemetry["fallback_reason"] is None
