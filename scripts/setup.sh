#!/usr/bin/env bash
# Installs what Quillmere needs to build, run and test on Debian or Ubuntu, then
# the UI's npm packages. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  libicu-dev  # lowercasing as the page's script engine does it
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libglib2.0-dev-bin
  libxtst-dev libxdamage-dev  # the benchmarks' shortcut probe
  nodejs npm
  xvfb xauth xdotool x11-utils x11-xserver-utils xclip imagemagick openbox trayer wmctrl
  sqlite3 chromium webkit2gtk-driver
  syncthing faketime  # the sync tests: two real engines on loopback, a machine whose clock runs fast
  cmark python3-yaml  # the Markdown export is read back by a CommonMark and a YAML reader in its tests
  dbus python3-gi weston xwayland  # session buses, tray and portal stand-ins, a headless Wayland session
  fonts-noto-cjk  # the interface speaks Chinese
  zlib1g-dev dpkg-dev desktop-file-utils appstream lintian  # icon files, the .deb and its checks
  clang-format  # the format gate (scripts/lint.sh)
  clang-16 libclang-rt-16-dev  # libFuzzer (fuzz/); clang 14 cannot compile libstdc++ 12's <expected>
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# A machine may carry its own Node.js outside Debian's packages; keep it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || kept+=("$p"); done
  missing=("${kept[@]}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # Another set-up may hold the package lock for a while; wait for it instead of failing.
  apt_wait=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "setup: Node.js 20.19 or newer is needed for the UI build (found $(node --version))" >&2
  exit 1
fi

# npm ci only when the lock changed since the last install.
stamp=ui/node_modules/.quillmere-lock
if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
  (cd ui && npm ci --no-audit --no-fund)
  cp ui/package-lock.json "$stamp"
fi
