"""One end-to-end session: a private Xvfb display, the loopback world's servers and the real
`qv` on that display, driven with X input events (xdotool).

Everything a session makes (its copy of the archive, the servers' message log, qv's standard
error, screenshots and difference pictures) goes to one folder under QV_E2E_OUT. Every wait is on
a condition with a deadline; nothing sleeps a fixed time to let the program catch up."""

import json
import os
import select
import signal
import shutil
import struct
import subprocess
import time

from PIL import Image, ImageChops

import screencompare

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers", "world_servers.py")
REFERENCES = os.path.join(HERE, "references")

# The first words of every line a stand-in for an absent service logs (base/rtl/log.h).
MISSING_SERVICE = "missing service: "
# What a failed assertion writes on standard error (base/rtl/err.cpp, os/errdump).
ASSERTION_MARKS = ("Assertion failed:", "Assertion:")
# The display's size by default: the game window fills it (the client's default size).
SCREEN = (1024, 768)
# A reference's cells are blocks of about this many pixels a side (64 x 48 cells at 1024 x 768).
CELL = 16
# The error-level lines a session may log, each with its reason (expected_errors.txt).
EXPECTED_ERRORS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected_errors.txt")
ERROR_MARK = "qv log error: "
# While references are made, a screen is taken once it has held still this long (character
# select's camera settles on its place within it). In a map, the map's name shows still
# for 6 s (3 s after the entry, fading in and out over 2 s each): a map's screen waits longer.
REFERENCE_STILL = 2.5
IN_MAP_STILL = 7.0
PRE_GAME = ("login", "charselect", "create")
# A child that has not done what it was asked in this time has failed (as in the other tests
# that start a child).
DEADLINE = 60.0
# The frames a second qv draws at most (its -fps option): a session compares still screens,
# and every frame more costs the sanitizers' and the software rasteriser's time.
FRAME_CAP = 15


class SessionError(AssertionError):
    pass


def wait_until(what, condition, timeout=DEADLINE, interval=0.05):
    """Polls `condition` until it returns something true, which is returned."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise SessionError("timed out waiting for " + what)
        time.sleep(interval)


def read_xwd(data):
    """An xwd dump (ZPixmap, 24 or 32 bits a pixel) as an RGB picture."""
    fields = struct.unpack(">25I", data[:100])
    header, pixmap_format, depth, width, height = fields[0], fields[2], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    # A dump of a screen that has had a window of another size on it may come packed in 24 bits.
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth not in (24, 32):
        raise SessionError("unexpected xwd format %d/%d/%d" % (pixmap_format, depth, bits_per_pixel))
    at = header + colours * 12
    raw = data[at:at + bytes_per_line * height]
    if len(raw) != bytes_per_line * height:
        raise SessionError("short xwd dump")
    if bits_per_pixel == 24:
        mode = "BGR" if byte_order == 0 else "RGB"
    else:
        mode = "BGRX" if byte_order == 0 else "XRGB"
    return Image.frombytes("RGB", (width, height), raw, "raw", mode, bytes_per_line)


def load_expected_errors(path=EXPECTED_ERRORS):
    """The reviewed error lines: (pattern, reason) pairs. In the file, each pattern is a line
    `error: REGEX` (the whole text after "qv log error: " must match) after the comment lines
    (`# ...`) that give its reason; a pattern without a reason is refused."""
    import re
    entries, reason = [], []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                reason.append(line[1:].strip())
            elif line.startswith("error: "):
                if not reason:
                    raise SessionError("%s:%d: an expected error without its reason" % (path, number))
                entries.append((re.compile(line[len("error: "):]), " ".join(reason)))
            elif line.strip():
                raise SessionError("%s:%d: neither a reason nor a pattern" % (path, number))
            else:
                reason = []
    return entries


def log_faults(text, expected):
    faults = []
    for line in text.splitlines():
        if MISSING_SERVICE in line or line.startswith(ASSERTION_MARKS) \
                or line.startswith("qv log critical: "):
            faults.append(line)
        elif line.startswith(ERROR_MARK):
            words = line[len(ERROR_MARK):]
            if not any(pattern.fullmatch(words) for pattern, _ in expected):
                faults.append(line)
    return faults


class Session:
    """One client on the loopback world. `server_args` go to the servers' command line after
    the ones every session passes (`["--agents", "100"]`); `archive` names the world's archive
    that the client starts with."""

    def __init__(self, name, server_args=(), archive="client.dat", screen=SCREEN,
                 window_manager=False):
        # The player the servers play walks and talks at its own pace, and the explorable
        # area's roaming monsters walk theirs; a session checks its pictures without them
        # (first_hour_test.py plays with both, the fight scenario has its own monsters).
        self.server_args = list(server_args) or ["--no-played", "--no-roaming"]
        # The display's size, and whether a window manager (evilwm, a small stacking one)
        # manages the game window on it.
        self.screen = tuple(screen)
        self.window_manager = window_manager
        self.qv_env = {}  # more of qv's environment, over the session's own
        # qv's -fps cap; None leaves the frames to the client's own pacing (what a player gets).
        self.frame_cap = FRAME_CAP
        self.archive_name = archive
        self.program = os.environ["QV_PROGRAM"]
        self.world = os.environ["QV_WORLD_DIR"]
        self.dir = os.path.join(os.environ.get("QV_E2E_OUT", "/tmp/qv-e2e"), name)
        with open(os.path.join(self.world, "world.json")) as f:
            self.manifest = json.load(f)
        self.processes = []
        self.files = []
        self.xvfb = self.servers = self.qv = None
        self.display = None
        self.stderr_path = os.path.join(self.dir, "qv.stderr")
        self.log_path = os.path.join(self.dir, "servers.log")

    # ---- Start and stop ----

    def start(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        data = os.path.join(self.dir, "data", "Quillvane")
        os.makedirs(data)
        os.makedirs(os.path.join(self.dir, "config"))
        os.makedirs(os.path.join(self.dir, "runtime"))
        for folder in (self.dir, os.path.join(self.dir, "runtime")):
            os.chmod(folder, 0o700)
        self.archive = os.path.join(data, "Qv.dat")
        shutil.copyfile(os.path.join(self.world, self.archive_name), self.archive)
        self._start_display()
        self._start_servers()
        self._start_qv()

    def _start_display(self):
        # A display number no other session holds: Xvfb ends at once when its lock is taken.
        base = 100 + os.getpid() % 400
        for number in range(base, base + 50):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            xvfb = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % self.screen,
                 "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self._output("xvfb.log"))
            socket_path = "/tmp/.X11-unix/X%d" % number
            wait_until("Xvfb", lambda: os.path.exists(socket_path) or xvfb.poll() is not None)
            if xvfb.poll() is None:
                self.xvfb = xvfb
                self.processes.append(xvfb)
                self.display = ":%d" % number
                if self.window_manager:
                    self._start_window_manager()
                return
        raise SessionError("Xvfb did not start")

    def _start_window_manager(self):
        # Its default font is not among the display's: "fixed" always is.
        wm = subprocess.Popen(["evilwm", "-fn", "fixed"], env=dict(os.environ, DISPLAY=self.display),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=self._output("wm.log"))
        self.processes.append(wm)
        # A window manager announces itself on the root window once it manages the screen.
        wait_until("the window manager", lambda: wm.poll() is not None or "window id" in
                   self._xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
        if wm.poll() is not None:
            raise SessionError("the window manager ended at start")

    def _start_servers(self):
        self.servers = subprocess.Popen(
            ["/usr/bin/python3", SERVERS, "--world", self.world, "--client-archive", self.archive,
             "--client-config", os.path.join(self.dir, "loopback"), "--log", self.log_path,
             "--stdin-eof"] + self.server_args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self._output("servers.stderr"))
        self.processes.append(self.servers)
        ready, _, _ = select.select([self.servers.stdout], [], [], DEADLINE)
        line = self.servers.stdout.readline() if ready else b""
        if not line:
            raise SessionError("the servers did not start")
        self.ports = json.loads(line)

    def _start_qv(self):
        env = dict(os.environ)
        env.pop("QV_HEADLESS", None)
        env.update({
            "DISPLAY": self.display,
            "QV_LOOPBACK": os.path.join(self.dir, "loopback"),
            "QV_LOG_STDERR": "1",
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"),
            "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "detect_leaks=0:intercept_tls_get_addr=0"),
            "LSAN_OPTIONS": "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                           "lsan.supp"),
        })
        env.update(self.qv_env)
        self.launched = time.monotonic()  # for measurements of the program's start
        args = [self.program, "-windowed"]
        if self.frame_cap is not None:
            args.append("-fps=%d" % self.frame_cap)
        self.qv = subprocess.Popen(args,
                                   cwd=self.dir, env=env,
                                   stdin=subprocess.DEVNULL,
                                   stdout=self._output("qv.stdout"),
                                   stderr=self._output("qv.stderr"))
        self.processes.append(self.qv)
        wait_until("the game window", lambda: "the game window is open" in self.stderr_text()
                   or self.qv.poll() is not None)
        if self.qv.poll() is not None:
            raise SessionError("qv ended at start: " + self.stderr_text()[-2000:])

    def _output(self, name):
        f = open(os.path.join(self.dir, name), "w")
        self.files.append(f)
        return f

    def stop(self):
        """Ends whatever is still running, each by its own pid."""
        if self.servers and self.servers.stdin:
            try:
                self.servers.stdin.close()
            except OSError:
                pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.servers and self.servers.stdout:
            self.servers.stdout.close()
        for f in self.files:
            f.close()
        self.files = []

    # ---- What the program and the servers wrote ----

    def stdout_text(self):
        with open(os.path.join(self.dir, "qv.stdout"), errors="replace") as f:
            return f.read()

    def stderr_text(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def log_faults(self, expected=None):
        """Lines of qv's standard error that a sound session never shows: a missing service,
        an assertion, and an error-level or critical line that the reviewed list of expected
        errors does not name."""
        expected = load_expected_errors() if expected is None else expected
        return log_faults(self.stderr_text(), expected)

    def server_events(self):
        events = []
        if os.path.exists(self.log_path):
            with open(self.log_path) as f:
                for line in f:
                    if line.endswith("\n"):
                        events.append(json.loads(line))
        return events

    def wait_event(self, what, match, timeout=DEADLINE):
        """The first event the servers logged for which `match` is true."""
        def find():
            for event in self.server_events():
                if match(event):
                    return event
            if self.qv.poll() is not None:
                raise SessionError("qv ended while waiting for %s:\n%s"
                                   % (what, self.stderr_text()[-3000:]))
            return None
        return wait_until(what, find, timeout)

    def wait_message(self, server, message_id, timeout=DEADLINE, after=0.0):
        return self.wait_event(
            "%s message %d" % (server, message_id),
            lambda e: e.get("server") == server and e.get("event") == "msg"
            and e.get("id") == message_id and e.get("t", 0) >= after, timeout)

    # ---- Screen and input ----

    def screenshot(self):
        # xwd walks the root's windows; one that goes while it reads (a window made again, a
        # menu closed) fails that picture with BadWindow, and the next one is whole.
        for attempt in range(3):
            taken = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if taken.returncode == 0:
                return read_xwd(taken.stdout)
            time.sleep(0.1)
        raise SessionError("xwd failed: " + taken.stderr.decode(errors="replace")[-500:])

    def stable(self, picture, seconds=2.5, moving=0.0, boxes=()):
        """True once the screen has looked the same (scaled down) for `seconds`; with `moving`,
        that share of its cells may change (an agent that walks about, an idle animation), and
        cells inside `boxes` (shares of the picture, as screencompare.MOVING has them) never
        count."""
        small = picture.resize((64, 48), Image.BOX)
        for left, top, right, bottom in boxes:
            small.paste((0, 0, 0), (int(left * 64), int(top * 48), int(right * 64 + 0.999),
                                    int(bottom * 48 + 0.999)))
        now = time.monotonic()
        last = getattr(self, "_stable", None)
        # A blinking caret moves a cell a little; a screen being built moves many a lot.
        changed = 0 if last is None else sum(
            1 for v in ImageChops.difference(small, last[0]).getdata() if max(v) > 24)
        if last is None or changed > moving * 64 * 48:
            self._stable = (small, now)
            return False
        return now - last[1] >= seconds

    def _xprop(self, *args):
        return subprocess.run(["xprop", "-display", self.display] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout

    def game_window(self):
        """The game window's X id (the window that carries qv's process id)."""
        def find():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.qv.pid)],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 env=dict(os.environ, DISPLAY=self.display)).stdout.split()
            return out[0] if out else None
        return wait_until("the game window's id", find)

    def window_geometry(self):
        """The game window's client area on the screen: (x, y, width, height)."""
        # The window found may be gone a moment later (the program remade it): looked up again.
        out = wait_until("the game window's geometry", lambda: subprocess.run(
            ["xwininfo", "-display", self.display, "-id", self.game_window()],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout)
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def window_shot(self):
        """The game window's client area alone (under a window manager, without its frame)."""
        x, y, width, height = self.window_geometry()
        return self.screenshot().crop((x, y, x + width, y + height))

    def resize_window(self, width, height, at=None):
        """Asks (as a player dragging the frame would, through the window manager) for another
        size of the game window, and with `at` for its client area's place on the screen, and
        waits until the window has them."""
        # A window found while the program still makes its windows may be gone a moment later,
        # and a window manager that takes the window over after the request sets the size it
        # manages it with: the resize is asked again until the window keeps the size.
        asked = [0.0]

        def resized():
            geometry = self.window_geometry()
            # A window manager may land a moved window a pixel off the place asked for (the
            # frame's border): the place is kept to within that pixel.
            if geometry[2:] == (width, height) and (
                    at is None or all(abs(g - a) <= 1 for g, a in zip(geometry[:2], at))):
                return True
            if time.monotonic() - asked[0] > 2.0:
                asked[0] = time.monotonic()
                window = self.game_window()
                commands = [["windowsize", window, width, height]]
                if at is not None:
                    commands.append(["windowmove", window, at[0], at[1]])
                for command in commands:
                    subprocess.run(["xdotool"] + [str(c) for c in command],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, DISPLAY=self.display))
            return False
        wait_until("the game window at %d x %d" % (width, height), resized)

    def ready_for_reference(self, picture, reference, moving=0.0):
        """While references are being made: the screen has stopped changing and, for another
        reference than the last one made, differs from that one's screen (the screen before
        the awaited one is often still too: a log-in screen waiting for character select)."""
        boxes = screencompare.moving_boxes(reference)
        # Start-up and loading screens are mostly black, and on a busy machine they hold still
        # for as long as a finished screen does.
        if black_share(picture) > 0.5:
            self._stable = None
            return False
        pre_game = reference.split("@")[0].split("-")[0] in PRE_GAME
        # A blinking caret may change a cell or two. A map's screen has none, and its name over
        # the player changes only a cell or two as it fades: there, any change counts.
        if pre_game:
            moving = max(moving, 2.5 / (64 * 48))
        if not self.stable(picture, seconds=REFERENCE_STILL if pre_game else IN_MAP_STILL,
                           moving=moving, boxes=boxes):
            return False
        last = getattr(self, "_last_reference", None)
        if last is None or last[0] == reference or last[1].size != picture.size:
            return True
        # A confirmation box over character select covers well under a hundredth of the screen.
        return changed(last[1], picture, (0, 0) + picture.size, share=0.004)

    def save(self, picture, name):
        path = os.path.join(self.dir, name + ".png")
        picture.save(path)
        return path

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True,
                       env=dict(os.environ, DISPLAY=self.display))

    def type_text(self, text):
        self.xdotool("type", "--delay", 15, text)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def hold_key(self, key, seconds):
        self.xdotool("keydown", key)
        try:
            time.sleep(seconds)  # how long the key is held is the input itself
        finally:
            self.xdotool("keyup", key)

    def pointer(self):
        """Where the pointer is now: (x, y)."""
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True,
                             stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, DISPLAY=self.display)).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def click(self, x, y, button=1):
        # A synchronous move to where the pointer already is waits for a motion that never
        # comes (xdotool gives up after many seconds): a second click on one button then
        # stalls the session.
        if self.pointer() == (x, y):
            self.xdotool("click", button)
        else:
            self.xdotool("mousemove", "--sync", x, y, "click", button)

    def wait_screen(self, what, predicate, timeout=DEADLINE):
        """Screenshots until `predicate(picture)` holds; the last one is saved either way."""
        last = [None]

        def check():
            last[0] = self.screenshot()
            return predicate(last[0])
        try:
            wait_until(what, check, timeout, interval=0.2)
        finally:
            if last[0] is not None:
                self.save(last[0], "wait-" + what.replace(" ", "-"))
        return last[0]

    @staticmethod
    def reference_name(reference, size):
        """A reference of a screen or window of another size than the default one carries that
        size in its name."""
        if tuple(size) == SCREEN:
            return reference
        return "%s@%dx%d" % ((reference,) + tuple(size))

    def compare(self, picture, reference, box=None):
        """Compares the screen (or its box) with the reference kept in the repository
        (screencompare.py says how strictly). On failure the difference picture is written
        beside the screenshot."""
        base_name = reference
        reference = self.reference_name(reference, picture.size) if box is None else reference
        path = os.path.join(REFERENCES, reference + ".png")
        if box:
            picture = picture.crop(box)
        shot = self.save(picture, "screen-" + reference)
        if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
            # A box keeps the grid of the first references; a whole screen has cells of CELL
            # pixels.
            size = (64, 48) if box else (round(picture.width / CELL), round(picture.height / CELL))
            picture.resize(size, Image.BOX).save(path)
            self._last_reference = (base_name, picture)
            return
        if not os.path.exists(path):
            raise SessionError("no reference %s (QV_E2E_UPDATE_REFERENCES=1 makes it); screen: %s"
                               % (path, shot))
        expected = Image.open(path)
        result = screencompare.compare(picture, expected, screencompare.moving_boxes(reference))
        if not result.ok:
            diff_path = os.path.join(self.dir, "difference-" + reference + ".png")
            screencompare.difference_picture(picture, expected).save(diff_path)
            raise SessionError("the screen differs from %s (%s); screen %s, difference %s"
                               % (reference, result, shot, diff_path))


class ScenarioSession(Session):
    """A session whose servers play one of their scenarios (`--scenario NAME`), with the
    world's full archive as the client's when the scenario needs every file in place."""

    def __init__(self, name, scenario, archive="client.dat"):
        super().__init__(name, server_args=["--scenario", scenario], archive=archive)
        self.scenario = scenario

    def events(self, name):
        """The servers' events of one kind (their "event" member), in order."""
        return [e for e in self.server_events() if e.get("event") == name]

    def press(self, key):
        """One key pressed and released, as a player taps it."""
        self.xdotool("key", key)

# ---- More than one client, and the steps every session takes ----

SERVERS_DIR = os.path.join(HERE, "..", "servers")


class PeerSession(Session):
    """A second client of another session's servers: its own display, data and settings, and
    another account of the world (`other_accounts` in the manifest)."""

    def __init__(self, name, host, account):
        super().__init__(name)
        self.host, self.account = host, account
        self.log_path = host.log_path

    def _start_servers(self):
        import sys
        if SERVERS_DIR not in sys.path:
            sys.path.insert(0, SERVERS_DIR)
        import archive
        import social
        self.ports = self.host.ports
        archive.set_client_port(self.archive, self.ports["game"])
        social.write_account_config(os.path.join(self.dir, "loopback"), self.account,
                                    self.ports["auth"], self.ports["key_params"])


def portal_user_id(email):
    import hashlib
    return hashlib.sha1(("portal user " + email).encode()).digest()[:16].hex()


def log_in(session, account, login_reference="login"):
    """Waits for the log-in screen, types the account's e-mail and password and sends them;
    returns the servers' record of the log-in."""
    session.wait_screen("log-in screen", lambda p: screen_matches(session, p, login_reference))
    session.type_text(account["email"])
    session.key("Tab")
    session.type_text(account["password"])
    session.key("Return")
    user = portal_user_id(account["email"])
    login = session.wait_event("the log-in of " + account["email"],
                               lambda e: e.get("server") == "auth" and e.get("id") == 56
                               and e["fields"][1] == user)
    wait_charselect(session, login)
    return login


def wait_charselect(session, login):
    """Character select, once up, asks for the account's offer (53) on the connection that
    logged in (`login`, the servers' record of it): until then the log-in screen waits for the
    server, and holds still while it does."""
    session.wait_event("character select's offer query", lambda e: e.get("server") == "auth"
                       and e.get("id") == 53 and e.get("conn") == login["conn"]
                       and e.get("t", 0) >= login["t"])


def screen_matches(session, picture, reference, box=None):
    """True when the screen matches the reference; while references are being made, once the
    screen has stopped changing."""
    if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
        return session.ready_for_reference(picture.crop(box) if box else picture, reference)
    try:
        session.compare(picture, reference, box)
        return True
    except AssertionError:
        return False


# Over the sky of a map's screen, clear of windows and agents: where the wheel zooms the camera.
SKY = (512, 120)
WHEEL_IN, WHEEL_OUT = 4, 5
# A notch moves the camera 93.75 units; ten out reach the farthest (900) from any distance.
ZOOM_NOTCHES_OUT, ZOOM_NOTCHES_IN = 10, 5


def set_camera_distance(session):
    """Sets the camera's distance with the wheel: out to the farthest, then a fixed number of
    notches in. Walking without a click the camera creeps in by itself, so the distance a map
    shows depends on how long the walk took; a zoom of the player's stops that for good."""
    # The wheel reaches the camera once the map's view is up: the world is drawn behind the
    # loading screen's fade.
    session.wait_screen("the map drawn", lambda p: max(p.getpixel(SKY)) > 40)
    if session.pointer() != SKY:
        session.xdotool("mousemove", "--sync", *SKY)
    session.xdotool("click", "--repeat", ZOOM_NOTCHES_OUT, "--delay", 40, WHEEL_OUT)
    session.xdotool("click", "--repeat", ZOOM_NOTCHES_IN, "--delay", 40, WHEEL_IN)


def black_share(picture):
    """The share of the picture (scaled down) that nothing was drawn into."""
    values = list(picture.convert("RGB").resize((64, 48), Image.BOX).getdata())
    return sum(1 for v in values if max(v) < 12) / float(len(values))


def changed(before, after, box, threshold=48, share=0.01):
    """True when more than `share` of the box's pixels differ by more than `threshold` in a
    channel between two screenshots."""
    a, b = before.crop(box), after.crop(box)
    values = list(ImageChops.difference(a, b).getdata())
    return sum(1 for v in values if max(v) > threshold) > share * len(values)
