"""The drivers and helpers of the before/after byte comparisons
(bench/*_same_bytes.py): each script gives its corpus and one of three drivers
runs it in a fresh interpreter for build A and for build B and compares.

- `main`: the script writes its corpus into a directory (`encode_all`); the two
  directories are compared file by file (`compare_dirs`).

      python3 bench/<name>_same_bytes.py --a OLD/build/python --b build/python [--big]
          [--level baseline|x86-64-v3|x86-64-v4]

  --level caps the instruction level of build B's kernels (the test hook
  _cap_cpu_level_for_tests) before it writes its files, so that each level of B
  is compared with A as it runs by default.

- `digest_main`: the script gives {case: outcome} (`run_all`), the outcome
  mostly a `digest` of the result or the error raised; a plan pairs runs of A and
  B (capped at a level, with the vector backend on, pinned to one CPU) whose
  outcomes must be the same case by case.

- `corpus_main`: build A writes a corpus of files once (`make_corpus`); each
  build opens and loads every file (at each instruction level when asked) and
  the outcomes (mode, size and pixels, or the error) are compared file by file.

Each exits 1 when anything differs or is missing on one side."""
import argparse
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
from typing import NamedTuple

LEVELS = ("x86-64-v4", "x86-64-v3", "baseline")

# Bytes per pixel of the modes frombytes takes in whole bytes ("1" packs eight
# pixels a byte).
BANDS = {"L": 1, "P": 1, "LA": 2, "La": 2, "PA": 2, "RGB": 3, "YCbCr": 3, "LAB": 3, "HSV": 3, "RGBA": 4, "RGBa": 4,
         "RGBX": 4, "CMYK": 4, "I": 4, "F": 4, "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}


def child_env(path):
    return dict(os.environ, PYTHONPATH=os.path.abspath(path))


def compare_dirs(dirs):
    names = sorted(set(os.listdir(dirs[0])) | set(os.listdir(dirs[1])))
    differ = 0
    for name in names:
        pa, pb = (os.path.join(d, name) for d in dirs)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            differ += 1
            print("%-72s MISSING in %s" % (name, "a" if not os.path.exists(pa) else "b"))
            continue
        with open(pa, "rb") as fa, open(pb, "rb") as fb:
            a, b = fa.read(), fb.read()
        if a != b:
            differ += 1
            print("%-72s %9d bytes  DIFFERENT (%d bytes)" % (name, len(a), len(b)))
    print("%d files compared, %d the same, %d different" % (len(names), len(names) - differ, differ))
    return differ


def main(script, encode_all, big_help="add the 12 MP photo"):
    """The command line of a comparison script: `script` is its own __file__."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--big", action="store_true", help=big_help)
    ap.add_argument("--level", choices=("baseline", "x86-64-v3", "x86-64-v4"),
                    help="cap build B's instruction level")
    ap.add_argument("--encode-into", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.encode_into:
        if args.level:
            from vellum import _core
            print("build B runs at most %s: %s" % (args.level, _core._cap_cpu_level_for_tests(args.level)))
        encode_all(args.encode_into, args.big)
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    with tempfile.TemporaryDirectory() as tmp:
        dirs = []
        for label, path in (("a", args.a), ("b", args.b)):
            d = os.path.join(tmp, label)
            os.mkdir(d)
            cmd = [sys.executable, os.path.abspath(script), "--encode-into", d] + (["--big"] if args.big else [])
            if label == "b" and args.level:
                cmd += ["--level", args.level]
            subprocess.run(cmd, env=child_env(path), check=True)
            dirs.append(d)
        return 1 if compare_dirs(dirs) else 0


# --- Comparisons by digests ---------------------------------------------------


def cpu_only(core):
    """Turns the vector and GPU backends off: the CPU backend alone runs."""
    for b in ("simd", "gpu"):
        if b in core.active_backends():
            core.disable_backend(b)


def digest(im):
    """The mode, size and SHA-256 of an image's unpacked bytes."""
    return f"{im.mode} {im.size[0]}x{im.size[1]} {hashlib.sha256(im.tobytes_unpacked()).hexdigest()}"


def error_text(e):
    return f"error {type(e).__name__}: {e}"


def outcome(call):
    """The digest of what call() returns, or the error it raises: the same error
    on both sides is the same outcome."""
    try:
        return digest(call())
    except Exception as e:  # noqa: BLE001 - errors are part of the behaviour compared
        return error_text(e)


class Run(NamedTuple):
    """How a child runs the corpus."""
    cap: str = None  # the instruction level the run-time selected kernels are capped at
    backend: str = None  # "cpu": that backend alone; "simd": the vector one on too; None: as the module starts
    one_cpu: bool = False  # pinned to one CPU, so that one thread does all the work


def every_level(levels):
    """Build A once as it runs by default; build B at each level, on every CPU
    and pinned to one CPU."""
    return [(f"B {level}{pin}", Run(), Run(level, one_cpu=bool(pin))) for level in levels for pin in ("", " one CPU")]


def once(levels):
    """Each build once, as it runs by default."""
    return [("B", Run(), Run())]


def digest_main(script, run_all, big_help=None, plan=every_level, levels=LEVELS, levels_option=True):
    """The command line of a comparison by digests: `run_all(big)` returns
    {case: outcome} or (case, outcome) pairs with the module on PYTHONPATH.
    `plan(levels)` lists (label, run of A, run of B): each pair of runs must give
    the same outcomes case by case (a run of A is made once however often it is
    used). --big is offered when `big_help` is given, --levels (default
    `levels`) when `levels_option`. Exit status 1 when any case differs."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    if big_help:
        ap.add_argument("--big", action="store_true", help=big_help)
    if levels_option:
        ap.add_argument("--levels", default=",".join(levels),
                        help="the instruction levels to run at (comma-separated; default: %(default)s)")
    ap.add_argument("--run", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--cap", help=argparse.SUPPRESS)
    ap.add_argument("--backend", help=argparse.SUPPRESS)
    args = ap.parse_args()
    big = getattr(args, "big", False)
    if args.run:
        from vellum import _core
        if args.backend == "cpu":
            cpu_only(_core)
        elif args.backend == "simd":
            _core.enable_backend("simd")
        if args.cap:
            _core._cap_cpu_level_for_tests(args.cap)
        cases = run_all(big)
        print(json.dumps(list(cases.items() if isinstance(cases, dict) else cases)))
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")

    def child(path, run):
        cmd = [sys.executable, os.path.abspath(script), "--run"] + (["--big"] if big else [])
        cmd += (["--cap", run.cap] if run.cap else []) + (["--backend", run.backend] if run.backend else [])
        if run.one_cpu:
            cmd = ["taskset", "-c", str(sorted(os.sched_getaffinity(0))[0])] + cmd
        out = subprocess.run(cmd, env=child_env(path), check=True, capture_output=True, text=True).stdout
        return [tuple(c) for c in json.loads(out)]

    runs_of_a = {}
    differ = 0
    for label, run_a, run_b in plan(args.levels.split(",") if levels_option else levels):
        if run_a not in runs_of_a:
            runs_of_a[run_a] = child(args.a, run_a)
        differ += compare_cases(label, runs_of_a[run_a], child(args.b, run_b))
    return 1 if differ else 0


def compare_cases(label, a, b):
    """Prints the cases of B whose outcome is not A's (the first 40) and a summary;
    returns how many differ (a case on one side only counts too)."""
    same = 0
    shown = 0
    for x, y in zip(a, b):
        if x == y:
            same += 1
        elif shown < 40:
            shown += 1
            print(f"DIFFERENT ({label}): {x[0]}\n  a: {x[1]}" + (f"\n  b: {y[1]}" if y[0] == x[0] else f"\n  b: {y}"))
    if len(a) != len(b):
        print(f"{label}: {len(a)} cases in A, {len(b)} in B")
    errors = sum(o.startswith("error ") for _, o in a)
    differ = max(len(a), len(b)) - same
    print(f"{label}: {same} of {len(a)} cases the same as A" + (f" ({errors} of them errors in A)" if errors else "")
          + f", {differ} differ", flush=True)
    return differ


# Every mode the image filters are offered for (and the ones they refuse).
FILTER_MODES = ["1", "L", "LA", "La", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "LAB", "HSV", "I", "F",
                "I;16"]

# Samples of "F" and "I" pictures at the ends of their ranges, and NaNs of
# several payloads (their bits as they are).
RANGE_FLOATS = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 1e-45, -1e-45, 1.5, -2.25, 3.4e38, -3.4e38]
NAN_WORDS = [0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFFFFFFF]
RANGE_INTS = [-(2**31), 2**31 - 1, 0, -1, 1]


def noise_with_runs(mode, w, h, rng, uniform=False):
    """Pixels of `mode` as frombytes takes them, from random.Random `rng`: noise
    with runs of equal samples and the byte ends; "F" with NaNs of several
    payloads, +-inf, -0, +0 and subnormals, "I" with its extremes. `uniform`
    gives the 8- and 16-bit modes one random colour everywhere."""
    if mode == "1":
        return bytes(rng.randrange(256) for _ in range((w + 7) // 8 * h))
    n = w * h
    if mode == "F":
        words = []
        for _ in range(n):
            r = rng.random()
            if r < 0.1:
                words.append(struct.pack("<I", rng.choice(NAN_WORDS)))
            elif r < 0.4:
                words.append(struct.pack("<f", rng.choice(RANGE_FLOATS)))
            else:
                words.append(struct.pack("<f", rng.uniform(-1000, 1000)))
        return b"".join(words)
    if mode == "I":
        return b"".join(
            struct.pack("<i", rng.choice(RANGE_INTS) if rng.random() < 0.4 else rng.randrange(-99999, 99999))
            for _ in range(n))
    bpp = BANDS[mode]
    if uniform:
        return rng.randbytes(bpp) * n
    size = n * bpp
    # Each sample is random, or 0, 255 or 7, chosen by a second random byte.
    noise, choice = rng.randbytes(size), rng.randbytes(size)
    return bytes(v if c < 128 else (0, 255, 7, v)[c & 3] for v, c in zip(noise, choice))


def raw_noise(mode, w, h, rng, specials):
    """Pixels of `mode` as frombytes takes them, from random.Random `rng`: random
    bytes with every eleventh one 0 or 255 in turn (clipping and equal
    neighbours); "I" random words shifted right by a random count, "F" uniform in
    -300 to 600. `specials` maps "I" and "F" to (values, share): that share of
    their samples is drawn from the values."""
    n = w * h
    if mode == "1":
        return rng.randbytes((w + 7) // 8 * h)
    if mode in ("I", "F"):
        if mode == "I":
            def draw():
                return rng.randrange(-2 ** 31, 2 ** 31) >> rng.randrange(32)
        else:
            def draw():
                return rng.uniform(-300, 600)
        values, share = specials.get(mode, ((), 0))
        if values:
            samples = [rng.choice(values) if rng.random() < share else draw() for _ in range(n)]
        else:
            samples = [draw() for _ in range(n)]
        return struct.pack(f"<{n}{mode.lower()}", *samples)
    data = bytearray(rng.randbytes(n * BANDS[mode]))
    for i in range(0, len(data), 11):
        data[i] = 255 if (i // 11) % 2 else 0
    return bytes(data)


def noise_image(core, np, rng, mode, w, h):
    """A picture of `mode` with every byte random (numpy generator `rng`); "1"
    is made as "L" noise and converted."""
    made = "L" if mode == "1" else mode
    bpp = len(core.Image.new(made, (1, 1)).tobytes_unpacked())
    im = core.Image.frombytes(made, (w, h), rng.integers(0, 256, w * h * bpp, dtype=np.uint8).tobytes())
    return im.convert("1") if mode == "1" else im


def photo(np, width, height, seed, periods=(31.0, 24.0), shade=0.5, grain=0, noise=12):
    """A photo-like RGB picture: waves of colour (the red and green ones of
    `periods`), every third cell of a grid darkened by `shade`, fine stripes of
    amplitude `grain` and normal noise of deviation `noise`."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    img = np.empty((height, width, 3), np.float32)
    img[..., 0] = 128 + 90 * np.sin(x / periods[0]) * np.cos(y / 17.0)
    img[..., 1] = 110 + 70 * np.sin((x + y) / periods[1])
    img[..., 2] = 100 + 60 * np.cos(x / 9.5 - y / 13.0)
    img[((x // 20 + y // 15) % 3 == 0)] *= shade
    if grain:
        img += grain * np.sin(x * 0.9 + np.sin(y * 0.21) * 3)[..., None]
    img += rng.normal(0, noise, img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def pnm(px):
    """A PPM file of RGB pixels, a PAM file with alpha of RGBA ones."""
    h, w = px.shape[:2]
    if px.shape[2] == 3:
        return b"P6\n%d %d\n255\n" % (w, h) + px.tobytes()
    return (b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)) + px.tobytes()


# --- Comparisons of decoded corpora -------------------------------------------


def corpus_main(script, make_corpus, big_help, levels=None):
    """The command line of a decode comparison: `make_corpus(directory, big)`
    writes the files with build A's module on PYTHONPATH; each build then opens
    and loads every file in a child of its own, at each of `levels` (capped with
    the test hook) when given, and the outcomes are compared file by file.
    Exit status 1 when any outcome differs."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A (before)")
    ap.add_argument("--b", help="PYTHONPATH of build B (after)")
    ap.add_argument("--big", action="store_true", help=big_help)
    ap.add_argument("--corpus-into", help=argparse.SUPPRESS)
    ap.add_argument("--decode", nargs=2, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.corpus_into:
        make_corpus(args.corpus_into, args.big)
        return 0
    if args.decode:
        decode_corpus(*args.decode, levels)
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    script = os.path.abspath(script)
    with tempfile.TemporaryDirectory() as tmp:
        corpus = os.path.join(tmp, "corpus")
        os.mkdir(corpus)
        cmd = [sys.executable, script, "--corpus-into", corpus] + (["--big"] if args.big else [])
        subprocess.run(cmd, env=child_env(args.a), check=True)
        dirs = []
        for label, path in (("a", args.a), ("b", args.b)):
            d = os.path.join(tmp, label)
            os.mkdir(d)
            subprocess.run([sys.executable, script, "--decode", corpus, d], env=child_env(path), check=True)
            dirs.append(d)
        return 1 if compare_outcomes(dirs, levels) else 0


def decode_outcome(core, data):
    """(head, pixels) of opening and loading a file: the format, mode and size, or
    the error of the open or of the load (a broken file's outcome is compared too)."""
    try:
        im = core.Image.open(io.BytesIO(data))
    except Exception as e:  # noqa: BLE001
        return "open %s: %s" % (type(e).__name__, e), b""
    head = "%s %s %r" % (im.format, im.mode, im.size)
    try:
        im.load()
        return head + " ok", im.tobytes_unpacked()
    except Exception as e:  # noqa: BLE001
        return head + " load %s: %s" % (type(e).__name__, e), b""


def decode_corpus(corpus, outdir, levels):
    """Writes the outcome of each file of `corpus` into `outdir`, into a folder a
    level when `levels` are given."""
    from vellum import _core
    for level in levels or [None]:
        sub = os.path.join(outdir, level or "")
        os.makedirs(sub, exist_ok=True)
        # The level in effect is recorded: a processor without a level runs the one below.
        running = b"running %s\n" % _core._cap_cpu_level_for_tests(level).encode() if level else b""
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), "rb") as f:
                head, body = decode_outcome(_core, f.read())
            with open(os.path.join(sub, name), "wb") as f:
                f.write(head.encode() + b"\n" + running + body)


def compare_outcomes(dirs, levels):
    """Prints each file's outcome at the first level (and wherever it differs) and
    the count of the same outcomes at each level; returns how many differ."""
    differ = broken = files = 0
    for level in levels or [None]:
        subs = [os.path.join(d, level or "") for d in dirs]
        names = sorted(set(os.listdir(subs[0])) | set(os.listdir(subs[1])))
        level_differ = 0
        for name in names:
            a, b = (open(p, "rb").read() if os.path.exists(p) else None for p in (os.path.join(s, name) for s in subs))
            head = a.split(b"\n", 1)[0].decode() if a is not None else "missing in A"
            ok = head.endswith(" ok")
            same = a is not None and a == b
            level_differ += not same
            first = level == (levels or [None])[0]
            if first:
                files += 1
                broken += not ok
            if first or not same:
                print("%-44s %s%-8s %s  %s" % (os.path.splitext(name)[0][:44], "%-10s " % level if level else "",
                                               hashlib.sha1(a or b"").hexdigest()[:8],
                                               "same" if same else "DIFFERENT", "" if ok else head))
        if level:
            print("%-10s %d of %d the same" % (level, len(names) - level_differ, len(names)))
        differ += level_differ
    print("%d files, %d broken or refused, %d differ" % (files, broken, differ))
    return differ
