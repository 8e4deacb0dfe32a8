#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS seconds (default 60), all at once, one core
# each.  Fails when a target finds a crash, a leak, a timeout or a broken property; the input
# that did it is kept in build-fuzz/findings/TARGET/.
#
#   fuzz/run_all.sh [SECONDS] [TARGET...]
#
# Each run starts from the seed corpus in fuzz/corpus/TARGET and grows a working copy in
# build-fuzz/corpus/TARGET, so the seeds in the repository change only by hand.  Needs clang
# with libFuzzer (Debian: clang, libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${VELK_FUZZ_BUILD:-build-fuzz}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DVELK_FUZZ=ON -DVELK_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${VELK_FUZZ_JOBS:-4}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

pids=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  "$build/fuzz/$target" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$build/findings/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/findings/$target.log" |
    grep -o '[0-9]*$' || echo '?')
  cov=$(grep -E '^#[0-9]+.*(DONE|NEW|REDUCE|pulse)' "$build/findings/$target.log" | tail -1 |
    grep -o 'cov: [0-9]* ft: [0-9]*' || echo '?')
  echo "$target: $status, $execs executions, $cov"
  if [ "$status" = FAILED ]; then
    tail -n 60 "$build/findings/$target.log"
    ls -l "$build/findings/$target"
  fi
done
exit "$failed"
