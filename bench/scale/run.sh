#!/usr/bin/env bash
# The program as the store grows, against the floor of its stack (a bare GTK
# window with one WebKitGTK view, bench/tools/floor.cpp):
#  - start to painted list, and memory 15 s after the start (distinct resident
#    pages of the whole process tree), at 1,000, 10,000 and 100,000 notes of
#    about 2 KB, runs of the program and the floor interleaved; and start to
#    editor ready;
#  - search keystroke to painted list at 100,000 notes, the keys typed through
#    the X server (xdotool), for 1- to 4-character queries in Chinese and in
#    Latin letters, with the glass styling and without;
#  - create, save and delete at 100,000 notes: from the page asking to the
#    updated list painted.
# Figures only: nothing passes or fails on a number. RUNS=N (3) sets the runs of
# each start-up figure; SIZES="1000 10000 100000" the store sizes.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bin=${QUILLMERE_BIN:-$root/build/quillmere}
invoke=${QUILLMERE_INVOKE:-$root/build/quillmere-invoke}
tools=$root/build/bench
runs=${RUNS:-3}
sizes=${SIZES:-1000 10000 100000}
search_notes=${SEARCH_NOTES:-100000}
for f in "$bin" "$invoke"; do
  [ -x "$f" ] || { echo "scale bench: $f is missing; run 'make build' first" >&2; exit 1; }
done
mkdir -p "$tools"
build_tool() {
  local name=$1; shift
  if [ ! -x "$tools/$name" ] || [ "bench/tools/$name.cpp" -nt "$tools/$name" ] || [ src/shell/process_clock.hpp -nt "$tools/$name" ]; then
    g++ -std=c++23 -O2 -o "$tools/$name" "bench/tools/$name.cpp" "$@"
  fi
}
build_tool floor -Isrc $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
build_tool tree_pages

work=$(mktemp -d)
pids=()
mapped_keys=()
app_pid=
cleanup() {
  [ "${#mapped_keys[@]}" -gt 0 ] && unmap_keys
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
if ! ls /dev/dri/renderD* >/dev/null 2>&1; then export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1; fi

# A store of N notes of about 2 KB: a numbered first line, then five of 400
# paragraphs of Chinese words and Latin words mixed, one minute apart. Its
# search tables are built once here (the first start's work, timed by the
# store bench), so the runs below measure an ordinary start.
make_template() {
  local notes=$1 dir=$work/template-$1
  mkdir -p "$dir"
  "$invoke" --data-dir "$dir" list_notes >/dev/null
  sqlite3 "$dir/quillmere.db" >/dev/null <<SQL
CREATE TEMP TABLE word(j INTEGER PRIMARY KEY, w TEXT);
INSERT INTO word(w) VALUES ('项目'),('计划'),('会议'),('记录'),('明天'),('需要'),('完成'),('设计'),('文档'),('讨论'),
  ('问题'),('方案'),('客户'),('反馈'),('测试'),('版本'),('发布'),('时间'),('安排'),('学习'),('读书'),('笔记'),('想法'),
  ('灵感'),('旅行'),('准备'),('购物'),('清单'),('周末'),('电影'),('音乐'),('健康'),('运动'),('早餐'),('晚上'),('朋友'),
  ('家人'),('工作'),('总结'),('回顾'),
  ('plan '),('meeting '),('notes '),('design '),('review '),('draft '),('release '),('budget '),('travel '),('weekly '),
  ('report '),('ideas '),('reading '),('list '),('client '),('feedback '),('schedule '),('sprint '),('backlog '),('summary '),
  ('kitchen '),('garden '),('music '),('movie '),('friday '),('monday '),('quality '),('zebra '),('yellow '),('xylophone '),
  ('ocean '),('river '),('mountain '),('coffee '),('tea '),('paper '),('pencil '),('window '),('door '),('light ');
CREATE TEMP TABLE para(k INTEGER PRIMARY KEY, p TEXT);
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 399),
     m(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < 59)
INSERT INTO para(k, p)
SELECT i, '<p>' || group_concat(w, '') || '。</p>'
FROM (SELECT i, n, (SELECT w FROM word WHERE j = 1 + (i * 7 + n * n * 13 + n * 3) % 80) AS w FROM k, m ORDER BY i, n)
GROUP BY i;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $notes)
INSERT INTO notes (title, content, created_at, updated_at)
SELECT '笔记标题 ' || i,
       '<p>第 ' || i || ' 条笔记。</p>' ||
       (SELECT p FROM para WHERE k = i % 400) || (SELECT p FROM para WHERE k = (i * 7 + 1) % 400) ||
       (SELECT p FROM para WHERE k = (i * 13 + 2) % 400) || (SELECT p FROM para WHERE k = (i * 31 + 3) % 400) ||
       (SELECT p FROM para WHERE k = (i * 61 + 5) % 400),
       strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || i || ' minutes') || '+00:00',
       strftime('%Y-%m-%dT%H:%M:%S', '2025-01-01', '+' || i || ' minutes') || '+00:00'
FROM n;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
  prepare_store "$dir"
}
# The search tables, built the way a first start builds them: the program
# runs on the store until no note waits for the index; the time it took is a
# figure of its own.
prepare_store() {
  local dir=$1 began
  database=$dir/quillmere.db
  began=$(date +%s%N)
  start_and_wait painted env QUILLMERE_BENCH_STARTUP=1 "$bin"
  local store=$work/home-$run_id/.local/share/app.quillmere.notes/quillmere.db
  for _ in $(seq 6000); do
    [ "$(sqlite3 "$store" 'SELECT count(*) FROM note_search_pending' 2>/dev/null)" = 0 ] && break
    sleep 0.1
  done
  add "index$(basename "$dir")" "$(( ($(date +%s%N) - began) / 1000000 ))"
  stop_app
  sqlite3 "$store" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null
  cp "$store" "$dir/quillmere.db"
  rm -f "$dir/quillmere.db-wal" "$dir/quillmere.db-shm"
  database=
}

# Megabytes of the pages of the tables and indexes of the store of $1 notes matching the condition $2.
table_megabytes() {
  sqlite3 "$work/template-$1/quillmere.db" "SELECT printf('%.1f', sum(pgsize) / 1048576.0) FROM dbstat WHERE $2"
}
median() { sort -n | awk '{a[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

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
  wait_step "$step"
}
wait_step() {
  for _ in $(seq 2400); do
    grep -q -- "-bench: $1 [0-9.]* ms$" "$log" && return 0
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "scale bench: never reported '$1'" >&2
  cat "$log" >&2
  exit 1
}
step_of() { sed -n "s/^[a-z]*-bench: $1 \([0-9.]*\) ms$/\1/p" "$log" | head -1; }
stop_app() {
  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}
settled_memory() {
  sleep 15
  "$tools/tree_pages" "$app_pid" | awk '{printf "%.1f", $1 / 1024}'
}
declare -A samples
add() { samples[$1]+="$2 "; }
values() { printf '%s\n' ${samples[$1]:-}; }
med() { values "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f×", a / b; else print "-"}'; }
plus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%+.1f MB", a - b}'; }

# The main window: the largest visible window of the program.
main_window() {
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    xwininfo -id "$w" | awk -v w="$w" '/Width:/ {x = $2} /Height:/ {y = $2} END {print x * y, w}'
  done | sort -n | tail -1 | cut -d' ' -f2
}

for notes in $sizes; do
  start=$(date +%s)
  make_template "$notes"
  echo "scale bench: store of $notes notes, $(du -m "$work/template-$notes/quillmere.db" | cut -f1) MB, made in $(( $(date +%s) - start )) s"
done

echo "scale bench: $runs interleaved runs, display $DISPLAY, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for run in $(seq "$runs"); do
  for notes in $sizes; do
    database=$work/template-$notes/quillmere.db
    start_and_wait painted env QUILLMERE_BENCH_STARTUP=1 QUILLMERE_BENCH_PASTE=1 "$bin"
    add "q$notes" "$(step_of painted)"
    for s in setup-done page-loaded list-asked list-answered; do add "s$notes-$s" "$(step_of "$s")"; done
    wait_step editor-ready
    add "e$notes" "$(step_of editor-ready)"
    add "m$notes" "$(settled_memory)"
    stop_app
    database=
    start_and_wait painted "$tools/floor"
    add "f$notes" "$(step_of painted)"
    add "fm$notes" "$(settled_memory)"
    stop_app
    printf 'run %d, %6d notes: painted %s ms (floor %s), editor ready %s ms, memory %s MB (floor %s)\n' "$run" "$notes" \
      "$(values "q$notes" | tail -1)" "$(values "f$notes" | tail -1)" "$(values "e$notes" | tail -1)" \
      "$(values "m$notes" | tail -1)" "$(values "fm$notes" | tail -1)"
  done
done
load_startup=$(cut -d' ' -f1-3 /proc/loadavg)

# Search keys, typed into the focused search field one at a time: each key
# waits for the list answering it (the probe reports the field's length with
# each painted answer), so no answer is dropped for a newer one. The field is
# emptied with Ctrl+A and BackSpace between queries.
[ -f "$work/template-$search_notes/quillmere.db" ] || make_template "$search_notes"
database=$work/template-$search_notes/quillmere.db
# xdotool types a character the keymap lacks by binding a spare key for a
# moment, and a key typed while the toolkit still reads the previous binding
# is lost. So the Chinese characters of the queries get keys of their own
# first (spare key codes, given back when the bench ends), as a keyboard with
# those keys would have.
map_keys() {
  local chars codes i=0 char code
  mapfile -t chars < <(LC_ALL=C.UTF-8 grep -o . <<<"$1" | LC_ALL=C.UTF-8 grep -v '^[ -~]$' | sort -u)
  mapfile -t codes < <(xmodmap -pke | awk '$NF == "=" && $2 > 8 {print $2}')
  for char in "${chars[@]}"; do
    code=${codes[$i]:-}
    [ -n "$code" ] || { echo "scale bench: no spare key for $char" >&2; return 0; }
    xmodmap -e "keycode $code = U$(printf '%s' "$char" | iconv -f UTF-8 -t UTF-32BE | xxd -p | sed 's/^0*//')"
    mapped_keys+=("$code")
    i=$((i + 1))
  done
  sleep 1
}
unmap_keys() {
  local code
  for code in "${mapped_keys[@]}"; do xmodmap -e "keycode $code =" 2>/dev/null || true; done
  mapped_keys=()
}
key_reports() { grep -c 'search-key' "$log" || true; }
# Waits for a report of a field `length` long after report number `$2`; prints its line.
wait_key_report() {
  local length=$1 after=$2
  for _ in $(seq 200); do
    local line
    line=$(tail -n +$((after + 1)) <(grep 'search-key' "$log") | grep " length $length\$" | head -1)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.05
  done
  return 1
}
search_run() {  # label, extra environment...
  local label=$1; shift
  start_and_wait search-ready env QUILLMERE_BENCH_STARTUP=1 QUILLMERE_BENCH_SEARCH=1 "$@" "$bin"
  wait_step painted
  local window
  window=$(main_window)
  [ -n "$window" ] && xdotool windowfocus --sync "$window"
  # Mapped while the program is connected: a server left without clients resets its keymap.
  map_keys "$search_queries"
  sleep 2
  for query in $search_queries; do
    local script=chinese
    case $query in [a-z]*) script=latin ;; esac
    for round in 1 2 3; do
      local length=0 char chars
      mapfile -t chars < <(LC_ALL=C.UTF-8 grep -o . <<<"$query")
      for char in "${chars[@]}"; do
        length=$((length + 1))
        local before line
        before=$(key_reports)
        xdotool type "$char"
        if line=$(wait_key_report "$length" "$before"); then
          echo "$line" | sed -n "s/^quillmere-bench: search-key \([0-9.-]*\) ms in-dom \([0-9.-]*\) ms length \([0-9]*\)\$/$label $script \3 \1 \2/p" >>"$work/search"
        else
          echo "scale bench: no painted answer for key $length of '$query' ($label)" >&2
        fi
        sleep 0.3
      done
      local before
      before=$(key_reports)
      xdotool key ctrl+a BackSpace
      wait_key_report 0 "$before" >/dev/null || echo "scale bench: the search field was not emptied ($label)" >&2
      sleep 0.5
    done
  done
  unmap_keys
  stop_app
}
: >"$work/search"
search_queries="项目计划 plan 会议记录 meet"
search_run styled
search_run plain QUILLMERE_BENCH_PLAIN=1
load_search=$(cut -d' ' -f1-3 /proc/loadavg)

# Create, save and delete: F9 presses the new-note button, the typed title is
# saved, F10 deletes the open note (Return confirms).
start_and_wait search-ready env QUILLMERE_BENCH_STARTUP=1 QUILLMERE_BENCH_EDIT=1 "$bin"
window=$(main_window)
[ -n "$window" ] && xdotool windowfocus --sync "$window"
sleep 2
for round in 1 2 3; do
  xdotool key F9
  sleep 1.5
  xdotool type --delay 80 "bench$round"
  sleep 3
  xdotool key F10
  sleep 1
  xdotool key Return
  sleep 2
done
stop_app
for command in create_note save_note delete_note; do
  sed -n "s/^quillmere-bench: $command-to-list \([0-9.]*\) ms$/\1/p" "$log" >"$work/$command"
done

echo
printf '| %-62s | %-12s | %-12s | %-9s |\n' figure Quillmere floor ratio
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..64})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..11})"
row() { printf '| %-62s | %-12s | %-12s | %-9s |\n' "$@"; }
for notes in $sizes; do
  row "start to painted list, $notes notes (median of $runs)" "$(med "q$notes") ms" "$(med "f$notes") ms" "$(ratio "$(med "q$notes")" "$(med "f$notes")")"
  row "start to editor ready, $notes notes" "$(med "e$notes") ms" "-" "-"
  row "  steps: set-up done / page loaded, $notes notes" "$(med "s$notes-setup-done") / $(med "s$notes-page-loaded") ms" "-" "-"
  row "  steps: list asked / list answered, $notes notes" "$(med "s$notes-list-asked") / $(med "s$notes-list-answered") ms" "-" "-"
  row "memory 15 s after start, $notes notes" "$(med "m$notes") MB" "$(med "fm$notes") MB" "$(plus "$(med "m$notes")" "$(med "fm$notes")")"
  row "first start: the search tables built, $notes notes" "$(med "indextemplate-$notes") ms" "-" "-"
  row "store on disk, $notes notes (search tables included)" "$(du -m "$work/template-$notes/quillmere.db" | cut -f1) MB" "-" "-"
  row "  of it the search tables / the notes table, $notes notes" "$(table_megabytes "$notes" "name LIKE 'note_search%' OR name = 'note_summaries'") / $(table_megabytes "$notes" "name IN ('notes', 'idx_notes_updated_at')") MB" "-" "-"
done
for label in styled plain; do
  for script in chinese latin; do
    for length in 1 2 3 4; do
      figure=$(awk -v l="$label" -v s="$script" -v n="$length" '$1 == l && $2 == s && $3 == n {print $4}' "$work/search" | median)
      in_dom=$(awk -v l="$label" -v s="$script" -v n="$length" '$1 == l && $2 == s && $3 == n {print $5}' "$work/search" | median)
      keys=$(awk -v l="$label" -v s="$script" -v n="$length" '$1 == l && $2 == s && $3 == n' "$work/search" | wc -l)
      row "search key to painted list, $search_notes notes, $script, $length chars, $label ($keys keys; in DOM $in_dom ms)" "$figure ms" "frame 16.7" "$(ratio "$figure" 16.7)"
    done
  done
done
for command in create_note save_note delete_note; do
  row "$command to painted list, $search_notes notes ($(wc -l <"$work/$command") times)" "$(median <"$work/$command") ms" "-" "-"
done
echo
echo "(load average: start-up runs $load_startup; search $load_search; on $(nproc) cores)"
