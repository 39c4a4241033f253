"""A GPU readback that times out: the test hook that sets the deadline, and
processes that gave up on a readback still in flight, several at once, each of
which must get the CPU's bytes and reasons, see the driver finish the
abandoned work before the call returns, and exit with status 0
(fuzz/gpu_timeout_exit.py runs the same children by the thousand)."""

import math

import pytest

from differential_programs import gpu_state  # also puts fuzz/ on the path

import gpu_timeout_exit  # noqa: E402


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


def test_processes_that_gave_up_on_a_readback_exit_cleanly():
    usable, reason = gpu_state()
    if not usable:
        pytest.skip(reason)
    statuses, failures = gpu_timeout_exit.run_children(8, 4)
    assert not failures, failures[0][-3000:]
    assert statuses == {0: 8}
