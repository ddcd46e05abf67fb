"""One run of the real program on a virtual desktop, in folders of its own."""

import json
import os
import re
import subprocess

from desktop import begin_wait, end_wait, wait_until

APP_IDENTIFIER = "com.tarrymark.app"
WINDOW_TITLE = "Tarrymark"
SETTINGS_SIZE = (440, 640)
# The items of the status-bar menu, counted upwards from the bottom.
QUIT, SETTINGS, GUARD = 1, 2, 4


class ProgramSession:
    def __init__(self, desktop, program, root):
        self.desktop = desktop
        self.program = program
        self.root = root
        self.process = None
        self.icon_seen = False
        self.menu_window = None
        self.env = dict(desktop.env)
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TARRYMARK_SIM_APPLICATIONS"):
            folder = os.path.join(root, name.lower())
            os.makedirs(folder, mode=0o700, exist_ok=True)
            self.env[name] = folder
        # The simulated system's shared folder then lies in this run's own runtime folder.
        self.env.pop("TARRYMARK_SIM_DIR", None)
        self.settings_path = os.path.join(
            self.env["HOME"], "Library", "Application Support", APP_IDENTIFIER, "settings.json")

    def write_settings(self, settings):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w", encoding="utf-8") as file:
            json.dump(settings, file, indent=2)

    def read_settings(self):
        try:
            with open(self.settings_path, encoding="utf-8") as file:
                return json.load(file)
        except (OSError, ValueError):
            return None

    def grant_permission(self, sim_tool):
        granted = subprocess.run([sim_tool, "grant"], env=self.env, capture_output=True,
                                 text=True, timeout=30)
        assert granted.returncode == 0, f"could not grant the permission: {granted.stderr}"

    def start(self):
        self.log = open(os.path.join(self.root, "program.log"), "w", encoding="utf-8")
        self.process = subprocess.Popen([self.program], env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()

    def output(self):
        with open(os.path.join(self.root, "program.log"), encoding="utf-8",
                  errors="replace") as file:
            return file.read()

    def wait_for_exit(self, timeout=20):
        begin_wait(timeout, "the program to exit")
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program was still running after {timeout} s")
        end_wait("the program to exit")
        return code

    def require_running(self):
        if self.process.poll() is not None:
            raise AssertionError(
                f"the program ended with {self.process.returncode}:\n{self.output()}")

    # Windows.

    def window_info(self, window):
        text = self.desktop.run(["xwininfo", "-id", window], check=False).stdout

        def field(name):
            match = re.search(rf"{name}:\s+(\S+)", text)
            return match.group(1) if match else None

        if field("Width") is None:
            return None
        return {"width": int(field("Width")), "height": int(field("Height")),
                "x": int(field("Absolute upper-left X")),
                "y": int(field("Absolute upper-left Y")), "viewable": field("Map State") == "IsViewable"}

    def settings_windows(self):
        """Every client window titled exactly like the settings window, shown or not."""
        found = self.desktop.search("--name", f"^{WINDOW_TITLE}$")
        return [w for w in found
                if self.desktop.run(["xdotool", "getwindowname", w], check=False).stdout.strip()
                == WINDOW_TITLE]

    def visible_settings_window(self):
        self.require_running()
        for window in self.settings_windows():
            info = self.window_info(window)
            if info and info["viewable"]:
                return window
        return None

    def wait_for_settings_window(self, timeout=60):
        return wait_until(self.visible_settings_window, timeout, "the settings window to show")

    # The status-bar icon.

    def tray_icon(self):
        """The program's icon embedded in trayer's panel, as (window, info)."""
        self.require_running()
        panel = self.desktop.tray_panel()
        if panel is None:
            return None
        tree = self.desktop.run(["xwininfo", "-id", panel, "-tree"], check=False).stdout
        for line in tree.splitlines():
            match = re.match(r"\s*(0x[0-9a-f]+) \"tarrymark\": \(\"[^\"]*-tray\"", line)
            if match:
                info = self.window_info(match.group(1))
                if info and info["viewable"] and info["width"] >= 16 and info["height"] >= 16:
                    return match.group(1), info
        return None

    def wait_for_tray_icon(self):
        """The icon, allowing for start-up the first time and 15 s once it has been seen."""
        found = wait_until(self.tray_icon, 15 if self.icon_seen else 60,
                           "the status-bar icon in the tray")
        self.icon_seen = True
        return found

    def popup_menus(self):
        """Viewable override-redirect windows of the program taller than a tooltip: its menus."""
        found = self.desktop.search("--onlyvisible", "--pid", str(self.process.pid), ".")
        menus = []
        for window in found:
            text = self.desktop.run(["xwininfo", "-id", window], check=False).stdout
            info = self.window_info(window)
            if (info and info["viewable"] and info["height"] > 40
                    and "Override Redirect State: yes" in text):
                menus.append(window)
        return menus

    def open_tray_menu(self):
        icon, info = self.wait_for_tray_icon()
        x, y = info["x"] + info["width"] // 2, info["y"] + info["height"] // 2
        self.desktop.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
        self.menu_window = wait_until(self.popup_menus, 15, "the status-bar menu to open")[0]

    def menu_closed(self):
        """GTK keeps the menu's window and unmaps it; a window that is gone is closed as well."""
        shown = self.desktop.run(["xwininfo", "-id", self.menu_window], check=False)
        return "IsUnMapped" in shown.stdout or "No such window" in shown.stderr

    def choose_from_tray_menu(self, ups):
        self.open_tray_menu()
        self.choose_open_menu_item(ups)

    def choose_open_menu_item(self, ups):
        """Activates the item `ups` steps up from the bottom of the open menu.

        Keyboard navigation is used rather than coordinates: in a GTK menu with nothing selected,
        Up selects the last item, and separators are skipped.
        """
        for _ in range(ups):
            self.desktop.run(["xdotool", "key", "Up"])
        self.desktop.run(["xdotool", "key", "Return"])
        wait_until(self.menu_closed, 15, "the status-bar menu to close")
