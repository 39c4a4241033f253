"""GIF files from Python: opening files of other tools, the logical-screen size, saving the
modes the writer takes, and hostile animations."""

import io
import random
import re
import shutil
import struct
import subprocess

import pytest

TOOLS = all(shutil.which(t) for t in ("giftopnm", "gifsicle", "convert"))
needs_tools = pytest.mark.skipif(not TOOLS, reason="giftopnm, gifsicle or convert is not installed")


def rgb_of(image):
    """The image's pixels as RGB bytes: palette images through their palette."""
    data = image.tobytes_unpacked()
    if image.mode == "P":
        pal = image.getpalette_with_input("RGB")
        return b"".join(bytes(pal[3 * i:3 * i + 3]) for i in data)
    if image.mode in ("L", "1"):
        return bytes(v for v in data for _ in range(3))
    assert image.mode == "RGB"
    return data


def oracle_rgb(gif_bytes, tmp_path):
    """The oracle reader's colours of the first image, as RGB bytes, and its size."""
    path = tmp_path / "oracle.gif"
    path.write_bytes(gif_bytes)
    pnm = subprocess.run(f"giftopnm {path} | ppmtoppm", shell=True, check=True, capture_output=True).stdout
    # Exactly one whitespace byte ends the header: the samples may themselves
    # start with bytes that read as whitespace.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", pnm)
    assert header, pnm[:20]
    return (int(header.group(1)), int(header.group(2))), pnm[header.end():]


def tool_file(tmp_path, command, name):
    subprocess.run(command, shell=True, check=True, cwd=tmp_path, capture_output=True)
    return (tmp_path / name).read_bytes()


@needs_tools
@pytest.mark.parametrize("command, name", [
    ("convert -size 37x23 gradient:red-blue -colors 16 a.gif", "a.gif"),
    ("convert -size 41x33 plasma:fractal -colors 200 -interlace GIF b.gif", "b.gif"),
    ("convert -size 20x10 xc:none -fill red -draw 'rectangle 2,2 8,8' c.gif", "c.gif"),
    ("convert -size 30x20 plasma:fractal -colors 9 p.gif && gifsicle -i -c note -l p.gif p.gif > d.gif", "d.gif"),
])
def test_tool_files_open_to_the_oracle_colours(core, tmp_path, command, name):
    data = tool_file(tmp_path, command, name)
    image = core.Image.open(io.BytesIO(data))
    assert image.format == "GIF"
    size, samples = oracle_rgb(data, tmp_path)
    assert image.size == size
    assert rgb_of(image) == samples


@needs_tools
def test_size_does_not_change_on_load(core, tmp_path):
    # A 30 x 20 image at (5, 6) on a 50 x 40 logical screen.
    data = tool_file(tmp_path, "convert -size 30x20 plasma:fractal -colors 64 p.gif && "
                               "gifsicle -S 50x40 -p 5,6 p.gif > off.gif", "off.gif")
    image = core.Image.open(io.BytesIO(data))
    assert image.size == (50, 40)
    # Work planned from the lazy size runs on the decoded pixels.
    cropped = image.crop((4, 5, 36, 27))
    image.load()
    assert image.size == (50, 40)
    assert cropped.size == (32, 22)
    inner = image.crop((5, 6, 35, 26))
    _, samples = oracle_rgb(data, tmp_path)
    assert rgb_of(inner) == samples
    # Outside the image: the background entry (index 0).
    pal = image.getpalette_with_input("RGB")
    assert image.tobytes_unpacked()[:50] == bytes(50)
    assert rgb_of(cropped)[:3] == bytes(pal[:3])


def palette_image(core):
    rng = random.Random(5)
    image = core.Image.frombytes("P", (23, 9), bytes(rng.randrange(6) for _ in range(23 * 9)))
    return image


@pytest.mark.parametrize("mode, size, data", [
    ("L", (20, 17), bytes((i * 37) % 256 for i in range(20 * 17))),
    ("L", (16, 16), bytes((0, 255) * 128)),
    ("RGB", (19, 11), bytes(v for i in range(19 * 11) for v in ((i % 50) * 5, 255 - i % 50, 7))),
    ("1", (13, 5), bytes(random.Random(1).randrange(256) for _ in range(2 * 5))),
])
def test_saved_files_reopen_to_the_source_pixels(core, tmp_path, mode, size, data):
    source = core.Image.frombytes(mode, size, data)
    out = io.BytesIO()
    source.save(out, "GIF")
    saved = out.getvalue()
    assert saved[:6] == b"GIF87a"
    back = core.Image.open(io.BytesIO(saved))
    assert back.size == size
    assert rgb_of(back) == rgb_of(source)
    if TOOLS:
        assert oracle_rgb(saved, tmp_path) == (size, rgb_of(source))


def test_palette_image_with_transparency_round_trips(core, tmp_path):
    path = tmp_path / "t.gif"
    # A 4-colour file whose index 2 is transparent.
    table = bytes([200, 0, 0, 0, 200, 0, 0, 0, 200, 9, 9, 9])
    indices = [0, 1, 2, 3, 2, 2, 1, 0]
    lzw = bytearray()
    bits, acc = 0, 0
    for code in [256] + indices + [257]:
        acc |= code << bits
        bits += 9
        while bits >= 8:
            lzw.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        lzw.append(acc)
    gif = (b"GIF89a" + struct.pack("<HHBBB", 4, 2, 0x81, 0, 0) + table
           + bytes([0x21, 0xF9, 4, 1, 0, 0, 2, 0])
           + b"\x2c" + struct.pack("<HHHHB", 0, 0, 4, 2, 0) + bytes([8, len(lzw)]) + lzw + b"\x00\x3b")
    path.write_bytes(gif)
    image = core.Image.open(str(path))
    assert image.mode == "P" and image.has_transparency_data()
    out = io.BytesIO()
    image.save(out, "GIF")
    saved = out.getvalue()
    assert saved[:6] == b"GIF89a"
    # The graphic control block carries the transparent index 2.
    assert bytes([0x21, 0xF9, 4, 1, 0, 0, 2, 0]) in saved
    back = core.Image.open(io.BytesIO(saved))
    assert back.has_transparency_data()
    assert back.tobytes_unpacked() == bytes(indices)
    assert rgb_of(back) == rgb_of(image)


def photo_like(width, height, seed=4):
    """A smooth picture with noise: thousands of colours."""
    rng = random.Random(seed)
    return bytes(v for y in range(height) for x in range(width)
                 for v in (x * 255 // width, (y * 255 // height) ^ (rng.randrange(8)), (x + y) * 255 // (width + height)))


def test_photo_saves_with_at_most_256_colours(core, tmp_path):
    size = (120, 90)
    data = photo_like(*size)
    assert len(set(data[i:i + 3] for i in range(0, len(data), 3))) > 256
    out = io.BytesIO()
    core.Image.frombytes("RGB", size, data).save(out, "GIF")
    saved = out.getvalue()
    assert saved[:6] == b"GIF87a"
    back = core.Image.open(io.BytesIO(saved))
    assert back.mode == "P" and back.size == size
    shown = rgb_of(back)
    assert len(set(shown[i:i + 3] for i in range(0, len(shown), 3))) <= 256
    # Close to the source: the mean error of a channel stays small.
    assert sum(abs(a - b) for a, b in zip(shown, data)) / len(data) < 12
    if TOOLS:
        assert oracle_rgb(saved, tmp_path) == (size, shown)


def test_rgba_saves_with_its_clear_pixels_transparent(core, tmp_path):
    # Opaque colours over transparent black, with a soft shadow of low alpha next to them.
    width, height = 24, 16
    pixels = []
    for y in range(height):
        for x in range(width):
            if x < 8:
                pixels.append((200, 30, 30, 255))
            elif x < 12:
                pixels.append((30, 30, 200, 255))
            elif x < 14:
                pixels.append((0, 0, 0, 12))
            else:
                pixels.append((x, y, 7, 0))  # clear pixels of any colour
    out = io.BytesIO()
    core.Image.frombytes("RGBA", (width, height), bytes(v for p in pixels for v in p)).save(out, "GIF")
    saved = out.getvalue()
    assert saved[:6] == b"GIF89a"
    back = core.Image.open(io.BytesIO(saved))
    assert back.mode == "P" and back.has_transparency_data()
    t = back.compatibility_info()["transparency"]
    assert bytes([0x21, 0xF9, 4, 1, 0, 0, t, 0]) in saved
    indices = back.tobytes_unpacked()
    pal = back.getpalette_with_input("RGB")
    for i, (r, g, b, a) in enumerate(pixels):
        if a == 0:
            assert indices[i] == t, i
        elif a == 255:
            assert indices[i] != t, i
            assert tuple(pal[3 * indices[i]:3 * indices[i] + 3]) == (r, g, b), i
    if TOOLS:
        path = tmp_path / "rgba.gif"
        path.write_bytes(saved)
        subprocess.run(f"giftopnm -alphaout={tmp_path / 'a.pbm'} {path} >/dev/null", shell=True, check=True)
        clear = bitmap_bits((tmp_path / "a.pbm").read_bytes())  # the mask's black bits: clear pixels
        assert [clear[i] for i in range(len(pixels)) if pixels[i][3] in (0, 255)] == \
            [p[3] == 0 for p in pixels if p[3] in (0, 255)]


def bitmap_bits(pbm):
    """The pixels of a binary PBM file, True where the bit is 1 (black)."""
    header = re.match(rb"P4\s+(\d+)\s+(\d+)\s", pbm)
    width, height = int(header[1]), int(header[2])
    bits = pbm[header.end():]
    row = (width + 7) // 8
    return [bool(bits[y * row + x // 8] >> (7 - x % 8) & 1) for y in range(height) for x in range(width)]


def long_strings_lzw(pixels):
    """LZW (code size 8) of `pixels` zeros in few bytes: strings that grow by one pixel a code
    until the dictionary is full, then the longest string again and again."""
    codes, have = [256, 0], 1
    code = 258
    while code < 4096 and have < pixels:
        codes.append(code)
        have += code - 256
        code += 1
    repeats = max(0, -(-(pixels - have) // 3839))
    out = bytearray()
    acc, bits, width, nxt, first = 0, 0, 9, 258, True

    def put(c):
        nonlocal acc, bits
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8

    for c in codes:
        put(c)
        if c == 256:
            first = True
        elif first:
            first = False
        elif nxt < 4096:
            nxt += 1
            if nxt == 1 << width and width < 12:
                width += 1
    # The dictionary is full here: every further code is 12 bits wide.
    for _ in range(repeats):
        put(4095)
    put(257)
    if bits:
        out.append(acc & 255)
    return bytes(out)


def test_hostile_animation_of_huge_frames_opens_and_loads(core):
    side = 13000
    data = long_strings_lzw(side * side)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\x00"
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, side, side, 0) + b"\x08" + blocks
    gif = b"GIF89a" + struct.pack("<HHBBB", side, side, 0, 0, 0) + frame * 30 + b"\x3b"
    image = core.Image.open(io.BytesIO(gif))
    assert image.size == (side, side)
    image.load()
    assert image.size == (side, side)
    assert image.getpixel_formatted((side - 1, side - 1)) in (0, (0,))
