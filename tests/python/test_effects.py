"""effect_spread and effect_noise_from_size: the draws of the process random
generator, checked in fresh processes against a generator and the two producers
written here from their rules."""

import os
import subprocess
import sys

import pytest

from effect_model import Rng, noise_ref
from fork_race import run_fork_race


def spread_ref(rng, w, h, d):
    m = list(range(w * h))
    if d == 0:
        return m
    for y in range(h):
        for x in range(w):
            dx = rng.draw() % d
            dy = rng.draw() % d
            u, v = x + dx - d // 2, y + dy - d // 2
            if 0 <= u < w and 0 <= v < h:
                m[v * w + u] = y * w + x
                m[y * w + x] = v * w + u
    return m


def fresh(script):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", "from vellum import _core\n" + script], capture_output=True, text=True,
                         env=env)
    assert run.returncode == 0, run.stderr
    return eval(run.stdout)


def test_generator_sequence():
    rng = Rng()
    assert [rng.draw() for _ in range(6)] == [16807, 282475249, 1622650073, 984943658, 1144108930, 470211272]


def test_first_noise_pixels_of_a_fresh_process():
    assert fresh("print(list(_core.Image.effect_noise_from_size((1, 1), 10).tobytes_unpacked()))") == [144]
    assert fresh("print(list(_core.Image.effect_noise_from_size((1, 1), 50).tobytes_unpacked()))") == [208]
    rng = Rng()
    assert noise_ref(rng, 1, 1, 10) == [144]
    assert rng.state == 984943658  # the first pair was rejected, the second used


SEQUENCE = r"""
w, h = 5, 4
base = _core.Image.frombytes("L", (w, h), bytes(range(10, 10 + w * h)))
out = []
out.append(list(_core.Image.effect_noise_from_size((1, 1), 10).tobytes_unpacked()))
for d in (3, 0, 1, 2, 7):
    out.append(list(base.effect_spread(d).tobytes_unpacked()))
out.append(list(_core.Image.effect_noise_from_size((3, 2), 50).tobytes_unpacked()))
out.append(list(_core.Image.effect_noise_from_size((3, 2), 0).tobytes_unpacked()))
out.append(list(_core.Image.effect_noise_from_size((0, 2), 9).tobytes_unpacked()))
out.append(list(_core.Image.effect_noise_from_size((4, 1), 200).tobytes_unpacked()))
print(out)
"""


def test_a_sequence_of_effects_draws_in_order():
    got = fresh(SEQUENCE)
    rng = Rng()
    w, h = 5, 4
    base = list(range(10, 10 + w * h))
    want = [noise_ref(rng, 1, 1, 10)]
    for d in (3, 0, 1, 2, 7):
        m = spread_ref(rng, w, h, d)
        want.append([base[m[i]] for i in range(w * h)])
    want += [noise_ref(rng, 3, 2, 50), noise_ref(rng, 3, 2, 0), [], noise_ref(rng, 4, 1, 200)]
    assert got == want
    assert got[2] == base and got[3] == base  # distance 0 and 1 move nothing
    assert got[-3] == [128] * 6


def test_noise_split_in_two_equals_one_image_of_twice_the_height():
    halves = fresh("""
a = _core.Image.effect_noise_from_size((6, 3), 40).tobytes_unpacked()
b = _core.Image.effect_noise_from_size((6, 3), 40).tobytes_unpacked()
print([list(a), list(b)])
""")
    whole = fresh("print(list(_core.Image.effect_noise_from_size((6, 6), 40).tobytes_unpacked()))")
    assert halves[0] != halves[1]
    assert halves[0] + halves[1] == whole


def test_spread_keeps_the_layout_of_every_mode():
    got = fresh(r"""
import struct
out = {}
for mode, data in (("RGB", bytes(range(36))), ("RGBA", bytes(range(48))), ("LA", bytes(range(24))),
                   ("I;16", struct.pack("<12H", *[1000 * i + 7 for i in range(12)]))):
    r = _core.Image.frombytes(mode, (4, 3), data).effect_spread(3)
    out[mode] = (r.mode, list(r.tobytes_unpacked()))
print(out)
""")
    import struct
    rng = Rng()
    for mode, bpp in (("RGB", 3), ("RGBA", 4), ("LA", 2), ("I;16", 2)):
        m = spread_ref(rng, 4, 3, 3)
        if mode == "I;16":
            samples = [1000 * i + 7 for i in range(12)]
            expected = list(struct.pack("<12H", *[samples[m[i]] for i in range(12)]))
        else:
            expected = [m[i] * bpp + k for i in range(12) for k in range(bpp)]
        assert got[mode] == (mode, expected), mode


def test_spread_distance_limits(core):
    im = core.Image.new("L", (3, 3))
    with pytest.raises(ValueError, match="^effect_spread distance is too large$"):
        im.effect_spread(2 ** 31).tobytes_unpacked()
    with pytest.raises(OverflowError):
        im.effect_spread(2 ** 32)
    with pytest.raises((OverflowError, ValueError)):
        im.effect_spread(-1)
    empty = core.Image.new("L", (0, 3)).effect_spread(2 ** 31)
    assert empty.size == (0, 3) and empty.tobytes_unpacked() == b""


@pytest.mark.forks_with_threads
@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_fork_while_another_thread_draws():
    # A child forked while another thread holds the generator must still draw.
    # Everything built on first use exists before the second thread starts; the
    # forks then race only with the draws.
    run_fork_race(setup="_core.Image.effect_noise_from_size((2, 2), 5).tobytes_unpacked()",
                  churn="_core.Image.effect_noise_from_size((300, 200), 20).tobytes_unpacked()",
                  child="_core.Image.effect_noise_from_size((2, 2), 5).tobytes_unpacked()", forks=15, timeout=60)
