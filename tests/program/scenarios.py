"""The scenarios, each a function of the program session, its artefacts and the arguments."""

import os
import re

import screen
from desktop import wait_for_value, wait_until
from excluded_bundles import excluded_real_plists
from program_session import GUARD, QUIT, SETTINGS, SETTINGS_SIZE, WINDOW_TITLE

BANNER = (0xFF, 0xF3, 0xCD)


class Artifacts:
    def __init__(self, folder, scenario):
        os.makedirs(folder, exist_ok=True)
        self.prefix = os.path.join(folder, scenario)

    def save(self, image, label):
        path = f"{self.prefix}-{label}.png"
        image.save_png(path)
        return path


def wait_for_picture(artifacts, label, capture, measure, wanted, timeout, what):
    """Captures until what measure reads off the picture is wanted, and gives both.

    That picture is saved under the label; on failure the last one is saved instead and what it
    showed is said. A picture taken straight after an action may show a change half-way.
    """
    def look():
        image = capture()
        return image, measure(image)

    def show(seen):
        image, found = seen
        return f"{found}, saved as {artifacts.save(image, label + '-last')}"

    image, found = wait_for_value(look, lambda seen: wanted(seen[1]), timeout, what,
                                  interval=0.2, show=show)
    artifacts.save(image, label)
    return image, found


class Within:
    """A wanted number, give or take a tolerance."""

    def __init__(self, value, tolerance):
        self.value, self.tolerance = value, tolerance

    def __call__(self, found):
        return found is not None and abs(found - self.value) <= self.tolerance

    def __repr__(self):
        return f"{self.value} ± {self.tolerance}"


def page_state(image):
    """What the checks read off the settings page."""
    switches = screen.find_switches(image)
    state = {"banner": screen.near(image.at(40, 30), BANNER), "switches": len(switches)}
    if len(switches) == 3:
        for name, run in zip(("guard", "indicator", "autostart"), switches):
            state[name] = screen.switch_state(image, run)
        state["slider_end"] = slider_fill_end(image, switches)
        state["remove_buttons"] = remove_buttons(image, switches)
    return state


def wait_for_page(session, window, artifacts, label, timeout=15, **wanted):
    """Waits until the settings page shows the wanted states of page_state, and gives its picture.

    Give a first look, while the web view may still be starting, a minute.

    The page must also have drawn the stored settings and its permission banner. The static
    page shows every switch off, so the indicator switch being on shows that the settings
    arrived; the banner follows the first permission answer and moves the layout.
    """
    wanted = {"banner": True, "switches": 3, "indicator": "on", **wanted}

    def shown(state):
        return all(want(state.get(name)) if callable(want) else state.get(name) == want
                   for name, want in wanted.items())

    image, _ = wait_for_picture(
        artifacts, label, lambda: screen.capture(session.desktop, window), page_state, shown,
        timeout, "the settings page to show " + ", ".join(f"{name} {want}"
                                                         for name, want in wanted.items()))
    return image


def wait_for_inner_size(session, window):
    def sized(info):
        return info is not None and (info["width"], info["height"]) == SETTINGS_SIZE

    wait_for_value(lambda: session.window_info(window), sized, 15,
                   f"the settings window's inner size of {SETTINGS_SIZE}")


def guard_switch(image):
    return screen.switch_centre(screen.find_switches(image)[0])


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
    wait_for_inner_size(session, window)
    windows = session.settings_windows()
    assert windows.count(window) == 1, f"windows titled as the settings window: {windows}, shown: {window}"
    # The guard is on by default, and the exclusion list is empty.
    wait_for_page(session, window, artifacts, "settings", timeout=60, guard="on",
                  remove_buttons=0)

    icon, _ = session.wait_for_tray_icon()
    wait_for_picture(artifacts, "icon", lambda: screen.capture(session.desktop, icon),
                     lambda glyph: sum(1 for y in range(glyph.height) for x in range(glyph.width)
                                       if max(glyph.at(x, y)) < 80),
                     lambda dark: dark >= 10, 15, "the icon to show its glyph: 10 dark pixels")

    session.choose_from_tray_menu(QUIT)
    code = session.wait_for_exit()
    assert code == 0, f"exit code {code}:\n{session.output()}"


def stored_settings(session, artifacts, args):
    session.write_settings({
        "enabled": False, "delay_ms": 2500, "show_overlay": True,
        "excluded": [{"bundle_id": "com.example.Editor", "name": "Editor"}]})
    session.start()
    window = session.wait_for_settings_window()
    # The slider spans 400 px from 300 ms to 3000 ms; its filled part ends at the thumb. The
    # excluded entry has a row of its own.
    stored = {"slider_end": Within(20 + (2500 - 300) * 400 // 2700, 25), "remove_buttons": 1}
    image = wait_for_page(session, window, artifacts, "stored", timeout=60, guard="off", **stored)

    click(session, window, guard_switch(image))
    saved = wait_for_settings(session, lambda s: s.get("enabled") is True,
                              'settings.json to hold "enabled": true')
    assert saved == {"enabled": True, "delay_ms": 2500, "show_overlay": True,
                     "excluded": [{"bundle_id": "com.example.Editor", "name": "Editor"}]}, saved
    wait_for_page(session, window, artifacts, "switched-on", guard="on", **stored)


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
    image = wait_for_page(session, window, artifacts, "opened", timeout=60, guard="on")
    click(session, window, guard_switch(image))
    wait_for_settings(session, lambda s: s.get("enabled") is False,
                      'settings.json to hold "enabled": false')

    close_settings_window(session, window)

    session.choose_from_tray_menu(SETTINGS)
    shown = session.wait_for_settings_window(15)
    assert shown == window, f"a different window {shown} was shown instead of {window}"
    wait_for_inner_size(session, window)
    # The guard switch keeps the state that the click gave it.
    wait_for_page(session, window, artifacts, "reopened", guard="off")


def tray_toggle_while_hidden(session, artifacts, args):
    session.start()
    window = session.wait_for_settings_window()
    wait_for_page(session, window, artifacts, "opened", timeout=60, guard="on")
    close_settings_window(session, window)

    session.choose_from_tray_menu(GUARD)
    saved = wait_for_settings(session, lambda s: s.get("enabled") is False,
                              'settings.json to hold "enabled": false')
    assert saved["delay_ms"] == 1200 and saved["show_overlay"] is True, saved
    session.choose_from_tray_menu(SETTINGS)
    session.wait_for_settings_window(15)
    # The page follows a change that the tray made while its window was hidden.
    wait_for_page(session, window, artifacts, "after-tray-toggle", guard="off")


def granted_start(session, artifacts, args):
    session.write_settings({"enabled": True, "delay_ms": 1200, "show_overlay": True,
                            "excluded": []})
    session.grant_permission(args.sim_tool)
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
    session.grant_permission(args.sim_tool)
    session.start()
    screen_width, screen_height = screen_size(session)
    window = None
    for opening in ("first", "second"):
        session.choose_from_tray_menu(SETTINGS)
        shown = session.wait_for_settings_window()
        assert window is None or shown == window, f"{opening} opening showed another window"
        window = shown

        def placed(seen):
            info, hints = seen
            return (info is not None and (info["width"], info["height"]) == SETTINGS_SIZE
                    and info["x"] >= 0 and info["y"] >= 0
                    and info["x"] + info["width"] <= screen_width
                    and info["y"] + info["height"] <= screen_height
                    and hints == {"minimum": SETTINGS_SIZE, "maximum": SETTINGS_SIZE})

        wait_for_value(lambda: (session.window_info(window), size_hints(session, window)), placed,
                       15, f"the {opening} opening to be {SETTINGS_SIZE} on the screen, with no "
                       "other size allowed")
        artifacts.save(screen.capture(session.desktop, window), f"{opening}-opening")
        close_settings_window(session, window)


ALL = {"first_run": first_run, "stored_settings": stored_settings,
       "close_and_reopen": close_and_reopen,
       "tray_toggle_while_hidden": tray_toggle_while_hidden, "granted_start": granted_start,
       "granted_settings_from_tray": granted_settings_from_tray,
       "excluded_real_plists": excluded_real_plists}
