"""Screenshots of one window, read as plain RGB pixels, and what the settings page draws."""

import subprocess
from collections import Counter

ACCENT = (0x30, 0xD1, 0x58)
# The page's control grey, a translucent grey over white.
CONTROL = (0xE9, 0xE9, 0xEB)
# How far a settled switch's track may stray from its colour: anti-aliasing only.
SETTLED = 6


class Image:
    def __init__(self, ppm):
        # Binary PPM: "P6", width, height, maximum value, then RGB bytes.
        fields = []
        position = 0
        while len(fields) < 4:
            while ppm[position:position + 1].isspace():
                position += 1
            end = position
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[position:end])
            position = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise AssertionError(f"unexpected screenshot format {fields!r}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[position + 1:]
        self.ppm = ppm

    def at(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def save_png(self, path):
        subprocess.run(["convert", "ppm:-", "png:" + str(path)], input=self.ppm, check=True)


def capture(desktop, window):
    return Image(desktop.run(["import", "-window", window, "-depth", "8", "ppm:-"], binary=True).stdout)


def near(colour, wanted, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def is_white(colour):
    return all(channel >= 250 for channel in colour)


# The switches sit at the right edge of the page's content: 20 px of padding inside the 440 px
# window, 40 x 24 px each.
SWITCH_LEFT, SWITCH_RIGHT = 380, 420


def find_switches(image):
    """The switches from top to bottom, as (top, bottom) rows.

    A switch's track reaches both ends of its 40 px column; the slider and the banner reach
    them too, so runs are told apart by their height.
    """
    runs, start = [], None
    for y in range(image.height):
        inside = not is_white(image.at(SWITCH_LEFT + 1, y)) and not is_white(
            image.at(SWITCH_RIGHT - 2, y))
        if inside and start is None:
            start = y
        elif not inside and start is not None:
            runs.append((start, y - 1))
            start = None
    return [run for run in runs if 12 <= run[1] - run[0] + 1 <= 26]


def switch_state(image, run):
    """"on" when the track is drawn in the accent green, "off" when in the grey of a control.

    The track's colour moves between the two for a moment after a change, and so does the
    knob; a track in neither colour is given as "between" with its commonest colour.
    """
    top, bottom = run
    track = [image.at(x, y) for y in range(top, bottom + 1)
             for x in range(SWITCH_LEFT, SWITCH_RIGHT)]
    for state, colour in (("on", ACCENT), ("off", CONTROL)):
        if sum(1 for pixel in track if near(pixel, colour, SETTLED)) > 100:
            return state
    common = Counter(pixel for pixel in track if not is_white(pixel)).most_common(1)
    return f"between, {common[0][0]}" if common else "between"


def switch_centre(run):
    return (SWITCH_LEFT + SWITCH_RIGHT) // 2, (run[0] + run[1]) // 2
