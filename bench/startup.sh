#!/usr/bin/env bash
# Start-up and idle cost of the program, printed; asserts nothing.
# - exec to the tray menu on the session bus with a configuration present (median of 10), seen
#   by a bus watcher started before the program (bench/startup_probe.py), so that polling costs
#   the program nothing;
# - the main process's PSS with no window shown, and its wake-ups (context switches of all its
#   threads) per second over 60 s of idling;
# - the same start with a token stored, and the PSS of all the program's processes before and
#   after it prepares the overlay;
# - exec to the first-run settings window, then the PSS of all the program's processes and their
#   CPU use while that window idles for 10 s.
#
#   bench/startup.sh [path/to/vekora]      (runs itself on a private test desktop)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/src/app/vekora}")
if [ -z "${VEKORA_BENCH_INSIDE:-}" ]; then
  VEKORA_BENCH_INSIDE=1 exec ./scripts/with-test-desktop.sh "$0" "$binary"
fi

now_ms() { date +%s%3N; }
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
tree() { echo "$1" $(descendants "$1"); }
# utime + stime (clock ticks) of processes.
ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    read -r -a fields < <(sed 's/^.*) //' "/proc/$pid/stat")
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}
pss_kb() {
  local total=0 pid
  for pid in "$@"; do
    [ -r "/proc/$pid/smaps_rollup" ] || continue
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")))
  done
  echo "$total"
}
# "tid switches" for every thread of a process (voluntary and involuntary context switches).
switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '/ctxt_switches/ {n += $2} END {print tid, n + 0}' "$task/status" 2>/dev/null || true
  done
}
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

config_home=$(mktemp -d)
trap 'rm -rf "$config_home"' EXIT
export XDG_CONFIG_HOME=$config_home
mkdir -p "$config_home/vekora"
echo '{}' >"$config_home/vekora/config.json"

# Ten tray start-ups with the configuration as it is; the last program stays up (pid) until
# end_probe.
tray_starts() {  # what the configuration holds
  local times=() run tray_ms
  for run in $(seq 10); do
    coproc PROBE { /usr/bin/python3 bench/startup_probe.py "$binary"; }
    read -r _ tray_ms <&"${PROBE[0]}"
    read -r _ pid <&"${PROBE[0]}"
    times+=("$tray_ms")
    if [ "$run" -lt 10 ]; then end_probe; fi
  done
  echo "exec to tray menu on the bus, $1 (ms): ${times[*]}"
  echo "  median: $(printf '%s\n' "${times[@]}" | grep -v - | median) ms"
}
end_probe() {
  exec {PROBE[1]}>&-
  wait "$PROBE_PID" 2>/dev/null || true
}

# Tray start-up, configuration present. The last run stays up for the idle figures.
tray_starts "configuration present"
sleep 2
echo "main process PSS, no window shown: $(( $(pss_kb "$pid") / 1024 )) MiB"
switches "$pid" >"$config_home/before"
sleep 60
switches "$pid" >"$config_home/after"
# Threads born meanwhile count from zero; threads that ended take their last switches along.
echo "wake-ups of the idle program: $(awk 'NR == FNR {b[$1] = $2; next} {n += $2 - b[$1]} END {printf "%.2f", n / 60}' \
  "$config_home/before" "$config_home/after") per second"
end_probe

# Signed in: the same start, and 2 s later the overlay is prepared in the background.
echo '{"auth_token": "bench"}' >"$config_home/vekora/config.json"
tray_starts "a token stored"
sleep 1
echo "PSS of all processes 1 s after the tray, before the overlay's preparation: $(( $(pss_kb $(tree "$pid")) / 1024 )) MiB"
sleep 11
echo "12 s after, the overlay prepared and hidden: $(( $(pss_kb $(tree "$pid")) / 1024 )) MiB"
end_probe

# First run: the settings window opens.
rm -f "$config_home/vekora/config.json"
start=$(now_ms)
"$binary" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$config_home"' EXIT
window_ms="-"
for _ in $(seq 400); do
  if xdotool search --pid "$pid" --name '^베코라 설정$' >/dev/null 2>&1; then
    window_ms=$(($(now_ms) - start))
    break
  fi
  sleep 0.025
done
echo "exec to first-run settings window: ${window_ms} ms"
# The web engine goes on working for about ten seconds after the page has loaded (its
# collector and compilers); both spans are reported, the later one is the idle figure.
ticks_per_s=$(getconf CLK_TCK)
cpu_over() {  # seconds
  local before after
  before=$(ticks $(tree "$pid"))
  sleep "$1"
  after=$(ticks $(tree "$pid"))
  awk -v t=$((after - before)) -v hz="$ticks_per_s" -v s="$1" 'BEGIN {printf "%.2f", t * 100 / hz / s}'
}
sleep 3
echo "settings window, 3 to 13 s after shown: $(cpu_over 10) % of a core (all processes)"
sleep 2
echo "settings window shown and idle (15 to 35 s): $(cpu_over 20) % of a core (all processes)"
echo "PSS of all processes, settings window shown: $(( $(pss_kb $(tree "$pid")) / 1024 )) MiB"
