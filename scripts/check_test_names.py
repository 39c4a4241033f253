#!/usr/bin/env python3
"""Lists test-local names that two test files of one directory both define.

The GoogleTest programs compile the test files of a directory as one unit
(cmake/VellumTargets.cmake, vellum_unity_by_directory), so two helpers of the same
name in the anonymous namespaces of two files of a directory stop the build
with "redefinition of ..." or "... is ambiguous". This finds them without building:

  python3 scripts/check_test_names.py            # every tests/<lib>/ directory
  python3 scripts/check_test_names.py tests/pictor/codecs/gif

It reads the top level of each file's anonymous namespaces (types, aliases,
using-declarations, variables, functions) and exits 1 with one line per name
that two files of a directory both define (a function of one signature, or a
type or variable). Overloads of one name in two files, and aliases of one name
spelt differently, are listed as notes: they build when they agree, but a call
that picked one in its own file may turn ambiguous, or pick the other, in the
shared unit, so they are the first place to look when the build fails. Fix a
clash by moving a helper both files need into a header under tests/<lib>/, or by
renaming the file's own helper.
"""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIBS = ("vellum", "pictor", "lettrine")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "static_assert",
            "operator", "TEST", "TEST_F", "TEST_P", "INSTANTIATE_TEST_SUITE_P", "TYPED_TEST",
            "TYPED_TEST_SUITE", "template", "requires", "noexcept"}


def strip(text):
    """Removes comments, string and character literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            out.append('""')
            i = n if end < 0 else end + len(m.group(1)) + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        elif c == "#" and (i == 0 or text[text.rfind("\n", 0, i) + 1:i].strip() == ""):
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    j = n
                    break
                if text[k - 1] == "\\":
                    j = k + 1
                    continue
                j = k
                break
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def last_two(qualified):
    """The last two parts of a qualified name: `a::b::C::Kind` and `C::Kind` name one thing
    as far as this check can tell."""
    parts = [p for p in qualified.replace(" ", "").split("::") if p]
    return "::".join(parts[-2:])


def declared_name(stmt):
    """(name, key) of a top-level declaration, or None. key tells overloads apart."""
    s = " ".join(stmt.split())
    s = re.sub(r"^template\s*<.*?>\s*(?=[A-Za-z])", "", s)
    m = re.match(r"(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[.*?\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?[:{;]",
                 s)
    if m:
        return m.group(1), "type"
    m = re.match(r"using\s+([A-Za-z_]\w*)\s*=\s*(.*?);?$", s)
    if m:
        # Two aliases of one name for the same type are no clash.
        return m.group(1), "alias " + last_two(m.group(2))
    m = re.match(r"typedef\s.*?([A-Za-z_]\w*)\s*;$", s)
    if m:
        return m.group(1), "type"
    m = re.match(r"using\s+(?:typename\s+)?([\w:]*::)?([A-Za-z_]\w*)\s*;$", s)
    if m and not s.startswith("using namespace"):
        # A using-declaration: the same entity brought in twice is no clash.
        return m.group(2), "alias " + last_two((m.group(1) or "") + m.group(2))
    m = re.match(r"namespace\s+([A-Za-z_]\w*)\s*=\s*(.*?);$", s)
    if m:
        return m.group(1), "alias namespace " + m.group(2).replace(" ", "")
    if s.startswith(("using ", "namespace ", "static_assert", "extern ")):
        return None
    paren = s.find("(")
    eq = s.find("=")
    brace = s.find("{")
    if paren >= 0 and (eq < 0 or paren < eq) and (brace < 0 or paren < brace):
        m = re.search(r"([A-Za-z_]\w*)\s*$", s[:paren])
        if not m or m.group(1) in KEYWORDS or s[:paren].strip() == m.group(1):
            return None
        depth, j = 0, paren
        while j < len(s):
            if s[j] == "(":
                depth += 1
            elif s[j] == ")":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        params = s[paren + 1:j]
        types = []
        for p in filter(None, (x.strip() for x in split_top(params))):
            p = p.split("=")[0].strip()
            p = re.sub(r"\s*[A-Za-z_]\w*$", "", p) if re.search(r"[\w>&*\]]\s+[A-Za-z_]\w*$", p) else p
            types.append(p.replace(" ", ""))
        return m.group(1), "fn(" + ",".join(types) + ")"
    cut = min(x for x in (eq, brace, len(s)) if x >= 0)
    m = re.search(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\])*\s*;?$", s[:cut].rstrip(";"))
    if m and m.group(1) not in KEYWORDS and " " in s[:cut].strip():
        return m.group(1), "var"
    return None


def split_top(params):
    depth, cur, out = 0, [], []
    for c in params:
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        if c == "," and depth == 0:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(c)
    out.append("".join(cur))
    return out


def names(path):
    """Names declared at the top level of the file's anonymous namespaces."""
    text = strip(path.read_text(encoding="utf-8", errors="replace"))
    found = {}
    stack = []  # one entry per open brace: True when it opens an anonymous namespace
    stmt = []
    for tok in re.split(r"([{};])", text):
        in_anon = bool(stack) and stack[-1] is True
        if tok == "{":
            head = "".join(stmt).strip()
            if re.fullmatch(r"(?:inline\s+)?namespace", head):
                stack.append(True)
                stmt = []
                continue
            if re.match(r"(?:inline\s+)?namespace\b", head) or head.startswith('extern "'):
                stack.append("ns")
                stmt = []
                continue
            if in_anon:
                d = declared_name(head + "{")
                if d:
                    found.setdefault(d, head[:80])
            stack.append(False)
            stmt = []
        elif tok == "}":
            if stack:
                stack.pop()
            stmt = []
        elif tok == ";":
            if in_anon:
                d = declared_name("".join(stmt) + ";")
                # A function declared, not defined, here defines nothing.
                if d and not d[1].startswith("fn("):
                    found.setdefault(d, "".join(stmt).strip()[:80])
            stmt = []
        else:
            if stack and stack[-1] is False:
                continue
            stmt.append(tok)
    return found


def check(dirs):
    """(clashes, notes): names two files of a directory both define; and, as notes, functions
    of one name with different parameter lists and aliases of one name spelt differently
    (legal when they agree, but the first place to look when the build fails)."""
    clashes, notes = [], []
    for d in dirs:
        defs = collections.defaultdict(lambda: collections.defaultdict(set))  # name -> file -> keys
        for f in sorted(d.glob("*.cpp")):
            for (name, key) in names(f):
                defs[name][f].add(key)
        for name, by_file in sorted(defs.items()):
            if len(by_file) < 2:
                continue
            rel = " and ".join(str(f.relative_to(ROOT)) for f in sorted(by_file))
            keys = collections.Counter(k for ks in by_file.values() for k in ks)
            aliases = {k for k in keys if k.startswith("alias ")}
            functions = {k for k in keys if k.startswith("fn(")}
            others = set(keys) - aliases - functions
            # A definition of one signature (or one type or variable) in two files is a
            # redefinition; a type or variable beside anything else of its name a conflict.
            if any(n > 1 for k, n in keys.items() if k not in aliases) or (others and len(keys) > 1):
                clashes.append(f"{rel} each define `{name}` in an anonymous namespace")
            elif len(aliases) > 1 or (aliases and functions):
                # Spelt differently, or a using-declaration beside a function: often one
                # and the same thing, or overloads that still resolve as before.
                notes.append(f"{rel} each bring in or alias `{name}`")
            elif len(functions) > 1:
                notes.append(f"{rel} each define a function `{name}` (different parameters)")
    return clashes, notes


def main(argv):
    if argv:
        dirs = [pathlib.Path(a).resolve() for a in argv]
    else:
        dirs = sorted({f.parent for lib in LIBS for f in (ROOT / "tests" / lib).rglob("*.cpp")})
    clashes, overloads = check(dirs)
    for c in clashes:
        print(c)
    for o in overloads:
        print("note:", o)
    if clashes:
        print("The test files of a directory are compiled as one unit: move a helper both files need "
              "into a header under tests/<lib>/, or rename the file's own one (docs/development.md, \"C++ tests\").",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
