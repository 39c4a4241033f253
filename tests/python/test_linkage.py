"""The codecs, compression and font engine are our own: no built binary may link
a system image, compression or font library."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))

FORBIDDEN = (
    "libz.", "libz-ng", "libpng", "libjpeg", "libturbojpeg", "libtiff", "libwebp",
    "libsharpyuv", "libgif", "libfreetype", "libharfbuzz", "libfontconfig", "libraqm",
    "libavif", "libheif", "libopenjp2", "liblcms", "libimagequant", "libdeflate",
    "libbrotli", "libzstd", "liblzma", "libbz2", "libspng", "libgraphite", "libxcb",
)


def built_binaries():
    found = []
    for path in BUILD.rglob("*"):
        if not path.is_file() or "CMakeFiles" in path.parts:
            continue
        if path.suffix == ".so" or (os.access(path, os.X_OK) and path.name.endswith("_test")):
            found.append(path)
    return found


def test_build_tree_has_binaries():
    assert built_binaries(), f"no built binaries under {BUILD}; build first"


@pytest.mark.parametrize("binary", built_binaries(), ids=lambda p: p.name)
def test_links_no_outside_codec_or_font_library(binary):
    out = subprocess.run(["ldd", str(binary)], capture_output=True, text=True, check=True).stdout
    linked = [line.split()[0] for line in out.splitlines() if line.strip()]
    bad = [lib for lib in linked if any(lib.startswith(f) for f in FORBIDDEN)]
    assert not bad, f"{binary.name} links {bad}"
