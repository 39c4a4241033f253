"""The front page and the reference pages under docs/ say only what runs.

Every fenced Python block of README.md and docs/*.md runs in a fresh
interpreter, in a temporary folder holding only a small generated `photo.jpg`
(the name the pages use; a font comes from the system's font folders or is
the embedded one), and must exit cleanly; a block that must not run carries
the line `<!-- no-run -->` right before its fence and is still compiled.
Every relative link and image resolves (headings included), every repository
path the pages name in backticks exists, the front page stays short and links
every page."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
NO_RUN = "<!-- no-run -->"
FENCE = re.compile(r"^```(\S*)\s*$")


def python_blocks(path):
    """[(first line number, source, runs)] of the ```python blocks of a page."""
    lines = path.read_text().splitlines()
    blocks, i = [], 0
    while i < len(lines):
        opened = FENCE.match(lines[i])
        if not opened:
            i += 1
            continue
        end = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```"))
        if opened.group(1) == "python":
            runs = not (i > 0 and lines[i - 1].strip() == NO_RUN)
            blocks.append((i + 2, "\n".join(lines[i + 1:end]) + "\n", runs))
        i = end + 1
    return blocks


BLOCKS = [(page, line, source, runs) for page in PAGES for line, source, runs in python_blocks(page)]
BLOCK_IDS = [f"{page.relative_to(ROOT)}:{line}" for page, line, _, _ in BLOCKS]


@pytest.fixture(scope="module")
def workdir(core, tmp_path_factory):
    """A folder holding what the pages' examples open: a 96 x 64 photo-like
    JPEG, and nothing else."""
    folder = tmp_path_factory.mktemp("docs")
    gradient = core.image_linear_gradient("L").resize((96, 64), 2)
    photo = core.image_merge("RGB", [_Outside(gradient), _Outside(gradient.transpose(0)),
                                     _Outside(core.ops_invert(gradient))])
    photo.save(str(folder / "photo.jpg"), "JPEG", quality=90)
    return folder


class _Outside:
    def __init__(self, image):
        self._native_image = image


def run_block(folder, source):
    core_dir = pathlib.Path(__import__("vellum._core").__file__).parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(core_dir), *sys.path]))
    return subprocess.run([sys.executable, "-c", source], cwd=folder, env=env, capture_output=True, text=True,
                          timeout=300)


@pytest.mark.parametrize("page, line, source, runs", BLOCKS, ids=BLOCK_IDS)
def test_python_block_runs(workdir, tmp_path, page, line, source, runs):
    compile(source, f"{page.name}:{line}", "exec")
    if not runs:
        return
    folder = tmp_path / "run"
    folder.mkdir()
    for fixture in workdir.iterdir():
        (folder / fixture.name).write_bytes(fixture.read_bytes())
    done = run_block(folder, source)
    assert done.returncode == 0, f"{page.name}:{line}\n{done.stderr}"


def test_a_broken_block_fails(workdir):
    # The runner must report a failing example: a call that does not exist.
    done = run_block(workdir, "from vellum import _core\n_core.Image.open('photo.jpg').no_such_method()\n")
    assert done.returncode != 0 and "AttributeError" in done.stderr


def test_no_run_marks_only_the_next_block(tmp_path):
    page = tmp_path / "page.md"
    page.write_text(f"text\n{NO_RUN}\n```python\nraise SystemExit(1)\n```\n\n```python\nx = 1\n```\n"
                    "```sh\nls\n```\n")
    assert python_blocks(page) == [(4, "raise SystemExit(1)\n", False), (8, "x = 1\n", True)]


def test_every_page_has_a_runnable_example_first():
    for page in PAGES[1:]:
        blocks = python_blocks(page)
        assert blocks and blocks[0][2], page.name
        first_fence = next(i for i, line in enumerate(page.read_text().splitlines()) if line.startswith("```"))
        assert blocks[0][0] == first_fence + 2, f"{page.name} does not open with its example"


LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor a Markdown renderer gives a heading."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    return {slug(line.lstrip("#")) for line in path.read_text().splitlines() if line.startswith("#")}


def relative_links(page):
    return [target for target in LINK.findall(page.read_text()) if not re.match(r"^[a-z]+:", target)]


def broken_links(page):
    """The relative links of a page whose file, or heading, does not exist."""
    broken = []
    for target in relative_links(page):
        path, _, anchor = target.partition("#")
        resolved = (page.parent / path).resolve() if path else page
        if not resolved.exists() or (anchor and (resolved.suffix != ".md" or anchor not in anchors(resolved))):
            broken.append(target)
    return broken


@pytest.mark.parametrize("page", PAGES, ids=[str(p.relative_to(ROOT)) for p in PAGES])
def test_relative_links_resolve(page):
    assert broken_links(page) == [], page.name


REPO_PATH = re.compile(r"`((?:bench|tests|scripts|vellum|vellum-py|pictor|lettrine|fuzz|examples|tools|python|cmake|docs)"
                       r"/[A-Za-z0-9_./*-]+)")


@pytest.mark.parametrize("page", PAGES, ids=[str(p.relative_to(ROOT)) for p in PAGES])
def test_named_repository_paths_exist(page):
    missing = []
    for name in REPO_PATH.findall(page.read_text()):
        name = name.rstrip(".")
        if "<" in name or "NAME" in name or name.endswith(".{hpp,cpp}"):
            continue
        # `name.*`, `name.{hpp,cpp}` and `prefix*` forms name files by a pattern.
        pattern = name if "*" in name else name + ".*"
        if not (ROOT / name).exists() and not list(ROOT.glob(pattern)):
            missing.append(name)
    assert not missing, f"{page.name}: {missing}"


def test_front_page_is_short_and_links_every_page():
    readme = ROOT / "README.md"
    assert len(readme.read_text().splitlines()) <= 300
    linked = {(readme.parent / target.partition("#")[0]).resolve() for target in relative_links(readme)}
    for page in PAGES[1:]:
        assert page.resolve() in linked, page.name


def test_link_checker_sees_a_broken_link(tmp_path):
    page = tmp_path / "page.md"
    (tmp_path / "other.md").write_text("# Other\n\n## A part\n")
    page.write_text("[ok](other.md#a-part) and [gone](missing.md) and [no anchor](other.md#nothing)\n")
    assert broken_links(page) == ["missing.md", "other.md#nothing"]
