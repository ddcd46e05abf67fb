#!/usr/bin/env python3
"""Records the colour of one pixel of a window: pixel_watch.py WINDOW X Y

Reads the pixel every 20 ms and prints "MICROSECONDS #RRGGBB", the time on the wall clock, each
time it differs from the last one printed, until it is ended. One process that stays, where a
capture tool started for each look would take a good part of a second on a loaded machine.
"""

import ctypes
import ctypes.util
import os
import sys
import time

ALL_PLANES = ctypes.c_ulong(-1).value
Z_PIXMAP = 2
# A window that is unmapped meanwhile cannot be read; that look gives nothing.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_error = ERROR_HANDLER(lambda _display, _event: 0)


def open_xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XSetErrorHandler.argtypes = [ERROR_HANDLER]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
    return xlib


def main():
    window, x, y = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    xlib = open_xlib()
    display = xlib.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        sys.exit("cannot open the display")
    xlib.XSetErrorHandler(ignore_error)
    last = None
    while True:
        image = xlib.XGetImage(display, window, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if image:
            colour = f"#{xlib.XGetPixel(image, 0, 0) & 0xFFFFFF:06X}"
            xlib.XDestroyImage(image)
            if colour != last:
                print(time.time_ns() // 1000, colour, flush=True)
                last = colour
        time.sleep(0.02)


if __name__ == "__main__":
    main()
