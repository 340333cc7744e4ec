#!/usr/bin/env bash
# "被引用" and the Markdown export at 10,000 notes. The store is filled with
# sqlite3: notes of about 1.2 KB of text, one in three with a note link (to a
# random note among the first 1,000), note 1 linked to by about 90 of them.
# Figures, each the median of 5 runs in wall-clock milliseconds (CPU ms in
# brackets), for a whole build/quillmere-invoke process (start, open, command,
# answer): list_backlinks beside list_notes over the same store; then one
# `quillmere --export DIR` of the whole store. Checks nothing against a limit.
set -euo pipefail
cd "$(dirname "$0")/../.."
invoke=$PWD/build/quillmere-invoke
program=$PWD/build/quillmere
for binary in "$invoke" "$program"; do
  if [ ! -x "$binary" ]; then
    echo "bench/backlinks: $binary is missing; run 'make build' first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data
notes=${NOTES:-10000}

"$invoke" --data-dir "$data" list_notes >/dev/null  # creates the store
sqlite3 "$data/quillmere.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $notes)
INSERT INTO notes (title, content, created_at, updated_at)
SELECT 'note ' || i,
       '<p>' || replace(hex(randomblob(300)), 'A', ' ') || '</p>' ||
       CASE WHEN i % 3 = 0 THEN
         '<p>see <a class="editor-link" href="quillmere-note://' ||
         (CASE WHEN i % 111 = 0 THEN 1 ELSE 2 + abs(random()) % 999 END) ||
         '" data-link-kind="note" target="_blank" rel="noopener noreferrer nofollow">ref</a></p>'
       ELSE '' END,
       printf('2025-01-01T00:00:%02d.%06d+00:00', i % 60, i),
       printf('2025-01-01T00:00:%02d.%06d+00:00', i % 60, i)
FROM n;
SQL
linking=$("$invoke" --data-dir "$data" list_backlinks '{"id":1}' | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).length))')

# Median of 5 runs of "$@": "wall (cpu)" in ms.
median() {
  local TIMEFORMAT='%3R %3U %3S' runs=() figures
  for _ in 1 2 3 4 5; do
    figures=$( { time "$@" >/dev/null 2>"$work/stderr"; } 2>&1 ) || {
      echo "bench/backlinks: $* failed: $(cat "$work/stderr")" >&2
      exit 1
    }
    runs+=("$(awk -v f="$figures" 'BEGIN { split(f, t, " "); printf "%d %d", t[1] * 1000, (t[2] + t[3]) * 1000 }')")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p | awk '{ printf "%d (%d)", $1, $2 }'
}

export_once() {
  rm -rf "$work/out"
  HOME=$work XDG_DATA_HOME=$work/xdg "$program" --export "$work/out"
}
mkdir -p "$work/xdg"
ln -s "$data" "$work/xdg/app.quillmere.notes"

printf '%-8s %10s %20s %16s %18s\n' notes linking list_backlinks_ms list_notes_ms export_ms
printf '%-8s %10s %20s %16s %18s\n' "$notes" "$linking" \
  "$(median "$invoke" --data-dir "$data" list_backlinks '{"id":1}')" \
  "$(median "$invoke" --data-dir "$data" list_notes)" \
  "$(median export_once)"
echo "(median of 5; wall ms, CPU ms in brackets; each a whole process)"
