#!/usr/bin/env bash
# The page-to-native round trip of a command: invoke('get_config') to the resolved promise in
# the real WebKitGTK window, median and p99 over 1000 calls. Prints the figures; asserts nothing.
#
#   bench/commands.sh [build folder]      (runs itself on a private test desktop)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build}/bench/commands/bench_invoke_roundtrip")
exec ./scripts/with-test-desktop.sh "$binary"
