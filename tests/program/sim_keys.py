"""Cmd+Q sent to the simulated event system over its socket, as an application's process sends it.

The system takes the sender of a connection for the application in front, so a process started
from inside a bundle speaks for that bundle. Run as a script by such a process it presses Cmd+Q,
prints as a JSON line the answer and the milliseconds from sending the key-down to its answer,
keeps the key down until its standard input closes, then releases it and prints that answer:
    sim_keys.py SOCKET
Only the standard library is used: the interpreter that runs it may be a copy in a bundle.
"""

import json
import socket
import sys
import time

Q_KEY = 12
COMMAND_FLAG = 0x100000
# Far above the simulated tap's own timeout of 1 s, after which an event goes on unanswered by it.
ANSWER_TIMEOUT = 10


class EventConnection:
    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX)
        try:
            self.socket.connect(path)
        except OSError:
            self.socket.close()
            raise
        self.socket.settimeout(ANSWER_TIMEOUT)
        self.pending = b""

    def close(self):
        self.socket.close()

    def send_q(self, event):
        """Sends a Cmd+Q key-down or key-up and gives the answer: "passed" or "swallowed".

        Posted events that arrive meanwhile are not answers and are passed over.
        """
        line = {"event": event, "keycode": Q_KEY, "flags": COMMAND_FLAG, "autorepeat": 0}
        self.socket.sendall(json.dumps(line).encode() + b"\n")
        while True:
            while b"\n" not in self.pending:
                received = self.socket.recv(512)
                if not received:
                    raise ConnectionError("the simulated system closed the connection")
                self.pending += received
            text, self.pending = self.pending.split(b"\n", 1)
            message = json.loads(text)
            if "answer" in message:
                return message["answer"]


def press_until_told(path):
    """Presses Cmd+Q and says how it was answered; releases it once standard input closes."""
    connection = EventConnection(path)
    try:
        sent = time.monotonic()
        down = connection.send_q("key-down")
        latency_ms = (time.monotonic() - sent) * 1000
        print(json.dumps({"down": down, "latency_ms": latency_ms}), flush=True)
        sys.stdin.read()
        print(json.dumps({"up": connection.send_q("key-up")}), flush=True)
    finally:
        connection.close()


if __name__ == "__main__":
    press_until_told(sys.argv[1])
