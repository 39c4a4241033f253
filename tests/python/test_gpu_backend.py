"""The GPU backend from Python. Each case runs in a child interpreter, since the
GPU device is built once per process: with the WebGPU library and a Vulkan
driver (Mesa's software one on machines without a GPU), without a driver
(the Vulkan loader reads VK_ICD_FILENAMES), and without the library (`python -S`
hides the installed `wgpu` package)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import json, logging, sys
    import vellum._core as core

    records = []

    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())

    logger = logging.getLogger("compute.gpu")
    logger.setLevel(logging.DEBUG)
    logger.addHandler(Keep())
    out = {}
    data = bytes((i * 37 + 11) % 256 for i in range(17 * 3 * 3))
    im = core.Image.frombytes("RGB", (17, 3), data)
    grey = core.Image.frombytes("L", (17, 3), data[: 17 * 3])
    cpu = {"invert": core.ops_invert(im).tobytes_unpacked(),
           "duplicate": core.chops_duplicate(grey).tobytes_unpacked()}
    out["enabled"] = core.enable_backend("gpu")
    out["available"] = core.available_backends()
    core.set_pipeline_telemetry(True)
    core.set_gpu_shader_coverage(True)
    out["invert_equal"] = core.ops_invert(im).tobytes_unpacked() == cpu["invert"]
    t = core.take_pipeline_telemetry()
    out["invert"] = {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}
    out["duplicate_equal"] = core.chops_duplicate(grey).tobytes_unpacked() == cpu["duplicate"]
    t = core.take_pipeline_telemetry()
    out["duplicate"] = {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")}
    out["coverage"] = core.take_gpu_shader_coverage()
    core.disable_backend("cpu")
    # The lock applies to the pending operation: the run may use the GPU only.
    locked = core.ops_invert(im).lock_active_backend()
    try:
        out["locked"] = locked.tobytes_unpacked() == cpu["invert"]
    except ValueError as e:
        out["locked"] = "ValueError: " + str(e)
    out["logs"] = records
    print(json.dumps(out))
    """
)


def run_child(extra_args=(), env_extra=None):
    env = dict(os.environ)
    env.update(env_extra or {})
    proc = subprocess.run([sys.executable, *extra_args, "-c", CHILD], env=env, capture_output=True, text=True,
                          timeout=120)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_gpu_runs_invert_and_duplicate_like_the_cpu():
    out = run_child()
    assert out["invert_equal"] and out["duplicate_equal"]
    # Fails, not skips, on a machine without a usable Vulkan driver.
    assert out["invert"] == {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}
    assert out["duplicate"] == {"actual_backend": "gpu", "dispatch_count": 1, "fallback_reason": None}
    assert out["locked"] is True
    assert "[GPU] compiling shader on first use: Invert" in out["logs"]
    assert '[GPU] 1 op(s) 17x3 mode=2: ["Invert"]' in out["logs"]
    assert any(m.startswith("[GPU] adapter selected: AdapterInfo {") for m in out["logs"])
    # One dispatch each: 17 x 3 pixels are 2 x 1 workgroups of 16 x 16.
    assert out["coverage"] == [
        {"variant_name": "Duplicate", "shader_file": "duplicate.wgsl", "dispatches": 1, "workgroups": 2},
        {"variant_name": "Invert", "shader_file": "invert.wgsl", "dispatches": 1, "workgroups": 2},
    ]


def check_cpu_fallback(out, reason):
    # The backend stays offered and can be enabled; it only declines the work.
    assert out["enabled"] is True
    assert out["available"] == ["gpu", "simd", "cpu"]
    assert out["invert_equal"] and out["duplicate_equal"]
    assert out["invert"] == {"actual_backend": "cpu", "dispatch_count": None,
                             "fallback_reason": "GPU does not support Invert"}
    assert out["duplicate"]["fallback_reason"] == "GPU does not support Duplicate"
    assert out["locked"].startswith("ValueError: GPU adapter not available: requested=Vulkan, ")
    assert reason in out["locked"]
    assert out["coverage"] == []


def test_without_a_driver_everything_runs_on_the_cpu():
    out = run_child(env_extra={"VK_ICD_FILENAMES": "/nonexistent.json", "VK_DRIVER_FILES": "/nonexistent.json"})
    check_cpu_fallback(out, "enumerated=0 adapters=[]")


def test_without_the_library_everything_runs_on_the_cpu():
    out = run_child(extra_args=("-S",))
    check_cpu_fallback(out, "enabled=none, WebGPU library not loaded: no WebGPU package found")


FORK_CHILD = textwrap.dedent(
    """
    import json, os
    import vellum._core as core

    data = bytes(range(48))
    im = core.Image.frombytes("RGB", (4, 4), data)
    want = core.ops_invert(im).tobytes_unpacked()
    core.enable_backend("gpu")
    core.set_pipeline_telemetry(True)
    core.ops_invert(im).tobytes_unpacked()
    parent = core.take_pipeline_telemetry()["actual_backend"]
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        got = core.ops_invert(im).tobytes_unpacked()
        t = core.take_pipeline_telemetry()
        os.write(w, json.dumps({"equal": got == want, "backend": t["actual_backend"],
                                "reason": t["fallback_reason"]}).encode())
        os._exit(0)
    os.close(w)
    child = json.loads(os.read(r, 65536).decode())
    os.waitpid(pid, 0)
    print(json.dumps({"parent": parent, "child": child}))
    """
)


@pytest.mark.forks_with_threads
def test_a_forked_child_does_not_use_the_parents_device():
    proc = subprocess.run([sys.executable, "-c", FORK_CHILD], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout.strip().splitlines()[-1])
    assert out["parent"] == "gpu"
    assert out["child"] == {"equal": True, "backend": "cpu",
                            "reason": "GPU device unavailable during GPU batch start: device belongs to another process"}
