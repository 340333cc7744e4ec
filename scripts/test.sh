#!/usr/bin/env bash
# Runs the test suites: lint (the format and lint gates of scripts/lint.sh),
# native (GoogleTest), ui (Vitest), browser (Playwright +
# Chromium), desktop (the real program under Xvfb), package (the .deb built,
# checked, installed into a throw-away root and started), reliability (the short
# form of tests/reliability/run.sh), sync (notes carried between two data folders
# by two real Syncthing instances on loopback); with an argument, only that one.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
suites=("${@:-lint native ui browser desktop package reliability sync}")
read -r -a suites <<<"${suites[*]}"
failed=()

run_suite() {
  local name=$1; shift
  echo "=== $name tests"
  if "$@"; then echo "=== $name tests passed"; else echo "=== $name tests FAILED"; failed+=("$name"); fi
}

for suite in "${suites[@]}"; do
  case $suite in
    lint) run_suite lint bash scripts/lint.sh ;;
    native) run_suite native ctest --test-dir build/cmake -L unit --output-on-failure -j 2 ;;
    ui) run_suite ui bash -c 'cd ui && npx vitest run --config vitest.config.ts' ;;
    browser) run_suite browser bash -c 'cd ui && npx vitest run --config vitest.browser.config.ts' ;;
    desktop)
      mkdir -p test-artifacts
      run_suite desktop xvfb-run -a -s "-screen 0 1920x1080x24" \
        node --test --test-concurrency=1 --test-timeout=180000 "$root"/tests/desktop/ ;;
    package)
      mkdir -p test-artifacts
      run_suite package xvfb-run -a -s "-screen 0 1920x1080x24" \
        node --test --test-concurrency=1 --test-timeout=600000 "$root"/tests/package/ ;;
    reliability) run_suite reliability bash tests/reliability/run.sh short ;;
    sync)
      run_suite sync node --test --test-concurrency=1 --test-timeout=900000 "$root"/tests/sync/ ;;
    *) echo "unknown suite: $suite (lint, native, ui, browser, desktop, package, reliability, sync)" >&2; exit 2 ;;
  esac
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed: ${suites[*]}"
