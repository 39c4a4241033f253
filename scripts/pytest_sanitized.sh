#!/usr/bin/env bash
# Runs the Python tests against an ASan/UBSan build of the module:
#   scripts/pytest_sanitized.sh BUILD_DIR [pytest args]
# BUILD_DIR is a tree configured with -DVELLUM_SANITIZE=ON in which `_core`
# (and `_bindtest`, for the binding tests) are built, e.g.
#   cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUM_SANITIZE=ON
#   cmake --build build-asan --target _core _bindtest vellum_python_package
# The interpreter itself is not instrumented, so the sanitizer runtimes the
# module was linked against are preloaded. Leak checking is off (the
# interpreter keeps much of its memory to the end); any other report, and any
# undefined behaviour, aborts the run. Tests marked near_limits allocate close
# to the pixel or memory limits on purpose and are left out: under ASan their
# buffers cost several times as much and take minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/pytest_sanitized.sh BUILD_DIR [pytest args]}
shift
build=$(cd "$build" && pwd)
module=$(find "$build/python/vellum" -maxdepth 1 -name '_core*.so' | head -n 1)
if [ -z "$module" ] || [ ! -f "$build/python/vellum/__init__.py" ]; then
  echo "no vellum package with _core under $build/python; build the _core and vellum_python_package targets" >&2
  exit 2
fi
# The runtimes the module needs, as the dynamic loader resolves them.
runtimes=$(ldd "$module" | awk '/lib(asan|ubsan)\.so/ { print $3 }' | tr '\n' ':')
if [ -z "$runtimes" ]; then
  echo "$module is not linked against the sanitizer runtimes (configure with -DVELLUM_SANITIZE=ON)" >&2
  exit 2
fi
export LD_PRELOAD="${runtimes%:}${LD_PRELOAD:+:$LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONMALLOC=malloc  # every Python allocation goes through ASan too
cd "$root"
# Further arguments go to pytest (test files or -k expressions); the whole
# suite runs when none names a path.
paths=tests/python
for arg in "$@"; do
  if [ -e "$arg" ] || [ -e "${arg%%::*}" ]; then paths=; fi
done
# The linkage check reads `ldd` of the optimised tree, which lists every
# preloaded runtime as linked: it belongs to the plain run only.
exec python3 -m pytest -q -p no:cacheprovider -m "not near_limits" --ignore=tests/python/test_linkage.py "$@" $paths
