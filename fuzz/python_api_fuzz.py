#!/usr/bin/env python3
"""Random-call driver for the extension module vellum._core.

Calls every method of `Image` (instance, class and static methods, properties
and the representation), of `ImageDraw`, `ImageFont`, `VlmFont` and `Outline`
(on drawings of every mode, fonts of tests/data and the embedded ones), the
`Iterator` class, every module function and a
"decode" target (open a mutated PNG/BMP/TIFF/ICO file and read everything out
of it) with argument lists drawn from a pool of hostile values: huge and
negative integers, NaN and infinities, wrong types, nested and deep tuples,
odd-length bytes, objects whose __len__, __iter__, __index__, __float__,
__str__, __fspath__ or file-like read/write/seek raise, lie, return wrong
types or call back into the receiver, very long strings, embedded NULs, and
images of every mode (0x0, 1xN, lazy sources and pipelines). Receivers are
images of every mode and of degenerate sizes.

Calls run in a worker process; a worker that dies (signal, abort, sanitizer
report) or stays in one call longer than the timeout is reported with a
one-line reproducer and replaced. Also reported: exceptions that should never
reach Python (SystemError, the bare `Exception` of internal errors, an
exception without a message) and a reference the call kept to one of its
arguments or its receiver. --threads runs each call from four threads at
once on one receiver, beside writers and readers of the same object.

Run on demand; it is not part of the test suite:

    PYTHONPATH=build/python python3 fuzz/python_api_fuzz.py --calls-per-target 2000
    PYTHONPATH=build/python python3 fuzz/python_api_fuzz.py --jobs 3 --shard 0   # one third of the calls
    PYTHONPATH=build/python python3 fuzz/python_api_fuzz.py --only decode,Image.reduce
    PYTHONPATH=build/python python3 fuzz/python_api_fuzz.py --repro '<json of a finding>'
    PYTHONPATH=build/python python3 fuzz/python_api_fuzz.py --leak   # repeated calls, RSS growth

For a sanitizer build of `_core` (-DVELLUM_SANITIZE=ON), point PYTHONPATH at
that build and give the runtime with --preload; the driver and its workers
then run with LD_PRELOAD set to it:

    PYTHONPATH=build-asan/python python3 fuzz/python_api_fuzz.py \
        --preload "$(g++ -print-file-name=libasan.so)"
"""

from __future__ import annotations

import argparse
import collections
import itertools
import json
import math
import os
import random
import resource
import selectors
import subprocess
import sys
import time

MODES = [
    "1", "L", "P", "RGB", "RGBA", "CMYK", "YCbCr", "LAB", "HSV", "I", "F", "LA", "PA", "La", "RGBa", "RGBX",
    "I;16", "I;16L", "I;16B", "I;16N",
]
SIZES = [(0, 0), (1, 1), (1, 7), (7, 1), (5, 3), (0, 4), (3, 0)]

# Receivers: every mode at a few sizes, plus lazy states (an opened file, a
# pending pipeline, a noise pipeline).
RECEIVERS = [f"new:{m}:{w}x{h}" for m in MODES if m not in ("LAB", "La") for (w, h) in SIZES] + [
    "png:RGB", "png:L", "png:P", "png:RGBA", "bmp:RGB", "pipeline:resize", "pipeline:rotate", "noise",
] + [f"frombytes:{m}" for m in MODES if m not in ("LAB", "La")] + ["pipeline:chain", "transparent:P"]

# Drawing and font receivers: drawings of every mode (a few with a drawing
# mode of their own), fonts of tests/data and the embedded ones, outlines.
FONT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "fonts")
DRAW_RECEIVERS = [f"draw:new:{m}:{w}x{h}|" for m in MODES if m not in ("LAB", "La") for (w, h) in
                  [(5, 3), (0, 0), (1, 7)]] + [
    "draw:new:RGB:6x4|RGBA", "draw:new:L:4x4|RGBA", "draw:new:RGBA:3x3|1", "draw:new:P:4x2|RGB",
    "draw:png:P|", "draw:pipeline:resize|", "draw:new:I;16B:4x4|I", "draw:new:F:3x3|L", "draw:noise|"]
FONT_RECEIVERS = ["font:default:10", "font:default:1", "font:default:250", "font:hinted-seed.ttf:20",
                  "font:colour-v0.ttf:16", "font:colour-strike.ttf:20", "font:strike-seed.ttf:12"]
RECEIVERS_BY_CLASS = {"ImageDraw": DRAW_RECEIVERS, "ImageFont": FONT_RECEIVERS,
                      "VlmFont": ["vlmfont:default"], "Outline": ["outline:empty", "outline:path"]}


# ---------------------------------------------------------------------------------------------
# Hostile values. Each is built fresh in the worker from its key, with a
# context that knows the receiver image (so callbacks can call back into it).


class Ctx:
    def __init__(self, core, receiver):
        self.core = core
        self.receiver = receiver


def _poke(ctx):
    """Calls back into the receiver image from inside a conversion."""
    im = ctx.receiver
    if im is None:
        return
    for action in (
        lambda: im.mode,
        lambda: im.size,
        lambda: repr(im),
        lambda: im.load(),
        lambda: im.thumbnail((1, 1)),
        lambda: im.putpixel_mode((0, 0), 1),
        lambda: im.putdata_formatted([1]),
        lambda: im.apply_transparency(),
        lambda: im.tobytes_unpacked(),
    ):
        try:
            action()
        except Exception:
            pass


def make_classes(ctx):
    class Raise:
        def __init__(self, what):
            self.what = what

    class BadLen:
        def __len__(self):
            raise ValueError("len boom")

        def __getitem__(self, i):
            return 1

    class HugeLen:
        def __len__(self):
            return sys.maxsize

        def __getitem__(self, i):
            if i > 3:
                raise IndexError(i)
            return 1

    class LenLies:
        """Claims 3 items but yields forever / raises on index 1."""

        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i == 1:
                raise RuntimeError("getitem boom")
            return i

        def __iter__(self):
            return itertools.count()

    class SelfItem:
        def __len__(self):
            return 4

        def __getitem__(self, i):
            if i >= 4:
                raise IndexError(i)
            return self

    class BadIter:
        def __iter__(self):
            raise ValueError("iter boom")

    class IterNotIter:
        def __iter__(self):
            return 5

    class InfiniteSeq:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            return i

        def __iter__(self):
            return itertools.count()

    class BadIndex:
        def __index__(self):
            raise ValueError("index boom")

    class WrongIndex:
        def __index__(self):
            return "x"

    class HugeIndex:
        def __index__(self):
            return 1 << 200

    class PokeIndex:
        def __index__(self):
            _poke(ctx)
            return 1

    class BadFloat:
        def __float__(self):
            raise ValueError("float boom")

    class WrongFloat:
        def __float__(self):
            return "x"

    class PokeFloat:
        def __float__(self):
            _poke(ctx)
            return 1.0

    class NanFloat:
        def __float__(self):
            return math.nan

    class BadBool:
        def __bool__(self):
            raise ValueError("bool boom")

    class BadStr:
        def __str__(self):
            raise ValueError("str boom")

    class WrongStr:
        def __str__(self):
            return 5

    class PokeStr:
        def __str__(self):
            _poke(ctx)
            return "RGB"

    class PokeSeq:
        def __len__(self):
            _poke(ctx)
            return 2

        def __getitem__(self, i):
            _poke(ctx)
            if i >= 2:
                raise IndexError(i)
            return 1

    class PokeIter:
        def __iter__(self):
            _poke(ctx)
            return iter([1, 2, 3])

    class ShrinkingList(list):
        """A list subclass whose items empty the list while it is read."""

    class BadFspath:
        def __fspath__(self):
            raise ValueError("fspath boom")

    class WrongFspath:
        def __fspath__(self):
            return 5

    class BytesFspath:
        def __fspath__(self):
            return b"/tmp/x\x00y.png"

    class NulFspath:
        def __fspath__(self):
            return "/tmp/x\x00y.png"

    class FileBase:
        def seek(self, *a):
            return 0

        def tell(self):
            return 0

        def flush(self):
            pass

    class ReadRaises(FileBase):
        def read(self, *a):
            raise OSError("read boom")

    class ReadStr(FileBase):
        def read(self, *a):
            return "not bytes"

    class ReadInt(FileBase):
        def read(self, *a):
            return 5

    class ReadBadLen(FileBase):
        def read(self, *a):
            return BadLen()

    class ReadPoke(FileBase):
        def read(self, *a):
            _poke(ctx)
            return b"\x89PNG\r\n\x1a\n"

    class ReadPng(FileBase):
        def read(self, *a):
            return PNG_BYTES

    class ReadHugeSeq(FileBase):
        def read(self, *a):
            return HugeLen()

    class SeekRaises(FileBase):
        def seek(self, *a):
            raise OSError("seek boom")

        def read(self, *a):
            return PNG_BYTES

        def write(self, b):
            return len(b)

    class WriteRaises(FileBase):
        def write(self, b):
            raise OSError("write boom")

    class WriteZero(FileBase):
        def write(self, b):
            return 0

    class WriteNeg(FileBase):
        def write(self, b):
            return -5

    class WriteOne(FileBase):
        def write(self, b):
            return 1

    class WriteHuge(FileBase):
        def write(self, b):
            return 1 << 100

    class WriteFloat(FileBase):
        def write(self, b):
            return 1.5

    class WriteIntSub(FileBase):
        def write(self, b):
            class I(int):
                pass

            return I(len(b))

    class WritePoke(FileBase):
        def write(self, b):
            _poke(ctx)
            return len(b)

    class NoRead:
        pass

    class NativeHolder:
        def __init__(self, value):
            self._native_image = value

    class NativeRaises:
        @property
        def _native_image(self):
            raise ValueError("native boom")

    class NativePoke:
        @property
        def _native_image(self):
            _poke(ctx)
            return ctx.receiver

    class SeekEOF:
        def seek(self, n):
            raise EOFError

    class SeekForever:
        _min_frame = 4294967294

        def seek(self, n):
            return None

    class SeekValue:
        def seek(self, n):
            raise ValueError("seek boom")

    class MinFrameBad:
        _min_frame = -1

        def seek(self, n):
            return None

    class MinFrameProp:
        @property
        def _min_frame(self):
            raise KeyError("min frame boom")

        def seek(self, n):
            return None

    class SeekNotCallable:
        seek = 5

    class SeekProp:
        @property
        def seek(self):
            raise ValueError("seek prop boom")

    class EqRaises:
        def __eq__(self, other):
            raise ValueError("eq boom")

        def __hash__(self):
            raise ValueError("hash boom")

    class IntSub(int):
        pass

    class FloatSub(float):
        pass

    class StrSub(str):
        pass

    class BytesSub(bytes):
        pass

    class TupleSub(tuple):
        pass

    class ListSub(list):
        pass

    return locals()


PNG_BYTES = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000020000000208020000fdd49a73"
    "0000001649444154789c63f8cfc0f01f0418181819fe0300183a03fd9e1e4a7b"
    "0000000049454e44ae426082"
)


def _nested(depth):
    v = 1
    for _ in range(depth):
        v = (v,)
    return v


def _nested_list(depth):
    v = [1]
    for _ in range(depth):
        v = [v]
    return v


def value_factories():
    """Key -> function(ctx, classes) giving a fresh value."""
    f = {}

    def add(key, fn):
        f[key] = fn

    ints = [0, 1, -1, 2, 3, 4, 5, 6, 7, 45, -720, 300, -5, 70000, 255, 65537, 16777217, 2**32 - 1, 256, -256, 65535, 65536, 2**31 - 1, 2**31, -(2**31), -(2**31) - 1,
            2**32 - 1, 2**32, 2**53 + 1, 2**63 - 1, 2**63, -(2**63), -(2**63) - 1, 2**64, 10**100, -(10**100),
            178956971, 268435457, 16384, 46341]
    for i in ints:
        add(f"int:{i}", lambda c, k, i=i: i)
    add("True", lambda c, k: True)
    add("False", lambda c, k: False)
    floats = {"0.0": 0.0, "-0.0": -0.0, "0.5": 0.5, "1.5": 1.5, "2.5": 2.5, "-1.5": -1.5, "1e308": 1e308,
              "-1e308": -1e308, "nan": math.nan, "inf": math.inf, "-inf": -math.inf, "tiny": 5e-324,
              "2^63f": 2.0**63, "-2^63f": -(2.0**63), "1e10": 1e10, "3.4e38": 3.4e38, "1e39": 1e39,
              "359.9999999": 359.9999999, "90.0": 90.0, "-90.0": -90.0, "1e-300": 1e-300}
    for name, v in floats.items():
        add(f"float:{name}", lambda c, k, v=v: v)
    strs = ["", "RGB", "L", "1", "P", "RGBA", "I", "F", "I;16", "I;16B", "I;16L", "I;16N", "LA", "PA", "La",
            "RGBa", "RGBX", "CMYK", "YCbCr", "LAB", "HSV", "BGR", "BGRA", "BGR;15", "RGBA;16B", "raw", "jpeg",
            "PNG", "png", "BMP", "GIF", "JPEG", "TIFF", "WEBP", "ICO", "AVIF", "PPM", "NEAREST", "BILINEAR",
            "BICUBIC", "LANCZOS", "BOX", "HAMMING", "nearest", "ROTATE_90", "TRANSPOSE", "FLIP_LEFT_RIGHT",
            "red", "#ff0000", "#12", "#", "#ffffffff0", "rgb(1,2,3)", "rgb(999999999999999999999,0,0)",
            "hsl(360,100%,50%)", "hsv(1e400,0%,0%)", "rgb(1%,2%,3%)", "cmyk(1,2,3,4)", "a\x00b", "\ud800",
            "é", "/nonexistent/dir/x.png", "/tmp/fz3_fuzz_out.png", "/tmp", "/", ".png", "x.", "x.bmp",
            "EXTENT", "AFFINE", "PERSPECTIVE", "QUAD", "MESH", "cpu", "simd", "gpu", "CPU", "RGB;L", "BGR;16"]
    for s in strs:
        add(f"str:{s!r}", lambda c, k, s=s: s)
    add("str:long", lambda c, k: "R" * 1_000_003)
    add("str:longpath", lambda c, k: "/tmp/" + "a" * 5000 + ".png")
    add("str:subRGB", lambda c, k: k["StrSub"]("RGB"))
    blobs = {"empty": b"", "nul": b"\x00", "abc": b"abc", "all": bytes(range(256)), "odd7": b"\x01" * 7,
             "odd9": b"\xff" * 9, "png": PNG_BYTES, "pnghead": PNG_BYTES[:8], "pngtrunc": PNG_BYTES[:40],
             "pngcorrupt": PNG_BYTES[:30] + b"\xff" * 20 + PNG_BYTES[50:], "bm": b"BM" + b"\xff" * 60,
             "gif": b"GIF89a" + b"\xff" * 20, "nulpath": b"/tmp/x\x00y", "bytespath": b"/nonexistent/q.png",
             "big": b"\x80" * 100_000, "jpeg": b"\xff\xd8\xff\xe0" + b"\x00" * 30, "riff": b"RIFF\xff\xff\xff\xffWEBPVP8 ",
             "tiff": b"II*\x00\xff\xff\xff\xff", "ico": b"\x00\x00\x01\x00\xff\xff"}
    for name, v in blobs.items():
        add(f"bytes:{name}", lambda c, k, v=v: v)
    add("bytearray:abc", lambda c, k: bytearray(b"abc"))
    add("bytearray:12", lambda c, k: bytearray(12))
    add("memoryview", lambda c, k: memoryview(b"abcd"))
    add("bytes:sub", lambda c, k: k["BytesSub"](b"\x01\x02\x03"))
    add("None", lambda c, k: None)
    add("Ellipsis", lambda c, k: ...)
    add("object", lambda c, k: object())
    add("NotImplemented", lambda c, k: NotImplemented)
    add("complex", lambda c, k: 1 + 2j)
    add("list:empty", lambda c, k: [])
    add("tuple:empty", lambda c, k: ())
    add("dict:empty", lambda c, k: {})
    add("dict", lambda c, k: {"a": 1, 2: [3]})
    add("set", lambda c, k: {1, 2})
    for n in range(1, 9):
        add(f"tuple:{n}", lambda c, k, n=n: tuple(range(1, n + 1)))
        add(f"list:{n}", lambda c, k, n=n: list(range(1, n + 1)))
    for w, h in [(1, 1), (0, 5), (3, 1), (1, 65536), (65536, 1), (46341, 46341), (16384, 16385),
                 (2**32 - 1, 0), (0, 2**32 - 1), (2**32 - 1, 1), (1, 2**32 - 1), (2**31, 2**31), (2**28, 1),
                 (2**32 - 1, 2**32 - 1), (65537, 4097), (2**16, 2**16)]:
        add(f"size:{w}x{h}", lambda c, k, w=w, h=h: (w, h))
    add("tuple:2big", lambda c, k: (2**32, 2**32))
    add("tuple:2neg", lambda c, k: (-1, -1))
    add("tuple:2zero", lambda c, k: (0, 0))
    add("tuple:2huge", lambda c, k: (100000, 100000))
    add("tuple:2limit", lambda c, k: (16385, 16385))
    add("tuple:2wide", lambda c, k: (2**31 - 1, 1))
    add("tuple:2tall", lambda c, k: (1, 2**31 - 1))
    add("tuple:2floats", lambda c, k: (1.5, 2.5))
    add("tuple:2nan", lambda c, k: (math.nan, math.nan))
    add("tuple:2inf", lambda c, k: (math.inf, -math.inf))
    add("tuple:4box", lambda c, k: (0, 0, 1, 1))
    add("tuple:4boxedge", lambda c, k: (2**31 - 2, 2**31 - 2, 2**31 - 1, 2**31 - 1))
    add("tuple:4boxmax", lambda c, k: (-(2**31), 0, 2**31 - 1, 1))
    add("tuple:4boxfar", lambda c, k: (2**40, 2**40, 2**40 + 2, 2**40 + 1))
    add("tuple:4boxrev", lambda c, k: (3, 3, 1, 1))
    add("tuple:4boxbig", lambda c, k: (-(2**31), -(2**31), 2**31 - 1, 2**31 - 1))
    add("tuple:4boxhuge", lambda c, k: (-(2**40), -(2**40), 2**40, 2**40))
    add("tuple:4boxnan", lambda c, k: (math.nan, 0, 1, 1))
    add("tuple:4boxinf", lambda c, k: (0.0, 0.0, math.inf, 1.0))
    add("tuple:4boxf", lambda c, k: (0.5, 0.5, 2.5, 2.5))
    add("tuple:8quad", lambda c, k: (0, 0, 0, 5, 5, 5, 5, 0))
    add("tuple:8nan", lambda c, k: (math.nan,) * 8)
    add("tuple:6affine", lambda c, k: (1.0, 0.0, 0.0, 0.0, 1.0, 0.0))
    add("tuple:6zero", lambda c, k: (0.0,) * 6)
    add("tuple:6huge", lambda c, k: (1e300, -1e300, 1e300, 1e300, 1e300, -1e300))
    add("tuple:6nan", lambda c, k: (math.nan,) * 6)
    add("tuple:8persp", lambda c, k: (1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1e-3, 1e-3))
    add("tuple:mixed", lambda c, k: (1, "a", None, 2.5))
    add("tuple:strs", lambda c, k: ("RGB", "RGBA"))
    add("list:strs", lambda c, k: ["PNG", "BMP"])
    add("list:badstrs", lambda c, k: ["PNG", 5])
    add("tuple:nested2", lambda c, k: ((1, 2), (3, 4)))
    add("tuple:nested1", lambda c, k: ((1,),))
    add("tuple:1float", lambda c, k: (1.5,))
    add("tuple:1big", lambda c, k: (2**70,))
    add("tuple:4big", lambda c, k: (2**40, -(2**40), 300, -300))
    add("tuple:deep", lambda c, k: _nested(200_000))
    add("list:deep", lambda c, k: _nested_list(200_000))
    add("tuple:mesh", lambda c, k: [((0, 0, 2, 2), (0, 0, 0, 2, 2, 2, 2, 0))])
    add("tuple:meshbad", lambda c, k: [((0, 0, 2**31, 2**31), (math.nan,) * 8), (1, 2), None])
    add("list:ints1000", lambda c, k: list(range(1000)))
    add("list:floats", lambda c, k: [0.5, math.nan, math.inf, -1e300])
    add("list:tuples", lambda c, k: [(1, 2, 3), (4, 5, 6, 7), (1,), (), (1, 2)])
    add("list:mixed", lambda c, k: [1, 2.5, (1, 2), "x", None, 2**70, [1]])
    add("list:bigints", lambda c, k: [2**63, -(2**63) - 1, 2**200])
    add("list:million", lambda c, k: [7] * 1_000_000)
    add("tuple:255s", lambda c, k: tuple(range(256)) * 3)
    add("list:pal768", lambda c, k: list(range(256)) * 3)
    add("list:pal1000", lambda c, k: [300, -1] * 500)
    add("range:big", lambda c, k: range(10**18))
    add("range:0", lambda c, k: range(0))
    add("range:5", lambda c, k: range(5))
    add("gen", lambda c, k: (i for i in range(3)))
    add("count", lambda c, k: itertools.count())
    add("int:sub", lambda c, k: k["IntSub"](3))
    add("float:sub", lambda c, k: k["FloatSub"](2.5))
    add("tuple:sub", lambda c, k: k["TupleSub"]((2, 2)))
    add("list:sub", lambda c, k: k["ListSub"]([1, 2, 3]))
    add("fn", lambda c, k: (lambda *a, **kw: 0))
    add("fn:raises", lambda c, k: (lambda *a, **kw: 1 / 0))
    add("fn:poke", lambda c, k: (lambda *a, **kw: _poke(c)))
    add("type:int", lambda c, k: int)
    add("exception", lambda c, k: ValueError("x"))
    for cls in ["BadLen", "HugeLen", "LenLies", "SelfItem", "BadIter", "IterNotIter", "InfiniteSeq", "BadIndex",
                "WrongIndex", "HugeIndex", "PokeIndex", "BadFloat", "WrongFloat", "PokeFloat", "NanFloat",
                "BadBool", "BadStr", "WrongStr", "PokeStr", "PokeSeq", "PokeIter", "BadFspath", "WrongFspath",
                "BytesFspath", "NulFspath", "ReadRaises", "ReadStr", "ReadInt", "ReadBadLen", "ReadPoke",
                "ReadPng", "ReadHugeSeq", "SeekRaises", "WriteRaises", "WriteZero", "WriteNeg", "WriteOne",
                "WriteHuge", "WriteFloat", "WriteIntSub", "WritePoke", "NoRead", "NativeRaises", "NativePoke",
                "SeekEOF", "SeekForever", "SeekValue", "MinFrameBad", "MinFrameProp", "SeekNotCallable",
                "SeekProp", "EqRaises"]:
        add(f"obj:{cls}", lambda c, k, cls=cls: k[cls]())
    add("tuple:evil2", lambda c, k: (k["BadIndex"](), k["PokeIndex"]()))
    add("tuple:poke2", lambda c, k: (k["PokeIndex"](), k["PokeIndex"]()))
    add("tuple:pokef4", lambda c, k: (k["PokeFloat"](), 0, k["PokeFloat"](), 2))
    add("tuple:evil4", lambda c, k: (k["HugeIndex"](), k["WrongIndex"](), k["BadFloat"](), 1))
    add("list:poke", lambda c, k: [k["PokeIndex"](), k["PokeFloat"](), k["PokeSeq"]()])
    add("list:shrink", lambda c, k: _shrinking(k))
    add("tuple:badfloat2", lambda c, k: (k["BadFloat"](), k["NanFloat"]()))
    add("pathlike:str", lambda c, k: _pathlike("/tmp/fz3_fuzz_path.png"))
    add("pathlike:bytes", lambda c, k: _pathlike(b"/tmp/fz3_fuzz_path.png"))
    # Images as argument values: the receiver itself, other native images,
    # outside-layer holders of native images.
    add("image:self", lambda c, k: c.receiver)
    for case in ["new:RGB:3x2", "new:L:0x0", "new:P:1x1", "new:RGBA:2x2", "new:I;16:1x5", "new:F:2x1",
                 "new:1:4x4", "new:LA:1x1", "new:CMYK:2x2", "png:RGB", "pipeline:resize", "noise"]:
        add(f"image:{case}", lambda c, k, case=case: build_receiver(c.core, case))
    add("holder:self", lambda c, k: k["NativeHolder"](c.receiver))
    add("holder:RGB", lambda c, k: k["NativeHolder"](build_receiver(c.core, "new:RGB:2x2")))
    add("holder:L0", lambda c, k: k["NativeHolder"](build_receiver(c.core, "new:L:0x0")))
    add("holder:int", lambda c, k: k["NativeHolder"](5))
    add("iterator:self", lambda c, k: c.core.Iterator(c.receiver if isinstance(c.receiver, c.core.Image)
                                                      else build_receiver(c.core, "new:RGB:1x1")))
    # Drawing and text values: fonts, outlines, masks and texts.
    for i in (-100, 10, 12, 100000, 1000000, 16777215):
        add(f"int:{i}", lambda c, k, i=i: i)
    for t in ("/nonexistent/dir/x.pil", "Bold", "left", "center", "right", "justify", "curve", "en", "ltr",
              "unic", "symb", "xxxx", "la", "ld", "lt", "mb", "mm", "rd", "rs", "xx"):
        add(f"str:{t!r}", lambda c, k, t=t: t)
    for case in FONT_RECEIVERS + ["vlmfont:default", "outline:empty", "outline:path"]:
        add(case, lambda c, k, case=case: build_receiver(c.core, case))
    for mode in ("1", "L", "RGBA", "RGBa", "LA", "P", "I;16"):
        add(f"mask:{mode}", lambda c, k, mode=mode: c.core.Image.frombytes(mode, (5, 3), bytes(range(60)), "raw"))
    add("mask:empty", lambda c, k: c.core.Image.new("L", (0, 3), 0))
    add("mask:huge", lambda c, k: c.core.Image.new("1", (3000, 2000), 1))
    texts = {"lines": "Ab\ngj\n\nQ|", "trailing": "x\n", "nul": "a\x00b", "mixed": "é€\U0001F600A\u200b",
             "spaces": " \t \r\n", "rtl": "\u05d0\u05d1", "long": "Wide text " * 3000,
             "manylines": "ab\n" * 20000, "latin1": "\xe9\xff\xa0"}
    for name, t in texts.items():
        add(f"text:{name}", lambda c, k, t=t: t)
    add("tuple:pts", lambda c, k: ((0, 0), (4, 1), (2, 5), (-3, 2)))
    add("list:flatpts", lambda c, k: [0, 0, 4, 1, 2, 5])
    add("tuple:ptsfar", lambda c, k: ((-(2**31), 0), (2**31 - 1, 2**31 - 1), (0, -(2**31))))
    add("tuple:ptsnan", lambda c, k: ((math.nan, 0.0), (math.inf, 1.0), (1e300, -1e300)))
    add("tuple:circle", lambda c, k: ((3, 3), 2))
    add("tuple:circlebad", lambda c, k: ((math.nan, 3), -5))
    add("list:axes", lambda c, k: [0.5, math.nan, 1e300])
    return f


def make_value(factories, key, ctx, k):
    """A pool value, or a generated one: "rand:N" is a random structure of
    pool values and "mut:SAMPLE:N" a mutated encoded file (as a file object
    whose read gives it), both fixed by their seed N."""
    kind, _, rest = key.partition(":")
    if kind == "rand":
        rng = random.Random(int(rest))
        return _random_structure(rng, factories, ctx, k, 3)
    if kind == "mut":
        sample, _, seed = rest.rpartition(":")
        data = _mutate(encoded_sample(ctx.core, sample), random.Random(int(seed)))

        class Reader:
            def read(self, *a):
                return data

        return Reader()
    return factories[key](ctx, k)


_SIMPLE_KEYS = None


def _random_structure(rng, factories, ctx, k, depth):
    global _SIMPLE_KEYS
    if _SIMPLE_KEYS is None:
        _SIMPLE_KEYS = sorted(key for key in factories if key.split(":")[0] in ("int", "float", "str", "bytes", "None",
                                                                                "True", "False", "obj", "tuple"))
        _SIMPLE_KEYS = [key for key in _SIMPLE_KEYS if key not in ("str:long", "tuple:deep")]
        if os.environ.get("LD_PRELOAD"):
            _SIMPLE_KEYS = [key for key in _SIMPLE_KEYS if key not in SANITIZER_NOISE]
    r = rng.random()
    if depth == 0 or r < 0.4:
        return factories[rng.choice(_SIMPLE_KEYS)](ctx, k)
    items = [_random_structure(rng, factories, ctx, k, depth - 1) for _ in range(rng.choice([0, 1, 2, 2, 3, 4, 4, 6, 8]))]
    if r < 0.75:
        return tuple(items)
    if r < 0.9:
        return items
    return k["TupleSub"](items)


_SAMPLES = {}


def encoded_sample(core, name):
    """A small valid file: FORMAT-MODE, written by the module itself."""
    if name not in _SAMPLES:
        import io

        fmt, mode = name.split("-", 1)
        im = core.Image.new(mode, (5, 3), 7)
        im.putpixel_mode((1, 1), 200)
        out = io.BytesIO()
        im.save(out, fmt)
        _SAMPLES[name] = out.getvalue()
    return _SAMPLES[name]


ENCODED_SAMPLES = ["PNG-RGB", "PNG-RGBA", "PNG-P", "PNG-1", "PNG-I;16", "PNG-L", "BMP-RGB", "BMP-RGBA", "BMP-P",
                   "BMP-1", "TIFF-RGB", "TIFF-RGBA", "TIFF-1", "TIFF-I;16", "ICO-RGBA", "ICO-P"]


def _mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 3, 5, 10])):
        op = rng.random()
        if not data:
            break
        i = rng.randrange(len(data))
        if op < 0.45:
            data[i] = rng.randrange(256)
        elif op < 0.6:
            data[i] ^= 1 << rng.randrange(8)
        elif op < 0.7:
            # An interesting number over a 32-bit field.
            value = rng.choice([0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000, 65535 * 4])
            data[i:i + 4] = value.to_bytes(4, rng.choice(["little", "big"]))
        elif op < 0.8:
            del data[i:i + rng.randrange(1, 16)]
        elif op < 0.9:
            data[i:i] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 16)))
        else:
            del data[i:]
    return bytes(data)


def _pathlike(p):
    class P:
        def __fspath__(self):
            return p

    return P()


def _shrinking(k):
    data = k["ShrinkingList"]([1, 2, 3, 4, 5, 6])

    class Clearing:
        def __index__(self):
            data.clear()
            return 1

        def __float__(self):
            data.clear()
            return 1.0

    data[0] = Clearing()
    return data


def build_receiver(core, case):
    kind, _, rest = case.partition(":")
    I = core.Image
    if kind == "draw":
        image_case, _, draw_mode = rest.partition("|")
        return core.ImageDraw(build_receiver(core, image_case), draw_mode or None)
    if kind == "font":
        name, _, size = rest.rpartition(":")
        if name == "default":
            return core.ImageFont.load_default(float(size))
        return core.ImageFont.truetype(os.path.join(FONT_DIR, name), float(size))
    if kind == "vlmfont":
        return core.VlmFont.load_default()
    if kind == "outline":
        o = core.Outline()
        if rest == "path":
            o.move(0, 0)
            o.line(5, 1)
            o.curve(1, 2, 3, 4, 0, 6)
            o.close()
        return o
    if kind == "new":
        mode, _, wh = rest.rpartition(":")
        w, h = (int(v) for v in wh.split("x"))
        return I.new(mode, (w, h), None)
    if kind == "png":
        im = I.new(rest, (3, 2), None)
        path = f"/tmp/fz3_fuzz_src_{os.getpid()}_{rest}.png"
        im.save(path, "PNG")
        return I.open(path)
    if kind == "bmp":
        path = f"/tmp/fz3_fuzz_src_{os.getpid()}.bmp"
        I.new(rest, (3, 2), None).save(path, "BMP")
        return I.open(path)
    if kind == "pipeline":
        base = I.new("RGB", (4, 3), (10, 20, 30))
        if rest == "resize":
            return base.resize((2, 5), None, None)
        if rest == "chain":
            return base.transpose(2).crop((-1.0, -1.0, 3.0, 2.0)).reduce(2, None).resize((7, 1), 3, None)
        return base.rotate(33.0, "BICUBIC", True, None, None, None)
    if kind == "noise":
        return I.effect_noise_from_size((3, 3), 10.0)
    if kind == "frombytes":
        return I.frombytes(rest, (3, 2), bytes(range(96)), "raw")
    if kind == "transparent":
        im = I.new("P", (3, 2), 3)
        im.putpixel_mode((1, 1), 7)
        return im
    if kind == "garbage-open":
        import io

        class F:
            def read(self, *a):
                return PNG_BYTES[:33] + b"\x00" * 40

        return I.open(F())
    raise ValueError(case)


# ---------------------------------------------------------------------------------------------
# Targets


def enumerate_targets(core):
    """(name, kind, param names); kinds: method, property, classmethod, module, iterator."""
    import inspect

    targets = []
    I = core.Image
    for name in sorted(dir(I)):
        if name.startswith("__") and name not in ("__repr__",):
            continue
        raw = inspect.getattr_static(I, name)
        if isinstance(raw, property) or type(raw).__name__ == "getset_descriptor":
            targets.append((f"Image.{name}", "property", []))
            continue
        attr = getattr(I, name)
        if not callable(attr):
            continue
        try:
            params = [p.name for p in inspect.signature(attr).parameters.values()]
        except (TypeError, ValueError):
            params = []
        bound_self = type(raw).__name__ in ("method_descriptor", "wrapper_descriptor")
        kind = "method" if bound_self else "classmethod"
        if bound_self and params and params[0] == "self":
            params = params[1:]
        targets.append((f"Image.{name}", kind, params))
    targets.append(("Image()", "constructor", []))
    # The drawing and font classes: methods on their receivers, static
    # methods and constructors.
    for cls_name in RECEIVERS_BY_CLASS:
        cls = getattr(core, cls_name)
        for name in sorted(dir(cls)):
            if name.startswith("__"):
                continue
            raw = inspect.getattr_static(cls, name)
            if type(raw).__name__ == "getset_descriptor":
                targets.append((f"{cls_name}.{name}", "property", []))
                continue
            try:
                params = [p.name for p in inspect.signature(getattr(cls, name)).parameters.values()]
            except (TypeError, ValueError):
                params = []
            if type(raw).__name__ == "method_descriptor":
                targets.append((f"{cls_name}.{name}", "method", [p for p in params if p != "self"]))
            else:
                targets.append((f"{cls_name}.{name}", "static", params))
        targets.append((f"{cls_name}()", "class", ["im", "mode"] if cls_name == "ImageDraw" else []))
    # Opening a (mutated) file and reading everything out of it.
    targets.append(("decode", "decode", ["fp"]))
    targets.append(("Iterator", "iterator", ["im"]))
    for name in sorted(dir(core)):
        if name.startswith("_"):
            continue
        attr = getattr(core, name)
        if isinstance(attr, type) or not callable(attr):
            continue
        try:
            params = [p.name for p in inspect.signature(attr).parameters.values()]
        except (TypeError, ValueError):
            params = []
        targets.append((f"{name}", "module", params))
    return targets


# ---------------------------------------------------------------------------------------------
# Worker: executes call cases read from stdin, one JSON line each.

SUSPICIOUS = ("SystemError",)
# The one SystemError the module raises on purpose (a one-element tuple item
# holding no int, written into a two-channel image).
DOCUMENTED_SYSTEM_ERRORS = {"new style getargs format but argument is not a tuple"}


def describe_exception(e):
    return {"type": type(e).__name__, "module": type(e).__module__, "msg": str(e)[:300]}


def run_call(core, factories, classes_for, case):
    """Executes one call; returns an outcome dict."""
    receiver = None
    if case["receiver"] is not None:
        try:
            receiver = build_receiver(core, case["receiver"])
        except Exception as e:  # a receiver the core refuses: not a call
            return {"skip": True, "why": repr(e)[:200]}
    ctx = Ctx(core, receiver)
    k = classes_for(ctx)
    args = [make_value(factories, a, ctx, k) for a in case["args"]]
    kwargs = {n: make_value(factories, v, ctx, k) for n, v in case["kwargs"]}
    target, kind = case["target"], case["kind"]
    threads = case.get("threads", 0)
    if threads:
        return run_threaded(core, receiver, case, args, kwargs, threads)
    watched = [v for v in list(args) + list(kwargs.values()) + ([receiver] if receiver is not None else [])
               if _watchable(v)]
    counts_before = [sys.getrefcount(v) for v in watched]
    outcome = _call_once(core, receiver, target, kind, args, kwargs)
    if kind != "iterator":
        # A reference the call kept to an argument (or to its receiver) is
        # a leak; the exception and result are gone by now.
        counts_after = [sys.getrefcount(v) for v in watched]
        grown = [(type(v).__name__, after - before) for v, before, after in
                 zip(watched, counts_before, counts_after) if after > before]
        if grown:
            outcome["refleak"] = grown
    return outcome


def _watchable(v):
    """Objects no one else holds a reference to: their count only moves
    when the call keeps one."""
    if v is None or isinstance(v, (bool, int, float, str, type)) or v is ... or v is NotImplemented:
        return False
    return True


def _call_once(core, receiver, target, kind, args, kwargs):
    try:
        if kind == "property":
            result = getattr(receiver, target.split(".", 1)[1])
        elif kind == "method":
            result = getattr(receiver, target.split(".", 1)[1])(*args, **kwargs)
        elif kind == "classmethod":
            result = getattr(core.Image, target.split(".", 1)[1])(*args, **kwargs)
        elif kind == "constructor":
            result = core.Image(*args, **kwargs)
        elif kind == "static":
            cls_name, _, name = target.partition(".")
            result = getattr(getattr(core, cls_name), name)(*args, **kwargs)
        elif kind == "class":
            result = getattr(core, target[:-2])(*args, **kwargs)
        elif kind == "decode":
            result = core.Image.open(*args, **kwargs)
            for step in (result.verify, result.load, result.getexif, result.apply_transparency,
                         result.palette_mode, lambda: result.getpalette_with_input(None),
                         lambda: result.getpixel_formatted((0, 0)), lambda: result.resize((3, 2), 2, None),
                         lambda: result.save(__import__("io").BytesIO(), "PNG")):
                try:
                    step()
                except (ValueError, OSError, TypeError, IndexError, EOFError, KeyError, MemoryError) as e:
                    if type(e).__name__ in SUSPICIOUS:
                        raise
        elif kind == "iterator":
            it = core.Iterator(*args, **kwargs)
            result = [type(x).__name__ for x in itertools.islice(it, 5)]
        else:
            result = getattr(core, target)(*args, **kwargs)
        # Touch the result and the receiver afterwards: a corrupted object
        # shows up here.
        out = {"ok": type(result).__name__}
        if isinstance(result, core.Image):
            _exercise(result)
        if receiver is not None:
            _exercise(receiver)
        return out
    except BaseException as e:  # noqa: BLE001 - every failure is recorded
        if isinstance(e, (KeyboardInterrupt,)):
            raise
        d = describe_exception(e)
        if receiver is not None:
            try:
                _exercise(receiver)
            except Exception as e2:
                d["after"] = describe_exception(e2)
        return {"exc": d}


def run_threaded(core, receiver, case, args, kwargs, threads):
    """The same call from several threads at once on one receiver (and the
    same argument objects), with reads of the receiver in between: borrow
    clashes must be RuntimeErrors, nothing else may break."""
    import threading

    name = case["target"].split(".", 1)[-1]
    errors = []
    barrier = threading.Barrier(threads)

    import io

    # Writers and readers of the same object running beside the call.
    others = [
        lambda im: im.thumbnail((1, 1)),
        lambda im: im.putpixel_mode((0, 0), 1),
        lambda im: im.putdata_formatted([1, 2, 3]),
        lambda im: im.apply_transparency(),
        lambda im: im.save(io.BytesIO(), "PNG"),
        lambda im: im.load(),
        lambda im: im.verify(),
        lambda im: im.tobitmap(),
    ]

    def body(index):
        try:
            barrier.wait()
            for _ in range(5):
                if receiver is not None and index % 2:
                    try:
                        others[(index // 2) % len(others)](receiver)
                    except Exception as e:  # noqa: BLE001
                        if type(e).__name__ in SUSPICIOUS:
                            errors.append(describe_exception(e))
                try:
                    if case["kind"] == "property":
                        getattr(receiver, name)
                    elif case["kind"] == "method":
                        getattr(receiver, name)(*args, **kwargs)
                    elif case["kind"] == "classmethod":
                        getattr(core.Image, name)(*args, **kwargs)
                    if receiver is not None:
                        receiver.size
                        receiver.tobytes_unpacked()
                        # Clones share the lazy caches of their source:
                        # fill them from several threads at once.
                        clone = receiver.copy()
                        clone.load()
                        clone.resize((2, 3), 3, None).tobytes_unpacked()
                        clone.getpixel_formatted((0, 0))
                except Exception as e:  # noqa: BLE001
                    if type(e).__name__ in SUSPICIOUS:
                        errors.append(describe_exception(e))
        except BaseException as e:  # noqa: BLE001
            errors.append(describe_exception(e))

    ts = [threading.Thread(target=body, args=(i,)) for i in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    if errors:
        return {"exc": errors[0]}
    return {"ok": "threads"}


def _exercise(im):
    import vellum._core as core

    if isinstance(im, core.ImageDraw):
        # What a drawing holds must read back as an image of its mode.
        im = im.image
    if not isinstance(im, core.Image):
        return
    try:
        im.size
        im.mode
        repr(im)
        b = im.tobytes_unpacked()
        len(b)
    except (ValueError, OSError, MemoryError, TypeError, IndexError, OverflowError, RuntimeError, KeyError,
            EOFError, ZeroDivisionError, NotImplementedError, AssertionError) as e:
        if type(e).__name__ in SUSPICIOUS:
            raise


def worker_main():
    import faulthandler

    faulthandler.enable()
    limit = int(os.environ.get("FZ3_AS_LIMIT", "0"))
    if limit:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    sys.setrecursionlimit(10000)
    import vellum._core as core

    factories = value_factories()
    out = sys.stdout
    for line in sys.stdin:
        case = json.loads(line)
        try:
            outcome = run_call(core, factories, make_classes, case)
        except BaseException as e:  # the driver's own failure building values
            outcome = {"driver": repr(e)[:300]}
        out.write(json.dumps(outcome) + "\n")
        out.flush()


# ---------------------------------------------------------------------------------------------
# Parent


class Worker:
    def __init__(self, env, stderr_path):
        self.stderr_path = stderr_path
        self.stderr = open(stderr_path, "w+b")
        # Relative paths among the values are written inside a scratch directory.
        cwd = "/tmp/fz3_fuzz_cwd"
        os.makedirs(cwd, exist_ok=True)
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.stderr, env=env, text=True, bufsize=1,
                                     cwd=cwd)
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.proc.stdout, selectors.EVENT_READ)

    def call(self, case, timeout):
        try:
            self.proc.stdin.write(json.dumps(case) + "\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            return {"crash": self._death()}
        if not self.sel.select(timeout):
            self.kill()
            return {"hang": timeout}
        line = self.proc.stdout.readline()
        if not line:
            return {"crash": self._death()}
        return json.loads(line)

    def _death(self):
        try:
            rc = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.kill()
            rc = "killed"
        self.stderr.flush()
        self.stderr.seek(0)
        tail = self.stderr.read()[-4000:].decode("utf-8", "replace")
        return {"rc": rc, "stderr": tail}

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()  # the worker this driver started, by its own handle
            self.proc.wait()

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.kill()
        self.stderr.close()


def make_case(rng, target, keys, threaded=False):
    name, kind, params = target
    family = RECEIVERS_BY_CLASS.get(name.split(".")[0], RECEIVERS)
    receiver = rng.choice(family) if kind in ("method", "property") else None
    case = {"target": name, "kind": kind, "receiver": receiver, "args": [], "kwargs": []}
    if kind == "property":
        return case
    n = len(params)
    # Mostly the right number of arguments; sometimes fewer or more.
    r = rng.random()
    if r < 0.75:
        npos = n
    elif r < 0.85:
        npos = max(0, n - 1)
    elif r < 0.9:
        npos = n + 1
    else:
        npos = rng.randint(0, n)
    def pick(i):
        # Mostly a value near what the parameter takes, so that calls get
        # past the conversions into the core; otherwise anything, now and
        # then a generated structure or, for a file, a mutated file.
        r = rng.random()
        if i < n and params[i] == "fp" and (r < 0.4 or kind == "decode"):
            return f"mut:{rng.choice(ENCODED_SAMPLES)}:{rng.randrange(10**9)}"
        if r < 0.1:
            return f"rand:{rng.randrange(10**9)}"
        if i < n and rng.random() < 0.6:
            near = PARAM_VALUES.get(params[i])
            if near:
                return rng.choice(near)
        return rng.choice(keys)

    case["args"] = [pick(i) for i in range(npos)]
    if n > npos and rng.random() < 0.5:
        # The rest by keyword.
        case["kwargs"] = [(p, pick(npos + j)) for j, p in enumerate(params[npos:]) if rng.random() < 0.8]
    r = rng.random()
    if r < 0.02:
        case["kwargs"].append((rng.choice(["no_such_kw", "\ud800", "a\x00b", ""]), "int:1"))
    elif r < 0.04 and npos and params:
        case["kwargs"].append((params[0], "int:1"))  # a second value for the first argument
    if threaded and kind in ("method", "property", "classmethod"):
        case["threads"] = 4
    return case


EXTREME_SIZES = ["size:4294967295x0", "size:0x4294967295", "size:4294967295x1", "size:1x4294967295",
                 "size:2147483648x2147483648", "size:268435456x1", "size:4294967295x4294967295", "size:65537x4097",
                 "size:65536x65536"]
SMALL_SIZES = EXTREME_SIZES + ["tuple:2", "tuple:2zero", "tuple:2neg", "tuple:2huge", "tuple:2limit", "tuple:2wide", "tuple:2tall",
               "tuple:sub", "tuple:2big", "tuple:1", "tuple:3", "tuple:2floats", "size:1x1", "size:0x5",
               "size:3x1", "size:1x65536", "size:65536x1", "size:46341x46341", "size:16384x16385"]
RESAMPLES = ["int:0", "int:1", "int:2", "int:3", "int:4", "int:5", "int:7", "int:-1", "None", "str:'NEAREST'",
             "str:'BICUBIC'", "str:'BILINEAR'", "str:'LANCZOS'", "str:'BOX'", "str:'HAMMING'", "str:'nearest'"]
MODE_STRS = [f"str:{m!r}" for m in MODES] + ["str:''", "str:'BGR'", "str:'RGBA;16B'", "str:'\\ud800'", "str:long"]
FLOATS = ["float:0.0", "float:0.5", "float:1.5", "float:-1.5", "float:90.0", "float:-90.0", "float:nan",
          "float:inf", "float:1e308", "float:359.9999999", "float:1e10", "int:45", "int:-720", "int:1"]
TRANSFORM_DATA = ["tuple:4box", "tuple:4boxrev", "tuple:4boxbig", "tuple:4boxhuge", "tuple:4boxnan", "tuple:4boxinf",
                  "tuple:4boxf", "tuple:6affine", "tuple:6zero", "tuple:6huge", "tuple:6nan", "tuple:8quad",
                  "tuple:8nan", "tuple:8persp", "tuple:mesh", "tuple:meshbad", "list:8", "tuple:7", "tuple:2"]
PARAM_VALUES = {
    "size": SMALL_SIZES,
    "resample": RESAMPLES,
    "mode": MODE_STRS,
    "rawmode": MODE_STRS + ["str:'RGB;L'", "str:'RGBA'", "str:'BGR;16'"],
    "box_coords": ["None", "tuple:4boxedge", "tuple:4boxmax", "tuple:4boxfar", "tuple:4box", "tuple:4boxrev", "tuple:4boxbig", "tuple:4boxhuge", "tuple:4boxnan",
                   "tuple:4boxinf", "tuple:4boxf", "list:4", "tuple:3", "tuple:5"],
    "angle": FLOATS,
    "sigma": FLOATS,
    "scale": FLOATS,
    "offset": FLOATS,
    "expand": ["None", "True", "False", "int:1", "int:0", "obj:BadBool", "float:nan"],
    "center": ["None", "tuple:2", "tuple:2nan", "tuple:2inf", "tuple:1", "list:2", "tuple:2big", "int:0"],
    "translate": ["None", "tuple:2", "tuple:2nan", "tuple:2inf", "tuple:1", "list:2", "tuple:2huge", "int:0"],
    "fillcolor": ["None", "int:0", "int:255", "int:-1", "int:4294967296", "tuple:3", "tuple:4", "tuple:4big",
                  "str:'red'", "str:'#ff0000'", "str:'hsv(1e400,0%,0%)'", "tuple:2", "list:3", "float:0.5"],
    "fill": ["None", "int:0", "int:1", "int:2", "int:-1", "int:255", "tuple:3"],
    "method": ["int:0", "int:1", "int:2", "int:3", "int:4", "int:5", "int:6", "int:7", "int:-1",
               "str:'ROTATE_90'", "str:'TRANSPOSE'", "str:'EXTENT'", "str:'MESH'", "str:''"],
    "data": TRANSFORM_DATA + ["bytes:all", "bytes:odd7", "bytes:big", "list:ints1000", "list:floats",
                              "list:tuples", "list:mixed", "list:bigints", "tuple:255s", "range:5", "list:shrink",
                              "list:poke", "obj:HugeLen"],
    "factor": ["int:1", "int:2", "int:3", "int:0", "int:-1", "int:4294967296", "tuple:2", "tuple:2big",
               "int:2147483648", "int:4294967295", "int:65536", "int:65537", "int:16777217"] + EXTREME_SIZES + [
               "tuple:2zero", "list:2", "tuple:2floats", "float:1.5"],
    "xy": EXTREME_SIZES + ["tuple:2zero", "tuple:2", "tuple:2big", "tuple:2neg", "tuple:2wide", "size:3x1", "size:1x65536",
           "tuple:sub", "list:2"],
    "value": ["int:0", "int:1", "int:300", "int:-5", "int:65536", "int:2147483648", "float:0.5", "float:nan",
              "tuple:1", "tuple:2", "tuple:3", "tuple:4", "tuple:5", "tuple:1float", "tuple:1big", "tuple:4big",
              "tuple:nested1", "list:3", "str:'red'"],
    "color": ["None", "int:0", "int:255", "int:300", "int:-5", "int:70000", "tuple:1", "tuple:2", "tuple:3",
              "tuple:4", "tuple:4big", "float:0.5", "float:nan", "float:1e39", "str:'red'", "str:'#12'",
              "str:'rgb(999999999999999999999,0,0)'", "str:'hsl(360,100%,50%)'", "tuple:nested1"],
    "frame": ["int:0", "int:1", "int:-1", "int:4294967296", "True"],
    "fp": ["str:'/tmp/fz3_fuzz_out.png'", "str:'x.bmp'", "str:'/tmp'", "str:'/nonexistent/dir/x.png'",
           "str:'a\\x00b'", "bytes:bytespath", "bytes:nulpath", "pathlike:str", "pathlike:bytes",
           "obj:ReadPng", "obj:ReadRaises", "obj:ReadStr", "obj:ReadInt", "obj:ReadBadLen", "obj:ReadPoke",
           "obj:ReadHugeSeq", "obj:SeekRaises", "obj:WriteRaises", "obj:WriteZero", "obj:WriteNeg",
           "obj:WriteOne", "obj:WriteHuge", "obj:WriteFloat", "obj:WriteIntSub", "obj:WritePoke", "obj:NoRead",
           "obj:BadFspath", "obj:WrongFspath", "obj:BytesFspath", "obj:NulFspath", "str:longpath"],
    "format": ["str:'PNG'", "str:'BMP'", "str:'png'", "str:'JPEG'", "str:'GIF'", "str:'TIFF'", "str:'WEBP'",
               "str:'ICO'", "str:'AVIF'", "str:'PPM'", "None", "str:''", "str:'\\ud800'"],
    "formats": ["None", "list:strs", "tuple:strs", "list:badstrs", "str:'PNG'", "list:empty", "obj:BadIter"],
    "decoder_name": ["str:'raw'", "None", "str:'jpeg'", "str:''"],
    "encoder_name": ["str:'raw'", "str:'jpeg'", "str:''"],
    "args": ["tuple:empty", "tuple:strs", "list:strs", "list:empty", "tuple:mixed", "obj:HugeLen"],
    "im": ["image:self", "holder:self", "obj:SeekEOF", "obj:SeekForever", "obj:SeekValue", "obj:MinFrameBad",
           "obj:MinFrameProp", "obj:SeekNotCallable", "obj:SeekProp", "iterator:self"],
}


# Parameters of the drawing and font methods.
DRAW_XY = ["tuple:4box", "tuple:4boxrev", "tuple:4boxbig", "tuple:4boxhuge", "tuple:4boxnan", "tuple:4boxinf",
           "tuple:4boxf", "tuple:pts", "list:flatpts", "tuple:ptsfar", "tuple:ptsnan", "tuple:2", "tuple:2floats",
           "tuple:2nan", "tuple:2big", "tuple:nested2", "list:4", "tuple:3", "tuple:5"]
FONTS = FONT_RECEIVERS + ["vlmfont:default", "None", "int:1", "str:'RGB'"]
TEXTS = ["str:''", "str:'RGB'", "str:'a\\x00b'", "str:'\\ud800'", "str:'é'", "str:long", "bytes:abc", "bytes:all",
         "None", "int:5", "obj:BadStr", "obj:WrongStr", "obj:PokeStr"] + [
    f"text:{t}" for t in ("lines", "trailing", "nul", "mixed", "spaces", "rtl", "long", "manylines", "latin1")]
ANCHORS = ["None", "str:''", "str:'L'", "str:'RGB'", "str:'\\ud800'"] + [
    f"str:{a!r}" for a in ("la", "mm", "rs", "ld", "mb", "xx", "lt", "rd")]
STROKES = ["float:0.0", "float:0.5", "float:1.5", "float:-1.5", "float:nan", "float:inf", "float:1e10", "int:3",
           "int:-1", "int:70000", "None", "obj:BadFloat", "obj:NanFloat"]
DRAW_WIDTHS = ["int:0", "int:1", "int:3", "int:-1", "int:255", "int:2147483648", "int:4294967296", "None",
               "float:1.5", "obj:HugeIndex", "obj:BadIndex"]
for key in DRAW_XY:
    if key not in PARAM_VALUES["xy"]:
        PARAM_VALUES["xy"].append(key)
PARAM_VALUES["fill"] += ["tuple:4", "tuple:2", "str:'red'", "float:nan", "tuple:4big", "int:70000"]
PARAM_VALUES.update({
    "text": TEXTS,
    "font": FONTS,
    "anchor": ANCHORS,
    "stroke_width": STROKES,
    "spacing": ["int:4", "int:0", "int:-100", "int:2147483647", "int:-2147483648", "int:4294967296", "None",
                "float:1.5"],
    "align": ["str:'left'", "str:'center'", "str:'right'", "str:'justify'", "str:''", "None", "int:1"],
    "outline": PARAM_VALUES["fill"],
    "width": DRAW_WIDTHS,
    "radius": FLOATS + ["int:2147483647", "int:-2147483648", "float:-0.0", "float:-inf"],
    "start": FLOATS,
    "end": FLOATS,
    "rotation": FLOATS,
    "n_sides": ["int:3", "int:2", "int:0", "int:-1", "int:1000000", "int:4294967296", "float:1.5"],
    "bounding_circle": ["tuple:circle", "tuple:circlebad", "tuple:3", "tuple:2", "list:3", "None"],
    "bitmap": [f"mask:{m}" for m in ("1", "L", "RGBA", "RGBa", "LA", "P", "I;16", "empty", "huge")] + [
        "image:self", "holder:RGB", "None"],
    "shape": ["outline:empty", "outline:path", "None", "int:1"],
    "joint": ["None", "str:'curve'", "str:''", "int:1"],
    "font_size": ["None", "float:0.0", "float:-1.5", "float:nan", "float:1e10", "int:12", "int:100000"],
    "embedded_color": ["False", "True", "None", "int:1", "obj:BadBool"],
    "direction": ["None", "str:'ltr'", "str:''"],
    "features": ["None", "list:strs", "list:empty", "int:5", "obj:BadIter"],
    "language": ["None", "str:'en'", "str:''"],
    "orientation": ["int:0", "int:1", "int:2", "int:7", "int:-1", "None"],
    "axes": ["list:axes", "list:empty", "list:floats", "list:1", "None", "obj:HugeLen"],
    "name": ["str:''", "str:'Bold'", "bytes:abc", "None", "int:0"],
    "instance_index": ["int:0", "int:1", "int:-1", "int:2147483648"],
    "index": ["int:0", "int:1", "int:-1", "int:65536", "int:2147483648", "None"],
    "encoding": ["str:''", "str:'unic'", "str:'symb'", "str:'xxxx'", "str:'a\\x00b'", "None"],
    "layout_engine": ["None", "int:0", "int:1", "int:2"],
    "ink": ["None", "int:0", "int:-1", "int:4294967296", "int:16777215"],
    "filename": ["str:'/nonexistent/dir/x.pil'", "str:'/tmp'", "str:'a\\x00b'", "bytes:abc", "None"],
    "font_bytes": ["None", "bytes:abc", "bytes:all", "bytes:png"],
    "im": PARAM_VALUES["im"] + ["image:new:RGB:3x2", "image:new:L:0x0", "image:new:I;16:1x5", "image:new:P:1x1"],
})
PARAM_VALUES["size"] = PARAM_VALUES["size"] + ["int:10", "float:0.5", "float:nan", "int:0", "int:-1", "float:1e10"]

SANITIZER_NOISE = {"range:big", "obj:HugeLen", "obj:ReadHugeSeq"}


def repro_line(case):
    return f"python3 fuzz/python_api_fuzz.py --repro '{json.dumps(case)}'"


def classify(outcome):
    if "crash" in outcome:
        return "crash"
    if "hang" in outcome:
        return "hang"
    if "driver" in outcome:
        return "driver"
    if "refleak" in outcome:
        return "refleak"
    exc = outcome.get("exc")
    if exc and exc["msg"] in DOCUMENTED_SYSTEM_ERRORS:
        exc = None
    if exc:
        if exc["type"] in SUSPICIOUS or (exc["type"] == "Exception" and exc["module"] == "builtins"):
            return "bad-exception"
        # MemoryError() without text is the interpreter's own wording.
        if exc["msg"] == "" and exc["type"] not in ("StopIteration", "KeyError", "EOFError", "MemoryError"):
            return "empty-message"
        after = exc.get("after")
        if after and after["type"] in SUSPICIOUS:
            return "bad-exception"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--worker", action="store_true")
    ap.add_argument("--repro")
    ap.add_argument("--leak", action="store_true")
    ap.add_argument("--calls-per-target", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=20.0)
    ap.add_argument("--only", help="comma-separated target names")
    ap.add_argument("--preload", help="LD_PRELOAD for the worker (a sanitizer runtime)")
    ap.add_argument("--as-limit-gb", type=float, default=6.0, help="address-space limit of the worker")
    ap.add_argument("--report", default="/tmp/fz3_python_fuzz_report.jsonl")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--threads", action="store_true", help="each call from four threads on one receiver")
    ap.add_argument("--shard", type=int, default=0)
    a = ap.parse_args()
    if a.worker:
        return worker_main()

    env = dict(os.environ)
    # Workers run in a scratch directory: a relative search path must not
    # change meaning there.
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env["PYTHONPATH"].split(os.pathsep))
    if a.preload and os.environ.get("LD_PRELOAD") != a.preload:
        # The driver imports _core itself to list the targets: the sanitizer
        # runtime has to come first in this process as well.
        env["LD_PRELOAD"] = a.preload
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:allocator_may_return_null=1")
        # Undefined behaviour is reported and the run goes on by default:
        # stop at the first report so that it is seen as a crash.
        env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:abort_on_error=1:print_stacktrace=1")
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    if a.preload:
        env["LD_PRELOAD"] = a.preload
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:allocator_may_return_null=1")
    elif a.as_limit_gb:
        env["FZ3_AS_LIMIT"] = str(int(a.as_limit_gb * 2**30))
    stderr_path = f"/tmp/fz3_fuzz_worker_{os.getpid()}.stderr"

    if a.repro:
        case = json.loads(a.repro)
        w = Worker(env, stderr_path)
        outcome = w.call(case, a.timeout)
        w.close()
        print(json.dumps(outcome, indent=1))
        return 1 if classify(outcome) else 0

    if a.leak:
        return leak_main(a, env, stderr_path)

    import vellum._core as core

    targets = enumerate_targets(core)
    if a.only:
        wanted = set(a.only.split(","))
        targets = [t for t in targets if t[0] in wanted]
    keys = sorted(value_factories())
    if a.preload:
        # Values whose whole point is a reported length no memory can hold:
        # the release build answers MemoryError (as tuple() does), but the
        # sanitizer's operator new aborts on such a request instead of
        # throwing, so they would only be noise here.
        for table in [keys] + list(PARAM_VALUES.values()):
            table[:] = [key for key in table if key not in SANITIZER_NOISE]
    rng = random.Random(a.seed)
    cases = []
    for t in targets:
        cases.extend(make_case(rng, t, keys, a.threads) for _ in range(a.calls_per_target))
    rng.shuffle(cases)
    if a.jobs > 1:
        cases = cases[a.shard::a.jobs]
    print(f"{len(targets)} targets, {len(cases)} calls, {len(keys)} pool values", flush=True)

    w = Worker(env, stderr_path)
    counts = collections.Counter()
    per_target = collections.Counter()
    seen = set()
    findings = []
    t0 = time.time()
    with open(a.report, "w") as report:
        for i, case in enumerate(cases):
            outcome = w.call(case, a.timeout)
            per_target[case["target"]] += 1
            if outcome.get("skip"):
                counts["skipped"] += 1
                continue
            counts["calls"] += 1
            counts["ok" if "ok" in outcome else "raised"] += 1 if ("ok" in outcome or "exc" in outcome) else 0
            kind = classify(outcome)
            if kind in ("crash", "hang"):
                w.close()
                w = Worker(env, stderr_path)
            if kind:
                counts[kind] += 1
                exc = outcome.get("exc", {})
                sig = (kind, case["target"], exc.get("type"), exc.get("msg", "")[:60])
                rec = {"kind": kind, "case": case, "outcome": outcome}
                report.write(json.dumps(rec) + "\n")
                report.flush()
                if sig not in seen:
                    seen.add(sig)
                    findings.append(rec)
                    print(f"[{kind}] {case['target']} {json.dumps(outcome)[:600]}\n    {repro_line(case)}",
                          flush=True)
            if (i + 1) % 2000 == 0:
                print(f"... {i + 1}/{len(cases)} in {time.time() - t0:.0f}s {dict(counts)}", flush=True)
    w.close()
    print(f"done: {dict(counts)} in {time.time() - t0:.0f}s; {len(findings)} distinct findings; log {a.report}")
    return 1 if findings else 0


def leak_main(a, env, stderr_path):
    """Repeats calls with a large argument and watches the worker's RSS."""
    code = r'''
import gc, json, sys, resource
sys.path.insert(0, %r)
import python_api_fuzz as f
import vellum._core as core
fac = f.value_factories()
def rss():
    with open("/proc/self/statm") as s:
        return int(s.read().split()[1]) * 4096
case = json.loads(sys.argv[1])
for _ in range(50):
    f.run_call(core, fac, f.make_classes, case)
gc.collect()
before = rss()
for _ in range(int(sys.argv[2])):
    f.run_call(core, fac, f.make_classes, case)
gc.collect()
print(json.dumps({"growth": rss() - before}))
''' % os.path.dirname(os.path.abspath(__file__))
    import vellum._core as core

    targets = enumerate_targets(core)
    if a.only:
        wanted = set(a.only.split(","))
        targets = [t for t in targets if t[0] in wanted]
    rng = random.Random(a.seed)
    # Large values make a leaked reference or buffer visible in RSS.
    big = ["bytes:big", "list:ints1000", "str:long", "obj:ReadPng", "obj:WriteOne", "obj:BadLen", "obj:BadIndex",
           "tuple:2", "tuple:4box", "obj:PokeIndex", "image:new:RGB:3x2", "holder:RGB", "list:mixed", "None"]
    bad = 0
    for t in targets:
        for _ in range(3):
            case = make_case(rng, t, big)
            try:
                r = subprocess.run([sys.executable, "-c", code, json.dumps(case), "400"], env=env,
                                   capture_output=True, text=True, timeout=300)
            except subprocess.TimeoutExpired:
                print(f"[leak-timeout] {t[0]} {json.dumps(case)}")
                continue
            if r.returncode != 0:
                print(f"[leak-run-failed] {t[0]} rc={r.returncode} {r.stderr[-500:]}")
                bad += 1
                continue
            growth = json.loads(r.stdout.strip().splitlines()[-1])["growth"]
            flag = growth > 8 * 2**20
            if flag:
                bad += 1
            print(f"{'[LEAK] ' if flag else ''}{t[0]}: {growth / 2**20:.1f} MiB over 400 calls  {json.dumps(case)}",
                  flush=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
