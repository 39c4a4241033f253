"""Shared fixtures of the Python tests."""

import importlib

import pytest


@pytest.fixture(scope="session")
def core():
    """The extension module vellum._core; the build must have produced it."""
    import vellum

    assert vellum._core is not None, "vellum._core is not built into this tree"
    return vellum._core


@pytest.fixture(scope="session")
def bindtest():
    """The test-only module _bindtest, made with the binding layer (built
    beside the vellum package unless VELLUM_BUILD_PY_TESTS is off)."""
    return importlib.import_module("_bindtest")


def clash_while_loading(core, attempt, rounds=20):
    """The RuntimeError text that `attempt(image)` raises while another thread
    loads (decodes, holding exclusively) an opened 1200 x 1200 PNG, or None
    when no round caught the load in progress. A decode may finish before this
    thread gets to look, so a few rounds are allowed."""
    import io
    import random
    import threading

    side = 1200
    rows = random.Random(5).randbytes(side * 3 + 97)
    data = b"".join(rows[y % 97:y % 97 + side * 3] for y in range(side))
    out = io.BytesIO()
    core.Image.frombytes("RGB", (side, side), data).save(out, "PNG")
    png = out.getvalue()
    for _ in range(rounds):
        im = core.Image.open(io.BytesIO(png))
        started, done = threading.Event(), threading.Event()

        def work(image=im):
            started.set()
            try:
                image.load()
            finally:
                done.set()

        worker = threading.Thread(target=work)
        worker.start()
        started.wait()
        clash = None
        while clash is None and not done.is_set():
            try:
                attempt(im)
            except RuntimeError as error:
                clash = str(error)
        worker.join()
        if clash is not None:
            return clash
    return None


def native_docstring(fn):
    """The docstring a native function was registered with: the interpreter
    splits its signature line and "--" off into __text_signature__."""
    return f"{fn.__name__}{fn.__text_signature__}\n--\n\n{fn.__doc__ or ''}"


@pytest.fixture
def backend_state(core):
    """Restores the process-wide set of active compute backends (and switches
    pipeline telemetry off) after a test that changes them."""
    saved = core.active_backends()
    yield
    for name in core.available_backends():
        if name in saved:
            core.enable_backend(name)
        else:
            core.disable_backend(name)
    core.set_pipeline_telemetry(False)


@pytest.fixture
def needs_simd(core, backend_state):
    """Skips a test on a processor without the vector backend; the backends
    active before it are restored after it (the vector tests switch them)."""
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")


def _capped(core, cap, param):
    """Runs the test with the run-time selected kernels capped to `cap`, then
    lifts the cap; "baseline" must be reachable on every processor."""
    got = core._cap_cpu_level_for_tests(cap)
    if cap == "baseline":
        assert got == "baseline"
    try:
        yield param
    finally:
        core._cap_cpu_level_for_tests("x86-64-v4")


@pytest.fixture(params=["wide", "baseline"])
def cpu_level(request, core):
    """Runs a test twice: with the run-time selected kernels at the level the
    processor offers ("wide": on x86-64 with AVX2 the vector adapters of some
    operations run the CPU backend's wider rows) and capped to the baseline
    level (their own 128-bit kernels, what other processors run)."""
    yield from _capped(core, "x86-64-v4" if request.param == "wide" else "baseline", request.param)


@pytest.fixture(params=["avx512", "x86-64-v3", "baseline"])
def vector_level(request, core):
    """Like cpu_level, for operations with three kernels: their own 512-bit rows
    where the processor has AVX-512 with byte permutes ("avx512", no cap), the CPU
    backend's wider rows (capped to "x86-64-v3") and their own 128-bit kernels
    ("baseline"). On a processor with less, the first ones run what it has."""
    yield from _capped(core, "x86-64-v4" if request.param == "avx512" else request.param, request.param)


@pytest.fixture(params=["x86-64-v4", "x86-64-v3", "baseline"])
def kernel_level(request, core, backend_state):
    """Runs a test at each level the run-time selected kernels can be capped to:
    "x86-64-v4" (no cap: the 512-bit kernels where the processor has them),
    "x86-64-v3" (the 256-bit ones) and "baseline"; the backends active before it
    are restored after it."""
    yield from _capped(core, request.param, request.param)
