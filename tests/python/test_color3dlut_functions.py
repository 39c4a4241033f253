"""3D lookup tables from Python: size checks, tables from data and from
callbacks, the printed form, and transpose names of numbers."""

import itertools

import pytest

from conftest import native_docstring

SIZE_RANGE = "Size should be in [2, 65] range."
SIZE_SHAPE = "Size should be either an integer or a tuple of three integers."


@pytest.mark.parametrize("size, expected", [
    (3, (3, 3, 3)),
    (2.9, (2, 2, 2)),
    ([5], (5, 5, 5)),
    ((2, 3, 65), (2, 3, 65)),
    ([2.5, 3.9, 4], (2, 3, 4)),
    (True, None),
    (1, None),
    (66, None),
    ((2, 3, 66), None),
    (float("nan"), None),
    (1e300, None),
])
def test_check_size(core, size, expected):
    if expected is None:
        with pytest.raises(ValueError, match=r"^Size should be in \[2, 65\] range\.$"):
            core.color3dlut_check_size(size)
    else:
        assert core.color3dlut_check_size(size) == expected


@pytest.mark.parametrize("size", [[2, 3], "5", (1, 2, 3, 4), object(), []])
def test_check_size_shape_errors(core, size):
    with pytest.raises(ValueError) as info:
        core.color3dlut_check_size(size)
    assert str(info.value) == SIZE_SHAPE


def flat24():
    return [i / 10 for i in range(24)]


def test_new_flat_and_items(core):
    assert core.color3dlut_new(flat24(), (2, 2, 2)) == flat24()
    items = [tuple(flat24()[i:i + 3]) for i in range(0, 24, 3)]
    assert core.color3dlut_new(items, (2, 2, 2), 3, copy_table=False) == flat24()
    table4 = [float(i) for i in range(32)]
    assert core.color3dlut_new(table4, (2, 2, 2), channels=4) == table4


@pytest.mark.parametrize("table, kwargs, message", [
    (flat24()[:23], {}, "The table should have either channels * size**3 float items or size**3 items of "
     "channels-sized tuples with floats. Table should be: 3x2x2x2. Actual length: 23"),
    ([], {}, "Actual length: 0"),
    ([(0.0, 0.0, 0.0, 0.0)] * 8, {}, "The elements of the table should have a length of 3."),
    (flat24(), {"channels": 5}, "Only 3 or 4 output channels are supported"),
    ("abc", {}, "Table must be a sequence of floats or a sequence of tuples of floats."),
    ([0.0, "x"], {}, "Table must be a sequence of floats or a sequence of tuples of floats."),
])
def test_new_errors(core, table, kwargs, message):
    with pytest.raises(ValueError) as info:
        core.color3dlut_new(table, (2, 2, 2), **kwargs)
    assert str(info.value).endswith(message)


def test_new_size_must_be_a_tuple(core):
    with pytest.raises(TypeError):
        core.color3dlut_new(flat24(), [2, 2, 2])
    with pytest.raises(ValueError, match=r"^Size should be in \[2, 65\] range\.$"):
        core.color3dlut_new(flat24(), (2, 2, 1))
    with pytest.raises(TypeError):
        core.color3dlut_new(flat24(), (2, 2, 2), None)


def test_generate_calls_in_grid_order(core):
    calls = []

    def callback(r, g, b):
        calls.append((r, g, b))
        return (r, g, b)

    table = core.color3dlut_generate((2, 2, 2), 3, callback)
    grid = [(float(r), float(g), float(b)) for b, g, r in itertools.product((0, 1), repeat=3)]
    assert calls == grid
    assert table == [v for point in grid for v in point]  # the identity


def test_generate_uneven_axes_and_four_channels(core):
    table = core.color3dlut_generate((3, 2, 4), 4, lambda r, g, b: [r, g, b, 0.5])
    assert len(table) == 3 * 2 * 4 * 4
    # Grid point (r, g, b) starts at ((b * y + g) * x + r) * channels.
    x, y = 3, 2
    for r, g, b in [(2, 1, 3), (1, 0, 2), (0, 1, 1)]:
        start = ((b * y + g) * x + r) * 4
        assert table[start:start + 4] == [r / 2, g / 1, b / 3, 0.5]


def test_generate_result_of_another_length_shifts_the_table(core):
    # Each result replaces the three values at its position, so the next result
    # overwrites the extra value of the one before; only the last one survives,
    # and the table has grown by one value a call.
    table = core.color3dlut_generate((2, 2, 2), 3, lambda r, g, b: (r, g, b, 9.0))
    identity = core.color3dlut_generate((2, 2, 2), 3, lambda r, g, b: (r, g, b))
    assert table == identity + [9.0] + [0.0] * 7
    # A shorter result shrinks it; once the position passes the end, values are
    # appended.
    def only_red(r, g, b):
        return (r,)

    model = [0.0] * 24
    for pos, (b, g, r) in enumerate(itertools.product((0.0, 1.0), repeat=3)):  # red fastest
        lo = min(3 * pos, len(model))
        hi = min(3 * pos + 3, len(model))
        model[lo:hi] = only_red(r, g, b)
    assert core.color3dlut_generate((2, 2, 2), 3, only_red) == model
    assert len(model) == 17


def test_callback_errors_propagate_unchanged(core):
    class Marker(Exception):
        pass

    marker = Marker("stop")
    seen = []

    def failing(*args):
        seen.append(args)
        if len(seen) == 3:
            raise marker
        return (0.0, 0.0, 0.0)

    with pytest.raises(Marker) as info:
        core.color3dlut_generate((2, 2, 2), 3, failing)
    assert info.value is marker
    assert len(seen) == 3
    seen.clear()
    with pytest.raises(Marker) as info:
        core.color3dlut_transform(flat24(), (2, 2, 2), 3, None, False, failing)
    assert info.value is marker
    with pytest.raises(TypeError):
        core.color3dlut_generate((2, 2, 2), 3, lambda r, g, b: 1.0)
    with pytest.raises(TypeError):
        core.color3dlut_generate((2, 2, 2), 3, None)


@pytest.mark.parametrize("size, channels, message", [
    ((1, 2, 2), 3, "Size should be in [2, 65] range."),
    ((2, 2, 66), 3, "Size should be in [2, 65] range."),
    ((2, 2, 2), 5, "Only 3 or 4 output channels are supported"),
])
def test_generate_checks_before_calling(core, size, channels, message):
    calls = []
    with pytest.raises(ValueError) as info:
        core.color3dlut_generate(size, channels, lambda *a: calls.append(a))
    assert str(info.value) == message
    assert calls == []


def test_transform_without_normals(core):
    calls = []

    def callback(*values):
        calls.append(values)
        return tuple(v * 2 for v in values)

    table, channels = core.color3dlut_transform(flat24(), (2, 2, 2), 3, None, False, callback)
    assert channels == 3
    assert calls == [tuple(flat24()[i:i + 3]) for i in range(0, 24, 3)]
    assert table == [v * 2 for v in flat24()]


def test_transform_with_normals_to_four_channels(core):
    calls = []

    def callback(r, g, b, *values):
        calls.append((r, g, b) + values)
        return (r, g, b, sum(values))

    table, channels = core.color3dlut_transform(flat24(), (2, 2, 2), 3, 4, True, callback)
    assert channels == 4
    assert len(calls) == 8 and all(len(c) == 6 for c in calls)
    assert calls[1][:3] == (1.0, 0.0, 0.0)
    assert calls[1][3:] == tuple(flat24()[3:6])
    assert table[4:8] == [1.0, 0.0, 0.0, sum(flat24()[3:6])]


def test_transform_errors(core):
    with pytest.raises(ValueError, match="Actual length: 23"):
        core.color3dlut_transform(flat24()[:23], (2, 2, 2), 3, None, False, lambda *a: a)
    with pytest.raises(ValueError, match="^Only 3 or 4 output channels are supported$"):
        core.color3dlut_transform(flat24(), (2, 2, 2), 3, 2, False, lambda *a: a)
    with pytest.raises(TypeError):
        core.color3dlut_transform(flat24(), (2, 2, 2), 3)  # channels_out must be passed
    with pytest.raises(TypeError):
        core.color3dlut_transform("abc", (2, 2, 2), 3, None, False, lambda *a: a)


def test_repr(core):
    assert core.color3dlut_repr("list", (2, 2, 2), 3, None) == "<Color3DLUT from list size=2x2x2 channels=3>"
    assert core.color3dlut_repr("array", (2, 3, 65), 4, "RGB") == (
        "<Color3DLUT from array size=2x3x65 channels=4 target_mode=RGB>")
    assert core.color3dlut_repr("list", (2, 2, 2), 3, "").endswith(" target_mode=>")
    with pytest.raises(TypeError):
        core.color3dlut_repr("list", [2, 2, 2], 3, None)


@pytest.mark.parametrize("value, name", [
    (0, "FLIP_LEFT_RIGHT"), (1, "FLIP_TOP_BOTTOM"), (2, "ROTATE_90"), (3, "ROTATE_180"),
    (4, "ROTATE_270"), (5, "TRANSPOSE"), (6, "TRANSVERSE"), (7, "FLIP_LEFT_RIGHT"),
    (-1, "FLIP_LEFT_RIGHT"), (2**63 - 1, "FLIP_LEFT_RIGHT"), (True, "FLIP_TOP_BOTTOM"),
])
def test_transpose_from_int(core, value, name):
    assert core.transpose_from_int(value) == name


def test_transpose_from_int_errors(core):
    with pytest.raises(OverflowError):
        core.transpose_from_int(2**63)
    with pytest.raises(TypeError):
        core.transpose_from_int(2.0)


def test_docstrings(core):
    assert native_docstring(core.color3dlut_check_size) == (
        "color3dlut_check_size(size)\n--\n\n"
        "Validate and normalize 3D LUT size. Accepts int (converted to 3-tuple)\n"
        "or sequence of 3 ints. Each dimension must be in [2, 65].")
    assert native_docstring(core.color3dlut_new).startswith(
        "color3dlut_new(table_obj, size, channels=3, copy_table=True)\n--\n\n")
    assert native_docstring(core.color3dlut_generate) == (
        "color3dlut_generate(size, channels, callback)\n--\n\n"
        "Generate a 3D LUT table by calling a Python callback for each position.\n"
        "The callback receives (r, g, b) normalized to [0, 1] and returns a tuple\n"
        "of `channels` floats.")
    assert native_docstring(core.color3dlut_transform) == (
        "color3dlut_transform(table, size, channels_in, channels_out, with_normals, callback)\n--\n\n"
        "Transform a 3D LUT table by calling a Python callback for each entry.\n"
        "If `with_normals` is true, the callback receives (r_norm, g_norm, b_norm, *values).\n"
        "Otherwise, receives (*values).\n"
        "The callback returns a tuple of `channels_out` floats.")
    assert native_docstring(core.color3dlut_repr) == "color3dlut_repr(table_type, size, channels, target_mode)\n--\n\n"
    assert native_docstring(core.transpose_from_int) == "transpose_from_int(value)\n--\n\n"
