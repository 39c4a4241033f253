"""The 16-bit grey modes differ only in the byte order of their bytes outside
the image (frombytes, tobytes): resizing and reducing work on the samples, so
every byte order gives the samples "I;16" gives for the same values. Reading
"I;16B" storage high byte first once averaged 255 and 256 to 33151."""

import random
import struct
import sys

import pytest

ORDERS = {"I;16": "<", "I;16L": "<", "I;16B": ">", "I;16N": "<" if sys.byteorder == "little" else ">"}


def image(core, mode, size, samples):
    return core.Image.frombytes(mode, size, struct.pack(ORDERS[mode] + "%dH" % len(samples), *samples))


def samples_of(im):
    data = im.tobytes_unpacked()
    return list(struct.unpack(ORDERS[im.mode] + "%dH" % (len(data) // 2), data))


def test_two_samples_average_to_their_mean(core):
    for mode in ORDERS:
        im = image(core, mode, (2, 1), [255, 256])
        assert samples_of(im.reduce((2, 1), None)) == [256], mode
        assert samples_of(im.resize((1, 1), 4)) == [256], mode


CALLS = [
    ("reduce 2", lambda im: im.reduce(2, None)),
    ("reduce 3x2", lambda im: im.reduce((3, 2), None)),
    ("bilinear down", lambda im: im.resize((7, 5), 2)),
    ("lanczos up", lambda im: im.resize((29, 13), 1)),
    ("bicubic region", lambda im: im.resize((9, 9), 3, (1, 2, 15, 10))),
    ("box", lambda im: im.resize((4, 3), 4)),
    ("hamming", lambda im: im.resize((11, 4), 5)),
    ("nearest", lambda im: im.resize((23, 17), 0)),
]


@pytest.mark.parametrize("name,call", CALLS, ids=[c[0] for c in CALLS])
@pytest.mark.parametrize("mode", ["I;16L", "I;16B", "I;16N"])
def test_every_byte_order_resizes_the_samples(core, mode, name, call):
    rng = random.Random(7)
    values = [rng.choice([0, 1, 255, 256, 32767, 65280, 65535, rng.randrange(65536)]) for _ in range(16 * 12)]
    expected = samples_of(call(image(core, "I;16", (16, 12), values)))
    got = call(image(core, mode, (16, 12), values))
    assert got.mode == mode
    assert samples_of(got) == expected
