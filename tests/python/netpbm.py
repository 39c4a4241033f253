"""Reading the binary netpbm images that the command-line oracles write."""


def pnm_rgb(data):
    """RGB triples of a binary PBM, PGM or PPM image (maxval 255)."""
    fields, at = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    kind, w, h = fields[0], int(fields[1]), int(fields[2])
    body = data[at:]
    if kind == b"P4":
        row = (w + 7) // 8
        return [(0, 0, 0) if body[y * row + x // 8] & (0x80 >> (x % 8)) else (255, 255, 255)
                for y in range(h) for x in range(w)]
    if kind == b"P5":
        return [(v, v, v) for v in body[:w * h]]
    return [tuple(body[i:i + 3]) for i in range(0, 3 * w * h, 3)]
