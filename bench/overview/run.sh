#!/usr/bin/env bash
# The program beside the floor of its stack, in one table:
#  - start to painted list with 1,000 and 10,000 notes, against the floor (a bare
#    GTK window with one WebKitGTK view loading a small page from a custom
#    scheme, bench/tools/floor.cpp), runs of both interleaved;
#  - memory idle with the list shown, as distinct resident pages of the whole
#    process tree (each physical page once; not PSS, which moves with whatever
#    else runs), for the program, the floor, and the program with the note
#    preview window open;
#  - a 10 MB picture through the command handler (quillmere-invoke
#    save_pasted_image, less the same handler saving a one-byte picture, i.e.
#    its own start) against `cp` of the same file, with the bytes as an array
#    of numbers and as the Base64 string the page sends;
#  - a real paste of a 10 MB picture (random pixels, PNG) in the program, from
#    the paste to the picture shown;
#  - search keystroke to painted list with 10,000 notes, in Chromium, page as
#    styled and with the glass styling (blurs, animations) off
#    (bench/main-list);
#  - the shortcut: an XTest key press to the main window mapped and to its
#    first damage.
# Figures only: nothing passes or fails on a number. RUNS=N (5) sets the runs of
# each start-up figure; the median is shown, with the machine's load.
# QUILLMERE_BIN and QUILLMERE_INVOKE measure other builds of the two programs;
# BEFORE_BIN (and BEFORE_INVOKE) add an earlier build's start-up, memory (and
# picture) figures from the same runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bin=${QUILLMERE_BIN:-$root/build/quillmere}
invoke=${QUILLMERE_INVOKE:-$root/build/quillmere-invoke}
# BEFORE_BIN: an earlier build of the program, started in the same runs, so
# that a change is seen against the same load.
before_bin=${BEFORE_BIN:-}
before_invoke=${BEFORE_INVOKE:-}
tools=$root/build/bench
runs=${RUNS:-5}
for f in "$bin" "$invoke"; do
  [ -x "$f" ] || { echo "overview bench: $f is missing; run 'make build' first" >&2; exit 1; }
done

# The floor and the probes, built here.
mkdir -p "$tools"
build_tool() {
  local name=$1; shift
  if [ ! -x "$tools/$name" ] || [ "bench/tools/$name.cpp" -nt "$tools/$name" ] || [ src/shell/process_clock.hpp -nt "$tools/$name" ]; then
    g++ -std=c++23 -O2 -o "$tools/$name" "bench/tools/$name.cpp" "$@"
  fi
}
build_tool floor -Isrc $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
build_tool tree_pages
build_tool toggle_probe $(pkg-config --cflags --libs x11 xtst xdamage)

work=$(mktemp -d)
pids=()
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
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
# Both programs paint the same way: on the CPU where there is no GPU.
if ! ls /dev/dri/renderD* >/dev/null 2>&1; then export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1; fi

# A database of N notes with a few paragraphs each, one minute apart.
make_template() {
  local notes=$1 dir=$work/template-$1
  mkdir -p "$dir"
  "$invoke" --data-dir "$dir" list_notes >/dev/null
  sqlite3 "$dir/quillmere.db" >/dev/null <<SQL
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
}
make_template 1000
make_template 10000

median() { sort -n | awk '{a[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Starts a program with a fresh home and waits for "<prefix>: <step> N ms" in its
# log; sets app_pid and log. Arguments: name, step, command...
run_id=0
start_and_wait() {
  local step=$1; shift
  run_id=$((run_id + 1))
  local home=$work/home-$run_id
  mkdir -p "$home/.local/share/app.quillmere.notes" "$home/runtime"
  chmod 700 "$home/runtime"
  [ -n "${database:-}" ] && cp "$database" "$home/.local/share/app.quillmere.notes/"
  log=$work/log-$run_id
  env -i PATH="$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} LANG=C.UTF-8 HOME="$home" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1 \
    ${WEBKIT_SKIA_ENABLE_CPU_RENDERING:+WEBKIT_SKIA_ENABLE_CPU_RENDERING=1} "$@" >"$log" 2>&1 &
  app_pid=$!
  for _ in $(seq "${wait_steps:-1200}"); do
    grep -q -- "-bench: $step [0-9.]* ms$" "$log" && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "${optional:-}" ]; then
    stop_app
    return 1
  fi
  echo "overview bench: $* never reported '$step'" >&2
  cat "$log" >&2
  exit 1
}
step_of() { sed -n "s/^[a-z]*-bench: $1 \([0-9.]*\) ms$/\1/p" "$log" | head -1; }
stop_app() {
  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
# Memory after the engine settled (its caches, the network process, the web
# process's first memory check ten seconds in), in MB.
settled_memory() {
  sleep 12
  "$tools/tree_pages" "$app_pid" | awk '{printf "%.1f", $1 / 1024}'
}

declare -A samples
add() { samples[$1]+="$2 "; }
values() { printf '%s\n' ${samples[$1]:-}; }
med() { values "$1" | median; }
# A figure that was not measured (a build without its probe) shows as n/a.
shown() { case "$1" in ''|nan) echo n/a ;; *) echo "$1 $2" ;; esac; }

echo "overview bench: $runs interleaved runs, display $DISPLAY, load $(cut -d' ' -f1-3 /proc/loadavg)"
steps="shell-ready views-created instance-offered setup-done page-committed page-loaded list-asked list-answered"
for run in $(seq "$runs"); do
  for notes in 1000 10000; do
    database=$work/template-$notes/quillmere.db
    start_and_wait painted env QUILLMERE_BENCH_STARTUP=1 "$bin"
    add "q$notes" "$(step_of painted)"
    for s in $steps; do add "q$notes-$s" "$(step_of "$s")"; done
    [ "$notes" = 1000 ] && add qmem "$(settled_memory)"
    stop_app

    if [ -n "$before_bin" ]; then
      start_and_wait painted env QUILLMERE_BENCH_STARTUP=1 "$before_bin"
      add "b$notes" "$(step_of painted)"
      for s in $steps; do add "b$notes-$s" "$(step_of "$s")"; done
      [ "$notes" = 1000 ] && add bmem "$(settled_memory)"
      stop_app
    fi

    database=
    start_and_wait painted "$tools/floor"
    add "f$notes" "$(step_of painted)"
    add "f$notes-loaded" "$(step_of page-loaded)"
    [ "$notes" = 1000 ] && add fmem "$(settled_memory)"
    stop_app
  done
  # The program again, this time with the note preview window open.
  database=$work/template-1000/quillmere.db
  # (A build without the preview probe gives no figure here.)
  # The preview page is loaded in the main window's web process; with no note
  # to show it stays hidden, so its load (not a paint) is what is waited for.
  if optional=1 wait_steps=300 start_and_wait preview-loaded env QUILLMERE_BENCH_STARTUP=1 QUILLMERE_BENCH_PREVIEW=1 "$bin"; then
    add pmem "$(settled_memory)"
    stop_app
  fi
  printf 'run %d: 1,000 notes %s / floor %s ms; 10,000 notes %s / floor %s ms; memory %s / floor %s / with preview %s MB\n' \
    "$run" "$(values q1000 | tail -1)" "$(values f1000 | tail -1)" "$(values q10000 | tail -1)" \
    "$(values f10000 | tail -1)" "$(values qmem | tail -1)" "$(values fmem | tail -1)" "$(values pmem | tail -1)"
done
load_startup=$(cut -d' ' -f1-3 /proc/loadavg)

# The shortcut, on the program with 1,000 notes.
database=$work/template-1000/quillmere.db
start_and_wait painted env QUILLMERE_BENCH_STARTUP=1 "$bin"
sleep 1
# A probe that fails (a loaded machine may miss its waits) leaves the row n/a.
"$tools/toggle_probe" "$app_pid" "$runs" >"$work/toggle" || { echo "overview bench: toggle probe failed:" >&2; cat "$work/toggle" >&2; }
stop_app
toggle_map=$(sed -n 's/.*map \([0-9.]*\) ms.*/\1/p' "$work/toggle" | median)
toggle_damage=$(sed -n 's/.*damage \([0-9.]*\) ms.*/\1/p' "$work/toggle" | median)
toggle_settled=$(sed -n 's/.*settled \([0-9.]*\) ms.*/\1/p' "$work/toggle" | median)

# A 10 MB picture through the command handler, and `cp`.
picture=$work/picture.bin
head -c $((10 * 1024 * 1024)) /dev/urandom >"$picture"
node -e '
  const fs = require("fs");
  const bytes = fs.readFileSync(process.argv[1]);
  fs.writeFileSync(process.argv[2], "{\"extension\":\"png\",\"bytes\":[" + bytes.join(",") + "]}");
' "$picture" "$work/args.json"
echo '{"extension":"png","bytes":[1]}' >"$work/tiny.json"
# The same picture in the form the page sends it: one Base64 string.
{ printf '{"extension":"png","bytes":"'; base64 -w0 "$picture"; printf '"}'; } >"$work/args64.json"
echo '{"extension":"png","bytes":"AQ=="}' >"$work/tiny64.json"
wall_ms() {  # command... ; stdin from $in
  local start end
  start=$(date +%s%N)
  "$@" <"$in" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
for round in $(seq "$runs"); do
  in=/dev/null; add cp "$(wall_ms cp "$picture" "$work/copy.bin")"
  in=$work/args.json; add save "$(wall_ms "$invoke" --data-dir "$work/pictures" save_pasted_image -)"
  in=$work/tiny.json; add tiny "$(wall_ms "$invoke" --data-dir "$work/pictures" save_pasted_image -)"
  in=$work/args64.json; add save64 "$(wall_ms "$invoke" --data-dir "$work/pictures" save_pasted_image -)"
  in=$work/tiny64.json; add tiny64 "$(wall_ms "$invoke" --data-dir "$work/pictures" save_pasted_image -)"
  if [ -n "$before_invoke" ]; then
    in=$work/args.json; add bsave "$(wall_ms "$before_invoke" --data-dir "$work/pictures" save_pasted_image -)"
    in=$work/tiny.json; add btiny "$(wall_ms "$before_invoke" --data-dir "$work/pictures" save_pasted_image -)"
  fi
done
us_to_ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u / 1000}'; }
cp_ms=$(us_to_ms "$(med cp)")
save_ms=$(us_to_ms "$(med save)")
tiny_ms=$(us_to_ms "$(med tiny)")
picture_ms=$(awk -v s="$save_ms" -v t="$tiny_ms" 'BEGIN {printf "%.1f", s - t}')
save64_ms=$(us_to_ms "$(med save64)")
tiny64_ms=$(us_to_ms "$(med tiny64)")
picture64_ms=$(awk -v s="$save64_ms" -v t="$tiny64_ms" 'BEGIN {printf "%.1f", s - t}')
load_picture=$(cut -d' ' -f1-3 /proc/loadavg)

# A real paste of a 10 MB picture in the program: from the paste event in the
# page to the picture decoded and painted in the editor (xclip holds the
# picture, xdotool presses Control+V).
convert -size 1870x1870 -depth 8 xc: +noise Random "$work/paste.png"
paste_mb=$(awk -v b="$(stat -c %s "$work/paste.png")" 'BEGIN {printf "%.1f", b / 1048576}')
database=$work/template-1000/quillmere.db
if optional=1 start_and_wait editor-ready env QUILLMERE_BENCH_STARTUP=1 QUILLMERE_BENCH_PASTE=1 "$bin"; then
  xclip -quiet -selection clipboard -t image/png -i "$work/paste.png" >/dev/null 2>&1 &
  clip_pid=$!
  sleep 0.5
  # Without a window manager the keyboard goes where the focus was set: the
  # main window (the largest of the program's visible windows).
  main_window=$(for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    xwininfo -id "$w" | awk -v w="$w" '/Width:/ {x = $2} /Height:/ {y = $2} END {print x * y, w}'
  done | sort -n | tail -1 | cut -d' ' -f2)
  [ -n "$main_window" ] && xdotool windowfocus --sync "$main_window"
  for round in 1 2 3; do
    xdotool key --clearmodifiers ctrl+v
    for _ in $(seq 600); do
      [ "$(grep -c '^quillmere-bench: paste-to-picture' "$log")" -ge "$round" ] && break
      sleep 0.05
    done
  done
  kill "$clip_pid" 2>/dev/null || true
  stop_app
  sed -n 's/^quillmere-bench: paste-to-picture \([0-9.]*\) ms$/\1/p' "$log" >"$work/paste"
fi
paste_ms=$(median <"$work/paste" 2>/dev/null || echo nan)
paste_count=$(wc -l <"$work/paste" 2>/dev/null || echo 0)

# Search keystrokes with 10,000 notes, in Chromium.
node bench/main-list/list.mjs --notes 10000 --rounds 2 --settle 1500 >"$work/search" 2>&1 || { cat "$work/search"; exit 1; }
search_styled=$(grep 'keystroke to painted list' "$work/search" | sed -n '1s/.*median \([0-9.]*\) ms.*/\1/p')
search_plain=$(grep 'keystroke to painted list' "$work/search" | sed -n '2s/.*median \([0-9.]*\) ms.*/\1/p')
load_search=$(cut -d' ' -f1-3 /proc/loadavg)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f×", a / b; else print "-"}'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%+.1f MB", a - b}'; }
echo
echo "start-up steps, median ms after the process started (program):"
for notes in 1000 10000; do
  line="  $notes notes:"
  for s in $steps; do line+=" $s $(med "q$notes-$s"),"; done
  echo "$line painted $(med "q$notes")"
done
if [ -n "$before_bin" ]; then
  for notes in 1000 10000; do
    line="  $notes notes, before ($before_bin):"
    for s in $steps; do line+=" $s $(med "b$notes-$s"),"; done
    echo "$line painted $(med "b$notes")"
  done
fi
echo "floor page loaded (median): 1,000-note runs $(med f1000-loaded) ms, 10,000-note runs $(med f10000-loaded) ms"
echo
printf '| %-58s | %-14s | %-16s | %-9s |\n' figure Quillmere "floor / anchor" ratio
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..60})" "$(printf -- '-%.0s' {1..16})" "$(printf -- '-%.0s' {1..18})" "$(printf -- '-%.0s' {1..11})"
row() { printf '| %-58s | %-14s | %-16s | %-9s |\n' "$@"; }
row "start to painted list, 1,000 notes (median of $runs)" "$(med q1000) ms" "$(med f1000) ms" "$(ratio "$(med q1000)" "$(med f1000)")"
row "start to painted list, 10,000 notes (median of $runs)" "$(med q10000) ms" "$(med f10000) ms" "$(ratio "$(med q10000)" "$(med f10000)")"
row "memory idle, list shown (distinct resident pages)" "$(med qmem) MB" "$(med fmem) MB" "$(plus "$(med qmem)" "$(med fmem)")"
if [ -n "$before_bin" ]; then
  row "before: start to painted list, 1,000 notes" "$(med b1000) ms" "$(med f1000) ms" "$(ratio "$(med b1000)" "$(med f1000)")"
  row "before: start to painted list, 10,000 notes" "$(med b10000) ms" "$(med f10000) ms" "$(ratio "$(med b10000)" "$(med f10000)")"
  row "before: memory idle, list shown" "$(med bmem) MB" "$(med fmem) MB" "$(plus "$(med bmem)" "$(med fmem)")"
fi
if [ -n "${samples[pmem]:-}" ]; then
  row "memory idle, list shown, preview page loaded (hidden: no note)" "$(med pmem) MB" "$(med fmem) MB" "$(plus "$(med pmem)" "$(med fmem)")"
else
  row "memory idle, list shown, preview page loaded (hidden: no note)" "n/a" "$(med fmem) MB" "-"
fi
row "10 MB picture via the command handler, less its start" "$picture_ms ms" "cp $cp_ms ms" "$(ratio "$picture_ms" "$cp_ms")"
row "the same, bytes as Base64 (the form the page sends)" "$picture64_ms ms" "cp $cp_ms ms" "$(ratio "$picture64_ms" "$cp_ms")"
if [ -n "$before_invoke" ]; then
  before_picture=$(awk -v s="$(us_to_ms "$(med bsave)")" -v t="$(us_to_ms "$(med btiny)")" 'BEGIN {printf "%.1f", s - t}')
  row "before: 10 MB picture via the command handler, less its start" "$before_picture ms" "cp $cp_ms ms" "$(ratio "$before_picture" "$cp_ms")"
fi
row "paste of a $paste_mb MB picture to the picture shown ($paste_count pastes)" "$(shown "$paste_ms" ms)" "-" "-"
row "search keystroke to painted list, 10,000 notes, styled" "$search_styled ms" "frame 16.7 ms" "$(ratio "$search_styled" 16.7)"
row "search keystroke to painted list, 10,000 notes, glass off" "$search_plain ms" "frame 16.7 ms" "$(ratio "$search_plain" 16.7)"
row "shortcut (XTest press) to window mapped / first damage" "$(shown "$toggle_map" /) $(shown "$toggle_damage" ms)" "2 frames 33.3 ms" "-"
row "shortcut to the last damage of the showing (drawn)" "$(shown "$toggle_settled" ms)" "-" "-"
echo
echo "(picture: handler $save_ms ms for 10 MB, $tiny_ms ms for one byte; as Base64 $save64_ms ms and $tiny64_ms ms; search in Chromium, $(sed -n 's/^notes: //p' "$work/search"))"
echo "(load average during: start-up runs $load_startup; picture $load_picture; search $load_search; on $(nproc) cores)"
