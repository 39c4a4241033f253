"""The scripts that install what they need ask apt-get for every missing package
by name, not only when a command is missing: the fuzz build needs clang's
runtime package beside the compiler, which the clang check installs alone.
Run against stand-ins for dpkg-query, apt-get, cmake and the compiler, so
nothing is installed or built."""

import os
import stat
import subprocess

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def stand_in(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)


def run_script(tmp_path, script, installed, args=()):
    """Runs scripts/SCRIPT with only `installed` packages known to dpkg-query;
    what it asked apt-get for, and its exit status. apt-get and cmake stand-ins
    stop the script (exit 3 and 7) once they are reached."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "apt.log"
    known = " ".join(installed)
    stand_in(bin_dir, "dpkg-query",
             f'for p in {known}; do [ "$p" = "$3" ] && printf "install ok installed" && exit 0; done; exit 1')
    stand_in(bin_dir, "apt-get", f'echo "$@" >> {log}; [ "$1" = update ] && exit 0; exit 3')
    stand_in(bin_dir, "cmake", "exit 7")
    stand_in(bin_dir, "clang++-19", "exit 0")
    stand_in(bin_dir, "id", "echo 0")
    env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}")
    env.pop("FUZZ_CXX", None)
    env.pop("CLANG_CHECK_CXX", None)
    proc = subprocess.run(["bash", os.path.join(ROOT, "scripts", script), *args], capture_output=True, text=True,
                          env=env, timeout=60)
    asked = [line.split() for line in log.read_text().splitlines()] if log.exists() else []
    installs = [words[words.index("--no-install-recommends") + 1:] for words in asked if words[0] == "install"]
    return installs, proc.returncode


@pytest.mark.parametrize("script, args, installed, wanted", [
    # The compiler alone is there (the clang check's install): the runtime is asked for.
    ("fuzz.sh", ["png"], ["clang-19"], [["libclang-rt-19-dev"]]),
    ("fuzz.sh", ["png"], [], [["clang-19", "libclang-rt-19-dev"]]),
    ("fuzz.sh", ["png"], ["clang-19", "libclang-rt-19-dev"], []),
    ("clang_check.sh", [], [], [["clang-19"]]),
    ("clang_check.sh", [], ["clang-19"], []),
])
def test_missing_packages_are_installed_by_name(tmp_path, script, args, installed, wanted):
    installs, status = run_script(tmp_path, script, installed, args)
    assert installs == wanted
    # Stopped by the apt-get stand-in when it installs, else by cmake: the next step.
    assert status == (3 if wanted else 7)
