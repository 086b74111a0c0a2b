#!/usr/bin/env bash
# The overlay ready at the first dictation, printed with the machine's load; asserts nothing:
# build/bench/dictation/bench_overlay_ready, hotkey to the overlay painted (its window's own
# pixels) for the first and later dictations, and the PSS of the program and its web engine's
# processes around them, the settings window opened and hidden again included, also as on a
# quiet machine (other programs on this one share the web engine's pages and lower the plain
# PSS); then the dictations of a new user, started signed out and signed in through the settings
# window while the program runs (stand-ins for Google and the server on loopback); each once as
# users' desktops draw it and once as the test desktop does. What the preparation costs the
# start: bench/startup.sh.
#
#   bench/overlay_ready.sh [later dictations]      (runs itself on a private test desktop)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VEKORA_BENCH_INSIDE:-}" ]; then
  VEKORA_BENCH_INSIDE=1 exec ./scripts/with-test-desktop.sh "$0" "$@"
fi
bench=build/bench/dictation/bench_overlay_ready
[ -x "$bench" ] || { echo "build $bench first (cmake --build build --target bench_overlay_ready)" >&2; exit 1; }
load() { echo "load: $(uptime | sed 's/.*load average/load average/')"; }
load
# As users' desktops draw the overlay (WebKit compositing, here in software GL), then as the test
# desktop does (compositing off). The first composited run on a fresh test desktop also compiles
# Mesa's shaders (about a second more; its cache is under XDG_CACHE_HOME, as a user's is kept).
echo "== web view compositing on"
env -u WEBKIT_DISABLE_COMPOSITING_MODE "$bench" "${1:-10}"
echo "== web view compositing off"
"$bench" "${1:-10}"
load
