"""Start-up of vellum._core: the module object, DecompressionBombError and the
logging bridge."""

import importlib
import importlib.util
import logging
import struct
import sys

import pytest

CLASSES = ("Image", "ImagePointTransform", "Iterator", "ImageDraw", "Outline", "ImageFont", "VlmFont")
FUNCTIONS = frozenset("""
    active_backends align_row_to_32 available_backends backend_enabled chops_add chops_add_modulo
    chops_constant chops_darker chops_difference chops_duplicate chops_hard_light chops_invert
    chops_lighter chops_logical_and chops_logical_or chops_logical_xor chops_multiply chops_offset
    chops_overlay chops_screen chops_soft_light chops_subtract chops_subtract_modulo
    color3dlut_check_size color3dlut_generate color3dlut_new color3dlut_repr color3dlut_transform
    disable_backend enable_backend getcolor getrgb image_alpha_composite image_blend image_composite
    image_effect_mandelbrot image_linear_gradient image_merge image_radial_gradient
    imagefont_normalize_bbox imagefont_normalize_layout_engine ops_autocontrast ops_colorize
    ops_contain ops_cover ops_crop_border ops_equalize ops_exif_transpose ops_expand ops_fit ops_flip
    ops_grayscale ops_invert ops_mirror ops_pad ops_posterize ops_scale ops_solarize
    ops_validate_deform_resample palette_getcolor_append palette_getcolor_validate
    palette_save_to_file palette_to_text set_gpu_shader_coverage set_pipeline_telemetry
    take_gpu_shader_coverage take_pipeline_telemetry transpose_from_int transposed_font_bbox
    transposed_font_orientation validate_transposed_font_length stat_from_histogram
    kernel_validate_coefficients exif_compat_fields imaging_core_to_bytes fromarray
""".split())
# Test-only switches, not part of the documented surface.
TEST_HOOKS = frozenset({"_cap_cpu_level_for_tests", "_fail_temporary_files_for_tests",
                        "_set_gpu_readback_deadline_for_tests"})


def test_function_list_is_complete():
    assert len(FUNCTIONS) == 76


def test_module_object(core):
    assert core.__name__ == "vellum._core"
    assert core.__doc__ == ""
    assert core.__file__.endswith(".abi3.so")


def test_attributes_are_the_documented_ones_only(core):
    public = {name for name in vars(core) if not name.startswith("__")}
    assert "DecompressionBombError" in public
    unexpected = public - FUNCTIONS - TEST_HOOKS - set(CLASSES) - {"DecompressionBombError"}
    assert not unexpected
    for name in public & FUNCTIONS:
        function = getattr(core, name)
        assert callable(function)
        # Every function carries its text signature.
        assert function.__text_signature__ is not None, name
    for name in public & set(CLASSES):
        assert isinstance(getattr(core, name), type)


def test_decompression_bomb_error(core):
    error = core.DecompressionBombError
    assert issubclass(error, Exception)
    assert error.__bases__ == (Exception,)
    assert f"{error.__module__}.{error.__qualname__}" == "_core.DecompressionBombError"
    assert error.__doc__ is None
    with pytest.raises(error, match="^too big$"):
        raise error("too big")


def test_second_execution_keeps_the_process_wide_objects(core):
    # Loading the module again runs the execution step again on a new module
    # object; the exception type is one per process.
    spec = importlib.util.spec_from_file_location("vellum._core", core.__file__)
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again is not core
    assert again.DecompressionBombError is core.DecompressionBombError


def test_decompression_bomb_error_is_the_mapped_type(bindtest):
    # The error map raises the module attribute's type itself.
    with pytest.raises(bindtest.DecompressionBombError) as raised:
        bindtest.raise_error(12, "bomb")
    assert type(raised.value) is bindtest.DecompressionBombError
    assert raised.value.args == ("bomb",)


# ---- the logging bridge ------------------------------------------------------

ERROR, WARN, INFO, DEBUG, TRACE = 1, 2, 3, 4, 5


class Capture(logging.Handler):
    def __init__(self):
        super().__init__(level=1)
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.fixture
def capture_logger():
    """A Python logger with a capturing handler; the bridge caches loggers and
    their levels per target, so each test uses targets of its own."""
    made = []

    def make(name, level=logging.DEBUG):
        logger = logging.getLogger(name)
        logger.setLevel(level)
        handler = Capture()
        logger.addHandler(handler)
        logger.propagate = False
        made.append((logger, handler))
        return handler

    yield make
    for logger, handler in made:
        logger.removeHandler(handler)


def test_records_reach_the_logger_of_the_dotted_target(bindtest, capture_logger):
    handler = capture_logger("bridge.one.gpu")
    bindtest.emit(WARN, "bridge::one::gpu", "[GPU] adapter 100% ready")
    bindtest.emit(DEBUG, "bridge::one::gpu", "details")
    bindtest.emit(ERROR, "bridge::one::gpu", "lost")
    assert [(r.name, r.levelno, r.getMessage()) for r in handler.records] == [
        ("bridge.one.gpu", logging.WARNING, "[GPU] adapter 100% ready"),
        ("bridge.one.gpu", logging.DEBUG, "details"),
        ("bridge.one.gpu", logging.ERROR, "lost"),
    ]
    assert handler.records[0].pathname == "native.cpp"
    assert handler.records[0].lineno == 7


def test_trace_records_are_dropped(bindtest, capture_logger):
    handler = capture_logger("bridge.two", level=1)
    assert not bindtest.log_enabled(TRACE, "bridge::two")
    bindtest.emit(TRACE, "bridge::two", "too fine")
    bindtest.emit(INFO, "bridge::two", "kept")
    assert [r.getMessage() for r in handler.records] == ["kept"]


def test_logger_level_decides(bindtest, capture_logger):
    handler = capture_logger("bridge.three", level=logging.WARNING)
    assert not bindtest.log_enabled(DEBUG, "bridge::three")
    assert bindtest.log_enabled(ERROR, "bridge::three")
    bindtest.emit(DEBUG, "bridge::three", "dropped")
    bindtest.emit(INFO, "bridge::three", "dropped too")
    bindtest.emit(WARN, "bridge::three", "passed")
    assert [r.getMessage() for r in handler.records] == ["passed"]


def test_records_from_a_native_thread(bindtest, capture_logger):
    # The emitting thread holds no interpreter lock; the bridge takes it.
    handler = capture_logger("bridge.four")
    bindtest.emit_from_thread(INFO, "bridge::four", "from a worker")
    assert [(r.name, r.getMessage()) for r in handler.records] == [("bridge.four", "from a worker")]


def test_failing_handler_does_not_reach_the_emitter(bindtest, monkeypatch):
    logger = logging.getLogger("bridge.five")
    logger.setLevel(logging.DEBUG)
    logger.propagate = False

    class Broken(logging.Handler):
        def emit(self, record):
            raise RuntimeError("handler broke")

        def handleError(self, record):
            raise

    handler = Broken()
    logger.addHandler(handler)
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    try:
        bindtest.emit(INFO, "bridge::five", "x")
    finally:
        logger.removeHandler(handler)
    assert len(seen) == 1
    assert isinstance(seen[0].exc_value, RuntimeError)


def test_only_the_entry_is_exported(core):
    import shutil
    import subprocess

    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", core.__file__], capture_output=True, text=True,
                         check=True).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit__core"]


def test_font_engine_warnings_reach_python_logging(bindtest, capture_logger):
    # A cmap with one record of a format that does not exist and one truncated format 6 subtable.
    handler = capture_logger("lettrine.tt.cmap")
    table = struct.pack(">HH HHI HHI", 0, 2, 1, 0, 20, 3, 1, 26) + struct.pack(">HHH", 7, 6, 0) + struct.pack(">HHH", 6, 0, 0)
    assert bindtest.cmap_entries(table) == 0
    assert [(r.name, r.levelno, r.getMessage()) for r in handler.records] == [
        ("lettrine.tt.cmap", logging.WARNING, "[cmap] unsupported format 7: ignoring charmap record"),
        ("lettrine.tt.cmap", logging.WARNING,
         "[cmap] format 6 parse failed: Invalid TrueType font: cmap format 6: too short"),
    ]


# The bridge asks a logger once per level and keeps the answer for the process,
# so what a level change does depends on whether that logger has had a record
# of the level yet; a fresh interpreter per case keeps the cache honest.
# Steps: "open" (a font whose cmap holds a format 0 map beside its Unicode
# map), "level NAME" (setLevel), "parent NAME" (setLevel on "lettrine"),
# "disabled True|False"; the result is the number of records each "open" brought.
CMAP_LEVEL_CASES = [
    ("setLevel after the first record changes nothing", ["open", "level ERROR", "open", "level CRITICAL", "open"],
     [1, 1, 1]),
    ("disabled is read on every record", ["open", "disabled True", "open", "disabled False", "open"], [1, 0, 1]),
    ("setLevel before the first record holds", ["level ERROR", "open", "level WARNING", "open"], [0, 0]),
    ("a parent's level after the first record changes nothing", ["open", "parent ERROR", "open"], [1, 1]),
]

CMAP_LEVEL_CHILD = """
import logging
import sys

from vellum import _core

path, steps = sys.argv[1], sys.argv[2:]
logger = logging.getLogger("lettrine.tt.cmap")
messages = []


class Keep(logging.Handler):
    def emit(self, record):
        messages.append(record.getMessage())


logger.addHandler(Keep())
logger.propagate = False
counts = []
for step in steps:
    word, _, arg = step.partition(" ")
    if word == "open":
        before = len(messages)
        _core.ImageFont.truetype(path, 20)
        counts.append(len(messages) - before)
    elif word == "level":
        logger.setLevel(getattr(logging, arg))
    elif word == "parent":
        logging.getLogger("lettrine").setLevel(getattr(logging, arg))
    else:
        logger.disabled = arg == "True"
print(repr((counts, sorted(set(messages)))))
"""


@pytest.fixture(scope="module")
def format_0_font(tmp_path_factory):
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4

    from outline_font_fixtures import LETTER_CMAP, LETTERS, build_font

    def tables(font):
        out = []
        for platform, encoding, table in ((1, 0, cmap_format_0(0)), (3, 1, cmap_format_4(4))):
            table.platformID, table.platEncID, table.language = platform, encoding, 0
            table.cmap = dict(LETTER_CMAP)
            out.append(table)
        return out

    path = tmp_path_factory.mktemp("cmap") / "format0.ttf"
    path.write_bytes(build_font(LETTERS, LETTER_CMAP, cmap_tables=tables))
    return path


@pytest.mark.parametrize("steps, counts", [pytest.param(s, c, id=n) for n, s, c in CMAP_LEVEL_CASES])
def test_cmap_logger_level_is_read_once_per_process(core, format_0_font, steps, counts):
    import ast
    import os
    import subprocess

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", CMAP_LEVEL_CHILD, str(format_0_font), *steps], capture_output=True,
                         text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    got, messages = ast.literal_eval(run.stdout)
    assert got == counts
    assert messages == (["[cmap] unsupported format 0: ignoring charmap record"] if any(counts) else [])
