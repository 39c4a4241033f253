"""ImageDraw and putpixel with the vector backend against the CPU backend: the
same drawing run CPU-only and with "simd" active gives the same mode, size and
bytes (blending included, so every pixel is written as often as on the CPU);
the telemetry shows the vector span writer ran, its run counts, and that a
batch of drawings copies the image once."""

import random

import pytest

from simd_differential import cpu_and_simd

WIDTHS = [1, 7, 8, 15, 16, 17, 33, 1000]
# (image mode, drawing mode, a random ink)
MODES = {
    "1": (None, lambda r: r.choice([0, 255])),
    "L": (None, lambda r: r.randrange(256)),
    "P": (None, lambda r: r.randrange(256)),
    "LA": (None, lambda r: (r.randrange(256), r.randrange(256))),
    "PA": (None, lambda r: (r.randrange(256), r.randrange(256))),
    "RGB": (None, lambda r: tuple(r.randrange(256) for _ in range(3))),
    "RGB/RGBA": ("RGBA", lambda r: tuple(r.randrange(256) for _ in range(4))),
    "RGBA": (None, lambda r: tuple(r.randrange(256) for _ in range(4))),
    "CMYK": (None, lambda r: tuple(r.randrange(256) for _ in range(4))),
    "I": (None, lambda r: r.randrange(-70000, 70000)),
    "F": (None, lambda r: r.uniform(-5, 300)),
    "I;16": (None, lambda r: r.randrange(65536)),
}
# Image modes the vector drawing kernels take (the others run on the CPU).
VECTOR = {"1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I", "F"}
BYTES = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I": 4, "F": 4}


def background(core, mode, size, seed):
    w, h = size
    rng = random.Random(f"{mode}/{size}/{seed}")
    if mode == "1":
        return core.Image.frombytes(mode, size, rng.randbytes((w + 7) // 8 * h))
    if mode in ("I", "F"):  # defined numbers: random bytes of "F" could be NaN
        return core.Image.new(mode, size, 7)
    if mode == "I;16":
        return core.Image.frombytes(mode, size, rng.randbytes(2 * w * h))
    return core.Image.frombytes(mode, size, rng.randbytes(w * h * BYTES[mode]))


def drawing(core, key, size, seed, calls):
    """A builder: a fresh drawing on the background, the calls, its image."""
    image_mode = key.split("/")[0]
    draw_mode = MODES[key][0]

    def build():
        d = core.ImageDraw(background(core, image_mode, size, seed), draw_mode)
        for call in calls:
            call(d)
        return d.image
    return build


def coord(r, w, h, far=True):
    pick = r.random()
    if pick < 0.1 and far:
        return r.choice([-2**31, 2**31 - 1, -2**31 + 5, 2**30])
    if pick < 0.25:
        return r.randrange(-3 * w - 40, 3 * w + 40)
    return r.randrange(-5, max(w, h) + 5)


def box(r, w, h, far=True):
    x0, y0, x1, y1 = coord(r, w, h, far), coord(r, w, h, far), coord(r, w, h, far), coord(r, w, h, far)
    return (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))


def random_calls(r, key, w, h, count):
    ink = MODES[key][1]
    opt = lambda: ink(r) if r.random() < 0.8 else None  # noqa: E731
    width = lambda: r.choice([0, 1, 1, 2, 3, 7, r.randrange(51)])  # noqa: E731
    angle = lambda: r.uniform(-720, 720)  # noqa: E731
    # Boxes of the ellipse family stay within a few canvases: the CPU's ellipse
    # stepper walks the whole width of a very flat ellipse.
    makers = [
        lambda: (lambda d, a=[(coord(r, w, h), coord(r, w, h)) for _ in range(2)], f=ink(r), k=width():
                 d.line(a, f, k)),
        lambda: (lambda d, a=[(coord(r, w, h), coord(r, w, h)) for _ in range(r.randrange(1, 9))], f=ink(r):
                 d.point(a, f)),
        lambda: (lambda d, a=[(coord(r, w, h), coord(r, w, h)) for _ in range(r.randrange(1, 9))], f=opt(), o=opt(),
                 k=width(): d.polygon(a, f, o, k)),
        lambda: (lambda d, b=box(r, w, h), f=opt(), o=opt(), k=width(): d.rectangle(b, f, o, k)),
        lambda: (lambda d, b=box(r, w, h, False), rad=r.choice([0, 1.5, 4, 30, r.uniform(0, 100)]), f=opt(), o=opt(),
                 k=width(): d.rounded_rectangle(b, rad, f, o, k)),
        lambda: (lambda d, b=box(r, w, h, False), f=opt(), o=opt(), k=width(): d.ellipse(b, f, o, k)),
        lambda: (lambda d, c=(coord(r, w, h, False), coord(r, w, h, False)), rad=r.randrange(0, 40), f=opt(), o=opt(), k=width():
                 d.circle(c, rad, f, o, k)),
        lambda: (lambda d, b=box(r, w, h, False), s=angle(), e=angle(), f=ink(r), k=width(): d.arc(b, s, e, f, k)),
        lambda: (lambda d, b=box(r, w, h, False), s=angle(), e=angle(), f=opt(), o=opt(), k=width():
                 d.chord(b, s, e, f, o, k)),
        lambda: (lambda d, b=box(r, w, h, False), s=angle(), e=angle(), f=opt(), o=opt(), k=width():
                 d.pieslice(b, s, e, f, o, k)),
    ]
    return [r.choice(makers)() for _ in range(count)]


def accepted(calls, core, key):
    """The calls the front end takes (a call it refuses on every backend is dropped)."""
    image_mode = key.split("/")[0]
    keep = []
    for call in calls:
        d = core.ImageDraw(background(core, image_mode, (4, 4), 0), MODES[key][0])
        try:
            call(d)
        except Exception:
            continue
        keep.append(call)
    return keep


@pytest.mark.parametrize("key", list(MODES))
@pytest.mark.parametrize("width", WIDTHS)
def test_random_shapes_give_the_cpu_bytes(core, backend_state, key, width):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    h = 3 if width == 1000 else 9
    r = random.Random(f"shapes/{key}/{width}")
    calls = accepted(random_calls(r, key, width, h, 40 if width < 1000 else 15), core, key)
    _, record = cpu_and_simd(core, drawing(core, key, (width, h), width, calls))
    image_mode = key.split("/")[0]
    # Admission leaves lines and rectangles that miss the image to the CPU (a
    # batch that starts with one runs there); whatever the vector backend ran
    # went through the span writer.
    if record is not None and record["actual_backend"] == "simd":
        assert image_mode in VECTOR and width * BYTES[image_mode] >= 16
        assert {o["path"] for o in record["operation_telemetry"]} <= {"vector", "scalar-control", "cpu"}


def ops_of(record):
    return [(o["operation"], o["path"], o["vector_block_count"], o["scalar_tail_count"])
            for o in record["operation_telemetry"]]


def rgb_drawing(core, size, calls, fill=(0, 0, 0)):
    def build():
        d = core.ImageDraw(core.Image.new("RGB", size, fill), "RGBA")
        for call in calls:
            call(d)
        return d.image
    return build


def px(out, w, x, y):
    i = 3 * (y * w + x)
    return tuple(out[4][i:i + 3])


def mixed(times, old, ink, a):
    for _ in range(times):
        old = (a * ink + (255 - a) * old + 127) // 255
    return old


# The named cases: (name, calls on a 20 x 8 black RGB image drawn with an RGBA
# ink of alpha 128, {pixel: times blended}, the per-operation telemetry).
CASES = [
    ("points (5,0),(6,0),(5,0)", [lambda d: d.point([(5, 0), (6, 0), (5, 0)], (200, 100, 50, 128))],
     {(5, 0): 2, (6, 0): 1, (7, 0): 0}, [("DrawPoint", "vector", 2, 0)]),
    ("line (0,0)-(5,2) in three runs", [lambda d: d.line([(0, 0), (5, 2)], (200, 100, 50, 128), 1)],
     {(0, 0): 1, (1, 0): 1, (2, 1): 1, (3, 1): 1, (4, 2): 1, (5, 2): 1, (2, 0): 0, (1, 1): 0},
     [("DrawLine", "vector", 3, 0)]),
    ("width 3 from (2,2) to (2,2)", [lambda d: d.line([(2, 2), (2, 2)], (200, 100, 50, 128), 3)],
     {(2, 2): 1, (1, 2): 0, (3, 2): 0, (2, 1): 0}, [("DrawLine", "vector", 1, 0)]),
    ("triangle: row 0 twice", [lambda d: d.polygon([(0, 0), (4, 0), (0, 4)], (200, 100, 50, 128), None, 1)],
     {(0, 0): 2, (4, 0): 2, (5, 0): 0, (3, 1): 1, (4, 1): 0, (0, 4): 1, (1, 4): 0}, None),
    ("collinear run merged", [lambda d: d.polygon([(0, 0), (2, 0), (5, 0), (5, 5)], (200, 100, 50, 128), None, 1)],
     {(0, 0): 2, (2, 0): 2, (5, 0): 2, (6, 0): 0}, None),
    ("rectangle (2,2,5,3) width 3", [lambda d: d.rectangle((2, 2, 5, 3), None, (200, 100, 50, 128), 3)],
     None, None),
    ("rectangle (0,-20,5,-10) width 30: columns 0 to 5",
     [lambda d: d.rectangle((0, -20, 5, -10), None, (200, 100, 50, 128), 30)],
     {(0, 0): 3, (5, 0): 3, (3, 7): 3, (6, 0): 0, (9, 4): 0, (19, 7): 0}, None),
    ("points all outside", [lambda d: d.point([(-1, 0), (20, 3), (4, 8)], (200, 100, 50, 128))],
     {(0, 0): 0, (19, 3): 0, (4, 7): 0}, [("DrawPoint", "scalar-control", 0, 0)]),
    ("line crossing no pixel", [lambda d: d.line([(-10, 3), (3, -10)], (200, 100, 50, 128), 1)],
     {(0, 0): 0, (3, 0): 0}, [("DrawLine", "scalar-control", 0, 0)]),
    ("arc 30 to 30 draws nothing", [lambda d: d.arc((0, 0, 19, 7), 30, 30, (200, 100, 50, 128), 2)],
     {(x, y): 0 for x in range(20) for y in range(8)}, [("DrawArc", "scalar-control", 0, 0)]),
]


@pytest.mark.parametrize("name, calls, blends, telemetry", CASES, ids=[c[0] for c in CASES])
def test_named_cases(core, backend_state, name, calls, blends, telemetry):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    out, record = cpu_and_simd(core, rgb_drawing(core, (20, 8), calls))
    if blends:
        for (x, y), times in blends.items():
            want = (mixed(times, 0, 200, 128), mixed(times, 0, 100, 128), mixed(times, 0, 50, 128))
            assert px(out, 20, x, y) == want, (name, x, y)
    if telemetry:
        assert ops_of(record) == telemetry


def test_rectangle_bands_blend_as_often_as_the_cpu_covers_them(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    # The bands of (2, 2, 5, 3) width 3 overlap one another, and every cover is
    # one more mix of the same ink: pixels end at several different levels.
    out, _ = cpu_and_simd(core, rgb_drawing(core, (20, 8), [
        lambda d: d.rectangle((2, 2, 5, 3), None, (255, 255, 255, 64), 3)]))
    levels = {px(out, 20, x, y)[0] for x in range(20) for y in range(8)}
    # Pixels covered 0, 1, 2, ... times: more than two distinct levels shows repeats.
    assert len(levels) > 2
    assert px(out, 20, 10, 6) == (0, 0, 0)


def test_arc_from_minus_30_is_the_arc_from_330(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    a, _ = cpu_and_simd(core, rgb_drawing(core, (40, 30), [lambda d: d.arc((2, 2, 37, 27), -30, 30, (9, 8, 7), 3)]))
    b, _ = cpu_and_simd(core, rgb_drawing(core, (40, 30), [lambda d: d.arc((2, 2, 37, 27), 330, 390, (9, 8, 7), 3)]))
    assert a == b and any(a[4])


def test_pieslice_outline_of_width_one_draws_the_centre(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    out, _ = cpu_and_simd(core, rgb_drawing(core, (40, 30), [
        lambda d: d.pieslice((0, 0, 39, 29), 10, 80, None, (255, 0, 0), 1)]))
    # The two sides and the centre disc (ring width 0 for a one-pixel
    # outline) meet at the centre of the box.
    assert px(out, 40, 19, 15) == (255, 0, 0) and px(out, 40, 20, 15) == (255, 0, 0)


def test_outline_around_the_whole_image_writes_nothing(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    _, record = cpu_and_simd(core, rgb_drawing(core, (20, 8), [
        lambda d: d.rectangle((-5, -5, 30, 30), None, (1, 2, 3), 1)]))
    assert ops_of(record) == [("DrawRectangle", "scalar-control", 0, 0)]


def test_a_batch_of_drawings_copies_the_image_once(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    calls = [(lambda d, i=i: d.rectangle((i % 97, i % 53, i % 97 + 4, i % 53 + 3), (i % 256, 3, 4, 200), None, 1))
             for i in range(2000)]
    core.set_pipeline_telemetry(True)
    cpu_and_simd(core, rgb_drawing(core, (100, 60), calls))  # same bytes
    core.enable_backend("simd")
    try:
        rgb_drawing(core, (100, 60), calls)().tobytes_unpacked()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
        core.set_pipeline_telemetry(False)
    assert record["actual_backend"] == "simd"
    # The input and one intermediate, however many drawings.
    assert record["resource"]["host_buffer_count"] == 2
    assert record["resource"]["peak_live_host_bytes"] <= 2 * 100 * 60 * 3


# Consecutive drawings whose spans touch (same row, same ink, the next pixel):
# each operation's record keeps its own counts, as if drawn alone, and the
# bytes are the CPU's. (calls on a 20 x 8 black RGB image, per-op telemetry)
INK = (200, 100, 50, 128)
RUN_CASES = [
    ("adjacent points", [lambda d, x=x: d.point([(x, 0)], INK) for x in range(4)],
     [("DrawPoint", "vector", 1, 0)] * 4),
    ("adjacent lines on one row", [lambda d, x=x: d.line([(4 * x, 1), (4 * x + 3, 1)], INK, 1) for x in range(4)],
     [("DrawLine", "vector", 1, 0)] * 4),
    ("a point continuing a line", [lambda d: d.line([(0, 2), (5, 2)], INK, 1), lambda d: d.point([(6, 2)], INK),
                                   lambda d: d.point([(7, 2)], INK)],
     [("DrawLine", "vector", 1, 2), ("DrawPoint", "vector", 1, 0), ("DrawPoint", "vector", 1, 0)]),
    ("nothing drawn between drawings", [lambda d: d.point([(0, 3)], INK), lambda d: d.point([(-1, 3)], INK),
                                        lambda d: d.point([(1, 3)], INK)],
     [("DrawPoint", "vector", 1, 0), ("DrawPoint", "scalar-control", 0, 0), ("DrawPoint", "vector", 1, 0)]),
]


@pytest.mark.parametrize("name, calls, telemetry", RUN_CASES, ids=[c[0] for c in RUN_CASES])
def test_a_run_of_drawings_records_each_operation_alone(core, backend_state, name, calls, telemetry):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    out, record = cpu_and_simd(core, rgb_drawing(core, (20, 8), calls))
    assert record["actual_backend"] == "simd"
    assert ops_of(record) == telemetry, name
    # The same records as each drawing run in a batch of its own.
    alone = []
    for call in calls:
        _, one = cpu_and_simd(core, rgb_drawing(core, (20, 8), [call]))
        alone += ops_of(one)
    assert ops_of(record) == alone, name
    assert any(out[4])


def test_opaque_walks_count_runs_as_blended_ones(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    # Opaque thin lines store straight into the rows and count their runs
    # while walking; blended ones go through the span writer. The same
    # geometry must give the same runs either way.
    r = random.Random("walks")
    lines = [(r.randrange(-10, 50), r.randrange(-10, 40), r.randrange(-10, 50), r.randrange(-10, 40))
             for _ in range(60)]
    lines += [(0, 5, 39, 5), (39, 6, 0, 6), (3, 0, 3, 29), (0, 0, 39, 29), (39, 0, 0, 29)]

    def run(mode, ink):
        def build():
            d = core.ImageDraw(core.Image.new("RGB", (40, 30), (0, 0, 0)), mode)
            for line in lines:
                d.line(line, ink, 1)
            return d.image
        _, record = cpu_and_simd(core, build)
        return [(o[2], o[3]) for o in ops_of(record)]

    opaque, blended = run(None, (200, 100, 50)), run("RGBA", (200, 100, 50, 128))
    assert opaque == blended
    assert sum(b for b, _ in opaque) > len(lines)


def test_putpixel_runs_on_the_vector_backend(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    vector_puts = 0
    for mode, value in [("L", 77), ("LA", (5, 6)), ("RGB", (1, 2, 3)), ("RGBA", (1, 2, 3, 4)), ("CMYK", (9, 8, 7, 6)),
                        ("I", 123456), ("F", 2.5), ("P", 3)]:
        for w in (1, 5, 16, 17):
            def build(mode=mode, value=value, w=w):
                x = core.ops_invert(background(core, mode, (w, 3), w)) if mode not in ("I", "F") else \
                    core.ops_invert(background(core, "L", (w, 3), w)).convert(mode)
                for i in range(w):
                    x.putpixel_mode((i, i % 3), value)
                    x.putpixel_mode((w - 1, 2), value)
                return x
            _, record = cpu_and_simd(core, build)
            if record is not None and record["actual_backend"] == "simd":
                puts = [o["path"] for o in record["operation_telemetry"] if o["operation"] == "PutPixel"]
                assert set(puts) <= {"vector"}, (mode, w)
                vector_puts += len(puts)
    assert vector_puts > 0


def test_hostile_coordinates_finish_and_match(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    big = 2**31 - 1
    calls = [
        lambda d: d.line([(-big - 1, -big - 1), (big, big)], (1, 2, 3), 1),
        lambda d: d.line([(-big - 1, 5), (big, 7)], (1, 2, 3), 9),
        lambda d: d.polygon([(-big - 1, -big - 1), (big, 3), (5, big)], (9, 9, 9), (1, 1, 1), 5),
        lambda d: d.circle((big - 10, 0), 20, (5, 5, 5), None, 1),
        lambda d: d.ellipse((-big - 1, -big - 1, big, big), None, (3, 3, 3), 50),
        lambda d: d.rectangle((0, -20, 5, -10), None, (7, 7, 7), 30),
    ]
    out, record = cpu_and_simd(core, rgb_drawing(core, (300, 200), calls))
    assert record["actual_backend"] == "simd"
    assert record["resource"]["peak_live_host_bytes"] <= 2 * 300 * 200 * 3


def test_a_polygon_of_many_far_vertices_costs_the_canvas(core, backend_state):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    r = random.Random(9)
    # Far vertices, every other one on the canvas so that the sides cross it.
    pts = [(r.randrange(-2**31, 2**31), r.randrange(-2**31, 2**31)) if k % 2 else (r.randrange(48), r.randrange(32))
           for k in range(20000)]
    out, record = cpu_and_simd(core, rgb_drawing(core, (48, 32), [lambda d: d.polygon(pts, (1, 2, 3), (4, 5, 6), 3)]))
    assert record["actual_backend"] == "simd"
    assert record["resource"]["peak_live_host_bytes"] <= 2 * 48 * 32 * 3
    assert any(out[4])
