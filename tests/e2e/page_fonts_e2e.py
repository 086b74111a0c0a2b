#!/usr/bin/env python3
"""The page's stylesheet in WebKitGTK, the engine of the program's windows, on the test desktop:
its monospace text is drawn in a monospace face of the desktop, not in the thin Courier clone
that fontconfig hands out for "Courier New" (WebKitGTK takes fontconfig's stand-ins, Chromium
does not, so the page's Playwright tests can't see this).

    scripts/with-test-desktop.sh /usr/bin/python3 tests/e2e/page_fonts_e2e.py --page ui/dist
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import unittest

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

PAGE = None
DESKTOP_MONO = ["DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"]

# Draws a line in the family the stylesheet gives .font-mono and in the named faces; a face is
# known by its glyphs' extents.
PROBE = """
const ctx = document.createElement('canvas').getContext('2d');
const extents = (family) => {
  ctx.font = '40px ' + family;
  const m = ctx.measureText('gjQ@Wm');
  return [m.width, m.actualBoundingBoxAscent, m.actualBoundingBoxDescent].map((v) => v.toFixed(2)).join();
};
const faces = %s;
document.title = JSON.stringify({
  page: extents(getComputedStyle(document.getElementById('mono')).fontFamily),
  faces: Object.fromEntries(faces.map((f) => [f, extents('"' + f + '"')])),
});
"""


def measure(css, faces):
    window = Gtk.OffscreenWindow()
    view = WebKit2.WebView()
    window.add(view)
    window.show_all()
    found = {}

    def titled(v, _):
        if (v.get_title() or "").startswith("{"):
            found.update(json.loads(v.get_title()))
            loop.quit()

    view.connect("notify::title", titled)
    html = "<style>%s</style><span id=mono class=font-mono>0</span><script>%s</script>" % (
        css, PROBE % json.dumps(faces))
    view.load_html(html, "file:///")
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(120, loop.quit)
    loop.run()
    window.destroy()
    return found


class MonospaceFace(unittest.TestCase):
    def test_monospace_text_is_drawn_in_a_face_of_the_desktop(self):
        stylesheets = glob.glob(os.path.join(PAGE, "assets", "*.css"))
        self.assertEqual(len(stylesheets), 1, stylesheets)
        with open(stylesheets[0], encoding="utf-8") as f:
            css = f.read()
        stand_in = subprocess.run(["fc-match", "-f", "%{family}", "Courier New"], capture_output=True,
                                  text=True).stdout.split(",")[0]
        found = measure(css, [stand_in, *DESKTOP_MONO])
        self.assertIn("page", found, "the probe page did not answer")
        desktop = [face for face in DESKTOP_MONO if found["faces"][face] == found["page"]]
        self.assertTrue(desktop, f"the page's monospace text is in none of {DESKTOP_MONO}: {found}")
        if stand_in not in DESKTOP_MONO:
            self.assertNotEqual(found["page"], found["faces"][stand_in], f"drawn in {stand_in}: {found}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    args, rest = parser.parse_known_args()
    PAGE = os.path.abspath(args.page)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
