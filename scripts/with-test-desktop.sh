#!/usr/bin/env bash
# Runs a command inside a private test desktop: an X server with a window manager, a
# compositor, a session bus and a sound server, with HOME and the XDG folders in a temporary
# folder, so that tests never touch the real user's files, display or sound.
set -euo pipefail

work=$(mktemp -d /tmp/vekora-desktop.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data \
  XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The program's update check never leaves the machine in a test: a loopback endpoint nobody
# serves, unless the caller names its own.
export VEKORA_UPDATE_ENDPOINT="${VEKORA_UPDATE_ENDPOINT-https://127.0.0.1:9/latest.json}"
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 LANG=C.UTF-8

# Xvfb picks a display number nobody uses and writes it once it is ready.
mkfifo "$work/xvfb.fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/xvfb.fifo" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display <"$work/xvfb.fifo" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

# In the C locale openbox doesn't re-read the large Compose table on every keymap change (the
# typing tests change the keymap often).
LC_ALL=C openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

mkdir -p "$work/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=vsink" -L module-always-sink >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

# The session bus can start every installed service except a keyring (the Secret Service):
# the tests stand for a session without one, and the keyring's tests bring their own.
mkdir "$work/dbus-services"
for service in /usr/share/dbus-1/services/*.service; do
  grep -qx 'Name=org.freedesktop.secrets' "$service" || ln -s "$service" "$work/dbus-services/"
done
sed -e 's|<standard_session_servicedirs */>|<servicedir>'"$work/dbus-services"'</servicedir>|' \
  /usr/share/dbus-1/session.conf >"$work/session.conf"

exec_status=0
dbus-run-session --config-file="$work/session.conf" -- "$@" || exec_status=$?
exit $exec_status
