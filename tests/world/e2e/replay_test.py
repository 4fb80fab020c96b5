"""A whole session recorded with qv's event recorder (QV_RECORD) and replayed (QV_PLAYBACK).

The live run plays the loopback world: log-in, character select, Play, the outpost, a few steps,
a chat line, the close button. The replay then runs from the log, from the same data and
settings the live run started with, and ends by itself. Both runs must send the same messages
and end on the same screen.

The replay is offline for the game's own protocol: the authentication and game servers' bytes
come from the log (deciphered with the keys of the recorded connections), and the servers hear
nothing from the replay, which the test checks in their log. Downloads are the one live part of
a replay: the file client fetches what the session needs and the replay waits for the same
completions the live run saw, so the servers keep running for their file server.

What the client sends is read from its own log: every message that goes out on a message
connection logs a debug line with its channel, id and encoded size ("Message sent: ..."), live
or replayed (a replay has no socket, but it encodes and enciphers as the live run did). The two
runs' sequences of those lines must be equal. The replay's screens are its screen captures (the
"Capture" folder of its data folder: one picture per replayed frame); the last one is compared
with the live run's final screen."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
from e2e_session import (DEADLINE, Session, SessionError, log_in,  # noqa: E402
                         screen_matches, set_camera_distance, wait_until)

CLOSE_BUTTON = (1011, 10)
PLAY_BUTTON = (931, 734)
CHAT_LINE = "replayed hello"
SENT = re.compile(r"qv log debug: (Message sent: .*)$")
# A replay runs every recorded frame again, capturing each: on a busy machine it takes a few
# times as long as the live run did. The deadline grows with the live run, from this least.
REPLAY_DEADLINE = 2 * DEADLINE
REPLAY_SLOWER = 3.0


def sent_messages(text):
    return [m.group(1) for m in map(SENT.match, text.splitlines()) if m]


class RecordingSession(Session):
    """A session that records its events, and keeps a copy of the data and settings its qv
    started with (the archive already names the servers' port), which the replay starts from."""

    def __init__(self, name):
        super().__init__(name)
        self.recording = os.path.join(self.dir, "session.rec")
        self.pristine = os.path.join(self.dir, "pristine")

    def _start_qv(self):
        for folder in ("data", "config"):
            shutil.copytree(os.path.join(self.dir, folder), os.path.join(self.pristine, folder))
        os.environ["QV_RECORD"] = self.recording
        try:
            super()._start_qv()
        finally:
            del os.environ["QV_RECORD"]


class ReplayTest(unittest.TestCase):
    def setUp(self):
        self.live = RecordingSession(self.id().split(".")[-1])
        self.addCleanup(self.live.stop)
        self.live.start()
        self.account = self.live.manifest["account"]

    def enter_outpost(self):
        s = self.live
        log_in(s, self.account)
        s.wait_screen("character select", lambda p: screen_matches(s, p, "charselect"))
        s.click(*PLAY_BUTTON)
        s.wait_message("game", 0x90)
        s.wait_screen("outpost", lambda p: screen_matches(s, p, "outpost"))

    def close_live(self):
        """The screen the replay must end on (the last one before the close), then the close."""
        s = self.live
        # The outpost's other agents walk about: a few cells may keep changing, as the final
        # comparison allows.
        final = s.wait_screen("the screen at rest", lambda p: s.stable(p, moving=0.03))
        s.save(final, "live-final")
        s.click(*CLOSE_BUTTON)
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])
        self.live_seconds = time.monotonic() - s.launched
        return final

    def replay(self):
        """Runs qv on the recording from the live run's first data, with the servers gone;
        returns its standard error and its last screen capture."""
        live = self.live
        folder = os.path.join(live.dir, "replayed")
        for name in ("data", "config"):
            shutil.copytree(os.path.join(live.pristine, name), os.path.join(folder, name))
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime)
        os.chmod(folder, 0o700)
        os.chmod(runtime, 0o700)
        capture = os.path.join(folder, "data", "Quillvane", "Capture")
        os.makedirs(capture)
        env = dict(os.environ)
        env.pop("QV_HEADLESS", None)
        env.update({
            "DISPLAY": live.display,
            "QV_PLAYBACK": live.recording,
            "QV_LOOPBACK": os.path.join(live.dir, "loopback"),
            "QV_LOG_STDERR": "1",
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_RUNTIME_DIR": runtime,
            "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "detect_leaks=0:intercept_tls_get_addr=0"),
            "LSAN_OPTIONS": "suppressions=" + os.path.join(
                os.path.dirname(os.path.abspath(__file__)), "lsan.supp"),
        })
        stderr_path = os.path.join(folder, "qv.stderr")
        with open(stderr_path, "w") as err, open(os.path.join(folder, "qv.stdout"), "w") as out:
            qv = subprocess.Popen([live.program, "-windowed"], cwd=folder, env=env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                # One picture a replayed frame: only the newest few are kept meanwhile.
                end = time.monotonic() + max(REPLAY_DEADLINE,
                                             REPLAY_SLOWER * getattr(self, "live_seconds", 0))
                while qv.poll() is None:
                    if time.monotonic() > end:
                        raise SessionError("the replay did not end by itself")
                    self.prune(capture)
                    time.sleep(0.2)
            finally:
                if qv.poll() is None:
                    qv.kill()
                    qv.wait()
        with open(stderr_path, errors="replace") as f:
            text = f.read()
        self.assertEqual(qv.returncode, 0, text[-3000:])
        pictures = sorted(os.listdir(capture))
        self.assertTrue(pictures, "the replay captured no frame")
        last = Image.open(os.path.join(capture, pictures[-1])).convert("RGB")
        last.save(os.path.join(live.dir, "replayed-final.png"))
        return text, last

    @staticmethod
    def prune(capture, keep=3):
        pictures = sorted(os.listdir(capture))
        for name in pictures[:-keep]:
            try:
                os.remove(os.path.join(capture, name))
            except FileNotFoundError:
                pass

    def check_replay(self, final, wanted):
        """Replays the live run's recording and holds it against the live run: the same
        messages (among them the `wanted` ones), the same last screen, nothing heard by the
        authentication and game servers, no fault in either log."""
        live_text = self.live.stderr_text()
        # It holds the recorded connections' keys: the user's alone.
        self.assertEqual(os.stat(self.live.recording).st_mode & 0o777, 0o600)
        before = len(self.live.server_events())
        replayed_text, last = self.replay()
        # The game's own protocol is replayed from the log: the replay connects to neither the
        # authentication nor the game server. (Downloads are live, as the replay waits for
        # them: the file server stays.)
        contacts = [e for e in self.live.server_events()[before:] if e.get("server") != "file"]
        self.assertEqual(contacts, [])

        live_sent = sent_messages(live_text)
        for message in wanted:
            self.assertTrue(any(message in line for line in live_sent), message)
        self.assertEqual(sent_messages(replayed_text), live_sent)

        small = final.resize((64, 48), Image.BOX)
        values = list(ImageChops.difference(small, last.resize((64, 48), Image.BOX)).getdata())
        mean = sum(sum(v) for v in values) / (3.0 * len(values))
        outliers = sum(1 for v in values if max(v) > 48) / float(len(values))
        self.assertTrue(mean < 10.0 and outliers < 0.06,
                        "the replay ends on another screen (mean %.1f, %.0f%% of cells off)"
                        % (mean, outliers * 100))

        expected = e2e_session.load_expected_errors()
        for text in (live_text, replayed_text):
            faults = e2e_session.log_faults(text, expected) + [
                line for line in text.splitlines() if "Event log" in line]
            self.assertEqual(faults, [])
        for data in (self.live.dir, os.path.join(self.live.dir, "replayed")):
            report = os.path.join(data, "data", "Quillvane", "Halcyra.log")
            self.assertFalse(os.path.exists(report), "qv wrote a crash report: " + report)

    def test_a_recorded_session_replays_the_same(self):
        """Log-in, Play, a few steps in the outpost and a chat line, recorded, replay to their
        end without the servers: the same messages go out in the same order, and the replay's
        last frame shows the live run's final screen."""
        s = self.live
        self.enter_outpost()
        s.hold_key("w", 1.0)
        s.key("Return")
        s.type_text(CHAT_LINE)
        s.key("Return")
        s.wait_event("the chat line", lambda e: e.get("server") == "game"
                     and e.get("id") == 107 and e["fields"][1].endswith(CHAT_LINE))
        final = self.close_live()
        # The log-in, Play's game log-in, the map's readiness and the chat line.
        self.check_replay(final, ("channel 3, id 56,", "channel 3, id 41,",
                                  "channel 0, id 144,", "channel 0, id 107,"))

    def test_a_download_replays_from_the_file_server(self):
        """The player walks through the outpost's portal into the explorable area, whose files
        the archive lacks: the replay, from the same archive, fetches them again and waits for
        them where the live run did, and ends in the explorable area as the live run did."""
        s = self.live
        self.enter_outpost()
        explorable = s.manifest["maps"]["explorable"]
        s.xdotool("keydown", "w")
        try:
            s.wait_event("the travel order", lambda e: e.get("event") == "travel")
        finally:
            s.xdotool("keyup", "w")
        connect = s.wait_event(
            "the explorable area's game connection",
            lambda e: e.get("server") == "game" and e.get("event") == "connect"
            and e.get("mission") == explorable["mission"])
        s.wait_event("the explorable area ready", lambda e: e.get("server") == "game"
                     and e.get("conn") == connect["conn"] and e.get("id") == 0x90)
        live_requests = [e for e in s.server_events() if e.get("server") == "file"
                         and e.get("event") == "request"]
        set_camera_distance(s)
        # The download screen fades out after the ready message; on a loaded machine it can
        # hold still long enough to pass for the final screen.
        s.wait_screen("explorable", lambda p: screen_matches(s, p, "explorable"))
        final = self.close_live()
        before = len(s.server_events())
        # Both maps made ready, the second after the download.
        self.check_replay(final, ("channel 3, id 56,", "channel 0, id 144,"))
        replayed_requests = [e for e in s.server_events()[before:]
                             if e.get("server") == "file" and e.get("event") == "request"]
        wanted = set(s.manifest["explorable_files"])
        self.assertLessEqual(wanted, {f for e in live_requests for f in e["files"]})
        self.assertLessEqual(wanted, {f for e in replayed_requests for f in e["files"]})


if __name__ == "__main__":
    unittest.main(verbosity=2)
