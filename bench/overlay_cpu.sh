#!/usr/bin/env bash
# The overlay's cost while dictating, in the program's own web view: CPU of the program's web
# process and of the program during a dictation whose speech keeps the level meter moving
# (bench/dictation/overlay_cpu.cpp), once as the test desktop runs WebKit (compositing off) and
# once with compositing on. The target for the web process is under 3 % of one core. Prints
# the figures; asserts nothing.
#
#   bench/overlay_cpu.sh [seconds]      (runs itself on a private test desktop; build first)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if [ -z "${VEKORA_BENCH_INSIDE:-}" ]; then
  VEKORA_BENCH_INSIDE=1 exec ./scripts/with-test-desktop.sh "$0" "$seconds"
fi
bench=build/bench/dictation/bench_overlay_cpu
[ -x "$bench" ] || { echo "build $bench first (cmake --build build --target bench_overlay_cpu)" >&2; exit 1; }
"$bench" "$seconds"
env -u WEBKIT_DISABLE_COMPOSITING_MODE "$bench" "$seconds"
