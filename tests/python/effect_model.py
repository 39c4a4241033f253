"""The process random generator and the noise rule written here from their
rules, for the tests of the noise effect on every backend."""

import math
import struct


class Rng:
    def __init__(self, state=1):
        self.state = state

    def draw(self):
        self.state = self.state * 16807 % 2147483647
        return self.state


def noise_ref(rng, w, h, sigma):
    s = struct_f32(sigma)
    c = 2.0 / 2147483647.0
    out = []
    for _ in range(w * h):
        while True:
            p = rng.draw() * c - 1.0
            q = rng.draw() * c - 1.0
            r = p * p + q * q
            if r < 1.0:
                break
        y = math.sqrt(math.log(r) * -2.0 / r) * p * s + 128.0
        out.append(0 if not y > 0 else 255 if y >= 255 else int(y))
    return out


def struct_f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]
