"""The program's settings page as the accessibility tree shows it (AT-SPI through pyatspi).

WebKitGTK exposes the page as application "vekora" → frame "베코라 설정" → "document web", with
the page's headings, check boxes and buttons named by their text. The program must run without
NO_AT_BRIDGE, or GTK never connects to the accessibility bus.
"""
import time

import pyatspi

SETTINGS_TITLE = "베코라 설정"


def _children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:  # a node that went away while walking
        return []


def _walk(root, predicate, stop_at_first):
    found, stack = [], [root]
    while stack:
        node = stack.pop()
        for child in reversed(_children(node)):
            if child is None:
                continue
            try:
                if predicate(child):
                    found.append(child)
                    if stop_at_first:
                        return found
            except Exception:
                continue
            stack.append(child)
    return found


def descendants(root, predicate):
    return _walk(root, predicate, False)


def first(root, predicate):
    matches = _walk(root, predicate, True)
    return matches[0] if matches else None


def role_named(role, name):
    return lambda node: node.getRole() == role and node.name == name


def poll(fn, timeout, interval=0.01):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = fn()
        except Exception:
            value = None
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def window_document(title, timeout=30.0, interval=0.1, pid=None):
    """The "document web" of the program's window with that title (of process pid, if given),
    once the page has content: the empty document a web view shows before the page loads can
    belong to a web process that the page's load then replaces, and it stays empty."""

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in _children(desktop):
            if app is None or app.name != "vekora" or (pid is not None and app.get_process_id() != pid):
                continue
            frame = first(app, lambda n: n.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW) and n.name == title)
            if frame is None:
                continue
            return first(frame, lambda n: n.getRole() == pyatspi.ROLE_DOCUMENT_WEB and n.childCount > 0)
        return None

    return poll(find, timeout, interval)


def settings_document(pid, timeout=30.0, interval=0.1):
    """The "document web" of the settings window of process pid: a program that a test before
    has just stopped may still be in the tree, its page emptied."""
    return window_document(SETTINGS_TITLE, timeout, interval, pid)


def texts(root):
    """The text of every node under root that has some, in page order, and the labels of its
    buttons (which carry them as their names). A child element stands in its parent's text as
    U+FFFC and is left out there: it comes as a text of its own."""
    found = []
    for node in [root, *descendants(root, lambda n: True)]:
        try:
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                own = node.name.strip()
            else:
                text = node.queryText()
                own = text.getText(0, text.characterCount).replace("\ufffc", "").strip()
        except Exception:  # no text interface
            continue
        if own:
            found.append(own)
    return found


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def pressed_toggle(node):
    """A toggle button that is on (aria-pressed "true")."""
    state = node.getState()
    return node.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and (
        state.contains(pyatspi.STATE_PRESSED) or state.contains(pyatspi.STATE_CHECKED))


def check_boxes(doc):
    """Check box name → checked, in page order."""
    boxes = descendants(doc, lambda n: n.getRole() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON))
    return {box.name: checked(box) for box in boxes}


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "toggle", "jump", "activate"):
            return action.doAction(i)
    return action.doAction(0)
