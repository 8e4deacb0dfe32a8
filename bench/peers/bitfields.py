"""What the two bitstruct peers share: the layout file's fields and the bitstruct format of
one byte-aligned run of records.

The record stream is little-endian at bit level (stream bit k is bit k % 8 of byte k // 8), while
bitstruct reads most significant bit first.  Reversing the bytes of a run turns the first into
the second: the run read as one little-endian integer is the reversed run read big-endian, so
its fields appear in reverse order, the last field of the last record first.
"""

import math


def read_layout(path):
    """The fields of the first section of a layout file as (is_char, width) pairs; width is
    bits for an integer (negative: signed) and bytes for CHAR."""
    fields = []
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    for line in lines[1:]:
        cells = line.split()
        if not cells:
            continue
        if cells[0].startswith(b"["):
            break
        fields.append((cells[0] == b"CHAR", int(cells[1])))
    return fields


def record_bits(fields):
    return sum(8 * w if is_char else abs(w) for is_char, w in fields)


def run_shape(fields):
    """(records, bytes) of the shortest run of records that starts and ends on a byte."""
    bits = record_bits(fields)
    records = 8 // math.gcd(bits, 8)
    return records, records * bits // 8


def run_format(fields, records):
    """The bitstruct format of a byte-reversed run: fields last to first."""
    parts = []
    for is_char, w in reversed(fields):
        if is_char:
            parts.append("r%d" % (8 * w))
        else:
            parts.append(("s%d" if w < 0 else "u%d") % abs(w))
    return "".join(parts) * records
