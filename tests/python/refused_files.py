"""Files of a kind the decoders refuse, one row a class, and the limits page's
list of them.

Each row builds a small file of its class and says where a user meets the
refusal: `Image.open` ("open") or the first decode ("load"), with the
exception type and its text exactly. The rows are gathered by format in the
`refused_*` modules beside this one; `test_refused_files.py` runs them and
holds the list in docs/limits.md to them. The helpers at the end read that
page and say where a file is refused.
"""

import pathlib
import re
from dataclasses import dataclass
from typing import Callable

LIMITS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "limits.md"
USUAL = {"open": (ValueError, "memory"), "load": (OSError, "cannot load this image")}


@dataclass(frozen=True)
class Refusal:
    name: str                       # short id of the class, e.g. "jpeg-arithmetic"
    fmt: str                        # "JPEG", "GIF", "WebP", "PNG", "TIFF", "BMP", "ICO"
    build: Callable[[], bytes]      # a small file of the class
    call: str                       # "open" or "load": where the refusal is raised
    exc: type                       # ValueError or OSError
    text: str                       # str(error), exactly


# Neither refusal names its cause: a file the header check refuses is not
# recognised at `Image.open`, and data the decoder refuses cannot be loaded.
def at_open(name, fmt, build, text="memory"):
    return Refusal(name, fmt, build, "open", ValueError, text)


def at_load(name, fmt, build, text="cannot load this image"):
    return Refusal(name, fmt, build, "load", OSError, text)


def section(title):
    """The text of the limits page's section of this title, its lines joined."""
    text = LIMITS.read_text().split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]
    return " ".join(text.split())


def refusal_entries():
    """The page's list of refusals: its opening text, and per format the
    items it lists at each call ({"JPEG": {"open": [...], "load": [...]}})."""
    lines = LIMITS.read_text().split("\n## What vellum does not do\n", 1)[1].split("\n## ", 1)[0].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("- Files the decoders refuse."))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("- "))
    bullets = re.split(r"\n  - ", "\n".join(lines[start:end]))
    flat = [" ".join(b.split()) for b in bullets]
    entries = {}
    for entry in flat[1:]:
        fmt, rest = entry.split(". ", 1)
        parts = re.split(r"At `(open|load)`: ", rest)
        assert parts[0] == "", entry
        entries[fmt] = {call: text.split("; ") for call, text in zip(parts[1::2], parts[2::2])}
    return flat[0], entries


def opened(core, source):
    """The image of `source` (a path or a file object), opened and loaded, and None;
    or None and where it is refused, as (call, exception name, text)."""
    try:
        image = core.Image.open(source)
    except (ValueError, OSError) as error:
        return None, ("open", type(error).__name__, str(error))
    try:
        image.load()
    except (ValueError, OSError) as error:
        return None, ("load", type(error).__name__, str(error))
    return image, None


def outcome(core, path):
    """Where a file is refused, as (call, exception name, text), or ("loads", mode)."""
    image, refused = opened(core, str(path))
    return refused or ("loads", image.mode)
