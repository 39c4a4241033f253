"""JPEG files edited marker by marker: the segments of a file, a segment built from its
payload, the JFIF and Adobe segments, a file rebuilt with segments dropped, added or its
component ids changed, a textured picture saved in each layout the decoder has a path for,
and djpeg's pixels where it is installed."""

import io
import re
import shutil
import struct
import subprocess

# "JFIF", a zero byte, version 1.1, no units, density 1 x 1, no thumbnail.
JFIF_PAYLOAD = b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"


def segment(code, payload=b""):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


JFIF = segment(0xE0, JFIF_PAYLOAD)


def adobe(transform):
    """An Adobe APP14 segment: "Adobe", version 100, both flag words 0, the transform."""
    return segment(0xEE, b"Adobe\x00\x64\x00\x00\x00\x00" + bytes([transform]))


def chunks(data):
    """SOI, each marker segment in file order (a scan header with the entropy data after
    it, restart markers included), EOI."""
    out, p = [data[:2]], 2
    while p < len(data):
        assert data[p] == 0xFF, p
        code = data[p + 1]
        if code == 0xD9:
            out.append(data[p:p + 2])
            p += 2
            continue
        end = p + 2 + int.from_bytes(data[p + 2:p + 4], "big")
        if code == 0xDA:
            while not (data[end] == 0xFF and data[end + 1] not in (0x00, *range(0xD0, 0xD8))):
                end += 1
        out.append(data[p:end])
        p = end
    return out


def rebuild(data, drop=(), add=b"", ids=None, after_first_scan=b"", before_eoi=b"", before_first_scan=b"",
            after_scan=None):
    """The file with the segments of the codes in `drop` left out, `add` right after the
    SOI, `before_first_scan` right before the first scan's header, `after_first_scan` after
    the first scan's data, `after_scan` (a pair: scan number from 1, bytes) after that
    scan's data, `before_eoi` before the EOI, and the id of the frame's component i (from
    0) replaced by ids[i], in the frame header and in every scan selector naming it (the
    file's own ids must differ)."""
    pieces = chunks(data)
    out = [pieces[0], add]
    scans = 0
    frame_ids = []
    for c in pieces[1:]:
        if c[1] in drop:
            continue
        if c == b"\xff\xd9":
            out.append(before_eoi)
        if c[1] == 0xDA and scans == 0:
            out.append(before_first_scan)
        if ids and c[1] in (0xC0, 0xC2):
            c = bytearray(c)
            frame_ids = [c[10 + 3 * i] for i in range(c[9])]
            for i in range(c[9]):
                c[10 + 3 * i] = ids[i]
            c = bytes(c)
        elif ids and c[1] == 0xDA:
            c = bytearray(c)
            for i in range(c[4]):
                c[5 + 2 * i] = ids[frame_ids.index(c[5 + 2 * i])]
            c = bytes(c)
        out.append(c)
        if c[1] == 0xDA:
            scans += 1
            if scans == 1:
                out.append(after_first_scan)
            if after_scan is not None and scans == after_scan[0]:
                out.append(after_scan[1])
    return b"".join(out)


def textured_rgb(width, height):
    """RGB samples of ramps with a blocky overlay: every 8 x 8 block holds detail, so a
    change of table or colour space changes the decoded pixels."""
    px = bytearray()
    for y in range(height):
        for x in range(width):
            edge = 60 if (x // 5 + y // 4) % 3 == 0 else 0
            px += bytes([min(255, x * 255 // (width - 1) + edge), y * 255 // (height - 1), (x * y * 3) % 256])
    return bytes(px)


# The module's save options for the layouts of textured_jpeg.
SAVE_LAYOUTS = {
    "4:2:0": {"subsampling": "4:2:0"},
    "4:2:2": {"subsampling": "4:2:2"},
    "4:4:4": {"subsampling": "4:4:4"},
    # One MCU row per interval: the 4:2:0 direct path with restarts.
    "4:2:0, restarts": {"subsampling": "4:2:0", "restart_marker_rows": 1},
    # Restart markers keep a 4:4:4 file off its direct path: the generic path takes it.
    "4:4:4, restarts": {"subsampling": "4:4:4", "restart_marker_rows": 1},
    "progressive 4:2:0": {"subsampling": "4:2:0", "progressive": True},
    "progressive 4:4:4": {"subsampling": "4:4:4", "progressive": True},
    "grey": {},
    "CMYK": {},
    "CMYK, restarts": {"restart_marker_rows": 1},
}


def textured_jpeg(core, size, layout):
    """textured_rgb of `size` saved by the module in a layout of SAVE_LAYOUTS, converted
    to "L" first for "grey" and to "CMYK" for the CMYK layouts."""
    im = core.Image.frombytes("RGB", size, textured_rgb(*size))
    if layout == "grey":
        im = im.convert("L")
    elif layout.startswith("CMYK"):
        im = im.convert("CMYK")
    out = io.BytesIO()
    im.save(out, "JPEG", **SAVE_LAYOUTS[layout])
    return out.getvalue()


def decoded(core, data, size):
    """The samples of a file that opens as a JPEG image of `size`."""
    im = core.Image.open(io.BytesIO(data))
    assert (im.format, im.size) == ("JPEG", size)
    return im.tobytes_unpacked()


def scan_count(data):
    return sum(1 for c in chunks(data) if c[1] == 0xDA)


def djpeg_run(data):
    """djpeg's RGB or grey samples of a file (None where it gave no image) and whether it
    warned about the file or refused it; None when djpeg is not installed."""
    djpeg = shutil.which("djpeg")
    if djpeg is None:
        return None
    run = subprocess.run([djpeg, "-dct", "int", "-pnm"], input=data, capture_output=True)
    m = re.match(rb"P[56]\s+(\d+)\s+(\d+)\s+\d+\s", run.stdout)
    return (run.stdout[m.end():] if m else None), run.returncode != 0


def djpeg_pixels(data):
    """djpeg's RGB or grey samples of a file, or None when djpeg is not installed (a file it
    warns about still gives its pixels)."""
    run = djpeg_run(data)
    if run is None:
        return None
    assert run[0] is not None, "djpeg gave no image"
    return run[0]


def assert_twin_and_djpeg(got, want, data):
    """The pixels a file decoded to equal its twin's and, where djpeg is installed, djpeg's."""
    assert got == want
    oracle = djpeg_pixels(data)
    if oracle is not None:
        assert got == oracle
