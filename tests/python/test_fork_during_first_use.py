"""A child forked while another thread makes its first image call must finish.

The objects the image work builds on first use (the kernel registry and its key
index, the resize weight caches, the vector forms and tables, ...) are built by
whichever thread needs them first, without the interpreter lock. A fork that
falls in the middle of such a build leaves the child with a build nobody will
finish; before the fix the child's first call then waited for ever.

Each round is the reported script: a thread makes the process's first call,
the process forks at a random moment 0 to 400 microseconds after starting it,
and the child makes the same call. The rounds run in processes that have
imported the module but used nothing yet: every round in a fresh interpreter of
its own would spend almost all of its time starting Python, so each interpreter
(several of them, side by side) forks one such untouched copy of itself per
round and the round runs there. A child that has not finished after
`CHILD_SECONDS` is taken for hung."""

import os
import subprocess
import sys

import pytest

INTERPRETERS = 4
ROUNDS = 500
CHILD_SECONDS = 10.0

# What the thread and the child do: the reported resize, and a wider first use
# (the vector backend, which also asks the logging bridge whether to log, a
# colour conversion, a blur, and the PNG and JPEG codecs with their tables).
WORK = {
    "resize": """
def work():
    _core.Image.new("RGB", (64, 64)).resize((32, 32)).tobytes_unpacked()
""",
    "vector-backend-and-codecs": """
import io
def work():
    _core.enable_backend("simd")
    image = _core.Image.new("RGB", (64, 48), (200, 30, 90)).convert("L").gaussian_blur(2).resize((40, 30), 3)
    out = io.BytesIO()
    image.save(out, "PNG")
    again = _core.Image.open(io.BytesIO(out.getvalue())).convert("RGB")
    jpeg = io.BytesIO()
    again.save(jpeg, "JPEG")
    _core.Image.open(io.BytesIO(jpeg.getvalue())).tobytes_unpacked()
""",
}

DRIVER = r'''
import os, random, sys, threading, time
from vellum import _core
exec(sys.argv[4])

def wait_child(pid, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.0005)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None

def one_round(delay):
    # Runs in a copy of the untouched interpreter: exit code 0, or 3 when the
    # child hung, 4 when it failed.
    t = threading.Thread(target=work)
    t.start()
    end = time.perf_counter() + delay
    while time.perf_counter() < end:
        pass
    pid = os.fork()
    if pid == 0:
        try:
            work()
        finally:
            os._exit(0)
    code = wait_child(pid, float(sys.argv[3]))
    t.join()
    os._exit(3 if code is None else 0 if code == 0 else 4)

rng = random.Random(int(sys.argv[1]))
for i in range(int(sys.argv[2])):
    delay = rng.uniform(0.0, 0.0004)
    pid = os.fork()
    if pid == 0:
        one_round(delay)
    code = wait_child(pid, 2 * float(sys.argv[3]) + 30)
    if code != 0:
        print(f"round {i} (fork {delay * 1e6:.0f} us after the thread started): "
              + {3: "the child hung", 4: "the child failed", None: "the round hung"}.get(code, f"exit {code}"))
        sys.exit(1)
print("ok")
'''


@pytest.mark.forks_with_threads
@pytest.mark.parametrize("work", list(WORK))
def test_a_child_forked_during_the_first_image_call_finishes(work):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    seed = int.from_bytes(os.urandom(4), "little")
    runs = [subprocess.Popen([sys.executable, "-W", "ignore", "-c", DRIVER, str(seed + k), str(ROUNDS), str(CHILD_SECONDS),
                              WORK[work]],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
            for k in range(INTERPRETERS)]
    results = [run.communicate(timeout=600) + (run.returncode,) for run in runs]
    failures = [f"seed {seed + k}: {out.strip()} {err.strip()}" for k, (out, err, code) in enumerate(results)
                if code != 0 or out.strip() != "ok"]
    assert not failures, "\n".join(failures)
