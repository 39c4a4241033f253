"""Hostile arguments found by fuzz/python_api_fuzz.py: each must end in an
ordinary Python exception (or a correct result), never in a SystemError, a
crash, a hang or an unbounded allocation."""

import io
import sys

import pytest


class ClaimsHugeLength:
    """A sequence whose reported length no vector can hold; its items end
    after four (as an over-reporting __len__ may)."""

    def __init__(self, length):
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if index >= 4:
            raise IndexError(index)
        return 1


HUGE_LENGTHS = [sys.maxsize, 2**62, 2**61 + 1]

# Parameters converted as whole sequences, each called with a hostile one.
SEQUENCE_CALLS = {
    "reduce factor": lambda core, seq: core.Image.new("RGB", (4, 4)).reduce(seq, None),
    "reduce box": lambda core, seq: core.Image.new("RGB", (4, 4)).reduce(2, seq),
    "rotate center": lambda core, seq: core.Image.new("RGB", (4, 4)).rotate(10.0, "NEAREST", None, seq),
    "rotate translate": lambda core, seq: core.Image.new("RGB", (4, 4)).rotate(10.0, 0, None, None, seq),
    "rotate fillcolor": lambda core, seq: core.Image.new("RGB", (4, 4)).rotate(10.0, 0, None, None, None, seq),
    "putpixel_mode value": lambda core, seq: core.Image.new("RGBA", (4, 4)).putpixel_mode((0, 0), seq),
    "tobytes_encoded args": lambda core, seq: core.Image.new("RGB", (1, 1)).tobytes_encoded("RGB", "raw", seq),
    "frombytes data": lambda core, seq: core.Image.frombytes("L", (2, 2), seq),
    "open read result": lambda core, seq: core.Image.open(Reader(seq)),
    "transform data": lambda core, seq: core.Image.new("L", (4, 4)).transform((2, 2), 0, seq),
}


class Reader:
    def __init__(self, result):
        self.result = result

    def read(self, *args):
        return self.result


@pytest.mark.parametrize("length", HUGE_LENGTHS)
@pytest.mark.parametrize("call", sorted(SEQUENCE_CALLS))
def test_a_sequence_claiming_an_absurd_length_is_out_of_memory(core, call, length):
    # The reported length is only believed as far as memory goes: a length no
    # vector can hold is the interpreter's MemoryError (as tuple() reports
    # it), never an internal error, and nothing else is attempted.
    try:
        SEQUENCE_CALLS[call](core, ClaimsHugeLength(length))
    except SystemError as error:  # pragma: no cover - the fault itself
        pytest.fail(f"{call}: {error!r}")
    except MemoryError:
        pass
    except (TypeError, ValueError):
        # Parameters that look at the type or length before the items may
        # refuse the object outright.
        pass


def test_an_absurd_range_is_refused_at_once(core):
    im = core.Image.new("RGB", (4, 4))
    with pytest.raises(MemoryError):
        im.reduce(range(10**18), None)
    with pytest.raises(MemoryError):
        im.rotate(10.0, 0, None, range(10**18))


def test_a_writer_taking_one_byte_at_a_time_gets_views_of_one_buffer(core):
    # A file object whose write takes one byte per call is called once per
    # byte; after the first call it is handed views of the same bytes object
    # instead of a fresh copy of the remainder each time (which cost the
    # square of the encoded size).
    im = core.Image.new("RGB", (40, 30), (1, 2, 3))
    expected = io.BytesIO()
    im.save(expected, "BMP")
    expected = expected.getvalue()

    class OneByte:
        def __init__(self):
            self.data = bytearray()
            self.first = None
            self.shared = True

        def write(self, chunk):
            if self.first is None:
                self.first = chunk
            elif not (isinstance(chunk, memoryview) and chunk.obj is self.first):
                self.shared = False
            self.data.append(chunk[0])
            return 1

    writer = OneByte()
    im.save(writer, "BMP")
    assert bytes(writer.data) == expected
    assert type(writer.first) is bytes
    assert writer.shared


def run_isolated(code):
    """Runs `code` in a fresh interpreter with this one's module search
    path: a fault that kills the process fails the test instead of the run."""
    import os
    import subprocess

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)


def test_reduce_by_factors_whose_box_overflows_64_bits():
    # A box of fx * fy >= 2^56 pixels once wrapped its 8-bit averaging
    # divisor (256 * fx * fy) to zero: an integer division by zero that
    # killed the interpreter. Every box of an image smaller than the factor
    # is a partial one, the average of the pixels really there.
    code = """
import vellum._core as core
results = []
for mode in ("L", "LA", "RGB", "RGBA", "1"):
    for factor, box in ((2**28, None), (2**31, None), ((2**32 - 1, 2**32 - 1), None), (2**31, (0, 0, 3, 2)),
                        ((2**31, 2**25), None)):
        image = core.Image.new(mode, (3, 2), (7, 7, 7, 7) if len(mode) > 1 else 7)
        reduced = image.reduce(factor, box)
        # The same single box of all six pixels as a reduction by (3, 2).
        whole = image.reduce((3, 2), None)
        results.append((mode, reduced.size, reduced.getpixel_formatted((0, 0)), whole.getpixel_formatted((0, 0))))
print(results)
"""
    done = run_isolated(code)
    assert done.returncode == 0, done.stderr[-2000:]
    results = eval(done.stdout)
    assert len(results) == 25
    for mode, size, pixel, expected in results:
        assert (mode, size, pixel) == (mode, (1, 1), expected)
