#!/usr/bin/env bash
# The search tables at 100,000 notes: first-start migration and indexing time,
# size beside the notes, search and summary times. Built here against the
# store's and the content reader's sources; prints figures only.
# Option: the number of notes (100000).
set -euo pipefail
cd "$(dirname "$0")/../.."
tools=build/bench
mkdir -p "$tools"
sources=(bench/search/search_bench.cpp src/store/*.cpp src/content/*.cpp)
newest=$(ls -t "${sources[@]}" src/store/*.hpp src/content/*.hpp | head -1)
if [ ! -x "$tools/search_bench" ] || [ "$newest" -nt "$tools/search_bench" ]; then
  g++ -std=c++23 -O2 -Isrc -o "$tools/search_bench" "${sources[@]}" $(pkg-config --cflags --libs sqlite3 icu-uc)
fi
"$tools/search_bench" "${1:-100000}"
