"""The tree builds from its own sources and the standard libraries only.

Every angle-bracket include of the C++ sources must name a header of the C or
C++ standard library, the operating system interfaces the tree uses, CPU
intrinsics, CPython or GoogleTest; every quoted include must be a file of the
tree. The CMake files may look up only the packages listed here and never
search for libraries, headers or pkg-config modules. A new outside header or
package is a decision: add it to the lists below on purpose."""

import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCE_DIRS = ["pictor", "lettrine", "vellum", "vellum-py", "tools", "bench", "fuzz", "tests", "examples"]
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".mm"}

STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg
cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected
filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
iterator latch limits list locale map memory memory_resource mutex new numbers numeric optional ostream
queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
assert.h ctype.h errno.h float.h inttypes.h limits.h math.h stddef.h stdint.h stdio.h stdlib.h string.h time.h
""".split())
SYSTEM = set("""
unistd.h pthread.h sched.h fcntl.h dlfcn.h dirent.h sys/types.h sys/stat.h sys/wait.h sys/mman.h sys/time.h
sys/resource.h sys/sysctl.h
emmintrin.h immintrin.h smmintrin.h tmmintrin.h pmmintrin.h xmmintrin.h nmmintrin.h x86intrin.h cpuid.h
arm_neon.h
Python.h gtest/gtest.h gmock/gmock.h
webgpu.h wgpu.h
""".split())
# webgpu.h and wgpu.h: the pinned WebGPU package's headers, read only by the test
# that checks our own declarations against them (the library itself is dlopen'ed).
PACKAGES = {"Threads", "GTest", "Python3"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def sources():
    for top in SOURCE_DIRS:
        base = ROOT / top
        if base.is_dir():
            yield from (p for p in sorted(base.rglob("*")) if p.suffix in SOURCE_SUFFIXES and p.is_file())


def cmake_files():
    found = [ROOT / "CMakeLists.txt"]
    for top in SOURCE_DIRS + ["cmake", "python"]:
        base = ROOT / top
        if base.is_dir():
            found += sorted(p for p in base.rglob("*") if p.name == "CMakeLists.txt" or p.suffix == ".cmake")
    return found


def test_the_scan_sees_the_tree():
    names = {p.relative_to(ROOT).as_posix() for p in sources()}
    assert "lettrine/tt/cmap.cpp" in names
    assert "vellum-py/log_bridge.cpp" in names
    assert ROOT / "lettrine" / "CMakeLists.txt" in cmake_files()


def test_includes_are_standard_or_our_own():
    bad = []
    for path in sources():
        for kind, header in INCLUDE.findall(path.read_text(errors="replace")):
            if kind == "<":
                if header not in STANDARD and header not in SYSTEM:
                    bad.append(f"{path.relative_to(ROOT)}: <{header}>")
            elif not ((ROOT / header).is_file() or (path.parent / header).is_file()):
                bad.append(f'{path.relative_to(ROOT)}: "{header}"')
    assert not bad, "outside headers:\n" + "\n".join(bad)


LOOKUPS = re.compile(r"\b(pkg_check_modules|pkg_search_module|find_library|find_path|find_file)\s*\(", re.I)
FIND_PACKAGE = re.compile(r"\bfind_package\s*\(\s*([A-Za-z0-9_]+)", re.I)
INCLUDE_MODULE = re.compile(r"\binclude\s*\(\s*(Find[A-Za-z0-9_]+|FindPkgConfig)", re.I)


@pytest.mark.parametrize("path", cmake_files(), ids=lambda p: p.relative_to(ROOT).as_posix())
def test_cmake_looks_up_nothing_outside(path):
    text = re.sub(r"#[^\n]*", "", path.read_text())
    assert not LOOKUPS.findall(text)
    assert not INCLUDE_MODULE.findall(text)
    assert set(FIND_PACKAGE.findall(text)) <= PACKAGES


def test_the_scan_catches_an_outside_include(tmp_path):
    # The patterns themselves: a made-up library header and look-ups.
    sample = '#include <somelib/somelib.h>\n#include "vendor/thing.h"\n#include <vector>\n'
    found = [(k, h) for k, h in INCLUDE.findall(sample)
             if (k == "<" and h not in STANDARD | SYSTEM) or (k == '"' and not (ROOT / h).is_file())]
    assert found == [("<", "somelib/somelib.h"), ('"', "vendor/thing.h")]
    cmake = "find_package(SomeLib REQUIRED)\npkg_check_modules(X REQUIRED somelib)\nfind_library(L somelib)\n"
    assert FIND_PACKAGE.findall(cmake) == ["SomeLib"]
    assert len(LOOKUPS.findall(cmake)) == 2
