#!/usr/bin/env python3
"""Measures the real program on a first run, as a user meets it, several times over.

Each run starts build/src/main/tarrymark on a fresh virtual desktop (Xvfb, openbox, trayer) with
a fresh home folder and simulated system, as the program tests do, and takes:
  - start to the settings window mapped (the X map event of the window titled "Tarrymark",
    seen by bench/map_watch);
  - start to both pages loaded (the web views' load-finished signals, reported by
    bench/load_probe.so preloaded into the program);
  - the PSS of the whole process tree (the program and WebKit's helper processes) once the
    pages have settled, each process's private memory, and the tree's memory alone: each frame
    it maps counted once. PSS falls while other programs map the same libraries (other WebKit
    programs, parallel tests); the last figure does not, so it is the one to compare knobs by on
    a busy machine.
Prints every run, then the minimum and the median of each figure. A measurement, not a test.

usage: bench/program_footprint.py [--build DIR] [--runs N] [--settle SECONDS] [--env NAME=VALUE]...
                                  [--program PATH]
--program measures another program in the same way, such as bench/webkit_floor: the least that
two pages in WebKitGTK cost, the floor under the real program.
"""

import argparse
import os
import re
import select
import struct
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "program"))

from desktop import VirtualDesktop, wait_until  # noqa: E402
from program_session import ProgramSession, WINDOW_TITLE  # noqa: E402

PAGE = os.sysconf("SC_PAGE_SIZE")
PAGES = ("index.html", "overlay.html")
FINISHED = re.compile(r"^load_probe: finished (\S+) (\d+)$", re.MULTILINE)


def monotonic_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                # The name may hold spaces and parentheses; the parent id follows the last ")".
                parent = int(file.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_by_process(pid):
    """(name, PSS in kB, private memory in kB) of the process and each descendant."""
    rows = []
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as file:
                text = file.read()
            fields = dict(re.findall(r"^(\w+):\s+(\d+) kB", text, re.MULTILINE))
            with open(f"/proc/{member}/comm") as file:
                name = file.read().strip()
        except OSError:
            continue
        if "Pss" not in fields:
            continue
        private = int(fields.get("Private_Clean", 0)) + int(fields.get("Private_Dirty", 0))
        rows.append((name, int(fields["Pss"]), private))
    return rows


def resident_frames(pid):
    """The physical frames that the process has mapped, read from its pagemap (needs root)."""
    frames = set()
    with open(f"/proc/{pid}/smaps") as file:
        text = file.read()
    fd = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
    try:
        region = None
        for line in text.splitlines():
            bounds = re.match(r"^([0-9a-f]+)-([0-9a-f]+) ", line)
            if bounds:
                region = int(bounds.group(1), 16), int(bounds.group(2), 16)
            elif line.startswith("Rss:") and region and int(line.split()[1]) > 0:
                start, end = region
                entries = os.pread(fd, (end - start) // PAGE * 8, start // PAGE * 8)
                for (entry,) in struct.iter_unpack("Q", entries):
                    if entry >> 63:  # present in memory; the low 55 bits are the frame number
                        frames.add(entry & ((1 << 55) - 1))
    finally:
        os.close(fd)
    return frames


def alone_mb(pids):
    """The tree's memory counting every frame it maps once: its PSS if nothing outside the tree
    shared its pages. Unlike PSS, it does not fall when other programs map the same libraries."""
    frames = set()
    for pid in pids:
        try:
            frames |= resident_frames(pid)
        except OSError:
            continue
    if frames == {0}:
        return None  # without root, the kernel hides the frame numbers
    return len(frames) * PAGE / (1024 * 1024)


def read_line(pipe, timeout, what):
    ready, _, _ = select.select([pipe], [], [], timeout)
    if not ready:
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")
    line = pipe.readline()
    if not line:
        raise AssertionError(f"the watcher ended while waiting for {what}")
    return line.strip()


def one_run(program, map_watch, probe, settle, extra_env):
    root = tempfile.mkdtemp(prefix="tarrymark-footprint-")
    try:
        with VirtualDesktop() as desktop:
            session = ProgramSession(desktop, program, root)
            session.env.update(extra_env)
            session.env["LD_PRELOAD"] = probe
            watcher = subprocess.Popen([map_watch, WINDOW_TITLE], env=desktop.env,
                                       stdout=subprocess.PIPE, text=True)
            try:
                if read_line(watcher.stdout, 10, "the map watcher") != "watching":
                    raise AssertionError("the map watcher did not start")
                started = monotonic_us()
                session.start()
                mapped = read_line(watcher.stdout, 30, "the settings window to be mapped")
                shown_us = int(mapped.split()[1]) - started

                def pages_loaded():
                    session.require_running()
                    seen = {}
                    for uri, at in FINISHED.findall(session.output()):
                        for page in PAGES:
                            if uri.endswith("/" + page):
                                seen.setdefault(page, int(at))
                    return len(seen) == len(PAGES) and seen

                loaded = wait_until(pages_loaded, 30, "both pages to load")
                loaded_us = max(loaded.values()) - started
                time.sleep(settle)
                session.require_running()
                rows = pss_by_process(session.process.pid)
                alone = alone_mb(descendants(session.process.pid))
            finally:
                watcher.kill()
                watcher.wait()
                session.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return shown_us / 1000, loaded_us / 1000, rows, alone


def summary(label, values, unit):
    return (f"{label:<34} min {min(values):8.1f} {unit}   median {statistics.median(values):8.1f}"
            f" {unit}   ({len(values)} runs)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=5.0,
                        help="seconds between both pages loaded and the memory reading")
    parser.add_argument("--program", default=os.path.join("src", "main", "tarrymark"),
                        help="the program to measure, relative to the build folder")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the program, to weigh a knob")
    args = parser.parse_args()
    extra_env = dict(item.split("=", 1) for item in args.env)
    program = os.path.join(args.build, args.program)
    map_watch = os.path.join(args.build, "bench", "map_watch")
    probe = os.path.join(args.build, "bench", "load_probe.so")
    for path in (program, map_watch, probe):
        if not os.path.exists(path):
            sys.exit(f"no {path}: build the program, map_watch and load_probe first")

    shown, loaded, totals, alones, by_name = [], [], [], [], {}
    for run in range(1, args.runs + 1):
        shown_ms, loaded_ms, rows, alone = one_run(program, map_watch, os.path.abspath(probe),
                                            args.settle, extra_env)
        total = sum(pss for _, pss, _ in rows) / 1024
        names = {}
        for name, pss, private in rows:
            before = names.get(name, (0, 0))
            names[name] = (before[0] + pss / 1024, before[1] + private / 1024)
        for name, (pss, private) in names.items():
            by_name.setdefault(name, []).append(pss)
            by_name.setdefault(name + " private", []).append(private)
        parts = ", ".join(f"{name} {pss:.1f} (private {private:.1f})"
                          for name, (pss, private) in sorted(names.items()))
        print(f"run {run}: settings window shown {shown_ms:7.1f} ms, both pages loaded "
              f"{loaded_ms:7.1f} ms, PSS {total:6.1f} MB ({parts}), alone "
              f"{'?' if alone is None else f'{alone:.1f}'} MB", flush=True)
        if alone is not None:
            alones.append(alone)
        shown.append(shown_ms)
        loaded.append(loaded_ms)
        totals.append(total)

    print(summary("start to settings window shown", shown, "ms"))
    print(summary("start to both pages loaded", loaded, "ms"))
    print(summary("idle PSS, whole process tree", totals, "MB"))
    for name, values in sorted(by_name.items()):
        label = f"  private of {name[:-8]}" if name.endswith(" private") else f"  PSS of {name}"
        print(summary(label, values, "MB"))
    if alones:
        print(summary("idle memory of the tree alone", alones, "MB"))


if __name__ == "__main__":
    main()
