"""Calls that only read an image share it: any number of them may run on one
image at once (from several threads, or nested inside a file object's write),
while a call that changes the image is refused with RuntimeError."""

import io
import random
import threading

import pytest


def rgb_image(core, side=24, seed=3):
    data = random.Random(seed).randbytes(side * side * 3)
    return core.Image.frombytes("RGB", (side, side), data)


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


# Every call here only reads `im` (the second argument is a small "L" image).
READERS = {
    "save": lambda im, other: png_bytes(im),
    "copy": lambda im, other: im.copy().tobytes_unpacked(),
    "resize": lambda im, other: im.resize((7, 5)).tobytes_unpacked(),
    "crop": lambda im, other: im.crop((1, 2, 9, 8)).tobytes_unpacked(),
    "rotate": lambda im, other: im.rotate(30, 2, True).tobytes_unpacked(),
    "transpose": lambda im, other: im.transpose(2).tobytes_unpacked(),
    "transform": lambda im, other: im.transform((8, 8), 0, (1, 0.5, 0, 0, 1, 0)).tobytes_unpacked(),
    "tobytes_unpacked": lambda im, other: im.tobytes_unpacked(),
    "convert": lambda im, other: im.convert("L").tobytes_unpacked(),
    "quantize": lambda im, other: im.quantize(8).tobytes_unpacked(),
    "filter": lambda im, other: im.gaussian_blur(1.5).tobytes_unpacked(),
    "getchannel": lambda im, other: im.getchannel(1).tobytes_unpacked(),
    "split": lambda im, other: [band.tobytes_unpacked() for band in im.split()],
    "remap_palette": lambda im, other: im.quantize(4).remap_palette([3, 2, 1, 0]).tobytes_unpacked(),
    "histogram": lambda im, other: im.histogram_with_input(),
    "entropy": lambda im, other: im.entropy_with_input(),
    "getcolors": lambda im, other: im.getcolors_formatted(10_000),
    "getdata": lambda im, other: im.getdata_formatted(0),
    "getprojection": lambda im, other: im.convert("L").getprojection(),
    "getpixel": lambda im, other: im.getpixel_formatted((3, 4)),
    "point": lambda im, other: im.point(list(range(255, -1, -1)) * 3).tobytes_unpacked(),
    "mode": lambda im, other: im.mode,
}

# Every call here changes `im` in place.
MUTATORS = {
    "load": lambda im, other: im.load(),
    "seek": lambda im, other: im.seek(0),
    "putpixel": lambda im, other: im.putpixel_mode((0, 0), (1, 2, 3)),
    "paste": lambda im, other: im.paste(other, (0, 0)),
    "putalpha": lambda im, other: im.putalpha_input(other),
    "thumbnail": lambda im, other: im.thumbnail((4, 4)),
    "putpalette": lambda im, other: im.putpalette(b"\x00\x00\x00"),
}


def test_readers_run_while_the_image_is_read_and_mutators_are_refused(core):
    """Inside save's write call the image is held by a reader: every reader
    runs and gives what it gives alone; every mutator is refused and leaves
    the image as it was."""
    im = rgb_image(core)
    other = core.Image.frombytes("L", im.size, bytes(range(256)) * 3)
    alone = {name: call(im, other) for name, call in READERS.items()}
    before = im.tobytes_unpacked()
    seen = {}

    class Meddler:
        def write(self, chunk):
            if not seen:
                for name, call in {**READERS, **MUTATORS}.items():
                    try:
                        seen[name] = call(im, other)
                    except RuntimeError as error:
                        seen[name] = ("refused", str(error))
            return len(chunk)

    im.save(Meddler(), "PNG")
    for name in READERS:
        assert seen[name] == alone[name], name
    for name in MUTATORS:
        assert seen[name] == ("refused", "Already borrowed"), name
    assert im.tobytes_unpacked() == before
    # Released afterwards: the mutators go through again.
    im.putpixel_mode((0, 0), (1, 2, 3))
    assert im.getpixel_formatted((0, 0)) == (1, 2, 3)


@pytest.mark.parametrize("state", ["opened", "loaded", "pipeline"])
def test_two_threads_saving_and_two_resizing_share_one_image(core, state):
    """Saves and resizes run concurrently on one image (the interpreter lock
    is released around their work): none is refused, and every thread gets
    the bytes a lone call gives."""
    source = png_bytes(rgb_image(core, side=400, seed=9))
    im = core.Image.open(io.BytesIO(source))
    if state == "loaded":
        im.load()
    elif state == "pipeline":
        im = im.rotate(90, 0, True)
    expected_png = png_bytes(im.copy())
    expected_small = im.copy().resize((123, 77), 2).tobytes_unpacked()
    errors, saved, resized = [], [], []
    start = threading.Barrier(4)

    def saver():
        start.wait()
        for _ in range(6):
            try:
                saved.append(png_bytes(im))
            except RuntimeError as error:
                errors.append(str(error))

    def resizer():
        start.wait()
        for _ in range(6):
            try:
                resized.append(im.resize((123, 77), 2).tobytes_unpacked())
            except RuntimeError as error:
                errors.append(str(error))

    threads = [threading.Thread(target=f) for f in (saver, saver, resizer, resizer)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(saved) == 12 and set(saved) == {expected_png}
    assert len(resized) == 12 and set(resized) == {expected_small}
