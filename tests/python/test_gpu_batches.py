"""Whole batches on the GPU backend from Python: which run on the device, which
give the CPU's bytes with a reason, and how a batch locked to the GPU is run.
The cases run in one child interpreter (the device is built once per process)
on the machine's Vulkan driver (Mesa's software one where there is no GPU)."""

import json
import subprocess
import sys
import textwrap

import pytest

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
    cpu = {
        "invert": core.ops_invert(rgb).tobytes_unpacked(),
        "hsv": core.chops_duplicate(hsv).tobytes_unpacked(),
        "equalize": core.ops_equalize(rgb, None).tobytes_unpacked(),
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

    got = core.ops_equalize(rgb, None)
    out["equalize"] = [got.tobytes_unpacked() == cpu["equalize"], telemetry()[0]]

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
    proc = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def on_cpu(reason):
    return {"actual_backend": "cpu", "dispatch_count": None, "fallback_reason": reason}


def test_an_admitted_batch_runs_on_the_gpu(child):
    assert child["enabled"] is True
    assert child["invert"] == ["RGB", True, {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}]


@pytest.mark.parametrize("case, reason", [
    ("hsv", "GPU logical-mode operation contract is not proven"),
    ("big", "unsafe primary image dimensions"),
    ("equalize", "GPU does not support Equalize"),
])
def test_refused_batches_give_the_cpu_bytes_and_the_reason(child, case, reason):
    *_, telemetry = child[case]
    assert child[case][-2] is True  # the CPU's bytes
    assert telemetry == on_cpu(reason)
    if case == "hsv":
        assert child[case][0] == "HSV"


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
