#!/usr/bin/env bash
# Earlier versions of notes: what they add to a save and to the end of an
# editing session at 10,000 notes, and the store's size after a simulated
# month of daily editing of 100 notes. Built here against the store's sources;
# prints figures only.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools=build/bench
mkdir -p "$tools"
sources=(bench/history/history_bench.cpp src/store/*.cpp src/content/*.cpp)
newest=$(ls -t "${sources[@]}" src/store/*.hpp src/content/*.hpp | head -1)
if [ ! -x "$tools/history_bench" ] || [ "$newest" -nt "$tools/history_bench" ]; then
  g++ -std=c++23 -O2 -Isrc -o "$tools/history_bench" "${sources[@]}" $(pkg-config --cflags --libs sqlite3 icu-uc)
fi
"$tools/history_bench"
