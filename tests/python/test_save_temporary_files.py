"""The hidden temporary file of a save to a path: a failure to make it ends the save with
the old file untouched (only a refusal for permission reasons writes the target in place),
its name, the file a killed save leaves, and the removal of such files by a later process."""

import errno
import os
import re
import signal
import subprocess
import sys
import time

import pytest


@pytest.fixture
def picture(core):
    data = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(48 * 32 * 3))
    return core.Image.frombytes("RGB", (48, 32), data)


@pytest.fixture
def failing_temporaries(core):
    """Sets the test-only failure of temporary files; always turned off afterwards."""
    yield core._fail_temporary_files_for_tests
    core._fail_temporary_files_for_tests(0)


def encoded(image, fmt):
    import io

    out = io.BytesIO()
    image.save(out, fmt)
    return out.getvalue()


OLD = b"\xff\xd8\xff\xe0 a JPEG of 759 bytes stands here " * 3

# Failures to make the temporary file that end the save with the target untouched: no room
# or inodes, a quota, descriptors used up, a name too long, a read-only file system, an I/O
# error, and a name that is taken on every try.
ENDING = ["ENOSPC", "EDQUOT", "EMFILE", "ENFILE", "ENAMETOOLONG", "EROFS", "EIO", "EEXIST"]


@pytest.mark.parametrize("name", ENDING)
@pytest.mark.parametrize("fmt", ["PNG", "JPEG", "BMP", "WEBP"])
def test_a_failed_temporary_file_leaves_the_target_untouched(picture, failing_temporaries, tmp_path, name, fmt):
    target = tmp_path / "old.jpg"
    target.write_bytes(OLD)
    before = os.stat(target)
    failing_temporaries(getattr(errno, name))
    with pytest.raises(OSError) as raised:
        picture.save(str(target), fmt)
    number = getattr(errno, name)
    assert (raised.value.errno, raised.value.strerror, raised.value.filename) == (
        number, os.strerror(number), str(target))
    assert target.read_bytes() == OLD
    after = os.stat(target)
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert os.listdir(tmp_path) == ["old.jpg"]


def test_a_failed_temporary_file_makes_no_new_file(picture, failing_temporaries, tmp_path):
    failing_temporaries(errno.ENOSPC)
    with pytest.raises(OSError) as raised:
        picture.save(str(tmp_path / "new.png"), None)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOSPC, str(tmp_path / "new.png"))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name", ["EACCES", "EPERM"])
def test_a_directory_refusing_for_permission_writes_in_place(picture, failing_temporaries, tmp_path, name):
    target = tmp_path / "old.png"
    target.write_bytes(OLD)
    inode = os.stat(target).st_ino
    failing_temporaries(getattr(errno, name))
    picture.save(str(target), None)
    assert target.read_bytes() == encoded(picture, "PNG")
    # The same file, truncated and written: nothing was renamed over it.
    assert os.stat(target).st_ino == inode
    assert os.listdir(tmp_path) == ["old.png"]


def test_a_normal_save_replaces_the_file_by_renaming(picture, tmp_path):
    target = tmp_path / "old.png"
    target.write_bytes(OLD)
    inode = os.stat(target).st_ino
    picture.save(str(target), None)
    assert target.read_bytes() == encoded(picture, "PNG")
    assert os.stat(target).st_ino != inode
    assert os.listdir(tmp_path) == ["old.png"]


def test_the_failure_hook_refuses_a_negative_number(core):
    with pytest.raises(ValueError, match="must not be negative"):
        core._fail_temporary_files_for_tests(-1)


def run_python(code, **kwargs):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60,
                          **kwargs)


SAVE_IN_CHILD = """
import errno, os, resource, signal, sys
import vellum._core as core
data = bytes((i * 7919 + (i >> 3) * 31) & 0xFF for i in range(256 * 256 * 3))
image = core.Image.frombytes("RGB", (256, 256), data)
{setup}
try:
    image.save(sys.argv[1], "BMP")
except OSError as e:
    print(errno.errorcode.get(e.errno), e.filename == sys.argv[1])
else:
    print("saved")
"""


def child(setup, path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, "-c", SAVE_IN_CHILD.format(setup=setup), path], env=env,
                          capture_output=True, text=True, timeout=60)


def test_descriptors_used_up_leave_the_target_untouched(tmp_path):
    target = tmp_path / "old.bmp"
    target.write_bytes(OLD)
    # The lowest free descriptor becomes the limit: the save can open nothing more.
    setup = ("fd = os.open(os.devnull, os.O_RDONLY); os.close(fd)\n"
             "resource.setrlimit(resource.RLIMIT_NOFILE, (fd, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))")
    out = child(setup, str(target))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["EMFILE", "True"]
    assert target.read_bytes() == OLD
    assert os.listdir(tmp_path) == ["old.bmp"]


def test_a_name_too_long_fails_without_leaving_anything(picture, tmp_path):
    target = tmp_path / ("x" * 300 + ".png")
    with pytest.raises(OSError) as raised:
        picture.save(str(target), None)
    assert (raised.value.errno, raised.value.filename) == (errno.ENAMETOOLONG, str(target))
    assert os.listdir(tmp_path) == []


def test_a_path_near_the_system_limit_is_still_replaced_whole(picture, tmp_path):
    # Directories nested until the target's path is a few bytes under 4096: the temporary
    # file's longer name must not push the save past the limit.
    where = str(tmp_path)
    while len(where) < 4096 - 200 - 20:
        where = os.path.join(where, "d" * 200)
        os.mkdir(where)
    target = os.path.join(where, "o" * (4090 - len(where) - 5) + ".png")
    assert 4085 <= len(target) < 4096
    with open(target, "wb") as f:
        f.write(OLD)
    inode = os.stat(target).st_ino
    picture.save(target, None)
    with open(target, "rb") as f:
        assert f.read() == encoded(picture, "PNG")
    assert os.stat(target).st_ino != inode
    assert os.listdir(where) == [os.path.basename(target)]


def temporary_pattern(name):
    return re.compile(r"^\." + re.escape(name) + r"\.vellum-tmp-(\d+)-[0-9a-f]{8}$")


def killed_save(tmp_path, name="old.bmp"):
    """A child process killed halfway through a save to tmp_path/name (the file-size limit
    with the signal's default action, which ends the process at the first write past it)."""
    target = tmp_path / name
    target.write_bytes(OLD)
    setup = ("signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
             "resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))")
    out = child(setup, str(target))
    assert out.returncode == -signal.SIGXFSZ, (out.returncode, out.stdout, out.stderr)
    return target


def test_a_killed_save_leaves_a_recognisable_hidden_file_and_the_old_one(tmp_path):
    target = killed_save(tmp_path)
    assert target.read_bytes() == OLD
    left = sorted(set(os.listdir(tmp_path)) - {"old.bmp"})
    assert len(left) == 1
    match = temporary_pattern("old.bmp").match(left[0])
    assert match, left
    # Its process is gone.
    with pytest.raises(ProcessLookupError):
        os.kill(int(match.group(1)), 0)
    assert os.path.getsize(tmp_path / left[0]) == 4096


def test_temporary_names_are_shortened_to_fit_a_file_name(tmp_path):
    name = "é" * 120 + ".bmp"  # 244 bytes in UTF-8
    killed_save(tmp_path, name)
    left = [n for n in os.listdir(tmp_path) if n != name]
    assert len(left) == 1
    raw = os.fsencode(left[0])
    assert len(raw) <= 255
    # Shortened at a character boundary: still the start of the target's name.
    assert re.match(r"^\.(é+)\.vellum-tmp-\d+-[0-9a-f]{8}$", left[0]), left[0]


def test_stale_temporary_files_are_removed_by_a_later_save(tmp_path):
    target = killed_save(tmp_path)
    (stale,) = set(os.listdir(tmp_path)) - {"old.bmp"}
    dead = int(temporary_pattern("old.bmp").match(stale).group(1))
    long_ago = time.time() - 3600
    # (name, owner, age in seconds: None for just written, whether a later save removes it)
    rows = [
        (stale, None, 3600, True),
        (f".other.png.vellum-tmp-{dead}-0123abcd", None, 3600, True),
        # Written to recently: a save in another PID namespace may still be writing it.
        (f".recent.png.vellum-tmp-{dead}-0123abcd", None, None, False),
        # Its process runs.
        (".running.png.vellum-tmp-1-0123abcd", None, 3600, False),
        # Not of the pattern.
        (f".odd.png.vellum-tmp-{dead}-XYZ", None, 3600, False),
        (f"old.png.vellum-tmp-{dead}-0123abcd", None, 3600, False),
        (f".old.png.vellum-tmp-{dead}-0123abcd.bak", None, 3600, False),
    ]
    if os.geteuid() == 0:
        # Another user's file stays.
        rows.append((f".theirs.png.vellum-tmp-{dead}-0123abcd", 65534, 3600, False))
    for name, owner, age, _ in rows:
        path = tmp_path / name
        if name != stale:
            path.write_bytes(b"partial")
        if owner is not None:
            os.chown(path, owner, owner)
        if age is not None:
            os.utime(path, (long_ago, long_ago))
    out = child("", str(tmp_path / "new.bmp"))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["saved"]
    remaining = set(os.listdir(tmp_path))
    for name, _, _, removed in rows:
        assert (name not in remaining) == removed, name
    assert {"old.bmp", "new.bmp"} <= remaining
    assert target.read_bytes() == OLD


def test_embedded_null_byte_is_refused_before_any_file_call(picture, tmp_path):
    for path in (str(tmp_path / "a\0b.png"), os.fsencode(str(tmp_path / "a.png\0")), tmp_path / "a\0.png"):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            picture.save(path, "PNG")
    assert os.listdir(tmp_path) == []
