"""The vector backend's point operations against the CPU backend: one pipeline
run CPU-only and with "simd" active must give the same mode, size, palette and
bytes (or the same error); the telemetry says which backend ran and why a batch
fell back."""

import os
import random
import struct
import subprocess
import sys
import textwrap

import pytest

from simd_differential import cpu_and_simd, outcome

MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I", "F"]
WIDTHS = [1, 15, 16, 17, 33, 1000]
BITS = {"1": 1, "L": 8, "P": 8, "LA": 16, "PA": 16, "RGB": 24, "RGBA": 32, "CMYK": 32, "I": 32, "F": 32}
GUARD = "exact host semantic control: SIMD image-layout guard for "


def make_image(core, mode, width, height=3, seed=0):
    rng = random.Random(f"{mode}{width}{seed}")
    row = (width * BITS[mode] + 7) // 8
    data = bytes(rng.randrange(256) for _ in range(row * height))
    if mode == "F":  # finite floats only: the byte form of NaN is not the point here
        data = b"".join(struct.pack("<f", rng.uniform(-2, 300)) for _ in range(width * height))
    return core.Image.frombytes(mode, (width, height), data)


def differential(core, build):
    """The SIMD run's telemetry record (None when nothing ran) of a call that must
    give the same outcome CPU-only and with "simd"."""
    return cpu_and_simd(core, build)[1]


OPS = [
    ("Invert", lambda core, im: core.ops_invert(im)),
    ("InvertChops", lambda core, im: core.chops_invert(im)),
    *[("Posterize", (lambda b: lambda core, im: core.ops_posterize(im, b))(b)) for b in range(0, 9)],
    *[("Solarize", (lambda t: lambda core, im: core.ops_solarize(im, t))(t)) for t in (0, 128, 255)],
]


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_point_operations_match_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width)
    for key, op in OPS:
        record = differential(core, lambda: op(core, im))
        if record is None:
            continue  # refused by the front end on both backends (same error)
        if record["actual_backend"] == "simd":
            assert [r["operation"] for r in record["operation_telemetry"]] == [key]
            assert record["operation_telemetry"][0]["path"] in ("vector", "native-copy")
        else:
            assert record["fallback_reason"] == GUARD + key, (key, mode, record)


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", [1, 17, 1000])
def test_random_point_tables_match_the_cpu(core, backend_state, mode, width):
    im = make_image(core, mode, width, seed=1)
    rng = random.Random(mode + str(width))
    bands = {"1": 1, "L": 1, "P": 1, "I": 1, "F": 1, "LA": 2, "PA": 2, "RGB": 3}.get(mode, 4)
    table = [rng.randrange(256) for _ in range(256 * bands)]
    record = differential(core, lambda: im.point(table))
    if record is not None and record["actual_backend"] == "simd":
        assert record["operation_telemetry"][0]["operation"] == "Eval"


@pytest.mark.parametrize("op, blocks", [(lambda core, im: core.ops_solarize(im, 10), 63),
                                        (lambda core, im: core.ops_invert(im), 70)])
def test_block_counts_of_a_100_by_10_grey_image(core, backend_state, op, blocks):
    im = make_image(core, "L", 100, 10)
    record = differential(core, lambda: op(core, im))
    assert record["actual_backend"] == "simd"
    assert record["operation_telemetry"][0]["vector_block_count"] == blocks


def test_rgb_seven_pixels_wide_is_two_blocks_a_row(core, backend_state):
    im = make_image(core, "RGB", 7, 5)
    for build in (lambda: core.ops_invert(im), lambda: im.point([255 - v for v in range(256)] * 3)):
        record = differential(core, build)
        assert record["actual_backend"] == "simd"
        assert record["operation_telemetry"][0]["vector_block_count"] == 2 * 5


def test_identity_table_is_a_copy(core, backend_state):
    im = make_image(core, "RGB", 9, 3)
    record = differential(core, lambda: im.point(list(range(256)) * 3))
    assert record["actual_backend"] == "simd"
    assert record["operation_telemetry"][0]["path"] == "native-copy"
    assert record["operation_telemetry"][0]["vector_block_count"] == 0


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("size", [(262143, 1), (262144, 1), (1024, 256)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    rng = random.Random(size[0])
    im = core.Image.frombytes("L", size, bytes(rng.randrange(256) for _ in range(size[0] * size[1])))
    table = [rng.randrange(256) for _ in range(256)]
    for build in (lambda: core.ops_invert(im), lambda: im.point(table), lambda: core.ops_solarize(im, 77)):
        assert differential(core, build)["actual_backend"] == "simd"


def test_a_tail_of_point_operations_is_one_table_pass(core, backend_state):
    im = make_image(core, "RGB", 40, 30)
    record = differential(core, lambda: core.ops_solarize(core.ops_invert(im.resize((20, 15))), 100))
    assert record["actual_backend"] == "simd" and record["fallback_reason"] is None
    ops = {r["operation"]: r for r in record["operation_telemetry"]}
    assert [ops[k]["path"] for k in ("Resize", "Invert", "Solarize")] == ["vector", "vector", "vector"]
    # One pass over 20 x 15 RGB: 60-byte rows are 4 blocks each.
    assert ops["Invert"]["vector_block_count"] + ops["Solarize"]["vector_block_count"] == 4 * 15
    assert record["resource"]["fused_operation_count"] == 2


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "P", "CMYK"])
def test_random_chains_of_point_operations_match_the_cpu(core, backend_state, mode):
    rng = random.Random(mode)
    im = make_image(core, mode, 33, 5)
    bands = {"L": 1, "P": 1, "LA": 2, "RGB": 3}.get(mode, 4)
    steps = [
        lambda x: core.ops_invert(x),
        lambda x: core.chops_invert(x),
        lambda x: core.ops_solarize(x, rng.randrange(256)),
        lambda x: core.ops_posterize(x, rng.randrange(1, 9)),
        lambda x: x.point([rng.randrange(256) for _ in range(256 * bands)]),
    ]
    for _ in range(12):
        chain = [rng.choice(steps) for _ in range(rng.randrange(2, 5))]
        def build():
            x = im
            for step in chain:
                x = step(x)
            return x

        rng_state = rng.getstate()  # the same parameters on both runs
        cpu = outcome(core, build)
        rng.setstate(rng_state)
        core.enable_backend("simd")
        try:
            simd = outcome(core, build)
        finally:
            core.disable_backend("simd")
        assert simd == cpu


def test_each_batch_logs_its_operations_at_debug_level():
    # In a child: the log bridge caches each logger's level answers for the process.
    child = textwrap.dedent("""
        import logging
        import vellum._core as core

        records = []

        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record.getMessage())

        logger = logging.getLogger("vellum.compute.pool_simd")
        logger.setLevel(logging.DEBUG)
        logger.addHandler(Keep())
        core.enable_backend("simd")
        im = core.Image.frombytes("RGB", (64, 48), bytes(64 * 48 * 3))
        core.ops_solarize(core.ops_invert(im), 9).tobytes_unpacked()
        print(records)
    """)
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, check=True, env=os.environ)
    assert out.stdout.strip() == repr(['[SIMD] 2 op(s) 64x48: ["Invert", "Solarize"]'])


@pytest.mark.parametrize("mode, bands, build, key", [
    ("HSV", 3, lambda core, im: core.ops_invert(im), "Invert"),
    ("RGBa", 4, lambda core, im: core.chops_invert(im), "InvertChops"),
    ("PA", 2, lambda core, im: im.point([255 - v for v in range(256)] * 2), "Eval"),
])
def test_a_pipeline_locked_to_simd_names_the_refused_operation(core, backend_state, mode, bands, build, key):
    im = core.Image.frombytes(mode, (17, 3), bytes((i * 29) % 256 for i in range(17 * 3 * bands)))
    pending = build(core, im)
    for name in core.available_backends():
        (core.enable_backend if name == "simd" else core.disable_backend)(name)
    locked = pending.lock_active_backend()
    with pytest.raises(NotImplementedError) as err:
        locked.tobytes_unpacked()
    assert str(err.value) == f"SIMD does not support {key} for the current image layout/mode"
    # Unlocked, the same pipeline falls back to the CPU and says why.
    core.enable_backend("cpu")
    record = differential(core, lambda: build(core, im))
    assert record["actual_backend"] == "cpu"
    assert record["fallback_reason"] == GUARD + key


def test_palette_point_chain_runs_in_place_after_the_first_operation(core, backend_state):
    # A palette image never takes the composed-table shortcut, so every operation
    # after the first rewrites the batch's own intermediate.
    im = make_image(core, "P", 33, 5)
    record = differential(core, lambda: core.chops_invert(core.chops_invert(core.chops_invert(im))))
    assert record["actual_backend"] == "simd"
    paths = [(r["operation"], r["path"], r["vector_block_count"]) for r in record["operation_telemetry"]]
    assert paths == [("InvertChops", "vector", 3 * 5)] * 3
    # The input and the first result; the in-place steps add no buffer.
    assert record["resource"]["host_buffer_count"] == 2
    assert record["resource"]["fused_operation_count"] == 0
