"""Writes the "what runs where" tables of the vector and GPU backends.

Each table is measured, not written by hand: every operation of CASES runs on a
small generated image of every mode of MODES with one backend enabled and
pipeline telemetry on, and the mode joins the row when the telemetry names that
backend as the one that ran it. So the tables say what the admission rules of
the built module decide, and change when they do.

    PYTHONPATH=build/python python3 scripts/backend_tables.py          # rewrite both
    PYTHONPATH=build/python python3 scripts/backend_tables.py --check  # exit 1 on a difference
    PYTHONPATH=build/python python3 scripts/backend_tables.py --backend simd

The GPU table is measured in a child interpreter (the device is built once per
process) and only where an adapter is found; `tests/python/test_docs_backend_tables.py`
compares both with the committed files.
"""

import argparse
import json
import os
import pathlib
import random
import struct
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
TABLE_FILES = {"simd": ROOT / "docs" / "backends-simd-table.md", "gpu": ROOT / "docs" / "backends-gpu-table.md"}
MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBa", "CMYK", "YCbCr", "HSV", "I", "F", "I;16"]
BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "YCbCr": 3, "HSV": 3, "I;16": 2}
# Every probe image is this size: large enough for the operations that want a
# few 16-byte blocks (alpha compositing needs 8 pixels), small enough that the
# whole table is measured in seconds.
SIZE = (40, 24)


class Outside:
    """An image object of the outside layer carrying a native image, as `paste`
    and `image_merge` take them."""

    def __init__(self, image):
        self._native_image = image


def probe_image(core, mode, seed=0):
    rng = random.Random(f"{mode}/{seed}")
    w, h = SIZE
    if mode == "1":
        data = rng.randbytes((w + 7) // 8 * h)
    elif mode == "F":
        data = b"".join(struct.pack("<f", rng.uniform(-2, 300)) for _ in range(w * h))
    elif mode == "I":
        data = b"".join(struct.pack("<i", rng.randrange(-1000, 70000)) for _ in range(w * h))
    else:
        data = rng.randbytes(w * h * BYTES.get(mode, 4))
    return core.Image.frombytes(mode, SIZE, data)


def _draw(im, core, paint):
    d = core.ImageDraw(im)
    paint(d)
    return d.image


def _paste(im, core, mask):
    out = im.copy()
    src = probe_image(core, im.mode, 1)
    out.paste(Outside(src), (3, 2, 3 + SIZE[0], 2 + SIZE[1]), Outside(mask) if mask is not None else None)
    return out


def _merge(im, core):
    bands = [Outside(band) for band in im.split()]
    return core.image_merge(im.mode, bands)


def _other(core, im):
    return probe_image(core, im.mode, 1)


def _grey_mask(core):
    return probe_image(core, "L", 2)


# (operation as a user calls it, what the row's parameters are, the call).
# Each call takes the probe image and the module and returns an image whose
# pixels the probe then reads (which runs the lazy pipeline).
CASES = [
    ("`resize` Nearest", "to 17 x 30", lambda im, c: im.resize((17, 30), 0)),
    ("`resize` Bilinear", "to 17 x 30", lambda im, c: im.resize((17, 30), 2)),
    ("`resize` Lanczos", "to 17 x 30", lambda im, c: im.resize((17, 30), 1)),
    ("`reduce`", "factor 2", lambda im, c: im.reduce(2, None)),
    ("`thumbnail`", "to fit 16 x 16, Bicubic", lambda im, c: _thumbnail(im, (16, 16), 3)),
    ("`ops_contain`", "16 x 16, Bilinear", lambda im, c: c.ops_contain(im, (16, 16), 2)),
    ("`ops_cover`", "16 x 16, Bilinear", lambda im, c: c.ops_cover(im, (16, 16), 2)),
    ("`ops_fit`", "16 x 16, Bilinear", lambda im, c: c.ops_fit(im, (16, 16), 2, None, (0.5, 0.5))),
    ("`ops_pad`", "48 x 48, Bilinear", lambda im, c: c.ops_pad(im, (48, 48), 2, None, (0.5, 0.5))),
    ("`ops_scale`", "factor 0.5, Bilinear", lambda im, c: c.ops_scale(im, 0.5, 2)),
    ("`crop`", "inside and past the edge", lambda im, c: im.crop((-2, 3, 30, 30))),
    ("`transpose`", "ROTATE_90", lambda im, c: im.transpose(2)),
    ("`transpose` twice", "two in one batch", lambda im, c: im.transpose(2).transpose(0)),
    ("`ops_flip`, `ops_mirror`", "", lambda im, c: c.ops_mirror(c.ops_flip(im))),
    ("`ops_expand`", "border 3", lambda im, c: c.ops_expand(im, 3, 0)),
    ("`ops_crop_border`", "border 2", lambda im, c: c.ops_crop_border(im, 2)),
    ("`rotate` 90", "", lambda im, c: im.rotate(90, 0)),
    ("`rotate` 30 Nearest", "", lambda im, c: im.rotate(30, 0)),
    ("`rotate` 30 Bilinear", "", lambda im, c: im.rotate(30, 2)),
    ("`rotate` 30 Bicubic", "", lambda im, c: im.rotate(30, 3)),
    ("`transform` affine", "Nearest", lambda im, c: im.transform((30, 20), 0, (1.1, 0.2, 1, -0.1, 0.9, 2), 0)),
    ("`transform` affine", "Bilinear", lambda im, c: im.transform((30, 20), 0, (1.1, 0.2, 1, -0.1, 0.9, 2), 2)),
    ("`transform` perspective", "Nearest",
     lambda im, c: im.transform((30, 20), 2, (1.1, 0.2, 1, -0.1, 0.9, 2, 0.001, 0.002), 0)),
    ("`chops_offset`", "3, 2", lambda im, c: c.chops_offset(im, 3, 2)),
    ("`chops_constant`", "7", lambda im, c: c.chops_constant(im, 7)),
    ("`chops_duplicate`", "", lambda im, c: c.chops_duplicate(im)),
    ("`chops_invert`", "", lambda im, c: c.chops_invert(im)),
    ("`chops_add`", "scale 1, offset 0", lambda im, c: c.chops_add(im, _other(c, im), 1.0, 0)),
    ("`chops_add`", "scale 2, offset 10", lambda im, c: c.chops_add(im, _other(c, im), 2.0, 10)),
    ("`chops_multiply`", "", lambda im, c: c.chops_multiply(im, _other(c, im))),
    ("`chops_multiply` then `chops_screen`", "same second image",
     lambda im, c: (lambda o: c.chops_screen(c.chops_multiply(im, o), o))(_other(c, im))),
    ("`chops_difference`", "", lambda im, c: c.chops_difference(im, _other(c, im))),
    ("`chops_logical_and`", "", lambda im, c: c.chops_logical_and(im, _other(c, im))),
    ("`image_blend`", "weight 0.5", lambda im, c: c.image_blend(im, _other(c, im), 0.5)),
    ("`image_blend`", "weight 0.3", lambda im, c: c.image_blend(im, _other(c, im), 0.3)),
    ("`image_composite`", "\"L\" mask", lambda im, c: c.image_composite(im, _other(c, im), _grey_mask(c))),
    ("`image_alpha_composite`", "", lambda im, c: c.image_alpha_composite(im, _other(c, im))),
    ("`paste`", "no mask", lambda im, c: _paste(im, c, None)),
    ("`paste`", "\"L\" mask", lambda im, c: _paste(im, c, _grey_mask(c))),
    ("`getchannel`", "band 0", lambda im, c: im.getchannel(0)),
    ("`image_merge`", "the image's own bands", lambda im, c: _merge(im, c)),
    ("`ops_invert`", "", lambda im, c: c.ops_invert(im)),
    ("`ops_posterize`", "3 bits", lambda im, c: c.ops_posterize(im, 3)),
    ("`ops_solarize`", "threshold 128", lambda im, c: c.ops_solarize(im, 128)),
    ("`point`", "a table per band", lambda im, c: im.point([(i * 7) % 256 for i in range(256)] * len(im.getbands()))),
    ("`ops_grayscale`", "", lambda im, c: c.ops_grayscale(im)),
    ("`ops_autocontrast`", "cutoff 2", lambda im, c: c.ops_autocontrast(im, 2.0, None)),
    ("`ops_equalize`", "", lambda im, c: c.ops_equalize(im, None)),
    ("`ops_colorize`", "black and white", lambda im, c: c.ops_colorize(im, (20, 0, 40), (250, 240, 200), None,
                                                                          0, 127, 255)),
    ("`enhance_brightness`", "factor 1.5", lambda im, c: im.enhance_brightness(1.5)),
    ("`enhance_contrast`", "factor 1.5", lambda im, c: im.enhance_contrast(1.5)),
    ("`enhance_color`", "factor 1.5", lambda im, c: im.enhance_color(1.5)),
    ("`enhance_sharpness`", "factor 2", lambda im, c: im.enhance_sharpness(2.0)),
    ("`convert` to \"L\"", "", lambda im, c: im.convert("L")),
    ("`convert` to \"RGB\"", "", lambda im, c: im.convert("RGB")),
    ("`convert` to \"YCbCr\"", "", lambda im, c: im.convert("YCbCr")),
    ("`convert` to \"HSV\"", "", lambda im, c: im.convert("HSV")),
    ("`convert` to \"F\"", "", lambda im, c: im.convert("F")),
    ("`remap_palette`", "reversed order", lambda im, c: im.remap_palette(list(range(255, -1, -1)), None)),
    ("`kernel_filter`", "3 x 3", lambda im, c: im.kernel_filter([1, 2, 1, 2, 4, 2, 1, 2, 1], 16, 0, (3, 3))),
    ("`kernel_filter`", "5 x 5", lambda im, c: im.kernel_filter([1] * 25, 25, 0, (5, 5))),
    ("`median_filter`", "size 3", lambda im, c: im.median_filter(3)),
    ("`median_filter`", "size 9", lambda im, c: im.median_filter(9)),
    ("`median_filter`", "size 15", lambda im, c: im.median_filter(15)),
    ("`rank_filter`", "size 5, rank 3", lambda im, c: im.rank_filter(5, 3)),
    ("`min_filter`, `max_filter`", "size 7", lambda im, c: im.max_filter(7).min_filter(7)),
    ("`mode_filter`", "size 3", lambda im, c: im.mode_filter(3)),
    ("`box_blur`", "radius 2", lambda im, c: im.box_blur(2)),
    ("`gaussian_blur`", "radius 2", lambda im, c: im.gaussian_blur(2)),
    ("`unsharp_mask`", "2, 150, 3", lambda im, c: im.unsharp_mask(2, 150, 3)),
    ("`effect_spread`", "distance 3", lambda im, c: im.effect_spread(3)),
    ("`ImageDraw` shapes", "line, rectangle, ellipse, polygon",
     lambda im, c: _draw(im, c, lambda d: (d.line([(0, 0), (39, 23)], fill=1, width=3),
                                           d.rectangle((4, 4, 20, 15), 2, 3, 1),
                                           d.ellipse((10, 2, 36, 20), 4, None, 1),
                                           d.polygon([(1, 20), (20, 1), (38, 22)], 5, None, 1)))),
    ("`putpixel_mode`", "queued after `transpose`", lambda im, c: _putpixel(im)),
]


def _thumbnail(im, size, f):
    out = im.copy()
    out.thumbnail(size, f)
    return out


def _putpixel(im):
    out = im.transpose(0)  # on a loaded image the pixel is written at once, with no pipeline
    bands = len(out.getbands())
    out.putpixel_mode((3, 2), 7 if bands == 1 else (7,) * bands)
    return out


def measure(backend):
    """{row index: [modes whose run the telemetry credits to `backend`]}, and
    whether the backend could be enabled at all."""
    import vellum._core as core
    enabled = core.enable_backend(backend)
    core.set_pipeline_telemetry(True)
    available = backend_available(core, backend)
    rows = {}
    for index, (_, _, call) in enumerate(CASES):
        rows[index] = [mode for mode in MODES if ran_on(core, backend, call, mode)] if available else []
    # A device lost while measuring (on a slow machine a software GPU can
    # miss the readback deadline, compiling a large shader) sends every later
    # row to the CPU: such a measurement says nothing about the table.
    healthy = not available or backend_available(core, backend)
    core.set_pipeline_telemetry(False)
    core.disable_backend(backend)
    return {"enabled": bool(enabled), "available": available, "healthy": healthy, "rows": rows}


def ran_on(core, backend, call, mode):
    """True when one run of `call` on a probe image of `mode` is credited to
    `backend` by the telemetry of every pipeline it ran (an error or an
    operation refused by the front end counts as not run there)."""
    im = probe_image(core, mode)
    core.take_pipeline_telemetry()
    try:
        call(im, core).tobytes_unpacked()
    except (AttributeError, NameError):
        raise  # a mistake in the call, not a refusal
    except Exception:
        return False
    record = core.take_pipeline_telemetry()
    return bool(record) and record.get("actual_backend") == backend


def backend_available(core, backend):
    if backend != "gpu":
        return backend in core.available_backends()
    core.set_pipeline_telemetry(True)
    core.take_pipeline_telemetry()
    core.ops_invert(core.Image.new("L", (8, 8), 3)).tobytes_unpacked()
    record = core.take_pipeline_telemetry() or {}
    return record.get("actual_backend") == "gpu"


def measure_in_child(backend, attempts=3):
    """measure(backend) in a fresh interpreter with this one's module path,
    again in a new one (a new device) when the device was lost on the way."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    code = (f"import sys, json; sys.path.insert(0, {str(ROOT / 'scripts')!r}); import backend_tables; "
            f"print(json.dumps(backend_tables.measure({backend!r})))")
    for _ in range(attempts):
        proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=1200, env=env)
        if proc.returncode != 0:
            raise RuntimeError(proc.stderr)
        out = json.loads(proc.stdout.strip().splitlines()[-1])
        out["rows"] = {int(k): v for k, v in out["rows"].items()}
        if out["healthy"]:
            break
    return out


TITLES = {"simd": "vector (\"simd\")", "gpu": "GPU (\"gpu\")"}


def render(backend, measured):
    """The table file's text for `backend` from measure()'s result."""
    w, h = SIZE
    lines = [
        f"# What runs on the {TITLES[backend]} backend",
        "",
        "<!-- Generated by scripts/backend_tables.py from the built module: do not edit by hand. -->",
        "",
        "```python",
        "from vellum import _core",
        "",
        f"_core.enable_backend({backend!r})",
        "_core.set_pipeline_telemetry(True)",
        "image = _core.Image.new(\"RGB\", (40, 24), (200, 120, 30))",
        "_core.ops_invert(image).tobytes_unpacked()",
        "print(_core.take_pipeline_telemetry()[\"actual_backend\"])",
        "```",
        "",
        f"Each operation ran on a generated {w} x {h} image of every mode with",
        f"`enable_backend(\"{backend}\")` and telemetry on; a mode is listed where",
        f"`take_pipeline_telemetry()[\"actual_backend\"]` was `\"{backend}\"`. The",
        "other modes ran on the CPU backend with the same bytes, the reason in",
        "`fallback_reason` (see [backends](backends.md)), or the operation",
        "refuses them whatever the backend (\"image has wrong mode\" and the like).",
        "",
        "| operation | parameters | modes that ran there |",
        "|---|---|---|",
    ]
    never = []
    for index, (name, params, _) in enumerate(CASES):
        modes = measured["rows"][index]
        if modes:
            lines.append(f"| {name} | {params} | {', '.join(_quoted(m) for m in modes)} |")
        else:
            never.append(f"{name} ({params})" if params else name)
    lines += ["", f"Ran on the CPU backend in every mode probed: {'; '.join(never) if never else 'none'}.", ""]
    if backend == "gpu":
        lines += [
            "The \"I\", \"F\" and \"I;16\" entries of the resizing rows (`resize`,",
            "`thumbnail`, `ops_contain`, `ops_cover`, `ops_fit`, `ops_pad`, `ops_scale`)",
            "hold for the probed image only: a typed resize is proven exact for each",
            "image before it is sent, so whether it runs here depends on the pixels",
            "(a flat \"I;16\" image's `ops_cover` runs on the GPU, a noisy one's is kept",
            "on the CPU under \"Resize typed ordered arithmetic or coefficient storage is",
            "not proven\").",
            "",
        ]
    return "\n".join(lines)


def _quoted(mode):
    return f"\"{mode}\""


def parse(text):
    """[(operation, parameters, [modes])] of a table file's rows."""
    rows = []
    for line in text.splitlines():
        if not line.startswith("| ") or line.startswith("| operation |"):
            continue
        name, params, modes = (cell.strip() for cell in line.strip("|").split(" | "))
        rows.append((name, params, [m.strip().strip('"') for m in modes.split(", ")]))
    return rows


def case_for(name, params):
    """The call of the CASES row with this operation and these parameters."""
    for case_name, case_params, call in CASES:
        if (case_name, case_params) == (name, params):
            return call
    raise KeyError((name, params))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed files, write nothing")
    parser.add_argument("--backend", choices=sorted(TABLE_FILES), action="append")
    args = parser.parse_args()
    status = 0
    for backend in args.backend or sorted(TABLE_FILES, reverse=True):
        measured = measure_in_child(backend)
        if not measured["available"]:
            print(f"{backend}: not available on this machine, table left as it is")
            continue
        text = render(backend, measured)
        path = TABLE_FILES[backend]
        if args.check:
            if path.read_text() != text:
                print(f"{os.path.relpath(path, ROOT)} differs from what the module does now")
                status = 1
        else:
            path.write_text(text)
            print(f"wrote {os.path.relpath(path, ROOT)}")
    return status


if __name__ == "__main__":
    sys.exit(main())
