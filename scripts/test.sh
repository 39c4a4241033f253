#!/usr/bin/env bash
# The whole test suite, as CI runs it:
#   1. the optimised tree (libraries, Python module, tools, benchmarks): pytest
#      against the module, including the check that every built binary links
#      only the C/C++ runtime;
#   2. a second tree under the address and undefined-behaviour sanitizers
#      (libraries, GoogleTest programs, fuzz targets, the module): every C++
#      suite through ctest, every fuzz target on its seeds, then pytest again
#      against the instrumented module.
# The C++ suites are built once, in the sanitizer tree only: compiling them
# twice was a third of CI's time, and the instrumented run is the stricter one.
# Set VELLUM_SKIP_SANITIZE=1 to leave out the sanitizer tree day to day; the
# C++ suites are then built and run in the optimised tree instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=${VELLUM_JOBS:-$(nproc 2>/dev/null || echo 2)}
stamp() { echo "== $1 ($(date -u +%H:%M:%S), ${SECONDS}s in)"; }

# pytest exit code 5 means no test was collected: not a failure while a tree
# has nothing to run.
run_pytest() {
  local rc=0
  "$@" || rc=$?
  if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then exit $rc; fi
}

if [ "${VELLUM_SKIP_SANITIZE:-0}" = "1" ]; then
  stamp "optimised build"
  bash scripts/build.sh "$root/build"
  stamp "ctest"
  ctest --test-dir build --output-on-failure -j "$jobs"
else
  stamp "optimised build (no C++ suites: they run in the sanitizer tree)"
  bash scripts/build.sh "$root/build" -DVELLUM_BUILD_TESTS=OFF
fi

stamp "pytest"
run_pytest env PYTHONPATH="$root/build/python" VELLUM_BUILD_DIR="$root/build" python3 -m pytest -q tests/python

if [ "${VELLUM_SKIP_SANITIZE:-0}" != "1" ]; then
  stamp "sanitizer build"
  # -Og: UBSan's checks make -O1 compiles half again as slow, while -Og keeps
  # the instrumented tests quick to run.
  bash scripts/build.sh "$root/build-asan" -DVELLUM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug '-DCMAKE_CXX_FLAGS_DEBUG=-Og' \
    -DVELLUM_BUILD_BENCH=OFF
  stamp "C++ suites under address and undefined-behaviour sanitizers"
  # Each test in its own process: tests may change process-wide state (kernel
  # registries, the pool) and rely on a fresh process.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
  stamp "fuzz targets replaying their seeds under the sanitizers"
  # Every target once on each seed scripts/fuzz_seeds.py lays out for it: the
  # inputs a fuzzing run starts from must already pass cleanly.
  python3 scripts/fuzz_seeds.py "$root/build-asan/fuzz-seeds" >/dev/null
  for prog in "$root"/build-asan/fuzz/replay_*; do
    seeds="$root/build-asan/fuzz-seeds/${prog##*/replay_}"
    if [ -d "$seeds" ]; then echo "$prog $seeds"; fi
  done | ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    xargs -P "$jobs" -L 1 sh -c '"$0" "$1" || { echo "seed replay failed: $0"; exit 255; }'
  stamp "pytest against the instrumented module"
  run_pytest bash scripts/pytest_sanitized.sh "$root/build-asan" -q tests/python
fi
stamp "all tests passed"
