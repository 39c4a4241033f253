"""The examples of the tour run on small photos and write what they promise.

Each example runs in a child process as a user runs it (python3
examples/NAME.py OUT_DIR SIZE), with the module on its path; the checks read
the files back through the module and look at what they hold, so an example
that stops writing a result or writes a wrong one fails here."""

import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def run(name, out, *args):
    core_dir = pathlib.Path(__import__("vellum._core").__file__).parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(core_dir), str(EXAMPLES)]))
    done = subprocess.run([sys.executable, str(EXAMPLES / f"{name}.py"), str(out), *args], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def opened(core, path):
    with open(path, "rb") as f:
        image = core.Image.open(f)
        image.load()
    return image


@pytest.fixture(scope="module")
def tour(tmp_path_factory):
    """Every example run once into one directory, the contact sheet last."""
    out = tmp_path_factory.mktemp("tour")
    printed = {}
    for name in ("codecs", "pipelines", "analysis", "compositing", "drawing_text", "contact_sheet"):
        printed[name] = run(name, out, "160")
    return out, printed


CODEC_FILES = [
    ("photo_q90.jpg", "JPEG", "RGB", (160, 120)),
    ("photo_q40.jpg", "JPEG", "RGB", (160, 120)),
    ("photo_progressive.jpg", "JPEG", "RGB", (160, 120)),
    ("photo.png", "PNG", "RGB", (160, 120)),
    ("photo.gif", "GIF", "P", (160, 120)),
    ("photo_lossy.webp", "WEBP", "RGB", (160, 120)),
    ("photo_lossless.webp", "WEBP", "RGB", (160, 120)),
    ("photo_lzw.tiff", "TIFF", "RGB", (160, 120)),
    ("photo.bmp", "BMP", "RGB", (160, 120)),
    ("photo.ico", "ICO", "RGB", (256, 256)),
]


@pytest.mark.parametrize("name, fmt, mode, size", CODEC_FILES)
def test_codecs_write_every_format_and_print_it(core, tour, name, fmt, mode, size):
    out, printed = tour
    image = opened(core, out / name)
    assert (image.format, image.mode, image.size) == (fmt, mode, size)
    line = next(line for line in printed["codecs"].splitlines() if line.startswith(name))
    assert line.split()[1:4] == [fmt, mode, f"{size[0]}x{size[1]}"]
    assert int(line.split()[4]) == os.path.getsize(out / name)


def test_lossless_files_hold_the_same_pixels(core, tour):
    out, _ = tour
    reference = opened(core, out / "photo.png").tobytes_unpacked()
    for name in ("photo_lossless.webp", "photo_lzw.tiff", "photo.bmp"):
        assert opened(core, out / name).tobytes_unpacked() == reference, name
    # The lossy files are near it but not equal: the photo has grain.
    jpeg = opened(core, out / "photo_q90.jpg").tobytes_unpacked()
    assert jpeg != reference
    assert sum(abs(a - b) for a, b in zip(jpeg, reference)) / len(reference) < 8


def test_pipeline_writes_the_quarter_size_result(core, tour):
    out, printed = tour
    result = opened(core, out / "pipeline_result.jpg")
    assert result.size == (40, 30)
    # Autocontrast stretched each band: its extremes reach (nearly) 0 and 255,
    # which the photo's bands do not (its darkest red is above 20).
    for low, high in result.getextrema_formatted():
        assert low <= 12 and high >= 243
    assert opened(core, out / "resample_filters.png").width > 6 * 3 * 16
    assert "resample_filters.png" in printed["pipelines"]


def test_analysis_table_matches_the_photo(core, tour):
    out, printed = tour
    photo = opened(core, out / "photo.png")
    stats = photo.stat_formatted()
    rows = {line.split()[0]: line.split() for line in printed["analysis"].splitlines()
            if line.split() and line.split()[0] in ("R", "G", "B")}
    assert sorted(rows) == ["B", "G", "R"]
    for band, name in enumerate("RGB"):
        low, high = photo.getextrema_formatted()[band]
        assert rows[name][1:3] == [str(low), str(high)]
        assert float(rows[name][3]) == pytest.approx(stats["mean"][band], abs=0.01)
    assert f"{photo.entropy_with_input():.3f}" in printed["analysis"]


def test_compositing_results_differ_from_their_inputs(core, tour):
    out, _ = tour
    names = ["alpha_composite", "image_blend", "image_composite", "chops_multiply", "chops_screen",
             "chops_difference", "chops_offset"]
    results = {name: opened(core, out / f"composite_{name}.png").tobytes_unpacked() for name in names}
    # Each operation shows something of its own: no two results are the same.
    assert len(set(results.values())) == len(names)


def test_drawing_writes_every_mode_with_ink(core, tour):
    out, printed = tour
    for mode, ext in (("1", "png"), ("L", "png"), ("P", "png"), ("RGB", "png"), ("RGBA", "png"),
                      ("I", "tiff"), ("F", "tiff"), ("CMYK", "tiff")):
        image = opened(core, out / f"shapes_{mode}.{ext}")
        assert image.mode == mode and image.size == (200, 150)
        # Two or more colours: the shapes were drawn on the paper.
        assert len(image.getcolors_formatted(100_000)) >= 2, mode
    text = opened(core, out / "text.png")
    assert len(text.getcolors_formatted(100_000)) > 20  # anti-aliased glyphs of several colours


@pytest.mark.skipif(not DEJAVU.exists(), reason="DejaVu Sans is not installed")
def test_glyph_sheet_has_a_row_per_size_and_hinting(core, tour):
    out, printed = tour
    if "glyph sheet skipped" in printed["drawing_text"]:
        pytest.skip("lettrine_dump is not built")
    sheet = opened(core, out / "glyph_sheet.png")
    # 8 sizes x 3 hintings of rows at least 9 px high.
    assert sheet.height > 24 * 9
    # Dark ink in the glyph column, on white paper.
    low, high = sheet.crop((126, 0, sheet.width, sheet.height)).getextrema_formatted()
    assert low < 64 and high == 255


def test_contact_sheet_has_every_tile(core, tour):
    out, printed = tour
    sheet = opened(core, out / "contact_sheet.png")
    assert sheet.mode == "RGB"
    assert "contact sheet of 22 tiles" in printed["contact_sheet"]
    assert "left out" not in printed["contact_sheet"]
    # Five columns of 240-pixel tiles, five rows.
    assert sheet.size == (5 * 256 + 16, 56 + 5 * (180 + 22 + 16) + 16)


def test_contact_sheet_names_what_is_missing(tmp_path):
    (tmp_path / "partial").mkdir()
    run("analysis", tmp_path / "partial", "120")
    printed = run("contact_sheet", tmp_path / "partial")
    assert "contact sheet of 1 tiles" in printed
    assert "left out (not found): photo_q90.jpg" in printed


def test_example_without_arguments_prints_its_usage(tmp_path):
    core_dir = pathlib.Path(__import__("vellum._core").__file__).parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(core_dir), str(EXAMPLES)]))
    done = subprocess.run([sys.executable, str(EXAMPLES / "codecs.py")], env=env, capture_output=True, text=True)
    assert done.returncode == 2 and "python3 examples/codecs.py OUT_DIR [LONG_SIDE]" in done.stdout


def test_geometry_demo_writes_its_seven_files(core, tmp_path):
    printed = run("geometry_demo", tmp_path)
    names = sorted(p.name for p in tmp_path.iterdir())
    assert len(names) == 7 and all(name.startswith("geometry_") for name in names)
    assert opened(core, tmp_path / "geometry_turned.tiff").size == (200, 320)
    assert "320x200 RGB gradient" in printed
