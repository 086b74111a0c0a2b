#!/usr/bin/env bash
# Runs bench/settings_page.py on a private test desktop, then prints the size of the built page.
#   bench/settings_page.sh [path/to/vekora] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/src/app/vekora}")
./scripts/with-test-desktop.sh /usr/bin/python3 bench/settings_page.py "$binary" "${2:-5}" || true
js=$(stat -c %s ui/dist/assets/*.js)
css=$(stat -c %s ui/dist/assets/*.css)
echo "page script ${js} B + stylesheet ${css} B = $(((js + css) / 1024)) KiB uncompressed (target < 120 KB)"
