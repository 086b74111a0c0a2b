#!/usr/bin/env python3
"""The settings page inside the real program on the test desktop, read and pressed through the
accessibility tree: a first start shows the stored values, and a save through the page changes
config.json.

    scripts/with-test-desktop.sh /usr/bin/python3 tests/e2e/settings_page_e2e.py --binary build/src/app/vekora
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e as desktop  # noqa: E402
import page_access as pa  # noqa: E402
import pyatspi  # noqa: E402

class FirstRunPage(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vekora-page-e2e.")
        self.app = desktop.Program(self.root)
        # GTK only joins the accessibility bus without this.
        self.app.env.pop("NO_AT_BRIDGE", None)
        self.config_path = os.path.join(self.app.env["XDG_CONFIG_HOME"], "vekora", "config.json")
        self.app.start()

    def tearDown(self):
        self.app.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def read_config(self):
        try:
            with open(self.config_path, encoding="utf-8") as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return None

    def test_shows_the_stored_values_and_saves_a_change(self):
        self.assertIsNone(self.read_config(), "a first run starts without config.json")
        doc = pa.settings_document(self.app.process.pid, 40)
        self.assertIsNotNone(doc, "no settings page in the accessibility tree")
        headings = {n.name for n in pa.descendants(doc, lambda n: n.getRole() == pyatspi.ROLE_HEADING)}
        self.assertTrue({"베코라 설정", "말하는 언어", "주로 어떤 일에 쓰시나요?", "자주 틀리는 단어"} <= headings, headings)

        # The built-in configuration: Korean and English, purpose "general", the default hotkey.
        boxes = pa.poll(lambda: pa.check_boxes(doc) if "한국어" in pa.check_boxes(doc) else None, 15)
        self.assertIsNotNone(boxes, "the page shows no language chips: the configuration did not load")
        self.assertEqual([name for name, on in boxes.items() if on], ["한국어", "English"])
        selected = pa.poll(lambda: [n.name for n in pa.descendants(doc, pa.pressed_toggle)], 5)
        self.assertEqual(selected, ["🌐 일반 일상 대화와 메모에 무난하게 써요"])

        english = pa.first(doc, pa.role_named(pyatspi.ROLE_CHECK_BOX, "English"))
        pa.press(english)
        self.assertTrue(pa.poll(lambda: pa.check_boxes(doc).get("English") is False, 5), "English stayed checked")

        pa.press(pa.first(doc, pa.role_named(pyatspi.ROLE_PUSH_BUTTON, "저장")))
        saved = pa.poll(lambda: (c := self.read_config()) and c.get("language_hints") == ["ko"] and c, 10)
        self.assertTrue(saved, f"config.json did not change: {self.read_config()}")
        self.assertEqual(saved["language"], "ko")
        self.assertIs(saved["language_hints_strict"], True)
        self.assertEqual(saved["hotkey"], "CmdOrCtrl+Shift+Space")
        self.assertIsNone(self.app.process.poll())

    def test_shows_again_what_was_stored_while_it_was_hidden(self):
        doc = pa.settings_document(self.app.process.pid, 40)
        self.assertIsNotNone(doc, "no settings page in the accessibility tree")
        tab = pa.poll(lambda: pa.first(doc, pa.role_named(pyatspi.ROLE_PAGE_TAB, "인디케이터")), 30)
        pa.press(tab)
        self.assertEqual(pa.poll(lambda: slider_value(doc), 10), 30, "the built-in opacity")

        wid = desktop.wait_for(lambda: self.app.windows_named(pa.SETTINGS_TITLE), 20)[0]
        self.assertTrue(desktop.close_with_alt_f4(wid), "the window did not hide")
        # The overlay's mouse wheel stores the opacity while the settings window is hidden.
        os.makedirs(os.path.dirname(self.config_path), exist_ok=True)
        with open(self.config_path, "w", encoding="utf-8") as f:
            json.dump({"indicator_opacity": 45}, f)
        self.assertEqual(self.app.launch_again().returncode, 0)  # shows the same window again

        doc = pa.settings_document(self.app.process.pid, 20)
        self.assertEqual(pa.poll(lambda: slider_value(doc) == 45 and 45, 10), 45, slider_value(doc))


def slider_value(doc):
    slider = pa.first(doc, lambda n: n.getRole() == pyatspi.ROLE_SLIDER)
    return slider and round(slider.queryValue().currentValue)


class OwnDisplay:
    """An X server of a given size with a window manager, beside the test desktop's."""

    def __init__(self, size):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                                     pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=self.name, LC_ALL="C")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        pa.poll(lambda: "window" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                                    capture_output=True, text=True).stdout, 10)

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait(5)


class SmallScreen(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vekora-page-e2e.")
        self.display = OwnDisplay("1280x720")
        self.app = desktop.Program(self.root)
        self.app.env.pop("NO_AT_BRIDGE", None)
        self.app.env["DISPLAY"] = self.display.name

    def tearDown(self):
        self.app.stop()
        self.display.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_the_save_button_stays_on_a_1280_by_720_screen(self):
        self.app.start()
        doc = pa.settings_document(self.app.process.pid, 40)
        self.assertIsNotNone(doc, "no settings page in the accessibility tree")
        save = pa.poll(lambda: pa.first(doc, pa.role_named(pyatspi.ROLE_PUSH_BUTTON, "저장")), 15)
        self.assertIsNotNone(save)

        def on_screen():
            box = save.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return box if box.width > 0 and 0 <= box.y and box.y + box.height <= 720 else None

        # The window is fitted once the window manager has framed it.
        box = pa.poll(on_screen, 10)
        last = save.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.assertIsNotNone(box, f"저장 at y {last.y}..{last.y + last.height}, below the screen's 720")
        self.assertTrue(0 <= box.x and box.x + box.width <= 1280, box)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    desktop.BINARY = os.path.abspath(args.binary)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
