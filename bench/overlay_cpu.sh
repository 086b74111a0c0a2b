#!/usr/bin/env bash
# The overlay's cost while dictating, in the program's own web view: CPU of the program's web
# process and of the program during a dictation whose speech keeps the level meter moving
# (bench/dictation/overlay_cpu.cpp). The web views draw without GL compositing whatever the
# environment asks (with it, software GL took more than a core here). The target for the web
# process is under 3 % of one core. Prints the figures; asserts nothing.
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
