#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitisers) in build/fuzz and runs each for a fixed time.
#
#   fuzz/run.sh [SECONDS]      seconds per target, 30 unless given
#
# QUILLMERE_FUZZ_SEED, when set, is libFuzzer's seed (a fresh one otherwise).
#
# Each run starts from the corpus kept in fuzz/corpus/TARGET; what it finds new
# goes to build/fuzz/corpus/TARGET, never into the tree (fuzz/merge.sh folds it
# in). A crash, a sanitizer report, a failed check or a hang leaves its input in
# test-artifacts/fuzz/ and fails the run. Prints one line of figures per target.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
build=build/fuzz
targets=(commands raw_json)

cc=clang-16
cxx=clang++-16
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

# -O1 with line tables only: quick to build, fast enough to fuzz, and stack
# traces that name the line.
CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
  -DQUILLMERE_FUZZ=ON -DQUILLMERE_GTK=OFF -DQUILLMERE_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build.log" 2>&1 || {
  cat "$build.log" >&2
  echo "fuzz: the build failed" >&2
  exit 1
}

mkdir -p test-artifacts/fuzz
# Stack traces name functions and lines when a symbolizer is at hand.
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/lib/llvm-14/bin/llvm-symbolizer; do
  if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; break; fi
done
failed=0
for target in "${targets[@]}"; do
  # Absolute paths: the command target works inside a scratch folder of its own.
  work=$root/$build/corpus/$target
  mkdir -p "$work"
  log=test-artifacts/fuzz/$target${QUILLMERE_RELIABILITY:+-$QUILLMERE_RELIABILITY}.log
  # Leaks are reported too: the handler keeps nothing between commands.
  "$build/fuzz/fuzz_$target" "$work" "$root/fuzz/corpus/$target" \
    -dict="$root/fuzz/$target.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$root/test-artifacts/fuzz/$target-" \
    ${QUILLMERE_FUZZ_SEED:+-seed="$QUILLMERE_FUZZ_SEED"} >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$work" "fuzz/corpus/$target" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    line="fuzz $target: ${seconds} s, seed ${QUILLMERE_FUZZ_SEED:-random}, ${runs:-?} inputs (${speed:-?}/s), corpus $corpus, crashes 0"
  else
    failed=1
    line="fuzz $target: FAILED after ${runs:-?} inputs (exit $status); log $log"
  fi
  echo "$line"
  # The reliability suite gathers every part's figures in one file.
  if [ -n "${QUILLMERE_FIGURES:-}" ]; then echo "$line" >>"$QUILLMERE_FIGURES"; fi
  if [ "$status" -ne 0 ]; then
    grep -E "^(==[0-9]+==ERROR|SUMMARY|commands_fuzzer|raw_json_fuzzer|artifact_prefix|Test unit written)" "$log" | head -20
  fi
done
exit "$failed"
