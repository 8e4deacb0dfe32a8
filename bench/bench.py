"""Times velk beside the tools a user would pick instead and prints a table of ratios.
Run through bench/run.sh, which builds what this needs:

    bench.py OUT        (OUT/build holds velk and the tools, OUT/data and OUT/work are made here)

Every timing is a hyperfine run of several rounds (median, min and max of the wall time); peak
resident memory comes from GNU time.  Before any timing counts, each peer's output is checked
byte for byte against velk's.  The rows per processor count and the instruction counts come from
bench_per_core.py, the timing and the paths from bench_common.py.
"""

import os
import shutil
import sys

from bench_common import (DATA, PEERS, PEER_ROUNDS, PYTHON, ROUNDS, SMALL_SECTIONS, VELK, WORK,
                          command_exists, fmt_time, hyperfine, make_data, peak_kib, print_machine,
                          same_bytes)
from bench_per_core import (codec_benchmark, instruction_counts, per_processor, print_counts,
                            print_processor_table)


class Table:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, what, velk, peer_name, peer, goal, met, ratio_text, faster=False):
        cpu = "-"
        if not isinstance(velk, str) and not isinstance(peer, str) and min(velk[3], peer[3]) > 0:
            cpu = ("%.0fx faster" % (peer[3] / velk[3])) if faster else ("%.2fx" % (velk[3] / peer[3]))
        self.rows.append((what, fmt_time(velk), peer_name, fmt_time(peer), ratio_text, cpu, goal,
                          "yes" if met else "NO"))

    def show(self):
        header = ("operation", "velk", "beside", "its time", "ratio", "CPU time ratio", "target",
                  "met")
        widths = [max(len(str(r[i])) for r in self.rows + [header]) for i in range(len(header))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))
        for n in self.notes:
            print(n)


def main():
    os.makedirs(WORK, exist_ok=True)
    make_data()
    big = os.path.join(DATA, "big")
    mid = os.path.join(DATA, "mid")
    small = os.path.join(DATA, "small")
    if os.environ.get("ONLY") == "processors":
        # The per-processor rows alone, with the instruction counts: a few minutes.
        rows = per_processor(big, mid)
        counts = instruction_counts(mid)
        print()
        print_processor_table(rows)
        print_counts(counts)
        print_machine()
        return
    table = Table()
    memory = []

    # -- dump of the 100 MB section, beside a bitstruct decoder and cat writing the same text --
    print("== dump", flush=True)
    dump = "%s velk2csv %s/BIG.VKD %s/BIG.BIN > dump-velk.txt" % (VELK, big, big)
    peer_dump = "%s %s/bitstruct_dump.py %s/big.ini %s/BIG.BIN > dump-bitstruct.txt" % (
        PYTHON, PEERS, big, big)
    t_dump = hyperfine("dump", dump, ROUNDS)
    t_peer_dump = hyperfine("dump-bitstruct", peer_dump, PEER_ROUNDS, warmup=0)
    if not same_bytes(os.path.join(WORK, "dump-velk.txt"), os.path.join(WORK, "dump-bitstruct.txt")):
        sys.exit("bitstruct_dump.py and velk velk2csv print different text")
    t_cat = hyperfine("cat", "cat dump-velk.txt > cat-copy.txt", ROUNDS)
    text_mb = os.path.getsize(os.path.join(WORK, "dump-velk.txt")) / 1e6
    table.add("dump 100 MB", t_dump, "bitstruct decoder", t_peer_dump, ">= 30x faster",
              t_peer_dump[0] / t_dump[0] >= 30, "%.0fx faster" % (t_peer_dump[0] / t_dump[0]),
              faster=True)
    table.add("dump 100 MB", t_dump, "cat of its %.0f MB of text" % text_mb, t_cat, "<= 2.5x cat",
              t_dump[0] / t_cat[0] <= 2.5, "%.2fx cat" % (t_dump[0] / t_cat[0]))
    memory.append(("dump 100 MB", peak_kib(dump)))
    memory.append(("dump 10 MB", peak_kib(
        "%s velk2csv %s/MID.VKD %s/MID.BIN > dump-mid.txt" % (VELK, mid, mid))))
    memory.append(("bitstruct decoder 100 MB", peak_kib(peer_dump)))

    # -- import of the same text, beside a bitstruct encoder and cat copying the text --
    print("== import", flush=True)
    for d in ("text", "packed", "text-mid", "packed-mid"):
        os.makedirs(os.path.join(WORK, d), exist_ok=True)
    os.replace(os.path.join(WORK, "dump-velk.txt"), os.path.join(WORK, "text", "BIG.CSV"))
    os.replace(os.path.join(WORK, "dump-mid.txt"), os.path.join(WORK, "text-mid", "MID.CSV"))
    peer_pack = "%s %s/bitstruct_pack.py %s/big.ini text/BIG.CSV packed-bitstruct.BIN" % (
        PYTHON, PEERS, big)
    t_peer_pack = hyperfine("import-bitstruct", peer_pack, PEER_ROUNDS, warmup=0)
    if not same_bytes(os.path.join(big, "BIG.BIN"), os.path.join(WORK, "packed-bitstruct.BIN")):
        sys.exit("bitstruct_pack.py does not pack the text back into the record file")
    t_cat_text = hyperfine("cat-text", "cat text/BIG.CSV > cat-copy.txt", ROUNDS)
    if command_exists("csv2vkd"):
        pack = "%s csv2vkd %s/big.ini text packed .BIN" % (VELK, big)
        t_pack = hyperfine("import", pack, ROUNDS)
        if not same_bytes(os.path.join(big, "BIG.BIN"), os.path.join(WORK, "packed", "BIG.BIN")):
            sys.exit("velk csv2vkd does not pack the text back into the record file")
        table.add("import 100 MB", t_pack, "bitstruct encoder", t_peer_pack, ">= 30x faster",
                  t_peer_pack[0] / t_pack[0] >= 30,
                  "%.0fx faster" % (t_peer_pack[0] / t_pack[0]), faster=True)
        table.add("import 100 MB", t_pack, "cat of the text", t_cat_text, "<= 2.5x cat",
                  t_pack[0] / t_cat_text[0] <= 2.5, "%.2fx cat" % (t_pack[0] / t_cat_text[0]))
        memory.append(("import 100 MB", peak_kib(pack)))
        memory.append(("import 10 MB", peak_kib(
            "%s csv2vkd %s/mid.ini text-mid packed-mid .BIN" % (VELK, mid))))
    else:
        table.add("import 100 MB", "not built", "bitstruct encoder", t_peer_pack, ">= 30x faster",
                  False, "-")
    memory.append(("bitstruct encoder 100 MB", peak_kib(peer_pack)))

    # -- cmp on identical files and on files that differ in 1% of their bytes --
    print("== cmp", flush=True)
    shutil.copyfile(os.path.join(big, "BIG.BIN"), os.path.join(WORK, "BIG.COPY"))
    same = "%s cmp %s/BIG.BIN BIG.COPY > cmp-velk.txt" % (VELK, big)
    gnu_same = "cmp %s/BIG.BIN BIG.COPY > cmp-gnu.txt" % big
    t_same = hyperfine("cmp", same, ROUNDS)
    t_gnu_same = hyperfine("cmp-gnu", gnu_same, ROUNDS)
    differ = "%s cmp %s/BIG.BIN %s/BIG.DIF > cmpl-velk.txt" % (VELK, big, big)
    gnu_differ = "cmp -l %s/BIG.BIN %s/BIG.DIF > cmpl-gnu.txt" % (big, big)
    t_differ = hyperfine("cmp-differ", differ, ROUNDS, ignore_failure=True)
    t_gnu_differ = hyperfine("cmp-l-gnu", gnu_differ, ROUNDS, ignore_failure=True)
    check_cmp_lists(os.path.join(WORK, "cmpl-velk.txt"), os.path.join(WORK, "cmpl-gnu.txt"))
    table.add("cmp identical 100 MB", t_same, "GNU cmp", t_gnu_same, "<= 1x",
              t_same[0] <= t_gnu_same[0], "%.2fx" % (t_same[0] / t_gnu_same[0]))
    table.add("cmp 1% differ", t_differ, "GNU cmp -l", t_gnu_differ, "<= 1x",
              t_differ[0] <= t_gnu_differ[0], "%.2fx" % (t_differ[0] / t_gnu_differ[0]))
    memory.append(("cmp 100 MB", peak_kib(same)))
    memory.append(("cmp 1% differ 100 MB", peak_kib(differ)))
    memory.append(("GNU cmp -l 100 MB", peak_kib(gnu_differ)))

    # -- vkddiff of the 100 MB section against its copy with 1% of the bytes changed --
    if command_exists("vkddiff"):
        print("== vkddiff", flush=True)
        diff = "%s vkddiff %s/big.ini BIG %s/BIG.BIN %s/BIG.DIF > diff-velk.txt" % (
            VELK, big, big, big)
        t_diff = hyperfine("vkddiff", diff, ROUNDS, ignore_failure=True)
        table.add("vkddiff 1% differ", t_diff, "its dump", t_dump, "<= 2x dump",
                  t_diff[0] <= 2 * t_dump[0], "%.2fx dump" % (t_diff[0] / t_dump[0]))
        memory.append(("vkddiff 1% differ 100 MB", peak_kib(diff)))

    # -- 200 small sections: the cost of each section beyond its records --
    print("== 200 small sections", flush=True)
    run = os.path.join(WORK, "small")
    shutil.rmtree(run, ignore_errors=True)
    for d in ("alone", "text", "packed"):
        os.makedirs(os.path.join(run, d))
    alone = os.path.join(run, "dump-alone.sh")
    with open(alone, "w") as f:
        for s in range(SMALL_SECTIONS):
            f.write("velk velk2csv %s/vkd/S%03d.VKD %s/bin/S%03d.BIN > alone/S%03d.CSV\n"
                    % (small, s, small, s, s))
    t_alone = hyperfine("dump-alone", "sh dump-alone.sh", ROUNDS, cwd=run)
    if command_exists("vkd2csv"):
        export = "velk vkd2csv %s/small.ini %s/bin text .CSV" % (small, small)
        t_export = hyperfine("export", export, ROUNDS, cwd=run)
        for s in range(SMALL_SECTIONS):
            name = "S%03d.CSV" % s
            if not same_bytes(os.path.join(run, "alone", name), os.path.join(run, "text", name)):
                sys.exit("the export of %s differs from its dump alone" % name)
        extra = (t_export[0] - t_alone[0]) / SMALL_SECTIONS
        table.add("export, per section", per(t_export), "its dump alone", per(t_alone),
                  "<= 5 ms more", extra <= 0.005, "+%.2f ms" % (extra * 1e3))
    else:
        table.add("export, per section", "not built", "its dump alone", per(t_alone),
                  "<= 5 ms more", False, "-")
    if command_exists("csv2vkd"):
        t_import = hyperfine("import-small", "velk csv2vkd %s/small.ini alone packed .BIN" % small,
                             ROUNDS, cwd=run)
        for s in range(SMALL_SECTIONS):
            name = "S%03d.BIN" % s
            if not same_bytes(os.path.join(small, "bin", name), os.path.join(run, "packed", name)):
                sys.exit("the import of %s does not give back its record file" % name)
        table.notes.append("import of the 200 small sections: %s in all, %.2f ms per section"
                           % (fmt_time(t_import), t_import[0] / SMALL_SECTIONS * 1e3))

    processors = per_processor(big, mid)
    counts = instruction_counts(mid)
    codec = codec_benchmark()

    print()
    table.show()
    if processors:
        print()
        print_processor_table(processors)
    print()
    print("| peak resident memory (GNU time) | KiB | MiB |")
    print("|---|---|---|")
    for what, kib in memory:
        print("| %s | %d | %.2f |" % (what, kib, kib / 1024))
    limit = [kib for what, kib in memory if what.split()[0] in ("dump", "import", "cmp")]
    print()
    print("velk's peak memory at most 4 MiB: %s" % ("yes" if max(limit) <= 4096 else "NO"))
    peaks = dict(memory)
    for what in ("dump", "import"):
        if "%s 100 MB" % what in peaks:
            grown = peaks["%s 100 MB" % what] - peaks["%s 10 MB" % what]
            print("%s: 100 MB takes %+d KiB beside 10 MB" % (what, grown))
    print_machine()
    print("rounds: %d (peers %d); times are wall-clock medians with min–max; the CPU time ratio"
          % (ROUNDS, PEER_ROUNDS))
    print("is velk's user + system time over the other's (means), which a busy machine disturbs less")
    print_counts(counts)
    if codec:
        print()
        print("| codec benchmark (Google Benchmark) | time | instructions per record |")
        print("|---|---|---|")
        for what, time_taken, count in codec:
            print("| %s | %s | %s |" % (what, time_taken, "-" if count is None else "%.0f" % count))


def per(t):
    return tuple(x / SMALL_SECTIONS for x in t)


def check_cmp_lists(velk_list, gnu_list):
    """velk lists each difference in hex, GNU cmp -l in decimal and octal: the same set."""
    with open(velk_list, "rb") as f:
        ours = [line.split(b"\t") for line in f.read().split(b"\r\n")[:-2]]
    with open(gnu_list, "rb") as f:
        theirs = [line.split() for line in f.read().split(b"\n")[:-1]]
    if len(ours) != len(theirs) or any(
            int(a[0][:-1], 16) + 1 != int(b[0]) or int(a[1], 16) != int(b[1], 8)
            or int(a[2], 16) != int(b[2], 8) for a, b in zip(ours, theirs)):
        sys.exit("velk cmp and cmp -l list different bytes")


main()
