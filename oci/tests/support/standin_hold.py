"""Holds a stand-in at one point of its run until the test lets it go on.

STANDIN_HOLD names a pair of FIFOs that the test made, PATH.ready and
PATH.go. A stand-in that reaches its hold point while PATH.ready exists
writes its process id to PATH.ready, closes it, and then waits until PATH.go
has been opened for writing and closed again. The test removes PATH.ready
before it lets the stand-in go on, so that only the first run holds.
A stand-in that is never let go ends after some minutes, so that a test
that failed before it let go does not leave it waiting.
"""
import os
import signal

# Far beyond the time any test takes to let a stand-in go on.
HOLD_BOUND_SECONDS = 300


def hold():
    base = os.environ.get("STANDIN_HOLD")
    if not base or not os.path.exists(base + ".ready"):
        return
    with open(base + ".ready", "w", encoding="utf-8") as ready:
        ready.write(str(os.getpid()))
    signal.alarm(HOLD_BOUND_SECONDS)
    with open(base + ".go", "rb") as go:
        go.read()
    signal.alarm(0)
