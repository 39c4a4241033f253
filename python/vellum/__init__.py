"""vellum: image opening, processing and saving with a native core.

The imaging work lives in the extension module ``vellum._core``; this package
only holds it.
"""

__version__ = "0.1.0"

from . import _core  # noqa: F401,E402
