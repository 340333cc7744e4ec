#!/usr/bin/env bash
# Runs every benchmark: each bench/*/run.sh in turn. Benchmarks print figures;
# a failing one is reported and the others still run.
set -uo pipefail
cd "$(dirname "$0")"
failed=()
for script in */run.sh; do
  [ -f "$script" ] || continue
  echo "=== bench ${script%/run.sh}"
  bash "$script" || failed+=("${script%/run.sh}")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "benchmarks that failed: ${failed[*]}" >&2
  exit 1
fi
