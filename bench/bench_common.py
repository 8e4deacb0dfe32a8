"""What every part of the benchmark shares: where things are, how a command is timed and its peak
memory taken, and the machine it ran on."""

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


def hyperfine(name, command, rounds, cwd=WORK, ignore_failure=False, warmup=1, prepare=None):
    """Times of command in seconds over rounds runs: the wall time's median, min and max, and
    the mean processor time (user + system).  prepare runs before each run, untimed."""
    report = os.path.join(WORK, "timing-%s.json" % name)
    args = ["hyperfine", "--runs", str(rounds), "--warmup", str(warmup),
            "--style", "none", "--export-json", report, command]
    if ignore_failure:
        args.insert(1, "--ignore-failure")
    if prepare is not None:
        args[1:1] = ["--prepare", prepare]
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


def fmt_time(t):
    if isinstance(t, str):
        return t
    median, low, high = t[:3]
    if median < 1:
        return "%.0f ms (%.0f–%.0f)" % (median * 1e3, low * 1e3, high * 1e3)
    return "%.2f s (%.2f–%.2f)" % (median, low, high)


def print_machine():
    print("machine: %d cores, %s, %s; load average %s" % (
        os.cpu_count(), cpu_name(), time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        " ".join("%.1f" % x for x in os.getloadavg())))


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"
