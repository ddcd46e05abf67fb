"""A private virtual desktop for one test: Xvfb, openbox, an XEmbed tray and a session bus.

Each test gets its own display, so tests that run in parallel under ctest cannot steal each
other's keyboard focus or tray. Xvfb picks a free display itself (-displayfd), which avoids the
race of two tests probing for the same free number.
"""

import ctypes
import ctypes.util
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


def wait_until(condition, timeout, what, interval=0.05, last_seen=None):
    """Polls condition until it returns a true value, or fails after timeout seconds.

    last_seen, when given, says on failure what the last look found.
    """
    begin_wait(timeout, what)
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            end_wait(what)
            return value
        if time.monotonic() > deadline:
            seen = f"; {last_seen()}" if last_seen else ""
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}{seen}")
        time.sleep(interval)


def wait_for_value(read, wanted, timeout, what, interval=0.05, show=repr):
    """Reads until wanted(value) holds and gives that value; on failure, shows the last one."""
    last = []

    def holds():
        last[:] = [read()]
        return (last[0],) if wanted(last[0]) else None

    def last_seen():
        return f"the last look found {show(last[0])}" if last else "nothing was read"

    return wait_until(holds, timeout, what, interval, last_seen)[0]


_xlib = None


def selection_owned(display_name, selection):
    """Whether a client owns the X selection; no command-line tool of the desktop says so."""
    global _xlib
    if _xlib is None:
        _xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        _xlib.XOpenDisplay.restype = ctypes.c_void_p
        _xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _xlib.XInternAtom.restype = ctypes.c_ulong
        _xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _xlib.XGetSelectionOwner.restype = ctypes.c_ulong
        _xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    display = _xlib.XOpenDisplay(display_name.encode())
    if not display:
        return False
    try:
        return _xlib.XGetSelectionOwner(display, _xlib.XInternAtom(display, selection.encode(),
                                                                   False)) != 0
    finally:
        _xlib.XCloseDisplay(display)


class VirtualDesktop:
    def __init__(self):
        self.processes = []
        self.env = dict(os.environ)

    def __enter__(self):
        try:
            self.start_desktop()
        except BaseException:
            # Nothing of a desktop that did not come up may outlive the test.
            self.__exit__()
            raise
        return self

    def start_desktop(self):
        read_end, write_end = os.pipe()
        # Xvfb starts over when its last client leaves unless told not to, and the probe below is
        # its first client: openbox, connecting as the probe ends, would find no display.
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        # A bus of the caller's is neither this desktop's to use nor to end.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID"):
            self.env.pop(name, None)
        wait_until(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 20, "the display")
        # The scenarios close windows with the window manager's key and find the tray's icon from
        # their first step on.
        self.wait_for_start(self.start(["openbox"]), "openbox", self.window_manager_runs)
        tray = self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                           "--width", "120", "--height", "24"])
        bus = self.run(["dbus-launch", "--sh-syntax"]).stdout
        for line in bus.splitlines():
            name, _, value = line.partition("=")
            if name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID"):
                self.env[name] = value.rstrip(";").strip("'")
        self.wait_for_start(tray, "the tray", lambda: self.tray_panel() and self.tray_taken())

    def wait_for_start(self, process, what, ready):
        def up():
            if process.poll() is not None:
                raise AssertionError(f"{what} ended with {process.returncode} while starting")
            return ready()

        wait_until(up, 20, what)

    def window_manager_runs(self):
        found = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
        return "window id" in found

    def tray_taken(self):
        """Whether a tray owns the tray selection. trayer names its panel window before it takes
        the selection, and an icon can only dock once it has."""
        return selection_owned(self.env["DISPLAY"], "_NET_SYSTEM_TRAY_S0")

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

    def search(self, *criteria):
        """The windows that xdotool search finds.

        A walk of the tree that a window leaving meanwhile breaks off (an X error, and nothing
        found) is made again, so that one look is a whole one.
        """
        for _ in range(100):
            found = self.run(["xdotool", "search", *criteria], check=False)
            if "X Error" not in found.stderr:
                return found.stdout.split()
        raise AssertionError(f"xdotool search {' '.join(criteria)} broke off 100 times: "
                             f"{found.stderr.strip()}")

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
