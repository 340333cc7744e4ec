#!/usr/bin/env bash
# Sync figures with two real Syncthing instances on loopback: a save on one
# machine to the note read on the other, the first sync of 1,000 and 10,000
# notes, and the program's idle CPU with sync off and on. Prints figures; it
# checks nothing against a limit. SYNC_BENCH=save,first,idle picks parts,
# SYNC_SIZES=1000,10000 the note counts, IDLE_S=30 the idle stretch.
set -euo pipefail
cd "$(dirname "$0")/../.."
for f in build/quillmere build/quillmere-invoke; do
  [ -x "$f" ] || { echo "bench/sync: $f is missing; run 'make build' first" >&2; exit 1; }
done
command -v syncthing >/dev/null || { echo "bench/sync: syncthing is missing; run 'make build' first" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1920x1080x24" node bench/sync/sync.mjs
