#!/usr/bin/env bash
# Benchmarks velk beside the tools a user without it would pick, and prints a table of ratios.
#
#   bash bench/run.sh            # full run: about ten minutes, most of it the Python peers
#   ROUNDS=3 PEER_ROUNDS=1 bash bench/run.sh    # a quicker, rougher run
#
# Builds velk (Release) and the benchmark tools into bench/out/build, writes the data sets
# (about 500 MB, never committed) into bench/out/data, and keeps every output in bench/out/work.
# Needs cmake, g++, Google Benchmark, Debian's python3-bitstruct, hyperfine and GNU time; what is
# missing is installed with apt-get when run as root, and named otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in cmake g++ make libbenchmark-dev python3-bitstruct hyperfine time; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/run.sh needs these packages: ${need[*]}"
    echo "install them with: sudo apt-get install ${need[*]}"
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q --no-install-recommends "${need[@]}"
fi

out=bench/out
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF -DVELK_BENCHMARKS=ON \
  >/dev/null
cmake --build "$out/build" -j4 >/dev/null

# Debian's interpreter, where python3-bitstruct lives, whatever python3 comes first on PATH.
exec /usr/bin/python3 bench/bench.py "$out"
