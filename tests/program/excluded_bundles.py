"""Cmd+Q from excluded applications whose Info.plist files have the shapes real ones have."""

import json
import os
import re
import shutil
import subprocess
import sys

import info_plists
import sim_keys
from desktop import wait_until
from program_session import SETTINGS

SIM_KEYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sim_keys.py")
# What the guard may add to an excluded application's answer for reading a large Info.plist.
LATENCY_ALLOWANCE_MS = 300
# Longer than any wait of the test, so that no hold fires while the test looks.
HOLD_DELAY_MS = 30_000


def make_bundle(folder, bundle):
    """The bundle with its Info.plist, and a copy of this interpreter as its executable.

    A copy: the system names a process by the file it runs, and a symbolic link would lead it
    to the interpreter's own place.
    """
    contents = os.path.join(folder, f"{bundle.name}.app", "Contents")
    os.makedirs(os.path.join(contents, "MacOS"))
    with open(os.path.join(contents, "Info.plist"), "wb") as file:
        file.write(bundle.contents)
    executable = os.path.join(contents, "MacOS", bundle.name)
    shutil.copy(os.path.realpath(sys.executable), executable)
    return executable


def shown_indicator_window(session):
    """The hold indicator, the program's 300 x 130 window, once it is on screen. The program
    makes it when it first shows it."""
    session.require_running()
    tree = session.desktop.complete_tree() or ""
    for line in tree.splitlines():
        if '("tarrymark" "Tarrymark")' in line and " 300x130+" in line:
            info = session.window_info(line.split()[0])
            if info and info["viewable"]:
                return line.split()[0]
    return None


class IndicatorWatch:
    """Records the indicator's maps and unmaps: it may be up for a moment only, which looks at
    the window could miss. A property of our own set on the window comes back in the record
    after everything that happened to the window before."""

    MARKER = "_TARRYMARK_PROGRAM_WATCH"

    def __init__(self, session, window, log_path):
        self.session, self.window, self.log_path = session, window, log_path
        with open(log_path, "w", encoding="utf-8") as log:
            self.process = subprocess.Popen(
                ["stdbuf", "-oL", "xev", "-id", window, "-event", "structure", "-event",
                 "property"], env=session.desktop.env, stdout=log, stderr=subprocess.STDOUT)
        wait_until(self.marked, 15, "the indicator's events to be recorded")

    def stop(self):
        self.process.kill()
        self.process.wait()

    def text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def marked(self):
        self.session.desktop.run(["xprop", "-id", self.window, "-f", self.MARKER, "8s", "-set",
                                  self.MARKER, "1"], check=False)
        return self.MARKER in self.text()

    def catch_up(self, what):
        """Waits until the record holds what the display did to the window up to now."""
        marks = self.text().count(self.MARKER)
        wait_until(lambda: self.marked() and self.text().count(self.MARKER) > marks, 15,
                   f"the indicator's record to catch up with {what}")

    def map_events(self):
        return re.findall(r"^(MapNotify|UnmapNotify)", self.text(), re.MULTILINE)

    def times_shown(self):
        return self.map_events().count("MapNotify")

    def hidden(self):
        """Whether the last change recorded was that it was hidden."""
        return self.map_events()[-1:] == ["UnmapNotify"]


def held_press(session, socket_path):
    """A Cmd+Q key-down from this driver, which lies in no bundle, if the tap held it back;
    otherwise it is released at once and nothing is given."""
    session.require_running()
    try:
        connection = sim_keys.EventConnection(socket_path)
    except OSError:
        return None
    if connection.send_q("key-down") == "swallowed":
        return connection
    connection.send_q("key-up")
    connection.close()
    return None


def read_line(process, what):
    line = process.stdout.readline()
    if not line:
        process.kill()
        raise AssertionError(f"{what} ended without an answer: {process.communicate()[1]}")
    return json.loads(line)


class BundlePress:
    """Cmd+Q pressed from a process of the bundle and kept down until released."""

    def __init__(self, session, executable, socket_path):
        self.executable = executable
        self.process = subprocess.Popen(
            [executable, "-B", "-I", SIM_KEYS, socket_path], env=session.env, text=True,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.result = read_line(self.process, executable)

    def release(self):
        self.process.stdin.close()
        self.result.update(read_line(self.process, self.executable))
        self.process.wait()

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def excluded_real_plists(session, artifacts, args):
    """Cmd+Q from each excluded bundle passes, unheld and about as fast as from an ordinary one.

    The ordinary bundle is measured in the same run, first, as the yardstick.
    """
    bundles = [info_plists.ordinary_file(), *info_plists.real_files()]
    executables = [make_bundle(session.env["TARRYMARK_SIM_APPLICATIONS"], bundle)
                   for bundle in bundles]
    # Excluded as the settings window leaves them, by identifier and name.
    session.write_settings({
        "enabled": True, "delay_ms": HOLD_DELAY_MS, "show_overlay": True,
        "excluded": [{"bundle_id": bundle.identifier, "name": bundle.name}
                     for bundle in bundles]})
    session.grant_permission(args.sim_tool)
    session.start()
    socket_path = os.path.join(session.env["XDG_RUNTIME_DIR"], "tarrymark-sim", "events.sock")

    # Before the tap runs every press passes; the first one held back shows that it runs.
    held = wait_until(lambda: held_press(session, socket_path), 60,
                      "the tap to hold back a Cmd+Q from outside any bundle")
    window = wait_until(lambda: shown_indicator_window(session), 15,
                        "the indicator for the first press held back")
    watch = IndicatorWatch(session, window, os.path.join(session.root, "indicator-events.log"))
    presses = []
    try:
        answer = held.send_q("key-up")
        held.close()
        assert answer == "passed", f"the release of the first press held back: {answer}"
        wait_until(watch.hidden, 15, "the indicator to hide after the first press held back")
        shown_before = watch.times_shown()
        # Each key stays down: the indicator of a press released at once may never reach the
        # screen.
        for executable in executables:
            presses.append(BundlePress(session, executable, socket_path))
        # A menu item's work waits behind what the presses asked of the windows, so once the
        # settings window it opens is up, an indicator they asked for has gone to the display.
        session.choose_from_tray_menu(SETTINGS)
        session.wait_for_settings_window()
        watch.catch_up("the settings window")
        shown_for_bundles = watch.times_shown() - shown_before
        for press in presses:
            press.release()
    finally:
        for press in presses:
            press.end()
        watch.stop()

    results = [press.result for press in presses]
    yardstick = results[0]["latency_ms"]
    report = [f"{bundle.label} ({len(bundle.contents)} bytes): {result['down']} in "
              f"{result['latency_ms']:.1f} ms" for bundle, result in zip(bundles, results)]
    print("key-down answers:\n  " + "\n  ".join(report))
    faults = [f"{bundle.label}: key-down {result['down']}, key-up {result['up']}"
              for bundle, result in zip(bundles, results)
              if (result["down"], result["up"]) != ("passed", "passed")]
    faults += [f"{bundle.label}: {result['latency_ms']:.1f} ms, more than "
               f"{LATENCY_ALLOWANCE_MS} ms beyond the ordinary bundle's {yardstick:.1f} ms"
               for bundle, result in zip(bundles[1:], results[1:])
               if result["latency_ms"] > yardstick + LATENCY_ALLOWANCE_MS]
    if shown_for_bundles:
        faults.append(f"the indicator was shown for the bundles ({shown_for_bundles} times)")
    assert not faults, "Cmd+Q from the excluded bundles:\n  " + "\n  ".join(faults)
