"""Writes zlib streams made by Python's zlib (a black-box encoder) for the inflate tests.

usage: zlib_corpus.py full|small OUT
Records: u8 label length, label, u32 raw length, raw bytes, u32 stream length, stream
(little-endian). "full": every level, strategy, window size and memory level on larger
inputs; "small": a few short streams for the comparison with the reference decoder.
"""
import random, struct, sys, zlib

def text(n, seed):
    r = random.Random(seed)
    words = ("the of and to in is was that for on with as by at from his her "
             "image pixel stream block window literal length distance huffman tree "
             "compress inflate deflate checksum header trailer row filter paeth").split()
    out = []
    size = 0
    while size < n:
        w = r.choice(words) + (", " if r.random() < 0.1 else " ")
        if r.random() < 0.05: w += "\n"
        out.append(w); size += len(w)
    return "".join(out).encode()[:n]

def image(w, h, seed):
    r = random.Random(seed)
    rows = bytearray()
    for y in range(h):
        rows.append(r.randrange(5))
        for x in range(w):
            for c in range(3):
                rows.append((x * (c + 1) + y * 2 + r.randrange(6)) & 0xFF)
    return bytes(rows)

def runs(n, seed):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += bytes([r.randrange(256)]) * r.randrange(1, 700)
    return bytes(out[:n])

mode, path = sys.argv[1], sys.argv[2]
out = open(path, "wb")
def emit(label, raw, comp):
    lb = label.encode()
    out.write(struct.pack("<B", len(lb)) + lb + struct.pack("<I", len(raw)) + raw + struct.pack("<I", len(comp)) + comp)

def full():
  data = {
    "empty": b"",
    "one": b"A",
    "text": text(90000, 1),
    "random": random.Random(2).randbytes(40000),
    "image": image(150, 120, 3),
    "runs": runs(70000, 4),
  }
  strategies = [("default", zlib.Z_DEFAULT_STRATEGY), ("filtered", zlib.Z_FILTERED),
                ("huffman", zlib.Z_HUFFMAN_ONLY), ("rle", zlib.Z_RLE), ("fixed", zlib.Z_FIXED)]
  for name, raw in data.items():
      for level in range(10):
          for sname, strat in strategies:
              c = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strat)
              emit(f"{name} level {level} {sname}", raw, c.compress(raw) + c.flush())
  for name in ("text", "image", "runs"):
      raw = data[name]
      for wbits in range(9, 16):
          for mem in (1, 9):
              for level in (1, 6, 9):
                  c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem)
                  emit(f"{name} wbits {wbits} mem {mem} level {level}", raw, c.compress(raw) + c.flush())
  # Streams flushed in pieces: sync/full flushes leave empty stored blocks and block edges.
  raw = data["text"]
  c = zlib.compressobj(6)
  parts = []
  for i in range(0, len(raw), 7000):
      parts.append(c.compress(raw[i:i + 7000]))
      parts.append(c.flush(zlib.Z_SYNC_FLUSH if (i // 7000) % 2 else zlib.Z_FULL_FLUSH))
  parts.append(c.flush())
  emit("text flushed", raw, b"".join(parts))

def small():
    data = {
        "text": text(2500, 5),
        "image": image(24, 20, 6),
        "runs": runs(3000, 7),
        "random": random.Random(8).randbytes(300),
        "one": b"Z",
        "empty": b"",
    }
    for name, raw in data.items():
        for level in (0, 1, 6, 9):
            for sname, strat in (("default", zlib.Z_DEFAULT_STRATEGY), ("fixed", zlib.Z_FIXED),
                                 ("huffman", zlib.Z_HUFFMAN_ONLY), ("rle", zlib.Z_RLE)):
                if level == 0 and sname != "default":
                    continue
                c = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strat)
                emit(f"{name} level {level} {sname}", raw, c.compress(raw) + c.flush())

full() if mode == "full" else small()
out.close()
