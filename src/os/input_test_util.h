// A scripted game window for input tests: a message script that the pump takes from, a
// window procedure that files each message with OsInputPost, and a log of the window calls
// the input layer makes (capture, cursor, destroy).
#pragma once

#include "os/osinput.h"

#include <deque>
#include <map>
#include <vector>

// Stands in for the window system while input code is tested, with its state held in static
// members because the procedure table takes plain function pointers. A test fills the script with
// Push or PushKey, and code driven through s_osFakeWindowProcs then peeks, gets and dispatches
// each message. State carries over from one test to the next in the same process, so call Reset
// between tests.
struct OsFakeWindow {
    static inline std::deque<OsWinMsg> script;
    static inline std::vector<uintptr_t> destroyed;
    static inline int captures = 0;
    static inline int releases = 0;
    static inline int trackRequests = 0;
    static inline int trackResult = 1;
    static inline OsPoint cursor = {0, 0};
    static inline std::vector<OsPoint> cursorMoves;
    static inline int shown = 1; // ShowCursor count, 1 = visible
    static inline bool haveClip = true;
    static inline OsRect clip = {0, 0, 800, 600};
    static inline OsPoint clientOrigin = {0, 0}; // screen position of the client area
    static inline std::map<uint32_t, uint32_t> keyState;
    static inline std::map<uint32_t, uint32_t> asyncKeyState;
    static inline std::vector<uint32_t> synthesised;

    // Copies the front message but leaves it queued, so repeated peeks give the same one until Get
    // removes it.
    static int Peek(OsWinMsg* msg) {
        if (script.empty())
            return 0;
        *msg = script.front();
        return 1;
    }
    // Needs a non-empty script, as front() and pop_front() have no meaning on an empty deque; peek
    // first.
    static int Get(OsWinMsg* msg) {
        *msg = script.front();
        script.pop_front();
        // The quit message is still copied out and removed; only the result differs.
        return msg->message == OS_WM_QUIT ? 0 : 1;
    }
    // The game window's procedure files every message it receives.
    static void Dispatch(const OsWinMsg* msg) {
        if (msg->message != OS_WM_QUIT)
            OsInputPost(msg->window, msg->message, msg->wParam, msg->lParam);
    }
    static void Destroy(uintptr_t window) { destroyed.push_back(window); }
    static void SetCapture(uintptr_t) { ++captures; }
    static void ReleaseCapture() { ++releases; }
    static int Track(uintptr_t) {
        ++trackRequests;
        return trackResult;
    }
    // Converts in place: with clientOrigin {100, 50}, client point (10, 20) becomes (110, 70), and
    // ScreenToClient undoes it.
    static int ClientToScreen(uintptr_t, OsPoint* p) {
        p->x += clientOrigin.x;
        p->y += clientOrigin.y;
        return 1;
    }
    static int ScreenToClient(uintptr_t, OsPoint* p) {
        p->x -= clientOrigin.x;
        p->y -= clientOrigin.y;
        return 1;
    }
    static int GetCursorPos(OsPoint* p) {
        *p = cursor;
        return 1;
    }
    // Later GetCursorPos calls see the new position, but no mouse message is queued and the clip
    // rectangle is not applied.
    static int SetCursorPos(int32_t x, int32_t y) {
        cursor = {x, y};
        cursorMoves.push_back(cursor);
        return 1;
    }
    // Calls nest: two hides take the count from 1 to -1, and two shows are needed to restore it.
    static void ShowCursor(int show) { shown += show ? 1 : -1; }
    static int GetClip(OsRect* rect) {
        if (!haveClip)
            return 0;
        *rect = clip;
        return 1;
    }
    // The count test keeps a lookup of an unset key from inserting it. Pushed key messages do not
    // change this map; a test sets it itself.
    static uint32_t KeyState(uint32_t vk) { return keyState.count(vk) ? keyState[vk] : 0; }
    static uint32_t AsyncKeyState(uint32_t vk) {
        return asyncKeyState.count(vk) ? asyncKeyState[vk] : 0;
    }
    static void KeyDown(uint32_t vk) { synthesised.push_back(vk); }

    // Values here must match the member initialisers, and a new member needs its line here too.
    static void Reset() {
        script.clear();
        destroyed.clear();
        captures = releases = trackRequests = 0;
        trackResult = 1;
        cursor = {0, 0};
        cursorMoves.clear();
        shown = 1;
        haveClip = true;
        clip = {0, 0, 800, 600};
        clientOrigin = {0, 0};
        keyState.clear();
        asyncKeyState.clear();
        synthesised.clear();
    }

    static void Push(uint32_t message, uint32_t wParam, int32_t lParam, uintptr_t window = 7) {
        script.push_back(OsWinMsg{window, message, wParam, lParam, 0});
    }
    static void PushKey(uint32_t message, uint32_t vk, uint32_t scan, bool extended = false,
                        bool previous = false) {
        // A released key was down before, so a key-up forces the previous flag on: the defaults
        // pass false, false for a key-down and true, true for a key-up.
        const bool up = message == OS_WM_KEYUP || message == OS_WM_SYSKEYUP;
        Push(message, vk, OsWinMakeKeyLParam(scan, extended, previous || up, up));
    }
};

// Designated initialisers must keep the member order of OsInputWindowProcs.
inline constexpr OsInputWindowProcs s_osFakeWindowProcs = {
    .peekMessage = OsFakeWindow::Peek,
    .getMessage = OsFakeWindow::Get,
    .dispatchMessage = OsFakeWindow::Dispatch,
    .destroyWindow = OsFakeWindow::Destroy,
    .setCapture = OsFakeWindow::SetCapture,
    .releaseCapture = OsFakeWindow::ReleaseCapture,
    .trackMouseLeave = OsFakeWindow::Track,
    .clientToScreen = OsFakeWindow::ClientToScreen,
    .screenToClient = OsFakeWindow::ScreenToClient,
    .getCursorPos = OsFakeWindow::GetCursorPos,
    .setCursorPos = OsFakeWindow::SetCursorPos,
    .showCursor = OsFakeWindow::ShowCursor,
    .getClipCursor = OsFakeWindow::GetClip,
    .getKeyState = OsFakeWindow::KeyState,
    .getAsyncKeyState = OsFakeWindow::AsyncKeyState,
    .keyDown = OsFakeWindow::KeyDown,
    .scanToChar = nullptr,
    .fpuGetPrecision = nullptr,
    .fpuSetPrecision = nullptr,
};
