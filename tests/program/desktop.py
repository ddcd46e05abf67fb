"""A private virtual desktop for one test: Xvfb, openbox, an XEmbed tray and a session bus.

Each test gets its own display, so tests that run in parallel under ctest cannot steal each
other's keyboard focus or tray. Xvfb picks a free display itself (-displayfd), which avoids the
race of two tests probing for the same free number.
"""

import os
import subprocess
import time


def wait_until(condition, timeout, what, interval=0.05):
    """Polls condition until it returns a true value, or fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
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
        wait_until(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 10, "the display")
        self.start(["openbox"])
        self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                    "--width", "120", "--height", "24"])
        bus = self.run(["dbus-launch", "--sh-syntax"]).stdout
        for line in bus.splitlines():
            name, _, value = line.partition("=")
            if name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SESSION_BUS_PID"):
                self.env[name] = value.rstrip(";").strip("'")
        wait_until(self.tray_panel, 10, "the tray")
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

    def tray_panel(self):
        """The id of trayer's panel window, once it is up."""
        for line in self.tree().splitlines():
            if '"panel": ("panel" "trayer")' in line:
                return line.split()[0]
        return None
