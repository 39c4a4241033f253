#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them.
#   scripts/fuzz.sh NAME [SECONDS] [extra libFuzzer args]   one target, 60 s by default
#   scripts/fuzz.sh --smoke [SECONDS]                        every target for a few seconds (5 by default)
#   scripts/fuzz.sh --coverage NAME [DIR]                    coverage of NAME's seeds (or of DIR), no fuzzing
# Seeds are generated from tests/data by scripts/fuzz_seeds.py into
# build-fuzz/seeds/NAME, laid out the way each harness reads its input; new
# inputs go to build-fuzz/corpus/NAME, crashes to build-fuzz/crashes/NAME.
# Undefined behaviour is fatal (the build uses -fno-sanitize-recover=undefined,
# and halt_on_error is set here), so it fails the run and its input is kept.
# FUZZ_JOBS sets the build's parallelism (default: all cores); FUZZ_CXX the compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/fuzz.sh NAME [SECONDS] | --smoke [SECONDS] | --coverage NAME [DIR]"
mode=run
case "${1:-}" in
  --smoke) mode=smoke; shift ;;
  --coverage) mode=coverage; shift ;;
  ""|-h|--help) echo "$usage" >&2; exit 2 ;;
esac

source "$root/scripts/apt_missing.sh"
if [ -z "${FUZZ_CXX:-}" ]; then
  # libFuzzer and the sanitizer runtimes ship with clang's runtime package, which a
  # compiler installed alone (as scripts/clang_check.sh installs it) lacks; clang 19
  # also reads the C++23 library headers.
  install_missing fuzz clang-19 libclang-rt-19-dev
fi
cxx=${FUZZ_CXX:-$(command -v clang++-19)}
dir="$root/build-fuzz"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DVELLUM_FUZZ=ON -DVELLUM_BUILD_TESTS=OFF -DVELLUM_BUILD_PYTHON=OFF -DVELLUM_BUILD_BENCH=OFF >/dev/null
python3 "$root/scripts/fuzz_seeds.py" "$dir/seeds" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:halt_on_error=1:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}:halt_on_error=1:abort_on_error=1"

targets() {
  for src in "$root"/fuzz/*_fuzz.cpp; do
    basename "$src" _fuzz.cpp
  done
}

# The seed directories of a target: its own, when the generator made one.
seed_dirs() {
  if [ -d "$dir/seeds/$1" ]; then echo "$dir/seeds/$1"; fi
}

run_target() {  # NAME SECONDS [extra args]
  local name=$1 secs=$2
  shift 2
  mkdir -p "$dir/corpus/$name" "$dir/crashes/$name"
  # shellcheck disable=SC2046
  "$dir/fuzz/fuzz_$name" -max_total_time="$secs" -artifact_prefix="$dir/crashes/$name/" \
    -max_len=65536 -rss_limit_mb=2048 -timeout=10 "$@" "$dir/corpus/$name" $(seed_dirs "$name")
}

case $mode in
  run)
    name=$1
    secs=${2:-60}
    shift $(( $# >= 2 ? 2 : 1 ))
    cmake --build "$dir" -j "${FUZZ_JOBS:-$(nproc)}" --target "fuzz_$name"
    run_target "$name" "$secs" "$@"
    ;;
  smoke)
    secs=${1:-5}
    mapfile -t all < <(targets)
    cmake --build "$dir" -j "${FUZZ_JOBS:-$(nproc)}" --target "${all[@]/#/fuzz_}"
    failed=()
    for name in "${all[@]}"; do
      log="$dir/smoke-$name.log"
      if run_target "$name" "$secs" -print_final_stats=1 >"$log" 2>&1; then
        echo "fuzz_$name: $(grep -o 'cov: [0-9]*' "$log" | tail -1), $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs"
      else
        echo "fuzz_$name: FAILED (log: $log, inputs: $dir/crashes/$name/)"
        tail -n 30 "$log"
        failed+=("$name")
      fi
    done
    if [ ${#failed[@]} -ne 0 ]; then
      echo "fuzz smoke run failed: ${failed[*]}" >&2
      exit 1
    fi
    ;;
  coverage)
    name=${1:?$usage}
    cmake --build "$dir" -j "${FUZZ_JOBS:-$(nproc)}" --target "fuzz_$name"
    # shellcheck disable=SC2046
    "$dir/fuzz/fuzz_$name" -runs=0 -max_len=65536 "${2:-$(seed_dirs "$name")}" 2>&1 | grep -m1 -E 'INITED|DONE' || true
    ;;
esac
