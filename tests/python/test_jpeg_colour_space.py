"""The colour space of a three-component JPEG, decided as every reader decides it, in this
order: a JFIF segment means YCbCr, whatever else the file holds; else an Adobe segment means
RGB as stored for transform 0 and YCbCr for any other; else the component ids 'R', 'G', 'B'
mean RGB as stored, and any other ids YCbCr.

Every file here is a picture saved by the module (a JFIF segment, ids 1, 2, 3) with its
markers edited; the scan data stays the same. Its pixels must equal one of two twins: the
file as saved (YCbCr), or the file with an Adobe segment of transform 0 in place of the JFIF
one (RGB as stored). And they must equal djpeg's, where it is installed.
"""

import functools
import io

import pytest

from jpeg_fixtures import JFIF, JFIF_PAYLOAD, adobe, assert_twin_and_djpeg, rebuild, segment, textured_jpeg

SIZE = (37, 21)

# One layout for each decode path that converts colour (the name of its save options in
# SAVE_LAYOUTS).
LAYOUTS = {
    "baseline 4:4:4": "4:4:4",
    "baseline 4:2:2": "4:2:2",
    "baseline 4:2:0": "4:2:0",
    "baseline 4:4:4, restarts": "4:4:4, restarts",
    "progressive 4:4:4": "progressive 4:4:4",
    "progressive 4:2:0": "progressive 4:2:0",
}

RGB_IDS = (82, 71, 66)

# (case, segments after the SOI, component ids, colour space). The file's own JFIF segment
# is always dropped first. "guard": the module read the file so before the rule was fixed.
ROWS = [
    # A JFIF segment: YCbCr, whatever else the file holds.
    ("JFIF and Adobe transform 0", JFIF + adobe(0), (1, 2, 3), "YCbCr"),
    ("Adobe transform 0 and JFIF, ids R G B", adobe(0) + JFIF, RGB_IDS, "YCbCr"),
    ("JFIF, ids R G B", JFIF, RGB_IDS, "YCbCr"),  # guard
    # No JFIF; an Adobe segment: transform 0 RGB as stored, any other YCbCr.
    ("Adobe transform 0", adobe(0), (1, 2, 3), "RGB"),  # guard
    ("Adobe transform 1, ids R G B", adobe(1), RGB_IDS, "YCbCr"),  # guard
    ("Adobe transform 2, ids R G B", adobe(2), RGB_IDS, "YCbCr"),  # guard
    # Neither; the ids 'R', 'G', 'B': RGB as stored.
    ("ids R G B", b"", RGB_IDS, "RGB"),
    # An APP0 segment too short to be JFIF, and a JFIF payload in another segment, are no
    # JFIF segment.
    ("APP0 'JFIF' of 13 bytes, ids R G B", segment(0xE0, JFIF_PAYLOAD[:13]), RGB_IDS, "RGB"),
    ("'JFIF' in an APP1 segment, ids R G B", segment(0xE1, JFIF_PAYLOAD), RGB_IDS, "RGB"),
    # Neither; any other ids: YCbCr.
    ("ids 1 2 3", b"", (1, 2, 3), "YCbCr"),  # guard
    ("ids B G R", b"", (66, 71, 82), "YCbCr"),  # guard
    ("ids 0 1 2", b"", (0, 1, 2), "YCbCr"),  # guard
]


@functools.cache
def _saved(core, layout):
    return textured_jpeg(core, SIZE, LAYOUTS[layout])


def _pixels(core, data):
    im = core.Image.open(io.BytesIO(data))
    assert (im.format, im.mode, im.size) == ("JPEG", "RGB", SIZE)
    return im.tobytes_unpacked()


def _twins(core, layout):
    saved = _saved(core, layout)
    twins = {"YCbCr": _pixels(core, saved), "RGB": _pixels(core, rebuild(saved, drop=(0xE0,), add=adobe(0)))}
    # The two readings of the same data differ, so a wrong choice cannot pass.
    assert twins["YCbCr"] != twins["RGB"]
    return saved, twins


def _check(core, data, want):
    assert_twin_and_djpeg(_pixels(core, data), want, data)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("markers, ids, space", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_the_markers_decide_the_colour_space(core, layout, markers, ids, space):
    saved, twins = _twins(core, layout)
    _check(core, rebuild(saved, drop=(0xE0,), add=markers, ids=ids), twins[space])


# Segments between the scans of a progressive file come after the decision: every reader
# settles the colour space when the first scan begins.
LATE_ROWS = [
    ("ids 1 2 3, Adobe transform 0 after the first scan", b"", adobe(0), (1, 2, 3), "YCbCr"),
    ("Adobe transform 0, Adobe transform 1 after the first scan", adobe(0), adobe(1), (1, 2, 3), "RGB"),
    ("ids R G B, JFIF after the first scan", b"", JFIF, RGB_IDS, "RGB"),
]


@pytest.mark.parametrize("layout", [name for name in LAYOUTS if name.startswith("progressive")])
@pytest.mark.parametrize("markers, late, ids, space", [r[1:] for r in LATE_ROWS], ids=[r[0] for r in LATE_ROWS])
def test_segments_after_the_first_scan_change_nothing(core, layout, markers, late, ids, space):
    saved, twins = _twins(core, layout)
    data = rebuild(saved, drop=(0xE0,), add=markers, ids=ids, after_first_scan=late)
    _check(core, data, twins[space])
