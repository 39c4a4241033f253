"""Shapes queued one after another on one ImageDraw: each call's new image takes
over the previous one's unused pending state, so an image handed out between
calls (`draw.image`), loaded or not, must keep showing the shapes queued before
it, and the final image must hold every shape, on both backends."""

import pytest

from simd_differential import cpu_and_simd


def queue_with_snapshots(core, mode, ink):
    im = core.Image.new(mode, (24, 6), 0)
    d = core.ImageDraw(im)
    snaps = []
    for k in range(6):
        d.rectangle((k * 4, 0, k * 4 + 1, 1), ink, None, 1)
        d.line([(k * 4, 3), (k * 4 + 2, 3)], ink, 1)
        d.polygon([(k * 4, 4), (k * 4 + 2, 4), (k * 4, 5)], ink, None, 1)
        d.point([(k * 4 + 3, 5)], ink)
        d.ellipse((k * 4, 0, k * 4 + 3, 3), None, ink, 1)
        snap = d.image
        if k % 2:
            snap.load()  # a loaded snapshot and an unloaded one
        snaps.append(snap)
    return im, d, snaps


def one_pass(core, mode, ink, shapes):
    d = core.ImageDraw(core.Image.new(mode, (24, 6), 0))
    for k in range(shapes):
        d.rectangle((k * 4, 0, k * 4 + 1, 1), ink, None, 1)
        d.line([(k * 4, 3), (k * 4 + 2, 3)], ink, 1)
        d.polygon([(k * 4, 4), (k * 4 + 2, 4), (k * 4, 5)], ink, None, 1)
        d.point([(k * 4 + 3, 5)], ink)
        d.ellipse((k * 4, 0, k * 4 + 3, 3), None, ink, 1)
    return d.image.tobytes_unpacked()


@pytest.mark.parametrize("mode, ink", [("L", 200), ("RGB", (9, 80, 200)), ("P", 3)])
@pytest.mark.parametrize("backend", ["cpu", "simd"])
def test_images_handed_out_between_calls_keep_their_shapes(core, mode, ink, backend):
    (core.enable_backend if backend == "simd" else core.disable_backend)("simd")
    try:
        im, d, snaps = queue_with_snapshots(core, mode, ink)
        for k, snap in enumerate(snaps):
            assert snap.tobytes_unpacked() == one_pass(core, mode, ink, k + 1), k
        assert d.image.tobytes_unpacked() == one_pass(core, mode, ink, 6)
        assert im.tobytes_unpacked() == core.Image.new(mode, (24, 6), 0).tobytes_unpacked()  # the source is never drawn on
    finally:
        core.disable_backend("simd")


def test_queued_shapes_agree_between_backends(core):
    def build():
        _, d, snaps = queue_with_snapshots(core, "L", 170)
        out = d.image
        out.load()
        return out

    cpu_and_simd(core, build)
