"""Point and colour operations on the GPU backend against the CPU backend: every
8-bit value of every band goes through each shader, and the bytes, mode and
backend telemetry are compared. One child interpreter runs the cases (the device
is built once per process) on the machine's Vulkan driver (Mesa's software one
where there is no GPU)."""

import json
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json
    import vellum._core as core

    # 256 x 2: each band of the first row runs through all 256 values, and every
    # band holds a different value at the same pixel; the second row is reversed.
    row = []
    for v in range(256):
        row += [v, 255 - v, (v * 7 + 3) % 256, (v * 11 + 5) % 256]
    rows = row + [b for i in range(255, -1, -1) for b in row[4 * i: 4 * i + 4]]

    def bands(n):
        return bytes(b for i in range(0, len(rows), 4) for b in rows[i: i + n])

    images = {
        "L": core.Image.frombytes("L", (256, 2), bands(1)),
        "RGB": core.Image.frombytes("RGB", (256, 2), bands(3)),
        "RGBA": core.Image.frombytes("RGBA", (256, 2), bands(4)),
    }
    cases = []
    for bits in range(1, 9):
        cases.append(("posterize %d" % bits, lambda im, b=bits: core.ops_posterize(im, b)))
    for t in (0, 1, 100, 127, 128, 255):
        cases.append(("solarize %d" % t, lambda im, t=t: core.ops_solarize(im, t)))

    def run(f, im):
        try:
            got = f(im)
            return [got.mode, got.size, got.tobytes_unpacked().hex()]
        except OSError as e:
            return ["OSError", str(e)]

    cpu = {m: {name: run(f, im) for name, f in cases} for m, im in images.items()}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for m, im in images.items():
        for name, f in cases:
            got = run(f, im)
            t = core.take_pipeline_telemetry() if got[0] != "OSError" else None
            if t is not None:
                t = {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}
            out["cases"][m + " " + name] = [got == cpu[m][name], got, t]
    # The worked values.
    grey = core.Image.frombytes("L", (3, 1), bytes([183, 128, 127]))
    out["posterize 3"] = list(core.ops_posterize(grey, 3).tobytes_unpacked())
    out["solarize 128"] = list(core.ops_solarize(grey, 128).tobytes_unpacked())
    t = core.take_pipeline_telemetry()
    out["worked backend"] = t["actual_backend"]
    out["sources_kept"] = all(im.tobytes_unpacked() == bands(len(m)) for m, im in images.items())
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    proc = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout.strip().splitlines()[-1])
    assert out["enabled"] is True
    return out


ON_GPU = {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}


@pytest.mark.parametrize("mode", ["L", "RGB"])
@pytest.mark.parametrize("op", ["posterize", "solarize"])
def test_point_shaders_give_the_cpu_bytes_on_every_value(child, mode, op):
    runs = {k: v for k, v in child["cases"].items() if k.startswith(mode + " " + op + " ")}
    assert runs
    for name, (same, got, telemetry) in runs.items():
        assert got[0] == mode, name
        assert same, name
        assert telemetry == ON_GPU, name


def test_modes_the_cpu_refuses_are_refused_alike(child):
    # Posterize and Solarize take L and RGB only; RGBA fails with the CPU's error
    # on both backends.
    runs = {k: v for k, v in child["cases"].items() if k.startswith("RGBA ")}
    assert runs
    for name, (same, got, _) in runs.items():
        assert same and got == ["OSError", "not supported for mode RGBA"], name


def test_worked_values(child):
    assert child["posterize 3"] == [160, 128, 96]
    assert child["solarize 128"] == [72, 127, 127]
    assert child["worked backend"] == "gpu"
    assert child["sources_kept"] is True
