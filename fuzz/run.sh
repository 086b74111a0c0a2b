#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs each one over its seed corpus:
#   fuzz/run.sh                 a million executions each (what a change to a reader deserves)
#   fuzz/run.sh --seconds N     N seconds each (what CI runs)
# A crash stops the run with the input that caused it saved in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=(-runs=1000000)
if [ "${1:-}" = "--seconds" ]; then limit=(-max_total_time="$2"); fi
# Long enough for JSON past the readers' nesting limit (256 levels of {"a": take 1.3 KB) and
# for the seeds that sit there; libFuzzer would otherwise stay at the longest seed's size.
max_len=8192

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEKORA_FUZZ=ON \
  -DVEKORA_TESTS=OFF -DVEKORA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_all
mkdir -p build-fuzz/crashes
for target in build-fuzz/fuzz/fuzz_*; do
  name=${target##*/fuzz_}
  # Found inputs go to a scratch folder: the committed corpus stays the small seed set.
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  echo "== $name"
  "$target" "${limit[@]}" -max_len="$max_len" -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/"$name"- \
    "$work" fuzz/corpus/"$name" 2>&1 | grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY)' || true
  # grep hides the fuzzer's chatter; its exit status is what counts.
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz_$name failed: see build-fuzz/crashes/" >&2; exit 1; }
done
