"""Multiply then Screen with the same second image, from Python: the Multiply's
result keeps its size, so the Screen joins its batch and the GPU runs the pair
as one fused pass, with the CPU's bytes. With two image objects holding equal
pixels the pair is not fused: two passes."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    # Every (a, b) byte pair once: a is the column, b the row, in each band.
    ramp = bytes(x for y in range(256) for x in range(256))
    rows = bytes(y for y in range(256) for x in range(256))
    first = {"L": core.Image.frombytes("L", (256, 256), ramp)}
    second = {"L": core.Image.frombytes("L", (256, 256), rows)}
    for mode, n in (("LA", 2), ("RGB", 3), ("RGBA", 4), ("CMYK", 4)):
        # Band k shifts the pairs so that the bands differ.
        a = bytes((ramp[i] + 41 * k) % 256 for i in range(256 * 256) for k in range(n))
        b = bytes((rows[i] + 97 * k) % 256 for i in range(256 * 256) for k in range(n))
        first[mode] = core.Image.frombytes(mode, (256, 256), a)
        second[mode] = core.Image.frombytes(mode, (256, 256), b)

    def fused(mode):
        return core.chops_screen(core.chops_multiply(first[mode], second[mode]), second[mode])

    def apart(mode):  # an equal operand in another object
        twin = core.Image.frombytes(mode, (256, 256), second[mode].tobytes_unpacked())
        return core.chops_screen(core.chops_multiply(first[mode], second[mode]), twin)

    cpu = {m: [run(fused, m), run(apart, m)] for m in first}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    core.set_gpu_shader_coverage(True)
    for m in first:
        for name, f, expected in (("same", fused, cpu[m][0]), ("apart", apart, cpu[m][1])):
            core.take_gpu_shader_coverage()
            got = run(f, m)
            t = core.take_pipeline_telemetry()
            shaders = sorted((c["variant_name"], c["dispatches"]) for c in core.take_gpu_shader_coverage())
            out["cases"][m + " " + name] = [got == expected, got[0],
                                            [t["actual_backend"], t["operation_count"], t["dispatch_count"],
                                             t["fallback_reason"]], shaders]
    print(json.dumps(out))
    """
)

MODES = ["L", "LA", "RGB", "RGBA", "CMYK"]


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)["cases"]


@pytest.mark.parametrize("mode", MODES)
def test_one_operand_runs_one_fused_pass_with_the_cpu_bytes(child, mode):
    same, got_mode, telemetry, shaders = child[mode + " same"]
    assert same is True
    assert got_mode == mode
    assert telemetry == ["gpu", 2, 1, None]
    assert shaders == [["__internal_multiply_screen", 1]]


@pytest.mark.parametrize("mode", MODES)
def test_two_operand_objects_run_two_passes_with_the_cpu_bytes(child, mode):
    same, _, telemetry, shaders = child[mode + " apart"]
    assert same is True
    assert telemetry == ["gpu", 2, 2, None]
    assert shaders == [["Multiply", 1], ["Screen", 1]]
