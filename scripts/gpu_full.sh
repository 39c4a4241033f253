#!/usr/bin/env bash
# Every 24-bit RGB colour through the GPU conversions (L, YCbCr, HSV, F, I, CMYK) and
# compared with the CPU backend's bytes. On demand only, not part of CI: CI runs a
# seeded subset of 2^18 colours (tests/python/test_gpu_colour_shaders.py).
#   usage: bash scripts/gpu_full.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
PYTHONPATH="$build/python" python3 - <<'PY'
import sys
import vellum._core as core

# 4096 x 4096 pixels: pixel i is the colour i (R the high byte).
data = bytearray(3 << 24)
for r in range(256):
    block = bytes(v for gb in range(65536) for v in (r, gb >> 8, gb & 255))
    data[r * 196608:(r + 1) * 196608] = block
every = core.Image.frombytes("RGB", (4096, 4096), bytes(data))
failed = 0
for target in ("L", "YCbCr", "HSV", "F", "I", "CMYK"):
    want = every.convert(target).tobytes_unpacked()
    core.enable_backend("gpu")
    core.set_pipeline_telemetry(True)
    got = every.convert(target).tobytes_unpacked()
    backend = core.take_pipeline_telemetry()["actual_backend"]
    core.disable_backend("gpu")
    same = got == want
    failed += not same or backend != "gpu"
    print(f"{target}: {'same bytes' if same else 'DIFFERENT bytes'} on {backend}")
sys.exit(1 if failed else 0)
PY
