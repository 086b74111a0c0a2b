#!/usr/bin/python3
"""Starts the program and reports when its tray menu is on the session bus, without
disturbing what it measures: it watches the bus from this one process (subscribed before the
program starts) instead of starting a client per poll.

    startup_probe.py PROGRAM   prints "tray_ms N" and "pid N", then waits for stdin to close
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
state = {"pid": None, "name": None, "start": None, "tray_ms": None}


def dbus(method, args, reply):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                         args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 1000, None)


def try_menu():
    if state["tray_ms"] is not None or state["name"] is None:
        return False

    def done(source, result):
        try:
            source.call_finish(result)
        except GLib.Error:
            GLib.timeout_add(2, try_menu)
            return
        if state["tray_ms"] is None:
            state["tray_ms"] = (time.monotonic() - state["start"]) * 1000
            loop.quit()

    bus.call(state["name"], MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
             GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 1000, None, done)
    return False


def on_owner_changed(_conn, _sender, _path, _iface, _signal, params):
    name, old, new = params.unpack()
    if state["name"] or not name.startswith(":") or old or not new:
        return
    try:
        (pid,) = dbus("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)").unpack()
    except GLib.Error:
        return
    if pid == state["pid"]:
        state["name"] = name
        try_menu()


bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                     None, Gio.DBusSignalFlags.NONE, on_owner_changed)
GLib.timeout_add_seconds(30, loop.quit)
state["start"] = time.monotonic()
child = subprocess.Popen([sys.argv[1]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
state["pid"] = child.pid
loop.run()
print(f"tray_ms {state['tray_ms']:.0f}" if state["tray_ms"] is not None else "tray_ms -", flush=True)
print(f"pid {child.pid}", flush=True)
sys.stdin.read()
child.terminate()
try:
    child.wait(5)
except subprocess.TimeoutExpired:
    child.kill()
