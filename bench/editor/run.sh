#!/usr/bin/env bash
# Typing speed of the note editor in Chromium: a note of 50 paragraphs and 10
# pictures of 5 MB each, 200 characters typed. Prints figures; sets no limits.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ ! -d "$root/ui/node_modules" ]; then
  echo "ui/node_modules is missing: run 'make setup' (or 'cd ui && npm ci') first" >&2
  exit 1
fi
exec node "$here/typing.mjs" "$@"
