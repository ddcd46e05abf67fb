#!/usr/bin/env python3
"""Runs one scenario of the real program on a private virtual desktop.

usage: run_program_test.py --program PATH --artifacts DIR [--sim-tool PATH] SCENARIO
A watchdog ends the scenario, the program and the desktop when it runs too long.
"""

import argparse
import shutil
import signal
import sys
import tempfile
import traceback

# Nothing of this driver is written into the source tree.
sys.dont_write_bytecode = True

import desktop as waits
from desktop import VirtualDesktop
from program_session import ProgramSession
import scenarios

WATCHDOG_SECONDS = 480
# Time for the steps between the waits: starting processes, clicks, screenshots.
STEPS_ALLOWANCE = 60


def on_watchdog(signum, frame):
    raise AssertionError(f"watchdog: the scenario ran longer than {WATCHDOG_SECONDS} s, in: "
                         f"{waits.current_step}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--sim-tool")
    parser.add_argument("scenario", choices=sorted(scenarios.ALL))
    args = parser.parse_args()

    waits.waits_allowed = WATCHDOG_SECONDS - STEPS_ALLOWANCE
    signal.signal(signal.SIGALRM, on_watchdog)
    signal.alarm(WATCHDOG_SECONDS)
    root = tempfile.mkdtemp(prefix="tarrymark-program-")
    session = None
    try:
        with VirtualDesktop() as desktop:
            session = ProgramSession(desktop, args.program, root)
            try:
                scenarios.ALL[args.scenario](session, scenarios.Artifacts(args.artifacts,
                                                                          args.scenario),
                                             args)
            finally:
                session.stop()
    except Exception:  # A failed check or a tool that broke: either fails the scenario.
        traceback.print_exc()
        if session is not None and session.process is not None:
            print("--- program output ---\n" + session.output(), file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        shutil.rmtree(root, ignore_errors=True)
    print(f"{args.scenario}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
