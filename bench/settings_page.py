#!/usr/bin/env python3
"""Time from the first-run settings window being mapped to the stored configuration shown in its
page (the language chips drawn from get_config), over several fresh starts. Prints the figures;
asserts nothing. Target: under 150 ms.

    bench/settings_page.sh [path/to/vekora] [runs]

The page is watched through the accessibility tree; one look at it costs a few milliseconds,
printed as the resolution of the figures.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import page_access as pa  # noqa: E402
import pyatspi  # noqa: E402


def mapped_window(pid):
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{pa.SETTINGS_TITLE}$"],
                         capture_output=True, text=True).stdout.split()
    for wid in out:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if re.search(r"Map State: IsViewable", info):
            return wid
    return None


def chips_shown(doc):
    return pa.first(doc, lambda n: n.getRole() == pyatspi.ROLE_CHECK_BOX and n.name == "한국어") is not None


def one_run(binary):
    root = tempfile.mkdtemp(prefix="vekora-bench.")
    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    for name in ["HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"]:
        env[name] = os.path.join(root, name.lower())
        os.makedirs(env[name])
    process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not pa.poll(lambda: mapped_window(process.pid), 30, 0.002):
            return None, None
        mapped = time.monotonic()
        doc = pa.settings_document(30, 0.005)
        if doc is None:
            return None, None
        shown = pa.poll(lambda: chips_shown(doc), 10, 0.002)
        done = time.monotonic()
        look = time.monotonic()
        chips_shown(doc)
        look = time.monotonic() - look
        return ((done - mapped) * 1000 if shown else None), look * 1000
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(root, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    figures, looks = [], []
    for _ in range(runs):
        ms, look = one_run(binary)
        if ms is None:
            print("the stored configuration was never shown (does the program answer get_config?)")
            return 1
        figures.append(ms)
        looks.append(look)
    print(f"settings window mapped -> configuration shown: median {statistics.median(figures):.0f} ms, "
          f"max {max(figures):.0f} ms over {runs} runs (target < 150 ms; resolution ~{statistics.median(looks):.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
