#!/usr/bin/env python3
"""Processes that crowd the simulated event system: crowd.py SOCKET PROCESSES CONNECTIONS

Each process opens that many connections, one after the other, and keeps those that the layer
answers. Once all have tried, prints "served N" with the number kept in all, and holds them until
its standard input closes.
"""

import os
import socket
import sys

LINE = b'{"event":"key-up","keycode":3,"flags":0,"autorepeat":0}\n'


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


def main():
    path, processes, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    leave_read, leave_write = os.pipe()
    served = 0
    # One at a time, so that the count does not depend on which process came first.
    for _ in range(processes):
        ready_read, ready_write = os.pipe()
        if os.fork() == 0:
            os.close(leave_write)
            os.close(ready_read)
            hold_connections(path, count, ready_write, leave_read)
            os._exit(0)
        os.close(ready_write)
        served += int(os.read(ready_read, 32) or b"0")
        os.close(ready_read)
    print(f"served {served}", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
