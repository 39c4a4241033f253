"""JPEG frames whose components share an id.

A scan entry takes the first frame component of its id that no earlier entry of the same
scan has taken, so a frame of the ids 1, 2, 3, 1 scanned as 1, 2, 3, 1 fills its four
components in order; a scan of one component takes the first component of its id. Ids that
all differ are read as they always were.

Every file here is a picture saved by the module, cjpeg or ImageMagick with its component ids
rewritten in the frame and scan headers, swept over every pattern of the ids 1 to 3. It must
decode as its twin, the file with the ids as saved, and djpeg must decode it as it decodes
the twin (djpeg gives four components as RGB only); where djpeg and the module agree on the
twin, the module's pixels must also be djpeg's, and a four-component file's CMYK samples
ImageMagick's.

In a progressive file a scan of one component cannot name a later component of a shared id:
such a scan fills the first component of the id, in djpeg and ImageMagick as here, so there
the twin is the file whose single-component scans name that first component.
"""

import functools
import itertools
import shutil
import subprocess

import pytest

from jpeg_fixtures import chunks, decoded, djpeg_run, rebuild, textured_jpeg, textured_rgb

SIZE = (37, 21)

# Restart markers: the 4:2:0 direct path with restarts, and the generic path for 4:4:4.
THREE = ["4:2:0", "4:2:2", "4:4:4", "4:2:0, restarts", "4:4:4, restarts"]
CMYK = ["CMYK", "CMYK, restarts"]
PROGRESSIVE = ["progressive 4:2:0", "progressive 4:4:4"]

HAVE_CJPEG = shutil.which("cjpeg") is not None
HAVE_MAGICK = shutil.which("convert") is not None


@functools.cache
def _saved(core, layout):
    return textured_jpeg(core, SIZE, layout)


def _pixels(core, data):
    return decoded(core, data, SIZE)


def _magick_cmyk(data):
    return subprocess.run(["convert", "jpg:-", "-depth", "8", "cmyk:-"], input=data, capture_output=True,
                          check=True).stdout


def _first_of_each_id(data, ids):
    """The file with every single-component scan naming the first frame component whose
    place has the same id in `ids` as the component it names (the file's own ids 1, 2, ...)."""
    out = []
    for c in chunks(data):
        if c[1] == 0xDA and c[4] == 1:
            c = c[:5] + bytes([ids.index(ids[c[5] - 1]) + 1]) + c[6:]
        out.append(c)
    return b"".join(out)


def _sweep(core, saved, count, twin_of=lambda saved, ids: saved, as_djpeg=True):
    """The id patterns under which the file decodes otherwise than its twin, here or in
    djpeg, or (`as_djpeg`) here otherwise than in djpeg."""
    wrong = []
    twins = {}  # twin file -> its pixels here and in djpeg
    for ids in itertools.product((1, 2, 3), repeat=count):
        data, twin = rebuild(saved, ids=ids), twin_of(saved, ids)
        if twin not in twins:
            twins[twin] = _pixels(core, twin), djpeg_run(twin)
        got, oracle = _pixels(core, data), djpeg_run(data)
        if (got, oracle) != twins[twin]:
            wrong.append(ids)
        elif as_djpeg and oracle is not None and got != oracle[0]:
            wrong.append(ids)
    return wrong


@pytest.mark.parametrize("layout", THREE)
def test_three_components_sharing_ids(core, layout):
    assert _sweep(core, _saved(core, layout), 3) == []


@pytest.mark.parametrize("layout", CMYK)
def test_four_components_sharing_ids(core, layout):
    saved = _saved(core, layout)
    assert _sweep(core, saved, 4, as_djpeg=False) == []
    if HAVE_MAGICK:
        for ids in [(1, 2, 3, 1), (1, 1, 1, 1), (2, 1, 2, 1)]:
            data = rebuild(saved, ids=ids)
            assert _pixels(core, data) == _magick_cmyk(data), ids


@pytest.mark.skipif(not HAVE_MAGICK, reason="ImageMagick convert is not installed")
@pytest.mark.parametrize("interlace", ["None", "JPEG"], ids=["baseline", "progressive DC scans"])
def test_four_components_sharing_ids_in_files_of_another_writer(core, tmp_path, interlace):
    # CMYK stored as YCCK, baseline, or progressive with its AC scans left out (so that every
    # reader decodes its components alike: smoothed from their DC terms).
    (tmp_path / "in.ppm").write_bytes(b"P6\n%d %d\n255\n" % SIZE + textured_rgb(*SIZE))
    made = subprocess.run(["convert", str(tmp_path / "in.ppm"), "-colorspace", "CMYK", "-interlace", interlace,
                           "jpg:-"], capture_output=True, check=True).stdout
    saved = b"".join(c for c in chunks(made) if not (c[1] == 0xDA and c[5 + 2 * c[4]] != 0))
    assert _pixels(core, saved) == _magick_cmyk(saved)
    assert _sweep(core, saved, 4, as_djpeg=False) == []
    for ids in [(1, 2, 3, 1), (1, 1, 1, 1)]:
        data = rebuild(saved, ids=ids)
        assert _pixels(core, data) == _magick_cmyk(data), ids


@pytest.mark.skipif(not HAVE_CJPEG, reason="cjpeg missing")
@pytest.mark.parametrize("sampling", ["1x1", "2x2"])
@pytest.mark.parametrize("scans", ["0,1,2: 0 0 0 0;", "0,1,2: 0 0 0 2; 0,1,2: 0 0 2 1; 0,1,2: 0 0 1 0;"],
                         ids=["DC", "DC in three bits"])
def test_progressive_dc_scans_of_components_sharing_ids(core, tmp_path, sampling, scans):
    # Every scan names all three components, so each pattern decodes as the twin.
    (tmp_path / "in.ppm").write_bytes(b"P6\n%d %d\n255\n" % SIZE + textured_rgb(*SIZE))
    (tmp_path / "scans.txt").write_text(scans)
    saved = subprocess.run(["cjpeg", "-dct", "int", "-sample", sampling, "-scans", str(tmp_path / "scans.txt"),
                            str(tmp_path / "in.ppm")], capture_output=True, check=True).stdout
    assert _sweep(core, saved, 3) == []


@pytest.mark.parametrize("layout", PROGRESSIVE)
def test_progressive_scans_of_one_component_take_the_first_of_its_id(core, layout):
    # The AC scans name one component each. (A file whose single-component scans come twice
    # for a component, or leave one without AC scans, decodes here otherwise than in djpeg,
    # whatever its ids: only the ids' reading is compared with djpeg here.)
    saved = _saved(core, layout)
    assert any(c[1] == 0xDA and c[4] == 1 for c in chunks(saved))
    assert _sweep(core, saved, 3, twin_of=lambda saved, ids: _first_of_each_id(saved, ids), as_djpeg=False) == []
