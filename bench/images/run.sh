#!/usr/bin/env bash
# End-to-end time of saving and giving back a pasted picture through
# build/quillmere-invoke, for 1 MB and 10 MB of random bytes, beside a plain `cp`
# of the same file. Prints figures; it checks nothing against a limit.
set -euo pipefail
cd "$(dirname "$0")/../.."
invoke=$PWD/build/quillmere-invoke
if [ ! -x "$invoke" ]; then
  echo "bench/images: $invoke is missing; run 'make build' first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
ms_since() { echo $(( ($(now_ns) - $1) / 1000000 )); }

# The page sends {"bytes":[...]}: write that text once per size, outside the timing.
write_args() {
  node -e '
    const fs = require("fs");
    const bytes = fs.readFileSync(process.argv[1]);
    fs.writeFileSync(process.argv[2], "{\"extension\":\"png\",\"bytes\":[" + bytes.join(",") + "]}");
  ' "$1" "$2"
}

printf '%-8s %10s %14s %10s %20s %10s\n' size cp_ms save_ms args_MB resolve_ms answer_MB
for mb in 1 10; do
  picture=$work/picture-$mb.bin
  head -c $((mb * 1024 * 1024)) /dev/urandom >"$picture"
  write_args "$picture" "$work/args-$mb.json"
  data=$work/data-$mb

  start=$(now_ns); cp "$picture" "$work/copy-$mb.bin"; cp_ms=$(ms_since "$start")

  start=$(now_ns)
  answer=$("$invoke" --data-dir "$data" save_pasted_image - <"$work/args-$mb.json")
  save_ms=$(ms_since "$start")
  name=${answer//\"/}
  cmp -s "$picture" "$data/images/$name" || { echo "saved picture differs from the input" >&2; exit 1; }

  start=$(now_ns)
  "$invoke" --data-dir "$data" resolve_pasted_image "{\"filename\":\"$name\"}" >"$work/answer-$mb.json"
  resolve_ms=$(ms_since "$start")

  args_mb=$(awk -v b="$(stat -c %s "$work/args-$mb.json")" 'BEGIN { printf "%.1f", b / 1048576 }')
  answer_mb=$(awk -v b="$(stat -c %s "$work/answer-$mb.json")" 'BEGIN { printf "%.1f", b / 1048576 }')
  printf '%-8s %10s %14s %10s %20s %10s\n' "${mb}MB" "$cp_ms" "$save_ms" "$args_mb" "$resolve_ms" "$answer_mb"
done
