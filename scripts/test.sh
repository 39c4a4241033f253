#!/usr/bin/env bash
# The whole test suite, as CI runs it, in one tree built under the address and
# undefined-behaviour sanitizers (build-asan/: the libraries, the GoogleTest
# programs, the Python module, the tools and the fuzz replay programs):
#   1. every C++ suite (those of the image core that change process-wide
#      state through ctest, a process per test; the rest as sharded programs);
#   2. every fuzz target once on each of its seeds;
#   3. pytest against the instrumented module, including the check that every
#      built binary links only the C/C++ runtime (and the sanitizer runtimes);
#   and, before the suites, a clang compile of the files that hold code for one
#   instruction set (scripts/clang_check.sh), as the fuzz build compiles them.
# The vectorised kernel clones are built and run there too, so the
# instrumented run covers the code the product runs. One tree, not an
# optimised one beside it: compiling everything twice was half of CI's time.
#
# VELLUM_SKIP_SANITIZE=1 runs the optimised tree (build/) instead: ctest and
# the whole of pytest, including the fork tests the sanitizer runtime cannot
# take (see scripts/pytest_sanitized.sh). VELLUM_JOBS caps the parallel jobs.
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
  stamp "pytest"
  run_pytest env PYTHONPATH="$root/build/python" VELLUM_BUILD_DIR="$root/build" \
    python3 -m pytest -q -n "$jobs" tests/python
  stamp "all tests passed"
  exit 0
fi

stamp "build under the address and undefined-behaviour sanitizers"
# -Og: UBSan's checks make -O1 compiles half again as slow, while -Og keeps
# the instrumented tests quick to run.
# The test files of a directory are compiled as one unit: when the build
# fails, list the test-local names two files of a directory both define (the
# usual cause once a new test file lands; docs/development.md, "C++ tests").
# The libraries and the module are compiled as a few units per directory too
# (VELLUM_UNITY; the fixed cost of each compile was a third of the build): a
# "redefinition" there means two files of that directory now share a local
# name (`python3 scripts/check_test_names.py DIR` lists the candidates).
bash scripts/build.sh "$root/build-asan" -DVELLUM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug '-DCMAKE_CXX_FLAGS_DEBUG=-Og' \
  -DVELLUM_BUILD_BENCH=OFF -DVELLUM_UNITY=ON || { python3 scripts/check_test_names.py || true; exit 1; }
stamp "per-target files compiled with clang"
# The fuzz build uses clang, which CI does not otherwise run: a vector kernel
# whose guard only GCC's clones satisfy would break it unseen (about half a
# minute on two cores).
bash scripts/clang_check.sh "$root/build-clang-check"
stamp "C++ suites"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# The image core's suites that change process-wide state (the kernel
# registries, the pool, telemetry, the backend choice) or fork while pool
# threads run (the sanitizer allocator is not fork-safe then) run each test
# in a process of its own. A suite that starts doing so belongs here.
isolated='Dispatch Registry CpuBackend OpenSource Materialize Telemetry Parallel
  ImageBands ImageFromBytes ImageFromLumaMask ImageNew ImageNewPaletteIndex
  ForkDuringFirstUse ForkHeldLocks'
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L vellum -R "^($(echo $isolated | tr ' ' '|'))\."
# Every other test keeps no such state, so each program runs whole, split
# into three shards per job, taken by the jobs as they finish (starting an
# instrumented process per test cost more than the tests themselves; one shard
# per job left a job idle while the other ran the shard that drew the longest
# tests). The exhaustive colour checks (every 24-bit colour through each row
# set, 25 to 70 s each instrumented) are started first, each as a job of its
# own, so the shards fill in around them instead of one shard drawing two.
# A name here that no longer exists only loses that head start.
heavy='SimdHsvRows.EveryRowSetMatchesTheScalarSetOnEveryColour
  SimdColourConvert.HsvRowsMatchTheCpuPixelForEveryColour SimdColourConvert.EveryRgbColourMatchesTheCpu
  SimdHsvForm.RowsWithTheProvedFormGiveTheCpuBytes'
vellum_rest="-$(for s in $isolated; do printf '%s.*:' "$s"; done)$(echo $heavy | tr ' ' ':')"
{
  for t in $heavy; do echo "$root/build-asan/tests/vellum_test 1 0 $t"; done
  for lib in vellum pictor lettrine; do
    filter='*'
    if [ "$lib" = vellum ]; then filter=$vellum_rest; fi
    for ((shard = 0; shard < 3 * jobs; shard++)); do echo "$root/build-asan/tests/${lib}_test $((3 * jobs)) $shard $filter"; done
  done
} | xargs -P "$jobs" -L 1 sh -c 'GTEST_TOTAL_SHARDS="$1" GTEST_SHARD_INDEX="$2" "$0" --gtest_brief=1 \
  --gtest_filter="$3" || { echo "C++ suite failed: $0 shard $2 of $1 ($3)"; exit 255; }'
# The GPU layer's program, whole (a few seconds on the software Vulkan driver).
# Its leak suppressions name only frames in the WebGPU library and that driver.
LSAN_OPTIONS=suppressions="$root/scripts/lsan_gpu.supp" "$root/build-asan/tests/gpu_test" --gtest_brief=1 ||
  { echo "C++ suite failed: gpu_test"; exit 1; }
# The cloned kernels' exactness suites once more with the baseline clones forced
# (what an older x86-64 or an ARM build runs), and the compile checks of the
# operation list: a few ctest entries (tests/CMakeLists.txt).
ctest --test-dir build-asan --output-on-failure -j "$jobs" -R '^(Baseline|BuildCheck)\.'
unset ASAN_OPTIONS UBSAN_OPTIONS
stamp "fuzz targets replaying their seeds"
# Every target once on each seed scripts/fuzz_seeds.py lays out for it: the
# inputs a fuzzing run starts from must already pass cleanly.
python3 scripts/fuzz_seeds.py "$root/build-asan/fuzz-seeds" >/dev/null
for prog in "$root"/build-asan/fuzz/replay_*; do
  seeds="$root/build-asan/fuzz-seeds/${prog##*/replay_}"
  if [ -d "$seeds" ]; then echo "$prog $seeds"; fi
done | ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  xargs -P "$jobs" -L 1 sh -c '"$0" "$1" || { echo "seed replay failed: $0"; exit 255; }'
stamp "pytest against the instrumented module"
run_pytest bash scripts/pytest_sanitized.sh "$root/build-asan" -q -n "$jobs" tests/python
stamp "all tests passed"
