"""A private virtual desktop for one test: Xvfb, openbox, an XEmbed tray and a session bus.

Each test gets its own display, so tests that run in parallel under ctest cannot steal each
other's keyboard focus or tray. Xvfb picks a free display itself (-displayfd), which avoids the
race of two tests probing for the same free number.
"""

import os
import subprocess
import time


# What the scenario is doing, for the watchdog's message.
current_step = "the start of the scenario"
# The deadlines of a scenario's waits must add up to less than this many seconds, so that a slow
# run fails at a named wait before the watchdog ends it; the runner sets it below the watchdog.
waits_allowed = None
_waits_total = 0


def begin_wait(timeout, what):
    """Counts a wait's deadline against what the watchdog allows, and names the step."""
    global current_step, _waits_total
    _waits_total += timeout
    if waits_allowed is not None and _waits_total > waits_allowed:
        raise AssertionError(f"the waits of this scenario add up to {_waits_total:.0f} s, more "
                             f"than the {waits_allowed:.0f} s that the watchdog leaves them")
    current_step = f"waiting for {what}"


def end_wait(what):
    global current_step
    current_step = f"the step after waiting for {what}"


def wait_until(condition, timeout, what, interval=0.05):
    """Polls condition until it returns a true value, or fails after timeout seconds."""
    begin_wait(timeout, what)
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            end_wait(what)
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class VirtualDesktop:
    def __init__(self):
        self.processes = []
        self.env = dict(os.environ)

    def __enter__(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        wait_until(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 20, "the display")
        self.start(["openbox"])
        self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                    "--width", "120", "--height", "24"])
        bus = self.run(["dbus-launch", "--sh-syntax"]).stdout
        for line in bus.splitlines():
            name, _, value = line.partition("=")
            if name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID"):
                self.env[name] = value.rstrip(";").strip("'")
        wait_until(self.tray_panel, 20, "the tray")
        return self

    def __exit__(self, *exc):
        if "DBUS_SESSION_BUS_PID" in self.env:
            subprocess.run(["kill", self.env["DBUS_SESSION_BUS_PID"]], check=False)
        for process in reversed(self.processes):
            process.kill()
            process.wait()

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def run(self, argv, check=True, binary=False):
        return subprocess.run(argv, env=self.env, check=check, capture_output=True,
                              text=not binary, timeout=30)

    def tree(self):
        # xwininfo fails when a window goes away while it walks the tree; the callers poll.
        return self.run(["xwininfo", "-root", "-tree"], check=False).stdout

    def complete_tree(self):
        """The whole window tree, or None when xwininfo broke off."""
        listing = self.run(["xwininfo", "-root", "-tree"], check=False)
        return listing.stdout if listing.returncode == 0 else None

    def tray_panel(self):
        """The id of trayer's panel window, once it is up."""
        for line in self.tree().splitlines():
            if '"panel": ("panel" "trayer")' in line:
                return line.split()[0]
        return None
