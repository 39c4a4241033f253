"""The "F" and "I" resizes across lines, as Python reaches them: each line of a
picture resized across (height kept) is the word-for-word resize of that line
alone, whatever the number of lines summed side by side; and where two NaNs meet
in one window the word kept is the documented one (a rounded product onto a NaN
sum keeps the sum's NaN; a fused product gives the sample's own NaN), in every
instruction-set clone."""

import random
import struct

import pytest

LANCZOS, BILINEAR, BICUBIC = 1, 2, 3

pytestmark = pytest.mark.usefixtures("vector_level")

# Quiet, signalling and negative NaNs with distinct payloads, infinities, -0,
# subnormals, huge values.
SPECIALS = [0x7FC0AAAA, 0x7FC0BBBB, 0x7F80CCCC, 0xFFC0DDDD, 0x7F800000, 0xFF800000, 0x80000000, 0x00000001,
            0x807FFFFF, 0x7149F2CA, 0xF149F2CA]


def words_image(core, mode, words, w, h):
    fmt = "<%d%s" % (len(words), "I" if mode == "F" else "i")
    return core.Image.frombytes(mode, (w, h), struct.pack(fmt, *words))


def out_words(im):
    b = im.tobytes_unpacked()
    return list(struct.unpack("<%dI" % (len(b) // 4), b))


def line_words(rng, mode, w, specials):
    if mode == "I":
        return [rng.choice([2**31 - 1, -2**31, rng.randrange(-2**31, 2**31)]) for _ in range(w)]
    out = []
    for _ in range(w):
        if rng.random() < specials:
            out.append(rng.choice(SPECIALS))
        else:
            out.append(struct.unpack("<I", struct.pack("<f", rng.uniform(-500.0, 500.0)))[0])
    return out


@pytest.mark.parametrize("mode", ["F", "I"])
@pytest.mark.parametrize("width,out_w,resample", [
    (331, 17, LANCZOS),   # 20:1, windows of 117 taps: rounded products and a fused tail
    (200, 34, BICUBIC),   # about 6:1: 23 or 24 taps
    (37, 11, BILINEAR),   # under 16 taps: all fused
    (40, 10, LANCZOS),    # an exact 4:1 shrink: equal windows summed across positions
    (23, 61, BICUBIC),    # enlargement
])
@pytest.mark.parametrize("lines", [1, 5, 16, 37])
def test_each_line_resized_with_others_is_that_line_alone(core, mode, width, out_w, resample, lines):
    rng = random.Random(width * 1000 + lines * 7 + out_w)
    rows = [line_words(rng, mode, width, 0.06) for _ in range(lines)]
    whole = out_words(words_image(core, mode, [x for r in rows for x in r], width, lines).resize((out_w, lines),
                                                                                              resample))
    for y, row in enumerate(rows):
        alone = out_words(words_image(core, mode, row, width, 1).resize((out_w, 1), resample))
        assert whole[y * out_w:(y + 1) * out_w] == alone, f"line {y}"


A, B, S = 0x7FC0AAAA, 0x7FC0BBBB, 0x7F80CCCC


# 37 samples resized to one by Lanczos: one window of all 37 taps, the first 32
# products rounded and added, the last 5 fused.
@pytest.mark.parametrize("nans,want", [
    ({3: A, 9: B}, 0x7FC0AAAA),    # both among the rounded products: the sum keeps the first
    ({33: A, 35: B}, 0x7FC0BBBB),  # both fused: the later sample's
    ({3: A, 34: B}, 0x7FC0BBBB),   # a NaN sum meets a fused NaN sample: the sample's
    ({33: A, 35: S}, 0x7FC0CCCC),  # a signalling sample, made quiet
    ({3: S}, 0x7FC0CCCC),
])
@pytest.mark.parametrize("lines", [1, 3, 17])
def test_meeting_nans_keep_the_documented_word(core, nans, want, lines):
    base = [0x3F800000 + 1000 * i for i in range(37)]
    row = [nans.get(i, v) for i, v in enumerate(base)]
    plain = [0x3F800000 + 77 * i for i in range(37)]
    words = []
    for y in range(lines):
        words += row if y % 2 == 0 else plain
    got = out_words(words_image(core, "F", words, 37, lines).resize((1, lines), LANCZOS))
    for y in range(lines):
        if y % 2 == 0:
            assert got[y] == want, f"line {y}: {got[y]:08x}"
        else:
            assert got[y] & 0x7F800000 != 0x7F800000  # a number: nothing of the NaNs reached it
