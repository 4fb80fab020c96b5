"""Whole sessions of the real qv against the servers' hostile mode (servers/hostile.py).

Each session follows the road of a player (log-in, character select, Play, the outpost, the
walk through the portal into the explorable area) while the servers bend what they send, drawn
from the session's seed. A session passes when the client neither crashes, trips an assertion,
reports a sanitizer fault or a leak, nor hangs: every step of the road either is reached or the
client shows the player a way on (a message box with its failure text, a reconnect offer, the
log-in screen or character select again), and the close button then ends qv with exit code 0.

    hostile_test.py                      the seeds of the test command (CTest e2e_hostile)
    hostile_test.py --seeds 1-200 [--step-seconds 90]
                                         a sweep: one line per seed, the failures at the end

A failing seed is replayed with `--seeds N`; the session's folder holds the servers' log, whose
"hostile" events say what was bent, and qv's standard error."""

import argparse
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_session import Session, SessionError, screen_matches, wait_until  # noqa: E402

# Seeds the test command plays, each bent at another step and done within about a minute (no
# wait on the client's own deadlines, a minute for a reply or a map): 64 the log-in refused
# with a code, 93 the authentication connection hung up under the log-in's result, 9 the
# player's own character created after another agent of its id (the game is left with its
# error text), the account's reply sent twice and a share of values at their extremes.
SEEDS = (64, 93, 9)
# The top right corner's close button, and character select's Play button.
CLOSE_BUTTON = (1011, 10)
PLAY_BUTTON = (931, 734)
# Lines of qv's log that tell the player was shown a way on.
WAYS_ON = ("UI: a message box is shown", "UI: reconnecting is offered",
           "UI: back to character select", "UI: the log-in screen is shown again")
# What a sanitizer writes when it finds a fault.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "ERROR: UndefinedBehaviorSanitizer")
ASSERTION_MARKS = ("Assertion failed:", "Assertion:", "qv log critical: ")
MISSING_SERVICE = "missing service: "


class Hang(Exception):
    pass


def ways_on(text):
    return sum(text.count(line) for line in WAYS_ON)


def reach(session, what, condition, seconds):
    """Waits until the step is reached (True) or the player has been shown a way on, now or
    at an earlier step (False); a step that neither reaches nor shows anything within the
    deadline is a hang."""
    end = time.monotonic() + seconds
    while True:
        if ways_on(session.stderr_text()):
            return False
        if condition():
            return True
        if session.qv.poll() is not None:
            raise SessionError("qv ended during %s (exit code %s)" % (what, session.qv.returncode))
        if time.monotonic() > end:
            raise Hang("%s: neither reached nor a way on shown in %.0f s" % (what, seconds))
        time.sleep(0.1)


def event_seen(session, match):
    return lambda: any(match(e) for e in session.server_events())


def game_connections(session, count):
    return lambda: len({e.get("conn") for e in session.server_events()
                        if e.get("server") == "game" and e.get("event") == "connect"}) >= count


def game_msg(msg_id, nth=1):
    def match_count(session):
        def check():
            conns = []
            for e in session.server_events():
                if e.get("server") == "game" and e.get("event") == "msg" and e.get("id") == msg_id \
                        and e.get("conn") not in conns:
                    conns.append(e.get("conn"))
            return len(conns) >= nth
        return check
    return match_count


def road(session, seconds):
    """The player's road; returns the last step reached ("explorable" for all of it)."""
    s = session
    account = s.manifest["account"]
    # The log-in screen as it first shows; a server that bends what it sends before the log-in
    # may change how it looks (a field or button that waits), so the player types anyway.
    try:
        if not reach(s, "the log-in screen",
                     lambda: screen_matches(s, s.screenshot(), "login"), 30):
            return "start"
    except Hang:
        pass
    s.type_text(account["email"])
    s.key("Tab")
    s.type_text(account["password"])
    s.key("Return")
    if not reach(s, "the log-in", event_seen(s, lambda e: e.get("server") == "auth"
                                            and e.get("id") == 56), seconds):
        return "log-in"
    # Character select asks for the account's offer once it shows.
    if not reach(s, "character select", event_seen(s, lambda e: e.get("server") == "auth"
                                                  and e.get("id") == 53), seconds):
        return "log-in"
    s.click(*PLAY_BUTTON)
    # Play asks for the game log-in; where the account's reply was bent, Play may be off and
    # nothing is asked: the player stays on character select and leaves from there.
    try:
        if not reach(s, "the game log-in", event_seen(s, lambda e: e.get("server") == "auth"
                                                     and e.get("id") == 41), 15):
            return "character select"
    except Hang:
        return "character select"
    if not reach(s, "the outpost", game_msg(0x90)(s), seconds):
        return "game log-in"
    s.xdotool("keydown", "w")
    try:
        # The client travels once the server orders it: a second game connection. A server
        # that orders nothing (its order dropped) leaves the player walking in the outpost,
        # from where the player leaves.
        try:
            if not reach(s, "the travel", game_connections(s, 2), seconds):
                return "outpost"
        except Hang:
            return "outpost"
        if not reach(s, "the explorable area", game_msg(0x90, 2)(s), seconds):
            return "travel"
    finally:
        s.xdotool("keyup", "w")
    return "explorable"


def leave(session, faults):
    """The player leaves: a message box shown is answered first (Return takes its button),
    as the box holds the screens under it; then the close button."""
    s = session
    for _ in range(3):
        if "UI: a message box is shown" in s.stderr_text():
            s.key("Return")
        s.click(*CLOSE_BUTTON)
        try:
            wait_until("qv to end after the close button", lambda: s.qv.poll() is not None,
                       timeout=20)
            return
        except SessionError:
            pass
    s.save(s.screenshot(), "not-ended")
    faults.append("qv did not end after the close button")


def faults_of(session):
    text = session.stderr_text()
    faults = [line for line in text.splitlines()
              if line.startswith(ASSERTION_MARKS) or MISSING_SERVICE in line
              or any(mark in line for mark in SANITIZER_MARKS)]
    report = os.path.join(session.dir, "data", "Quillvane", "Halcyra.log")
    if os.path.exists(report):
        faults.append("qv wrote a crash report: " + report)
    return faults


def play(seed, seconds):
    """One seeded session: (the last step reached, the faults found)."""
    s = Session("hostile-%d" % seed, server_args=["--no-played", "--hostile", str(seed)])
    s.qv_env = {"ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"}
    faults = []
    step = "start"
    try:
        s.start()
        try:
            step = road(s, seconds)
        except (Hang, SessionError) as e:
            faults.append(str(e))
            if s.qv.poll() is None:
                s.save(s.screenshot(), "hang")
        if s.qv.poll() is None:
            s.save(s.screenshot(), "end")
            leave(s, faults)
        if s.qv.poll() is not None and s.qv.returncode != 0:
            faults.append("exit code %d" % s.qv.returncode)
    finally:
        s.stop()
    faults += faults_of(s)
    return step, faults


class HostileTest(unittest.TestCase):
    def test_seeded_sessions(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                step, faults = play(seed, 45.0)
                self.assertEqual(faults, [], "seed %d (last step %s)" % (seed, step))


def seed_range(text):
    seeds = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        seeds += range(int(first), int(last or first) + 1)
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", default="")
    parser.add_argument("--step-seconds", type=float, default=90.0)
    args, rest = parser.parse_known_args()
    if not args.seeds:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
        return
    failed = {}
    for seed in seed_range(args.seeds):
        t0 = time.monotonic()
        step, faults = play(seed, args.step_seconds)
        print("seed %d: %s in %.0f s%s" % (seed, step, time.monotonic() - t0,
                                           "" if not faults else ": " + faults[0][:200]),
              flush=True)
        if faults:
            failed[seed] = faults
    print("%d failed: %s" % (len(failed), sorted(failed)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
