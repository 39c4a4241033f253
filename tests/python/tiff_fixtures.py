"""Classic TIFF files read and built byte by byte for the EXIF block tests.

The reader walks every directory a file reaches (the page chain, then the
directories that SubIFDs, EXIF, GPS and interoperability tags point at, each
once) and says which bytes the structure uses (header, directory tables with
their next-directory words, out-of-line values that fit in the file, thumbnail
streams), which are strip and tile data, and how far the page chain reaches. The
builder places blobs one after another and writes directories that point at them;
blocks of samples are differenced as Predictor 2 stores them."""

import struct

TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
IFD_TYPE = 13
POINTER_TAGS = (330, 34665, 34853, 40965)
DATA_TAGS = ((273, 279), (324, 325))
THUMBNAIL_TAGS = (513, 514)


def byte_order(data):
    return "<" if data[:2] == b"II" else ">"


class Directory:
    def __init__(self, offset, page, entries):
        self.offset, self.page, self.entries = offset, page, entries  # entries: (tag, type, count, field, value)

    def ints(self, tag):
        """The integer values of the first entry with `tag` (BYTE, SHORT, LONG), or None."""
        for t, typ, count, _, value in self.entries:
            if t == tag and typ in (1, 3, 4) and value is not None:
                fmt = {1: "B", 3: "H", 4: "I"}[typ]
                return list(struct.unpack(self.order + fmt * count, value))
        return None


def directories(data):
    """Every directory reached, pages first, each at most once."""
    order = byte_order(data)
    u16 = lambda at: struct.unpack(order + "H", data[at:at + 2])[0]
    u32 = lambda at: struct.unpack(order + "I", data[at:at + 4])[0]
    seen, out, pending = set(), [], []

    def read(offset, page):
        if offset in seen or offset + 2 > len(data):
            return None
        seen.add(offset)
        n = u16(offset)
        if offset + 2 + 12 * n + 4 > len(data):
            return None
        entries = []
        for k in range(n):
            e = offset + 2 + 12 * k
            tag, typ, count = struct.unpack(order + "HHI", data[e:e + 8])
            size = (4 if typ == IFD_TYPE else TYPE_SIZES.get(typ, 0)) * count
            at = e + 8 if size <= 4 else u32(e + 8)
            value = data[at:at + size] if at + size <= len(data) else None
            entries.append((tag, typ, count, data[e + 8:e + 12], value))
            if tag in POINTER_TAGS and typ in (4, IFD_TYPE) and value is not None:
                pending.extend(struct.unpack(order + "I" * count, value))
        d = Directory(offset, page, entries)
        d.order = order
        out.append(d)
        return u32(offset + 2 + 12 * n)

    offset = u32(4)
    while offset:
        offset = read(offset, True)
    for offset in pending:
        if offset:
            read(offset, False)
    return out


def tags(data):
    """What a reader of the tags sees: per directory, every entry with its value."""
    return [(d.offset, [(t, typ, count, value) for t, typ, count, _, value in d.entries]) for d in directories(data)]


def structure_ranges(data):
    order = byte_order(data)
    out = [(0, 8)]
    for d in directories(data):
        out.append((d.offset, d.offset + 2 + 12 * len(d.entries) + 4))
        for t, typ, count, field, value in d.entries:
            size = (4 if typ == IFD_TYPE else TYPE_SIZES.get(typ, 0)) * count
            if size > 4:
                at = struct.unpack(order + "I", field)[0]
                if at + size <= len(data):  # a value running past the end is absent
                    out.append((at, at + size))
        at, length = (d.ints(t) for t in THUMBNAIL_TAGS)
        if at and length and len(at) == len(length) == 1:
            out.append((at[0], at[0] + length[0]))
    return [(a, min(b, len(data))) for a, b in out if a < len(data)]


def data_ranges(data):
    """Strip and tile bytes of every directory, cut at the file's end."""
    out = []
    for d in directories(data):
        for offsets_tag, counts_tag in DATA_TAGS:
            offsets, counts = d.ints(offsets_tag), d.ints(counts_tag)
            if offsets and counts and len(offsets) == len(counts):
                out += [(a, min(a + n, len(data))) for a, n in zip(offsets, counts) if a < len(data)]
    return out


def structure_end(data):
    """How far the page chain's directories, values, strips and tiles reach."""
    order = byte_order(data)
    end = 8
    for d in directories(data):
        if not d.page:
            continue
        reach = [(d.offset, 2 + 12 * len(d.entries) + 4)]
        for t, typ, count, field, value in d.entries:
            size = TYPE_SIZES.get(typ, 0) * count
            if size > 4:
                reach.append((struct.unpack(order + "I", field)[0], size))
        for offsets_tag, counts_tag in DATA_TAGS:
            offsets, counts = d.ints(offsets_tag), d.ints(counts_tag)
            if offsets and counts:
                reach += list(zip(offsets, counts))
        end = max([end] + [a + n for a, n in reach if a + n <= len(data)])
    return end


def expected_block(data):
    """The file up to its structure's end with the data bytes that the structure
    does not use set to zero."""
    out = bytearray(data[:structure_end(data)])
    kept = bytearray(len(data))
    for a, b in structure_ranges(data):
        kept[a:b] = b"\1" * (b - a)
    for a, b in data_ranges(data):
        for i in range(a, min(b, len(out))):
            if not kept[i]:
                out[i] = 0
    return bytes(out)


def differenced(block, row_bytes, bits, samples, order):
    """Horizontal differencing (Predictor 2) of rows of 8 or 16-bit samples."""
    code = {8: "B", 16: "H"}[bits]
    out = b""
    for at in range(0, len(block), row_bytes):
        row = list(struct.unpack(order + code * (row_bytes * 8 // bits), block[at:at + row_bytes]))
        diffs = row[:samples] + [(row[i] - row[i - samples]) % (1 << bits) for i in range(samples, len(row))]
        out += struct.pack(order + code * len(diffs), *diffs)
    return out


class Builder:
    """A classic TIFF put together piece by piece: `blob` appends bytes and returns
    their offset; `ifd` appends a directory of (tag, type, values) entries, where
    values are ints (packed in place, or as a blob just before the table when they
    do not fit), bytes, ("at", offset, count) for a value already placed, or
    ("field", count, four bytes) for an entry whose value field is given as stored
    (of any type, one TIFF does not define included)."""

    def __init__(self, order="<"):
        self.order = order
        self.data = bytearray((b"II" if order == "<" else b"MM") + struct.pack(order + "HI", 42, 0))

    def blob(self, payload):
        at = len(self.data)
        self.data += payload
        if len(self.data) % 2:
            self.data += b"\0"  # values start on a word boundary
        return at

    def ifd(self, entries, first=False):
        fields = []
        for tag, typ, values in entries:
            if isinstance(values, tuple) and values[0] == "at":
                count, field = values[2], struct.pack(self.order + "I", values[1])
            elif isinstance(values, tuple) and values[0] == "field":
                count, field = values[1], bytes(values[2])
            else:
                if isinstance(values, (bytes, bytearray)):
                    payload, count = bytes(values), len(values) // TYPE_SIZES[typ]
                else:
                    fmt = {1: "B", 3: "H", 4: "I", IFD_TYPE: "I"}[typ]
                    payload, count = struct.pack(self.order + fmt * len(values), *values), len(values)
                field = payload.ljust(4, b"\0") if len(payload) <= 4 else struct.pack(self.order + "I", self.blob(payload))
            fields.append(struct.pack(self.order + "HHI", tag, typ, count) + field)
        at = self.blob(struct.pack(self.order + "H", len(fields)) + b"".join(fields) + b"\0\0\0\0")
        if first:
            self.data[4:8] = struct.pack(self.order + "I", at)
        return at

    def link(self, ifd, next_ifd):
        """Sets the next-directory word of the directory at `ifd`."""
        (n,) = struct.unpack(self.order + "H", self.data[ifd:ifd + 2])
        self.data[ifd + 2 + 12 * n:ifd + 6 + 12 * n] = struct.pack(self.order + "I", next_ifd)

    def bytes(self):
        return bytes(self.data)


def rgb_page(width, height, strips):
    """Entries of an uncompressed RGB page whose strips (offset, length) are given."""
    rows = -(-height // len(strips))
    return [(256, 3, [width]), (257, 3, [height]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [2]),
            (273, 4, [a for a, _ in strips]), (277, 3, [3]), (278, 3, [rows]),
            (279, 4, [n for _, n in strips])]
