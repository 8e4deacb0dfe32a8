"""Times velk beside the tools a user would pick instead and prints a table of ratios.
Run through bench/run.sh, which builds what this needs:

    bench.py OUT        (OUT/build holds velk and the tools, OUT/data and OUT/work are made here)

Every timing is a hyperfine run of several rounds (median, min and max of the wall time); peak
resident memory comes from GNU time.  Before any timing counts, each peer's output is checked
byte for byte against velk's.
"""

import json
import os
import shutil
import subprocess
import sys
import time

ROUNDS = int(os.environ.get("ROUNDS", "10"))
PEER_ROUNDS = int(os.environ.get("PEER_ROUNDS", "3"))
SMALL_SECTIONS = 200

OUT = os.path.abspath(sys.argv[1])
BUILD = os.path.join(OUT, "build")
DATA = os.path.join(OUT, "data")
WORK = os.path.join(OUT, "work")
BENCH = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(BENCH, "peers")
VELK = os.path.join(BUILD, "velk")
PYTHON = "/usr/bin/python3"

# The export runs "velk" through the shell, found on PATH like any command.
os.environ["PATH"] = BUILD + os.pathsep + os.environ["PATH"]


def sh(command, cwd=WORK, check=True):
    return subprocess.run(command, shell=True, cwd=cwd, check=check)


def same_bytes(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def make_data():
    stamp = os.path.join(DATA, "stamp")
    maker = os.path.join(BUILD, "velk_make_dataset")
    if os.path.exists(stamp) and os.path.getmtime(stamp) >= os.path.getmtime(maker):
        return
    print("== writing the data sets into", DATA, flush=True)
    shutil.rmtree(DATA, ignore_errors=True)
    for d in ("big", "mid", "small/bin", "small/vkd"):
        os.makedirs(os.path.join(DATA, d))
    subprocess.run([maker, DATA], check=True)
    open(stamp, "w").close()


def hyperfine(name, command, rounds, cwd=WORK, ignore_failure=False, warmup=1):
    """Wall time of command in seconds over rounds runs: (median, min, max)."""
    report = os.path.join(WORK, "timing-%s.json" % name)
    args = ["hyperfine", "--runs", str(rounds), "--warmup", str(warmup),
            "--style", "none", "--export-json", report, command]
    if ignore_failure:
        args.insert(1, "--ignore-failure")
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    with open(report) as f:
        result = json.load(f)["results"][0]
    # The processor time (user + system, means) beside the wall times: on a shared machine the
    # wall time also holds the waits for a free core.
    return result["median"], result["min"], result["max"], result["user"] + result["system"]


def peak_kib(command, cwd=WORK):
    """Peak resident set size of command (GNU time), in KiB."""
    report = os.path.join(WORK, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, "sh", "-c", "exec " + command],
                   cwd=cwd, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def command_exists(word):
    """True when velk knows the command word: an unknown word prints nothing at all."""
    run = subprocess.run([VELK, word], capture_output=True)
    return run.stdout != b""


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


def fmt_time(t):
    if isinstance(t, str):
        return t
    median, low, high = t[:3]
    if median < 1:
        return "%.0f ms (%.0f–%.0f)" % (median * 1e3, low * 1e3, high * 1e3)
    return "%.2f s (%.2f–%.2f)" % (median, low, high)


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


def print_machine():
    print("machine: %d cores, %s, %s; load average %s" % (
        os.cpu_count(), cpu_name(), time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        " ".join("%.1f" % x for x in os.getloadavg())))


def print_counts(counts):
    if counts:
        print()
        print("| instructions per record (callgrind, 10 MB section) | count | target |")
        print("|---|---|---|")
        for what, n in counts:
            goal = INSTRUCTION_TARGETS.get(what.split()[0])
            print("| %s | %.0f | %s |" % (what, n, "-" if goal is None else "<= %d: %s" % (
                goal, "yes" if n <= goal else "NO")))


MID_RECORDS = 408160
INSTRUCTION_TARGETS = {"dump": 250, "import": 350}


def processor_sets():
    """The processors of the per-processor rows: the first one, the first two and all of those
    this process may use, or of those BENCH_CPUS lists (as taskset takes them: "4-7,9")."""
    listed = os.environ.get("BENCH_CPUS")
    if listed:
        cpus = []
        for part in listed.split(","):
            low, _, high = part.partition("-")
            cpus += range(int(low), int(high or low) + 1)
    else:
        cpus = sorted(os.sched_getaffinity(0))
    sets = []
    for n in (1, 2, len(cpus)):
        if n <= len(cpus) and all(len(s) != n for s in sets):
            sets.append(cpus[:n])
    return sets


def per_processor(big, mid):
    """The dump beside cat writing the same text, and the import beside a durable copy (the
    text read, the records written and flushed to the disk: the least an import that must not
    lose its file can do), each pinned with taskset to 1 processor, 2 and all: a user on a
    laptop, in a small container or running conversions side by side gets the first rows."""
    if shutil.which("taskset") is None:
        return []
    print("== per processor count (taskset)", flush=True)
    for d in ("text", "text-mid", "packed-pinned"):
        os.makedirs(os.path.join(WORK, d), exist_ok=True)
    for section, text in (("big/BIG", "text/BIG.CSV"), ("mid/MID", "text-mid/MID.CSV")):
        if not os.path.exists(os.path.join(WORK, text)):
            sh("%s velk2csv %s/%s.VKD %s/%s.BIN > %s" % (VELK, DATA, section, DATA, section, text))
    rows = []
    for cpus in processor_sets():
        n = len(cpus)
        pin = "taskset -c %s " % ",".join(map(str, cpus))
        row = {"processors": n, "cpus": ",".join(map(str, cpus)), "load": os.getloadavg()[0]}
        row["dump"] = hyperfine("dump-p%d" % n, pin + "%s velk2csv %s/BIG.VKD %s/BIG.BIN > "
                                "dump-pinned.txt" % (VELK, big, big), ROUNDS)
        row["cat"] = hyperfine("cat-p%d" % n, pin + "cat text/BIG.CSV > cat-copy.txt", ROUNDS)
        if command_exists("csv2vkd"):
            for size, ini, text, records in (("100", "%s/big.ini" % big, "text", "%s/BIG.BIN" % big),
                                             ("10", "%s/mid.ini" % mid, "text-mid",
                                              "%s/MID.BIN" % mid)):
                row["import" + size] = hyperfine(
                    "import%s-p%d" % (size, n),
                    pin + "%s csv2vkd %s %s packed-pinned .BIN" % (VELK, ini, text), ROUNDS)
                name = os.path.basename(records)
                row["copy" + size] = hyperfine(
                    "copy%s-p%d" % (size, n),
                    pin + "sh -c 'cat %s/%s.CSV >/dev/null && dd if=%s of=durable-copy.BIN "
                    "bs=1M conv=fsync status=none'" % (text, name[:-4], records), ROUNDS)
        row["load after"] = os.getloadavg()[0]
        rows.append(row)
    return rows


def print_processor_table(rows):
    print("| processors (taskset) | dump 100 MB | cat of its text | dump / cat | import 100 MB "
          "| durable copy | import / copy | import 10 MB | durable copy | import / copy | load |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        cells = [str(r["processors"]), fmt_time(r["dump"]), fmt_time(r["cat"]),
                 ratio(r["dump"], r["cat"])]
        for size in ("100", "10"):
            if "import" + size in r:
                cells += [fmt_time(r["import" + size]), fmt_time(r["copy" + size]),
                          ratio(r["import" + size], r["copy" + size])]
            else:
                cells += ["not built", "-", "-"]
        cells.append("%.1f-%.1f" % (r["load"], r["load after"]))
        print("| " + " | ".join(cells) + " |")
    print("targets: dump within 2x cat, import within 2x the durable copy, at every processor "
          "count; processors %s; load is the 1-minute load average before and after each row"
          % "; ".join(r["cpus"] for r in rows))


def ratio(ours, theirs):
    """The wall-clock ratio and whether it meets the 2x target."""
    x = ours[0] / theirs[0]
    return "%.2fx %s" % (x, "yes" if x <= 2 else "NO")


def instruction_counts(mid):
    """Instructions per record of the dump and the import, counted by callgrind: unlike times,
    they do not change with the load of a shared machine."""
    if shutil.which("valgrind") is None:
        return []
    print("== instruction counts (callgrind)", flush=True)
    os.makedirs(os.path.join(WORK, "packed-mid"), exist_ok=True)
    counts = []
    for what, command in (
            ("dump (velk2csv)", "%s velk2csv %s/MID.VKD %s/MID.BIN > dump-mid.txt" % (VELK, mid, mid)),
            ("import (csv2vkd)", "%s csv2vkd %s/mid.ini text-mid packed-mid .BIN" % (VELK, mid))):
        if what.startswith("import") and not command_exists("csv2vkd"):
            continue
        run = subprocess.run("valgrind --tool=callgrind --callgrind-out-file=/dev/null " + command,
                             shell=True, cwd=WORK, capture_output=True, text=True)
        for line in run.stderr.splitlines():
            if "Collected :" in line:
                counts.append((what, int(line.split(":")[-1]) / MID_RECORDS))
    return counts


def codec_benchmark():
    """Time per record of each benchmark in bench/codec_benchmark.cc."""
    program = os.path.join(BUILD, "velk_codec_benchmark")
    if not os.path.exists(program):
        return []
    print("== codec benchmark", flush=True)
    run = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True)
    results = []
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if "items_per_second" in b:  # records: their instructions are counted too
            results.append((b["run_name"], "%.1f ns a record" % (1e9 / b["items_per_second"]),
                            codec_instructions(program, b["run_name"])))
        elif "bytes_per_second" in b:
            results.append((b["run_name"], "%.2f ns a byte" % (1e9 / b["bytes_per_second"]), None))
    return results


CODEC_RECORDS = 4096  # RECORDS in codec_benchmark.cc


def codec_instructions(program, name):
    """Instructions per record of one benchmark: callgrind counts only inside it, over the one
    iteration that --benchmark_min_time=0 runs."""
    if shutil.which("valgrind") is None:
        return None
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          "--toggle-collect=*%s*" % name, program,
                          "--benchmark_filter=^%s$" % name, "--benchmark_min_time=0"],
                         capture_output=True, text=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1]) / CODEC_RECORDS
    return None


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


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


main()
