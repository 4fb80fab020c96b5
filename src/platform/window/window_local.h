// What a back end provides and what the common part gives it: the message queue, the key
// state and the mouse-leave requests.
#pragma once

#include "platform/window/window.h"

// The defaults are `nullptr`, `nullptr`.
struct WndBackendProcs {
    bool (*init)();
    void (*shutdown)();
    uintptr_t (*create)(const WndCreateParams* params);
    void (*destroy)(uintptr_t window);
    bool (*exists)(uintptr_t window);
    bool (*getScreenRect)(WndRect* rect);
    bool (*getClientRect)(uintptr_t window, WndRect* rect);
    bool (*setClientPos)(uintptr_t window, int32_t x, int32_t y);
    bool (*isMinimized)(uintptr_t window);
    void (*minimize)(uintptr_t window);
    void (*restore)(uintptr_t window);
    void (*present)(uintptr_t window, const uint8_t* pixels, uint32_t width, uint32_t height,
                    uint32_t stride);
    // Moves the platform's pending events into the queue.
    void (*pump)();
    // Waits up to `ms` for a platform event; false when the back end has no events of its
    // own (the common part then waits for posts and timers only).
    bool (*wait)(uint32_t ms);
    // The back end's millisecond clock, which drives the timers.
    uint32_t (*nowMs)();
    // With nothing queued and no platform events: moves the clock to `due` (headless).
    void (*skipTo)(uint32_t due);
    void (*setCapture)(uintptr_t window);
    void (*releaseCapture)();
    int (*getCursorPos)(WndPoint* point);
    int (*setCursorPos)(int32_t x, int32_t y);
    void (*showCursor)(int show);
    uint32_t (*asyncKeyState)(uint32_t vk);
    void (*textInput)(bool on);
    bool (*setClipboard)(const char* utf8);
    size_t (*getClipboard)(char* out, size_t capacity);
    int (*messageBox)(uintptr_t owner, const char* title, const char* text, uint32_t type);
    void (*setCursorImage)(const uint32_t* argb, uint32_t width, uint32_t height, int32_t hotX,
                           int32_t hotY);
    void (*show)(uintptr_t window, bool show);
    bool (*isVisible)(uintptr_t window);
    int32_t (*windowDisplay)(uintptr_t window); // -1 for an unknown window
    bool (*displayRects)(int32_t display, WndRect* monitor, WndRect* work);
    bool (*frameMargins)(uintptr_t window, WndRect* margins);
    bool (*setClientSize)(uintptr_t window, int32_t width, int32_t height);
    bool (*setStyle)(uintptr_t window, uint32_t style);
    bool (*setTitle)(uintptr_t window, const char* utf8);
    // A client rectangle of the window, or null to free the cursor.
    bool (*clipCursor)(uintptr_t window, const WndRect* client);
    // The clip in screen pixels; false when the cursor is free.
    bool (*getClip)(WndRect* screen);
    bool (*getStickyKeys)(uint32_t* flags);
    bool (*setStickyKeys)(uint32_t flags);
    void (*normalPriority)();
    // Puts a shown window above the others and gives it the input focus.
    void (*raise)(uintptr_t window);
    // GL contexts on windows (window.h); null in a back end without GL.
    uintptr_t (*glCreateContext)(uintptr_t window, uint32_t major, uint32_t minor);
    void (*glDestroyContext)(uintptr_t context);
    bool (*glSwapInterval)(int32_t interval);
    bool (*glSwap)(uintptr_t window);
    // The pixels the window's context draws into; null: the client area's size.
    bool (*drawableSize)(uintptr_t window, uint32_t* width, uint32_t* height);
};

extern const WndBackendProcs g_wndHeadless;
#ifdef QV_WINDOW_SDL
extern const WndBackendProcs g_wndSdl;
#endif

// Appends a message to the queue; any thread.
void WndQueuePush(const WndMsg& msg);
// Takes the mouse-leave request of a window: true when one was pending.
bool WndTakeLeaveRequest(uintptr_t window);
// Forgets what the common part holds of a destroyed window (timers, leave request).
void WndForgetWindow(uintptr_t window);
// The virtual key a keypad key gives with Num Lock off (the editing key), else the row's.
uint32_t WndKeypadVk(const WndKeyRow& row, bool numLock);
// Copies UTF-8 text into a caller's buffer, cut at a character boundary; returns the full
// length.
size_t WndCopyUtf8(const char* text, char* out, size_t capacity);

// Presses counted into double clicks by the time the input system stamped on each, not by when
// the game got round to reading it: a slow frame between the two presses of a double click must
// not split it. The second press of a button within WND_DOUBLE_CLICK_MS of the first and within
// WND_DOUBLE_CLICK_RADIUS pixels of it is a double click; the press after it starts again.
constexpr uint32_t WND_DOUBLE_CLICK_MS = 500;
constexpr int32_t WND_DOUBLE_CLICK_RADIUS = 32;
struct WndClickCounter {
    uint32_t button = 0, time = 0, clicks = 0;
    int32_t x = 0, y = 0;
    // True when this press completes a double click.
    bool Press(uint32_t button, uint32_t timeMs, int32_t x, int32_t y);
};

// When a back end whose every pump is a round trip to the display may leave it out: only when
// the back end can tell that nothing waits, the player has sent nothing for WND_ACTIVE_MS (events
// that come by other ways than the display, an input method's answers, follow a player's
// input), and the last pump is less than WND_QUIET_PUMP_MS old (the platform's own timed work,
// a delayed focus change, runs at the pumps).
constexpr uint32_t WND_QUIET_PUMP_MS = 100;
constexpr uint32_t WND_ACTIVE_MS = 250;
struct WndQuietPump {
    bool pumped = false; // pumped at least once
    uint32_t lastPump = 0, lastEvent = 0;
    bool hadEvent = false;
    // Whether to pump at `nowMs`; `nothingWaits`: the back end found nothing waiting.
    bool Due(uint32_t nowMs, bool nothingWaits) const;
    // A pump at `nowMs`, that brought events or not.
    void Pumped(uint32_t nowMs, bool events);
};
