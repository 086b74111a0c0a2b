#!/usr/bin/env python3
"""Time from the first-run settings window being mapped to the stored configuration shown in its
page, over several fresh starts. Prints the figures; asserts nothing. Target: under 150 ms.

    bench/settings_page.sh [path/to/vekora] [runs]

"Shown" is read off the screen where the window is: the first-run configuration checks Korean, whose chip's
box (left in the language section's first row) is then filled with the ink colour; before the
configuration arrives that spot is empty. One grab of the window costs some milliseconds, printed
as the resolution of the figures.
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

TITLE = "베코라 설정"
# A column through the Korean chip's box in the 560 by 800 window; a run of dark pixels there
# is the checked box.
COLUMN_X, COLUMN_TOP, COLUMN_HEIGHT, DARK_RUN = 70, 490, 120, 10


def mapped_window(pid):
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{TITLE}$"],
                         capture_output=True, text=True).stdout.split()
    for wid in out:
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            return wid
    return None


def window_origin(wid):
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    x = re.search(r"Absolute upper-left X: +(-?\d+)", info)
    y = re.search(r"Absolute upper-left Y: +(-?\d+)", info)
    return int(x.group(1)), int(y.group(1))


def korean_checked(origin):
    # The screen, not the window: under the compositor a window's own pixels read back blank.
    x, y = origin
    grab = subprocess.run(["import", "-silent", "-window", "root", "-crop",
                           f"1x{COLUMN_HEIGHT}+{x + COLUMN_X}+{y + COLUMN_TOP}", "rgb:-"], capture_output=True)
    run = 0
    for i in range(0, len(grab.stdout) - 2, 3):
        r, g, b = grab.stdout[i:i + 3]
        run = run + 1 if max(r, g, b) < 70 else 0
        if run >= DARK_RUN:
            return True
    return False


def poll(fn, timeout, interval):
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def one_run(binary):
    root = tempfile.mkdtemp(prefix="vekora-bench.")
    env = dict(os.environ)
    for name in ["HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"]:
        env[name] = os.path.join(root, name.lower())
        os.makedirs(env[name])
    process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = poll(lambda: mapped_window(process.pid), 30, 0.002)
        if not wid:
            return None, None
        mapped = time.monotonic()
        origin = window_origin(wid)
        shown = poll(lambda: korean_checked(origin), 10, 0.0)
        done = time.monotonic()
        korean_checked(origin)
        grab = time.monotonic() - done
        return ((done - mapped) * 1000 if shown else None), grab * 1000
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
    figures, grabs = [], []
    for _ in range(runs):
        ms, grab = one_run(binary)
        if ms is None:
            print("the stored configuration was never shown (does the program answer get_config?)")
            return 1
        figures.append(ms)
        grabs.append(grab)
    print(f"settings window mapped -> configuration shown: median {statistics.median(figures):.0f} ms, "
          f"max {max(figures):.0f} ms over {runs} runs (target < 150 ms; resolution ~{statistics.median(grabs):.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
