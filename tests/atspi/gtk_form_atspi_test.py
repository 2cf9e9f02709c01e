"""The accessibility harness against a real GTK 3 form (orlato_gtk_form):
finding widgets by id, reading them, and driving them with real clicks and
keys, as the settings window's tests will. Run by run_atspi_test.sh.

    gtk_form_atspi_test.py PATH_OF_orlato_gtk_form
"""

import queue
import subprocess
import sys
import threading
import unittest

import orlato_atspi as atspi

APP = "orlato-gtk-form"
PROGRAM = None


class FormProgram:
    """The form in a process of its own; its printed lines are collected on a
    reader thread, so that a wait for one is bounded."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, encoding="utf-8")
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, name="orlato-form-reader")
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, timeout=10):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def stop(self):
        # The form ends at the end of its input.
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join()
        self.process.stdout.close()


class GtkFormTest(unittest.TestCase):
    def setUp(self):
        self.form = FormProgram(PROGRAM)
        self.addCleanup(self.form.stop)
        self.assertEqual(self.form.next_line(), "ready", "the form did not start")
        self.app = atspi.wait_for_app(APP)

    def test_widgets_are_found_by_id_and_driven_with_real_input(self):
        widgets = {key: atspi.find(self.app, key)
                   for key in ("name-entry", "sound-switch", "provider-combo", "save-button")}
        self.assertEqual({key: (w.role, w.name, w.enabled) for key, w in widgets.items()}, {
            "name-entry": ("text", "Name", True),
            "sound-switch": ("toggle button", "Sounds", True),
            "provider-combo": ("combo box", "Provider", True),
            "save-button": ("push button", "Save", True),
        })
        entry, switch, combo, button = widgets.values()
        self.assertTrue(entry.focused, entry.describe())
        self.assertFalse(switch.checked, switch.describe())
        self.assertEqual(combo.selected_item, "Local")

        atspi.click(switch)
        atspi.wait_until(lambda: switch.checked, "the switch on after a click", switch.describe)
        atspi.choose(combo, "Network")
        atspi.type_keys(entry, "hello wörld")
        atspi.wait_until(lambda: entry.text == "hello wörld", "the typed text", entry.describe)

        # Tab walks the form in order. The drop-down's focus is on a button
        # inside it that GTK does not expose, so only its neighbours are
        # seen with the focus.
        atspi.press("Tab")
        atspi.wait_until(lambda: switch.focused, "the focus on the switch after Tab", switch.describe)
        atspi.press("Tab")
        atspi.wait_until(lambda: not switch.focused and atspi.focused_widget(self.app) is None,
                         "the focus inside the drop-down after a second Tab", switch.describe)
        atspi.press("Tab")
        atspi.wait_until(lambda: button.focused, "the focus on the button after a third Tab", button.describe)

        atspi.click(button)
        self.assertEqual(self.form.next_line(), "saved name=hello wörld sound=on provider=Network")

    def test_failures_say_what_was_there(self):
        with self.assertRaises(atspi.HarnessError) as caught:
            atspi.wait_for_app("orlato-no-such-program", timeout=0.5)
        self.assertEqual(str(caught.exception),
                         "waited 0.5 s for the application 'orlato-no-such-program' on the accessibility "
                         "bus; the applications there: 'orlato-gtk-form'")
        with self.assertRaises(atspi.HarnessError) as caught:
            atspi.find(self.app, "no-such-widget", timeout=0.5)
        message = str(caught.exception)
        self.assertTrue(message.startswith("waited 0.5 s for a widget with the id 'no-such-widget' in "
                                           "'orlato-gtk-form'; the widgets there: "), message)
        self.assertIn("push button 'Save' id 'save-button'", message)
        with self.assertRaises(atspi.HarnessError) as caught:
            atspi.choose(atspi.find(self.app, "provider-combo"), "Cloud")
        self.assertIn("has no item 'Cloud', only ['Local', 'Network', 'Off']", str(caught.exception))


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
