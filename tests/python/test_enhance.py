"""Enhancement methods of Image (brightness, contrast, colour, sharpness): the
worked examples, the modes refused, what each storage comes back as, and the
same bytes whatever the number of threads."""

import math
import os
import subprocess
import sys

import pytest


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


INF = math.inf
NAN = math.nan

# (method, mode, size, input bytes, factor, expected bytes)
EXAMPLES = [
    # brightness: trunc(clamp(v * f)); 100 * 0.57 is just under 57
    ("enhance_brightness", "L", (1, 1), [100], 0.57, [56]),
    ("enhance_brightness", "L", (1, 1), [100], 0.29, [28]),
    ("enhance_brightness", "L", (2, 1), [200, 0], 2.0, [255, 0]),
    ("enhance_brightness", "L", (2, 1), [200, 3], -0.5, [0, 0]),
    ("enhance_brightness", "L", (2, 1), [200, 0], INF, [255, 0]),
    ("enhance_brightness", "L", (2, 1), [200, 0], NAN, [0, 0]),
    ("enhance_brightness", "RGBA", (1, 1), [10, 20, 30, 40], 0.0, [0, 0, 0, 40]),
    ("enhance_brightness", "LA", (1, 1), [200, 77], 0.5, [100, 77]),
    ("enhance_brightness", "CMYK", (1, 1), [10, 20, 30, 40], 0.5, [5, 10, 15, 20]),
    # contrast: mean of the rounded grey, m = trunc(s / n + 0.5)
    ("enhance_contrast", "L", (2, 1), [0, 200], 0.57, [43, 157]),
    ("enhance_contrast", "L", (2, 1), [0, 200], 0.5, [50, 150]),
    ("enhance_contrast", "L", (2, 1), [0, 200], 0.0, [100, 100]),
    ("enhance_contrast", "L", (2, 1), [0, 200], 2.0, [0, 255]),
    ("enhance_contrast", "L", (2, 1), [0, 200], -1.0, [200, 0]),
    ("enhance_contrast", "L", (2, 1), [0, 1], 0.0, [1, 1]),
    ("enhance_contrast", "L", (3, 1), [0, 0, 1], 0.0, [0, 0, 0]),
    ("enhance_contrast", "RGB", (1, 1), [255, 0, 0], 0.5, [165, 38, 38]),
    ("enhance_contrast", "RGBA", (2, 1), [0, 0, 0, 0, 200, 200, 200, 255], 0.0, [100, 100, 100, 0, 100, 100, 100, 255]),
    ("enhance_contrast", "CMYK", (2, 1), [0, 0, 0, 0, 100, 0, 0, 255], 0.5, [0, 0, 0, 63, 50, 0, 0, 191]),
    # colour saturation: g + (v - g) f around the pixel's rounded grey
    ("enhance_color", "RGB", (1, 1), [200, 100, 50], 0.5, [162, 112, 87]),
    ("enhance_color", "RGB", (1, 1), [200, 100, 50], 2.0, [255, 76, 0]),
    ("enhance_color", "RGB", (1, 1), [200, 100, 50], 0.0, [124, 124, 124]),
    ("enhance_color", "RGB", (1, 1), [200, 100, 50], 1.0, [200, 100, 50]),
    ("enhance_color", "LA", (1, 1), [90, 7], 5.0, [90, 7]),
    ("enhance_color", "LA", (1, 1), [90, 7], INF, [0, 7]),
    ("enhance_color", "CMYK", (1, 1), [10, 20, 30, 40], 0.5, [5, 10, 15, 48]),
    ("enhance_color", "CMYK", (1, 1), [10, 20, 30, 40], 0.0, [0, 0, 0, 56]),
    # sharpness: the centre of a 3 x 3 block smooths to 138 (98 for 255 among 0)
    ("enhance_sharpness", "L", (3, 3), [100] * 4 + [200] + [100] * 4, 2.0, [100] * 4 + [255] + [100] * 4),
    ("enhance_sharpness", "L", (3, 3), [100] * 4 + [200] + [100] * 4, 0.5, [100] * 4 + [169] + [100] * 4),
    ("enhance_sharpness", "L", (3, 3), [0] * 4 + [255] + [0] * 4, 0.0, [0] * 4 + [98] + [0] * 4),
    ("enhance_sharpness", "L", (3, 3), [100] * 4 + [200] + [100] * 4, 1.0, [100] * 4 + [200] + [100] * 4),
    # the blend truncates: 0.7 * 3 + 0.3 * 3 is just under 3; f = 0.7 keeps every value
    ("enhance_sharpness", "L", (5, 1), [3, 6, 12, 23, 200], 0.3, [2, 5, 11, 22, 200]),
    ("enhance_sharpness", "L", (5, 1), [3, 6, 12, 23, 200], 0.7, [3, 6, 12, 23, 200]),
    ("enhance_sharpness", "RGBA", (3, 3), [0, 0, 0, 9] * 4 + [255, 255, 255, 50] + [0, 0, 0, 9] * 4, 0.0,
     [0, 0, 0, 9] * 4 + [98, 98, 98, 50] + [0, 0, 0, 9] * 4),
]


@pytest.mark.parametrize("method, mode, size, data, factor, expected", EXAMPLES)
def test_worked_examples(core, method, mode, size, data, factor, expected):
    source = img(core, mode, size, data)
    result = getattr(source, method)(factor)
    assert px(result) == expected
    assert result.mode == mode
    assert px(source) == list(data)  # the source is left alone


REFUSED = [("1", m, "image has wrong mode") for m in ("enhance_brightness", "enhance_sharpness")] + [
    ("P", "enhance_brightness", "image has wrong mode"),
    ("P", "enhance_contrast", "image has wrong mode"),
    ("P", "enhance_color", "image has wrong mode"),
    ("P", "enhance_sharpness", "cannot filter palette images"),
    ("PA", "enhance_sharpness", "image has wrong mode"),
    ("I", "enhance_brightness", "image has wrong mode"),
    ("F", "enhance_contrast", "image has wrong mode"),
    ("I;16", "enhance_color", "image has wrong mode"),
    ("I;16B", "enhance_sharpness", "image has wrong mode"),
]


@pytest.mark.parametrize("mode, method, message", REFUSED)
def test_refused_modes(core, mode, method, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        getattr(core.Image.new(mode, (2, 2)), method)(1.5)


def test_factor_conversion(core):
    im = img(core, "L", (1, 1), [100])
    assert px(im.enhance_brightness(2)) == [200]
    assert px(im.enhance_brightness(factor=True)) == [100]
    with pytest.raises(TypeError):
        im.enhance_contrast("2")
    with pytest.raises(TypeError):
        im.enhance_color()


def test_brightness_copy_and_modes_that_ride_on_rgb(core):
    data = [5, 120, 250] * 4
    for mode in ("RGB", "YCbCr", "HSV"):
        im = img(core, mode, (2, 2), data)
        assert px(im.enhance_brightness(1.0)) == data
        out = im.enhance_color(0.0)
        assert out.mode == mode and len(px(out)) == 12


def test_empty_images_stay_empty(core):
    for method in ("enhance_brightness", "enhance_contrast", "enhance_color", "enhance_sharpness"):
        out = getattr(core.Image.new("RGB", (0, 3)), method)(0.5)
        assert out.size == (0, 3)
        assert px(out) == []


THREADS_SCRIPT = r"""
import hashlib, os, random, sys
if sys.argv[1] == "one":
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
from vellum import _core
rng = random.Random(4)
w, h = 700, 420   # above the size at which rows go to the pool
out = []
for mode, bands in (("RGB", 3), ("RGBA", 4), ("LA", 2), ("CMYK", 4), ("L", 1)):
    im = _core.Image.frombytes(mode, (w, h), bytes(rng.randrange(256) for _ in range(w * h * bands)))
    for f in (0.3, 1.7):
        for m in ("enhance_brightness", "enhance_contrast", "enhance_color", "enhance_sharpness"):
            out.append(hashlib.sha256(getattr(im, m)(f).tobytes_unpacked()).hexdigest())
    out.append(hashlib.sha256(im.point(list(range(255, -1, -1)) * bands).tobytes_unpacked()).hexdigest())
    out.append(hashlib.sha256(im.effect_spread(5).tobytes_unpacked()).hexdigest())
out.append(hashlib.sha256(_core.Image.effect_noise_from_size((w, h), 30).tobytes_unpacked()).hexdigest())
print("\n".join(out))
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 2,
                    reason="needs two CPUs and affinity control")
def test_same_bytes_on_one_and_all_threads(core):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    runs = [subprocess.run([sys.executable, "-c", THREADS_SCRIPT, side], capture_output=True, text=True, env=env,
                           check=True).stdout for side in ("one", "all")]
    assert runs[0] == runs[1]
    assert len(runs[0].split()) == 5 * 10 + 1
