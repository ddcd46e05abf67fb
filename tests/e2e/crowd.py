#!/usr/bin/env python3
"""Processes that crowd the simulated event system: crowd.py SOCKET PROCESSES CONNECTIONS

Each process opens that many connections, one after the other, and keeps those that the layer
answers. Once all have tried, prints "served N" with the number kept in all, and holds them until
its standard input closes. It returns only after every process has ended, so that none of their
connections outlives it, also when it fails or is ended by a signal.
"""

import os
import signal
import socket
import sys

LINE = b'{"event":"key-up","keycode":3,"flags":0,"autorepeat":0}\n'
STOPS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


def hold_connections(path, count, ready, leave):
    held = []
    for _ in range(count):
        connection = socket.socket(socket.AF_UNIX)
        try:
            connection.connect(path)
            connection.settimeout(10)
            connection.sendall(LINE)
            # A refused connection is closed at once, without an answer.
            if connection.recv(256):
                held.append(connection)
                continue
        except OSError:
            pass
        connection.close()
    os.write(ready, f"{len(held)}\n".encode())
    os.read(leave, 1)


def run_process(path, count, ready_read, ready_write, leave_read, leave_write):
    """The body of one process; it never returns into the parent's code."""
    status = 1
    try:
        for number in STOPS:
            signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPS)
        os.close(leave_write)
        os.close(ready_read)
        hold_connections(path, count, ready_write, leave_read)
        status = 0
    finally:
        os._exit(status)


def end_processes(children, leave_write, released):
    """Lets the processes go, or ends them when the crowd did not finish its course, and waits
    until each has ended."""
    # A second signal must not cut the waiting short.
    for number in STOPS:
        signal.signal(number, signal.SIG_IGN)
    os.close(leave_write)
    if not released:
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for pid in children:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def on_signal(number, _frame):
    raise SystemExit(128 + number)


def main():
    path, processes, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    # The scenario's watchdog and its clean-up end the crowd with SIGTERM.
    for number in STOPS:
        signal.signal(number, on_signal)
    leave_read, leave_write = os.pipe()
    children = []
    released = False
    try:
        served = 0
        # One at a time, so that the count does not depend on which process came first.
        for _ in range(processes):
            ready_read, ready_write = os.pipe()
            # Held back until the process is on the list, so that a signal cannot leave it out.
            signal.pthread_sigmask(signal.SIG_BLOCK, STOPS)
            pid = os.fork()
            if pid == 0:
                run_process(path, count, ready_read, ready_write, leave_read, leave_write)
            children.append(pid)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPS)
            os.close(ready_write)
            served += int(os.read(ready_read, 32) or b"0")
            os.close(ready_read)
        print(f"served {served}", flush=True)
        sys.stdin.read()
        released = True
    finally:
        end_processes(children, leave_write, released)


if __name__ == "__main__":
    main()
