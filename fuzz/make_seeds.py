#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/TARGET/: a few small inputs per target that reach
its main paths, so a short run starts from useful ground.  Findings worth keeping are added
to the corpus by hand beside these, under names starting with "regress-"."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def descriptor(width, codes):
    return struct.pack("<H", width) + bytes(c & 0xFF for c in codes) + b"\0"


def field_bits(code):
    return 8 * (code - 64) if code >= 64 else abs(code)


# Descriptors that the layouts below compile to, and a few no layout gives.
DESCRIPTORS = {
    "mixed": [8, -4, 67],
    "ints": [1, -1, 16, 17, 32, -32, 63, -63],
    "chars": [64, 65, 127],
    "none": [],
    "wide": [63] * 40,
}


def dump_seeds():
    seeds = {}
    for name, codes in DESCRIPTORS.items():
        width = sum(field_bits(c) for c in codes) or 12
        desc = descriptor(width, codes)
        records = bytes((i * 37 + 11) & 0xFF for i in range(2 * width + 5))
        seeds[name] = struct.pack("<H", len(desc)) + desc + records
    seeds["width-zero"] = struct.pack("<H", 4) + descriptor(0, [8]) + b"abcdef"
    seeds["bad-code"] = struct.pack("<H", 4) + descriptor(8, [-64]) + b"\xff"
    seeds["no-terminator"] = struct.pack("<H", 3) + b"\x08\x00\x08" + b"\x01\x02"
    seeds["short"] = b"\x01\x00\x08"
    # Fields that add up to far more than the width: they reach past every group read, and
    # must read 0 there.  Thousands of fields is more than a fuzzer grows a descriptor to.
    desc = descriptor(16, [127] * 2200)
    seeds["fields-past-width"] = struct.pack("<H", len(desc)) + desc + b"v" * 40
    return seeds


def codec_seeds():
    seeds = {}
    for name, codes in DESCRIPTORS.items():
        records = bytes((i * 53 + 7) & 0xFF for i in range(300))
        seeds[name] = bytes([len(codes)]) + bytes(c & 0xFF for c in codes) + b"\x10" + records
    return seeds


LAYOUTS = {
    "example": open(os.path.join(HERE, "..", "examples", "example.ini"), "rb").read(),
    "fields": b"[A]\nCHAR 3\nINT -5\nINT[4] 2\nSHORT 9\n",
    "quotes": b'["two words"]\r\n"INT" ,8 # c\r\nCHAR\t"6\n"\n[B\nINT 0\n',
    "bad-widths": b"[W]\nCHAR 64\nINT 64\nINT -64\nINT[99999] 1\nINT\nCHAR -1\n[]\n",
    "names": b"[..\\x]\nINT 1\n[a|b]\nINT 1\n[\x95\x5c]\nINT 1\n[\x83]\nINT 1\n",
    "no-section": b"# only\nINT 8\n",
    "eof-byte": b"[E]\nINT 8\x1a\nINT 9\n",
    "open-quote": b'[Q]\nx "abc\ndef',
}


COMMAND_LINES = {
    "export": b'velk velk2csv tmp.bin "bin\\ITEM.BIN" > out\\ITEM.txt\n',
    "del": b"del tmp.bin\n",
    "quotes": b'a"b c"d "" >"x y"\n',
    "errors": b"a >> b | c & d < e\r\n",
    "search": b"velk\0/usr/bin::/bin/",
    "search-path": b"..\\bin\\velk\0/x",
}


# Flags LF | TAB | COMMA | KEEP_BLANKS as the import passes them, and a few other sets.
IMPORT_FLAGS = 0x87
SCANNER_LINES = {
    "fields": bytes([IMPORT_FLAGS]) + b"#12\tabc\n",
    "blanks": bytes([IMPORT_FLAGS]) + b"# 7,x",
    "quoted": bytes([IMPORT_FLAGS]) + b'#"a,b",c',
    "after-quote": bytes([IMPORT_FLAGS]) + b'#"ab"zz,c',
    "comment": bytes([IMPORT_FLAGS]) + b"#1\t#2\t3",
    "cr": bytes([IMPORT_FLAGS]) + b"#5\r\n",
    "spaces": bytes([0x0B]) + b"#  a b\t\tc",
    "open-quote": bytes([0x47]) + b'#x,"y\nz',
}


IMPORTS = {
    "packed-line": b"[A]\nINT 4\nINT -4\nCHAR 2\n\0" + b"3\t-2\tAB\n" * 17,
    "quotes": b"[Q]\nINT 8\nINT 8\nINT 8\n\0" + b'5,"x,y",7\r\n1\t#2\t3\n"open\n\n',
    "two-sections": b"[A]\nINT 7\n[B]\nCHAR 3\nINT -63\n\0" + b"\t5\n-1,zz\n\x1aafter",
    "bad-layout": b"[W]\nINT 64\n\0" + b"1\n",
    "bad-name": b"[..]\nINT 8\n[a|b]\nINT 8\n[ok]\nINT 8\n\0" + b"1\n2",
    "no-section": b"INT 8\n\0" + b"1\n",
}


def round_trip_seed(fields, records):
    return bytes([len(fields)]) + bytes(fields) + records


# Field bytes: 0x80 | n is CHAR n; otherwise bit 6 makes it signed and the low 6 bits + 1 are
# the width (mod 63).
ROUND_TRIPS = {
    "mixed": round_trip_seed([7, 0x40 | 3, 0x80 | 3], bytes(range(200))),
    "wide": round_trip_seed([62, 0x40 | 62, 31, 0x40 | 31], bytes(range(255, 0, -1))),
    "chars": round_trip_seed([0x80 | 5, 0x80 | 0, 0x80 | 63], b"#a,b\tc\"d\x00e" * 20),
    "odd": round_trip_seed([2], b"\xff\x00\x5a"),
    "byte-order-mark": round_trip_seed([0x80 | 4, 8], b"\xef\xbb\xbfa\x05" * 3),
}


# Field codes, then bytes that are records to one check and text to the other.
CHECKS = {
    "mixed": bytes([3, 0x40 | 3, 8, 0x100 - 4]) + b"a\tb\x05#xy\x80\"q\n\x1a" * 4,
    "text": bytes([2, 8, 0x40 | 2]) + b"256\tab\n1e3,\"x\n\n1\t#c\r\n\xff\xfe",
    "none": bytes([0]) + b"abc",
}


# The text of a pack_loops_fuzzer input, each character as the byte the target maps to it.
PACKED_TEXT_BYTES = "0123456789" * 4 + "\t" * 8 + "\n" * 4 + "-a,\r\"# +"


def pack_loops_seed(codes, text):
    mapped = bytes(PACKED_TEXT_BYTES.index(c) for c in text)
    return bytes([len(codes) - 1]) + bytes(c & 0xFF for c in codes) + mapped


PACK_LOOPS = {
    "plain": pack_loops_seed([7, -13, 17, 68], "12\t-5\t99\taa\n" * 9 + "3\t-4096\t131071\ta"),
    "mixed-lines": pack_loops_seed(
        [-20, 9, 66, 32],
        "1\t2\taa\t3\r\n" * 5 + "\"4\"\t5\t\"a\ta\"\t6\n" + "#a\n" + "+7\t 8\t9\n" +
        "-524288\t511\taa\t4294967295\n" * 6 + "1\t2\n" + "1\t2\t3\t4\t5\n"),
    "wide": pack_loops_seed([63, -63, 1, -1], "9223372036854775807\t-4611686018427387904\t1\t-1\n" * 8),
}


def print_loops_seed(codes, unused, records):
    return bytes([len(codes) - 1]) + bytes(c & 0xFF for c in codes) + bytes([unused]) + records


PRINT_LOOPS = {
    # The benchmark's record, its values in every length, and bits left unused after it.
    "mixed": print_loops_seed([7, -13, 17, 68, 1, -20, 9, -32, -5, 66, 11, -16, 3, 10, 4], 3,
                              bytes(range(256)) * 4),
    "extremes": print_loops_seed([63, -63, 32, -32, 1, -1], 1, b"\xff" * 64 + b"\0" * 64 + b"\x80" * 64),
    "chars": print_loops_seed([64, 65, 71, 127], 0, b"ab\ncd\0ef\n" * 40),
}


TARGETS = {
    "checks_fuzzer": lambda: CHECKS,
    "dump_fuzzer": dump_seeds,
    "codec_fuzzer": codec_seeds,
    "layout_fuzzer": lambda: LAYOUTS,
    "command_words_fuzzer": lambda: COMMAND_LINES,
    "field_scanner_fuzzer": lambda: SCANNER_LINES,
    "import_fuzzer": lambda: IMPORTS,
    "round_trip_fuzzer": lambda: ROUND_TRIPS,
    "pack_loops_fuzzer": lambda: PACK_LOOPS,
    "print_loops_fuzzer": lambda: PRINT_LOOPS,
}


def main():
    for target, make in TARGETS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
