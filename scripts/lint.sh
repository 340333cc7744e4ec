#!/usr/bin/env bash
# The format and lint gates: clang-format (the checked-in .clang-format) over
# the C++ files of src/ and tests/, then the pages' own checks when
# ui/package.json has them (npm run lint, npm run format:check).
# With --fix (make format) it rewrites what the gates check instead:
# clang-format -i, and npm run format when the pages have it.
set -uo pipefail
cd "$(dirname "$0")/.."

fix=0
case ${1:-} in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/lint.sh [--fix]" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null; then
  echo "lint: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi

mapfile -d '' cpp_files < <(find src tests -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)

# True when ui/package.json defines the npm script $1.
ui_has_script() {
  node -e 'const s = require("./ui/package.json").scripts || {}; process.exit(s[process.argv[1]] ? 0 : 1)' "$1"
}

failed=()
if [ "$fix" -eq 1 ]; then
  clang-format -i "${cpp_files[@]}" || failed+=("clang-format")
  if ui_has_script format; then (cd ui && npm run --silent format) || failed+=("npm run format"); fi
else
  echo "lint: clang-format over ${#cpp_files[@]} C++ files"
  clang-format --dry-run -Werror "${cpp_files[@]}" || failed+=("clang-format")
  for script in lint format:check; do
    if ui_has_script "$script"; then
      echo "lint: npm run $script"
      (cd ui && npm run --silent "$script") || failed+=("npm run $script")
    fi
  done
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "lint: failed: ${failed[*]}" >&2
  [ "$fix" -eq 0 ] && echo "lint: make format fixes what the formatters check" >&2
  exit 1
fi
echo "lint: passed"
