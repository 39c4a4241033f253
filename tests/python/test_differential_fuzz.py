"""The differential fuzzer over a fixed range of seeds: random images and chains of
operations must give the CPU backend's outcome on "simd" at every instruction
level and on "gpu" (where a device is usable). The range is cut into parts that
pytest-xdist spreads over its workers; each part runs the fuzzer as a child
process (a crash is a finding, not the end of the run) and fails with the
fuzzer's report of each finding and its replay command."""

import json
import struct
import subprocess
import sys

import pytest

from differential_programs import SCRIPT, child_env, differential_fuzz, differential_split, gpu_state, side

# Sized for the sanitizer build, where everything is several times slower: the
# whole range stays about a minute of CPU time on two cores there. A range is
# never moved to dodge a finding: a finding is fixed or becomes a row of
# test_differential_findings.py.
FIRST_SEED = {"simd": 1200, "gpu": 1300, "split": 1400}
PARTS = 8
SEEDS_PER_PART = {"simd": 30, "gpu": 12, "split": 20}


def run_part(backend, part):
    first = FIRST_SEED[backend] + part * SEEDS_PER_PART[backend]
    seeds = f"{first}:{first + SEEDS_PER_PART[backend]}"
    proc = subprocess.run([sys.executable, SCRIPT, "--backend", backend, "--seeds", seeds, "--processes", "1",
                           "--all-findings", "--json"], capture_output=True, text=True, env=child_env(),
                          timeout=1800)
    lines = proc.stdout.strip().splitlines()
    assert lines, proc.stderr[-2000:]
    summary = json.loads(lines[-1])
    report = "\n".join(lines[:-1])
    assert summary["cases"] == SEEDS_PER_PART[backend], report
    assert summary["findings"] == [], report
    assert proc.returncode == 0, report
    return summary


@pytest.mark.parametrize("part", range(PARTS))
def test_simd_agrees_with_the_cpu(part):
    summary = run_part("simd", part)
    # The comparison is not the CPU against itself: some operations ran on vectors.
    assert any(moved for key, (n, moved) in summary["shares"].items() if key.startswith("simd:"))


@pytest.mark.parametrize("part", range(PARTS))
def test_gpu_agrees_with_the_cpu(part):
    usable, reason = gpu_state()
    if not usable:
        pytest.skip(reason)
    run_part("gpu", part)


@pytest.mark.parametrize("part", range(PARTS))
def test_chains_give_what_their_steps_give(part):
    summary = run_part("split", part)
    # Every chain ran whole and cut, on the CPU alone and with the vector
    # backend (and the GPU, where a device is usable).
    backends = ["cpu", "simd"] + (["gpu"] if gpu_state()[0] else [])
    assert sorted(summary["split"]) == sorted(backends)
    for chains, cuts in summary["split"].values():
        assert chains == SEEDS_PER_PART["split"] and cuts >= chains


# The fuzzer's own checks: a difference of each kind is named, a side that dies
# is a crash, a worker that dies is reported and replaced, a replay prints a
# program that runs.

def record(out, tele=("cpu", [["Resize", "scalar-control"]], None)):
    return {"out": out, "tele": list(tele)}


OK = ["ok", "L", [2, 1], None, "0102", 2]
COMPARISONS = [
    (OK, OK, []),
    (OK, ["ok", "L", [2, 1], None, "0103", 2], ["bytes"]),
    (OK, ["ok", "LA", [1, 1], None, "0102", 2], ["mode", "size"]),
    (OK, ["ok", "L", [2, 1], None, "01", 1], ["length", "bytes"]),
    (["ok", "P", [1, 1], "000000", "00", 1], ["ok", "P", [1, 1], "0000ff", "00", 1], ["palette"]),
    (OK, ["error", "ValueError", "bad"], ["outcome"]),
    (["error", "ValueError", "bad"], ["error", "ValueError", "worse"], ["error"]),
    (["ok", "RGB", [2, 1], None, "0102", 2], ["ok", "RGB", [2, 1], None, "0102", 2], ["cpu-length", "length"]),
    (OK, ["crash", -11, []], ["crash"]),
    (OK, ["hang", 300.0, []], ["hang"]),
    (["crash", -6, []], OK, ["cpu-crash"]),
]


@pytest.mark.parametrize("cpu, other, kinds", COMPARISONS)
def test_each_kind_of_difference_is_named(cpu, other, kinds):
    assert differential_fuzz.compare(record(cpu), record(other), "gpu") == kinds


SPLIT_COMPARISONS = [
    (OK, OK, []),
    (OK, ["ok", "L", [2, 1], None, "0103", 2], ["bytes"]),
    (["ok", "P", [1, 1], "000000", "00", 1], ["ok", "P", [1, 1], "000000/ff", "00", 1], ["palette"]),
    (OK, ["ok", "LA", [1, 1], None, "0102", 2], ["mode", "size"]),
    (OK, ["error", "ValueError", "bad"], ["outcome"]),
    (["error", "ValueError", "bad"], ["error", "OSError", "bad"], ["error"]),
    (OK, ["crash", -11, []], ["crash"]),
    (["hang", 300.0, []], OK, ["whole-hang"]),
]


@pytest.mark.parametrize("whole, cut, kinds", SPLIT_COMPARISONS)
def test_each_kind_of_split_difference_is_named(whole, cut, kinds):
    assert differential_split.compare_outcomes(whole, cut) == kinds


def test_cuts_fall_between_steps():
    chain = ["im = a0", "im = im.resize((2, 2), 0)", "d = core.ImageDraw(im)", "d.line([(0, 0), (1, 1)], 5, 1)",
             "im = d.image", "im.putalpha_input(9)"]
    # A drawing block is one step.
    assert [len(g) for g in differential_split.steps(chain)] == [1, 1, 3, 1]
    assert differential_split.cut_chain(chain, {0, 2}, "rebuilt") == [
        "im = a0", "im = rebuilt(im)", "im = im.resize((2, 2), 0)", "d = core.ImageDraw(im)",
        "d.line([(0, 0), (1, 1)], 5, 1)", "im = d.image", "im = rebuilt(im)", "im.putalpha_input(9)"]
    variants = differential_split.cut_variants(chain, 7)
    assert [what.split(" ", 1)[0] for what, _ in variants] == ["rebuilt", "rebuilt", "computed", "computed"]
    assert variants[1] == ("rebuilt after every step", differential_split.cut_chain(chain, {0, 1, 2}, "rebuilt"))
    # A chain of one step has nothing to cut.
    assert differential_split.cut_variants(chain[:1], 7) == []
    # Nothing before a step that makes a new image is cut: the whole chain
    # never computes what it drops.
    noise = ["im = a0", "im = im.effect_spread(3)", "im = core.Image.effect_noise_from_size((4, 2), 5.0)",
             "im = im.resize((2, 2), 0)", "im = core.ops_flip(im)"]
    assert differential_split.cut_points(noise) == [2, 3]


def test_the_split_range_draws_palette_chains(core):
    # A band of a palette or grey-and-alpha image, a remap, then a second image:
    # the seeds of CI's range draw such chains on each kind of source, ending in
    # a paste and in a composite.
    import differential_cases as dc
    first = FIRST_SEED["split"]
    sources, ends = set(), set()
    for seed in range(first, first + PARTS * SEEDS_PER_PART["split"]):
        case = dc.draw_split_case(seed)
        if not dc.draws_palette_chain(seed):
            assert case.chain == dc.draw_case(seed).chain
            continue
        names = differential_fuzz.operation_names(case.chain)
        if "remap_palette" not in names:
            continue  # a step before the remap was refused, which ended the chain
        band, remap = names.index("getchannel"), names.index("remap_palette")
        assert band < remap, names
        sources.add(case.setup[0].split("'")[1])
        ends.update(n for n in names[remap + 1:] if n in ("paste", "image_composite"))
    assert sources == set(dc.PALETTE_SOURCES)
    assert ends == {"paste", "image_composite"}


def test_an_image_that_cannot_be_computed_for_being_empty_is_not_cut(core):
    # A window of width 0, then a transform to a size of its own: the result
    # reports 90 x 2 but is made from an empty image.
    made = core.Image.new("I;16N", (1, 1)).reduce((2, 1), (0, 28, 0, 29)).transform(
        (90, 2), 0, (-1.455, 0.932, 4.604, -0.334, 1.157, -5.966), 0, fillcolor=255)
    with pytest.raises(ValueError, match=differential_split.EMPTY):
        made.tobytes_unpacked()
    assert differential_split.rebuilt(made) is made
    assert differential_split.computed(made) is made


@pytest.mark.parametrize("setup", [
    ["im = core.Image.frombytes('P', (3, 1), bytes([0, 1, 2]))", "im.putpalette(bytes(range(12)), 'RGBA')"],
    ["im = core.Image.frombytes('PA', (2, 1), bytes([1, 9, 0, 200]))", "im.putpalette(bytes(range(9)), 'RGB')"],
    ["im = core.Image.new('1', (3, 1), 0)", "im.putdata_formatted([0, 128, 255], 1.0, 0.0)"],
    ["im = core.Image.frombytes('I;16B', (2, 1), bytes([1, 2, 3, 4]))"],
    ["im = core.Image.new('RGBa', (0, 3))"],
])
def test_a_rebuilt_image_reports_what_its_source_reports(core, setup):
    ns = {"core": core}
    exec("\n".join(setup), ns)
    im = ns["im"]
    copy = differential_split.rebuilt(im)
    assert (copy.mode, copy.size, copy.tobytes_unpacked()) == (im.mode, im.size, im.tobytes_unpacked())
    assert differential_fuzz.palette_text(copy) == differential_fuzz.palette_text(im)


def test_a_cut_that_changes_the_outcome_is_a_finding(core, monkeypatch):
    # A cut that gives the image another pixel: every chain with a step after
    # the rebuild (and something to rebuild) is a finding of its own kind.
    monkeypatch.setattr(differential_split, "rebuilt", lambda im: core.ops_invert(im) if im.mode == "L" else im)
    found = []
    for seed in range(1400, 1460):
        findings, counts = differential_fuzz.run_split_case(core, seed, [("cpu", None)], 2)
        assert counts["cpu"][0] == 1
        found += findings
    assert found and all(f["backend"] == "split" and f["level"] == "cpu" for f in found)
    assert all(f["cut"].startswith("rebuilt") for f in found)
    assert "--replay 1400" in differential_fuzz.replay_line(dict(found[0], seed=1400))
    monkeypatch.undo()
    assert all(differential_fuzz.run_split_case(core, f["seed"], [("cpu", None)], 2)[0] == [] for f in found)


def test_telemetry_is_checked():
    vector = ("simd", [["Resize", "vector"]], None)
    assert differential_fuzz.compare(record(OK), record(OK, vector), "simd") == []
    # The CPU-only run claims another backend; the vector run lost an operation.
    assert differential_fuzz.compare(record(OK, vector), record(OK, vector), "simd") == ["telemetry-cpu"]
    assert differential_fuzz.compare(record(OK), record(OK, ("simd", [], None)), "simd") == ["telemetry-ops"]
    moved = differential_fuzz.share(record(OK), record(OK, vector))
    assert moved == {"Resize": (1, 1)}


@pytest.mark.usefixtures("needs_simd")
def test_vector_counts_are_compared_between_levels(core, monkeypatch):
    """A vector run whose block or tail counts differ from the first level's is a
    finding of its own, named with both levels' counts."""
    run = differential_fuzz.run_program
    calls = []

    def second_level_counts_more(core_, setup, chain):
        out, tele, full = run(core_, setup, chain)
        calls.append(out[0])
        if len(calls) == 3:  # the CPU, the first level, then this one
            tele[3] = tele[3] + [["Resize", 1, 0]]
        return out, tele, full

    monkeypatch.setattr(differential_fuzz, "run_program", second_level_counts_more)
    configs = [("simd", "baseline"), ("simd", "x86-64-v4")]
    for seed in range(1200, 1240):
        calls.clear()
        findings, _ = differential_fuzz.run_case(core, seed, configs, 2)
        if calls == ["ok"] * 3:
            break
    assert [(f["level"], f["kinds"], f["first_level_counts"][0]) for f in findings] == [
        ("x86-64-v4", ["telemetry-counts"], "baseline")]
    monkeypatch.setattr(differential_fuzz, "run_program", run)
    assert differential_fuzz.run_case(core, seed, configs, 2)[0] == []


def test_a_side_that_dies_is_a_crash():
    got = side(["import os, signal"], ["im = core.Image.new('L', (1, 1))", "os.kill(os.getpid(), signal.SIGSEGV)"])
    # A signal, or under the sanitizers their runtime's report and exit status.
    assert got["out"][0] == "crash" and got["out"][1] != 0


def test_a_worker_that_dies_is_reported_and_replaced():
    proc = subprocess.run([sys.executable, SCRIPT, "--backend", "simd", "--level", "baseline", "--seeds", "1200:1204",
                           "--processes", "1", "--crash-seed", "1201", "--json"], capture_output=True, text=True,
                          env=child_env(), timeout=600)
    summary = json.loads(proc.stdout.strip().splitlines()[-1])
    assert [(f["seed"], f["kinds"]) for f in summary["findings"]] == [(1201, ["crash"])]
    # The seeds after the crash ran in a new worker.
    assert summary["cases"] == 3
    assert "--replay 1201 --backend simd" in proc.stdout
    assert proc.returncode == 1


def test_a_replay_prints_a_program_that_runs():
    proc = subprocess.run([sys.executable, SCRIPT, "--replay", "1201", "--backend", "simd", "--level", "baseline"],
                          capture_output=True, text=True, env=child_env(), timeout=600)
    out = proc.stdout
    program = out.split("# program\n", 1)[1].split("\n# simd", 1)[0]
    assert "im = " in program
    ran = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=child_env(),
                         timeout=600)
    # The program gives what the replay's CPU side gave: an image, or its error.
    cpu = json.loads(out.split("#   cpu:   ", 1)[1].split("\n", 1)[0])
    if cpu[0] == "ok":
        assert ran.returncode == 0, ran.stderr
        assert ran.stdout.startswith(f"{cpu[1]} ({cpu[2][0]}, {cpu[2][1]})")
    else:
        assert ran.stderr.strip().splitlines()[-1] == f"{cpu[1]}: {cpu[2]}"
    assert "# simd baseline: agree" in out


def test_nan_payloads_are_told_from_other_bytes():
    nan, other_nan, one = (struct.pack("<I", w) for w in (0x7FC00000, 0xFFFEE93D, 0x3F800000))
    assert differential_fuzz.only_nan_payloads(nan + one, other_nan + one)
    assert not differential_fuzz.only_nan_payloads(nan + one, one + one)
    assert not differential_fuzz.only_nan_payloads(nan, nan + one)
