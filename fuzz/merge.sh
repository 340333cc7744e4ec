#!/usr/bin/env bash
# Folds what fuzz/run.sh found (build/fuzz/corpus/TARGET) into the corpus kept in
# the tree, keeping only inputs that add coverage. Run after a long fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Absolute paths: the command target works inside a scratch folder of its own.
for target in commands raw_json; do
  [ -d "build/fuzz/corpus/$target" ] || continue
  "$root/build/fuzz/fuzz/fuzz_$target" -merge=1 "$root/fuzz/corpus/$target" "$root/build/fuzz/corpus/$target" 2>&1 | tail -1
done
