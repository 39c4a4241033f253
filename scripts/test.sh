#!/usr/bin/env bash
# The whole test suite: GoogleTest through ctest, pytest against the built module
# (including the check that the module links only the C/C++ runtime), and every
# C++ suite again under the address and undefined-behaviour sanitizers.
# Set VELLUM_SKIP_SANITIZE=1 to leave out the sanitizer build day to day.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
stamp() { echo "== $1 ($(date -u +%H:%M:%S), ${SECONDS}s in)"; }

stamp "build"
bash scripts/build.sh "$root/build"
stamp "ctest"
ctest --test-dir build --output-on-failure -j "$jobs"

stamp "pytest"
set +e
PYTHONPATH="$root/build/python" VELLUM_BUILD_DIR="$root/build" python3 -m pytest -q tests/python
rc=$?
set -e
# 5 means no test was collected, which is not a failure while the Python side is empty.
if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then exit $rc; fi

if [ "${VELLUM_SKIP_SANITIZE:-0}" != "1" ]; then
  stamp "C++ suites under address and undefined-behaviour sanitizers"
  # Only the libraries and their GoogleTest programs: no Python module, no
  # benchmarks; -O1 without debug information keeps the instrumented build quick.
  bash scripts/build.sh "$root/build-asan" -DVELLUM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug '-DCMAKE_CXX_FLAGS_DEBUG=-O1' \
    -DVELLUM_BUILD_PYTHON=OFF -DVELLUM_BUILD_BENCH=OFF
  # Each test in its own process, as in the optimised tree: tests may change
  # process-wide state (kernel registries, the pool) and rely on a fresh process.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
stamp "all tests passed"
