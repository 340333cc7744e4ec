#!/usr/bin/env bash
# Starts Quillmere (build/quillmere). On a desktop it opens on the current
# display. Without a display it starts a virtual one (Xvfb, with the openbox
# window manager and a trayer system tray), saves a screenshot once the main
# window's page has painted its list, says where, and keeps the program running
# until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/quillmere
if [ ! -x "$bin" ]; then
  echo "run: $bin is missing; run 'make build' first" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$bin"
fi

for tool in Xvfb openbox trayer import; do
  command -v "$tool" >/dev/null || { echo "run: $tool is missing; run 'make setup' first" >&2; exit 1; }
done

display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
echo "run: no DISPLAY, so Quillmere runs on a virtual display $DISPLAY (Xvfb with openbox and trayer)"

pids=()
cleanup() {
  trap - INT TERM EXIT
  # The program first, by a signal it handles (it saves before it ends).
  if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "${log:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 32 >/dev/null 2>&1 &
pids+=($!)

# The program reports on standard output when its page has painted the note list.
log=$(mktemp)
QUILLMERE_BENCH_STARTUP=1 "$bin" >"$log" 2>&1 &
app_pid=$!

for _ in $(seq 300); do
  grep -q '^quillmere-bench: painted' "$log" && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$app_pid" 2>/dev/null; then
  cat "$log" >&2
  wait "$app_pid" || status=$?
  echo "run: Quillmere ended with exit code ${status:-0}" >&2
  exit "${status:-1}"
fi

mkdir -p build
shot=$PWD/build/run-screenshot.png
sleep 0.5
import -window root "$shot"
echo "run: Quillmere is running (pid $app_pid); screenshot of the screen: $shot"
echo "run: press Ctrl-C to stop"
# From here on, what the program writes goes to the terminal.
tail -n +1 -f "$log" --pid="$app_pid" | grep -v '^quillmere-bench:' || true
wait "$app_pid" || true
