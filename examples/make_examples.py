#!/usr/bin/env python3
"""Writes the bundled example data set: a layout file, one record file per section, the
descriptor file of each section, and the text that dumping each record file must print.

The records are packed here by a plain bit-at-a-time packer of our own, independent of velk, so
the example also checks velk against a second reading of the format. The data are drawn from a
fixed seed: running the script again gives the same bytes.

    python3 examples/make_examples.py [OUTPUT_DIR]     (default: examples/)
"""

import os
import random
import sys

LAYOUT = """\
# The example data set: one section per record file, one row per field.
# A row is a type word and a width; '#' starts a comment.

[ITEM]
# An item table of a game: 194 bits a record.
INT     12      # item number
CHAR    16      # name, Shift-JIS, padded with 0 bytes
INT     20      # price
INT     10      # weight
INT     3       # kind
INT[5]  1       # flags: sellable, stackable, quest, cursed, rare
INT     -8      # attack bonus, signed
INT     -8      # defence bonus, signed

[MAP]
# A tile map: one row of 24 tiles a record, packed 3 and 2 bits a tile: 127 bits.
INT     7       # row number
INT[24] 3       # terrain of each tile
INT[24] 2       # height of each tile

[LOG]
# A device log: signed, 32-bit and wider fields, 152 bits a record.
INT     32      # timestamp, seconds; an unsigned 32-bit field prints as signed 32-bit
INT     -12     # temperature in tenths of a degree
INT     -20     # pressure change
INT     40      # event counter
INT     -32     # supply voltage offset in microvolts
CHAR    2       # status letters
"""

# (kind, width): kind 'u' unsigned, 's' signed, 'c' CHAR of width bytes.
SECTIONS = {
    "ITEM": [("u", 12), ("c", 16), ("u", 20), ("u", 10), ("u", 3)] + [("u", 1)] * 5
            + [("s", 8), ("s", 8)],
    "MAP": [("u", 7)] + [("u", 3)] * 24 + [("u", 2)] * 24,
    "LOG": [("u", 32), ("s", 12), ("s", 20), ("u", 40), ("s", 32), ("c", 2)],
}

ITEM_NAMES = ["銅の剣", "鉄の剣", "鋼の剣", "木の盾", "皮の鎧", "鎖かたびら", "薬草", "毒消し草",
              "聖水", "魔法の鍵", "表札", "ポーション", "エーテル", "竜のうろこ", "力の指輪",
              "旅人の服", "黄金の冠", "風のマント", "星のかけら", "ソード"]


def field_bits(kind, width):
    return 8 * width if kind == "c" else width


def pack(records, fields):
    """Packs records (lists of values) at bit granularity: bit k of the stream is bit k % 8 of
    byte k // 8; integers low bit first; CHAR bytes in order, each low bit first."""
    bits = sum(field_bits(k, w) for k, w in fields)
    total = bits * len(records)
    out = bytearray((total + 7) // 8)
    pos = 0
    for record in records:
        for (kind, width), value in zip(fields, record):
            if kind == "c":
                data = value.ljust(width, b"\0")[:width]
                value = int.from_bytes(data, "little")
                width *= 8
            value &= (1 << width) - 1
            for j in range(width):
                if value >> j & 1:
                    out[(pos + j) // 8] |= 1 << ((pos + j) % 8)
            pos += width
    return bytes(out)


def text_line(record, fields):
    """The line velk velk2csv prints for a record, before its CR LF."""
    cells = []
    for (kind, width), value in zip(fields, record):
        if kind == "c":
            cells.append(value[:width].split(b"\0")[0])
        else:
            if kind == "s" and value >= 1 << (width - 1):
                value -= 1 << width
            if width == 32 and kind == "u" and value >= 1 << 31:
                value -= 1 << 32  # integers of up to 32 bits read as signed 32-bit values
            cells.append(str(value).encode())
    return b"\t".join(cells)


def descriptor(fields):
    bits = sum(field_bits(k, w) for k, w in fields)
    codes = bytearray()
    for kind, width in fields:
        code = width + 64 if kind == "c" else (-width if kind == "s" else width)
        codes.append(code & 0xFF)
    return bytes([bits & 0xFF, bits >> 8 & 0xFF]) + bytes(codes) + b"\0"


def items(rng):
    rows = []
    for n, name in enumerate(ITEM_NAMES):
        flags = [rng.randint(0, 1) for _ in range(5)]
        rows.append([n + 1, name.encode("cp932"), rng.randint(1, 999999), rng.randint(0, 1023),
                     rng.randint(0, 7)] + flags + [rng.randint(-128, 127), rng.randint(-128, 127)])
    return rows


def tiles(rng):
    return [[row] + [rng.randint(0, 7) for _ in range(24)] + [rng.randint(0, 3) for _ in range(24)]
            for row in range(40)]


def log(rng):
    rows = []
    t = 0x7FFFFF00  # crosses 2^31, where the timestamp starts to print as negative
    for _ in range(60):
        t = (t + rng.randint(1, 20)) & 0xFFFFFFFF
        status = rng.choice([b"OK", b"HI", b"LO", b"E1"])
        rows.append([t, rng.randint(-2048, 2047), rng.randint(-524288, 524287),
                     rng.randint(0, 2**40 - 1), rng.randint(-2**31, 2**31 - 1), status])
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else here
    data = os.path.join(out, "data")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(out, "example.ini"), "w", newline="\r\n") as f:
        f.write(LAYOUT)
    rng = random.Random(20021104)
    expected = os.path.join(out, "expected")
    os.makedirs(expected, exist_ok=True)
    makers = {"ITEM": items, "MAP": tiles, "LOG": log}
    for name, fields in SECTIONS.items():
        records = makers[name](rng)
        with open(os.path.join(data, name + ".BIN"), "wb") as f:
            f.write(pack(records, fields))
        with open(os.path.join(data, name + ".DSC"), "wb") as f:
            f.write(descriptor(fields))
        with open(os.path.join(expected, name + ".CSV"), "wb") as f:
            f.write(b"".join(text_line(r, fields) + b"\r\n" for r in records))


if __name__ == "__main__":
    main()
