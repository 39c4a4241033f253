"""The test hook that sets the GPU readback deadline."""

import math

import pytest


def test_deadline_hook_arguments(core):
    try:
        for seconds in (0, 0.25, 2, 1e300, None):
            assert core._set_gpu_readback_deadline_for_tests(seconds) is None
        for seconds in (-1, -0.5, math.nan, math.inf, -math.inf):
            with pytest.raises(ValueError, match="^seconds must be a finite number >= 0$"):
                core._set_gpu_readback_deadline_for_tests(seconds)
        with pytest.raises(TypeError):
            core._set_gpu_readback_deadline_for_tests("1")
        with pytest.raises(TypeError):
            core._set_gpu_readback_deadline_for_tests()
    finally:
        core._set_gpu_readback_deadline_for_tests(None)
