#include "os/winsys.h"

#include "os/clipboard.h"
#include "os/clock.h"
#include "os/dialog.h"
#include "os/ime/osime.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"
#include "platform/ime/ime.h"
#include "platform/window/window.h"

#include <cstdlib>
#include <cstring>
#include <map>

// The stand-in speaks the Windows codes; the input translation relies on it.
constexpr uint32_t s_sameCodes[][2] = {
    {WND_MSG_MOVE, OS_WM_MOVE},
    {WND_MSG_SIZE, OS_WM_SIZE},
    {WND_MSG_ACTIVATE, OS_WM_ACTIVATE},
    {WND_MSG_SETFOCUS, OS_WM_SETFOCUS},
    {WND_MSG_KILLFOCUS, OS_WM_KILLFOCUS},
    {WND_MSG_PAINT, OS_WIN_MSG_PAINT},
    {WND_MSG_CLOSE, OS_WM_CLOSE},
    {WND_MSG_QUIT, OS_WM_QUIT},
    {WND_MSG_ACTIVATEAPP, OS_WM_ACTIVATEAPP},
    {WND_MSG_KEYDOWN, OS_WM_KEYDOWN},
    {WND_MSG_KEYUP, OS_WM_KEYUP},
    {WND_MSG_CHAR, OS_WM_CHAR},
    {WND_MSG_SYSKEYDOWN, OS_WM_SYSKEYDOWN},
    {WND_MSG_SYSKEYUP, OS_WM_SYSKEYUP},
    {WND_MSG_TIMER, OS_WM_TIMER},
    {WND_MSG_MOUSEMOVE, OS_WM_MOUSEMOVE},
    {WND_MSG_LBUTTONDOWN, OS_WM_LBUTTONDOWN},
    {WND_MSG_LBUTTONUP, OS_WM_LBUTTONUP},
    {WND_MSG_LBUTTONDBLCLK, OS_WM_LBUTTONDBLCLK},
    {WND_MSG_RBUTTONDOWN, OS_WM_RBUTTONDOWN},
    {WND_MSG_RBUTTONUP, OS_WM_RBUTTONUP},
    {WND_MSG_RBUTTONDBLCLK, OS_WM_RBUTTONDBLCLK},
    {WND_MSG_MBUTTONDOWN, OS_WM_MBUTTONDOWN},
    {WND_MSG_MBUTTONUP, OS_WM_MBUTTONUP},
    {WND_MSG_MBUTTONDBLCLK, OS_WM_MBUTTONDBLCLK},
    {WND_MSG_MOUSEWHEEL, OS_WM_MOUSEWHEEL},
    {WND_MSG_XBUTTONDOWN, OS_WM_XBUTTONDOWN},
    {WND_MSG_XBUTTONUP, OS_WM_XBUTTONUP},
    {WND_MSG_XBUTTONDBLCLK, OS_WM_XBUTTONDBLCLK},
    {WND_MSG_CAPTURECHANGED, OS_WM_CAPTURECHANGED},
    {WND_MSG_MOUSELEAVE, OS_WM_MOUSELEAVE},
};
constexpr bool SameCodes() {
    for (const auto& pair : s_sameCodes)
        if (pair[0] != pair[1])
            return false;
    return true;
}
static_assert(SameCodes());

namespace {

struct WindowProcEntry {
    OsWindowProc proc;
    void* context;
};
// Touched only on the thread that owns the windows.
std::map<uintptr_t, WindowProcEntry> s_procs;
uintptr_t s_focus = 0; // the window that last gained the keyboard focus

OsWinMsg Convert(const WndMsg& m) {
    return OsWinMsg{m.window, m.message, m.wParam, m.lParam, TimeGetMs()};
}

void Destroy(uintptr_t window) {
    OsWindowDestroy(window);
}
void SetCapture(uintptr_t window) {
    WndSetCapture(window);
}
void ReleaseCapture() {
    WndReleaseCapture();
}
int TrackLeave(uintptr_t window) {
    return WndTrackMouseLeave(window);
}
int ClientToScreen(uintptr_t window, OsPoint* point) {
    WndPoint p = {point->x, point->y};
    if (!WndClientToScreen(window, &p))
        return 0;
    *point = {p.x, p.y};
    return 1;
}
int ScreenToClient(uintptr_t window, OsPoint* point) {
    WndPoint p = {point->x, point->y};
    if (!WndScreenToClient(window, &p))
        return 0;
    *point = {p.x, p.y};
    return 1;
}
int GetCursorPos(OsPoint* point) {
    WndPoint p;
    if (!WndGetCursorPos(&p))
        return 0;
    *point = {p.x, p.y};
    return 1;
}
int SetCursorPos(int32_t x, int32_t y) {
    return WndSetCursorPos(x, y);
}
void ShowCursor(int show) {
    WndShowCursor(show);
}
int GetClip(OsRect* rect) {
    WndRect r;
    if (!WndGetClipCursor(&r))
        return 0;
    *rect = {r.left, r.top, r.right, r.bottom};
    return 1;
}
uint32_t KeyState(uint32_t vk) {
    return WndGetKeyState(vk);
}
uint32_t AsyncKeyState(uint32_t vk) {
    return WndGetAsyncKeyState(vk);
}
// A synthesised key goes to the focused window as the keyboard would send it.
void KeyDown(uint32_t vk) {
    uint32_t count = 0;
    const WndKeyRow* rows = WndKeyTable(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].vk == vk && rows[i].extended) {
            const WndMsg down = {s_focus, WND_MSG_KEYDOWN, vk,
                                 OsWinMakeKeyLParam(rows[i].scan, true, false, false)};
            WndPostMessage(&down);
            const WndMsg up = {s_focus, WND_MSG_KEYUP, vk,
                               OsWinMakeKeyLParam(rows[i].scan, true, true, true)};
            WndPostMessage(&up);
            return;
        }
}
uint32_t FpuGet() {
    return OsFpuGetPrecision();
}
uint32_t FpuSet(uint32_t bits) {
    return OsFpuSetPrecision(bits);
}

// The system's clipboard through the stand-in, in UTF-8 there.
bool ClipboardGet(CArray<char16_t>* text) {
    const size_t bytes = WndGetClipboardText(nullptr, 0);
    if (!bytes || bytes >= MAX_ALLOC / 4)
        return false;
    char* utf8 = static_cast<char*>(MemAlloc(bytes + 1, 0, MEM_HERE));
    WndGetClipboardText(utf8, bytes + 1);
    // A UTF-8 text never needs more UTF-16 units than it has bytes.
    const unsigned capacity = unsigned(bytes) + 1;
    text->SetCount(capacity);
    const unsigned count = Utf8ToUtf16(text->Ptr(), utf8, capacity);
    text->SetCount(count);
    MemFree(utf8);
    return true;
}

bool ClipboardSet(const char16_t* text) {
    const unsigned bytes = StrLen(text) * 3 + 1;
    char* utf8 = static_cast<char*>(MemAlloc(bytes, 0, MEM_HERE));
    Utf16ToUtf8(utf8, text, bytes);
    const bool done = WndSetClipboardText(utf8);
    MemFree(utf8);
    return done;
}

constexpr ClipboardProcs s_systemClipboard = {
    .get = ClipboardGet,
    .set = ClipboardSet,
};

// The stand-in has no pop-up windows.
constexpr ImeWindowProcs s_imeWindow = {
    .peekMessage = OsWindowPeek,
    .getMessage = OsWindowGet,
    .getKeyState = KeyState,
    .isPopup = nullptr,
};

// A system input method's composition drives the text-services store the input-method layer
// keeps for the focused edit, as a text service does; with no edit focused (the store's
// document without the focus) nothing composes and typed text stays characters.
bool ComposeText(const char16_t* text) {
    return TsfGetFocus() == TSF_DOC_STORE && ImeSimTsfCompose(text, nullptr, 0);
}
void EndComposition() {
    ImeSimTsfEndComposition();
}
constexpr WndCompositionProcs s_composition = {.compose = ComposeText, .end = EndComposition};

constexpr OsInputWindowProcs s_windowProcs = {
    .peekMessage = OsWindowPeek,
    .getMessage = OsWindowGet,
    .dispatchMessage = OsWindowDispatch,
    .destroyWindow = Destroy,
    .setCapture = SetCapture,
    .releaseCapture = ReleaseCapture,
    .trackMouseLeave = TrackLeave,
    .clientToScreen = ClientToScreen,
    .screenToClient = ScreenToClient,
    .getCursorPos = GetCursorPos,
    .setCursorPos = SetCursorPos,
    .showCursor = ShowCursor,
    .getClipCursor = GetClip,
    .getKeyState = KeyState,
    .getAsyncKeyState = AsyncKeyState,
    .keyDown = KeyDown,
    .scanToChar = nullptr,
    .fpuGetPrecision = FpuGet,
    .fpuSetPrecision = FpuSet,
};

} // namespace

void OsWindowSetProc(uintptr_t window, OsWindowProc proc, void* context) {
    if (proc)
        s_procs[window] = WindowProcEntry{proc, context};
    else
        s_procs.erase(window);
}

void OsWindowDestroy(uintptr_t window) {
    if (!WndExists(window))
        return;
    auto it = s_procs.find(window);
    if (it != s_procs.end()) {
        const WindowProcEntry entry = it->second;
        const OsWinMsg msg = {window, OS_WIN_MSG_DESTROY, 0, 0, TimeGetMs()};
        entry.proc(entry.context, &msg);
        s_procs.erase(window);
    }
    WndDestroy(window);
}

const WndCompositionProcs* OsWindowCompositionProcs() {
    return &s_composition;
}

const OsInputWindowProcs* OsWindowInputProcs() {
    return &s_windowProcs;
}

void OsWindowInstallInput() {
    OsInputSetWindowProcs(&s_windowProcs);
}

bool OsWindowDisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = getenv(name);
        if (value && value[0])
            return true;
    }
    return false;
}

uint32_t OsWindowStart() {
    uint32_t backend = WND_BACKEND_NONE;
    // QV_HEADLESS skips the display back end, whose failed start would only cost time and
    // leave its library's allocations behind. So does a process with no display named: the
    // window library would find a back end that shows nothing and be drawn into for nothing.
    // A window library told its driver by name (SDL_VIDEODRIVER) is taken at its word.
    const char* headless = getenv("QV_HEADLESS");
    const bool wantDisplay =
        (!headless || !headless[0] || !strcmp(headless, "0")) && OsWindowDisplayNamed();
    if (wantDisplay && WndBackendBuilt(WND_BACKEND_SDL) && WndInit(WND_BACKEND_SDL)) {
        backend = WND_BACKEND_SDL;
        ClipboardInstall(&s_systemClipboard);
    } else if (WndInit(WND_BACKEND_HEADLESS)) {
        backend = WND_BACKEND_HEADLESS;
        LogMsg(LOG_INFO, "No display: running headless");
    }
    OsWindowInstallInput();
    ImeWindowInstall(&s_imeWindow);
    WndCompositionInstall(&s_composition);
    return backend;
}

void OsWindowStop() {
    WndCompositionInstall(nullptr);
    ImeWindowInstall(nullptr);
    OsInputSetWindowProcs(nullptr);
    ClipboardInstall(nullptr);
    s_procs.clear();
    s_focus = 0;
    WndShutdown();
}

int OsWindowPeek(OsWinMsg* msg) {
    WndMsg m;
    if (!WndPeekMessage(&m))
        return 0;
    *msg = Convert(m);
    return 1;
}

int OsWindowGet(OsWinMsg* msg) {
    WndMsg m;
    const int result = WndGetMessage(&m);
    *msg = Convert(m);
    if (m.message == WND_MSG_SETFOCUS)
        s_focus = m.window;
    else if (m.message == WND_MSG_KILLFOCUS && s_focus == m.window)
        s_focus = 0;
    return result;
}

void OsWindowDispatch(const OsWinMsg* msg) {
    if (!msg->window)
        return; // thread messages have no window procedure
    auto it = s_procs.find(msg->window);
    if (it != s_procs.end()) {
        const WindowProcEntry entry = it->second;
        entry.proc(entry.context, msg);
        return;
    }
    // Messages for windows that are gone are dropped, as the system drops them.
    if (!WndExists(msg->window))
        return;
    OsInputPost(msg->window, msg->message, msg->wParam, msg->lParam);
}

void OsWindowUseStandInClipboard() {
    ClipboardInstall(&s_systemClipboard);
}

void OsWindowResetForTest() {
    s_procs.clear();
    s_focus = 0;
}
