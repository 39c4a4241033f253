"""Whole batches on the GPU backend from Python: which run on the device, which
give the CPU's bytes with a reason, and how a batch locked to the GPU is run.
The cases run in one child interpreter (the device is built once per process)
on the machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import textwrap

import pytest

from gpu_child import on_cpu, run_child

CHILD = textwrap.dedent(
    """
    import json
    import vellum._core as core

    def telemetry():
        t = core.take_pipeline_telemetry()
        return {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}, t["resource"]

    data = bytes((i * 37 + 11) % 256 for i in range(64 * 64 * 3))
    rgb = core.Image.frombytes("RGB", (64, 64), data)
    hsv = core.Image.frombytes("HSV", (64, 64), data)
    big = core.Image.frombytes("L", (4097, 4096), bytes(4097 * 4096))
    grey = core.Image.frombytes("L", (64, 48), bytes((i * 7) % 200 + 20 for i in range(64 * 48)))

    class Outside:  # masks come wrapped, as the package passes them
        def __init__(self, native):
            self._native_image = native

    mask = Outside(core.Image.frombytes("L", (64, 48), bytes(255 * (i % 3 == 0) for i in range(64 * 48))))
    def draw_line(im):  # drawn on the host, gathered by the GPU
        d = core.ImageDraw(im)
        d.line([(0, 0), (60, 60)], fill=(255, 0, 0))
        return d.image

    cpu = {
        "invert": core.ops_invert(rgb).tobytes_unpacked(),
        "hsv": core.chops_duplicate(hsv).tobytes_unpacked(),
        "draw": draw_line(rgb).tobytes_unpacked(),
        "unsafe": rgb.enhance_brightness(float("inf")).tobytes_unpacked(),
        "autocontrast": core.ops_autocontrast(rgb, 2.0, None).tobytes_unpacked(),
        "equalize": core.ops_equalize(rgb, None).tobytes_unpacked(),
        "equalize_l": core.ops_equalize(grey, None).tobytes_unpacked(),
        "masked": core.ops_autocontrast(grey, 0.0, mask).tobytes_unpacked(),
    }
    out = {"enabled": core.enable_backend("gpu")}
    core.set_pipeline_telemetry(True)
    core.set_gpu_shader_coverage(True)

    got = core.ops_invert(rgb)
    out["invert"] = [got.mode, got.tobytes_unpacked() == cpu["invert"], telemetry()[0]]

    got = core.chops_duplicate(hsv)
    out["hsv"] = [got.mode, got.tobytes_unpacked() == cpu["hsv"], telemetry()[0]]

    got = core.chops_duplicate(big)
    out["big"] = [got.tobytes_unpacked() == big.tobytes_unpacked(), telemetry()[0]]

    got = draw_line(rgb)
    out["draw"] = [got.tobytes_unpacked() == cpu["draw"], telemetry()[0]]

    got = rgb.enhance_brightness(float("inf"))  # no shader proof for an infinite factor
    out["unsafe"] = [got.tobytes_unpacked() == cpu["unsafe"], telemetry()[0]]

    # Histogram ops: four passes each (clear, count, table, remap).
    core.take_gpu_shader_coverage()
    histogram = {}
    for name, got in (("autocontrast", core.ops_autocontrast(rgb, 2.0, None)),
                      ("equalize", core.ops_equalize(rgb, None)),
                      ("equalize_l", core.ops_equalize(grey, None)),
                      ("masked", core.ops_autocontrast(grey, 0.0, mask))):
        histogram[name] = [got.tobytes_unpacked() == cpu[name], telemetry()[0]]
    histogram["coverage"] = sorted((c["variant_name"], c["dispatches"]) for c in core.take_gpu_shader_coverage())
    out["histogram"] = histogram

    got = core.ops_invert(core.ops_invert(rgb))
    out["two_inverts"] = [got.tobytes_unpacked() == data, telemetry()[0]]

    core.take_gpu_shader_coverage()
    x = rgb
    for _ in range(300):
        x = core.chops_duplicate(x)
    same = x.tobytes_unpacked() == data
    t, resource = telemetry()
    out["chain"] = [same, t, resource["upload_bytes"], resource["readback_bytes"], core.take_gpu_shader_coverage()]

    # Locked to the GPU: a refused batch runs under exact host control.
    core.disable_backend("cpu")
    got = core.chops_duplicate(hsv).lock_active_backend()
    same = got.tobytes_unpacked() == cpu["hsv"]
    t, resource = telemetry()
    out["locked"] = [got.mode, same, t["fallback_reason"], resource["upload_bytes"], core.take_gpu_shader_coverage()]

    # Every source is left as it was.
    out["sources_kept"] = rgb.tobytes_unpacked() == data and hsv.tobytes_unpacked() == data
    print(json.dumps(out))
    """
)


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD, enabled=False)


def test_an_admitted_batch_runs_on_the_gpu(child):
    assert child["enabled"] is True
    assert child["invert"] == ["RGB", True, {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}]


@pytest.mark.parametrize("case, reason", [
    ("hsv", "GPU logical-mode operation contract is not proven"),
    ("big", "unsafe primary image dimensions"),
    ("unsafe", "GPU does not support Brightness"),
])
def test_refused_batches_give_the_cpu_bytes_and_the_reason(child, case, reason):
    *_, telemetry = child[case]
    assert child[case][-2] is True  # the CPU's bytes
    assert telemetry == on_cpu(reason)
    if case == "hsv":
        assert child[case][0] == "HSV"


def test_a_drawing_runs_as_the_gather_of_the_host_canvas(child):
    assert child["draw"] == [True, {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}]


@pytest.mark.parametrize("name", ["autocontrast", "equalize", "equalize_l", "masked"])
def test_histogram_ops_run_on_the_gpu_with_the_cpu_bytes(child, name):
    assert child["histogram"][name] == [True, {"actual_backend": "gpu", "dispatch_count": 4, "fallback_reason": None}]


def test_histogram_ops_record_their_four_passes(child):
    assert [tuple(c) for c in child["histogram"]["coverage"]] == [
        ("__internal_autocontrast_histogram", 2),
        ("__internal_autocontrast_lut", 2),
        ("__internal_equalize_histogram", 2),
        ("__internal_equalize_lut", 2),
        ("__internal_histogram_clear", 4),
        ("__internal_histogram_remap", 4),
    ]


def test_two_inverts_fuse_into_one_table(child):
    # One Eval of the composed table: a single dispatch.
    assert child["two_inverts"] == [True, {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}]


def test_three_hundred_duplicates_upload_once_and_read_back_once(child):
    same, telemetry, upload, readback, coverage = child["chain"]
    assert same is True
    assert telemetry == {"actual_backend": "gpu", "dispatch_count": 300, "fallback_reason": None}
    assert upload == readback == 64 * 64 * 4
    assert [(c["variant_name"], c["dispatches"]) for c in coverage] == [("Duplicate", 300)]


def test_a_locked_refused_batch_runs_under_exact_host_control(child):
    mode, same, reason, upload, coverage = child["locked"]
    assert mode == "HSV" and same is True
    assert reason == "exact host semantic control: GPU logical-mode operation contract is not proven"
    # The CPU result went through one GPU Duplicate.
    assert upload == 64 * 64 * 4
    assert [(c["variant_name"], c["dispatches"]) for c in coverage] == [("Duplicate", 1)]


def test_sources_are_unchanged(child):
    assert child["sources_kept"] is True
