#!/usr/bin/env bash
# Builds the vector layer's and every row kernel's tests for AArch64 (the NEON half) with Debian's
# cross compiler and runs them under user-mode emulation. Not part of CI.
#   needs: g++-aarch64-linux-gnu, qemu-user, googletest sources (/usr/src/googletest)
#   usage: bash scripts/test_arm64.sh [build dir, default build-arm64]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-arm64}
cxx=${CXX_ARM64:-aarch64-linux-gnu-g++}
gtest=${GTEST_SRC:-/usr/src/googletest/googletest}
mkdir -p "$out"
flags=(-std=c++23 -O1 -Wall -Wextra -ffp-contract=off -I"$root" -I"$gtest/include" -I"$gtest")
# GoogleTest once, then the layer's tests against it.
if [ ! -f "$out/gtest.o" ]; then
  "$cxx" "${flags[@]}" -c "$gtest/src/gtest-all.cc" -o "$out/gtest.o"
  "$cxx" "${flags[@]}" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
fi
tests=("$root"/tests/vellum/compute/pool_simd/vec/*_test.cpp "$root"/tests/vellum/compute/pool_simd/ops/kernels/*_test.cpp)
"$cxx" "${flags[@]}" -static -pthread "${tests[@]}" "$root/pictor/cpu_clones.cpp" "$root/pictor/recycled_blocks.cpp" \
  "$root"/vellum/compute/pool_simd/ops/kernels/*.cpp "$root"/vellum/ops/rank_networks.cpp \
  "$root"/vellum/ops/resize/{halving,mirror_words,periodic_taps,small_weights,tap_sweeps}.cpp \
  "$root"/vellum/ops/resize/float_runs.cpp \
  "$out/gtest.o" "$out/gtest_main.o" -o "$out/vec_test"
qemu-aarch64 "$out/vec_test" --gtest_brief=1
