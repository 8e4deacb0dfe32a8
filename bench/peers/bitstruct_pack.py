"""The import as a user would script it with bitstruct: packs tab-separated lines with CR LF
ends back into a record file, as velk csv2vkd does for one section.  The text must hold a whole
number of byte-aligned runs of records (see bitfields.py), as the benchmark's files do.

    bitstruct_pack.py LAYOUT TEXT RECORDS
"""

import sys

import bitstruct.c as bitstruct

from bitfields import read_layout, run_format, run_shape

WRITE_RUNS = 20000


def main():
    fields = read_layout(sys.argv[1])
    records, _ = run_shape(fields)
    codec = bitstruct.compile(run_format(fields, records))
    run = [None] * records
    filled = 0
    chunks = []
    with open(sys.argv[2], "rb") as text, open(sys.argv[3], "wb") as out:
        for line in text:
            cells = line.rstrip(b"\r\n").split(b"\t")
            values = []
            for (is_char, w), cell in zip(fields, cells):
                if is_char:
                    values.append(cell[:w].ljust(w, b"\0")[::-1])
                else:
                    v = int(cell)
                    if 0 < w <= 32 and v < 0:
                        v += 1 << 32  # a 32-bit field holds a signed 32-bit value's bits
                    values.append(v)
            values.reverse()
            run[records - 1 - filled] = values
            filled += 1
            if filled == records:
                chunks.append(codec.pack(*[v for r in run for v in r])[::-1])
                filled = 0
                if len(chunks) == WRITE_RUNS:
                    out.write(b"".join(chunks))
                    chunks = []
        out.write(b"".join(chunks))


main()
