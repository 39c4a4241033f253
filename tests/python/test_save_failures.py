"""Saves that fail or are cut short: every reply of a file object's write() is
checked, and a save to a path that fails keeps the old file byte for byte,
leaves no temporary file and raises an OSError carrying errno, strerror and
filename."""

import errno
import io
import os
import shutil
import subprocess
import sys
import tempfile

import pytest


@pytest.fixture
def picture(core):
    # Noise, so that every format gives a file of a few kilobytes.
    data = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(64 * 64 * 3))
    return core.Image.frombytes("RGB", (64, 64), data)


def encoded(image, fmt):
    out = io.BytesIO()
    image.save(out, fmt)
    return out.getvalue()


class Replying:
    """Takes up to 10 bytes a call and answers with `reply(taken, offered)`."""

    def __init__(self, reply):
        self.reply = reply
        self.data = bytearray()
        self.calls = 0

    def write(self, chunk):
        self.calls += 1
        taken = bytes(chunk[:10])
        answer = self.reply(self.calls, len(taken), len(chunk))
        if answer is not None and answer != 0:  # None and 0 mean nothing was taken
            self.data += taken
        return answer


# (name, reply(call, taken, offered), what save does: None for success, else the error and a
# text its message holds)
WRITE_REPLIES = [
    ("count taken", lambda call, taken, offered: taken, None),
    ("None once, then counts", lambda call, taken, offered: None if call == 1 else taken, None),
    ("zero", lambda call, taken, offered: 0, (OSError, "made no progress")),
    ("None", lambda call, taken, offered: None, (OSError, "made no progress")),
    ("float", lambda call, taken, offered: float(taken), (TypeError, "float")),
    ("str", lambda call, taken, offered: str(taken), (TypeError, "str")),
    ("bytes", lambda call, taken, offered: b"10", (TypeError, "bytes")),
    ("huge", lambda call, taken, offered: 10**30, (OSError, "invalid length")),
    ("one more than offered", lambda call, taken, offered: offered + 1, (OSError, "invalid length")),
    ("negative", lambda call, taken, offered: -1, (OSError, "invalid length")),
]


@pytest.mark.parametrize("name, reply, outcome", WRITE_REPLIES, ids=[c[0] for c in WRITE_REPLIES])
def test_write_replies(core, picture, name, reply, outcome):
    expected = encoded(picture, "PNG")
    writer = Replying(reply)
    if outcome is None:
        picture.save(writer, "PNG")
        # Whatever the writer reported taking, nothing was lost or repeated.
        assert bytes(writer.data) == expected
        return
    error, text = outcome
    with pytest.raises(error, match=text):
        picture.save(writer, "PNG")
    # Never more than one small piece was taken: no success with 10 bytes delivered.
    assert len(writer.data) < len(expected)


def test_no_progress_gives_up_after_a_bounded_number_of_calls(core, picture):
    writer = Replying(lambda call, taken, offered: 0)
    with pytest.raises(OSError):
        picture.save(writer, "PNG")
    assert 1 < writer.calls <= 64


def listing(directory):
    return sorted(os.listdir(directory))


def run_python(code, *, prefix=()):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([*prefix, sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


SAVE_AND_REPORT = """
import errno, os, sys, resource
import vellum._core as core
data = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(256 * 256 * 3))
image = core.Image.frombytes("RGB", (256, 256), data)
{setup}
try:
    image.save({path!r}, "BMP")
except OSError as e:
    print(type(e).__name__, errno.errorcode.get(e.errno), e.strerror == os.strerror(e.errno), e.filename)
else:
    print("saved")
"""


def test_file_size_limit_keeps_the_old_file(tmp_path):
    target = tmp_path / "old.bmp"
    old = bytes(range(256)) * 3
    target.write_bytes(old)
    setup = "resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))"
    out = run_python(SAVE_AND_REPORT.format(setup=setup, path=str(target)))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["OSError", "EFBIG", "True", str(target)]
    assert target.read_bytes() == old
    assert listing(tmp_path) == ["old.bmp"]


@pytest.fixture
def small_tmpfs():
    """A 256 KiB tmpfs, or a skip where this process cannot mount one."""
    if not sys.platform.startswith("linux") or os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root on Linux")
    where = tempfile.mkdtemp()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", where], capture_output=True)
    if mounted.returncode != 0:
        os.rmdir(where)
        pytest.skip("cannot mount a tmpfs here: " + mounted.stderr.decode(errors="replace").strip())
    try:
        yield where
    finally:
        subprocess.run(["umount", where], check=True)
        os.rmdir(where)


def test_full_disk_keeps_the_old_file(core, small_tmpfs):
    target = os.path.join(small_tmpfs, "old.jpg")
    old = bytes(range(256)) * 3
    with open(target, "wb") as f:
        f.write(old)
    # Fill the file system but for a few pages: the 196,662-byte BMP cannot fit.
    with open(os.path.join(small_tmpfs, "filler"), "wb") as f:
        f.write(b"\0" * (256 - 24) * 1024)
    data = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(256 * 256 * 3))
    image = core.Image.frombytes("RGB", (256, 256), data)
    with pytest.raises(OSError) as raised:
        image.save(target, "BMP")
    assert (raised.value.errno, raised.value.filename) == (errno.ENOSPC, target)
    assert raised.value.strerror == os.strerror(errno.ENOSPC)
    with open(target, "rb") as f:
        assert f.read() == old
    assert listing(small_tmpfs) == ["filler", "old.jpg"]


def test_read_only_file_system(core, picture, small_tmpfs):
    target = os.path.join(small_tmpfs, "old.png")
    with open(target, "wb") as f:
        f.write(b"old bytes")
    subprocess.run(["mount", "-o", "remount,ro", small_tmpfs], check=True)
    with pytest.raises(OSError) as raised:
        picture.save(target, "PNG")
    assert (raised.value.errno, raised.value.filename) == (errno.EROFS, target)
    with open(target, "rb") as f:
        assert f.read() == b"old bytes"
    assert listing(small_tmpfs) == ["old.png"]


def test_read_only_files_and_directories(picture):
    # Root passes over permission bits: the saves then run without that capability.
    prefix = ()
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            pytest.skip("running as root without setpriv to give up the permission override")
        prefix = ("setpriv", "--bounding-set", "-dac_override,-dac_read_search")
    top = tempfile.mkdtemp()
    # (directory mode, file mode, what the save does)
    cases = [
        # The directory takes no temporary file and the file refuses to be written.
        (0o555, 0o444, "PermissionError EACCES True"),
        # A read-only file is not replaced through its writable directory either.
        (0o755, 0o444, "PermissionError EACCES True"),
        # A writable file in a read-only directory is written in place.
        (0o555, 0o644, "saved"),
    ]
    try:
        for i, (dir_mode, file_mode, outcome) in enumerate(cases):
            where = os.path.join(top, str(i))
            os.mkdir(where)
            target = os.path.join(where, "old.bmp")
            with open(target, "wb") as f:
                f.write(b"old bytes")
            os.chmod(target, file_mode)
            os.chmod(where, dir_mode)
            out = run_python(SAVE_AND_REPORT.format(setup="", path=target), prefix=prefix)
            assert out.returncode == 0, out.stderr
            if outcome == "saved":
                assert out.stdout.split() == ["saved"]
                with open(target, "rb") as f:
                    assert f.read(2) == b"BM"
            else:
                assert out.stdout.split() == outcome.split() + [target]
                with open(target, "rb") as f:
                    assert f.read() == b"old bytes"
            assert listing(where) == ["old.bmp"]
    finally:
        for name in os.listdir(top):
            os.chmod(os.path.join(top, name), 0o755)
        shutil.rmtree(top)


def test_replacing_keeps_permission_bits_and_leaves_nothing_else(core, picture, tmp_path):
    target = tmp_path / "kept.png"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    picture.save(str(target), "PNG")
    assert target.read_bytes() == encoded(picture, "PNG")
    assert os.stat(target).st_mode & 0o7777 == 0o640
    assert listing(tmp_path) == ["kept.png"]


def test_saving_through_a_symbolic_link_keeps_the_link(core, picture, tmp_path):
    real = tmp_path / "real.png"
    real.write_bytes(b"old")
    link = tmp_path / "link.png"
    link.symlink_to(real)
    picture.save(str(link), "PNG")
    assert link.is_symlink()
    assert real.read_bytes() == encoded(picture, "PNG")
    assert listing(tmp_path) == ["link.png", "real.png"]


def test_saving_to_a_fifo_writes_in_place(core, picture, tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    reader = subprocess.Popen(["cat", str(fifo)], stdout=subprocess.PIPE)
    picture.save(str(fifo), "PNG")
    data, _ = reader.communicate(timeout=30)
    assert data == encoded(picture, "PNG")
    assert listing(tmp_path) == ["pipe"]
