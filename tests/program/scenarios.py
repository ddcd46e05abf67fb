"""The scenarios, each a function of the program session, its artefacts and the arguments."""

import os
import re
import subprocess

import screen
from desktop import wait_until
from program_session import SETTINGS_SIZE, WINDOW_TITLE

BANNER = (0xFF, 0xF3, 0xCD)
# The items of the status-bar menu, counted upwards from the bottom.
QUIT, SETTINGS, GUARD = 1, 2, 4


class Artifacts:
    def __init__(self, folder, scenario):
        os.makedirs(folder, exist_ok=True)
        self.prefix = os.path.join(folder, scenario)

    def save(self, image, label):
        image.save_png(f"{self.prefix}-{label}.png")


def settled_page(session, window, overlay_on=True, timeout=15):
    """Waits until the page has drawn the stored settings and its permission banner.

    Give a first look, while the web view may still be starting, a minute.

    The static page shows every switch off, so the indicator switch being on shows that the
    settings arrived; the banner follows the first permission answer and moves the layout.
    """
    def ready():
        image = screen.capture(session.desktop, window)
        switches = screen.find_switches(image)
        if (len(switches) == 3 and screen.near(image.at(40, 30), BANNER)
                and screen.switch_is_on(image, switches[1]) == overlay_on):
            return image, switches
        return None

    return wait_until(ready, timeout, "the settings page to draw the settings", interval=0.2)


def slider_fill_end(image, switches):
    """The rightmost accent pixel between the guard switch and the indicator switch.

    The columns stop short of the switches, whose rounded green tracks reach into these rows.
    """
    ends = [x for y in range(switches[0][1] + 1, switches[1][0]) for x in range(20, 370)
            if screen.near(image.at(x, y), screen.ACCENT)]
    return max(ends) if ends else None


def remove_buttons(image, switches):
    """How many buttons stand at the right edge below the last switch: one per excluded row.

    Runs shorter than a button are the section dividers.
    """
    count, height = 0, 0
    for y in range(switches[2][1] + 1, image.height):
        height = height + 1 if not screen.is_white(image.at(410, y)) else 0
        count += height == 10
    return count


def click(session, window, point):
    x, y = point
    session.desktop.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"])


def wait_for_settings(session, wanted, what):
    return wait_until(lambda: (s := session.read_settings()) is not None and wanted(s) and s,
                      20, what, interval=0.1)


def first_run(session, artifacts, args):
    session.start()
    window = session.wait_for_settings_window()
    info = session.window_info(window)
    assert (info["width"], info["height"]) == SETTINGS_SIZE, f"inner size {info}"
    assert session.settings_windows().count(window) == 1
    image, switches = settled_page(session, window, timeout=60)
    artifacts.save(image, "settings")
    assert screen.switch_is_on(image, switches[0]), "the guard is on by default"
    assert remove_buttons(image, switches) == 0, "rows in an empty exclusion list"

    icon, _ = session.wait_for_tray_icon()
    glyph = screen.capture(session.desktop, icon)
    artifacts.save(glyph, "icon")
    dark = sum(1 for y in range(glyph.height) for x in range(glyph.width)
               if max(glyph.at(x, y)) < 80)
    assert dark >= 10, f"the icon shows no glyph ({dark} dark pixels)"

    session.choose_from_tray_menu(QUIT)
    code = session.wait_for_exit()
    assert code == 0, f"exit code {code}:\n{session.output()}"


def stored_settings(session, artifacts, args):
    session.write_settings({
        "enabled": False, "delay_ms": 2500, "show_overlay": True,
        "excluded": [{"bundle_id": "com.example.Editor", "name": "Editor"}]})
    session.start()
    window = session.wait_for_settings_window()
    image, switches = settled_page(session, window, timeout=60)
    artifacts.save(image, "stored")
    assert not screen.switch_is_on(image, switches[0]), "the stored guard is off"
    # The slider spans 400 px from 300 ms to 3000 ms; its filled part ends at the thumb.
    expected = 20 + (2500 - 300) * 400 // 2700
    end = slider_fill_end(image, switches)
    assert end is not None and abs(end - expected) <= 25, f"slider fill ends at {end}"
    assert remove_buttons(image, switches) == 1, "the excluded entry has no row"

    click(session, window, screen.switch_centre(switches[0]))
    saved = wait_for_settings(session, lambda s: s.get("enabled") is True,
                              'settings.json to hold "enabled": true')
    assert saved == {"enabled": True, "delay_ms": 2500, "show_overlay": True,
                     "excluded": [{"bundle_id": "com.example.Editor", "name": "Editor"}]}, saved
    image, switches = settled_page(session, window)
    artifacts.save(image, "switched-on")
    assert screen.switch_is_on(image, switches[0])


def close_settings_window(session, window):
    # The window manager's close: openbox binds Alt+F4 and sends the client WM_DELETE_WINDOW.
    session.desktop.run(["xdotool", "windowactivate", "--sync", window])
    session.desktop.run(["xdotool", "key", "alt+F4"])
    wait_until(lambda: not (info := session.window_info(window)) or not info["viewable"], 15,
               "the settings window to go away")
    session.require_running()
    assert session.window_info(window) is not None, "the window was destroyed, not hidden"
    assert window in session.settings_windows(), "the window lost its title"
    session.wait_for_tray_icon()


def close_and_reopen(session, artifacts, args):
    session.start()
    window = session.wait_for_settings_window()
    image, switches = settled_page(session, window, timeout=60)
    assert screen.switch_is_on(image, switches[0])
    click(session, window, screen.switch_centre(switches[0]))
    wait_for_settings(session, lambda s: s.get("enabled") is False,
                      'settings.json to hold "enabled": false')

    close_settings_window(session, window)

    session.choose_from_tray_menu(SETTINGS)
    shown = session.wait_for_settings_window(15)
    assert shown == window, f"a different window {shown} was shown instead of {window}"
    info = session.window_info(window)
    assert (info["width"], info["height"]) == SETTINGS_SIZE, f"inner size {info}"
    image, switches = settled_page(session, window)
    artifacts.save(image, "reopened")
    assert not screen.switch_is_on(image, switches[0]), "the guard switch lost its state"


def tray_toggle_while_hidden(session, artifacts, args):
    session.start()
    window = session.wait_for_settings_window()
    settled_page(session, window, timeout=60)
    close_settings_window(session, window)

    session.choose_from_tray_menu(GUARD)
    saved = wait_for_settings(session, lambda s: s.get("enabled") is False,
                              'settings.json to hold "enabled": false')
    assert saved["delay_ms"] == 1200 and saved["show_overlay"] is True, saved
    session.choose_from_tray_menu(SETTINGS)
    session.wait_for_settings_window(15)
    # The page follows a change that the tray made while its window was hidden.
    image, switches = settled_page(session, window)
    artifacts.save(image, "after-tray-toggle")
    assert not screen.switch_is_on(image, switches[0]), "the page missed the tray's change"


def granted_start(session, artifacts, args):
    session.write_settings({"enabled": True, "delay_ms": 1200, "show_overlay": True,
                            "excluded": []})
    granted = subprocess.run([args.sim_tool, "grant"], env=session.env, capture_output=True,
                             text=True, timeout=30)
    assert granted.returncode == 0, f"could not grant the permission: {granted.stderr}"
    session.start()
    # An open menu means the event loop has run well past setup, where a window is shown.
    session.open_tray_menu()
    # A window never shown may not exist on the display at all, so the whole tree is read; a
    # listing that broke off part-way could leave the window out.
    tree = wait_until(session.desktop.complete_tree, 15, "a complete list of the windows")
    titled = [line for line in tree.splitlines() if f'"{WINDOW_TITLE}": ("tarrymark"' in line]
    for line in titled:
        info = session.window_info(line.split()[0])
        assert info is not None, f"the window {line} went away"
        assert not info["viewable"], f"{WINDOW_TITLE} was shown at start"
    session.choose_open_menu_item(QUIT)
    assert session.wait_for_exit() == 0


def size_hints(session, window):
    """The minimum and maximum size that the window gives the window manager."""
    text = session.desktop.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], check=False).stdout
    found = {}
    for kind in ("minimum", "maximum"):
        match = re.search(rf"program specified {kind} size: (\d+) by (\d+)", text)
        found[kind] = (int(match.group(1)), int(match.group(2))) if match else None
    return found


def screen_size(session):
    text = session.desktop.run(["xdpyinfo"]).stdout
    match = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", text)
    assert match, "xdpyinfo names no screen size"
    return int(match.group(1)), int(match.group(2))


def granted_settings_from_tray(session, artifacts, args):
    """With nothing shown at start, the settings window opened later keeps its defined size."""
    session.write_settings({"enabled": True, "delay_ms": 1200, "show_overlay": True,
                            "excluded": [{"bundle_id": f"com.example.App{i}", "name": f"App {i}"}
                                         for i in range(12)]})
    granted = subprocess.run([args.sim_tool, "grant"], env=session.env, capture_output=True,
                             text=True, timeout=30)
    assert granted.returncode == 0, f"could not grant the permission: {granted.stderr}"
    session.start()
    screen_width, screen_height = screen_size(session)
    window = None
    for opening in ("first", "second"):
        session.choose_from_tray_menu(SETTINGS)
        shown = session.wait_for_settings_window()
        assert window is None or shown == window, f"{opening} opening showed another window"
        window = shown
        info = session.window_info(window)
        assert (info["width"], info["height"]) == SETTINGS_SIZE, f"{opening} opening: {info}"
        assert (info["x"] >= 0 and info["y"] >= 0 and info["x"] + info["width"] <= screen_width
                and info["y"] + info["height"] <= screen_height), f"off screen: {info}"
        hints = size_hints(session, window)
        assert hints == {"minimum": SETTINGS_SIZE, "maximum": SETTINGS_SIZE}, \
            f"{opening} opening: resizable, hints {hints}"
        artifacts.save(screen.capture(session.desktop, window), f"{opening}-opening")
        close_settings_window(session, window)


ALL = {"first_run": first_run, "stored_settings": stored_settings,
       "close_and_reopen": close_and_reopen,
       "tray_toggle_while_hidden": tray_toggle_while_hidden, "granted_start": granted_start,
       "granted_settings_from_tray": granted_settings_from_tray}
