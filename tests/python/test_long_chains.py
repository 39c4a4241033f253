"""Long loops of small calls: pixel-write loops, long operation chains read
step by step, many threads reading one image, and forked children while the
data-parallel pool is busy. Each must give the right pixels; memory is
measured by the benchmark in bench/, not here."""

import multiprocessing
import random
import threading

import pytest


def _positions(n, w, h, seed):
    rng = random.Random(seed)
    return [(rng.randrange(w), rng.randrange(h), rng.randrange(256)) for _ in range(n)]


@pytest.mark.parametrize("lazy_start", [False, True])
def test_hundred_thousand_grey_writes_with_clones_in_between(core, lazy_start):
    w = h = 1000
    im = core.Image.new("L", (w, h), 3)
    if lazy_start:
        # A pending operation under the writes: they queue up behind it.
        im = im.transpose(0).transpose(0)
    expected = bytearray([3]) * (w * h)
    clones = {}
    for k, (x, y, v) in enumerate(_positions(100_000, w, h, 1)):
        im.putpixel_mode((x, y), v)
        expected[y * w + x] = v
        if k in (10, 50_000, 99_998):
            clones[k] = (im.copy(), bytes(expected))
    assert im.size == (w, h) and im.mode == "L"
    assert im.tobytes_unpacked() == bytes(expected)
    for clone, want in clones.values():
        assert clone.tobytes_unpacked() == want


@pytest.mark.parametrize("side,count,read_every", [(1000, 20_000, 0), (64, 2_000, 0), (64, 2_000, 7)])
def test_palette_alpha_writes(core, side, count, read_every):
    im = core.Image.new("PA", (side, side))
    if side == 64:
        # Lazy: every write on a pending "PA" pipeline starts a new one on top of it.
        im = im.transpose(0)
    expected = {}
    snapshot = None
    for k, (x, y, v) in enumerate(_positions(count, side, side, 2)):
        im.putpixel_mode((x, y), (v, 255 - v))
        expected[(x, y)] = (v, 255 - v)
        if read_every and k % read_every == 0:
            assert im.getpixel_formatted((x, y)) == (v, 255 - v)
        if k == count // 2:
            snapshot = (im.copy(), dict(expected))
    assert im.mode == "PA" and im.size == (side, side)
    data = im.tobytes_unpacked()
    for (x, y), (v, a) in expected.items():
        i = 2 * (y * side + x)
        assert (data[i], data[i + 1]) == (v, a)
    clone, then = snapshot
    cdata = clone.tobytes_unpacked()
    for (x, y), (v, a) in then.items():
        i = 2 * (y * side + x)
        assert (cdata[i], cdata[i + 1]) == (v, a)


def _transpose_model(pixels, w, h, method):
    """Whole-pixel moves of the seven transposes on a list of rows."""
    rows = [pixels[y * w:(y + 1) * w] for y in range(h)]
    if method == 0:
        rows = [r[::-1] for r in rows]
    elif method == 1:
        rows = rows[::-1]
    elif method == 2:  # a quarter turn counter-clockwise
        rows = [[rows[y][x] for y in range(h)] for x in range(w - 1, -1, -1)]
    elif method == 3:
        rows = [r[::-1] for r in rows[::-1]]
    elif method == 4:  # a quarter turn clockwise
        rows = [[rows[y][x] for y in range(h - 1, -1, -1)] for x in range(w)]
    elif method == 5:  # transpose
        rows = [[rows[y][x] for y in range(h)] for x in range(w)]
    else:  # transverse
        rows = [[rows[y][x] for y in range(h - 1, -1, -1)] for x in range(w - 1, -1, -1)]
    return [p for r in rows for p in r], len(rows[0]), len(rows)


def test_ten_thousand_transposes_reading_size_each_step(core):
    w, h = 5, 3
    data = bytes(range(w * h))
    im = core.Image.frombytes("L", (w, h), data)
    pixels = list(data)
    rng = random.Random(3)
    for _ in range(10_000):
        method = rng.randrange(7)
        im = im.transpose(method)
        pixels, w, h = _transpose_model(pixels, w, h, method)
        assert im.size == (w, h)
    assert im.tobytes_unpacked() == bytes(pixels)


def test_eight_threads_read_one_image_without_clashes(core):
    base = core.Image.frombytes("RGB", (64, 48), bytes(random.Random(4).randbytes(64 * 48 * 3)))
    want_bytes = base.transpose(3).tobytes_unpacked()
    want_pixel = base.transpose(3).getpixel_formatted((5, 7))
    shared = base.transpose(3)  # lazy: the first readers fill its cells
    errors, wrong = [], []

    def reader():
        try:
            for _ in range(300):
                if shared.size != (64, 48) or shared.mode != "RGB":
                    wrong.append("state")
                if shared.getpixel_formatted((5, 7)) != want_pixel:
                    wrong.append("pixel")
                if shared.tobytes_unpacked() != want_bytes:
                    wrong.append("bytes")
                if shared.copy().size != (64, 48):
                    wrong.append("copy")
        except RuntimeError as error:
            errors.append(str(error))

    threads = [threading.Thread(target=reader) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == [] and wrong == []


def test_a_writer_among_readers_gets_the_documented_error_or_a_whole_result(core):
    im = core.Image.new("L", (256, 256), 10)
    stop = threading.Event()
    refusals, torn = [], []

    def reader():
        while not stop.is_set():
            try:
                value = im.getpixel_formatted((3, 3))
                if value not in (10, 200):
                    torn.append(value)
                data = im.tobytes_unpacked()
                if set(data) - {10, 200}:
                    torn.append("bytes")
            except RuntimeError as error:
                refusals.append(str(error))

    threads = [threading.Thread(target=reader) for _ in range(4)]
    for t in threads:
        t.start()
    for _ in range(2000):
        try:
            im.putpixel_mode((3, 3), 200)
        except RuntimeError as error:
            refusals.append(str(error))
    stop.set()
    for t in threads:
        t.join()
    assert torn == []
    assert set(refusals) <= {"Already borrowed", "Already mutably borrowed"}
    # With the readers gone the write goes through.
    im.putpixel_mode((3, 3), 200)
    assert im.getpixel_formatted((3, 3)) == 200


def _child_resize(seed):
    import vellum._core as core

    data = random.Random(seed).randbytes(300 * 200 * 3)
    im = core.Image.frombytes("RGB", (300, 200), data)
    return im.resize((150, 100)).tobytes_unpacked()


@pytest.mark.forks_with_threads
def test_forked_children_work_while_other_threads_use_the_pool(core):
    big = core.Image.frombytes("RGB", (1200, 900), random.Random(9).randbytes(1200 * 900 * 3))
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            big.resize((611, 457)).tobytes_unpacked()

    threads = [threading.Thread(target=busy) for _ in range(2)]
    for t in threads:
        t.start()
    try:
        ctx = multiprocessing.get_context("fork")
        with ctx.Pool(2) as pool:
            results = pool.map(_child_resize, range(4), chunksize=1)
    finally:
        stop.set()
        for t in threads:
            t.join()
    assert results == [_child_resize(s) for s in range(4)]
