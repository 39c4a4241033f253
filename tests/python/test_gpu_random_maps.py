"""Spread and noise with the GPU backend enabled: the images and the state of the
process random generator afterwards must be those of a CPU-only process. Each run
is a fresh child interpreter (the generator starts at 1 there), one with "gpu"
enabled and one without; every case is followed by a second image, which shows
that the case advanced the stream exactly as far as the CPU does."""

import textwrap

import pytest

from gpu_child import run_kind

CHILD = textwrap.dedent(
    """
    import json, sys
    import vellum._core as core

    gpu = sys.argv[1] == "gpu"
    enabled = core.enable_backend("gpu") if gpu else False
    core.set_pipeline_telemetry(True)

    data = bytes((i * 37 + 11) % 256 for i in range(40 * 30 * 3))
    rgb = core.Image.frombytes("RGB", (40, 30), data)
    grey = core.Image.frombytes("L", (33, 17), bytes((i * 7) % 251 for i in range(33 * 17)))

    def draw_line(im):  # drawing has no shader: the batch it ends is refused late
        d = core.ImageDraw(im)
        d.line([(0, 0), (30, 20)], fill=(255, 0, 0))
        return d.image

    def backend():
        return core.take_pipeline_telemetry()["actual_backend"]

    cases = [
        ("spread", lambda: rgb.effect_spread(5)),
        ("spread_grey", lambda: grey.effect_spread(9)),
        ("noise", lambda: core.Image.effect_noise_from_size((24, 16), 30.0)),
        ("invert_then_spread", lambda: core.ops_invert(rgb).effect_spread(4)),
        ("spread_then_invert", lambda: core.ops_invert(rgb.effect_spread(3))),
        ("spread_then_draw", lambda: draw_line(rgb.effect_spread(6))),
        ("two_spreads", lambda: rgb.effect_spread(3).effect_spread(7)),
        ("noise_then_invert", lambda: core.ops_invert(core.Image.effect_noise_from_size((20, 9), 45.0))),
        ("noise_then_draw", lambda: draw_line(core.Image.effect_noise_from_size((31, 21), 12.0))),
    ]
    out = {"enabled": enabled}
    for name, make in cases:
        first = make()
        first_bytes = list(first.tobytes_unpacked())
        first_backend = backend()
        second = list(grey.effect_spread(11).tobytes_unpacked())
        third = list(core.Image.effect_noise_from_size((7, 5), 20.0).tobytes_unpacked())
        out[name] = {"mode": first.mode, "first": first_bytes, "second": second, "third": third,
                     "backend": first_backend}

    # Last, a batch locked to the active backend (on the GPU side with the CPU
    # backend off): a refused spread then runs under exact host control.
    if gpu:
        core.disable_backend("cpu")
    first = rgb.effect_spread(5).lock_active_backend()
    out["locked"] = {"mode": first.mode, "first": list(first.tobytes_unpacked()),
                     "second": list(grey.effect_spread(11).lock_active_backend().tobytes_unpacked()),
                     "third": list(core.Image.effect_noise_from_size((7, 5), 20.0).tobytes_unpacked()),
                     "backend": backend()}
    print(json.dumps(out))
    """
)


def run(kind):
    return run_kind(CHILD, kind)


@pytest.fixture(scope="module")
def runs():
    return run("cpu"), run("gpu")


CASES = ["spread", "spread_grey", "noise", "invert_then_spread", "spread_then_invert", "spread_then_draw",
         "two_spreads", "noise_then_invert", "noise_then_draw", "locked"]


def test_the_gpu_process_has_a_device(runs):
    assert runs[1]["enabled"] is True


@pytest.mark.parametrize("case", CASES)
def test_first_image_equals_the_cpu_only_run(runs, case):
    cpu, gpu = runs
    assert gpu[case]["mode"] == cpu[case]["mode"]
    assert gpu[case]["first"] == cpu[case]["first"]


@pytest.mark.parametrize("case", CASES)
def test_the_stream_advances_exactly_as_on_the_cpu(runs, case):
    cpu, gpu = runs
    # The images made after the case draw from where the case left the stream.
    assert gpu[case]["second"] == cpu[case]["second"]
    assert gpu[case]["third"] == cpu[case]["third"]


def test_the_cases_draw_from_the_stream(runs):
    cpu, _ = runs
    # Every case moves the stream on: no two cases see the same follow-up images.
    seconds = [tuple(cpu[c]["second"]) for c in CASES]
    assert len(set(seconds)) == len(CASES)
    # The moved pixels differ from the source (a spread that moved nothing would pass the rest).
    assert cpu["spread"]["first"] != list((i * 37 + 11) % 256 for i in range(40 * 30 * 3))
