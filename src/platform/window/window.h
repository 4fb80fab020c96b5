// The game window and the plain windows, their input, the clipboard and message boxes.
// Windows come from a back end chosen at start-up: SDL2 when it was built and a display
// answers, else the headless one, whose messages are scripted (tests and headless runs).
// Input arrives as Windows-equivalent messages with physical keys given by set-1 scan code.
#pragma once

#include <cstddef>
#include <cstdint>

// Message codes, equal to the Windows ones (the OS layer relies on that).
enum WndMsgCode : uint32_t {
    WND_MSG_MOVE = 0x0003,
    WND_MSG_SIZE = 0x0005,
    WND_MSG_ACTIVATE = 0x0006,
    WND_MSG_SETFOCUS = 0x0007,
    WND_MSG_KILLFOCUS = 0x0008,
    WND_MSG_PAINT = 0x000F,
    WND_MSG_CLOSE = 0x0010,
    WND_MSG_QUIT = 0x0012,
    WND_MSG_ERASEBKGND = 0x0014,
    WND_MSG_ACTIVATEAPP = 0x001C,
    WND_MSG_SETCURSOR = 0x0020,
    WND_MSG_DISPLAYCHANGE = 0x007E,
    WND_MSG_NCHITTEST = 0x0084,
    WND_MSG_KEYDOWN = 0x0100,
    WND_MSG_KEYUP = 0x0101,
    WND_MSG_CHAR = 0x0102,
    WND_MSG_SYSKEYDOWN = 0x0104,
    WND_MSG_SYSKEYUP = 0x0105,
    WND_MSG_SYSCHAR = 0x0106, // a character typed with Alt
    WND_MSG_SYSCOMMAND = 0x0112,
    WND_MSG_TIMER = 0x0113,
    WND_MSG_MOUSEMOVE = 0x0200,
    WND_MSG_LBUTTONDOWN = 0x0201,
    WND_MSG_LBUTTONUP = 0x0202,
    WND_MSG_LBUTTONDBLCLK = 0x0203,
    WND_MSG_RBUTTONDOWN = 0x0204,
    WND_MSG_RBUTTONUP = 0x0205,
    WND_MSG_RBUTTONDBLCLK = 0x0206,
    WND_MSG_MBUTTONDOWN = 0x0207,
    WND_MSG_MBUTTONUP = 0x0208,
    WND_MSG_MBUTTONDBLCLK = 0x0209,
    WND_MSG_MOUSEWHEEL = 0x020A,
    WND_MSG_XBUTTONDOWN = 0x020B,
    WND_MSG_XBUTTONUP = 0x020C,
    WND_MSG_XBUTTONDBLCLK = 0x020D,
    WND_MSG_CAPTURECHANGED = 0x0215,
    WND_MSG_MOUSELEAVE = 0x02A3,
};

// WND_MSG_SYSCOMMAND requests (wParam; its low four bits are the system's own).
enum : uint32_t {
    WND_SC_MAXIMIZE = 0xF030, // the user asked to maximise the window
    WND_SC_KEYMENU = 0xF100,  // Alt with a key (lParam the character) or Alt alone (0)
};
// WND_MSG_SIZE wParam.
enum : uint32_t {
    WND_SIZE_RESTORED = 0,
    WND_SIZE_MINIMIZED = 1,
    WND_SIZE_MAXIMIZED = 2,
};

// One window message. Key messages: wParam is the virtual key of the user's layout, lParam
// holds the repeat count (bits 0-15), the set-1 scan code (16-23), the extended flag (24),
// the previous state (30) and the transition (31). Mouse messages: client pixels packed as
// signed halves of lParam, the wheel's in screen pixels with its delta (120 a notch) in the
// high half of wParam. WND_MSG_CHAR carries one UTF-16 code unit.
struct WndMsg {
    uintptr_t window; // 0 for a thread message such as WND_MSG_QUIT
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
};

struct WndPoint {
    int32_t x;
    int32_t y;
};
struct WndRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// --- Back ends ----------------------------------------------------------------------------

enum WndBackend : uint32_t {
    WND_BACKEND_NONE = 0,
    WND_BACKEND_HEADLESS = 1,
    WND_BACKEND_SDL = 2,
};

// Whether the back end was built into this program.
bool WndBackendBuilt(uint32_t backend);
// Starts a back end; false (and no back end) when it is not built or cannot start (SDL with
// no display). Any running back end is shut down first, with all its windows.
bool WndInit(uint32_t backend);
void WndShutdown();
uint32_t WndGetBackend();

// --- Windows ------------------------------------------------------------------------------

enum : uint32_t {
    WND_FLAG_CLOSABLE = 0x1,  // a close box
    WND_FLAG_RESIZABLE = 0x2, // the game window
    WND_FLAG_HIDDEN = 0x4,
    // Drawn into by a GL context (WndGlCreateContext); made without one where GL cannot be had.
    WND_FLAG_GL = 0x8,
};

struct WndCreateParams {
    const char* title; // UTF-8
    int32_t x, y;      // screen position of the client area
    int32_t width, height;
    uint32_t flags;
};

// The window's id (never 0), or 0 when it cannot be created.
uintptr_t WndCreate(const WndCreateParams* params);
// Destroys a window at once; unknown ids are ignored. No message follows.
void WndDestroy(uintptr_t window);
bool WndExists(uintptr_t window);

// The primary screen in screen pixels.
bool WndGetScreenRect(WndRect* rect);
// The display a window is on (most of its client area, else the nearest): 0 the primary, -1
// for an unknown window.
int32_t WndGetWindowDisplay(uintptr_t window);
// The client area in screen pixels.
bool WndGetClientRect(uintptr_t window, WndRect* rect);
bool WndSetClientPos(uintptr_t window, int32_t x, int32_t y);
bool WndIsMinimized(uintptr_t window);
// Shows or hides a window (one made with WND_FLAG_HIDDEN starts hidden).
void WndShow(uintptr_t window, bool show);
bool WndIsVisible(uintptr_t window);
void WndMinimize(uintptr_t window);
void WndRestore(uintptr_t window);
// Brings every window whose title is `title` (the first WND_TITLE_MATCH_BYTES bytes of both) to
// the front: restored when minimised and raised, when it is shown. Any thread: the
// request is carried out by the next message pump. False when no window has that title.
constexpr size_t WND_TITLE_MATCH_BYTES = 255;
bool WndBringToFront(const char* title);

// --- Placement, style and title -------------------------------------------------------

// A display's whole rectangle and its work area (without the desktop's panels), in screen
// pixels; display 0 is the primary. False for a display that is not there.
bool WndGetDisplayRects(int32_t display, WndRect* monitor, WndRect* work);
// How far the window's frame reaches beyond its client area on each side (left, top, right,
// bottom; the top holds the title bar). Zero margins without a frame.
bool WndGetFrameMargins(uintptr_t window, WndRect* margins);
bool WndSetClientSize(uintptr_t window, int32_t width, int32_t height);

enum : uint32_t {
    WND_STYLE_FRAMED = 0,     // title bar and borders, beside other windows
    WND_STYLE_PLAIN = 1,      // no frame, beside other windows
    WND_STYLE_FULLSCREEN = 2, // no frame, covering its display above every other window
};
// A full-screen window covers the display it is on; leaving full screen puts the window back
// where it was before.
bool WndSetStyle(uintptr_t window, uint32_t style);
bool WndSetTitle(uintptr_t window, const char* utf8);

// Shows a 24-bit top-down picture (blue, green, red bytes; rows of `stride` bytes) in the
// client area at (0, 0).
void WndPresent(uintptr_t window, const uint8_t* pixels, uint32_t width, uint32_t height,
                uint32_t stride);

// --- GL contexts on windows -------------------------------------------------------------

// A window made with WND_FLAG_GL can carry a GL context that draws into its client area and
// shows what it drew with a buffer swap. The calls belong to the window's thread. The headless
// back end has no GL: it makes no context.
// A core-profile context of at least the given version, drawing into the window and current on
// the calling thread; 0 when the window cannot have one.
uintptr_t WndGlCreateContext(uintptr_t window, uint32_t major, uint32_t minor);
// Unknown ids are ignored; the context is no longer current anywhere.
void WndGlDestroyContext(uintptr_t context);
// How the current context's swaps wait for the display: 1 for its vertical blank, 0 not at
// all. False when the driver does not offer the choice.
bool WndGlSetSwapInterval(int32_t interval);
// Shows what the current context drew into the window; false when the window is gone.
bool WndGlSwap(uintptr_t window);
// The size in pixels of what the window shows: its client area (0 x 0 while minimised).
bool WndGetDrawableSize(uintptr_t window, uint32_t* width, uint32_t* height);

// A repeating WND_MSG_TIMER (wParam = id) every `ms` milliseconds; setting an id again
// restarts it.
void WndSetTimer(uintptr_t window, uint32_t id, uint32_t ms);
void WndKillTimer(uintptr_t window, uint32_t id);

// --- Messages -----------------------------------------------------------------------------

// 1 with the next message left queued, 0 when none waits.
int WndPeekMessage(WndMsg* msg);
// Takes the next message, waiting for one; 0 when it is WND_MSG_QUIT. With nothing left to
// come (no back end), returns a WND_MSG_QUIT.
int WndGetMessage(WndMsg* msg);
// Queues a message; any thread.
void WndPostMessage(const WndMsg* msg);
void WndPostQuit(uint32_t exitCode);

// --- Mouse and keyboard -------------------------------------------------------------------

void WndSetCapture(uintptr_t window);
void WndReleaseCapture();
// Asks for one WND_MSG_MOUSELEAVE when the cursor next leaves the window; nonzero when one
// will come.
int WndTrackMouseLeave(uintptr_t window);
int WndClientToScreen(uintptr_t window, WndPoint* point);
int WndScreenToClient(uintptr_t window, WndPoint* point);
int WndGetCursorPos(WndPoint* point);
int WndSetCursorPos(int32_t x, int32_t y);
void WndShowCursor(int show);
// The cursor's picture: width x height ARGB words (0xAARRGGBB, top row first) with the hot
// spot in pixels from the top-left corner; null pixels give back the system's arrow. The
// picture is copied.
void WndSetCursorImage(const uint32_t* argb, uint32_t width, uint32_t height, int32_t hotX,
                       int32_t hotY);
// Confines the cursor to a rectangle of the window's client area; a null rectangle (or window)
// frees it. False when the window is gone.
bool WndClipCursor(uintptr_t window, const WndRect* client);
// The rectangle the cursor is confined to, in screen pixels: the clip, else the screen.
int WndGetClipCursor(WndRect* rect);
// By virtual key: bit 15 down, bit 0 toggled (Caps Lock, Num Lock), as the messages taken so
// far left it; the async form asks the keyboard now.
uint32_t WndGetKeyState(uint32_t vk);
uint32_t WndGetAsyncKeyState(uint32_t vk);
// Committed text arrives as WND_MSG_CHAR while text input is on.
void WndStartTextInput();
void WndStopTextInput();

// A system input method's composition goes to the input-method layer, which shows it in the
// focused edit. compose() replaces the running composition with the text (starting one) and
// answers false when nothing takes a composition now; end() ends it with its text committed.
// Null (the default) leaves compositions unseen: committed text still comes as characters.
// Installed by `os/winsys.cpp`; tests install their own.
struct WndCompositionProcs {
    bool (*compose)(const char16_t* text);
    void (*end)();
};
void WndCompositionInstall(const WndCompositionProcs* procs);
// From a back end, on the window's thread. The text being composed (UTF-8); an empty text
// ends the composition with nothing committed.
void WndFeedComposition(uintptr_t window, const char* utf8);
// Committed text (UTF-8): it ends a running composition, else it comes as one WND_MSG_CHAR
// per UTF-16 unit.
void WndFeedText(uintptr_t window, const char* utf8);

// --- System settings the game window changes while it is active ---------------------------

// The keyboard's sticky-keys settings, whose hot key (pressing Shift five times) the game
// switches off while it is active. Linux desktops have no such hot key that this program can
// see: both calls then answer false and change nothing.
enum : uint32_t {
    WND_STICKY_HOTKEYACTIVE = 0x4,
};
bool WndGetStickyKeys(uint32_t* flags);
bool WndSetStickyKeys(uint32_t flags);
// Puts the process back at its normal scheduling priority when the last game window goes.
void WndSetNormalPriority();

// --- Clipboard and message boxes ----------------------------------------------------------

bool WndSetClipboardText(const char* utf8);
// The clipboard text in UTF-8, terminated when capacity is not 0; returns the full length in
// bytes (a longer text is cut at a character boundary), 0 when there is none.
size_t WndGetClipboardText(char* out, size_t capacity);

enum : uint32_t {
    WND_MB_OK = 0x0,
    WND_MB_OKCANCEL = 0x1,
    WND_MB_YESNO = 0x4,
    WND_MB_ICONERROR = 0x10,
    WND_MB_ICONWARNING = 0x30,
    WND_MB_ICONINFORMATION = 0x40,
};
enum : int {
    WND_ID_OK = 1,
    WND_ID_CANCEL = 2,
    WND_ID_YES = 6,
    WND_ID_NO = 7,
};
// A modal message box; returns the button chosen. Headless: the scripted answer, else the
// first button.
int WndMessageBox(uintptr_t owner, const char* title, const char* text, uint32_t type);

// --- Physical keys ------------------------------------------------------------------------

// A key by its USB HID usage (keyboard page): its set-1 scan code, whether it sits behind an
// E0 prefix, and its virtual key in the US layout.
struct WndKeyRow {
    uint16_t usage;
    uint8_t scan;
    uint8_t extended;
    uint8_t vk;
};
// The row of a usage; false when the key has no set-1 code this program knows.
bool WndKeyFromUsage(uint32_t usage, WndKeyRow* row);
const WndKeyRow* WndKeyTable(uint32_t* count);

// --- Headless back end --------------------------------------------------------------------

struct WndHeadlessStats {
    uint32_t windows;   // windows that exist
    uint32_t presents;  // pictures shown
    uint32_t captures;  // WndSetCapture calls
    uint32_t releases;  // WndReleaseCapture calls
    int32_t cursorShow; // WndShowCursor count, 1 = visible
    uint32_t messageBoxes;
    uint32_t cursorImages; // WndSetCursorImage calls
    uint32_t cursorWidth;  // the cursor picture set last (0: the system's arrow)
    uint32_t cursorHeight;
    int32_t cursorHotX;
    int32_t cursorHotY;
    uint32_t normalPriority; // WndSetNormalPriority calls
    uint32_t raises;         // windows brought to the front
    uintptr_t raised;        // the window brought to the front last
    uint32_t pumps;          // times the platform's events were asked for
};
void WndHeadlessGetStats(WndHeadlessStats* stats);
// The answer of the next message boxes (0: the first button).
void WndHeadlessSetMessageBoxAnswer(int answer);
// The screen size of the headless back end (default 1024 x 768).
void WndHeadlessSetScreen(int32_t width, int32_t height);
// Displays beside the primary screen (at most 7), in screen pixels; none by default.
void WndHeadlessSetDisplays(const WndRect* rects, uint32_t count);
// The primary display's work area and the frame margins of framed windows. Without a window
// manager there is no panel and no frame: by default the work area is the screen and the
// margins are zero.
void WndHeadlessSetWorkArea(const WndRect& work);
void WndHeadlessSetFrameMargins(const WndRect& margins);
// Sticky keys as a desktop that has them would report (none by default: the calls fail).
void WndHeadlessSetStickyKeys(bool present, uint32_t flags);
// A window's style and title as last set; false for an unknown window.
bool WndHeadlessGetWindow(uintptr_t window, uint32_t* style, const char** title);
// The cursor picture's pixel at (x, y) as 0xAARRGGBB, or -1 outside it or with none.
int64_t WndHeadlessGetCursorPixel(uint32_t x, uint32_t y);
// The last picture shown in a window: its pixel at (x, y) as 0xRRGGBB, or -1.
int32_t WndHeadlessGetPixel(uintptr_t window, uint32_t x, uint32_t y);
