#!/usr/bin/env bash
# Runs pytest against the module of a tree built with -DVELLUM_SANITIZE=ON:
#   scripts/pytest_sanitized.sh BUILD_DIR [pytest arguments...]
# The interpreter itself is not instrumented, so the sanitizer runtimes are
# preloaded ahead of it. Leak checking is off: the interpreter keeps memory
# alive until exit by design. Left out: tests marked `forks_with_threads`:
# this toolchain's sanitizer allocator keeps its own locks across fork(), so a
# child forked while another thread allocates can hang inside the runtime
# (`VELLUM_SKIP_SANITIZE=1 bash scripts/test.sh` runs them uninstrumented).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$1" && pwd)
shift
cxx=${CXX:-g++}
runtimes="$("$cxx" -print-file-name=libasan.so) $("$cxx" -print-file-name=libubsan.so)"
cd "$root"
exec env LD_PRELOAD="$runtimes" \
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  PYTHONPATH="$dir/python" VELLUM_BUILD_DIR="$dir" VELLUM_SANITIZED=1 \
  python3 -m pytest -m "not forks_with_threads" "$@"
