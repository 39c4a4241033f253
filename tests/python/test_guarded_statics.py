"""No object of the module is built on first use behind a guard that fork() can
leave held.

A function-local static with a dynamic initialiser is built by the first
thread that reaches it, under a guard variable; a thread of the parent that is
in the middle of that build when another thread forks leaves the child a guard
that is never released, and the child's first use waits for ever. Image work,
codecs and kernels run without the interpreter lock, so Python may fork at any
point of them: what they build on first use goes through pictor/fork_safe.hpp
(a build a fork cut short is taken over by the child) or is made at compile
time. This test lists the module's guard variables (the `_ZGV` symbols, whose
demangled names say which static they guard) and fails on any that is not on
the short list below, each with the reason it cannot be reached half built."""

import re
import shutil
import subprocess

import pytest

from test_linkage import BUILD

# A guard variable of a thread_local is the calling thread's own: no other thread
# is ever in the middle of its build. These are told apart by their symbol type (TLS).
#
# The rest, by the demangled name of the static: reached only by code that runs
# while the interpreter lock is held (the binding's argument handling and type
# tables, the font engine), or built while the module is imported. Python forks
# while holding the lock, so no other thread can be inside such a build then.
ALLOWED = {
    r"lettrine::autohint::accents::class_table\(\)::table":
        "the font engine runs only under the interpreter lock (fonts and text never release it)",
    r"lettrine::log::\(anonymous namespace\)::installed\(\)::all":
        "reached only by set_sink, which the module calls while it is imported",
    r"vellum_py::bind::detail::class_members<vellum_py::\w+>\(\)::members":
        "the binding's type tables, built while the module is imported",
    r"vellum_py::bind::module_content\(\)::content":
        "the binding's function table, built while the module is imported",
    r"vellum_py::bind::keep_text\(.*\)::texts":
        "the binding's signature texts, made under the interpreter lock",
    r"vellum_py::\(anonymous namespace\)::putdata_signature\(\)::sig":
        "argument handling of putdata, under the interpreter lock",
}


def module_path():
    found = sorted((BUILD / "python" / "vellum").glob("_core*.so"))
    if not found:
        pytest.fail(f"no _core module under {BUILD}")
    return found[0]


def symbols(path):
    """(type, name) of every symbol of the module's full symbol table, names demangled."""
    for tool in ("readelf", "c++filt"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} (binutils) is not installed")
    table = subprocess.run(["readelf", "-Ws", "--wide", str(path)], capture_output=True, text=True,
                           check=True).stdout
    if ".symtab" not in table:
        pytest.skip(f"{path.name} is stripped: its static symbols are gone")
    rows = []
    for line in table.splitlines():
        parts = line.split()
        if len(parts) >= 8 and parts[0].endswith(":") and parts[0][:-1].isdigit():
            rows.append((parts[3], parts[7].split("@")[0]))
    names = subprocess.run(["c++filt"], input="\n".join(n for _, n in rows), capture_output=True, text=True,
                           check=True).stdout.splitlines()
    return [(kind, raw, name) for (kind, raw), name in zip(rows, names)]


def guarded_statics(path):
    """The statics of the module guarded for first use, thread_local ones left out."""
    found = set()
    for kind, raw, name in symbols(path):
        if raw.startswith("_ZGV") and kind != "TLS":
            found.add(name.removeprefix("guard variable for "))
    return sorted(found)


def test_every_static_built_on_first_use_is_fork_safe_or_allowed():
    statics = guarded_statics(module_path())
    unexplained = [s for s in statics if not any(re.fullmatch(p, s) for p in ALLOWED)]
    assert not unexplained, (
        "statics built on first use behind a guard that fork() can leave held (use "
        "pictor/fork_safe.hpp or a compile-time table; or, if only code under the interpreter "
        "lock reaches it, add it to ALLOWED with the reason):\n  " + "\n  ".join(unexplained))


def test_the_module_does_not_use_call_once():
    # std::call_once is not restarted in a forked child by every C library (it is by
    # this one's, not by the macOS one): a flag another thread of the parent was
    # running stays taken there. pictor::fork_safe::OnceFlag is the portable form.
    users = [raw for _, raw, _ in symbols(module_path()) if raw in ("__once_proxy", "__once_callable")]
    assert not users, "the module calls std::call_once; use pictor::fork_safe::OnceFlag"
