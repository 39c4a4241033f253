#!/usr/bin/env bash
# Compiles with clang, at -O0 and without sanitizers, every source file that
# holds code for one instruction set (it includes an intrinsics header). The
# fuzz build (scripts/fuzz.sh) compiles the tree with clang, where the GCC-only
# clone machinery of pictor/cpu_clones.hpp is off: vector code guarded by
# anything but a real target check then meets no target that has its
# instructions and fails to compile, while the GCC build stays green. Clang
# reports that when it generates code, so these files are compiled, not only
# parsed. CI runs this (scripts/test.sh); CLANG_CHECK_CXX sets the compiler.
#   scripts/clang_check.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/apt_missing.sh"
if [ -z "${CLANG_CHECK_CXX:-}" ]; then install_missing clang_check clang-19; fi
cxx=${CLANG_CHECK_CXX:-$(command -v clang++-19)}
dir=${1:-$root/build-clang-check}
# Only the compile commands are wanted: the files are compiled one by one below
# (an object target of the tree would first build everything it is ordered
# after), without precompiled headers, whose build has the same ordering.
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  '-DCMAKE_CXX_FLAGS_DEBUG=-O0' -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELLUM_PCH=OFF \
  -DVELLUM_BUILD_TESTS=OFF -DVELLUM_BUILD_PYTHON=OFF -DVELLUM_BUILD_BENCH=OFF >/dev/null
python3 - "$dir" "${VELLUM_JOBS:-$(nproc 2>/dev/null || echo 2)}" <<'PY'
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

build, jobs = sys.argv[1], int(sys.argv[2])
vector = re.compile(r'#\s*include\s*<(?:[a-z0-9]*intrin\.h|arm_neon\.h)>')
entries = []
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = entry["file"]
    # Files the build generates (embedded bytes) hold no vector code.
    if os.path.exists(path) and vector.search(open(path, encoding="utf-8").read()):
        entries.append(entry)
if not entries:
    sys.exit("clang check: no file with per-target code found")


def compile_one(entry):
    args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    out = os.path.join(entry["directory"], entry["output"])
    os.makedirs(os.path.dirname(out), exist_ok=True)
    run = subprocess.run(args, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr


failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for path, code, err in pool.map(compile_one, entries):
        if code != 0:
            failed += 1
            print(f"clang check: {os.path.relpath(path)} does not compile with clang:\n{err}")
print(f"clang check: {len(entries)} files with per-target code, {failed} failed")
sys.exit(1 if failed else 0)
PY
