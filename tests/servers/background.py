"""Runs a test server in the background for the length of a test run.

start() launches a command in a session of its own, records its pid in a state folder and waits
until the command has written its ports file; stop() ends it by that pid. A process that has ended
but waits for its reaper (init may reap late here) counts as stopped.
"""

import os
import signal
import subprocess
import sys
import time


def alive(pid):
    """True while the process runs; a zombie waiting for its reaper counts as gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def start(state, name, command, ports_file, seconds=20):
    """Starts `command` (which writes `ports_file` once it listens) and returns the file's text.
    Output goes to <state>/<name>.log, the pid to <state>/<name>.pid."""
    stop(state, name)
    os.makedirs(state, exist_ok=True)
    if os.path.exists(ports_file):
        os.remove(ports_file)
    log = open(os.path.join(state, name + ".log"), "w")
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                             start_new_session=True)
    with open(os.path.join(state, name + ".pid"), "w") as out:
        out.write("%d\n" % child.pid)
    until = time.monotonic() + seconds
    while not os.path.exists(ports_file):
        if child.poll() is not None or time.monotonic() > until:
            sys.exit("%s did not start; see %s" % (name, log.name))
        time.sleep(0.05)
    with open(ports_file) as ports:
        return ports.read()


def stop(state, name):
    """Ends the process started as `name`: SIGTERM, then SIGKILL after five seconds."""
    pid_file = os.path.join(state, name + ".pid")
    try:
        with open(pid_file) as text:
            pid = int(text.read())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        until = time.monotonic() + 5
        while alive(pid) and time.monotonic() < until:
            time.sleep(0.05)
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(pid_file)
