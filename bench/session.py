#!/usr/bin/python3
"""The program on the loopback world's game screen with a crowd of walking agents: its own
processor time per frame (the GL driver's threads left out; the driver's work on the game
thread still counts, and on the GL device perf's samples of the game thread give the client's
own share of it apart from the driver's), its resident memory, and the time from launch to
the log-in screen. Drives the real program on Xvfb through the end-to-end session
(tests/world/e2e), with input events, on each of two devices: the GL device (Mesa's software
renderer) and the checking device (GL hidden from the program, so that it draws nothing and
only its own work counts).

    QV_PROGRAM=build/opt/src/qv QV_WORLD_DIR=build/opt/tests/world/out bench/session.py [N...]

N: agent counts (default 10 100 500). Prints one line per device and count (the median of
QV_SESSION_REPS runs, default 3), then the targets. QV_SESSION_DEVICES=gl,check chooses the
devices; QV_SESSION_PERF=FILE records the sampled seconds with perf (FILE.<device>.N).

Then the window runs: the GL device on a display of each size of QV_SESSION_WINDOWS (default
1280x1024,1920x1080; empty: none) with WINDOW_AGENTS agents, once drawing into the game
window's own GL context ("window") and once with the window given no GL context (SDL's GL
libraries hidden from it), so that every frame is read back and copied into the window as
pixels ("copy"). Each prints the frames a second, the whole program's processor time (every
thread, the GL driver's among them) in cores, and the game thread's time a frame in the
device's Present (perf samples of that thread with their call chains; left out without perf).

The client paces its frames as it does for a player (the end-to-end sessions' frame cap is
not passed). Frames: with a crowd the game server asks the client for its frame time once a
second and the client answers with its renderer's frames of the last second (milliseconds a
frame); the client's processor time over the sampled seconds is divided by the frames they
held."""

import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "world", "e2e"))
import e2e_session  # noqa: E402
from e2e_session import Session  # noqa: E402

SCREEN = e2e_session.SCREEN

PLAY_BUTTON = (931, 734)
SAMPLE_SECONDS = 10.0
TICKS = os.sysconf("SC_CLK_TCK")
# Threads of Mesa's software renderer: the GL driver's work, not the client's.
DRIVER_THREADS = ("llvmpipe", "gallium", "gdrv")
FRAME_TIME_REPLY = 11  # the client's answer to the performance query: milliseconds a frame
# A GL dispatch library without a vendor: the program finds no GL and keeps the checking device.
DEVICES = {
    "gl": {},
    "check": {"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent/egl_vendor.json"},
}
# The window runs: a display of each size, the game thread's Present measured with perf.
WINDOW_DEVICES = {
    "window": {},
    "copy": {"SDL_OPENGL_LIBRARY": "/nonexistent/libGL.so.1",
             "SDL_VIDEO_GL_DRIVER": "/nonexistent/libGL.so.1",
             "SDL_VIDEO_EGL_DRIVER": "/nonexistent/libEGL.so.1"},
}
# The checking device's run hides GL, so the GL device's failure to find a display is expected.
CHECK_DEVICE_ERRORS = [(re.compile(r"GL device: no EGL display \(error 0x[0-9a-f]+\)"),
                        "the checking device's run hides GL from the program")]
WINDOW_AGENTS = 10
PRESENT_SECONDS = 4.0
PRESENT_SYMBOL = "CDevice::Present"
# Code of the GL driver on the game thread: Mesa's libraries, GL's dispatch and the
# rasteriser's compiled shaders (perf names them [JIT], or by the map the driver writes for
# them, perf-PID.map).
DRIVER_CODE = re.compile(r"\((/\S*/)?(swrast_dri|libgallium|[a-z0-9_]*_dri|libGLX_mesa|libEGL_mesa|"
                         r"libglapi|libLLVM|libGLdispatch|libGLX|libEGL|libGL)[.\w-]*\)|\[JIT\]|"
                         r"\(/tmp/perf-\d+\.map\)")
TARGET_MS_AT_100 = 1.0
TARGET_GL_OWN_MS_AT_100 = 2.0
TARGET_LOGIN_S = 0.5
TARGET_MIB = 256


def thread_ticks(pid):
    """{thread id: (name, ticks)} of the process's threads."""
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        threads[int(tid)] = (stat[stat.index("(") + 1:stat.rindex(")")],
                             int(fields[11]) + int(fields[12]))
    return threads


def thread_times(pid):
    """(client ticks, driver ticks) of the process's threads."""
    own = driver = 0
    for name, ticks in thread_ticks(pid).values():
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


def frame_times(session, start, end):
    """The client's frame times (ms) that the game server logged between two log times."""
    return [e["fields"][0] for e in session.server_events()
            if e.get("server") == "game" and e.get("event") == "msg"
            and e.get("id") == FRAME_TIME_REPLY and start <= e.get("t", 0) <= end
            and e.get("fields") and e["fields"][0] > 0]


def login_screen_seconds(session):
    """Seconds from launch to the first picture of the log-in screen (the end-to-end tests'
    reference; its scene behind keeps moving, so no picture stays the same). Pictures are
    taken one after another, each timed from before it was asked for."""
    deadline = time.monotonic() + e2e_session.DEADLINE
    while time.monotonic() < deadline:
        asked = time.monotonic()
        picture = session.screenshot()
        if e2e_session.screen_matches(session, picture, "login"):
            return asked - session.launched
        if session.qv.poll() is not None:
            break
    raise e2e_session.SessionError("no log-in screen")


def play_buttons():
    """Where Play on character select may be: laid out for the screen, it keeps its distance
    from the bottom-right corner; laid out for SCREEN in a larger window, it sits at the
    window's lower left."""
    dx, dy = e2e_session.SCREEN[0] - SCREEN[0], e2e_session.SCREEN[1] - SCREEN[1]
    spots = [(PLAY_BUTTON[0] + dx, PLAY_BUTTON[1] + dy)]
    if dx or dy:
        spots.append((PLAY_BUTTON[0], PLAY_BUTTON[1] + dy))
    return spots


def enter_outpost(s, drawn):
    """Logs in, plays the first character and waits for the outpost's first frame time."""
    if drawn and e2e_session.SCREEN == SCREEN:
        to_login = login_screen_seconds(s)
    else:
        # The checking device shows nothing to wait for; the references are of SCREEN's size.
        to_login = None
        time.sleep(3.0 if not drawn else 8.0)
    acct = s.manifest["account"]
    s.type_text(acct["email"])
    s.key("Tab")
    s.type_text(acct["password"])
    s.key("Return")
    s.wait_message("auth", 56)
    time.sleep(3.0)
    spots = play_buttons()
    for i, spot in enumerate(spots):
        s.click(*spot)
        try:
            entered = s.wait_message("game", 0x90,
                                     timeout=e2e_session.DEADLINE if i == len(spots) - 1 else 10.0)
            break
        except e2e_session.SessionError:
            if i == len(spots) - 1:
                raise
    # The map's files, models and the crowd settle; the first frame time comes.
    s.wait_event("the first frame time",
                 lambda e: e.get("event") == "msg" and e.get("id") == FRAME_TIME_REPLY
                 and e.get("t", 0) > entered.get("t", 0) + 4.0, timeout=60.0)
    return to_login


def frames_per_second(s, log_t0, seconds):
    time.sleep(1.5)  # the last second's answer
    ms = frame_times(s, log_t0, log_t0 + seconds + 1.5)
    if not ms:
        raise e2e_session.SessionError("the client reported no frame time")
    return sum(1000.0 / m for m in ms) / len(ms)


def thread_samples(tid, path):
    """perf's samples of the thread over PRESENT_SECONDS, each its call chain's text, or None
    without perf."""
    if not shutil.which("perf"):
        return None
    record = e2e_session.subprocess.run(
        ["perf", "record", "-q", "-F", "499", "--call-graph", "dwarf,16384", "-t", str(tid),
         "-o", path, "--", "sleep", str(PRESENT_SECONDS)],
        stdout=e2e_session.subprocess.DEVNULL, stderr=e2e_session.subprocess.DEVNULL)
    if record.returncode != 0:
        return None
    script = e2e_session.subprocess.run(["perf", "script", "-i", path],
                                        capture_output=True, text=True).stdout
    return [chunk for chunk in script.split("\n\n") if chunk.strip()]


def driver_share(tid, path):
    """The share of the game thread's samples that are the GL driver's work: a sample whose
    call chain passes through the driver's code (the kernel's work it asked for among them).
    A sample without a user-space chain counts as the client's."""
    samples = thread_samples(tid, path)
    if not samples:
        return None
    return sum(1 for chunk in samples if DRIVER_CODE.search(chunk)) / len(samples)


def game_thread(before, after):
    """The game thread: the busiest of the program's own threads between two thread_ticks."""
    spent = {tid: ticks - before[tid][1] for tid, (name, ticks) in after.items() if tid in before}
    return max((tid for tid in spent if not after[tid][0].startswith(DRIVER_THREADS)),
               key=lambda tid: spent[tid]), spent


def run(device, agents):
    s = Session("bench-session-%s-%d" % (device, agents), server_args=["--agents", str(agents)])
    s.qv_env.update(DEVICES[device])
    # The end-to-end sessions' cap of a few frames a second would charge every frame with the
    # work of a quarter second: the client paces its frames as it does for a player.
    s.frame_cap = None
    try:
        s.start()
        to_login = enter_outpost(s, device == "gl")
        pid = s.qv.pid
        log_t0 = s.server_events()[-1].get("t", 0)
        own0, drv0 = thread_times(pid)
        before = thread_ticks(pid)
        t0 = time.monotonic()
        profile = os.environ.get("QV_SESSION_PERF")  # a perf record of the sampled seconds
        if profile:
            e2e_session.subprocess.run(
                ["perf", "record", "-q", "-g", "-p", str(pid), "-o",
                 "%s.%s.%d" % (profile, device, agents), "--", "sleep", str(SAMPLE_SECONDS)],
                stdout=e2e_session.subprocess.DEVNULL, stderr=e2e_session.subprocess.DEVNULL)
        else:
            time.sleep(SAMPLE_SECONDS)
        own1, drv1 = thread_times(pid)
        after = thread_ticks(pid)
        seconds = time.monotonic() - t0
        resident = resident_mib(pid)
        fps = frames_per_second(s, log_t0, seconds)
        frames = fps * seconds
        own_ms = (own1 - own0) * 1000.0 / TICKS / frames
        drv_ms = (drv1 - drv0) * 1000.0 / TICKS / frames
        # The game thread, and on the GL device the part of it that is not the driver's.
        game, spent = game_thread(before, after)
        game_ms = spent[game] * 1000.0 / TICKS / frames
        share = driver_share(game, os.path.join(s.dir, "game.perf")) if device == "gl" else 0.0
        s.save(s.screenshot(), "game")
        expected = e2e_session.load_expected_errors()
        if device == "check":
            expected += CHECK_DEVICE_ERRORS
        faults = s.log_faults(expected)
        if faults:
            raise e2e_session.SessionError("qv's log: " + "; ".join(faults[:5]))
        return {"device": device, "agents": agents, "own_ms": own_ms, "driver_ms": drv_ms,
                "fps": fps, "resident": resident, "to_login": to_login, "game_ms": game_ms,
                "game_own_ms": None if share is None else game_ms * (1.0 - share)}
    finally:
        s.stop()


def present_share(tid, path):
    """The share of the thread's samples inside Present (perf, PRESENT_SECONDS), or None
    without perf."""
    samples = thread_samples(tid, path)
    if not samples:
        return None
    return sum(1 for chunk in samples if PRESENT_SYMBOL in chunk) / len(samples)


def run_window(device, size):
    e2e_session.SCREEN = size
    s = Session("bench-window-%s-%dx%d" % ((device,) + size),
                server_args=["--agents", str(WINDOW_AGENTS)], screen=size)
    s.qv_env.update(WINDOW_DEVICES[device])
    s.frame_cap = None
    try:
        s.start()
        enter_outpost(s, True)
        pid = s.qv.pid
        log_t0 = s.server_events()[-1].get("t", 0)
        before = thread_ticks(pid)
        t0 = time.monotonic()
        time.sleep(SAMPLE_SECONDS)
        after = thread_ticks(pid)
        seconds = time.monotonic() - t0
        fps = frames_per_second(s, log_t0, seconds)
        game, spent = game_thread(before, after)
        cores = sum(spent.values()) / TICKS / seconds
        game_ms = spent[game] * 1000.0 / TICKS / (fps * seconds)
        share = present_share(game, os.path.join(s.dir, "present.perf"))
        s.save(s.screenshot(), "game")
        faults = s.log_faults()
        if faults:
            raise e2e_session.SessionError("qv's log: " + "; ".join(faults[:5]))
        return {"fps": fps, "cores": cores, "game_ms": game_ms,
                "present_ms": None if share is None else share * game_ms}
    finally:
        s.stop()
        e2e_session.SCREEN = SCREEN


def main():
    counts = [int(a) for a in sys.argv[1:]] or [10, 100, 500]
    devices = os.environ.get("QV_SESSION_DEVICES", "check,gl").split(",")
    # A virtual machine's runs of one program differ by a quarter or more: each figure is the
    # median of QV_SESSION_REPS runs (default 3), the runs' spread beside it.
    reps = max(1, int(os.environ.get("QV_SESSION_REPS", "3")))
    results = []
    for device in devices:
        for n in counts:
            runs = sorted((run(device, n) for _ in range(reps)), key=lambda r: r["own_ms"])
            r = runs[len(runs) // 2]
            results.append(r)
            spread = "" if reps == 1 else " (median of %d runs: %.3f to %.3f)" % (
                reps, runs[0]["own_ms"], runs[-1]["own_ms"])
            login = "" if r["to_login"] is None else \
                ", launch to log-in screen %.2f s" % r["to_login"]
            own = "" if device != "gl" or r["game_own_ms"] is None else \
                ", the client's own %.3f" % r["game_own_ms"]
            print("session %-5s agents %4d: client %.3f ms a frame%s at %.0f frames/s "
                  "(GL driver threads %.3f; game thread %.3f%s), resident %.0f MiB%s"
                  % (device, n, r["own_ms"], spread, r["fps"], r["driver_ms"], r["game_ms"],
                     own, r["resident"], login), flush=True)
    # The targets: 1 ms a frame at 100 agents on the checking device, growing no faster than
    # the crowd to 500; 2 ms of the GL device's game thread outside the driver; under half a
    # second to the log-in screen; under 256 MiB resident.
    check = {r["agents"]: r["own_ms"] for r in results if r["device"] == "check"}
    verdicts = []
    if 100 in check:
        verdicts.append("client at 100 agents %.3f ms (target %.1f)"
                        % (check[100], TARGET_MS_AT_100))
    if 100 in check and 500 in check:
        verdicts.append("500 / 100 agents %.2f (linear: at most 5)" % (check[500] / check[100]))
    gl = {r["agents"]: r["game_own_ms"] for r in results if r["device"] == "gl"}
    if gl.get(100) is not None:
        verdicts.append("the client's own share of the GL device's game thread at 100 agents "
                        "%.3f ms (target %.1f)" % (gl[100], TARGET_GL_OWN_MS_AT_100))
    logins = [r["to_login"] for r in results if r["to_login"] is not None]
    if logins:
        verdicts.append("log-in screen %.2f s (target %.1f)" % (min(logins), TARGET_LOGIN_S))
    verdicts.append("resident at most %.0f MiB (target %d)"
                    % (max(r["resident"] for r in results), TARGET_MIB))
    print("session targets: " + "; ".join(verdicts), flush=True)
    sizes = os.environ.get("QV_SESSION_WINDOWS", "1280x1024,1920x1080")
    for size in [tuple(int(v) for v in w.split("x")) for w in sizes.split(",") if w]:
        for device in WINDOW_DEVICES:
            r = run_window(device, size)
            present = "" if r["present_ms"] is None else \
                ", Present %.2f ms a frame" % r["present_ms"]
            print("window %dx%d %-6s agents %d: %.1f frames/s, %.2f cores, game thread %.2f ms "
                  "a frame%s" % (size + (device, WINDOW_AGENTS, r["fps"], r["cores"],
                                         r["game_ms"], present)), flush=True)


if __name__ == "__main__":
    main()
