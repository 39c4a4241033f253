"""PNG files saved at every compression level hold zlib streams that Python's zlib inflates
to exactly the rows the writer compressed, and that open back to the saved pixels: over
photo-like pictures, text, machine code, already-compressed bytes, long runs and rows of
one byte (palette images keep their rows unfiltered, so the encoder sees those bytes as
they are)."""

import io
import random
import struct
import zlib

import pytest


def idat(png):
    data, pos = b"", 8
    while pos < len(png):
        n, kind = struct.unpack(">I4s", png[pos:pos + 8])
        if kind == b"IDAT":
            data += png[pos + 8:pos + 8 + n]
        pos += 12 + n
    return data


def words(n, seed):
    rng = random.Random(seed)
    vocab = ["".join(rng.choice("etaoinshrdlu") for _ in range(rng.randint(1, 9))) for _ in range(400)]
    out = b""
    while len(out) < n:
        out += rng.choice(vocab).encode() + rng.choice([b" ", b" ", b", ", b".\n"])
    return out[:n]


def photo(w, h, seed):
    """Smooth gradients with fine noise, RGB."""
    rng = random.Random(seed)
    return bytes(min(255, max(0, (x * (2 + c) + y * (3 - c)) // 4 + 40 * c + rng.randrange(-5, 6)))
                 for y in range(h) for x in range(w) for c in range(3))


def corpus():
    import _ctypes  # a shared object of the interpreter: machine code and tables
    with open(_ctypes.__file__, "rb") as f:
        code = f.read(120_000)
    rng = random.Random(11)
    packed = zlib.compress(words(200_000, 2) + bytes(rng.randrange(256) for _ in range(20_000)), 9)
    return [
        ("photo", "RGB", 160, 120, photo(160, 120, 1)),
        ("text", "P", 997, 80, words(997 * 80, 3)),
        ("machine_code", "P", 1000, 120, code[:120_000]),
        ("compressed", "P", 512, len(packed) // 512, packed[:len(packed) // 512 * 512]),
        ("runs", "P", 300, 300, b"".join(bytes([i % 7]) * (i % 50 + 1) for i in range(5000))[:90_000]),
        ("one_byte_rows", "P", 1, 70_000, words(70_000, 4)),
    ]


@pytest.mark.parametrize("name,mode,width,height,data", corpus(), ids=[c[0] for c in corpus()])
def test_every_level_inflates_to_the_rows_and_opens_to_the_pixels(core, name, mode, width, height, data):
    assert len(data) == width * height * (3 if mode == "RGB" else 1)
    image = core.Image.frombytes(mode, (width, height), data)
    stored_rows = None
    sizes = {}
    for level in range(10):
        out = io.BytesIO()
        image.save(out, "PNG", compress_level=level)
        png = out.getvalue()
        rows = zlib.decompress(idat(png))
        if mode == "P":
            # Unfiltered rows: a zero filter byte, then the image's bytes.
            assert rows == b"".join(b"\0" + data[y * width:(y + 1) * width] for y in range(height)), level
        # The writer filters the same way at every level; only the compression differs.
        stored_rows = stored_rows or rows
        assert rows == stored_rows, level
        back = core.Image.open(io.BytesIO(png))
        assert back.mode == mode and back.size == (width, height)
        assert back.tobytes_unpacked() == image.tobytes_unpacked(), level
        sizes[level] = len(idat(png))
    # Level 0 only stores; the matcher levels find the repeats of every input but the
    # already-compressed one.
    if name != "compressed":
        assert all(sizes[level] < sizes[0] for level in range(1, 10)), sizes
