"""The font engine's variation data equals fontTools' reading of it.

lettrine_dump prints the engine's fvar, avar and named-instance PostScript
names (`fvar`), and, for given design coordinates or a named instance
(`vary`), every glyph's points plus the engine's gvar deltas, its advance
from hmtx plus the HVAR delta and from the varied phantom points, and the
MVAR deltas. fontTools (FontBuilder, varLib.instancer) builds the fixtures and
computes the reference instances as a black box."""

import os
import pathlib
import random
import struct
import subprocess

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import otTables as ot
from fontTools.ttLib.tables.TupleVariation import TupleVariation
from fontTools.varLib import builder as vbuilder
from fontTools.varLib import instancer
from fontTools.varLib.hvar import add_HVAR
from fontTools import subset

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))
DUMP = BUILD / "tools" / "lettrine_dump" / "lettrine_dump"
INTER = pathlib.Path("/usr/share/fonts/truetype/inter-vf")

# Our 16.16 points against fontTools' unrounded float instance: the two
# differ only by fixed-point rounding, far below the one unit the rounded
# outlines may differ by.
POINT_TOLERANCE = 0.1


def dump(*args):
    run = subprocess.run([str(DUMP), *map(str, args)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


def parse_vary(lines):
    head = {}
    glyphs = {}
    mvar = {}
    for line in lines:
        parts = line.split()
        if parts[0] in ("design", "norm2.14", "norm16.16"):
            head[parts[0]] = [int(v) for v in parts[1:]]
        elif parts[0] == "mvar":
            mvar[parts[1]] = int(parts[2])
        else:
            values = [int(v) for v in parts[4:]]
            glyphs[int(parts[0])] = {
                "kind": parts[1],
                "hvar": None if parts[2] == "-" else int(parts[2]),
                "phantom": int(parts[3]) / 65536,
                "points": list(zip(values[::2], values[1::2])),
            }
    return head, glyphs, mvar


def compare_with_instance(font_path, varfont, location, glyph_ids, dump_args):
    """Every glyph of `glyph_ids` (points or component offsets, and advances)
    as the engine varies it equals fontTools' instance at `location`."""
    inst = instancer.instantiateVariableFont(varfont, location)
    _, ours, mvar = parse_vary(dump("vary", font_path, *dump_args))
    order = varfont.getGlyphOrder()
    glyf = inst["glyf"]
    hmtx = inst["hmtx"]
    checked_points = 0
    for gid in glyph_ids:
        name = order[gid]
        g = ours[gid]
        advance = hmtx[name][0]
        assert abs(g["phantom"] - advance) <= 1, (name, g["phantom"], advance)
        if g["hvar"] is not None:
            assert abs(g["hvar"] - advance) <= 1, (name, g["hvar"], advance)
        glyph = glyf[name]
        if g["kind"] == "s":
            expected = list(glyph.coordinates)
        elif g["kind"] == "c":
            expected = [(c.x, c.y) if hasattr(c, "x") else None for c in glyph.components]
        else:
            expected = []
        assert len(expected) == len(g["points"]), name
        for ours_pt, theirs in zip(g["points"], expected):
            if theirs is None:
                continue
            dx = abs(ours_pt[0] / 65536 - theirs[0])
            dy = abs(ours_pt[1] / 65536 - theirs[1])
            assert max(dx, dy) <= POINT_TOLERANCE, (name, ours_pt[0] / 65536, ours_pt[1] / 65536, theirs)
            checked_points += 1
    return inst, mvar, checked_points


# --- the Inter variable fonts (Debian fonts-inter-variable) -----------------

INTER_FONTS = ["Inter.var.ttf", "Inter-roman.var.ttf"]
_subsets = {}


def inter_subset(name):
    """The font with every 7th glyph (and the components they use) kept at
    their glyph ids, so that an instance takes a fraction of a second."""
    if name not in _subsets:
        font = TTFont(str(INTER / name))
        options = subset.Options()
        options.retain_gids = True
        options.notdef_outline = True
        options.glyph_names = True
        options.name_IDs = ["*"]
        options.layout_features = []
        gids = list(range(0, len(font.getGlyphOrder()), 7))
        sub = subset.Subsetter(options)
        sub.populate(gids=gids)
        sub.subset(font)
        _subsets[name] = (font, gids)
    return _subsets[name]


def inter_locations(name):
    rng = random.Random(name)
    font = TTFont(str(INTER / name), lazy=True)
    axes = font["fvar"].axes
    instances = font["fvar"].instances
    cases = []
    for index in (1, len(instances) // 2 + 1, len(instances)):
        cases.append((dict(instances[index - 1].coordinates), ["--instance", index]))
    for _ in range(3):
        loc = {a.axisTag: round(rng.uniform(a.minValue, a.maxValue), 2) for a in axes}
        cases.append((loc, ["--coords", ",".join(str(loc[a.axisTag]) for a in axes)]))
    return cases


@pytest.mark.parametrize("name", INTER_FONTS)
def test_inter_outlines_and_advances_equal_fonttools_instances(name):
    varfont, gids = inter_subset(name)
    total = 0
    for location, args in inter_locations(name):
        _, _, checked = compare_with_instance(INTER / name, varfont, location, gids, args)
        total += checked
    assert total > 10000  # the sample holds real outlines, not just empty glyphs


def test_inter_fvar_reads_as_fonttools_does():
    path = INTER / "Inter.var.ttf"
    font = TTFont(str(path), lazy=True)
    lines = dump("fvar", path)
    axes = [l.split() for l in lines if l.startswith("axis ")]
    assert axes == [
        ["axis", a.axisTag, str(round(a.minValue * 65536)), str(round(a.defaultValue * 65536)),
         str(round(a.maxValue * 65536)), str(a.flags), str(a.axisNameID)]
        for a in font["fvar"].axes
    ]
    instances = [l.split() for l in lines if l.startswith("instance ")]
    assert len(instances) == len(font["fvar"].instances)
    for line, inst in zip(instances, font["fvar"].instances):
        assert int(line[2]) == inst.subfamilyNameID
        coords = [round(inst.coordinates[a.axisTag] * 65536) for a in font["fvar"].axes]
        assert [int(v) for v in line[4:]] == coords
    # Instances without PostScript name ids take "family-subfamily".
    names = dict(l.split(" ", 2)[1:] for l in lines if l.startswith("psname "))
    assert names["1"] == "Inter-Thin"
    assert names[str(len(instances))] == "Inter-BlackItalic"


# --- a generated font with every variation table ----------------------------

AXES = [("wght", 100, 400, 900, "Weight"), ("wdth", 50, 100, 200, "Width")]


def square(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def build_fixture(tmp_path, family="Example Sans", instances=None, with_avar=True):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "A", "B", "C"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x42: "B", 0x43: "C"})
    glyphs = {}
    for name, (x0, y0, x1, y1) in {".notdef": (50, 0, 450, 700), "A": (100, 0, 500, 700), "B": (60, -20, 380, 640)}.items():
        pen = TTGlyphPen(None)
        square(pen, x0, y0, x1, y1)
        if name == "B":
            square(pen, 120, 40, 320, 580)
        glyphs[name] = pen.glyph()
    pen = TTGlyphPen(glyphs)
    pen.addComponent("A", (1, 0, 0, 1, 30, 10))
    pen.addComponent("B", (1, 0, 0, 1, 420, 0))
    glyphs["C"] = pen.glyph()
    fb.setupGlyf(glyphs)
    metrics = {".notdef": (500, 50), "A": (600, 100), "B": (440, 60), "C": (900, 30)}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sxHeight=500, sCapHeight=700)
    fb.setupPost()
    if instances is None:
        instances = [
            {"location": {"wght": 700, "wdth": 87.5}, "stylename": "Bold Condensed"},
            {"location": {"wght": 300, "wdth": 100}, "stylename": "Light", "postscriptfontname": "ExampleSans-Lite"},
        ]
    fb.setupFvar(AXES, instances)

    def tv(region, deltas):
        return TupleVariation(region, deltas)

    # Points: A has 4 outline points, B 8, C 2 components; then 4 phantom points.
    fb.setupGvar({
        "A": [
            tv({"wght": (0, 1, 1)}, [(-20, 0), (-20, 0), (40, 0), (40, 0), (0, 0), (60, 0), (0, 0), (0, 0)]),
            # Only points 0 and 2 listed: 1 and 3 are inferred.
            tv({"wdth": (-1, -1, 0)}, [(10, 5), None, (-30, -7), None, None, (-40, 0), None, None]),
            # An intermediate region.
            tv({"wght": (0.25, 0.5, 0.75)}, [(3, 3), (-3, 3), None, None, None, (6, 0), None, None]),
        ],
        "B": [
            tv({"wght": (0, 1, 1), "wdth": (0, 1, 1)},
               [(5, 5), None, None, (9, -3), None, (-4, 4), None, None, None, (12, 0), None, None]),
            tv({"wght": (-1, -1, 0)}, [(-8, 0)] * 8 + [(0, 0), (-16, 0), (0, 0), (0, 0)]),
        ],
        "C": [tv({"wght": (0, 1, 1)}, [(15, 2), (40, -5), (0, 0), (70, 0), (0, 0), (0, 0)])],
    })
    if with_avar:
        avar = newTable("avar")
        avar.segments = {"wght": {-1.0: -1.0, 0.0: 0.0, 0.5: 0.8, 1.0: 1.0}, "wdth": {-1.0: -1.0, 0.0: 0.0, 1.0: 1.0}}
        fb.font["avar"] = avar
    path = tmp_path / "fixture.ttf"
    fb.save(str(path))
    font = TTFont(str(path))
    add_HVAR(font)
    add_mvar(font)
    font.save(str(path))
    return path


def add_mvar(font):
    regions = [{"wght": (0, 1, 1)}, {"wdth": (-1, -1, 0)}]
    axis_tags = [a.axisTag for a in font["fvar"].axes]
    region_list = vbuilder.buildVarRegionList(regions, axis_tags)
    data = vbuilder.buildVarData([0, 1], [[30, -12], [-300, 200]], optimize=False)
    store = vbuilder.buildVarStore(region_list, [data])
    mvar = newTable("MVAR")
    table = ot.MVAR()
    table.Version = 0x00010000
    table.Reserved = 0
    table.VarStore = store
    records = []
    for tag, inner in (("hasc", 0), ("xhgt", 1)):
        rec = ot.MetricsValueRecord()
        rec.ValueTag = tag
        rec.VarIdx = inner
        records.append(rec)
    table.ValueRecord = records
    table.ValueRecordCount = len(records)
    mvar.table = table
    font["MVAR"] = mvar


FIXTURE_LOCATIONS = [
    {"wght": 700, "wdth": 87.5},
    {"wght": 900, "wdth": 50},
    {"wght": 525, "wdth": 100},
    {"wght": 150, "wdth": 160},
    {"wght": 400, "wdth": 100},
]


@pytest.mark.parametrize("location", FIXTURE_LOCATIONS, ids=lambda l: f"{l['wght']}-{l['wdth']}")
def test_generated_font_equals_fonttools_instance(tmp_path, location):
    path = build_fixture(tmp_path)
    varfont = TTFont(str(path))
    args = ["--coords", f"{location['wght']},{location['wdth']}"]
    inst, mvar, _ = compare_with_instance(path, varfont, location, range(4), args)
    base = TTFont(str(path))
    assert base["OS/2"].sTypoAscender + mvar["hasc"] == inst["OS/2"].sTypoAscender
    assert base["OS/2"].sxHeight + mvar["xhgt"] == inst["OS/2"].sxHeight


def test_generated_font_tables_read_back(tmp_path):
    path = build_fixture(tmp_path)
    font = TTFont(str(path))
    lines = dump("fvar", path)
    assert [l for l in lines if l.startswith("axis ")] == [
        "axis wght 6553600 26214400 58982400 0 256",
        "axis wdth 3276800 6553600 13107200 0 257",
    ]
    assert [l for l in lines if l.startswith("instance ")] == [
        f"instance 1 {font['fvar'].instances[0].subfamilyNameID} - 45875200 5734400",
        f"instance 2 {font['fvar'].instances[1].subfamilyNameID} {font['fvar'].instances[1].postscriptNameID} "
        "19660800 6553600",
    ]
    # avar: the file's 2.14 values times 4.
    assert "avar 0 -65536:-65536 0:0 32768:52428 65536:65536" in lines
    assert "psname 1 ExampleSans-BoldCondensed" in lines
    assert "psname 2 ExampleSans-Lite" in lines

    head, _, _ = parse_vary(dump("vary", path, "--coords", "650,75"))
    assert head["design"] == [650 * 65536, 75 * 65536]
    # 650 on (100, 400, 900) is 0.5, which avar maps to 0.8; 75 on (50, 100, 200) is -0.5.
    assert head["norm2.14"] == [13107, -8192]
    assert head["norm16.16"] == [52428, -32768]
    head, _, _ = parse_vary(dump("vary", path, "--instance", 1))
    assert head["design"] == [700 * 65536, 5734400]


def test_instance_postscript_names_from_coordinates(tmp_path):
    # No subfamily or PostScript string for the instance: the name is built
    # from the coordinates that differ from the defaults.
    instances = [
        {"location": {"wght": 700, "wdth": 87.5}, "stylename": "Bold Condensed"},
        {"location": {"wght": 400, "wdth": 100.5}, "stylename": "Wide"},
    ]
    path = build_fixture(tmp_path, instances=instances)
    font = TTFont(str(path))
    for inst in font["fvar"].instances:
        font["name"].removeNames(nameID=inst.subfamilyNameID)
    font.save(str(path))
    lines = dump("fvar", path)
    assert "psname 1 ExampleSans_700wght_87.5wdth" in lines
    assert "psname 2 ExampleSans_100.5wdth" in lines


def murmur3_x86_128(data, seed):
    """MurmurHash3 x86_128, written from the published algorithm."""
    def rotl(x, r):
        return ((x << r) | (x >> (32 - r))) & 0xFFFFFFFF

    def fmix(h):
        h ^= h >> 16
        h = (h * 0x85EBCA6B) & 0xFFFFFFFF
        h ^= h >> 13
        h = (h * 0xC2B2AE35) & 0xFFFFFFFF
        return h ^ (h >> 16)

    c = [0x239B961B, 0xAB0E9789, 0x38B34AE5, 0xA1E38B93]
    rot_k = [15, 16, 17, 18]
    rot_h = [19, 17, 15, 13]
    add = [0x561CCD1B, 0x0BCAA747, 0x96CD1C35, 0x32AC3B17]
    h = [seed] * 4
    nblocks = len(data) // 16
    for b in range(nblocks):
        k = list(struct.unpack_from("<4I", data, 16 * b))
        for i in range(4):
            ki = (k[i] * c[i]) & 0xFFFFFFFF
            ki = rotl(ki, rot_k[i])
            ki = (ki * c[(i + 1) % 4]) & 0xFFFFFFFF
            h[i] ^= ki
            h[i] = rotl(h[i], rot_h[i])
            h[i] = (h[i] + h[(i + 1) % 4]) & 0xFFFFFFFF
            h[i] = (h[i] * 5 + add[i]) & 0xFFFFFFFF
    tail = data[16 * nblocks:]
    k = [0, 0, 0, 0]
    for i, byte in enumerate(tail):
        k[i // 4] ^= byte << (8 * (i % 4))
    for i in range(3, -1, -1):
        if len(tail) > 4 * i:
            ki = (k[i] * c[i]) & 0xFFFFFFFF
            ki = rotl(ki, rot_k[i])
            ki = (ki * c[(i + 1) % 4]) & 0xFFFFFFFF
            h[i] ^= ki
    h = [x ^ len(data) for x in h]
    h[0] = (h[0] + h[1] + h[2] + h[3]) & 0xFFFFFFFF
    for i in (1, 2, 3):
        h[i] = (h[i] + h[0]) & 0xFFFFFFFF
    h = [fmix(x) for x in h]
    h[0] = (h[0] + h[1] + h[2] + h[3]) & 0xFFFFFFFF
    for i in (1, 2, 3):
        h[i] = (h[i] + h[0]) & 0xFFFFFFFF
    return h


@pytest.mark.parametrize("length", [126, 127, 140])
def test_long_instance_names_are_hashed_from_127_bytes(tmp_path, length):
    family = "F" * 91
    style = "S" * (length - 92)  # family + "-" + style is `length` bytes
    instances = [{"location": {"wght": 700, "wdth": 100}, "stylename": style}]
    path = build_fixture(tmp_path, family=family, instances=instances)
    lines = dump("fvar", path)
    name = f"{family}-{style}"
    assert len(name) == length
    if length < 127:
        expected = name
    else:
        words = murmur3_x86_128(name.encode() + b"\0", 123456789)
        expected = family + "-" + "".join(f"{w:08X}" for w in words) + "..."
        assert len(expected) == len(family) + 36
    assert f"psname 1 {expected}" in lines


def test_long_family_prefix_is_cut_to_91_bytes(tmp_path):
    family = "Q" * 100
    path = build_fixture(tmp_path, family=family, instances=[{"location": {"wght": 700, "wdth": 100}, "stylename": "B"}])
    assert f"psname 1 {'Q' * 91}-B" in dump("fvar", path)
