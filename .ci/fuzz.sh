#!/usr/bin/env bash
# The robustness stage of CI: every fuzz target built and run for a bounded time (a finding
# fails the stage), then the end-to-end tests under valgrind's memcheck.
#
#   .ci/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

need=()
for pkg in clang libclang-rt-14-dev valgrind; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  for try in 1 2 3 4 5; do
    if apt-get update -q && apt-get install -y -q --no-install-recommends "${need[@]}"; then break; fi
    sleep 10
  done
fi

echo "== fuzz targets, ${seconds} s each"
VELK_FUZZ_JOBS="$(nproc)" fuzz/run_all.sh "$seconds"

echo "== end-to-end tests under valgrind memcheck"
VELK_MEMCHECK_JOBS="$(nproc)" tests/memcheck.sh
