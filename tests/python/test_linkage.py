"""The codecs, compression and font engine are our own: every built binary may
link the C and C++ runtime and nothing else."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VELLUM_BUILD_DIR", ROOT / "build"))

# The C/C++ runtime and the kernel's own pages, by library name prefix.
RUNTIME = (
    "linux-vdso.so", "linux-gate.so", "ld-linux", "libc.so", "libm.so", "libstdc++.so",
    "libgcc_s.so", "libpthread.so", "libdl.so", "librt.so",
)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def built_binaries():
    """Every program and shared object of the build tree: the module, the
    test programs, the tools and the benchmarks."""
    found = []
    for path in BUILD.rglob("*"):
        if not path.is_file() or "CMakeFiles" in path.parts or path.suffix in (".o", ".a"):
            continue
        if (path.suffix == ".so" or os.access(path, os.X_OK)) and is_elf(path):
            found.append(path)
    return sorted(found)


def linked_libraries(binary):
    out = subprocess.run(["ldd", str(binary)], capture_output=True, text=True, check=True).stdout
    names = []
    for line in out.splitlines():
        line = line.strip()
        if line:
            names.append(os.path.basename(line.split()[0]))
    return names


def cache_option(name):
    """A boolean option of the tree's CMake cache (None when the tree has no cache)."""
    cache = BUILD / "CMakeCache.txt"
    if not cache.exists():
        return None
    for line in cache.read_text(errors="replace").splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1].strip().upper() in ("ON", "1", "TRUE", "YES")
    return None


# An instrumented tree links the sanitizer runtimes on purpose, and nothing else more.
if cache_option("VELLUM_SANITIZE"):
    RUNTIME = RUNTIME + ("libasan.so", "libubsan.so")


def test_build_tree_has_the_module_and_test_programs():
    names = {p.name for p in built_binaries()}
    assert any(n.startswith("_core") for n in names), f"no _core module under {BUILD}"
    assert "lettrine_dump" in names, f"no tools under {BUILD}"
    # The C++ suites may be left out of a tree (CI builds them in the sanitizer tree only).
    if cache_option("VELLUM_BUILD_TESTS") is not False:
        assert any(n.endswith("_test") for n in names), f"no test programs under {BUILD}"


@pytest.mark.parametrize("binary", built_binaries(), ids=lambda p: p.name)
def test_links_only_the_runtime(binary):
    others = [lib for lib in linked_libraries(binary) if not lib.startswith(RUNTIME)]
    assert not others, f"{binary.name} links {others}"
