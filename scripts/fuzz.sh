#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one: scripts/fuzz.sh NAME [SECONDS] [extra libFuzzer args]
# Seeds come from tests/data (every file); new inputs go to build-fuzz/corpus/NAME,
# crashes to build-fuzz/crashes/NAME.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: scripts/fuzz.sh NAME [SECONDS]}
secs=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
if [ -z "${FUZZ_CXX:-}" ] && ! command -v clang++-19 >/dev/null 2>&1; then
  # libFuzzer ships with clang's runtime; clang 19 also reads the C++23 library headers.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-19 libclang-rt-19-dev >/dev/null
fi
cxx=${FUZZ_CXX:-$(command -v clang++-19)}
dir="$root/build-fuzz"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
  -DVELLUM_FUZZ=ON -DVELLUM_BUILD_TESTS=OFF -DVELLUM_BUILD_PYTHON=OFF -DVELLUM_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "fuzz_$name"
mkdir -p "$dir/corpus/$name" "$dir/crashes/$name"
"$dir/fuzz/fuzz_$name" -max_total_time="$secs" -artifact_prefix="$dir/crashes/$name/" \
  -max_len=65536 -rss_limit_mb=2048 -timeout=10 "$@" "$dir/corpus/$name" "$root/tests/data"
