#!/usr/bin/env python3
"""End-to-end tests of the vekora program on the test desktop (scripts/with-test-desktop.sh).

Each case starts the real binary with its own HOME and XDG folders and watches it from the
outside: windows through xdotool/xwininfo/xprop, the tray menu through D-Bus (gdbus), the log
file, and the process's exit code.

    python3 tests/e2e/desktop_e2e.py --binary build/src/app/vekora [unittest options]
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
SETTINGS_TITLE = "베코라 설정"


def wait_for(predicate, timeout=20.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(interval)


def run(*args, env=None, check=False, timeout=10):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout, check=check)


class Program:
    """One running copy with its own user folders."""

    def __init__(self, root):
        self.root = root
        self.env = dict(os.environ)
        for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "run")]:
            path = os.path.join(root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        self.process = None
        self.stderr = None
        self.binary = BINARY

    @property
    def log_path(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "Vekora", "logs", "app.log")

    def log_messages(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [re.sub(r"^\[[^\]]*\] ", "", line.rstrip("\n")) for line in f]
        except FileNotFoundError:
            return []

    def write_config(self, text, folder="vekora"):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], folder, "config.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def start(self, *args):
        self.stderr = open(os.path.join(self.root, "stderr.txt"), "w")
        self.process = subprocess.Popen([self.binary, *args], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr)
        return self.process

    def launch_again(self, *args, timeout=15):
        return subprocess.run([self.binary, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.stderr:
            self.stderr.close()

    def mapped_libraries(self):
        """The file names of the shared libraries mapped into the running program."""
        with open(f"/proc/{self.process.pid}/maps", encoding="utf-8") as f:
            return {os.path.basename(line.split()[-1]) for line in f if ".so" in line}

    def windows_named(self, name):
        out = run("xdotool", "search", "--all", "--pid", str(self.process.pid), "--name", f"^{re.escape(name)}$")
        return [int(w) for w in out.stdout.split()]


def window_info(wid):
    out = run("xwininfo", "-id", str(wid)).stdout
    info = {}
    for key, pattern in [("width", r"Width: (\d+)"), ("height", r"Height: (\d+)"), ("map", r"Map State: (\w+)")]:
        m = re.search(pattern, out)
        info[key] = int(m.group(1)) if m and key != "map" else (m.group(1) if m else None)
    return info


def wait_mapped(wid, mapped=True, timeout=10.0):
    want = "IsViewable" if mapped else "IsUnMapped"
    return wait_for(lambda: window_info(wid)["map"] == want, timeout)


def close_with_alt_f4(wid):
    """Alt+F4 on the window: the window manager asks it to close. A busy desktop may hand the
    key to the window before it has the focus, so the request is repeated a few times (a second
    close request of a hidden window changes nothing)."""
    for _ in range(3):
        run("xdotool", "windowactivate", "--sync", str(wid))
        run("xdotool", "key", "--clearmodifiers", "alt+F4")
        if wait_mapped(wid, mapped=False, timeout=5.0):
            return True
    return False


def size_hints(wid):
    out = run("xprop", "-id", str(wid), "WM_NORMAL_HINTS").stdout
    minimum = re.search(r"minimum size: (\d+) by (\d+)", out)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", out)
    return (tuple(map(int, minimum.groups())) if minimum else None,
            tuple(map(int, maximum.groups())) if maximum else None)


def bus_name_of(pid):
    names = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames").stdout
    for name in re.findall(r"'(:[0-9.]+)'", names):
        out = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name).stdout
        m = re.search(r"\(uint32 (\d+),\)", out)
        if m and int(m.group(1)) == pid:
            return name
    return None


MENU_PATH = "/org/ayatana/NotificationItem/main/Menu"


def tray_menu(bus_name):
    """The tray menu's items as (id, label) pairs."""
    out = run("gdbus", "call", "--session", "--dest", bus_name, "--object-path", MENU_PATH, "--method",
              "com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "[]").stdout
    return [(int(i), label) for i, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", out)]


def click_tray_item(bus_name, item_id):
    return run("gdbus", "call", "--session", "--dest", bus_name, "--object-path", MENU_PATH, "--method",
               "com.canonical.dbusmenu.Event", str(item_id), "clicked", "<''>", "0")


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vekora-e2e.")
        self.app = Program(self.root)

    def tearDown(self):
        self.app.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def settings_window(self, timeout=20.0):
        windows = wait_for(lambda: self.app.windows_named(SETTINGS_TITLE), timeout)
        return windows[0] if windows else None

    def close_with_alt_f4(self, wid):
        return close_with_alt_f4(wid)

    def wait_mapped(self, wid, mapped=True, timeout=10.0):
        return wait_mapped(wid, mapped, timeout)

    def tray(self):
        name = wait_for(lambda: bus_name_of(self.app.process.pid), 20.0, 0.2)
        self.assertIsNotNone(name, "the program has no session bus connection")
        items = wait_for(lambda: tray_menu(name), 10.0, 0.2)
        return name, dict((label, i) for i, label in items)


def frame_extents(wid):
    """What the window manager's frame adds around the window: left, right, top, bottom."""
    out = run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS").stdout
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
    return tuple(map(int, m.groups())) if m else None


def screen_size():
    m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", run("xdpyinfo").stdout)
    return int(m.group(1)), int(m.group(2))


class FirstStart(DesktopCase):
    def test_opens_the_settings_window_at_its_fixed_size_as_far_as_the_screen_has_room(self):
        self.app.start()
        wid = self.settings_window()
        self.assertIsNotNone(wid, "no settings window appeared")
        self.assertTrue(self.wait_mapped(wid))
        # 800 px and a title bar are more than the test screen's 800: the window is as tall as
        # fits, and the user still can't resize it.
        _, screen_height = screen_size()
        _, _, top, bottom = wait_for(lambda: frame_extents(wid), 5)
        fitting = min(800, screen_height - top - bottom)
        self.assertTrue(wait_for(lambda: window_info(wid)["height"] == fitting, 5), window_info(wid))
        self.assertEqual(window_info(wid)["width"], 560)
        self.assertEqual(size_hints(wid), ((560, fitting), (560, fitting)))
        self.assertEqual(self.app.log_messages(), [])  # the first-run window writes no log line

    def test_a_close_request_hides_the_window_and_the_program_keeps_running(self):
        self.app.start()
        wid = self.settings_window()
        self.assertTrue(self.wait_mapped(wid))
        self.assertTrue(self.close_with_alt_f4(wid), "the window did not hide")
        time.sleep(0.5)
        self.assertIsNone(self.app.process.poll(), "the program ended on a close request")
        self.assertEqual(self.app.windows_named(SETTINGS_TITLE), [wid])  # hidden, not destroyed


class LaterStart(DesktopCase):
    def test_an_existing_configuration_starts_in_the_tray_alone(self):
        self.app.write_config("{ not json")  # broken counts as existing
        self.app.start()
        time.sleep(3)
        self.assertIsNone(self.app.process.poll())
        self.assertEqual(self.app.windows_named(SETTINGS_TITLE), [])

    def test_an_earlier_products_file_counts_as_existing(self):
        self.app.write_config("{}", folder="murkesh")
        self.app.start()
        time.sleep(3)
        self.assertEqual(self.app.windows_named(SETTINGS_TITLE), [])


class SecondLaunch(DesktopCase):
    def test_a_second_launch_exits_zero_and_the_running_copy_opens_its_window(self):
        self.app.write_config("{}")  # no first-run window
        self.app.start()
        self.tray()  # the running copy is up
        second = self.app.launch_again("--some", "argument")
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(wait_for(lambda: "단일 실행: 두 번째 실행 감지 — 설정창 열기" in self.app.log_messages(), 10))
        wid = self.settings_window(10)
        self.assertIsNotNone(wid)
        self.assertTrue(self.wait_mapped(wid))
        self.assertIn("설정 창: 새로 생성", self.app.log_messages())


class LightStart(DesktopCase):
    WEB_ENGINE = ("libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so")

    def web_engine_libraries(self):
        return sorted(n for n in self.app.mapped_libraries() if n.startswith(self.WEB_ENGINE))

    def web_views_from_memory(self):
        with open(f"/proc/{self.app.process.pid}/maps", encoding="utf-8") as f:
            return any("/memfd:vekora-web" in line for line in f)

    def test_with_a_stored_token_the_overlay_is_prepared_after_the_tray(self):
        # A start that can dictate loads the web engine after all, for the overlay's page, so
        # that the first dictation only shows it; but only once the tray is up, and hidden.
        self.app.write_config('{"auth_token": "token"}')
        self.app.start()
        self.tray()
        self.assertEqual(self.web_engine_libraries(), [], "loaded before the tray was up")
        overlay = wait_for(lambda: self.app.windows_named("overlay"), 20)
        self.assertEqual(len(overlay), 1, "no overlay prepared")
        self.assertTrue(wait_for(lambda: len(self.web_engine_libraries()) == 2, 10))
        self.assertTrue(self.web_views_from_memory())
        time.sleep(1)
        self.assertEqual(window_info(overlay[0])["map"], "IsUnMapped")

    def test_the_web_engine_comes_with_the_first_window_and_not_before(self):
        # The program file alone, as the updater installs it: nothing of the build beside it.
        alone = os.path.join(self.app.root, "installed", "vekora")
        os.makedirs(os.path.dirname(alone))
        shutil.copy2(BINARY, alone)
        self.app.binary = alone
        self.app.write_config("{}")
        self.app.start()
        self.tray()
        self.assertEqual(self.web_engine_libraries(), [], "loaded with no window to show")
        self.assertFalse(self.web_views_from_memory())
        self.assertEqual(self.app.launch_again().returncode, 0)
        wid = self.settings_window(10)
        self.assertIsNotNone(wid)
        self.assertTrue(self.wait_mapped(wid))
        self.assertEqual(len(self.web_engine_libraries()), 2)
        self.assertTrue(self.web_views_from_memory())


class Tray(DesktopCase):
    def test_settings_reopens_the_hidden_window_and_quit_exits_zero(self):
        self.app.start()
        wid = self.settings_window()
        self.assertTrue(self.wait_mapped(wid))
        name, items = self.tray()
        self.assertEqual(list(items), ["설정", "종료"])

        self.assertTrue(self.close_with_alt_f4(wid))

        click_tray_item(name, items["설정"])
        self.assertTrue(self.wait_mapped(wid), "the same window did not come back")
        messages = self.app.log_messages()
        self.assertIn("트레이: 설정 열기 요청", messages)
        self.assertIn("설정 창: 기존 창 앞으로", messages)

        click_tray_item(name, items["종료"])
        self.assertEqual(self.app.process.wait(10), 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
