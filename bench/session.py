#!/usr/bin/python3
"""The program on the loopback world's game screen with a crowd of walking agents: its
processor time per game step (60 a second) without the GL driver's own threads (the driver's
work on the game thread still counts: perf shows it apart), its resident memory, and the time
from launch to the log-in screen. Drives the real program on Xvfb through the end-to-end
session (tests/world/e2e), with input events, so it draws through the GL device; headless the
program stops at character select, which only input leaves.

    QV_PROGRAM=build/opt/src/qv QV_WORLD_DIR=build/opt/tests/world/out bench/session.py [N...]

N: agent counts (default 10 100 500). Prints one line per count. QV_SESSION_PERF=FILE records
the sampled seconds with perf (FILE.N)."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "world", "e2e"))
import e2e_session  # noqa: E402
from e2e_session import Session  # noqa: E402

PLAY_BUTTON = (931, 734)
STEPS_A_SECOND = 60
SAMPLE_SECONDS = 10.0
TICKS = os.sysconf("SC_CLK_TCK")
# Threads of Mesa's software renderer: the GL driver's work, not the client's.
DRIVER_THREADS = ("llvmpipe", "gallium", "gdrv")


class CrowdSession(Session):
    def __init__(self, name, agents):
        super().__init__(name)
        self.agents = agents

    def _start_servers(self):
        real = e2e_session.subprocess.Popen

        def popen(args, **kw):
            if args and args[-1] == "--stdin-eof":
                args = args + ["--agents", str(self.agents)]
            return real(args, **kw)
        e2e_session.subprocess.Popen = popen
        try:
            super()._start_servers()
        finally:
            e2e_session.subprocess.Popen = real


def thread_times(pid):
    """(client ticks, driver ticks) of the process's threads."""
    own = driver = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ticks = int(fields[11]) + int(fields[12])
        if name.startswith(DRIVER_THREADS):
            driver += ticks
        else:
            own += ticks
    return own, driver


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def logged_in_screen(session):
    """The log-in screen: the picture has stopped changing after start."""
    return session.wait_screen("log-in screen", session.stable)


def run(agents):
    s = CrowdSession("bench-session-%d" % agents, agents)
    try:
        launched = time.monotonic()
        s.start()
        s._stable = None
        logged_in_screen(s)
        # The screen is the log-in screen from the first picture that lasted 2.5 s.
        to_login = s._stable[1] - launched
        acct = s.manifest["account"]
        s.type_text(acct["email"])
        s.key("Tab")
        s.type_text(acct["password"])
        s.key("Return")
        s.wait_message("auth", 56)
        time.sleep(3.0)
        s.click(*PLAY_BUTTON)
        s.wait_message("game", 0x90)
        time.sleep(5.0)  # the map's files, models and the crowd settle
        pid = s.qv.pid
        own0, drv0 = thread_times(pid)
        t0 = time.monotonic()
        profile = os.environ.get("QV_SESSION_PERF")  # a perf record of the sampled seconds
        if profile:
            e2e_session.subprocess.run(
                ["perf", "record", "-q", "-g", "-p", str(pid), "-o",
                 "%s.%d" % (profile, agents), "--", "sleep", str(SAMPLE_SECONDS)],
                stdout=e2e_session.subprocess.DEVNULL, stderr=e2e_session.subprocess.DEVNULL)
        else:
            time.sleep(SAMPLE_SECONDS)
        own1, drv1 = thread_times(pid)
        seconds = time.monotonic() - t0
        steps = STEPS_A_SECOND * seconds
        own_ms = (own1 - own0) * 1000.0 / TICKS / steps
        drv_ms = (drv1 - drv0) * 1000.0 / TICKS / steps
        s.save(s.screenshot(), "game")
        print("agents %4d: client %.2f ms a step (driver %.2f), resident %.0f MiB, "
              "launch to log-in screen %.2f s" % (agents, own_ms, drv_ms, resident_mib(pid),
                                                   to_login), flush=True)
    finally:
        s.stop()


def main():
    counts = [int(a) for a in sys.argv[1:]] or [10, 100, 500]
    for n in counts:
        run(n)


if __name__ == "__main__":
    main()
