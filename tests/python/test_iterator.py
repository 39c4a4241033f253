"""The frame iterator: seeks an outside image object frame by frame."""

import gc
import sys
import threading
import weakref

import pytest


class Wrapper:
    """An outside image object holding a native image."""

    def __init__(self, core):
        self._native_image = core.Image()
        self.calls = []

    def seek(self, frame):
        self.calls.append(frame)
        self._native_image.seek(frame)


class Frames:
    """An object with `count` frames from `start`, recording the seeks."""

    def __init__(self, count, start=None):
        self.count = count
        self.calls = []
        if start is not None:
            self._min_frame = start

    def seek(self, frame):
        self.calls.append(frame)
        if frame >= self.count:
            raise EOFError("past the end")


def test_single_frame_native_image(core):
    wrapper = Wrapper(core)
    it = core.Iterator(wrapper)
    assert iter(it) is it
    assert list(it) == [wrapper]
    assert wrapper.calls == [0, 1]


def test_frames_from_min_frame(core):
    frames = Frames(4, start=1)
    assert [f is frames for f in core.Iterator(frames)] == [True, True, True]
    assert frames.calls == [1, 2, 3, 4]


def test_after_the_end_the_same_frame_is_tried_again(core):
    frames = Frames(1)
    it = core.Iterator(frames)
    assert next(it) is frames
    for _ in range(2):
        with pytest.raises(StopIteration) as raised:
            next(it)
        assert raised.value.args == ("end of sequence",)
    assert frames.calls == [0, 1, 1]


def test_position_stops_at_the_largest_frame(core):
    frames = Frames(2**33, start=2**32 - 1)
    it = core.Iterator(frames)
    next(it)
    next(it)
    assert frames.calls == [2**32 - 1, 2**32 - 1]


def test_construction_errors(core):
    with pytest.raises(AttributeError) as raised:
        core.Iterator(object())
    assert str(raised.value) == "im must have seek method"

    class BadSeek:
        @property
        def seek(self):
            raise ValueError("seek is broken")

    with pytest.raises(ValueError, match="^seek is broken$"):
        core.Iterator(BadSeek())
    with pytest.raises(OverflowError):
        core.Iterator(Frames(1, start=-1))
    with pytest.raises(TypeError):
        core.Iterator(Frames(1, start="1"))

    class BadMinFrame(Frames):
        @property
        def _min_frame(self):
            raise KeyError("min")

    with pytest.raises(KeyError):
        core.Iterator(BadMinFrame(1))
    with pytest.raises(TypeError):
        core.Iterator()


def test_other_seek_errors_end_the_loop_unchanged(core):
    class Failing(Frames):
        def seek(self, frame):
            super().seek(frame)
            if frame == 1:
                raise ValueError("frame 1 is damaged")

    frames = Failing(5)
    it = core.Iterator(frames)
    seen = []
    with pytest.raises(ValueError, match="damaged"):
        for f in it:
            seen.append(f)
    assert seen == [frames]
    # The position did not advance past the failing frame.
    with pytest.raises(ValueError):
        next(it)
    assert frames.calls == [0, 1, 1]


def test_eof_subclasses_end_the_iteration(core):
    class MyEOF(EOFError):
        pass

    class Ending:
        def seek(self, frame):
            raise MyEOF()

    assert list(core.Iterator(Ending())) == []


def test_reentrant_next_is_refused(core):
    errors = []

    class Reentrant(Frames):
        def seek(self, frame):
            super().seek(frame)
            try:
                next(self.iterator)
            except RuntimeError as error:
                errors.append(str(error))

    frames = Reentrant(2)
    frames.iterator = core.Iterator(frames)
    assert next(frames.iterator) is frames
    assert errors == ["Already borrowed"]


def test_iterator_is_bound_to_its_thread(core):
    it = core.Iterator(Frames(3))
    errors = []

    def use():
        for call in (lambda: next(it), lambda: iter(it)):
            try:
                call()
            except RuntimeError as error:
                errors.append(str(error))

    worker = threading.Thread(target=use)
    worker.start()
    worker.join()
    message = "_core::PyImageSequenceIterator is unsendable, but sent to another thread"
    assert errors == [message, message]
    assert next(it) is not None  # still usable on its own thread


def test_dropping_on_another_thread_leaks_and_reports(core, monkeypatch):
    # Garbage left by earlier tests is collected first, so that only this
    # test's drop can report here.
    gc.collect()
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    frames = Frames(1)
    alive = weakref.ref(frames)
    holder = [core.Iterator(frames)]
    del frames
    worker = threading.Thread(target=holder.clear)
    worker.start()
    worker.join()
    gc.collect()
    assert [str(s.exc_value) for s in seen] == [
        "_core::PyImageSequenceIterator is unsendable, but is being dropped on another thread"]
    # The object iterated was leaked, not released.
    assert alive() is not None


def test_iterator_keeps_its_object_alive_and_is_collected(core):
    frames = Frames(1)
    alive = weakref.ref(frames)
    it = core.Iterator(frames)
    del frames
    gc.collect()
    assert alive() is not None
    # A cycle through the iterator is collected.
    alive()._iterator = it
    del it
    gc.collect()
    assert alive() is None
