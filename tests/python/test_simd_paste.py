"""The vector backend's paste against the CPU backend: an image pasted at inside,
edge, negative and outside positions, without a mask and through grey, bilevel
and alpha masks, on every mode, gives the same mode, size, palette and bytes run
CPU-only and with "simd" active; the telemetry says which backend ran, and a
refused case falls back with the guard's reason."""

import pytest

from simd_differential import cpu_and_simd, random_image, PAIR_MODES as MODES, PAIR_WIDTHS as WIDTHS, Wrap

MASKS = [None, "1", "L", "LA", "RGBA", "RGBa"]
BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4, "CMYK": 4, "I;16": 2}
GUARD = "exact host semantic control: SIMD image-layout guard for Paste"
# Masked pastes into bilevel and palette images stay on the CPU.
MASK_REFUSED = {"1", "P", "PA"}


def pasted(base, src, box, mask):
    def build():
        out = base.copy()
        out.paste(Wrap(src), box, None if mask is None else Wrap(mask))
        return out

    return build


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_paste_matches_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    base = random_image(core, mode, (width, height), 1)
    sw, sh = max(1, width // 2 + 3), 3
    src = random_image(core, mode, (sw, sh), 2)
    boxes = [(0, 0), (1, 1), (width - 2, height - 2), (-2, -1), (width, 0), (0, -sh)]
    for k, mask_mode in enumerate(MASKS):
        mask = None if mask_mode is None else random_image(core, mask_mode, (sw, sh), 3 + k)
        for box in boxes:
            cpu, record = cpu_and_simd(core, pasted(base, src, box, mask))
            assert cpu[0] == "ok"
            ops = record["operation_telemetry"]
            if mask_mode is not None and mode in MASK_REFUSED:
                assert record["fallback_reason"] == GUARD, (mode, mask_mode)
                continue
            assert record["actual_backend"] == "simd", (mode, mask_mode, box, record)
            path = "native-copy" if mask_mode is None else "vector"
            assert (ops[-1]["operation"], ops[-1]["path"]) == ("Paste", path)
            x, y = box
            cw = max(0, min(width, x + sw) - max(0, x))
            ch = max(0, min(height, y + sh) - max(0, y))
            run = cw * BYTES.get(mode, 1)
            if mode == "I;16":
                blocks, tail = (cw + 7) // 8, 0
            elif mask_mode is None:
                blocks, tail = run // 16 + (run % 16 != 0), run % 16
            else:
                blocks, tail = run // 16 + (run % 16 >= 8) + (run % 8 != 0), run % 8
            # A paste that misses the image records only the path.
            assert ops[-1]["vector_block_count"] == blocks * ch
            assert ops[-1]["scalar_tail_count"] == tail * ch


@pytest.mark.parametrize("mask_mode", [None, "L", "LA"])
def test_a_mask_or_source_smaller_than_stated_limits_the_paste(core, backend_state, mask_mode):
    # The source's and mask's own pipelines make them smaller than the box.
    base = random_image(core, "RGB", (20, 9), 4)
    src = random_image(core, "RGB", (12, 7), 5)
    mask = None if mask_mode is None else random_image(core, mask_mode, (12, 7), 6).crop((0, 0, 8, 5))
    cpu_and_simd(core, pasted(base, src, (3, 1), mask))
    cpu_and_simd(core, pasted(base, src.crop((2, 2, 9, 6)), (-1, 4), mask))


def test_rgba_onto_rgb_without_a_mask(core, backend_state):
    base = random_image(core, "RGB", (33, 5), 7)
    src = random_image(core, "RGBA", (17, 3), 8)
    for box in [(0, 0), (20, 3), (-5, -1)]:
        cpu, record = cpu_and_simd(core, pasted(base, src, box, None))
        assert cpu[1] == "RGB" and record["actual_backend"] == "simd"


def test_examples(core, backend_state):
    core.set_pipeline_telemetry(True)
    core.enable_backend("simd")
    try:
        # 16-bit grey: 65,535 through weight 128 onto 0 gives 32,896.
        base = core.Image.frombytes("I;16", (9, 1), bytes(18))
        out = base.copy()
        out.paste(Wrap(core.Image.frombytes("I;16", (9, 1), b"\xff\xff" * 9)), (0, 0),
                  Wrap(core.Image.frombytes("L", (9, 1), bytes([128] * 9))))
        assert out.tobytes_unpacked() == (32896).to_bytes(2, "little") * 9
        assert core.take_pipeline_telemetry()["actual_backend"] == "simd"
        # Bytes: ((255 - m)·d + m·s + 127) / 255 on every band.
        base = core.Image.frombytes("RGB", (4, 1), bytes([10, 20, 30]) * 4)
        out = base.copy()
        out.paste(Wrap(core.Image.frombytes("RGB", (4, 1), bytes([250, 0, 128]) * 4)), (0, 0),
                  Wrap(core.Image.frombytes("L", (4, 1), bytes([0, 1, 128, 255]))))
        assert out.tobytes_unpacked() == bytes([10, 20, 30, 11, 20, 30, 130, 10, 79, 250, 0, 128])
        # Outside the image nothing changes.
        out = base.copy()
        out.paste(Wrap(core.Image.frombytes("RGB", (2, 1), bytes(6))), (4, 0))
        assert out.tobytes_unpacked() == base.tobytes_unpacked()
        record = core.take_pipeline_telemetry()
        assert record["actual_backend"] == "simd"
        assert record["operation_telemetry"][-1]["vector_block_count"] == 0
    finally:
        core.disable_backend("simd")


def test_the_pasted_images_are_not_changed(core, backend_state):
    base = random_image(core, "L", (17, 5), 9)
    src = random_image(core, "L", (9, 3), 10)
    mask = random_image(core, "L", (9, 3), 11)
    before = (base.tobytes_unpacked(), src.tobytes_unpacked(), mask.tobytes_unpacked())
    cpu_and_simd(core, pasted(base, src, (2, 1), mask))
    assert (base.tobytes_unpacked(), src.tobytes_unpacked(), mask.tobytes_unpacked()) == before


@pytest.mark.parametrize("size", [(262144, 2), (1024, 300)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    base = random_image(core, "L", size, 12)
    src = random_image(core, "L", (size[0] - 3, size[1] - 1), 13)
    mask = random_image(core, "L", (size[0] - 3, size[1] - 1), 14)
    assert cpu_and_simd(core, pasted(base, src, (1, 1), mask))[1]["actual_backend"] == "simd"
