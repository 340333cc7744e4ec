#!/usr/bin/env bash
# The reliability suite: fuzzing of the command arguments and the bridge's JSON
# scanner (libFuzzer), fuzzing of the content reader, and trials on the real
# program under Xvfb: kill -9 and SIGTERM while typing, kill -9 around large
# saves, a full disk, and damaged or foreign files.
#
#   tests/reliability/run.sh [short|long] [fuzz|content|trials]...
#
# With part names after the mode, only those parts run (all three otherwise),
# and their figures are added to those already gathered.
# "short" (part of `make test`) makes few trials and fuzzes briefly; "long"
# (`make test-reliability`) makes the full count. Every part prints figures;
# they are gathered in test-artifacts/reliability-figures-MODE.txt and printed at the
# end. A part fails only on a fault: data lost beyond what the program
# promises, a damaged database, a crash, or a file changed that must not be.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
mode=${1:-short}
shift || true
some_parts=$#
parts=("${@:-fuzz content trials}")
read -r -a parts <<<"${parts[*]}"
# The short form fuzzes from fixed seeds, so that a run of `make test` repeats
# the last one's inputs (as far as its time box reaches); the long form takes
# fresh seeds and prints them. QUILLMERE_FUZZ_SEED chooses one either way.
case $mode in
  short) fuzz_seconds=30 content_seconds=20 test_timeout=900000 fuzz_seed=${QUILLMERE_FUZZ_SEED:-1} ;;
  long) fuzz_seconds=300 content_seconds=180 test_timeout=3600000 fuzz_seed=${QUILLMERE_FUZZ_SEED:-} ;;
  *) echo "usage: $0 [short|long]" >&2; exit 2 ;;
esac

mkdir -p test-artifacts
export QUILLMERE_RELIABILITY=$mode
if [ -n "$fuzz_seed" ]; then export QUILLMERE_FUZZ_SEED=$fuzz_seed; fi
export QUILLMERE_FIGURES=$root/test-artifacts/reliability-figures-$mode.txt
# A run of some parts adds to the figures of the other parts' last run.
[ "$some_parts" -gt 0 ] || : >"$QUILLMERE_FIGURES"
failed=()

part() {
  local name=$1; shift
  echo "--- reliability: $name"
  if ! "$@"; then
    echo "--- reliability: $name FAILED"
    failed+=("$name")
  fi
}

for name in "${parts[@]}"; do
  case $name in
    fuzz) part "fuzzing of the command arguments and the JSON scanner" bash fuzz/run.sh "$fuzz_seconds" ;;
    content)
      part "fuzzing of the content reader" bash -c \
        "cd ui && QUILLMERE_FUZZ_SECONDS=$content_seconds npx vitest run --config vitest.fuzz.config.ts" ;;
    trials)
      part "trials on the real program" xvfb-run -a -s "-screen 0 1920x1080x24 -r" \
        node --test --test-concurrency=1 --test-timeout="$test_timeout" "$root"/tests/reliability/ ;;
    *) echo "unknown part: $name (fuzz, content, trials)" >&2; exit 2 ;;
  esac
done

echo "=== reliability figures ($mode)"
cat "$QUILLMERE_FIGURES"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "reliability parts failed: ${failed[*]}"
  exit 1
fi
