// The headless back end: windows are records, pictures are kept for inspection, input is
// whatever the program or a test posts, and timers run on a clock that jumps to the next
// timer whenever the program waits with nothing queued.
#include "platform/window/window_local.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct HeadlessWindow {
    WndRect client;
    WndRect windowed; // the client area before full screen
    uint32_t flags;
    uint32_t style;
    std::string title;
    bool minimized;
    bool visible;
    std::vector<uint8_t> picture; // 24-bit, tightly packed
    uint32_t pictureWidth;
    uint32_t pictureHeight;
};

// The whole state of the back end, shared by the procs and the WndHeadless calls. The lock is not
// recursive: code that holds it may call Find, HlDisplayOf and HlDisplayRectsLocked, which expect
// it to be held, but no function that takes it again. `now` is atomic because HlNow and HlSkipTo
// use it without the lock.
struct Headless {
    std::mutex lock;
    std::map<uintptr_t, HeadlessWindow> windows;
    // Ids start at 1 and only grow, so 0 can stand for no window in clipWindow, and an id is not
    // given out twice before the next HlInit.
    uintptr_t nextId = 1;
    WndHeadlessStats stats = {};
    WndRect screen = {0, 0, 1024, 768};
    std::vector<WndRect> displays; // beside the screen
    bool workSet = false;
    WndRect work = {};
    WndRect margins = {0, 0, 0, 0};
    bool stickyPresent = false;
    uint32_t sticky = 0;
    uintptr_t clipWindow = 0; // 0: the cursor is free
    WndRect clip = {};
    WndPoint cursor = {0, 0};
    std::string clipboard;
    std::vector<uint32_t> cursorImage;
    int answer = 0;
    std::atomic<uint32_t> now{0};
};
Headless s_hl;

// Puts the records back to their start values, so that one run does not see the windows, input or
// clock of the last. The screen size and the message box answer are left alone: values set before
// the start still hold.
bool HlInit() {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.windows.clear();
    s_hl.nextId = 1;
    s_hl.stats = WndHeadlessStats{};
    s_hl.stats.cursorShow = 1;
    s_hl.cursor = {0, 0};
    s_hl.cursorImage.clear();
    s_hl.displays.clear();
    s_hl.clipboard.clear();
    s_hl.now = 0;
    s_hl.workSet = false;
    s_hl.margins = {0, 0, 0, 0};
    s_hl.stickyPresent = false;
    s_hl.sticky = 0;
    s_hl.clipWindow = 0;
    return true;
}

// Only the window count is reset; the other counters can still be read after the shutdown.
void HlShutdown() {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.windows.clear();
    s_hl.stats.windows = 0;
}

// The caller must hold the lock. The pointer is good until that window is erased; adding or
// erasing others does not move it, as map entries stay in place.
HeadlessWindow* Find(uintptr_t window) {
    auto it = s_hl.windows.find(window);
    return it == s_hl.windows.end() ? nullptr : &it->second;
}

uintptr_t HlCreate(const WndCreateParams* params) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const uintptr_t id = s_hl.nextId++;
    // Value initialisation leaves the window not minimized and its picture 0 by 0, so
    // WndHeadlessGetPixel answers -1 until the first HlPresent.
    HeadlessWindow w{};
    w.client = {params->x, params->y, params->x + params->width, params->y + params->height};
    w.flags = params->flags;
    w.style = WND_STYLE_FRAMED;
    w.title = params->title ? params->title : "";
    w.visible = !(params->flags & WND_FLAG_HIDDEN);
    s_hl.windows.emplace(id, std::move(w));
    s_hl.stats.windows = uint32_t(s_hl.windows.size());
    return id;
}

void HlDestroy(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.windows.erase(window);
    s_hl.stats.windows = uint32_t(s_hl.windows.size());
    // A clip ends with its window, so clipWindow does not keep the id of an erased one.
    if (s_hl.clipWindow == window)
        s_hl.clipWindow = 0;
}

bool HlExists(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    return Find(window) != nullptr;
}

bool HlGetScreenRect(WndRect* rect) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    *rect = s_hl.screen;
    return true;
}

bool HlGetClientRect(uintptr_t window, WndRect* rect) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    if (!w)
        return false;
    *rect = w->client;
    return true;
}

bool HlSetClientPos(uintptr_t window, int32_t x, int32_t y) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    HeadlessWindow* w = Find(window);
    // In full screen the client area is the display's rectangle, so moves are refused until
    // HlSetStyle brings the windowed one back. Otherwise only the origin changes, and the width
    // and height carry over.
    if (!w || w->style == WND_STYLE_FULLSCREEN)
        return false;
    w->client = {x, y, x + (w->client.right - w->client.left),
                 y + (w->client.bottom - w->client.top)};
    return true;
}

bool HlIsMinimized(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    return w && w->minimized;
}

// The display holding the client area's centre, else the one nearest to it.
int32_t HlDisplayOf(const HeadlessWindow* w) {
    // Widened before the sum, since two large 32-bit coordinates could overflow.
    const int64_t cx = (int64_t(w->client.left) + w->client.right) / 2;
    const int64_t cy = (int64_t(w->client.top) + w->client.bottom) / 2;
    int32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (uint32_t i = 0; i <= s_hl.displays.size(); ++i) {
        const WndRect& r = i ? s_hl.displays[i - 1] : s_hl.screen;
        // Right and bottom edges lie outside a rectangle, so a distance past them counts from the
        // last pixel inside. For a screen 1024 wide, a centre at x 1023 gives dx 0, and one at
        // 1100 gives 1100 - 1024 + 1 = 77.
        const int64_t dx = cx < r.left ? r.left - cx : cx >= r.right ? cx - r.right + 1 : 0;
        const int64_t dy = cy < r.top ? r.top - cy : cy >= r.bottom ? cy - r.bottom + 1 : 0;
        const int64_t distance = dx * dx + dy * dy;
        // Strictly less, so a tie goes to the lower index, and the screen, index 0, wins over a
        // display at the same distance.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int32_t(i);
        }
    }
    return best;
}

int32_t HlWindowDisplay(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    return w ? HlDisplayOf(w) : -1;
}

// For callers that already hold the lock. Index 0 is the screen and index i is displays[i - 1], so
// with two extra displays 0 to 2 are valid. Only the screen can have a work area of its own;
// elsewhere it equals the monitor. On false neither rectangle is written.
bool HlDisplayRectsLocked(int32_t display, WndRect* monitor, WndRect* work) {
    if (display < 0 || size_t(display) > s_hl.displays.size())
        return false;
    *monitor = display ? s_hl.displays[size_t(display) - 1] : s_hl.screen;
    *work = *monitor;
    if (display == 0) {
        if (s_hl.workSet)
            *work = s_hl.work;
    }
    return true;
}

bool HlDisplayRects(int32_t display, WndRect* monitor, WndRect* work) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    return HlDisplayRectsLocked(display, monitor, work);
}

bool HlFrameMargins(uintptr_t window, WndRect* margins) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    if (!w)
        return false;
    *margins = w->style == WND_STYLE_FRAMED ? s_hl.margins : WndRect{0, 0, 0, 0};
    return true;
}

bool HlSetClientSize(uintptr_t window, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    HeadlessWindow* w = Find(window);
    if (!w || w->style == WND_STYLE_FULLSCREEN)
        return false;
    w->client.right = w->client.left + width;
    w->client.bottom = w->client.top + height;
    return true;
}

bool HlSetStyle(uintptr_t window, uint32_t style) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    HeadlessWindow* w = Find(window);
    if (!w)
        return false;
    if (style == WND_STYLE_FULLSCREEN && w->style != WND_STYLE_FULLSCREEN) {
        WndRect monitor, work;
        if (!HlDisplayRectsLocked(HlDisplayOf(w), &monitor, &work))
            return false;
        // Saved only on the way into full screen. Asking for full screen a second time skips this
        // branch; otherwise the display's rectangle would replace the windowed one, and leaving
        // full screen could not restore it.
        w->windowed = w->client;
        w->client = monitor;
    } else if (style != WND_STYLE_FULLSCREEN && w->style == WND_STYLE_FULLSCREEN) {
        w->client = w->windowed;
    }
    w->style = style;
    return true;
}

bool HlSetTitle(uintptr_t window, const char* utf8) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    HeadlessWindow* w = Find(window);
    if (!w)
        return false;
    w->title = utf8;
    return true;
}

bool HlClipCursor(uintptr_t window, const WndRect* client) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (!client) {
        s_hl.clipWindow = 0;
        return true;
    }
    if (!Find(window))
        return false;
    s_hl.clipWindow = window;
    // Kept relative to the client area and turned into screen coordinates by HlGetClip at each
    // call, so the clip follows a window that moves. With the client area at left 100, a clip left
    // of 10 reads back as 110.
    s_hl.clip = *client;
    return true;
}

bool HlGetClip(WndRect* screen) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = s_hl.clipWindow ? Find(s_hl.clipWindow) : nullptr;
    if (!w)
        return false;
    *screen = {w->client.left + s_hl.clip.left, w->client.top + s_hl.clip.top,
               w->client.left + s_hl.clip.right, w->client.top + s_hl.clip.bottom};
    return true;
}

bool HlGetStickyKeys(uint32_t* flags) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    // While the setting is marked absent, `flags` stays unwritten and callers must go by the
    // return value.
    if (s_hl.stickyPresent)
        *flags = s_hl.sticky;
    return s_hl.stickyPresent;
}

bool HlSetStickyKeys(uint32_t flags) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (s_hl.stickyPresent)
        s_hl.sticky = flags;
    return s_hl.stickyPresent;
}

void HlNormalPriority() {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    ++s_hl.stats.normalPriority;
}

void HlRaise(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (Find(window)) {
        ++s_hl.stats.raises;
        s_hl.stats.raised = window;
    }
}

void HlMinimize(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (HeadlessWindow* w = Find(window))
        w->minimized = true;
}

void HlRestore(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (HeadlessWindow* w = Find(window))
        w->minimized = false;
}

void HlShow(uintptr_t window, bool show) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (HeadlessWindow* w = Find(window))
        w->visible = show;
}

bool HlIsVisible(uintptr_t window) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    return w && w->visible;
}

void HlPresent(uintptr_t window, const uint8_t* pixels, uint32_t width, uint32_t height,
               uint32_t stride) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    HeadlessWindow* w = Find(window);
    if (!w)
        return;
    // Rows are packed without the padding that `stride` may include. With width 2 and stride 8,
    // row 1 is read from bytes 8 to 13 and stored at 6 to 11.
    w->picture.resize(size_t(width) * height * 3);
    for (uint32_t row = 0; row < height; ++row)
        std::copy(pixels + size_t(row) * stride, pixels + size_t(row) * stride + width * 3,
                  w->picture.begin() + ptrdiff_t(size_t(row) * width * 3));
    w->pictureWidth = width;
    w->pictureHeight = height;
    ++s_hl.stats.presents;
}

void HlPump() {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    ++s_hl.stats.pumps;
}

// Does not sleep: the clock here moves forward only through HlSkipTo, so waiting would bring no
// timer nearer.
bool HlWait(uint32_t) {
    return false;
}

uint32_t HlNow() {
    return s_hl.now.load();
}

void HlSkipTo(uint32_t due) {
    // The signed difference survives the wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10 is
    // 0x20, so the clock goes on, while a due time already past leaves it alone.
    if (int32_t(due - s_hl.now.load()) > 0)
        s_hl.now = due;
}

void HlSetCapture(uintptr_t) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    ++s_hl.stats.captures;
}

void HlReleaseCapture() {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    ++s_hl.stats.releases;
}

int HlGetCursorPos(WndPoint* point) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    *point = s_hl.cursor;
    return 1;
}

int HlSetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.cursor = {x, y};
    return 1;
}

void HlShowCursor(int show) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    // A running count that HlInit sets to 1: one hide takes it to 0, and unbalanced calls add up
    // rather than being lost.
    s_hl.stats.cursorShow += show ? 1 : -1;
}

void HlSetCursorImage(const uint32_t* argb, uint32_t width, uint32_t height, int32_t hotX,
                      int32_t hotY) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    ++s_hl.stats.cursorImages;
    // No image is stored as an empty one. The size must be 0 before the assign, which then reads
    // nothing through the null pointer, and WndHeadlessGetCursorPixel answers -1 everywhere.
    if (!argb)
        width = height = 0;
    s_hl.cursorImage.assign(argb, argb + size_t(width) * height);
    s_hl.stats.cursorWidth = width;
    s_hl.stats.cursorHeight = height;
    s_hl.stats.cursorHotX = argb ? hotX : 0;
    s_hl.stats.cursorHotY = argb ? hotY : 0;
}

uint32_t HlAsyncKeyState(uint32_t vk) {
    return WndGetKeyState(vk) & 0x8000;
}

void HlTextInput(bool) {}

bool HlSetClipboard(const char* utf8) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.clipboard = utf8;
    return true;
}

size_t HlGetClipboard(char* out, size_t capacity) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    return WndCopyUtf8(s_hl.clipboard.c_str(), out, capacity);
}

int HlMessageBox(uintptr_t, const char*, const char*, uint32_t type) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    ++s_hl.stats.messageBoxes;
    // An answer set by WndHeadlessSetMessageBoxAnswer serves every box until it is set back to 0.
    // Without one, the low four bits of `type`, which hold the button set, choose between Yes and
    // OK.
    if (s_hl.answer)
        return s_hl.answer;
    return (type & 0xF) == WND_MB_YESNO ? WND_ID_YES : WND_ID_OK;
}

} // namespace

// Designated initialisers must come in the order in which WndBackendProcs declares its members, so
// a new proc goes in at the matching place.
const WndBackendProcs g_wndHeadless = {
    .init = HlInit,
    .shutdown = HlShutdown,
    .create = HlCreate,
    .destroy = HlDestroy,
    .exists = HlExists,
    .getScreenRect = HlGetScreenRect,
    .getClientRect = HlGetClientRect,
    .setClientPos = HlSetClientPos,
    .isMinimized = HlIsMinimized,
    .minimize = HlMinimize,
    .restore = HlRestore,
    .present = HlPresent,
    .pump = HlPump,
    .wait = HlWait,
    .nowMs = HlNow,
    .skipTo = HlSkipTo,
    .setCapture = HlSetCapture,
    .releaseCapture = HlReleaseCapture,
    .getCursorPos = HlGetCursorPos,
    .setCursorPos = HlSetCursorPos,
    .showCursor = HlShowCursor,
    .asyncKeyState = HlAsyncKeyState,
    .textInput = HlTextInput,
    .setClipboard = HlSetClipboard,
    .getClipboard = HlGetClipboard,
    .messageBox = HlMessageBox,
    .setCursorImage = HlSetCursorImage,
    .show = HlShow,
    .isVisible = HlIsVisible,
    .windowDisplay = HlWindowDisplay,
    .displayRects = HlDisplayRects,
    .frameMargins = HlFrameMargins,
    .setClientSize = HlSetClientSize,
    .setStyle = HlSetStyle,
    .setTitle = HlSetTitle,
    .clipCursor = HlClipCursor,
    .getClip = HlGetClip,
    .getStickyKeys = HlGetStickyKeys,
    .setStickyKeys = HlSetStickyKeys,
    .normalPriority = HlNormalPriority,
    .raise = HlRaise,
    // No GL here: the drawing device keeps its pictures off screen and shows them as pixels.
    .glCreateContext = nullptr,
    .glDestroyContext = nullptr,
    .glSwapInterval = nullptr,
    .glSwap = nullptr,
    .drawableSize = nullptr,
};

void WndHeadlessGetStats(WndHeadlessStats* stats) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    *stats = s_hl.stats;
}

void WndHeadlessSetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.answer = answer;
}

void WndHeadlessSetScreen(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.screen = {0, 0, width, height};
}

void WndHeadlessSetDisplays(const WndRect* rects, uint32_t count) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    // At most 7 extra displays are kept, so together with the screen the indices run from 0 to 7;
    // further rectangles are dropped.
    s_hl.displays.assign(rects, rects + (count < 7 ? count : 7));
}

void WndHeadlessSetWorkArea(const WndRect& work) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    // Applies to the screen only and holds until the next HlInit; a later WndHeadlessSetScreen
    // does not adjust it.
    s_hl.work = work;
    s_hl.workSet = true;
}

void WndHeadlessSetFrameMargins(const WndRect& margins) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.margins = margins;
}

void WndHeadlessSetStickyKeys(bool present, uint32_t flags) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    s_hl.stickyPresent = present;
    s_hl.sticky = flags;
}

// The title pointer refers to the record's own string, not a copy. Use it before the title is set
// again or the window is destroyed, since the lock is released on return. Either output may be
// null.
bool WndHeadlessGetWindow(uintptr_t window, uint32_t* style, const char** title) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    if (!w)
        return false;
    if (style)
        *style = w->style;
    if (title)
        *title = w->title.c_str();
    return true;
}

// The 64-bit result keeps -1, for outside the image, apart from the pixel 0xFFFFFFFF. The size in
// the stats serves as the bounds of cursorImage, so the two must change together.
int64_t WndHeadlessGetCursorPixel(uint32_t x, uint32_t y) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    if (x >= s_hl.stats.cursorWidth || y >= s_hl.stats.cursorHeight)
        return -1;
    return s_hl.cursorImage[size_t(y) * s_hl.stats.cursorWidth + x];
}

int32_t WndHeadlessGetPixel(uintptr_t window, uint32_t x, uint32_t y) {
    std::lock_guard<std::mutex> hold(s_hl.lock);
    const HeadlessWindow* w = Find(window);
    if (!w || x >= w->pictureWidth || y >= w->pictureHeight)
        return -1;
    const uint8_t* p = w->picture.data() + (size_t(y) * w->pictureWidth + x) * 3;
    // The bytes are stored blue, green, red and come back as 0xRRGGBB: 0x10, 0x20, 0x30 gives
    // 0x302010. The top byte stays 0, so no pixel can be mistaken for -1.
    return int32_t(p[2]) << 16 | int32_t(p[1]) << 8 | p[0];
}
