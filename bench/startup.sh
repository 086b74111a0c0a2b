#!/usr/bin/env bash
# Start-up and idle cost of the program: time from launch to the tray menu on the session bus
# and to the first-run settings window, then the CPU time used while idle for 10 s (the
# program and its web view helper processes). Prints the figures; asserts nothing.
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
# utime + stime (clock ticks) of a process and all its descendants.
tree_ticks() {
  local total=0 pid fields
  for pid in "$1" $(descendants "$1"); do
    [ -r "/proc/$pid/stat" ] || continue
    read -r -a fields < <(sed 's/^.*) //' "/proc/$pid/stat")
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}
bus_name_of() {
  local name
  for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -q "uint32 $1,"; then
      echo "$name"
      return
    fi
  done
}

export XDG_CONFIG_HOME=$(mktemp -d)  # no configuration: the first-run window opens
start=$(now_ms)
"$binary" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT

tray_ms="-" window_ms="-"
for _ in $(seq 400); do
  if [ "$tray_ms" = "-" ]; then
    name=$(bus_name_of "$pid")
    if [ -n "$name" ] && gdbus call --session --dest "$name" --object-path /org/ayatana/NotificationItem/main/Menu \
        --method com.canonical.dbusmenu.GetLayout 0 -- -1 '[]' >/dev/null 2>&1; then
      tray_ms=$(($(now_ms) - start))
    fi
  fi
  if [ "$window_ms" = "-" ] && xdotool search --pid "$pid" --name '^베코라 설정$' >/dev/null 2>&1; then
    window_ms=$(($(now_ms) - start))
  fi
  [ "$tray_ms" != "-" ] && [ "$window_ms" != "-" ] && break
  sleep 0.025
done
echo "start-up to tray menu on the bus: ${tray_ms} ms"
echo "start-up to settings window:      ${window_ms} ms"

sleep 2  # let the page settle
ticks_per_s=$(getconf CLK_TCK)
before=$(tree_ticks "$pid")
sleep 10
after=$(tree_ticks "$pid")
echo "idle CPU over 10 s (with web view helpers): $(( (after - before) * 1000 / ticks_per_s )) ms"
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "resident memory of the main process: $((rss_kb / 1024)) MiB"
