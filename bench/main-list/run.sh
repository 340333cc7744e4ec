#!/usr/bin/env bash
# The main window's note list with many notes, in Chromium on the production
# build of the page: time to the first rendered list, and the time from a
# keystroke in the search field until the filtered list is painted.
# Prints figures; sets no limits. Options: --notes N (10000), --note-kb N (1).
# The search answers are worked out ahead: the keystroke figures are the page's part.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ ! -d "$root/ui/node_modules" ]; then
  echo "ui/node_modules is missing: run 'make setup' (or 'cd ui && npm ci') first" >&2
  exit 1
fi
exec node "$here/list.mjs" "$@"
