#!/usr/bin/env bash
# Start-up of the desktop program with 1,000 notes: the time from the process
# starting to the main window's page having painted its note list, and the
# memory of the whole process tree (the program, WebKitWebProcess,
# WebKitNetworkProcess) as PSS, so shared pages count once.
#
# Each run gets a fresh home holding the same database. Figures only; nothing
# here passes or fails on a number. RUNS=N changes the number of runs (5).
# Each run also shows when the steps before it were reached (ms after the
# process started): shell-ready (GTK up), setup-done, page-committed,
# page-loaded, list-asked and list-answered (the page's list_notes).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bin=$root/build/quillmere
invoke=$root/build/quillmere-invoke
runs=${RUNS:-5}
notes=1000
for f in "$bin" "$invoke"; do
  [ -x "$f" ] || { echo "startup bench: $f is missing; run 'make build' first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  [ -n "${app_pid:-}" ] && kill -KILL "$app_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  export DISPLAY=":$display"
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# The database: the program's own schema (made by quillmere-invoke), then
# 1,000 notes with a few paragraphs each, one minute apart.
template=$work/template
mkdir -p "$template"
"$invoke" --data-dir "$template" list_notes >/dev/null
sqlite3 "$template/quillmere.db" >/dev/null <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $notes)
INSERT INTO notes (title, content, created_at, updated_at)
SELECT '笔记标题 ' || i,
       '<p>第 ' || i || ' 条笔记的正文，写一些平常的句子。Some ordinary words in a paragraph of a note.</p>' ||
       '<p>Second paragraph with a <a href="https://example.com/' || i || '">link</a> and more text to read.</p>' ||
       '<p>' || substr(hex(randomblob(120)), 1, 200) || '</p>',
       strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || i || ' minutes') || '+00:00',
       strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || i || ' minutes') || '+00:00'
FROM n;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
count=$(sqlite3 "$template/quillmere.db" 'SELECT count(*) FROM notes')

# PSS of a process and all its descendants, in kB.
tree_pss() {
  local pid=$1 total=0 kb child
  kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
  total=$((total + ${kb:-0}))
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    total=$((total + $(tree_pss "$child")))
  done
  echo "$total"
}

median() { sort -n | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

echo "startup bench: $runs runs, $count notes, display $DISPLAY"
times=()
memories=()
for run in $(seq "$runs"); do
  home=$work/home-$run
  mkdir -p "$home/.local/share/app.quillmere.notes" "$home/runtime"
  chmod 700 "$home/runtime"
  cp "$template/quillmere.db" "$home/.local/share/app.quillmere.notes/"
  log=$work/log-$run
  env -i PATH="$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} LANG=C.UTF-8 HOME="$home" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1 QUILLMERE_BENCH_STARTUP=1 \
    "$bin" >"$log" 2>&1 &
  app_pid=$!
  painted=
  for _ in $(seq 600); do
    painted=$(sed -n 's/^quillmere-bench: painted \([0-9.]*\) ms$/\1/p' "$log")
    [ -n "$painted" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$painted" ]; then
    echo "run $run: the page never reported painting its list" >&2
    cat "$log" >&2
    exit 1
  fi
  # Let the engine settle (its caches, the network process) before measuring memory.
  sleep 2
  pss=$(tree_pss "$app_pid")
  kill -TERM "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  steps=$(sed -n 's/^quillmere-bench: \([a-z-]*\) \([0-9.]*\) ms$/\1 \2/p' "$log" | grep -v '^painted ' |
    awk '{printf "%s%s %.0f", (NR > 1 ? ", " : ""), $1, $2}')
  printf 'run %d: painted after %7.1f ms, PSS %6.1f MB  (%s)\n' "$run" "$painted" \
    "$(awk -v k="$pss" 'BEGIN {print k / 1024}')" "$steps"
  times+=("$painted")
  memories+=("$pss")
done

printf 'median: painted after %.1f ms, PSS %.1f MB (program + web process + network process)\n' \
  "$(printf '%s\n' "${times[@]}" | median)" \
  "$(printf '%s\n' "${memories[@]}" | median | awk '{print $1 / 1024}')"
