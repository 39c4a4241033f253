"""The differential fuzzer over a fixed range of seeds: random images and chains of
operations must give the CPU backend's outcome on "simd" at every instruction
level and on "gpu" (where a device is usable). The range is cut into parts that
pytest-xdist spreads over its workers; each part runs the fuzzer as a child
process (a crash is a finding, not the end of the run) and fails with the
fuzzer's report of each finding and its replay command."""

import json
import subprocess
import sys

import pytest

from differential_programs import SCRIPT, child_env, gpu_state

# Sized for the sanitizer build, where everything is several times slower: the
# whole range stays about a minute of CPU time on two cores there. A range is
# never moved to dodge a finding: a finding is fixed or becomes a row of
# test_differential_findings.py.
FIRST_SEED = {"simd": 1200, "gpu": 1300}
PARTS = 8
SEEDS_PER_PART = {"simd": 20, "gpu": 8}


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
