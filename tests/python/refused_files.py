"""Well-formed files of a kind the decoders refuse, one row a class.

Each row builds a small file of its class and says where a user meets the
refusal: `Image.open` ("open") or the first decode ("load"), with the
exception type and its text exactly. The rows are gathered by format in the
`refused_*` modules beside this one; `test_refused_files.py` runs them and
holds the list in docs/limits.md to them.
"""

from dataclasses import dataclass
from typing import Callable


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
