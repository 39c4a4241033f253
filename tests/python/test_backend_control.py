"""Backend control and pipeline telemetry from Python: the active backend set,
the telemetry switch and dictionaries, the shader-coverage collector."""

import threading

import pytest

from conftest import native_docstring

BACKEND_DOCS = {
    "backend_enabled": "backend_enabled(name)\n--\n\nCheck if a specific backend is active.",
    "enable_backend": "enable_backend(name)\n--\n\n"
    "Activate a compute backend. Returns true if it was not active before.",
    "disable_backend": "disable_backend(name)\n--\n\nDeactivate a compute backend. Returns true if it was active.",
    "active_backends": "active_backends()\n--\n\nList currently active backends (priority order).",
    "available_backends": "available_backends()\n--\n\nList backends that exist on this machine.",
    "set_pipeline_telemetry": "set_pipeline_telemetry(enabled)\n--\n\n"
    "Enable or disable bounded image-pipeline execution telemetry.",
    "take_pipeline_telemetry": "take_pipeline_telemetry()\n--\n\n",
    "set_gpu_shader_coverage": "set_gpu_shader_coverage(enabled)\n--\n\n"
    "Enable or disable the bounded GPU shader-dispatch coverage collector.",
    "take_gpu_shader_coverage": "take_gpu_shader_coverage()\n--\n\n"
    "Take the embedded WGSL shader variants that actually dispatched in this\n"
    "process. This reports shader execution coverage; source line and branch\n"
    "coverage require a separate WGSL instrumentation pass.",
}


@pytest.mark.parametrize("name", sorted(BACKEND_DOCS))
def test_docstrings(core, name):
    assert native_docstring(getattr(core, name)) == BACKEND_DOCS[name]


def test_initial_set_is_cpu_only(core, backend_state):
    assert core.backend_enabled("cpu") is True
    assert core.backend_enabled("gpu") is False
    assert core.disable_backend("simd") is False
    assert core.active_backends() == ["cpu"]


def test_enable_and_disable_report_changes(core, backend_state):
    assert core.enable_backend("GPU") is True
    assert core.enable_backend("gpu") is False
    assert core.backend_enabled("Gpu") is True
    assert core.active_backends() == ["gpu", "cpu"]
    assert core.enable_backend(name="simd") is True
    # Descending identifier value, not the priority order of the help text.
    assert core.active_backends() == ["simd", "gpu", "cpu"]
    assert core.disable_backend("gpu") is True
    assert core.disable_backend("gpu") is False
    assert core.active_backends() == ["simd", "cpu"]


def test_cpu_can_be_disabled(core, backend_state):
    assert core.disable_backend("cpu") is True
    assert core.active_backends() == []
    assert core.disable_backend("cpu") is False
    assert core.backend_enabled("cpu") is False


def test_available_backends_never_change(core, backend_state):
    assert core.available_backends() == ["gpu", "simd", "cpu"]
    core.enable_backend("simd")
    core.disable_backend("cpu")
    assert core.available_backends() == ["gpu", "simd", "cpu"]


@pytest.mark.parametrize("fn", ["backend_enabled", "enable_backend", "disable_backend"])
@pytest.mark.parametrize("name", ["tpu", " cpu", "cpu ", "", "SİMD", "ｃｐｕ", "cpu\x00"])
def test_unknown_names_change_nothing(core, backend_state, fn, name):
    with pytest.raises(ValueError) as info:
        getattr(core, fn)(name)
    assert str(info.value) == "unknown backend: " + name
    assert core.active_backends() == ["cpu"]


def test_leading_blank_is_kept_in_the_message(core, backend_state):
    with pytest.raises(ValueError, match="^unknown backend:  cpu$"):
        core.enable_backend(" cpu")


@pytest.mark.parametrize("bad", [1, None, b"cpu", ["cpu"]])
def test_name_must_be_str(core, backend_state, bad):
    with pytest.raises(TypeError):
        core.enable_backend(bad)
    assert core.active_backends() == ["cpu"]


def test_str_subclass_accepted(core, backend_state):
    class Name(str):
        pass

    assert core.enable_backend(Name("SIMD")) is True
    assert core.backend_enabled("simd") is True


def test_arguments_are_checked(core):
    with pytest.raises(TypeError):
        core.backend_enabled()
    with pytest.raises(TypeError):
        core.active_backends("cpu")


def test_changes_are_process_wide(core, backend_state):
    core.enable_backend("gpu")
    seen = []
    worker = threading.Thread(target=lambda: seen.append(core.active_backends()))
    worker.start()
    worker.join()
    assert seen == [["gpu", "cpu"]]


# ---- telemetry ----------------------------------------------------------------

RECORD_KEYS = [
    "requested_backend", "actual_backend", "operation_count", "route_ns", "validation_ns", "backend_ns",
    "dispatch_count", "fallback_reason", "resize_coeff_cache_hits", "resize_coeff_cache_misses",
    "operation_telemetry", "resource",
]
OPERATION_KEYS = ["operation", "path", "vector_block_count", "scalar_tail_count", "mode_conversion_count",
                  "handoff_count"]
RESOURCE_KEYS = [
    "upload_bytes", "readback_bytes", "auxiliary_bytes", "parameter_bytes", "retained_cache_bytes",
    "full_frame_copy_count", "mode_conversion_count", "host_buffer_count", "host_buffer_bytes",
    "peak_live_host_bytes", "fused_operation_count",
]


def run_pipeline(core):
    im = core.Image.new("L", (8, 4), 7).transpose("ROTATE_90")
    im.load()


def test_switch_returns_previous_value(core, backend_state):
    assert core.set_pipeline_telemetry(True) is False
    assert core.set_pipeline_telemetry(True) is True
    assert core.set_pipeline_telemetry(enabled=False) is True
    assert core.set_pipeline_telemetry(False) is False


@pytest.mark.parametrize("bad", [1, 0, None, "yes"])
def test_switch_takes_a_bool_only(core, backend_state, bad):
    with pytest.raises(TypeError):
        core.set_pipeline_telemetry(bad)
    with pytest.raises(TypeError):
        core.set_gpu_shader_coverage(bad)
    assert core.set_pipeline_telemetry(False) is False


def test_take_moves_the_record_out(core, backend_state):
    core.set_pipeline_telemetry(True)
    assert core.take_pipeline_telemetry() is None
    run_pipeline(core)
    record = core.take_pipeline_telemetry()
    assert list(record) == RECORD_KEYS
    assert record["requested_backend"] is None
    assert record["actual_backend"] == "cpu"
    assert record["operation_count"] == 1
    assert all(isinstance(record[k], int) for k in ("route_ns", "validation_ns", "backend_ns"))
    ops = record["operation_telemetry"]
    assert len(ops) == 1
    assert list(ops[0]) == OPERATION_KEYS
    assert ops[0]["operation"] == "Transpose"
    assert list(record["resource"]) == RESOURCE_KEYS
    assert core.take_pipeline_telemetry() is None


def test_nothing_recorded_while_off(core, backend_state):
    run_pipeline(core)
    assert core.take_pipeline_telemetry() is None


def test_switching_off_clears_this_thread_only(core, backend_state):
    core.set_pipeline_telemetry(True)
    run_pipeline(core)
    other = []

    def elsewhere():
        other.append(core.take_pipeline_telemetry())
        core.set_pipeline_telemetry(False)

    worker = threading.Thread(target=elsewhere)
    worker.start()
    worker.join()
    assert other == [None]
    # The other thread's switch-off cleared its own stores, not this thread's.
    assert core.take_pipeline_telemetry()["actual_backend"] == "cpu"
    core.set_pipeline_telemetry(True)
    run_pipeline(core)
    core.set_pipeline_telemetry(False)
    assert core.take_pipeline_telemetry() is None


def test_shader_coverage_is_empty_without_dispatches(core, backend_state):
    try:
        assert core.set_gpu_shader_coverage(True) is False
        assert core.set_gpu_shader_coverage(True) is True
        assert core.take_gpu_shader_coverage() == []
    finally:
        assert core.set_gpu_shader_coverage(False) is True
    assert core.take_gpu_shader_coverage() == []
