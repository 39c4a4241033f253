"""Findings of differential fuzzing, one row each: a program (images, then a chain
of operations on `im`) that once gave another outcome on the vector or GPU
backend than on the CPU backend alone. Each side runs in a fresh interpreter, so
a crash fails its row instead of the run. Rows whose fix has not landed yet are
strict expected failures: the row passing turns into a failure, and the mark
goes."""

import math
import struct

import pytest

from differential_programs import SIMD_LEVELS, differences, gpu_state, side, split_differences

BEING_FIXED = pytest.mark.xfail(strict=True, reason="being fixed")


def words(mode, size, words_):
    """A setup line making an image from 32-bit words."""
    data = b"".join(struct.pack("<I", w) for w in words_)
    return f"src = core.Image.frombytes({mode!r}, {size}, bytes.fromhex({data.hex()!r}))"


def raw(mode, size, data):
    return f"src = core.Image.frombytes({mode!r}, {size}, bytes.fromhex({bytes(data).hex()!r}))"


def floats(values):
    return [struct.unpack("<I", struct.pack("<f", v))[0] for v in values]


AFFINE = "(-0.9, -0.8, 8.9, -0.5, -0.9, 2.2)"
ALL_NAN = [0x7FC00000, 0xFFC00000, 0x7FFFFFFF, 0xFFFEE93D] * 4

# (name, setup lines, chain lines, what the CPU gives (mode, size, bytes) or None)
SIMD_ROWS = [
    *[(f"filtered transform of an empty {mode} {size}", [f"src = core.Image.new({mode!r}, {size}, 0)"],
       [f"im = src.transform((78, 1), 0, {AFFINE}, 2)"], (mode, [78, 1], None))
      for mode, size in (("RGB", (71, 0)), ("L", (71, 0)), ("RGBA", (71, 0)), ("RGB", (0, 5)), ("L", (3, 0)),
                         ("RGBA", (1, 0)), ("RGBA", (0, 0)), ("YCbCr", (1, 0)))],
    ("grey bilevel thumbnail", [raw("1", (8, 2), [0b10110110, 0b01101101])],
     ["im = src.box_blur(1)", "im.thumbnail((4, 1))"], None),
    *[(f"{mode} grayscale back into its mode", [setup], ["im = core.ops_grayscale(src)", f"im = im.convert({mode!r})"],
       None)
      for mode, setup in (("I", words("I", (4, 1), [300, 7, 2 ** 31 - 1, 0xFFFFFF00])),
                          ("F", words("F", (4, 1), floats([300.0, 7.0, -5.5, 1e30]))),
                          ("CMYK", raw("CMYK", (2, 1), [10, 200, 30, 40, 250, 5, 128, 0])),
                          ("YCbCr", raw("YCbCr", (2, 1), [10, 200, 30, 250, 5, 128])),
                          ("HSV", raw("HSV", (2, 1), [10, 200, 30, 250, 5, 128])))],
    ("reduce keeps the CPU's NaN", [words("F", (3, 1), [0x7FFFFFFF, 0xFFFEE93D, 0x3F800000])],
     ["im = src.reduce((3, 1), None)"], None),
    ("reduce keeps the CPU's NaN, other order", [words("F", (3, 1), [0xFFFEE93D, 0x7FFFFFFF, 0x3F800000])],
     ["im = src.reduce((3, 1), None)"], None),
    ("outline wider than a rectangle above the image", ["src = core.Image.new('L', (12, 8), 0)"],
     ["d = core.ImageDraw(src)", "d.rectangle((0, -20, 5, -10), None, 255, 30)", "im = d.image"], None),
    # The generator's draws follow the chain: the spread's before its operand's noise.
    *[(f"{mode} spread, then {op} with noise", [f"src = make_image({mode!r}, (122, 38), 427042070545, 'grey')"],
       ["im = src.effect_spread(3)", f"im = core.{op}(im, core.Image.effect_noise_from_size((122, 38), 5.0){args})"],
       None)
      for mode, op, args in (("1", "chops_add", ", 1.0, 0.0"), ("L", "chops_multiply", ""),
                             ("L", "chops_difference", ""))],
    # A vector pad turned down as it ran after a vector noise: the batch ran again
    # on the CPU, which drew the noise a second time.
    ("noise, then a pad placing it as it is", [],
     ["im = core.Image.effect_noise_from_size((8, 1), 30.0)", "im = core.ops_pad(im, (16, 1), 2, 250, (1.067, 1.167))",
      "im = core.ops_mirror(im)"], ("L", [16, 1], None)),
]

# Rows the fuzzer found on the CPU backend itself: the result's buffer does not
# hold what its mode and size require (on every backend alike).
CPU_ROWS = [
    *[(f"PA {name}", [raw("PA", (3, 1), [1, 2, 3, 4, 5, 6])], [f"im = src.{name}"], None)
      for name in ("rank_filter(1, 0)", "min_filter(3)", "median_filter(3)", "max_filter(1)")],
    ("composite of a grey and a 16-bit image",
     [raw("L", (2, 1), [1, 2]), "b = core.Image.frombytes('I;16B', (2, 1), bytes([0, 9, 1, 0]))",
      "m = core.Image.new('L', (2, 1), 255)"], ["im = core.image_composite(src, b, m)"], None),
    *[(f"composite of {mode} images", [f"src = core.Image.new({mode!r}, (15, 1), 0)",
                                       "m = core.Image.new('1', (15, 1), 255)"],
       ["im = core.image_composite(src, src, m)"], (mode, [15, 1], None))
      for mode in ("I;16", "I;16N")],
    # Text on a "P" image without a palette kept its index bytes but not its
    # indexed form, so what followed read it as grey.
    *[(f"text on a paletteless P image, then {name}", ["src = make_image('P', (9, 2), 427041941663, 'random')"],
       ["d = core.ImageDraw(src)", "d.text((-6, -10), 'Ag', 166)", "d.text((0, 0), 'Ag', 7)", line],
       ("RGB", [9, 2], None))
      for name, line in (("equalize", "im = core.ops_equalize(d.image, None)"),
                         ("convert", "im = d.image.convert('RGB')"))],
]

# All-NaN rank windows: NaN sorts after every number, so a window of NaNs only
# gives NaN at every rank (an infinity would be a value no sample holds, and a
# minimum filter would then exceed the maximum filter of the same window).
NAN_RANK_ROWS = [
    ("all-NaN minimum window", [words("F", (4, 4), ALL_NAN)], ["im = src.rank_filter(3, 0)"]),
    ("all-NaN maximum window", [words("F", (4, 4), ALL_NAN)], ["im = src.rank_filter(3, 8)"]),
]

# A "P" image whose palette has alpha: its colours reach the kernels as RGBA.
PALETTE_ALPHA = [raw("P", (6, 4), [i % 5 for i in range(24)]), f"src.putpalette({bytes(range(40, 60))!r}, 'RGBA')"]

GPU_ROWS = [
    ("crop then grayscale", [raw("L", (3, 1), [236, 71, 211])],
     ["im = src.crop((0, 0, 3, 1))", "im = core.ops_grayscale(im)"], ("L", [3, 1], [236, 71, 211])),
    ("transpose then grayscale", [raw("LA", (3, 1), [236, 9, 71, 200, 211, 255])],
     ["im = src.transpose(0)", "im = core.ops_grayscale(im)"], None),
    *[(f"{mode} turned and {fit}", [f"src = make_image({mode!r}, (9, 5), 1, 'random')"],
       ["im = src.rotate(45, 3, True)", line], None)
      for mode in ("RGB", "CMYK", "RGBa", "RGBX", "F", "I", "I;16")
      for fit, line in (("scaled", "im = core.ops_scale(im, 0.5, 3)"),
                        ("covered", "im = core.ops_cover(im, (6, 6), 3)"),
                        ("contained", "im = core.ops_contain(im, (6, 6), 3)"))],
    ("two expanding turns", ["src = core.Image.new('L', (3, 2), 200)"],
     ["im = src.rotate(30, 3, True)", "im = im.rotate(45, 0, True)"], ("L", [7, 8], None)),
    ("CMYK alpha then grayscale", [raw("CMYK", (2, 1), [10, 200, 30, 40, 250, 5, 128, 0])],
     ["im = src.copy()", "im.putalpha_input(197)", "im = core.ops_grayscale(im)"], None),
    ("CMYK alpha then Lanczos", ["src = make_image('CMYK', (8, 4), 3, 'random')"],
     ["im = src.copy()", "im.putalpha_input(72)", "im = im.resize((5, 3), 1)"], None),
    ("YCbCr turned and contained", ["src = make_image('YCbCr', (2, 1), 1283, 'random')"],
     ["im = src.rotate(117.5, 2, True, center=(18.188, 19.061), translate=(1.532, -2.784), fillcolor=(205, 229, 73))",
      "im = core.ops_contain(im, (13, 10), 4)"], None),
    ("blend of empty grey images", ["src = core.Image.new('L', (0, 4))"], ["im = core.image_blend(src, src, 1.0)"],
     ("L", [0, 4], None)),
    *[(f"grey bilevel resized with filter {f}", ["src = make_image('1', (4, 2), 7, 'grey')"],
       [f"im = src.resize((3, 1), {f})"], ("1", [3, 1], None)) for f in (1, 2, 3)],
    ("grey bilevel window resized", [raw("1", (2, 2), [0b01000000, 0b10000000])],
     ["im = src.gaussian_blur(1)", "im = im.crop((0, -1, 2, 3))", "im = im.resize((1, 3), 0)"], None),
    *[(f"equalize of an {name} palette image with alpha", PALETTE_ALPHA,
       [f"im = src.crop({box})", "im = core.ops_equalize(im, None)"], ("RGBA", list(size), None))
      for name, box, size in (("empty", (2, 1, 2, 3), (0, 2)), ("whole", (0, 0, 6, 4), (6, 4)))],
    # The turn after a merge fills in the merged mode: the fill's alpha is no grey.
    *[(f"grey bands merged with alpha, turned with filter {f}",
       [raw("L", (2, 2), [10, 20, 30, 40]), "b = core.Image.frombytes('L', (2, 2), bytes([50, 60, 70, 80]))"],
       ["im = core.image_merge('LA', [Wrap(src), Wrap(b)])", f"im = im.rotate(30, {f}, True, fillcolor=(169, 163))"],
       ("LA", [4, 4], None)) for f in (0, 2)],
    # A table naming "RGBA" makes alpha that the sampling after it premultiplies.
    *[(f"RGB table into RGBA, then {name}", ["src = make_image('RGB', (76, 3), 1062096450775, 'few')"],
       ["im = src.color3dlut((2, 2, 2), [((i * 37) % 23) / 20.0 - 0.1 for i in range(32)], 4, 'RGBA')", line],
       ("RGBA", list(size), None))
      for name, line, size in (("thumbnail", "im.thumbnail((1, 3), 2)", (1, 1)),
                               ("Lanczos resize", "im = im.resize((9, 2), 1)", (9, 2)),
                               ("bicubic turn", "im = im.rotate(20, 3)", (76, 3)))],
    # With "gpu" enabled the batch was refused before the device ("logical-mode
    # operation contract is not proven") and ran whole on the CPU, which took the
    # image for "RGBA" after the alpha went in and unpremultiplied the fill
    # (156, 38, 255); the CPU alone ran the composite on its own first and kept
    # the fill's bytes (113, 28, 248).
    ("RGBa alpha put, composited, then a filled mesh transform",
     ["src = core.Image.new('RGBa', (8, 1), (10, 20, 30, 40))", "b = core.Image.new('RGBa', (8, 1), (50, 60, 70, 80))",
      "m = core.Image.new('L', (8, 1), 100)"],
     ["im = src.copy()", "im.putalpha_input(84)", "im = core.image_composite(im, b, m)",
      "im = im.transform((1, 2), 4, [((0, 0, 1, 2), (384.006, 420.389, 45.164, 244.178, 146.787, 319.377, 549.84, "
      "194.203))], 3, fillcolor=(113, 28, 248, 184))"], ("RGBa", [1, 2], None)),
]

# Chains that ran whole gave another outcome than cut between their steps (the
# image rebuilt from its own bytes and palette, or computed before the next step
# was added), on every backend alike: the pending pipeline carried another mode
# or palette route than the image reported, or ran a random operation again.
# (name, setup lines, chain lines, the mode of the result)
RGBA_DATA = "bytes((i * 37 + 11) % 256 for i in range(4 * 3 * 4))"
PA_BANDS = ["src = core.Image.frombytes('PA', (6, 1), bytes(range(0, 240, 20)))",
            "src.putpalette(bytes(range(256)) * 3, 'RGB')",
            "g = core.Image.frombytes('L', (6, 1), bytes([9, 80, 3, 200, 31, 7]))", "m = core.Image.new('L', (6, 1), 100)"]
PASTED = ["p = core.Image.frombytes('P', (6, 1), bytes([161, 225, 255, 27, 16, 99]))",
          "q = core.Image.frombytes('P', (2, 1), bytes([77, 88]))"]
MESH = "[((0, 0, 1, 2), (3.1, 2.4, 0.2, 1.7, 1.5, 2.2, 3.9, 0.4))]"
SPLIT_ROWS = [
    # "RGBa" and "RGBX" share RGBA's mode code: once alpha was put in, what
    # followed took the pixels for "RGBA" and premultiplied them.
    *[(f"{mode} given alpha {how}, then {name}",
       [f"src = core.Image.frombytes({mode!r}, (4, 3), {RGBA_DATA})", "a = core.Image.new('L', (4, 3), 84)"],
       ["im = src.copy()", f"im.putalpha_input({alpha})", line], mode)
      for mode, how, alpha, name, line in (
          *[(mode, how, alpha, name, line) for mode in ("RGBa", "RGBX") for how, alpha in (("84", "84"),
                                                                                          ("from an image", "Wrap(a)"))
            for name, line in (("resized", "im = im.resize((3, 2), 2)"),
                               ("transformed with a fill",
                                f"im = im.transform((1, 2), 4, {MESH}, 3, fillcolor=(113, 28, 248, 184))"))],
          ("RGBa", "84", "84", "reduced", "im = im.reduce(2, None)"),
          ("RGBa", "84", "84", "turned", "im = im.rotate(30, 2)"),
          ("RGBX", "84", "84", "scaled", "im = core.ops_scale(im, 0.5, 3)"))],
    # A band of a "PA" image is its index or alpha bytes only while the list runs
    # on the indices; an operation needing colours made the band a colour's.
    *[(f"PA band {band}, then {name}", PA_BANDS, [f"im = src.getchannel({band})", line], "L")
      for band, name, line in (
          *[(1, name, line) for name, line in (
              ("inverted", "im = core.ops_invert(im)"), ("posterized", "im = core.ops_posterize(im, 2)"),
              ("solarized", "im = core.ops_solarize(im, 100)"), ("blurred by 0", "im = im.gaussian_blur(0)"),
              ("median filtered", "im = im.median_filter(3)"), ("equalized", "im = core.ops_equalize(im, None)"),
              ("autocontrasted", "im = core.ops_autocontrast(im, 0, None)"),
              ("composited", "im = core.image_composite(im, g, m)"),
              ("given data", "im.putdata_formatted([5, 6, 7], 1.0, 0.0)"))],
          (0, "inverted", "im = core.ops_invert(im)"), (0, "resized", "im = im.resize((4, 1), 2)"))],
    # A remap declares "P" over a band of a "PA" image, whose list on the indices
    # runs as "L" from the band on: what was pasted or composited after it read
    # the "P" image it was given as grey pixels (its empty palette's black).
    *[(f"PA band {band} remapped, then {name}", PA_BANDS + PASTED,
       [f"im = src.getchannel({band})", "im = im.remap_palette([14, 208, 132, 1, 2, 10, 20], None)", line], "P")
      for band, name, line in ((0, "a whole image pasted", "im.paste(Wrap(p), (0, 0))"),
                               (1, "a region pasted", "im.paste(Wrap(q), (3, 0))"),
                               (1, "pasted through a mask", "im.paste(Wrap(p), (0, 0), Wrap(m))"),
                               (0, "composited", "im = core.image_composite(im, p, m)"))],
    # A remap of a palette with alpha gave every map byte an alpha, also those
    # past the colours, which add no colour: alpha the palette does not report,
    # read by the pixels past its colours once made "PA".
    *[(f"P remapped past its colours, then {name}",
       ["src = core.Image.frombytes('P', (4, 1), bytes([0, 1, 2, 3]))", "src.putpalette(bytes(range(10, 22)), 'RGBA')",
        "pa = core.Image.frombytes('PA', (4, 1), bytes(range(8)))", "m = core.Image.new('L', (4, 1), 100)"],
       ["im = src.remap_palette([1, 9, 0, 2], None)", line], "PA")
      for name, line in (("made PA", "im = im.convert('PA')"),
                         ("composited with a PA image", "im = core.image_composite(im, pa, m)"))],
    # A "PA" image whose palette is empty reports what one without a palette
    # reports, but the mode filter made "P" of it.
    ("PA with an empty palette, mode filtered", ["src = core.Image.frombytes('P', (4, 1), bytes([0, 1, 0, 1]))"],
     ["im = src.remap_palette([1, 0], None)", "im.putalpha_input(9)", "im = im.mode_filter(3)"], "PA"),
    ("PA band merged into CMYK, then resized", PA_BANDS,
     ["im = core.image_merge('CMYK', [Wrap(src.getchannel(0)), Wrap(g), Wrap(g), Wrap(g)])",
      "im = im.resize((3, 1), 5)"], "CMYK"),
    # A palette remap declares "P" and a palette for a list that ran on grey
    # bytes, or on the colours of the image's old palette.
    ("grey image remapped, then composited",
     ["src = core.Image.frombytes('L', (8, 2), bytes(range(0, 256, 16)))",
      "other = core.Image.frombytes('P', (8, 2), bytes(range(16)))", "mask = core.Image.new('L', (8, 2), 128)"],
     ["im = src.remap_palette([194, 111], None)", "im = core.image_composite(im, other, mask)"], "P"),
    ("P made grey, border cropped, then remapped", ["src = make_image('P', (16, 16), 0, 'random')"],
     ["im = core.ops_grayscale(src)", "im = core.ops_crop_border(im, 3)",
      "im = im.remap_palette([197, 215, 20, 132, 248, 207, 155, 244, 183, 111, 71, 144, 71, 48, 128, 75, 158, 50, 37, "
      "169, 241, 51, 181], None)"], "P"),
    # The table's result declared "RGB", which alpha put in did not change.
    *[(f"3D table, then alpha{after}", ["src = core.Image.new('RGB', (4, 2), (10, 100, 200))"],
       ["im = src.color3dlut((2, 2, 2), [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1], 3, "
        "None)", "im = im.copy()", "im.putalpha_input(216)"] + extra, "RGBA")
      for after, extra in (("", []), (", then resized", ["im = im.resize((2, 2), 2)"]))],
    # Computed pixels were computed again for what came next (a mode-changing
    # operation, an unsharp mask's blur, a size only the pixels tell), and a
    # spread or noise drew from the random generator a second time.
    ("spread, made grey, then an unsharp mask", ["src = make_image('CMYK', (1, 4), 119, 'random')"],
     ["im = src.effect_spread(9)", "im = core.ops_grayscale(im)", "im = im.unsharp_mask(0, 150, 0)"], "L"),
    ("noise, then a point table", [],
     ["im = core.Image.effect_noise_from_size((16, 5), 30.0)", "im = im.point([(i * 7) % 256 for i in range(256)])"],
     "L"),
    # A list seeded by computed pixels ran again from its base once an
    # operation changing the mode was added.
    ("spread computed, turned, then converted", ["src = make_image('I;16N', (24, 9), 15859, 'random')"],
     ["im = src.effect_spread(3)", "im = im.rotate(0, 3, True, fillcolor=255)", "im = im.convert('I')"], "I"),
    # Asking a pasted image's size computed it (the size was left to the pixels),
    # and what followed started on those pixels instead of the list: an empty
    # image's list could not be computed, its computed pixels could.
    ("paste onto an empty image, transformed, cropped",
     ["src = make_image('I', (1, 0), 17944, 'random')", "one = make_image('I', (1, 1), 17944, 'random')"],
     ["im = src.copy()", "im.paste(Wrap(one), (-2, -1))",
      "im = im.transform((3, 0), 4, [((0, 0, 3, 0), (3.338, -0.497, -0.94, 3.06, 1.033, 1.634, 2.806, -2.129))], 3, "
      "fillcolor=1)", "im = im.crop((-2, -1, 5, 2))"], "I"),
    ("composite, spread, then scaled",
     ["src = make_image('HSV', (9, 4), 1682, 'smooth')", "m = make_image('1', (9, 4), 1682, 'grey')"],
     ["im = core.image_composite(src, src, m)", "im = im.effect_spread(9)", "im = core.ops_scale(im, 2.0, 2)"], "HSV"),
]

# Rows of the table whose fix is on main: the rest are marked.
OPEN = set()
FIXED = {row[0] for row in SIMD_ROWS + GPU_ROWS + CPU_ROWS + SPLIT_ROWS} - OPEN


def marks(name):
    return [] if name in FIXED else [BEING_FIXED]


def agree(setup, chain, backend, levels, expect):
    cpu = side(setup, chain)
    assert cpu["out"][0] != "crash", cpu
    if expect is not None:
        mode, size, data = expect
        assert cpu["out"][1:3] == [mode, size], cpu["out"]
        if data is not None:
            assert bytes.fromhex(cpu["bytes"]) == bytes(data)
    for level in levels:
        other = side(setup, chain, backend, level)
        assert differences(cpu, other, backend) == [], (level, cpu["out"], other["out"])
    return cpu


@pytest.mark.parametrize("name, setup, chain, expect",
                         [pytest.param(*row, id=row[0], marks=marks(row[0])) for row in SIMD_ROWS])
def test_simd_finding(name, setup, chain, expect):
    cpu = agree(setup, chain, "simd", SIMD_LEVELS, expect)
    if name.startswith("outline wider"):
        data = bytes.fromhex(cpu["bytes"])
        painted = {i % 12 for i, v in enumerate(data) if v}
        assert painted and max(painted) <= 5, sorted(painted)


@pytest.mark.parametrize("name, setup, chain, expect",
                         [pytest.param(*row, id=row[0], marks=marks(row[0])) for row in CPU_ROWS])
def test_cpu_result_holds_its_mode_and_size(name, setup, chain, expect):
    agree(setup, chain, "simd", SIMD_LEVELS, expect)


@pytest.mark.parametrize("name, setup, chain", [pytest.param(*row, id=row[0]) for row in NAN_RANK_ROWS])
def test_simd_nan_rank_finding(name, setup, chain):
    cpu = agree(setup, chain, "simd", SIMD_LEVELS, None)
    data = bytes.fromhex(cpu["bytes"])
    got = [struct.unpack("<f", data[i:i + 4])[0] for i in range(0, len(data), 4)]
    assert got and all(math.isnan(v) for v in got), got


@pytest.mark.parametrize("name, setup, chain, expect",
                         [pytest.param(*row, id=row[0], marks=marks(row[0])) for row in GPU_ROWS])
def test_gpu_finding(name, setup, chain, expect):
    usable, reason = gpu_state()
    if not usable:
        pytest.skip(reason)
    agree(setup, chain, "gpu", [None], expect)


@pytest.mark.parametrize("name, setup, chain, mode",
                         [pytest.param(*row, id=row[0], marks=marks(row[0])) for row in SPLIT_ROWS])
def test_split_finding(name, setup, chain, mode):
    usable, _ = gpu_state()
    for backend in ["cpu", "simd"] + (["gpu"] if usable else []):
        whole, differing = split_differences(setup, chain, backend)
        assert whole[:2] == ["ok", mode], (backend, whole)
        assert differing == [], (backend, whole, differing)
