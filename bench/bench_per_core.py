"""The per-core figures: the dump and the import pinned to 1 processor, 2 and all, beside cat and
a durable copy, and instructions per record by callgrind, of the whole commands and of each codec
benchmark."""

import json
import os
import shutil
import subprocess

from bench_common import BUILD, DATA, ROUNDS, VELK, WORK, command_exists, fmt_time, hyperfine, sh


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
    # The data sets and texts just written may still be on their way to the disk, and every write
    # timed below would queue behind them: the first run after they were made gave the import on
    # one processor 2.04x the copy, with times from 397 to 541 ms, and the runs after it 1.64x to
    # 1.93x.
    os.sync()
    rows = []
    for cpus in processor_sets():
        n = len(cpus)
        pin = "taskset -c %s " % ",".join(map(str, cpus))
        row = {"processors": n, "cpus": ",".join(map(str, cpus)), "load": os.getloadavg()[0]}
        # The shell's truncation of the previous run's 240 MB of text would swing the times of
        # both: each writes a file that is not there.
        row["dump"] = hyperfine("dump-p%d" % n, pin + "%s velk2csv %s/BIG.VKD %s/BIG.BIN > "
                                "dump-pinned.txt" % (VELK, big, big), ROUNDS,
                                prepare="rm -f dump-pinned.txt")
        row["cat"] = hyperfine("cat-p%d" % n, pin + "cat text/BIG.CSV > cat-copy.txt", ROUNDS,
                               prepare="rm -f cat-copy.txt")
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
    print("| processors (taskset) | dump 100 MB | cat of its text | dump / cat | processor time, "
          "dump / cat | import 100 MB | durable copy | import / copy | import 10 MB | durable copy "
          "| import / copy | load |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        # The wall times also hold what both commands wait for alike: the shell's truncation of
        # the last run's output, which waits for its pages to reach the disk.  The processor
        # times (user + system, all processes of the run) tell the dump's own work from that.
        cells = [str(r["processors"]), fmt_time(r["dump"]), fmt_time(r["cat"]),
                 ratio(r["dump"], r["cat"]),
                 "%.0f / %.0f ms" % (1000 * r["dump"][3], 1000 * r["cat"][3])]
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
                          # the function is named without the arguments of the run
                          "--toggle-collect=*%s(*" % name.split("/")[0], program,
                          "--benchmark_filter=^%s$" % name, "--benchmark_min_time=0"],
                         capture_output=True, text=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1]) / CODEC_RECORDS
    return None
