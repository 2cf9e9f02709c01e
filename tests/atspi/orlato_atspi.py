"""Drives a GTK program's window as a user meets it, over the accessibility
bus (AT-SPI, through Debian's python3-pyatspi), for the desktop tests of
windows in processes of their own.

How a test uses it: ctest runs the test script under run_atspi_test.sh
(beside this file), which takes the X server of the desktop tests, starts a
session bus of its own with the accessibility bus on it, runs the script with
this folder on PYTHONPATH and stops everything afterwards. The script starts
the program under test itself, from that environment (NO_AT_BRIDGE is not
set there, so GTK exposes its widgets), and then:

    app = orlato_atspi.wait_for_app("orlato-gtk-form")
    entry = orlato_atspi.find(app, "name-entry")
    orlato_atspi.type_keys(entry, "hello")      # real key presses
    orlato_atspi.wait_until(lambda: entry.text == "hello", "the typed text",
                            lambda: entry.describe())

Widgets are found by their accessible id (atk_object_set_accessible_id in
GTK 3, the AccessibleId property on the bus). Where a program sets none, a
widget is found by its accessible name instead and the helper says so once.

What is real input and what is not: click(), type_keys() and press() send
real X events (XTEST through xdotool), as a user's mouse and keyboard would;
activate(), set_text() and choose() ask the widget through its accessible
interfaces (Action, EditableText, Selection), which skips the input handling
a user goes through. Prefer the real input where that handling is under test.

Every wait is bounded; a failure says what was awaited and what was there.
"""

import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402

# pyatspi 2.46 calls libatspi's own deprecated getters; that is not the
# test's to mend.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")

DEFAULT_TIMEOUT = 10.0
_POLL = 0.05
_said_name_fallback = False


class HarnessError(AssertionError):
    """A step of the test did not come about; the text says what was there."""


def _pump():
    # libatspi handles the bus's messages on GLib's default context; nothing
    # else runs it in a test script.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_until(condition, what, describe=None, timeout=DEFAULT_TIMEOUT):
    """Polls condition() until it is true or timeout seconds have passed;
    then fails with what was awaited and describe(), the state seen last."""
    deadline = time.monotonic() + timeout
    while True:
        _pump()
        try:
            if condition():
                return
            problem = None
        except GLib.Error as error:
            problem = error.message
        if time.monotonic() >= deadline:
            seen = describe() if describe is not None else ""
            if problem:
                seen = (seen + "; " if seen else "") + "last error: " + problem
            raise HarnessError("waited %.1f s for %s; %s" % (timeout, what, seen or "nothing to show"))
        time.sleep(_POLL)


def _applications():
    desktop = pyatspi.Registry.getDesktop(0)
    return [app for app in desktop if app is not None]


def wait_for_app(name, timeout=DEFAULT_TIMEOUT):
    """The application NAME (GTK's program name, g_get_prgname) on the
    accessibility bus, once it is there."""
    found = []

    def present():
        found[:] = [app for app in _applications() if app.name == name]
        return bool(found)

    def listing():
        names = [app.name for app in _applications()]
        return "the applications there: " + (", ".join(repr(n) for n in names) if names else "none")

    wait_until(present, "the application %r on the accessibility bus" % name, listing, timeout)
    return found[0]


def _walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from _walk(child)


def _accessible_id(node):
    try:
        return node.get_accessible_id() or ""
    except (AttributeError, GLib.Error):
        return ""


class Widget:
    """One accessible object of the program, read afresh on each access."""

    def __init__(self, accessible, key):
        self.accessible = accessible
        self.key = key

    @property
    def name(self):
        return self.accessible.name or ""

    @property
    def role(self):
        return self.accessible.getRoleName()

    @property
    def text(self):
        text = self.accessible.queryText()
        return text.getText(0, -1)

    def _has(self, state):
        return self.accessible.getState().contains(state)

    @property
    def checked(self):
        # A switch and a check box say so with CHECKED, a toggle button
        # with PRESSED.
        return self._has(pyatspi.STATE_CHECKED) or self._has(pyatspi.STATE_PRESSED)

    @property
    def focused(self):
        return self._has(pyatspi.STATE_FOCUSED)

    @property
    def enabled(self):
        return self._has(pyatspi.STATE_ENABLED) and self._has(pyatspi.STATE_SENSITIVE)

    @property
    def selected_item(self):
        """The name of the chosen item of a drop-down or list, or None."""
        selection = self.accessible.querySelection()
        if selection.nSelectedChildren == 0:
            return None
        return selection.getSelectedChild(0).name

    def center(self):
        extents = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def describe(self):
        states = [pyatspi.stateToString(s) for s in self.accessible.getState().getStates()]
        parts = ["%s %r (%s)" % (self.role, self.name, self.key), "states: " + ", ".join(states)]
        if "Text" in self.accessible.get_interfaces():
            parts.append("text: %r" % self.text)
        return "; ".join(parts)


def find(app, key, timeout=DEFAULT_TIMEOUT):
    """The widget of APP whose accessible id is KEY. Where no widget of the
    program has an id at all, the one whose accessible name is KEY."""
    global _said_name_fallback
    found = []
    by_name = []

    def look():
        nodes = list(_walk(app))
        ids = [_accessible_id(n) for n in nodes]
        if any(ids):
            found[:] = [n for n, i in zip(nodes, ids) if i == key]
        else:
            by_name[:] = [True]
            found[:] = [n for n in nodes if n.name == key]
        return bool(found)

    def listing():
        rows = ["%s %r id %r" % (n.getRoleName(), n.name, _accessible_id(n)) for n in _walk(app)]
        return "the widgets there: " + "; ".join(rows)

    wait_until(look, "a widget with the id %r in %r" % (key, app.name), listing, timeout)
    if by_name and not _said_name_fallback:
        _said_name_fallback = True
        print("orlato_atspi: %r sets no accessible ids; widgets are found by their names" % app.name,
              file=sys.stderr)
    return Widget(found[0], key)


def focused_widget(app):
    """The accessible object of APP that has the keyboard focus, or None."""
    for node in _walk(app):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def _xdotool(*arguments):
    result = subprocess.run(["xdotool", *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        raise HarnessError("xdotool %s failed: %s" % (" ".join(arguments), result.stderr.strip()))


def click(widget):
    """A real left click (X pointer events) in the middle of the widget."""
    x, y = widget.center()
    _xdotool("mousemove", "--sync", str(x), str(y))
    _xdotool("click", "1")


def activate(widget):
    """The widget's own action ("click", "activate", "press" or "toggle",
    the first it has), as a screen reader would do it; no input events."""
    action = widget.accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("click", "activate", "press", "toggle"):
        if wanted in names:
            if not action.doAction(names.index(wanted)):
                raise HarnessError("the action %r of %s did nothing" % (wanted, widget.describe()))
            return
    raise HarnessError("%s has no click action, only %s" % (widget.describe(), names))


def focus(widget, timeout=DEFAULT_TIMEOUT):
    """Gives the widget the keyboard focus (through its Component) and
    waits until it has it."""
    widget.accessible.queryComponent().grabFocus()
    wait_until(lambda: widget.focused, "the focus on %r" % widget.key, widget.describe, timeout)


def type_keys(widget, text, timeout=DEFAULT_TIMEOUT):
    """Focuses the widget and types TEXT with real key presses; characters
    the keyboard map lacks (ö) are typed through a key xdotool maps to them
    for the moment, as an input method would."""
    focus(widget, timeout)
    _xdotool("type", "--delay", "30", text)


def press(key):
    """A real press and release of KEY, in xdotool's names: "Tab",
    "Escape", "Return", "shift+Tab"."""
    _xdotool("key", key)


def set_text(widget, text):
    """Replaces the widget's text through EditableText, without keys."""
    if not widget.accessible.queryEditableText().setTextContents(text):
        raise HarnessError("%s refused the text %r" % (widget.describe(), text))


def choose(widget, item, timeout=DEFAULT_TIMEOUT):
    """Chooses the item named ITEM of a drop-down through its Selection,
    and waits until it is the chosen one."""
    container = widget.accessible
    items = [child for child in _walk(container) if child is not container and
             child.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_LIST_ITEM)]
    names = [child.name for child in items]
    if item not in names:
        raise HarnessError("%s has no item %r, only %s" % (widget.describe(), item, names))
    index = names.index(item)
    if not container.querySelection().selectChild(index):
        raise HarnessError("%s did not let %r be chosen" % (widget.describe(), item))
    wait_until(lambda: widget.selected_item == item, "%r chosen in %r" % (item, widget.key),
               lambda: "chosen: %r" % widget.selected_item, timeout)
