"""Glyph slots of the font handle layer against what the font files say.

`lettrine_dump record FONT --char-size S --load GIDS --load-flags F` opens a
face as the text layer does, sizes it and loads glyphs through the handle
layer's glyph load, printing each slot record. fontTools reads the same
fonts as a black box: unhinted slots must hold its coordinates scaled by
hand (the oracle of the glyph loading tests), rendered slots a bitmap that
covers exactly the pixels those points reach, and a Type 1 face its
FontInfo strings and the glyphs its CharStrings names denote."""

import pathlib
import re

import pytest
from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont

from test_bitmap_fonts_oracle import dump, facts
from glyph_load_text import type1_glyph_order
from test_glyph_load_oracle import DUMP, Oracle

pytestmark = pytest.mark.skipif(not DUMP.exists(), reason="lettrine_dump is not built")

DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LIBERATION = pathlib.Path("/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf")
NIMBUS_PFB = pathlib.Path("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb")

NO_SCALE, NO_HINTING, RENDER = 0x1, 0x2, 0x4
TEXT = "AVgé&Åß%{"


def slots(text):
    """gid -> slot facts, in the order the record prints them."""
    out, current = {}, None
    for line in text.splitlines():
        key, _, rest = line.partition(" ")
        values = rest.split()
        if key == "slot":
            current = out[int(values[0])] = {"head": values[1:], "points": []}
        elif key == "slot_pt":
            current["points"].append(tuple(int(v) for v in values[:2]))
        elif key.startswith("slot_"):
            current[key[5:]] = values
    return out


def load(path, char_size, glyphs, flags):
    text = dump("record", path, "--char-size", char_size, "--load", ",".join(map(str, glyphs)),
                "--load-flags", f"{flags:X}")
    return slots(text)


def sized_oracle(path, char_size):
    oracle = Oracle(path, 1)
    upem = oracle.font["head"].unitsPerEm
    oracle.xs = oracle.ys = (char_size * 65536 + upem // 2) // upem
    return oracle


def glyphs_of(font, text):
    cmap = font.getBestCmap()
    names = [cmap[ord(c)] for c in text if ord(c) in cmap]
    return names, [font.getGlyphID(n) for n in names]


@pytest.mark.parametrize("path", [DEJAVU, LIBERATION], ids=lambda p: p.name)
@pytest.mark.parametrize("char_size", [825, 16 * 64, 40 * 64])
def test_unhinted_slots_hold_the_scaled_coordinates(path, char_size):
    if not path.exists():
        pytest.skip(f"{path} is not installed")
    oracle = sized_oracle(path, char_size)
    names, gids = glyphs_of(oracle.font, TEXT)
    got = load(path, char_size, gids, NO_HINTING)
    composites = 0
    for name, gid in zip(names, gids):
        slot = got[gid]
        points, advance = oracle.expected(name)
        assert slot["head"][:2] == ["format", "'outl'"], name
        assert slot["points"] == points, name
        assert slot["head"][3:] == [str(advance), "0"], name
        assert slot["flags"] == ["4", "owns", "0", "rendered", "0", "subglyphs", "0"], name
        composites += oracle.glyf[name].isComposite()
    assert composites > 0


def pixel_box(points):
    """floor(xMin), floor(yMin), ceil(xMax), ceil(yMax) in whole pixels."""
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return min(xs) >> 6, min(ys) >> 6, -(-max(xs) >> 6), -(-max(ys) >> 6)


@pytest.mark.parametrize("char_size", [825, 24 * 64])
def test_rendered_slots_cover_the_outline_pixels(char_size):
    if not DEJAVU.exists():
        pytest.skip("DejaVuSans is not installed")
    oracle = sized_oracle(DEJAVU, char_size)
    names, gids = glyphs_of(oracle.font, TEXT)
    got = load(DEJAVU, char_size, gids, NO_HINTING | RENDER)
    for name, gid in zip(names, gids):
        slot = got[gid]
        points, _ = oracle.expected(name)
        left, bottom, right, top = pixel_box(points)
        assert slot["head"][:2] == ["format", "'bits'"], name
        assert slot["flags"][1:5] == ["owns", "1", "rendered", "1"], name
        width, rows, pitch, bitmap_left, bitmap_top, mode, greys, ink = map(int, slot["bitmap"])
        assert (width, rows, pitch) == (right - left, top - bottom, right - left), name
        assert (bitmap_left, bitmap_top) == (left, top), name
        assert (mode, greys) == (2, 256), name  # the handle API's grey mode
        assert 0 < ink < 255 * width * rows, name


def test_dejavu_sans_a_renders_with_its_slot_flags():
    if not DEJAVU.exists():
        pytest.skip("DejaVuSans is not installed")
    got = facts(dump("record", DEJAVU, "--select", "unic", "--char-size", 825, "--chars", "41",
                     "--load", "36,65536", "--load-flags", f"{RENDER:X}"))
    assert got["glyph"] == ["65 36"]
    assert got["slot"][0].startswith("36 format 'bits' ")
    assert got["slot_flags"] == ["1 owns 1 rendered 1 subglyphs 0"]
    assert got["slot_bitmap"][0].split()[5:7] == ["2", "256"]
    assert got["slot"][1] == "65536 code 6"
    # Unsized, the same glyph loads in font units and is not rendered.
    unsized = slots(dump("record", DEJAVU, "--load", "36", "--load-flags", f"{RENDER:X}"))[36]
    font = TTFont(str(DEJAVU))
    assert unsized["head"][:4] == ["format", "'outl'", "advance", str(font["hmtx"]["A"][0])]
    assert "bitmap" not in unsized
    glyph = font["glyf"]["A"]
    shift = glyph.xMin - font["hmtx"]["A"][1]
    assert unsized["points"] == [(x - shift, y) for x, y in glyph.coordinates]


def denoted(name):
    """The character a glyph name denotes by the name rules, for the names this test asks about."""
    name = name.split(".")[0]
    if len(name) == 1 and name.isascii() and name.isalpha():
        return ord(name)
    hexadecimal = re.fullmatch(r"uni([0-9A-F]{4})|u([0-9A-F]{4,6})", name)
    if hexadecimal:
        return int(hexadecimal.group(1) or hexadecimal.group(2), 16)
    return {"space": 0x20, "zero": 0x30, "seven": 0x37, "dollar": 0x24, "braceleft": 0x7B,
            "asciitilde": 0x7E, "fraction": 0x2215, "mu": 0x3BC}.get(name)


def test_type1_face_through_the_handle_layer():
    if not NIMBUS_PFB.exists():
        pytest.skip("fonts-urw-base35 is not installed")
    t1 = T1Font(str(NIMBUS_PFB))
    t1.parse()
    order = type1_glyph_order(t1.font["CharStrings"])
    codes = [ord(c) for c in "AVaz 07${~"] + [0x2215, 0x3BC, 0xE9]
    got = facts(dump("record", NIMBUS_PFB, "--select", "unic", "--char-size", 825,
                     "--chars", ",".join(f"{c:X}" for c in codes)))
    info = t1.font["FontInfo"]
    for key, field in (("ps_version", "version"), ("ps_notice", "Notice"), ("ps_full_name", "FullName"),
                       ("ps_family_name", "FamilyName"), ("ps_weight", "Weight")):
        assert got[key] == [info[field]], key
    assert got["postscript"] == [t1.font["FontName"]]
    assert got["charmap"] == ["'unic' 3 1 0 0", "'ADOB' 7 0 0 0"]
    assert got["select"] == ["'unic' 0 0"]
    assert got["char_size"] == ["825 0"]
    found = 0
    for code in codes:
        expected = next((i for i, n in enumerate(order) if denoted(n) == code), 0)
        assert f"{code} {expected}" in got["glyph"], hex(code)
        found += expected != 0
    assert found >= 10
