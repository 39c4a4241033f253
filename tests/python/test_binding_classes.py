"""Classes made with the binding frame: construction, borrow flags, release of
the interpreter lock, thread-bound objects, and reading native values of
other objects (through _bindtest, whose class "Image" stands for the
module's image class)."""

import gc
import sys
import threading
import time
import weakref

import pytest


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.001)


def test_construction_properties_and_repr(bindtest):
    image = bindtest.Image("RGB", 5)
    assert (image.mode, image.value, image.get()) == ("RGB", 5, 5)
    assert repr(image) == "<Image mode=RGB value=5>"
    assert type(image).__module__ == "_bindtest"
    assert type(image).__qualname__ == "Image"
    with pytest.raises(AttributeError):
        image.value = 3
    image.add(4)
    assert image.get() == 9


def test_results_are_new_objects_of_the_module_class(bindtest):
    class Sub(bindtest.Image):
        pass

    sub = Sub("L", 2)
    assert type(sub) is Sub
    assert sub.itself() is sub
    # Class methods and functions build objects of the module's class, not
    # of the class they are called on.
    assert type(Sub.make(3)) is bindtest.Image
    assert Sub.make(3).get() == 3
    assert type(bindtest.new_image(4)) is bindtest.Image
    assert bindtest.Image.twice(21) == 42


def test_class_without_constructor(bindtest):
    with pytest.raises(TypeError, match=r"^cannot create '_bindtest\.Sealed' instances$"):
        bindtest.Sealed()
    sealed = bindtest.make_sealed(7)
    assert sealed.id == 7
    with pytest.raises(TypeError):
        class Sub(bindtest.Sealed):  # not subclassable
            pass


def test_typed_argument_names_the_class(bindtest):
    image = bindtest.Image("L", 2)
    assert image.plus(bindtest.Image("L", 3)) == 5
    assert bindtest.image_value(image) == 2
    assert bindtest.image_copy(image) == 2
    for fn in (bindtest.image_value, bindtest.image_copy, image.plus):
        with pytest.raises(TypeError) as raised:
            fn(3)
        assert str(raised.value) == "'int' object cannot be converted to 'Image'"
        assert raised.value.__notes__ in (["while processing 'im'"], ["while processing 'other'"])


def test_native_image_attribute(bindtest):
    class Outside:
        pass

    class Raising:
        @property
        def _native_image(self):
            raise ValueError("not now")

    holder = Outside()
    assert bindtest.native_value(holder) is None
    holder._native_image = bindtest.Image("L", 8)
    assert bindtest.native_value(holder) == 8
    holder._native_image = 8
    assert bindtest.native_value(holder) is None
    # Any failure of the attribute read means "no image".
    assert bindtest.native_value(Raising()) is None

    class SubImage(bindtest.Image):
        pass

    holder._native_image = SubImage("L", 9)
    assert bindtest.native_value(holder) == 9


# ---- borrow flags and release of the interpreter lock ------------------------------------

@pytest.fixture
def held_image(bindtest):
    """An image whose exclusive borrow is held by another thread, running
    with the interpreter lock released, while the test body runs."""
    image = bindtest.Image("L", 1)
    worker = threading.Thread(target=image.hold, args=(1.0,))
    worker.start()
    wait_until(lambda: bindtest.holding() == 1)
    yield image
    worker.join()
    assert bindtest.holding() == 0


def test_exclusive_borrow_clashes(bindtest, held_image):
    # This thread runs while the other one sits in hold(): the lock is
    # released around the core work.
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        held_image.get()
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        held_image.value
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        repr(held_image)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        held_image.add(1)
    # Argument matching comes before the borrow...
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'amount'"):
        held_image.add()
    # ...and the borrow before the conversion of the arguments.
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        held_image.set("not an int")
    # Reading the native value of another object meets the same clash.
    with pytest.raises(RuntimeError) as raised:
        bindtest.image_value(held_image)
    assert str(raised.value) == "Already mutably borrowed"
    assert raised.value.__notes__ == ["while processing 'im'"]

    class Outside:
        _native_image = held_image

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        bindtest.native_value(Outside())


def test_exclusive_borrow_is_released_after_the_call(bindtest, held_image):
    wait_until(lambda: bindtest.holding() == 0)
    time.sleep(0.01)
    assert held_image.get() == 1
    held_image.add(1)
    assert held_image.get() == 2


def test_shared_borrows_coexist(bindtest):
    image = bindtest.Image("L", 1)
    worker = threading.Thread(target=image.read_slowly, args=(1.0,))
    worker.start()
    try:
        wait_until(lambda: bindtest.holding() == 1)
        assert image.get() == 1
        assert image.plus(image) == 2
        assert bindtest.image_value(image) == 1
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            image.add(1)
    finally:
        worker.join()
    image.add(1)
    assert image.get() == 2


def test_same_object_as_exclusive_self_and_shared_argument(bindtest):
    # plus borrows self shared and its argument shared: the same object twice is fine.
    image = bindtest.Image("L", 4)
    assert image.plus(image) == 8


# ---- thread-bound objects ----------------------------------------------------------------

def run_in_thread(fn):
    outcome = {}

    def target():
        try:
            outcome["value"] = fn()
        except BaseException as error:  # noqa: B902 - handed back to the test
            outcome["error"] = error

    worker = threading.Thread(target=target)
    worker.start()
    worker.join()
    return outcome


def test_thread_bound_object_refuses_other_threads(bindtest):
    payload = object()
    bound = bindtest.Bound(payload)
    assert bound.payload() is payload
    assert iter(bound) is bound
    with pytest.raises(StopIteration):
        next(bound)
    for use in (bound.payload, lambda: iter(bound), lambda: next(bound), lambda: bound.payload(1)):
        outcome = run_in_thread(use)
        error = outcome.get("error")
        assert type(error) is RuntimeError
        assert str(error) == "_bindtest::Bound is unsendable, but sent to another thread"
    # Still usable on its own thread.
    assert bound.payload() is payload


def test_thread_bound_object_dropped_on_another_thread_is_leaked(bindtest, monkeypatch):
    class Payload:
        pass

    payload = Payload()
    ref = weakref.ref(payload)
    box = [bindtest.Bound(payload)]
    del payload
    # Earlier tests' garbage is collected first, and no collection may run on
    # the other thread while it drops the object: only this drop may report.
    gc.collect()
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)

    def drop():
        box.pop()

    gc.disable()
    try:
        outcome = run_in_thread(drop)
    finally:
        gc.enable()
    assert "error" not in outcome
    assert len(seen) == 1
    assert type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == "_bindtest::Bound is unsendable, but is being dropped on another thread"
    # The native value was not released: it still holds the payload.
    assert ref() is not None


def test_thread_bound_object_in_a_cycle_is_collected(bindtest):
    class Payload:
        pass

    payload = Payload()
    payload.bound = bindtest.Bound(payload)
    ref = weakref.ref(payload)
    del payload
    gc.collect()
    assert ref() is None
