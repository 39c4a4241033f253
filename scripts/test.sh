#!/usr/bin/env bash
# The whole test suite: GoogleTest through ctest, pytest against the built module,
# and the C++ suites again under the address and undefined-behaviour sanitizers.
# Set VELLUM_SKIP_SANITIZE=1 to leave out the sanitizer build day to day.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== build"
bash scripts/build.sh "$root/build"
echo "== ctest"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== pytest"
set +e
PYTHONPATH="$root/build/python" VELLUM_BUILD_DIR="$root/build" python3 -m pytest -q tests/python
rc=$?
set -e
# 5 means no test was collected, which is not a failure while the Python side is empty.
if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then exit $rc; fi

if [ "${VELLUM_SKIP_SANITIZE:-0}" != "1" ]; then
  echo "== ctest under address and undefined-behaviour sanitizers"
  # Only the C++ suites run here; -O1 without debug info keeps the build quick.
  bash scripts/build.sh "$root/build-asan" -DVELLUM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug '-DCMAKE_CXX_FLAGS_DEBUG=-O1' \
    -DVELLUM_BUILD_PYTHON=OFF -DVELLUM_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
echo "== all tests passed"
