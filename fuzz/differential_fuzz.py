#!/usr/bin/env python3
"""Differential fuzzer of the compute backends: random images and random chains
of operations run on the CPU backend alone (the reference) and on each other
backend and instruction level, which must give the same outcome.

For each seed a case is drawn (differential_cases.py): a source image of any
mode (empty sides, widths 1-130 and a few over 500, windows cropped out of
larger images, "F"/"I" special numbers, "1" images with grey bytes, palettes)
and a chain of 1-4 operations over everything the vector and GPU backends
admit. The chain runs CPU-only, then with "simd" enabled at every level the
test hook `_cap_cpu_level_for_tests` offers, then with "gpu" enabled (when
the device is there). Compared: mode, size, palette, bytes, error type and
text, and the telemetry (the CPU-only run's operations all on the CPU; the
same operations recorded by each run; the same vector block and tail counts at
every SIMD level). Every result's buffer must hold what
its mode and size require. A case drawing from the process random generator
(spread, noise) runs each side in a fresh interpreter, so both start from the
generator's first state.

Cases run in a pool of worker processes; a worker killed by a signal (a crash)
is reported with the case and replaced. A finding prints its seed, backend,
level and a replay command; `--replay SEED` re-runs that case alone and prints
its program (Python code ready to paste into a test).

With `--backend split` the fuzzer checks split invariance instead
(differential_split.py): each chain (a quarter of them palette chains, a band,
a remap and a paste or composite), run whole, must give what it gives cut
between its steps (the image rebuilt from its own bytes and palette, or
computed before the next step), on the CPU alone and with "simd" and "gpu"
enabled.

Options:
  --backend simd|gpu|all   backends compared against the CPU (default all)
  --backend split          chains run whole against the same chains cut
  --level LEVEL            only this SIMD level ("baseline", "x86-64-v3", "x86-64-v4")
  --seconds N              run for N seconds (default 60) from a random first seed
  --seeds A:B              run seeds A..B-1 instead (and stop)
  --processes N            worker processes (default 2)
  --replay SEED            run one seed, print its program and the outcome of each side
  --minimise               with --replay: shrink the finding (fewer operations, smaller
                           images) and print the smallest program that still shows it
  --max-ops N              the longest chain (default 4)
  --all-findings           print every finding (by default the first of each backend,
                           level, kind of difference and list of operations)
  --json                   print the summary as one JSON line at the end

    PYTHONPATH=build/python python3 fuzz/differential_fuzz.py --backend simd --seconds 600 --processes 3
    PYTHONPATH=build/python python3 fuzz/differential_fuzz.py --replay 1234 --backend simd --level baseline
    PYTHONPATH=build/python python3 fuzz/differential_fuzz.py --backend split --seconds 600 --processes 4

Exit status: 0 without findings, 1 with findings.
"""

from __future__ import annotations

import argparse
import collections
import hashlib
import json
import math
import os
import random
import re
import selectors
import signal
import subprocess
import struct
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

LEVELS = ["baseline", "x86-64-v3", "x86-64-v4"]
# Telemetry paths of operations the CPU backend ran ("scalar" is the vector
# backend's own scalar code, which counts as that backend's).
CPU_PATHS = {"cpu", "scalar-control", "unsupported"}
CASE_TIMEOUT = 300.0


# ---- running one side ---------------------------------------------------------------

def expected_length(mode, size):
    from differential_cases import BYTES
    return size[0] * size[1] * BYTES[mode] if mode in BYTES else None


def run_program(core, setup, chain):
    """Runs a program on the backends active now; the outcome as a JSON-able list
    (["ok", mode, size, palette hex, bytes hex/sha, length] or ["error", type, text])
    and the telemetry: [actual backend, [[operation, path], ...], fallback reason,
    [[operation, vector blocks, scalar tail], ...]]."""
    import differential_cases as dc
    import differential_split as ds
    ns = {"core": core, "make_image": dc.make_image, "Wrap": dc.Wrap, "rebuilt": ds.rebuilt,
          "computed": ds.computed}
    exec("\n".join(setup), ns)
    core.set_pipeline_telemetry(True)
    core.take_pipeline_telemetry()
    try:
        exec("\n".join(chain), ns)
        im = ns["im"]
        data = im.tobytes_unpacked()
        out = ["ok", im.mode, list(im.size), palette_text(im),
               data.hex() if len(data) <= 64 else hashlib.sha1(data).hexdigest(), len(data)]
        full = data
    except Exception as e:  # the same error on every backend is part of the contract
        out, full = ["error", type(e).__name__, str(e)], None
    record = core.take_pipeline_telemetry() or {}
    ops = [[r["operation"], r["path"]] for r in record.get("operation_telemetry") or []]
    counts = [[r["operation"], r["vector_block_count"], r["scalar_tail_count"]]
              for r in record.get("operation_telemetry") or []]
    return out, [record.get("actual_backend"), ops, record.get("fallback_reason"), counts], full


def palette_text(im):
    """The palette of a "P" or "PA" image in hex, its alpha after a "/" when it
    has one; None for other modes. (Alpha bytes beyond the palette's colours
    cannot be read back, so an empty palette shows no alpha.)"""
    if im.mode not in ("P", "PA"):
        return None
    palette = im.getpalette_with_input("RGB")
    if palette is None:
        return None
    text = bytes(palette).hex()
    if palette and im.palette_mode() == "RGBA":
        text += "/" + bytes(im.getpalette_with_input("RGBA")).hex()
    return text


def set_side(core, backend, level):
    """Only the CPU (backend "cpu"), or the CPU and `backend` capped at `level`."""
    for b in core.active_backends():
        if b != "cpu":
            core.disable_backend(b)
    core._cap_cpu_level_for_tests(level or "x86-64-v4")
    if backend != "cpu":
        if not core.enable_backend(backend) and backend not in core.active_backends():
            raise RuntimeError(f"backend {backend} cannot be enabled")


def side_main():
    """--side: one side of a case in this fresh process (program as JSON on stdin)."""
    import vellum._core as core
    job = json.loads(sys.stdin.read())
    set_side(core, job["backend"], job["level"])
    out, tele, full = run_program(core, job["setup"], job["chain"])
    print(json.dumps({"out": out, "tele": tele, "bytes": full.hex() if full is not None and len(full) <= 4096
                      else None}))


def split_side_main():
    """--split-side: chains run one after another in this fresh process (setup,
    chains and backend as JSON on stdin); their outcomes."""
    import vellum._core as core
    job = json.loads(sys.stdin.read())
    set_side(core, job["backend"], None)
    print(json.dumps({"outs": [run_program(core, job["setup"], chain)[0] for chain in job["chains"]]}))


def run_side_fresh(job, entry="--side"):
    """One side (or with entry "--split-side", a list of chains) in a new
    interpreter: its record, or {"out": ["crash", signal/exit code, why]}."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([HERE] + sys.path[1:])
    timeout = CASE_TIMEOUT * len(job.get("chains", [None]))
    try:
        proc = subprocess.run([sys.executable, os.path.abspath(__file__), entry], input=json.dumps(job),
                              capture_output=True, text=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"out": ["hang", timeout, []], "tele": [None, [], None], "bytes": None}
    if proc.returncode != 0:
        lines = proc.stderr.strip().splitlines()
        why = [ln for ln in lines if "SUMMARY:" in ln][-1:] or lines[-1:]
        return {"out": ["crash", proc.returncode, why], "tele": [None, [], None], "bytes": None}
    return json.loads(proc.stdout.strip().splitlines()[-1])


def run_chains_fresh(setup, chains, backend):
    """The outcome of each chain under `backend` (with the CPU), run away from
    this process: all in one fresh interpreter, or each in its own when they
    draw from the process random generator."""
    import differential_cases as dc
    job = {"setup": setup, "backend": backend, "level": None}
    if any(dc.draws_random(c) for c in chains):
        return [run_side_fresh(dict(job, chain=c))["out"] for c in chains]
    record = run_side_fresh(dict(job, chains=chains), "--split-side")
    return record["outs"] if "outs" in record else [record["out"]] * len(chains)


# ---- comparing ----------------------------------------------------------------------

def only_nan_payloads(a, b):
    """True when two "F" buffers differ only where both words are NaNs (another
    sign or payload): a class of its own in the report."""
    if a is None or b is None or len(a) != len(b) or len(a) % 4:
        return False
    for i in range(0, len(a), 4):
        x, y = a[i:i + 4], b[i:i + 4]
        if x != y and not (math.isnan(struct.unpack("<f", x)[0]) and math.isnan(struct.unpack("<f", y)[0])):
            return False
    return True


def first_differences(a, b, limit=4):
    if a is None or b is None:
        return None
    diffs = [[i, a[i], b[i]] for i in range(min(len(a), len(b))) if a[i] != b[i]][:limit]
    return diffs


def compare(cpu, other, backend):
    """The classes of difference between the CPU-only record and the other
    backend's (an empty list when they agree)."""
    found = []
    a, b = cpu["out"], other["out"]
    if a[0] in ("crash", "hang"):
        return ["cpu-" + a[0]]
    if b[0] in ("crash", "hang"):
        return [b[0]]
    if a[0] == "ok" and expected_length(a[1], a[2]) not in (None, a[5]):
        found.append("cpu-length")
    if b[0] == "ok" and expected_length(b[1], b[2]) not in (None, b[5]):
        found.append("length")
    if a[0] != b[0]:
        found.append("outcome")
    elif a[0] == "error":
        if a[1:] != b[1:]:
            found.append("error")
    else:
        if a[1] != b[1]:
            found.append("mode")
        if a[2] != b[2]:
            found.append("size")
        if a[3] != b[3]:
            found.append("palette")
        if a[4:] != b[4:] and a[1:3] == b[1:3]:
            found.append("bytes")
    cpu_backend, cpu_ops = cpu["tele"][:2]
    if cpu_backend not in (None, "cpu") or any(path not in CPU_PATHS for _, path in cpu_ops):
        found.append("telemetry-cpu")
    if backend == "simd" and a[0] == b[0] == "ok":
        # Every operation the CPU-only run recorded is recorded by the vector
        # run too (which may add its own, such as a generator the CPU runs
        # outside a pipeline).
        if collections.Counter(k for k, _ in cpu_ops) - collections.Counter(k for k, _ in other["tele"][1]):
            found.append("telemetry-ops")
    return found


class LevelCounts:
    """The vector block and tail counts of a case's first successful vector run,
    which every other instruction level must report alike (they describe the
    work, not the level's loops)."""

    def __init__(self):
        self.first = None

    def differ(self, backend, level, other):
        if backend != "simd" or other["out"][0] != "ok" or len(other["tele"]) < 4:
            return False
        if self.first is None:
            self.first = (level, other["tele"][3])
            return False
        return other["tele"][3] != self.first[1]


def share(cpu, other):
    """Per operation key: (runs on the CPU-only side, of them run elsewhere)."""
    counts = collections.Counter(k for k, _ in cpu["tele"][1])
    on_cpu = collections.Counter(k for k, path in other["tele"][1] if path in CPU_PATHS)
    if other["tele"][0] == "cpu" and not other["tele"][1]:
        on_cpu = counts
    return {k: (n, max(0, n - on_cpu.get(k, 0))) for k, n in counts.items()}


# ---- the worker ---------------------------------------------------------------------

def configs_of(core, backend, level=None):
    out = []
    if backend in ("simd", "all") and "simd" in core.available_backends():
        offered = []
        for name in LEVELS:
            got = core._cap_cpu_level_for_tests(name)
            if got not in offered:
                offered.append(got)
        core._cap_cpu_level_for_tests("x86-64-v4")
        out += [("simd", lv) for lv in offered if level in (None, lv)]
    if backend in ("gpu", "all") and gpu_available(core):
        out.append(("gpu", None))
    return out


def gpu_available(core):
    if "gpu" not in core.available_backends():
        return False
    ok = core.enable_backend("gpu")
    core.disable_backend("gpu")
    return bool(ok)


def operation_names(chain):
    """The operations of a chain by name ("resize", "ops_grayscale", "draw"...),
    which tell findings of one class from another in the report."""
    names = []
    for line in chain[1:]:
        m = re.match(r"(?:im = )?(?:core\.|im\.|d = core\.)?(\w+)", line)
        if m and not line.startswith("d.") and line != "im = d.image":
            names.append("draw" if m.group(1) == "ImageDraw" else m.group(1))
    return names


def run_case(core, seed, configs, max_ops, say=None):
    """Draws and runs one seed on the CPU and every config; the findings and the
    per-operation shares."""
    import differential_cases as dc
    set_side(core, "cpu", None)
    case = dc.draw_case(seed, max_ops)
    fresh = case.random
    job = {"setup": case.setup, "chain": case.chain, "backend": "cpu", "level": None}
    if fresh:
        cpu = run_side_fresh(job)
        cpu_bytes = bytes.fromhex(cpu["bytes"]) if cpu["bytes"] else None
    else:
        out, tele, cpu_bytes = run_program(core, case.setup, case.chain)
        cpu = {"out": out, "tele": tele}
    findings, shares = [], {}
    levels = LevelCounts()
    for backend, level in configs:
        if say:
            say(f"begin {seed} {backend} {level}")
        if fresh:
            other = run_side_fresh(dict(job, backend=backend, level=level))
            other_bytes = bytes.fromhex(other["bytes"]) if other["bytes"] else None
        else:
            set_side(core, backend, level)
            out, tele, other_bytes = run_program(core, case.setup, case.chain)
            other = {"out": out, "tele": tele}
            set_side(core, "cpu", None)
        kinds = compare(cpu, other, backend)
        if levels.differ(backend, level, other):
            kinds.append("telemetry-counts")
        if "bytes" in kinds and cpu["out"][1] == "F" and only_nan_payloads(cpu_bytes, other_bytes):
            kinds[kinds.index("bytes")] = "nan-payload"
        if kinds:
            findings.append({"seed": seed, "backend": backend, "level": level, "kinds": kinds,
                             "ops": operation_names(case.chain),
                             "cpu": cpu["out"], "other": other["out"],
                             "first_differences": first_differences(cpu_bytes, other_bytes) if "bytes" in kinds
                             else None, "tele": [cpu["tele"], other["tele"]],
                             "first_level_counts": levels.first if "telemetry-counts" in kinds else None})
        for k, (n, moved) in share(cpu, other).items():
            key = f"{backend}:{k}"
            t = shares.setdefault(key, [0, 0])
            t[0] += n
            t[1] += moved
    return findings, shares


def split_configs(core):
    """The backends a split case runs under: the CPU alone, then "simd" (at the
    highest level offered) and "gpu" where they can be enabled."""
    out = [("cpu", None)]
    if "simd" in core.available_backends():
        out.append(("simd", None))
    if gpu_available(core):
        out.append(("gpu", None))
    return out


def run_split_case(core, seed, configs, max_ops, say=None):
    """Draws one seed and runs its chain whole and cut (differential_split.py)
    under each config; the findings and, per config, [chains, cut runs]."""
    import differential_cases as dc
    import differential_split as ds
    set_side(core, "cpu", None)
    case = dc.draw_split_case(seed, max_ops)
    variants = ds.cut_variants(case.chain, seed)
    findings, counts = [], {}
    for backend, level in configs:
        if say:
            say(f"begin {seed} {backend} {level}")

        def outcome(chain):
            if case.random:
                job = {"setup": case.setup, "chain": chain, "backend": backend, "level": level}
                return run_side_fresh(job)["out"]
            return run_program(core, case.setup, chain)[0]

        set_side(core, backend, level)
        try:
            whole = outcome(case.chain)
            for what, chain in variants:
                cut = outcome(chain)
                kinds = ds.compare_outcomes(whole, cut)
                if kinds:
                    findings.append({"seed": seed, "backend": "split", "level": backend, "kinds": kinds,
                                     "ops": operation_names(case.chain), "cut": what, "max_ops": max_ops,
                                     "cpu": whole, "other": cut})
        finally:
            set_side(core, "cpu", None)
        done = counts.setdefault(backend, [0, 0])
        done[0] += 1
        done[1] += len(variants)
    return findings, counts


def worker_main(backend, level, max_ops, crash_seed=None):
    """--worker: seeds from stdin, one JSON result line per seed; "begin" lines
    name the config running, so a crash is attributed."""
    import vellum._core as core
    configs = split_configs(core) if backend == "split" else configs_of(core, backend, level)

    def say(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    say("configs " + json.dumps(configs))
    for line in sys.stdin:
        seed = int(line)
        if seed == crash_seed:
            say(f"begin {seed} {configs[0][0] if configs else 'cpu'} None")
            os.kill(os.getpid(), signal.SIGSEGV)
        split = {}
        try:
            if backend == "split":
                findings, split = run_split_case(core, seed, configs, max_ops, say)
                shares = {}
            else:
                findings, shares = run_case(core, seed, configs, max_ops, say)
        except Exception as e:  # a fault of the fuzzer itself, reported as such
            findings, shares = [{"seed": seed, "backend": "fuzzer", "level": None, "kinds": ["fuzzer"],
                                 "cpu": [type(e).__name__, str(e)], "other": None}], {}
        say("result " + json.dumps({"seed": seed, "findings": findings, "shares": shares, "split": split}))


# ---- the pool -----------------------------------------------------------------------

class Worker:
    def __init__(self, args):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join([HERE] + [p for p in sys.path[1:] if p])
        cmd = [sys.executable, os.path.abspath(__file__), "--worker", "--backend", args.backend,
               "--max-ops", str(args.max_ops)] + (["--level", args.level] if args.level else []) + \
            (["--crash-seed", str(args.crash_seed)] if args.crash_seed is not None else [])
        # The worker's log lines go to a file (a pipe nobody reads would fill and
        # stall it); its tail is shown when the worker dies.
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                     env=env, text=True)
        self.buffer, self.seed, self.current, self.started = "", None, None, 0.0
        self.configs = None

    def send(self, seed):
        self.seed, self.current, self.started = seed, None, time.monotonic()
        self.proc.stdin.write(f"{seed}\n")
        self.proc.stdin.flush()

    def kill(self):
        try:
            self.proc.kill()
        except ProcessLookupError:
            pass
        self.proc.wait()


def describe_exit(code):
    if code is not None and code < 0:
        try:
            return f"signal {signal.Signals(-code).name}"
        except ValueError:
            return f"signal {-code}"
    return f"exit {code}"


def replay_line(f):
    if f["backend"] == "split":
        longest = f" --max-ops {f['max_ops']}" if f.get("max_ops", 4) != 4 else ""
        return f"python3 fuzz/differential_fuzz.py --replay {f['seed']} --backend split{longest}"
    level = f" --level {f['level']}" if f.get("level") else ""
    return f"python3 fuzz/differential_fuzz.py --replay {f['seed']} --backend {f['backend']}{level}"


def report(f):
    print(f"FINDING seed {f['seed']} {f['backend']} {f.get('level') or ''}: {', '.join(f['kinds'])} "
          f"[{' '.join(f.get('ops') or [])}]", flush=True)
    if f.get("cut"):
        print(f"  cut:   {f['cut']}")
    whole, other = ("whole", "cut  ") if f["backend"] == "split" else ("cpu  ", "other")
    print(f"  {whole}: {json.dumps(f['cpu'])[:300]}")
    print(f"  {other}: {json.dumps(f['other'])[:300]}")
    if f.get("first_differences"):
        print(f"  first differing bytes [index, cpu, other]: {f['first_differences']}")
    if "telemetry-cpu" in f["kinds"] or "telemetry-ops" in f["kinds"]:
        print(f"  telemetry cpu / other: {json.dumps(f.get('tele'))[:400]}")
    if "telemetry-counts" in f["kinds"]:
        first_level, first_counts = f["first_level_counts"]
        print(f"  counts {first_level} / {f.get('level')}: {json.dumps(first_counts)[:200]} / "
              f"{json.dumps(f['tele'][1][3])[:200]}")
    print(f"  replay: {replay_line(f)}", flush=True)


def fuzz(args):
    if args.seeds:
        a, b = (int(x) for x in args.seeds.split(":"))
        seeds = iter(range(a, b))
        deadline = None
    else:
        start = random.randrange(1 << 40)
        seeds = iter(range(start, start + (1 << 40)))
        deadline = time.monotonic() + args.seconds
        print(f"first seed {start}", flush=True)
    sel = selectors.DefaultSelector()
    workers, findings, shares, done, crashes = [], [], {}, 0, 0
    split = {}
    seen_kinds = set()

    def start_worker():
        w = Worker(args)
        os.set_blocking(w.proc.stdout.fileno(), False)
        sel.register(w.proc.stdout, selectors.EVENT_READ, w)
        workers.append(w)
        feed(w)

    def feed(w):
        if deadline is not None and time.monotonic() > deadline:
            return
        seed = next(seeds, None)
        if seed is not None:
            w.send(seed)

    def retire(w, why):
        nonlocal crashes
        sel.unregister(w.proc.stdout)
        workers.remove(w)
        if w.seed is not None:
            # Before the first "begin" line the worker was drawing the case or
            # running the CPU side.
            backend, level = w.current or [args.backend, None]
            if w.current is None:
                why = "cpu-" + why
            w.log.seek(0)
            lines = w.log.read().decode(errors="replace").strip().splitlines()
            # A sanitizer's report names the fault in its summary line.
            stderr = [ln for ln in lines if "SUMMARY:" in ln][-1:] or lines[-3:]
            f = {"seed": w.seed, "backend": backend, "level": level, "kinds": [why], "cpu": None,
                 "other": [describe_exit(w.proc.returncode), stderr]}
            findings.append(f)
            crashes += 1
            report(f)
            w.seed = None
        w.kill()

    for _ in range(args.processes):
        start_worker()
    while workers:
        for key, _ in sel.select(timeout=1.0):
            w = key.data
            chunk = os.read(w.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                w.proc.wait()
                retire(w, "crash")
                start_worker()
                continue
            w.buffer += chunk.decode()
            while "\n" in w.buffer:
                line, w.buffer = w.buffer.split("\n", 1)
                if line.startswith("begin "):
                    _, _, backend, level = line.split(" ", 3)
                    w.current = [backend, None if level == "None" else level]
                elif line.startswith("configs "):
                    w.configs = json.loads(line[8:])
                elif line.startswith("result "):
                    r = json.loads(line[7:])
                    done += 1
                    for f in r["findings"]:
                        findings.append(f)
                        # One report per backend, level, kind of difference and
                        # operations of the chain, unless every one is asked for.
                        sig = (f["backend"], f.get("level"), tuple(f["kinds"]), tuple(f.get("ops") or ()))
                        if args.all_findings or sig not in seen_kinds:
                            report(f)
                        seen_kinds.add(sig)
                    for k, (n, moved) in r["shares"].items():
                        t = shares.setdefault(k, [0, 0])
                        t[0] += n
                        t[1] += moved
                    for k, (chains, cuts) in r.get("split", {}).items():
                        t = split.setdefault(k, [0, 0])
                        t[0] += chains
                        t[1] += cuts
                    w.seed = None
                    feed(w)
        for w in list(workers):
            if w.seed is not None and time.monotonic() - w.started > CASE_TIMEOUT:
                retire(w, "hang")
                start_worker()
            elif w.seed is None and w in workers:
                sel.unregister(w.proc.stdout)
                workers.remove(w)
                w.proc.stdin.close()
                w.kill()
    return done, findings, shares, split


def summary(done, findings, shares, as_json, split=None):
    print(f"\n{done} cases, {len(findings)} findings")
    for backend, (chains, cuts) in (split or {}).items():
        print(f"  split on {backend}: {chains} chains run whole and cut {cuts} times")
    by_kind = collections.Counter((f["backend"], f.get("level"), ",".join(f["kinds"])) for f in findings)
    for (backend, level, kinds), n in sorted(by_kind.items(), key=str):
        print(f"  {n:5d}  {backend} {level or ''}: {kinds}")
    if shares:
        print("share of operations run on the other backend (ran there / ran):")
    for key in sorted(shares):
        n, moved = shares[key]
        print(f"  {key:40s} {moved:6d} / {n:6d}  {100.0 * moved / n if n else 0:5.1f}%")
    if as_json:
        print(json.dumps({"cases": done, "findings": findings, "shares": shares, "split": split or {}}))


# ---- replay and minimise -------------------------------------------------------------

def program_text(setup, chain):
    cuts = ["from differential_split import rebuilt, computed"] if any(
        line.startswith(("im = rebuilt(", "im = computed(")) for line in chain) else []
    return "\n".join(["import vellum._core as core",
                      "from differential_cases import make_image, Wrap  # fuzz/ on sys.path"] + cuts + [""]
                     + setup + chain + ["print(im.mode, im.size, list(im.tobytes_unpacked())[:32])"])


def run_both(setup, chain, backend, level):
    """The CPU record and the backend's, each in a fresh interpreter (a crash is a record)."""
    job = {"setup": setup, "chain": chain, "backend": "cpu", "level": None}
    cpu = run_side_fresh(job)
    other = run_side_fresh(dict(job, backend=backend, level=level))
    return cpu, other


def used_setup(setup, chain):
    names = [line.split(" = ", 1)[0] for line in setup]
    text = "\n".join(chain)
    return [line for line, n in zip(setup, names) if n in text]


def minimise(setup, chain, backend, level, kinds):
    """The smallest program that still shows the same kinds of difference
    between the CPU and the backend."""
    def still(s, c):
        cpu, other = run_both(used_setup(s, c), c, backend, level)
        return bool(set(compare(cpu, other, backend)) & set(kinds))

    return shrink(setup, chain, still)


def shrink(setup, chain, still):
    """Greedy shrinking: drop chain operations (a draw block as one), then halve
    image sizes, while `still(setup, chain)` holds."""
    changed = True
    while changed:
        changed = False
        for i in range(1, len(chain)):
            if chain[i].startswith("d.") or chain[i] == "im = d.image":
                continue
            j = i
            if chain[i].startswith("d = "):
                while j + 1 < len(chain) and chain[j + 1] != "im = d.image":
                    j += 1
                j += 1
            trial = chain[:i] + chain[j + 1:]
            if still(setup, trial):
                chain, changed = trial, True
                break
        for k, line in enumerate(setup):
            import re
            m = re.search(r"\((\d+), (\d+)\)", line)
            if not m:
                continue
            w, h = int(m.group(1)), int(m.group(2))
            for nw, nh in ((w // 2, h), (w, h // 2), (w - 1, h), (w, h - 1)):
                if nw < 1 or nh < 1 or (nw, nh) == (w, h):
                    continue
                trial = setup[:k] + [line[:m.start()] + f"({nw}, {nh})" + line[m.end():]] + setup[k + 1:]
                if still(trial, chain):
                    setup, changed = trial, True
                    break
    return used_setup(setup, chain), chain


def split_outcomes(setup, chain, backend, kinds=None):
    """The chain run whole and cut (of each kind, after each single step and
    after every step) under `backend`, away from this process: a list of
    (description, whole outcome, cut outcome, cut chain)."""
    import differential_split as ds
    variants = [v for kind in (kinds or ds.CUT_KINDS) for v in ds.every_cut(chain, kind)]
    outs = run_chains_fresh(setup, [chain] + [c for _, c in variants], backend)
    return [(what, outs[0], out, c) for (what, c), out in zip(variants, outs[1:])]


def replay_split(args):
    """--replay SEED --backend split: the case run whole and cut under each
    config, with the program of each cut that differs (shrunk with --minimise)."""
    import vellum._core as core
    import differential_cases as dc
    import differential_split as ds
    set_side(core, "cpu", None)
    case = dc.draw_split_case(args.replay, args.max_ops)
    print("# program")
    print(program_text(used_setup(case.setup, case.chain), case.chain))
    status = 0
    for backend, _ in split_configs(core):
        variants = ds.cut_variants(case.chain, args.replay)
        whole, *cuts = run_chains_fresh(case.setup, [case.chain] + [c for _, c in variants], backend)
        print(f"\n# {backend}, whole: {json.dumps(whole)[:400]}")
        for (what, chain), cut in zip(variants, cuts):
            kinds = ds.compare_outcomes(whole, cut)
            print(f"# {backend}, {what}: {'agree' if not kinds else ', '.join(kinds)}")
            if not kinds:
                continue
            status = 1
            print(f"#   cut:   {json.dumps(cut)[:400]}")
            setup = case.setup
            if args.minimise:
                kind = what.split(" ", 1)[0]

                def still(s, c):
                    return any(set(ds.compare_outcomes(w, o)) & set(kinds)
                               for _, w, o, _ in split_outcomes(s, c, backend, [kind]))

                setup, shrunk = shrink(case.setup, case.chain, still)
                chain = next(cut for _, w, o, cut in split_outcomes(setup, shrunk, backend, [kind])
                             if set(ds.compare_outcomes(w, o)) & set(kinds))
                print("# minimised")
            print(program_text(used_setup(setup, chain), chain))
    return status


def replay(args):
    import vellum._core as core
    import differential_cases as dc
    if args.backend == "split":
        return replay_split(args)
    set_side(core, "cpu", None)
    case = dc.draw_case(args.replay, args.max_ops)
    print("# program")
    print(program_text(used_setup(case.setup, case.chain), case.chain))
    configs = [(b, lv) for b, lv in configs_of(core, args.backend, args.level)]
    status = 0
    levels = LevelCounts()
    for backend, level in configs:
        cpu, other = run_both(case.setup, case.chain, backend, level)
        kinds = compare(cpu, other, backend)
        if levels.differ(backend, level, other):
            kinds.append("telemetry-counts")
        if "bytes" in kinds and cpu["out"][1] == "F" and cpu.get("bytes") and other.get("bytes") and \
                only_nan_payloads(bytes.fromhex(cpu["bytes"]), bytes.fromhex(other["bytes"])):
            kinds[kinds.index("bytes")] = "nan-payload"
        print(f"\n# {backend} {level or ''}: {'agree' if not kinds else ', '.join(kinds)}")
        print(f"#   cpu:   {json.dumps(cpu['out'])[:400]}")
        print(f"#   other: {json.dumps(other['out'])[:400]}")
        if "telemetry-counts" in kinds:
            print(f"#   counts {levels.first[0]} / {level}: {json.dumps(levels.first[1])[:300]} / "
                  f"{json.dumps(other['tele'][3])[:300]}")
        if cpu.get("bytes") and other.get("bytes"):
            d = first_differences(bytes.fromhex(cpu["bytes"]), bytes.fromhex(other["bytes"]), 8)
            if d:
                print(f"#   first differing bytes [index, cpu, other]: {d}")
        if kinds:
            status = 1
            if args.minimise:
                s, c = minimise(case.setup, case.chain, backend, level, kinds)
                print("# minimised")
                print(program_text(s, c))
    return status


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--backend", choices=["simd", "gpu", "all", "split"], default="all")
    p.add_argument("--level", choices=LEVELS)
    p.add_argument("--seconds", type=float, default=60.0)
    p.add_argument("--seeds")
    p.add_argument("--processes", type=int, default=2)
    p.add_argument("--replay", type=int)
    p.add_argument("--minimise", action="store_true")
    p.add_argument("--max-ops", type=int, default=4)
    p.add_argument("--json", action="store_true")
    p.add_argument("--all-findings", action="store_true", help="print every finding, not the first of each kind")
    p.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--side", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--split-side", action="store_true", help=argparse.SUPPRESS)
    # Test hook of the pool: the worker given this seed kills itself as a crash would.
    p.add_argument("--crash-seed", type=int, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.side:
        side_main()
        return 0
    if args.split_side:
        split_side_main()
        return 0
    if args.worker:
        worker_main(args.backend, args.level, args.max_ops, args.crash_seed)
        return 0
    if args.replay is not None:
        return replay(args)
    done, findings, shares, split = fuzz(args)
    summary(done, findings, shares, args.json, split)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
