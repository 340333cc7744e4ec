#!/usr/bin/env bash
# End-to-end time of saving and giving back a pasted picture through
# build/quillmere-invoke, for 1 MB and 10 MB of random bytes, beside a plain `cp`
# of the same file. Each figure is wall-clock milliseconds, with the process's
# CPU milliseconds (user + system) in brackets: on a busy machine the CPU figure
# is the steadier one. Prints figures; it checks nothing against a limit.
set -euo pipefail
cd "$(dirname "$0")/../.."
invoke=$PWD/build/quillmere-invoke
if [ ! -x "$invoke" ]; then
  echo "bench/images: $invoke is missing; run 'make build' first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs "$@" with stdin from $in and stdout to $out; prints "wall (cpu)" in ms.
timed() {
  local TIMEFORMAT='%3R %3U %3S' figures
  figures=$( { time "$@" <"$in" >"$out" 2>"$work/stderr"; } 2>&1 ) || {
    echo "bench/images: $* failed: $(cat "$work/stderr")" >&2
    exit 1
  }
  awk -v f="$figures" 'BEGIN { split(f, t, " "); printf "%d (%d)", t[1] * 1000, (t[2] + t[3]) * 1000 }'
}

# The page sends {"bytes":[...]}: write that text once per size, outside the timing.
write_args() {
  node -e '
    const fs = require("fs");
    const bytes = fs.readFileSync(process.argv[1]);
    fs.writeFileSync(process.argv[2], "{\"extension\":\"png\",\"bytes\":[" + bytes.join(",") + "]}");
  ' "$1" "$2"
}

megabytes() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }

printf '%-6s %14s %16s %16s %10s %12s\n' size cp_ms save_ms resolve_ms args_MB answer_MB
for mb in 1 10; do
  picture=$work/picture-$mb.bin
  head -c $((mb * 1024 * 1024)) /dev/urandom >"$picture"
  write_args "$picture" "$work/args-$mb.json"
  data=$work/data-$mb

  in=/dev/null out=/dev/null
  cp_figures=$(timed cp "$picture" "$work/copy-$mb.bin")

  in=$work/args-$mb.json out=$work/name-$mb.json
  save_figures=$(timed "$invoke" --data-dir "$data" save_pasted_image -)
  name=$(tr -d '"\n' <"$work/name-$mb.json")
  cmp -s "$picture" "$data/images/$name" || { echo "saved picture differs from the input" >&2; exit 1; }

  in=/dev/null out=$work/answer-$mb.json
  resolve_figures=$(timed "$invoke" --data-dir "$data" resolve_pasted_image "{\"filename\":\"$name\"}")

  printf '%-6s %14s %16s %16s %10s %12s\n' "${mb}MB" "$cp_figures" "$save_figures" \
    "$resolve_figures" "$(megabytes "$work/args-$mb.json")" "$(megabytes "$work/answer-$mb.json")"
done
echo "(wall ms, CPU ms in brackets; save reads its arguments from a file on standard input)"
