/*
 * Keeps one message queue, the timers, key states and window titles, and passes window, cursor,
 * clipboard and GL calls on to the back end that WndInit picked. Back-end events come in through
 * WndQueuePush, WndFeedText and WndFeedComposition; WndGetMessage takes queued messages in order,
 * makes timer messages when the queue is empty, and otherwise waits. Other threads may post
 * messages or ask for a window to come to the front, which Pump carries out later. The shared
 * s_wnd has a non-recursive lock, so Pump runs the back end's event pump with it released. Until
 * WndInit succeeds, no window can be made.
 */
#include "platform/window/window_local.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One repeating timer, known by window and id together. The due time is on the back end's
// millisecond clock, which wraps, so compare it by difference as Due does and not with a plain
// less-than.
struct WndTimer {
    uintptr_t window;
    uint32_t id;
    uint32_t interval;
    uint32_t due;
};

// Windows by title, kept here so that another thread can find one without the back end.
struct WndTitle {
    uintptr_t window;
    std::string title; // at most WND_TITLE_MATCH_BYTES bytes
};

// The lock guards the containers and the key table. It is also held around calls to the back end's
// nowMs, so nowMs must not call anything here that locks.
struct WndState {
    std::mutex lock;
    // Signalled after a message is pushed, after a front request and at shutdown; the waits in
    // WndGetMessage test for these conditions.
    std::condition_variable posted;
    std::deque<WndMsg> queue;
    std::vector<WndTimer> timers;
    // Windows waiting to hear that the mouse left, at most one entry for a window.
    std::vector<uintptr_t> leaveRequests;
    std::vector<WndTitle> titles;
    std::vector<uintptr_t> fronts; // windows to bring to the front at the next pump
    uint8_t keys[256] = {};        // bit 7 down, bit 0 toggled
    const WndBackendProcs* backend = nullptr;
    uint32_t backendId = WND_BACKEND_NONE;
    uintptr_t captured = 0;
    // The composition sink and whether a composition runs; the window's thread only.
    const WndCompositionProcs* composition = nullptr;
    bool composing = false;
};
WndState s_wnd;

// The signed difference keeps this right across the clock's wrap: now 5 and due 0xFFFFFFFE differ
// by 7, so the timer is due. It holds while the two times lie less than 2^31 ms, about 24 days,
// apart.
bool Due(uint32_t now, uint32_t due) {
    return int32_t(now - due) >= 0;
}

// The earliest timer, or null.
WndTimer* NextTimer() {
    // The result points into the timers vector, so it is good only while the lock is held and no
    // timer is added or removed. On equal due times the timer set first wins.
    WndTimer* next = nullptr;
    for (WndTimer& t : s_wnd.timers)
        if (!next || int32_t(t.due - next->due) < 0)
            next = &t;
    return next;
}

// Called with the lock held: a timer message when the earliest timer is due, as the system
// does it when nothing else waits.
bool DueTimerMessage(WndMsg* msg, bool take) {
    WndTimer* t = NextTimer();
    if (!t || !Due(s_wnd.backend->nowMs(), t->due))
        return false;
    *msg = WndMsg{t->window, WND_MSG_TIMER, t->id, 0};
    // The next due time counts from now, not from the old due time, so missed periods merge into
    // one message: a 100 ms timer due at 1000 and taken at 1250 is next due at 1350. Without take
    // the timer stays due and is reported again.
    if (take)
        t->due = s_wnd.backend->nowMs() + t->interval;
    return true;
}

// Called with the lock held, as a message is taken from the queue, so the key table matches what
// the program has read so far and not what has merely arrived.
void NoteKey(const WndMsg& msg) {
    const uint32_t vk = msg.wParam & 0xFF;
    switch (msg.message) {
    case WND_MSG_KEYDOWN:
    case WND_MSG_SYSKEYDOWN:
        // The toggle bit flips only when the key was up, so auto-repeat leaves it alone. From 0, a
        // press gives 0x81, a repeat 0x81, the release 0x01 and the next press 0x80.
        if (!(s_wnd.keys[vk] & 0x80))
            s_wnd.keys[vk] ^= 1;
        s_wnd.keys[vk] |= 0x80;
        break;
    case WND_MSG_KEYUP:
    case WND_MSG_SYSKEYUP:
        s_wnd.keys[vk] &= uint8_t(~0x80);
        break;
    default:
        break;
    }
}

// Stored and wanted titles are both cut here, so titles longer than the limit still compare equal
// when their first bytes agree. The title must not be null.
std::string MatchedTitle(const char* title) {
    return std::string(title, strnlen(title, WND_TITLE_MATCH_BYTES));
}

// Called with the lock held.
void NoteTitle(uintptr_t window, const char* title) {
    for (WndTitle& t : s_wnd.titles)
        if (t.window == window) {
            t.title = MatchedTitle(title);
            return;
        }
    s_wnd.titles.push_back(WndTitle{window, MatchedTitle(title)});
}

// The back end's events, then the front requests of other threads, on the pumping thread.
void Pump() {
    if (!s_wnd.backend)
        return;
    // The lock must be free here: the back end pushes its events through WndQueuePush, which takes
    // it.
    s_wnd.backend->pump();
    std::vector<uintptr_t> fronts;
    {
        std::lock_guard<std::mutex> hold(s_wnd.lock);
        // Taking the whole list at once lets the back end be called without the lock, and a
        // request that arrives meanwhile waits for the next pump.
        fronts.swap(s_wnd.fronts);
    }
    for (uintptr_t window : fronts) {
        // The window may have been destroyed between the request and this pump.
        if (!s_wnd.backend->exists(window))
            continue;
        // Some displays count a minimised window as hidden; it was shown all the same.
        const bool minimised = s_wnd.backend->isMinimized(window);
        if (!minimised && !s_wnd.backend->isVisible(window))
            continue;
        if (minimised)
            s_wnd.backend->restore(window);
        s_wnd.backend->raise(window);
    }
}

// Only a snapshot, since another thread may push right after; callers look at the queue again
// under the lock before they rely on it.
bool QueueEmpty() {
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    return s_wnd.queue.empty();
}

} // namespace

// --- Back ends ----------------------------------------------------------------------------

bool WndBackendBuilt(uint32_t backend) {
    switch (backend) {
    case WND_BACKEND_HEADLESS:
        return true;
    case WND_BACKEND_SDL:
#ifdef QV_WINDOW_SDL
        return true;
#else
        return false;
#endif
    default:
        return false;
    }
}

bool WndInit(uint32_t backend) {
    // The running back end goes first, even when the requested one turns out to be unknown or
    // fails to start; after a failure there is no back end at all.
    WndShutdown();
    const WndBackendProcs* procs = nullptr;
    if (backend == WND_BACKEND_HEADLESS)
        procs = &g_wndHeadless;
#ifdef QV_WINDOW_SDL
    if (backend == WND_BACKEND_SDL)
        procs = &g_wndSdl;
#endif
    if (!procs || !procs->init())
        return false;
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    s_wnd.backend = procs;
    s_wnd.backendId = backend;
    return true;
}

// Harmless with no back end running, as on the first WndInit. The installed composition sink is
// kept; only the running composition is dropped.
void WndShutdown() {
    if (s_wnd.backend)
        s_wnd.backend->shutdown();
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    s_wnd.backend = nullptr;
    s_wnd.backendId = WND_BACKEND_NONE;
    s_wnd.queue.clear();
    s_wnd.timers.clear();
    s_wnd.leaveRequests.clear();
    s_wnd.titles.clear();
    s_wnd.fronts.clear();
    s_wnd.captured = 0;
    s_wnd.composing = false;
    std::memset(s_wnd.keys, 0, sizeof(s_wnd.keys));
    // A WndGetMessage waiting without a timer wakes here, finds no back end and returns 0 with a
    // quit message.
    s_wnd.posted.notify_all();
}

// Read under the lock: a second copy's request asks from its listener thread.
uint32_t WndGetBackend() {
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    return s_wnd.backendId;
}

// --- Windows ------------------------------------------------------------------------------

uintptr_t WndCreate(const WndCreateParams* params) {
    if (!s_wnd.backend || !params || params->width <= 0 || params->height <= 0)
        return 0;
    const uintptr_t window = s_wnd.backend->create(params);
    if (window) {
        std::lock_guard<std::mutex> hold(s_wnd.lock);
        NoteTitle(window, params->title ? params->title : "");
    }
    return window;
}

void WndDestroy(uintptr_t window) {
    if (!s_wnd.backend || !window || !s_wnd.backend->exists(window))
        return;
    s_wnd.backend->destroy(window);
    // The back end's window goes first, then what is kept about it here. Messages already queued
    // for it stay in the queue.
    WndForgetWindow(window);
}

// False without a back end as well, so a caller that got true may use s_wnd.backend without a test
// of its own.
bool WndExists(uintptr_t window) {
    return s_wnd.backend && window && s_wnd.backend->exists(window);
}

bool WndGetScreenRect(WndRect* rect) {
    return s_wnd.backend && s_wnd.backend->getScreenRect(rect);
}

bool WndGetClientRect(uintptr_t window, WndRect* rect) {
    return WndExists(window) && s_wnd.backend->getClientRect(window, rect);
}

int32_t WndGetWindowDisplay(uintptr_t window) {
    return WndExists(window) ? s_wnd.backend->windowDisplay(window) : -1;
}

bool WndSetClientPos(uintptr_t window, int32_t x, int32_t y) {
    return WndExists(window) && s_wnd.backend->setClientPos(window, x, y);
}

bool WndGetDisplayRects(int32_t display, WndRect* monitor, WndRect* work) {
    // Only negative indices are refused here; whether the display exists is for the back end to
    // tell.
    return s_wnd.backend && display >= 0 && monitor && work &&
           s_wnd.backend->displayRects(display, monitor, work);
}

bool WndGetFrameMargins(uintptr_t window, WndRect* margins) {
    return WndExists(window) && margins && s_wnd.backend->frameMargins(window, margins);
}

bool WndSetClientSize(uintptr_t window, int32_t width, int32_t height) {
    return WndExists(window) && width > 0 && height > 0 &&
           s_wnd.backend->setClientSize(window, width, height);
}

bool WndSetStyle(uintptr_t window, uint32_t style) {
    return WndExists(window) && style <= WND_STYLE_FULLSCREEN &&
           s_wnd.backend->setStyle(window, style);
}

bool WndSetTitle(uintptr_t window, const char* utf8) {
    // The noted title changes only after the back end accepted the new one, so WndBringToFront
    // keeps matching the old title after a failure.
    if (!WndExists(window) || !s_wnd.backend->setTitle(window, utf8 ? utf8 : ""))
        return false;
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    NoteTitle(window, utf8 ? utf8 : "");
    return true;
}

bool WndIsMinimized(uintptr_t window) {
    return WndExists(window) && s_wnd.backend->isMinimized(window);
}

void WndShow(uintptr_t window, bool show) {
    if (WndExists(window))
        s_wnd.backend->show(window, show);
}

bool WndIsVisible(uintptr_t window) {
    return WndExists(window) && s_wnd.backend->isVisible(window);
}

void WndMinimize(uintptr_t window) {
    if (WndExists(window))
        s_wnd.backend->minimize(window);
}

void WndRestore(uintptr_t window) {
    if (WndExists(window))
        s_wnd.backend->restore(window);
}

// May be called from any thread, as it touches only the guarded lists. True means that a window of
// that title was found and the request noted, not that it is already in front.
bool WndBringToFront(const char* title) {
    if (!title)
        return false;
    const std::string wanted = MatchedTitle(title);
    {
        std::lock_guard<std::mutex> hold(s_wnd.lock);
        // Every window of that title: a hidden dialog of the same name must not take the
        // request from the game window.
        bool found = false;
        for (const WndTitle& t : s_wnd.titles) {
            if (t.title != wanted)
                continue;
            found = true;
            // A window asked for several times before the next pump is raised once.
            if (std::find(s_wnd.fronts.begin(), s_wnd.fronts.end(), t.window) == s_wnd.fronts.end())
                s_wnd.fronts.push_back(t.window);
        }
        if (!found)
            return false;
    }
    s_wnd.posted.notify_all();
    return true;
}

void WndPresent(uintptr_t window, const uint8_t* pixels, uint32_t width, uint32_t height,
                uint32_t stride) {
    // Pixels take three bytes each, so a row 101 pixels wide needs a stride of at least 303; a
    // padded 304 passes too.
    if (WndExists(window) && pixels && width && height && stride >= width * 3)
        s_wnd.backend->present(window, pixels, width, height, stride);
}

uintptr_t WndGlCreateContext(uintptr_t window, uint32_t major, uint32_t minor) {
    // A back end may leave its GL entries null; the call then fails as it does for an unknown
    // window.
    if (!WndExists(window) || !s_wnd.backend->glCreateContext)
        return 0;
    return s_wnd.backend->glCreateContext(window, major, minor);
}

void WndGlDestroyContext(uintptr_t context) {
    if (s_wnd.backend && s_wnd.backend->glDestroyContext && context)
        s_wnd.backend->glDestroyContext(context);
}

bool WndGlSetSwapInterval(int32_t interval) {
    return s_wnd.backend && s_wnd.backend->glSwapInterval &&
           s_wnd.backend->glSwapInterval(interval);
}

bool WndGlSwap(uintptr_t window) {
    return WndExists(window) && s_wnd.backend->glSwap && s_wnd.backend->glSwap(window);
}

bool WndGetDrawableSize(uintptr_t window, uint32_t* width, uint32_t* height) {
    if (!WndExists(window) || !width || !height)
        return false;
    // A minimised window succeeds with a size of 0 by 0, which a caller can tell from the false of
    // an unknown window.
    if (s_wnd.backend->isMinimized(window)) {
        *width = *height = 0;
        return true;
    }
    if (s_wnd.backend->drawableSize)
        return s_wnd.backend->drawableSize(window, width, height);
    // Without a drawableSize entry the client area stands for the drawable, with negative extents
    // taken as 0.
    WndRect rect;
    if (!s_wnd.backend->getClientRect(window, &rect))
        return false;
    *width = uint32_t(std::max(0, rect.right - rect.left));
    *height = uint32_t(std::max(0, rect.bottom - rect.top));
    return true;
}

void WndSetTimer(uintptr_t window, uint32_t id, uint32_t ms) {
    if (!WndExists(window))
        return;
    const uint32_t now = s_wnd.backend->nowMs();
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    // Setting a timer that exists restarts it with the new interval instead of adding a second
    // one.
    for (WndTimer& t : s_wnd.timers)
        if (t.window == window && t.id == id) {
            t.interval = ms;
            t.due = now + ms;
            return;
        }
    s_wnd.timers.push_back(WndTimer{window, id, ms, now + ms});
}

// Timer messages are made on demand and not queued, so no late one from this timer is left behind.
void WndKillTimer(uintptr_t window, uint32_t id) {
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    std::erase_if(s_wnd.timers,
                  [&](const WndTimer& t) { return t.window == window && t.id == id; });
}

void WndForgetWindow(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    std::erase_if(s_wnd.timers, [&](const WndTimer& t) { return t.window == window; });
    std::erase(s_wnd.leaveRequests, window);
    std::erase_if(s_wnd.titles, [&](const WndTitle& t) { return t.window == window; });
    std::erase(s_wnd.fronts, window);
    // No capture message is sent, as the window that would receive it is gone.
    if (s_wnd.captured == window)
        s_wnd.captured = 0;
}

// --- Messages -----------------------------------------------------------------------------

void WndQueuePush(const WndMsg& msg) {
    {
        // Never call this with the lock held: the mutex is not recursive. The block ends before
        // the notify, so a woken thread need not wait for the lock.
        std::lock_guard<std::mutex> hold(s_wnd.lock);
        s_wnd.queue.push_back(msg);
    }
    s_wnd.posted.notify_all();
}

void WndPostMessage(const WndMsg* msg) {
    if (msg)
        WndQueuePush(*msg);
}

void WndPostQuit(uint32_t exitCode) {
    // Quit takes its turn in the queue, so messages pushed earlier are still delivered before
    // WndGetMessage returns 0.
    WndQueuePush(WndMsg{0, WND_MSG_QUIT, exitCode, 0});
}

// Looks without taking: the message stays queued, a due timer stays due and the key table is
// unchanged, so repeated calls give the same message until WndGetMessage removes it. Quit counts
// as a message here and returns 1.
int WndPeekMessage(WndMsg* msg) {
    // A message already queued comes before whatever the back end has now: the back end is
    // asked (a round trip to the display) only once the queue has run dry.
    if (QueueEmpty())
        Pump();
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    if (!s_wnd.queue.empty()) {
        *msg = s_wnd.queue.front();
        return 1;
    }
    return s_wnd.backend && DueTimerMessage(msg, false) ? 1 : 0;
}

// Returns 0 for quit and 1 for any other message. The order is queued messages, then a due timer,
// then waiting; each wait leads back to the top, where the back end is pumped again.
int WndGetMessage(WndMsg* msg) {
    for (;;) {
        if (QueueEmpty())
            Pump();
        std::unique_lock<std::mutex> hold(s_wnd.lock);
        if (!s_wnd.queue.empty()) {
            *msg = s_wnd.queue.front();
            s_wnd.queue.pop_front();
            NoteKey(*msg);
            return msg->message == WND_MSG_QUIT ? 0 : 1;
        }
        // Nothing could bring further events, so a quit message ends the caller's loop.
        if (!s_wnd.backend) {
            *msg = WndMsg{0, WND_MSG_QUIT, 0, 0};
            return 0;
        }
        if (DueTimerMessage(msg, true))
            return 1;
        // What the wait needs is copied before unlocking, because another thread may then change
        // the timers and leave next dangling.
        const WndBackendProcs* backend = s_wnd.backend;
        const WndTimer* next = NextTimer();
        const bool haveTimer = next != nullptr;
        const uint32_t due = haveTimer ? next->due : 0;
        // A timer due at 1500 with the clock at 1380 gives 120; one that came due since the check
        // above gives a negative difference, held at 0.
        const uint32_t wait =
            haveTimer ? uint32_t(std::max(0, int32_t(due - backend->nowMs()))) : UINT32_MAX;
        hold.unlock();
        // Back ends with events of their own are polled, so that posts from other threads
        // are seen within a few milliseconds.
        if (backend->wait(std::min<uint32_t>(wait, 10)))
            continue;
        // A back end with skipTo gets the due time instead of a real wait, and the loop looks
        // again.
        if (haveTimer && backend->skipTo) {
            backend->skipTo(due);
            continue;
        }
        // A post may have come while the lock was free; the waits test their condition before
        // sleeping, so it is not missed.
        hold.lock();
        if (haveTimer)
            s_wnd.posted.wait_for(hold, std::chrono::milliseconds(wait),
                                  [] { return !s_wnd.queue.empty() || !s_wnd.fronts.empty(); });
        else
            s_wnd.posted.wait(hold, [] {
                return !s_wnd.queue.empty() || !s_wnd.fronts.empty() || !s_wnd.backend;
            });
    }
}

// --- Mouse and keyboard -------------------------------------------------------------------

// The window losing the capture is told, as the system tells it.
void WndSetCapture(uintptr_t window) {
    if (!WndExists(window))
        return;
    const uintptr_t previous = s_wnd.captured;
    s_wnd.captured = window;
    s_wnd.backend->setCapture(window);
    // Taking the capture again for the same window sends nothing.
    if (previous && previous != window)
        WndQueuePush(WndMsg{previous, WND_MSG_CAPTURECHANGED, 0, 0});
}

void WndReleaseCapture() {
    if (!s_wnd.backend)
        return;
    s_wnd.backend->releaseCapture();
    const uintptr_t previous = s_wnd.captured;
    s_wnd.captured = 0;
    // The message goes out only if a window held the capture, though the back end is told to
    // release it in either case.
    if (previous)
        WndQueuePush(WndMsg{previous, WND_MSG_CAPTURECHANGED, 0, 0});
}

// A request serves for one leave: the back end uses it up through WndTakeLeaveRequest, and the
// window must ask again to hear of the next.
int WndTrackMouseLeave(uintptr_t window) {
    if (!WndExists(window))
        return 0;
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    if (std::find(s_wnd.leaveRequests.begin(), s_wnd.leaveRequests.end(), window) ==
        s_wnd.leaveRequests.end())
        s_wnd.leaveRequests.push_back(window);
    return 1;
}

bool WndTakeLeaveRequest(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    auto it = std::find(s_wnd.leaveRequests.begin(), s_wnd.leaveRequests.end(), window);
    if (it == s_wnd.leaveRequests.end())
        return false;
    s_wnd.leaveRequests.erase(it);
    return true;
}

int WndClientToScreen(uintptr_t window, WndPoint* point) {
    WndRect rect;
    if (!point || !WndGetClientRect(window, &rect))
        return 0;
    // The client rectangle is in screen coordinates: with its corner at (200, 100), the point (5,
    // 7) becomes (205, 107). On failure the point is left as it was.
    point->x += rect.left;
    point->y += rect.top;
    return 1;
}

int WndScreenToClient(uintptr_t window, WndPoint* point) {
    WndRect rect;
    if (!point || !WndGetClientRect(window, &rect))
        return 0;
    point->x -= rect.left;
    point->y -= rect.top;
    return 1;
}

int WndGetCursorPos(WndPoint* point) {
    return s_wnd.backend && point ? s_wnd.backend->getCursorPos(point) : 0;
}

int WndSetCursorPos(int32_t x, int32_t y) {
    return s_wnd.backend ? s_wnd.backend->setCursorPos(x, y) : 0;
}

void WndShowCursor(int show) {
    if (s_wnd.backend)
        s_wnd.backend->showCursor(show);
}

void WndSetCursorImage(const uint32_t* argb, uint32_t width, uint32_t height, int32_t hotX,
                       int32_t hotY) {
    // A null picture passes whatever its size and asks for the default cursor; a real one must be
    // 1 to 256 pixels each way.
    if (argb && (!width || !height || width > 256 || height > 256))
        return;
    if (s_wnd.backend)
        s_wnd.backend->setCursorImage(argb, width, height, hotX, hotY);
}

bool WndClipCursor(uintptr_t window, const WndRect* client) {
    if (!s_wnd.backend)
        return false;
    // Either argument missing means freeing the cursor, passed on in one form so that back ends
    // need test only the rectangle.
    if (!window || !client)
        return s_wnd.backend->clipCursor(0, nullptr);
    return WndExists(window) && s_wnd.backend->clipCursor(window, client);
}

int WndGetClipCursor(WndRect* rect) {
    if (!rect || !s_wnd.backend)
        return 0;
    // With the cursor not confined, the answer is the whole screen.
    return s_wnd.backend->getClip(rect) || WndGetScreenRect(rect) ? 1 : 0;
}

bool WndGetStickyKeys(uint32_t* flags) {
    return s_wnd.backend && flags && s_wnd.backend->getStickyKeys(flags);
}

bool WndSetStickyKeys(uint32_t flags) {
    return s_wnd.backend && s_wnd.backend->setStickyKeys(flags);
}

void WndSetNormalPriority() {
    if (s_wnd.backend)
        s_wnd.backend->normalPriority();
}

uint32_t WndGetKeyState(uint32_t vk) {
    std::lock_guard<std::mutex> hold(s_wnd.lock);
    const uint8_t state = s_wnd.keys[vk & 0xFF];
    // Moves the stored bits to where the caller expects them: 0x81, down and toggled, becomes
    // 0x8001.
    return ((state & 0x80) ? 0x8000u : 0u) | (state & 1u);
}

uint32_t WndGetAsyncKeyState(uint32_t vk) {
    // Asks the back end for the state now, not the state as of the last message taken. The lock
    // stays free because a back end may fall back on WndGetKeyState, which takes it.
    return s_wnd.backend ? s_wnd.backend->asyncKeyState(vk & 0xFF) : 0;
}

void WndStartTextInput() {
    if (s_wnd.backend)
        s_wnd.backend->textInput(true);
}

void WndStopTextInput() {
    if (s_wnd.backend)
        s_wnd.backend->textInput(false);
}

namespace {

// UTF-8 to UTF-16; malformed sequences and stray bytes are skipped.
std::u16string Utf16Of(const char* utf8) {
    std::u16string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
    while (p && *p) {
        uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow. E2 82 AC has two: 0x02 grows to
        // 0x82 and then to 0x20AC.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            continue;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        // The terminating zero is no continuation byte, so a sequence cut short at the end never
        // reads past it. The byte that breaks a sequence is not consumed: E2 82 41 yields just the
        // letter A.
        for (; extra && (*p & 0xC0) == 0x80; --extra)
            c = c << 6 | (*p++ & 0x3F);
        if (extra || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            continue;
        if (c >= 0x10000) {
            // Above 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives 0xD83D
            // and 0xDE00.
            c -= 0x10000;
            out += char16_t(0xD800 | (c >> 10));
            out += char16_t(0xDC00 | (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

} // namespace

// Only the pointer is kept, so the table must outlive its use; null removes the sink.
void WndCompositionInstall(const WndCompositionProcs* procs) {
    s_wnd.composition = procs;
    s_wnd.composing = false;
}

void WndFeedComposition(uintptr_t, const char* utf8) {
    const WndCompositionProcs* sink = s_wnd.composition;
    if (!sink)
        return;
    const std::u16string text = Utf16Of(utf8);
    if (text.empty()) {
        // Cancelled: whatever was composed goes away.
        if (s_wnd.composing) {
            sink->compose(u"");
            sink->end();
            s_wnd.composing = false;
        }
        return;
    }
    // The sink gets the whole composed text each time. If it refuses, no composition counts as
    // running, and committed text arrives as characters.
    s_wnd.composing = sink->compose(text.c_str());
}

void WndFeedText(uintptr_t window, const char* utf8) {
    const std::u16string text = Utf16Of(utf8);
    const WndCompositionProcs* sink = s_wnd.composition;
    if (s_wnd.composing && sink) {
        s_wnd.composing = false;
        // The commit replaces the composition; when the edit has gone meanwhile, the text still
        // arrives as characters.
        if (sink->compose(text.c_str())) {
            sink->end();
            return;
        }
    }
    // A character outside the basic plane arrives as two messages, high surrogate first.
    for (const char16_t unit : text)
        WndQueuePush(WndMsg{window, WND_MSG_CHAR, uint32_t(unit), 1});
}

// --- Clipboard and message boxes ----------------------------------------------------------

bool WndSetClipboardText(const char* utf8) {
    return s_wnd.backend && utf8 && s_wnd.backend->setClipboard(utf8);
}

size_t WndGetClipboardText(char* out, size_t capacity) {
    // The buffer reads as an empty string even when there is no back end or no text.
    if (capacity)
        out[0] = 0;
    return s_wnd.backend ? s_wnd.backend->getClipboard(out, capacity) : 0;
}

// With nobody to ask, a yes/no box answers yes and the others OK.
int WndMessageBox(uintptr_t owner, const char* title, const char* text, uint32_t type) {
    if (!s_wnd.backend)
        return (type & 0xF) == WND_MB_YESNO ? WND_ID_YES : WND_ID_OK;
    return s_wnd.backend->messageBox(owner, title ? title : "", text ? text : "", type);
}

// Returns the full length of the text, so a result not below capacity means it was cut. With
// capacity 0 the buffer is not touched.
size_t WndCopyUtf8(const char* text, char* out, size_t capacity) {
    const size_t length = std::strlen(text);
    if (!capacity)
        return length;
    // One byte is kept for the terminator. Bytes 61 C3 A9 with capacity 3 start at n = 2, inside
    // the second character, and back off to 1, so only the first letter is copied.
    size_t n = std::min(length, capacity - 1);
    // Never cut inside a character: back off over continuation bytes.
    while (n < length && n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, text, n);
    out[n] = 0;
    return length;
}

// Tells whether the full pump is worth running. With nothing waiting it still runs the first time,
// after WND_QUIET_PUMP_MS without one, and for WND_ACTIVE_MS after the last event. A last pump at
// 0xFFFFFFF0 and a clock at 0x10 are 32 ms apart.
bool WndQuietPump::Due(uint32_t nowMs, bool nothingWaits) const {
    // Millisecond clocks wrap: ages are unsigned differences.
    return !nothingWaits || !pumped || nowMs - lastPump >= WND_QUIET_PUMP_MS ||
           (hadEvent && nowMs - lastEvent < WND_ACTIVE_MS);
}

// To be called after each pump that ran and not after a skipped one, or the quiet time would never
// grow to its limit.
void WndQuietPump::Pumped(uint32_t nowMs, bool events) {
    pumped = true;
    lastPump = nowMs;
    if (events) {
        hadEvent = true;
        lastEvent = nowMs;
    }
}

bool WndClickCounter::Press(uint32_t pressed, uint32_t timeMs, int32_t atX, int32_t atY) {
    // Times wrap; a press stamped before the last one is not its second click.
    const uint32_t since = timeMs - time;
    // Only a press that follows a first click can be a second, so four quick presses in one place
    // give false, true, false, true. The coordinates are widened to 64 bits so that the
    // subtraction cannot overflow.
    const bool second = clicks == 1 && pressed == button && since <= WND_DOUBLE_CLICK_MS &&
                        std::abs(int64_t(atX) - x) <= WND_DOUBLE_CLICK_RADIUS &&
                        std::abs(int64_t(atY) - y) <= WND_DOUBLE_CLICK_RADIUS;
    button = pressed;
    time = timeMs;
    x = atX;
    y = atY;
    clicks = second ? 2 : 1;
    return second;
}
