#!/usr/bin/env bash
# Runs the end-to-end tests and the tests that run batches of records through threads, with every
# process they start (velk itself, and the command interpreter's children) under valgrind's
# memcheck, in a build without sanitizers.  Fails on
# any memcheck error and on any leak (definite, indirect or possible); each process's report is
# kept in build-memcheck/memcheck/PID.log.
#
#   tests/memcheck.sh [GTEST_FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
# Valgrind puts its log on a closed standard output, so the tests that close it are left out; and
# it starts every child itself, so a program the system cannot start still starts under it, and
# the tests of such a program are left out too; so are those that run velk under a memory limit,
# which valgrind's own address space does not fit.
filter=${1:-'*EndToEnd*:*Fault*:HostileNames*:*ManyBatches*:BatchPipeline.*:-*IsClosed:*CannotStart*:RunCommandLine.FaultsComeBackWithTheirReason:*OutOfMemory*:*ForTheMemoryLeft*'}
build=${VELK_MEMCHECK_BUILD:-build-memcheck}

command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"${VELK_MEMCHECK_JOBS:-4}"

logs="$(cd "$build" && pwd)/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
valgrind --tool=memcheck --trace-children=yes --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --error-exitcode=99 --log-file="$logs/%p.log" \
  "$build/velk_tests" --gtest_filter="$filter"

# A child's errors show in its own log even when its exit status went unexamined.
bad=$(grep -L 'ERROR SUMMARY: 0 errors' "$logs"/*.log | while read -r log; do
  grep -q 'ERROR SUMMARY' "$log" && echo "$log"; done || true)
processes=$(ls "$logs" | wc -l)
velk=$(grep -l "Command: .*/velk\b" "$logs"/*.log | wc -l)
if [ -n "$bad" ]; then
  for log in $bad; do echo "== $log"; cat "$log"; done
  echo "memcheck: errors or leaks in $(echo "$bad" | wc -l) of $processes processes"
  exit 1
fi
echo "memcheck: $processes processes ($velk of them velk), no error, no leak"
