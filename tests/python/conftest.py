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
    beside the vellum package when the C++ tests are built)."""
    return importlib.import_module("_bindtest")
