"""The "what runs where" tables of docs/ are what the module does.

The committed table of each backend must equal the one scripts/backend_tables.py
measures now, and every row, read back from the committed file, must run on
that backend from Python: the operation on a probe image of each listed mode,
with the backend enabled, is credited to it by the telemetry. The GPU half runs
in child interpreters (the device is per process) and is skipped without an
adapter."""

import importlib.util
import json
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("backend_tables", ROOT / "scripts" / "backend_tables.py")
tables = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(tables)


@pytest.fixture(scope="module")
def gpu_measured():
    measured = tables.measure_in_child("gpu")
    if not measured["available"]:
        pytest.skip("no GPU adapter: the GPU table cannot be measured here")
    # A software GPU on a slow, instrumented machine can take longer than the
    # driver's deadline to compile a large shader, and that variant is then
    # refused for the rest of the process: such a row is measured again in a
    # new interpreter. A table that really changed differs every time.
    for _ in range(2):
        if tables.render("gpu", measured) == committed("gpu"):
            break
        measured = tables.measure_in_child("gpu")
    return measured


def committed(backend):
    return tables.TABLE_FILES[backend].read_text()


def test_simd_table_is_what_the_module_does(core, needs_simd):
    measured = tables.measure("simd")
    assert tables.render("simd", measured) == committed("simd"), \
        "regenerate with: PYTHONPATH=build/python python3 scripts/backend_tables.py"


def test_gpu_table_is_what_the_module_does(gpu_measured):
    assert tables.render("gpu", gpu_measured) == committed("gpu"), \
        "regenerate with: PYTHONPATH=build/python python3 scripts/backend_tables.py"


def test_every_simd_row_runs_on_vectors(core, needs_simd):
    rows = tables.parse(committed("simd"))
    assert rows
    core.enable_backend("simd")
    core.set_pipeline_telemetry(True)
    wrong = [(name, params, mode) for name, params, modes in rows for mode in modes
             if not tables.ran_on(core, "simd", tables.case_for(name, params), mode)]
    assert wrong == []


GPU_ROWS_CHILD = """
import json, sys
sys.path.insert(0, {scripts!r})
import backend_tables as tables
import vellum._core as core

rows = tables.parse(open({path!r}).read())
core.enable_backend("gpu")
core.set_pipeline_telemetry(True)
wrong = [[name, params, mode] for name, params, modes in rows for mode in modes
         if not tables.ran_on(core, "gpu", tables.case_for(name, params), mode)]
print(json.dumps({{"rows": len(rows), "wrong": wrong}}))
"""


def test_every_gpu_row_runs_on_the_gpu(gpu_measured):
    script = GPU_ROWS_CHILD.format(scripts=str(ROOT / "scripts"), path=str(tables.TABLE_FILES["gpu"]))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=1200, env=env)
    assert proc.returncode == 0, proc.stderr
    out = json.loads(proc.stdout.strip().splitlines()[-1])
    assert out["rows"] > 0 and out["wrong"] == []


def test_check_fails_on_a_changed_table(core, needs_simd, tmp_path, monkeypatch):
    # The committed table as it is passes `--check`; with one mode taken off its
    # first row it fails.
    text = committed("simd")
    exact = tmp_path / "exact.md"
    exact.write_text(text)
    name, params, modes = tables.parse(text)[0]
    row = f"| {name} | {params} | {', '.join(tables._quoted(m) for m in modes)} |"
    fewer = tmp_path / "fewer.md"
    fewer.write_text(text.replace(row, f"| {name} | {params} | {', '.join(tables._quoted(m) for m in modes[1:])} |"))
    assert fewer.read_text() != text
    for path, status in ((exact, 0), (fewer, 1)):
        monkeypatch.setitem(tables.TABLE_FILES, "simd", path)
        monkeypatch.setattr(sys, "argv", ["backend_tables.py", "--check", "--backend", "simd"])
        assert tables.main() == status


def test_parse_reads_back_what_render_writes():
    measured = {"rows": {i: (["L", "RGB"] if i % 2 else []) for i in range(len(tables.CASES))}}
    rows = tables.parse(tables.render("simd", measured))
    expected = [(name, params, ["L", "RGB"]) for i, (name, params, _) in enumerate(tables.CASES) if i % 2]
    assert rows == expected
