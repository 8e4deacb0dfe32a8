"""The dump as a user would script it with bitstruct: prints a record file as tab-separated
lines with CR LF ends, as velk velk2csv does.

    bitstruct_dump.py LAYOUT RECORDS > TEXT
"""

import sys

import bitstruct.c as bitstruct

from bitfields import read_layout, run_format, run_shape

READ_RUNS = 20000


def field_texts(fields, values):
    texts = []
    for (is_char, w), v in zip(fields, values):
        if is_char:
            texts.append(v[::-1].split(b"\0", 1)[0])
        else:
            if 0 < w <= 32 and v >= 1 << 31:
                v -= 1 << 32  # a 32-bit field reads as a signed 32-bit value
            texts.append(str(v).encode())
    return b"\t".join(texts)


def main():
    fields = read_layout(sys.argv[1])
    records, run_bytes = run_shape(fields)
    codec = bitstruct.compile(run_format(fields, records))
    n = len(fields)
    out = sys.stdout.buffer
    with open(sys.argv[2], "rb") as f:
        while True:
            block = f.read(READ_RUNS * run_bytes)
            if not block:
                break
            lines = []
            for at in range(0, len(block), run_bytes):
                run = block[at:at + run_bytes]
                if len(run) < run_bytes:
                    run += bytes(run_bytes - len(run))
                values = codec.unpack(run[::-1])
                for r in range(records - 1, -1, -1):
                    lines.append(field_texts(fields, reversed(values[r * n:(r + 1) * n])))
            out.write(b"\r\n".join(lines) + b"\r\n")


main()
