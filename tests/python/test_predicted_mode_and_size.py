"""An image's mode, size and palette presence read while its operations are
pending agree with what its pixels have after `load()`, and with the same chain
loaded after every step: random chains over a fixed seed range
(predicted_mode_chains.py searches longer by hand), and the chains found
that way as a table."""

import pytest

from predicted_mode_chains import disagreement, draw_case, outcome, search

# Sized for the sanitizer build: the whole range is a few seconds of CPU on the
# optimised build. A range is never moved to dodge a finding: a finding is fixed
# and becomes a row below.
PARTS = 4
SEEDS_PER_PART = 2500


@pytest.mark.parametrize("part", range(PARTS))
def test_random_chains_keep_their_mode_and_size(core, part):
    first = 1000 + part * SEEDS_PER_PART
    found = search(core, range(first, first + SEEDS_PER_PART))
    assert found == [], "\n\n".join(f"seed {s}: {why}\n{code}" for s, why, code in found)


def test_a_drawn_chain_is_run_three_ways(core):
    # The search sees the mode change a chain makes: a conversion's pending and
    # loaded modes are both the target, and a failing step is an error outcome.
    c = draw_case(1000)
    size = tuple(c.ns["a0"].size)
    c.steps[1:] = [["im = im.convert('RGBA')"], ["im = core.ops_grayscale(im)"]]
    assert outcome(core, c, False) == [("L", size, None)] * 2
    assert outcome(core, c, True) == [("L", size, None)] * 2
    c.steps[1:] = [["im = im.convert('P')"]]
    assert outcome(core, c, False) == [("P", size, True)] * 2
    c.steps[1:] = [["im = im.convert('L')"], ["im = core.ops_autocontrast(im, 0, None)"],
                   ["im = im.convert('LA')"], ["im = core.ops_equalize(im, None)"]]
    assert outcome(core, c, True)[-1] == ("error", "OSError")
    assert disagreement(core, c) is None


def rgba(core, size=(7, 5)):
    return core.Image.frombytes("RGBA", size, bytes((i * 37 + 11) % 256 for i in range(size[0] * size[1] * 4)))


def palette_rgba(core, size=(6, 4)):
    im = core.Image.frombytes("P", size, bytes(i % 5 for i in range(size[0] * size[1])))
    im.putpalette(bytes(range(40, 60)), "RGBA")
    return im


# Chains that once reported one mode pending and another after load. A palette
# with alpha is equalized as the RGBA colours it expands to, and stays RGBA.
FOUND = [
    ("rgba blend, resize, octree, equalize", "RGBA",
     lambda core: core.ops_equalize(core.image_blend(rgba(core), rgba(core), 0.5).resize((5, 3), 0).quantize(
         16, None, 0), None)),
    ("palette with alpha, equalize", "RGBA", lambda core: core.ops_equalize(palette_rgba(core), None)),
    ("empty palette with alpha, equalize", "RGBA",
     lambda core: core.ops_equalize(palette_rgba(core).crop((2, 1, 2, 3)), None)),
    ("grey palette, equalize", "RGB",
     lambda core: core.ops_equalize(core.Image.new("L", (5, 3), 9).convert("P"), None)),
]


@pytest.mark.parametrize("name, mode, chain", FOUND, ids=[r[0] for r in FOUND])
def test_found_chains(core, name, mode, chain):
    pending = chain(core)
    assert pending.mode == mode
    size = pending.size
    pending.load()
    assert (pending.mode, pending.size) == (mode, size)
    assert len(pending.tobytes_unpacked()) == size[0] * size[1] * len(mode)
