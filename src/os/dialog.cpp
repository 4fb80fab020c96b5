/*
 * Runs small windows that are painted in software, with a built-in box font, into a 24-bit back
 * buffer. Each window object holds only an index into a shared table of records, and window
 * messages carry that same index, so a lookup tells whether the record still exists. The pump
 * fetches messages and dispatches them to the window procedure, which paints or passes translated
 * input to the owner. Apart from the atomic cancel flag the shared state has no lock, so
 * everything except cancelling belongs on one thread. The rest is window placement, the
 * application title and the FPU precision setting.
 */
#include "os/dialog.h"

#include "os/survey.h"
#include "os/winsys.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct DialogFont {
    uint32_t valid; // 0: the font could not be made; it draws nothing and measures 0
    int32_t height; // absolute height in pixels
    uint32_t bold;
    uint32_t underline;
};

// Everything behind one window object. It can outlive its window: window becomes 0 when the window
// is destroyed, while the record stays until the owner's destructor runs.
struct DialogRecord {
    uint8_t* pixels = nullptr; // back buffer, made at the first paint
    CArray<DialogFont> fonts{32};
    bool painting = false;
    OsDialogWindow* owner = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uintptr_t window = 0;
};

// The table keeps its slots in place because their indexes are held by window objects and message
// contexts. A released slot becomes null and its index goes to freeIndexes for reuse; used counts
// the live records.
struct DialogState {
    CArray<DialogRecord*> table;
    CArray<uint32_t> freeIndexes;
    uint32_t used = 0;
    uintptr_t current = 0;
    char16_t title[256] = u"The application";
    uint32_t flag = 0;
};
DialogState s_dialog;
// Set by OsDialogCancel from any thread; read by the pump.
std::atomic<bool> s_dialogCancelled{false};

// The system's button face colour, the background of every plain window.
constexpr uint8_t DIALOG_BACKGROUND = 0xF0;

// Null means an index past the table or a released slot. Callers look the record up again after
// running an owner's callback, since that may have deleted the object.
DialogRecord* Record(uint32_t index) {
    if (index >= s_dialog.table.Count())
        return nullptr;
    return s_dialog.table[index];
}

// Rounds up to a multiple of 4, so 5 becomes 8; a negative size becomes 0.
uint32_t RoundUp4(int32_t value) {
    return uint32_t(std::max(value, 0) + 3) & ~3u;
}

// Code page and language must match as a pair. DrawText uses the answer to decide whether a line
// may break between any two characters or should go back to a blank.
bool IsCjkLocale() {
    const int page = OsGetCodePageId();
    const int language = OsGetUserLanguage();
    return (page == 5 && language == 8) || (page == 2 && language == 1) ||
           (page == 3 && language == 6) || (page == 4 && language == 7);
}

// The built-in face: every character one advance wide, half the font's height.
int32_t Advance(const DialogFont& font) {
    // The half is rounded up, so height 11 gives 6. The minimum of 1 keeps DrawText from dividing
    // by zero.
    return std::max(1, (font.height + 1) / 2);
}

bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t';
}

// Fills the half-open area from (x0, y0) up to but not including (x1, y1). The area is cut first
// to the optional clip and then to the bitmap, so callers may pass coordinates outside both; an
// area that ends up empty writes nothing.
void FillRect(uint8_t* pixels, uint32_t width, uint32_t height, int32_t x0, int32_t y0, int32_t x1,
              int32_t y1, const OsRect* clip, const uint8_t colour[3]) {
    if (clip) {
        x0 = std::max(x0, clip->left);
        y0 = std::max(y0, clip->top);
        x1 = std::min(x1, clip->right);
        y1 = std::min(y1, clip->bottom);
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, int32_t(width));
    y1 = std::min(y1, int32_t(height));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            std::memcpy(pixels + (size_t(y) * width + size_t(x)) * 3, colour, 3);
}

// A glyph of the built-in face: the outline of a box in the cell, and the underline.
void DrawGlyph(const DialogRecord& r, const DialogFont& font, char16_t ch, int32_t x, int32_t y,
               const OsRect* clip, const uint8_t colour[3]) {
    const int32_t w = Advance(font);
    const int32_t h = font.height;
    // At height 16 the cell is 8 wide, and the box spans 7 columns from y + 4 to y + 14, leaving
    // one column as the gap to the next character. Cells too small for an outline show at most the
    // underline.
    if (!IsBlank(ch) && w > 2 && h > 3) {
        const int32_t top = y + h / 4;
        const int32_t bottom = y + h - h / 8;
        const int32_t stroke = font.bold ? 2 : 1;
        FillRect(r.pixels, r.width, r.height, x, top, x + w - 1, top + stroke, clip, colour);
        FillRect(r.pixels, r.width, r.height, x, bottom - stroke, x + w - 1, bottom, clip, colour);
        FillRect(r.pixels, r.width, r.height, x, top, x + stroke, bottom, clip, colour);
        FillRect(r.pixels, r.width, r.height, x + w - 1 - stroke, top, x + w - 1, bottom, clip,
                 colour);
    }
    if (font.underline)
        FillRect(r.pixels, r.width, r.height, x, y + h - 1, x + w, y + h, clip, colour);
}

void PaintRecord(uint32_t index, DialogRecord* r) {
    // OnPaint may call Paint again. Without the painting check that would recurse and wipe the
    // half-drawn buffer.
    if (r->painting || !r->window)
        return;
    // The size is fixed in the constructor, so one allocation serves every later paint.
    if (!r->pixels) {
        r->pixels = static_cast<uint8_t*>(MemAlloc(size_t(r->width) * r->height * 3, 0, MEM_HERE));
    }
    std::memset(r->pixels, DIALOG_BACKGROUND, size_t(r->width) * r->height * 3);
    r->painting = true;
    r->owner->OnPaint(r->pixels, r->width);
    // The procedure may have closed its window meanwhile.
    r = Record(index);
    if (!r)
        return;
    r->painting = false;
    WndPresent(r->window, r->pixels, r->width, r->height, r->width * 3);
}

// The context is the table index, not a record pointer, so a message that arrives after the record
// is gone finds null and is dropped.
void DialogProc(void* context, const OsWinMsg* msg) {
    const uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(context));
    DialogRecord* r = Record(index);
    if (!r)
        return;
    switch (msg->message) {
    case OS_WIN_MSG_DESTROY:
        // Clearing the handle keeps Close and the destructor from destroying the same window
        // twice. The current window is cleared only if it is this one, as a newer dialog may have
        // taken its place.
        r->window = 0;
        if (s_dialog.current == msg->window)
            s_dialog.current = 0;
        break;
    case OS_WIN_MSG_PAINT:
        PaintRecord(index, r);
        break;
    case OS_WM_LBUTTONDOWN:
        WndSetCapture(msg->window);
        break;
    case OS_WM_LBUTTONUP:
        WndReleaseCapture();
        break;
    default:
        break;
    }
    // Painting above can run owner code that deletes the object, so the old pointer cannot be
    // trusted here.
    r = Record(index);
    if (!r)
        return;
    const OsRawMessage raw = {msg->window, msg->message, msg->wParam, msg->lParam, nullptr};
    OsInputRecord record = {};
    if (OsInputTranslate(&raw, &record))
        if ((r = Record(index)) != nullptr)
            r->owner->OnInput(&record);
}

// Gives null for a missing record, an unknown font or one that could not be made, so the text
// calls need a single check.
const DialogFont* Font(const DialogRecord* r, uint32_t font) {
    if (!r || font >= r->fonts.Count() || !r->fonts[font].valid)
        return nullptr;
    return &r->fonts[font];
}

} // namespace

// Takes a released index if there is one, otherwise appends a slot. The record is entered in the
// table before the window procedure is set, because DialogProc finds it only through the table.
OsDialogWindow::OsDialogWindow(const char* title, int32_t width, int32_t height, int closable) {
    if (s_dialog.freeIndexes.Count()) {
        m_index = s_dialog.freeIndexes.Pop();
    } else {
        m_index = s_dialog.table.Count();
        s_dialog.table.Add(nullptr);
    }
    // Placement new on MemAlloc memory; the destructor must match it with an explicit destructor
    // call and MemFree.
    DialogRecord* r = new (MemAlloc(sizeof(DialogRecord), 0, MEM_HERE)) DialogRecord;
    s_dialog.table[m_index] = r;
    ++s_dialog.used;
    r->owner = this;
    r->width = RoundUp4(width);
    r->height = RoundUp4(height);

    WndRect screen = {0, 0, 0, 0};
    WndGetScreenRect(&screen);
    WndCreateParams params = {};
    params.title = title ? title : "";
    params.width = int32_t(r->width);
    params.height = int32_t(r->height);
    // Centres the window on the screen: on a screen from 0 to 1920, a width of 400 gives x = 760.
    params.x = screen.left + (screen.right - screen.left - params.width) / 2;
    params.y = screen.top + (screen.bottom - screen.top - params.height) / 2;
    params.flags = closable ? uint32_t(WND_FLAG_CLOSABLE) : 0u;
    r->window = WndCreate(&params);
    ASSERTMSG(r->window, "Unable to create window");
    OsWindowSetProc(r->window, DialogProc, reinterpret_cast<void*>(uintptr_t(m_index)));
    s_dialog.current = r->window;
}

// Must not run inside this window's own OnPaint, which the painting assertion enforces.
OsDialogWindow::~OsDialogWindow() {
    DialogRecord* r = Record(m_index);
    if (!r)
        return;
    if (r->pixels)
        MemFree(r->pixels);
    r->pixels = nullptr;
    r->fonts.Clear();
    ASSERTMSG(!r->painting, "!data->memDc");
    // Done while the record is still in the table, so that DialogProc can handle the destroy
    // message with a valid record.
    if (r->window)
        OsWindowDestroy(r->window);
    r->~DialogRecord();
    MemFree(r);
    s_dialog.table[m_index] = nullptr;
    s_dialog.freeIndexes.Add(m_index);
    // With no records left, the two arrays are emptied together. A free index that outlived the
    // table would point past its end.
    if (--s_dialog.used == 0) {
        s_dialog.table.Reallocate(0, 0);
        s_dialog.freeIndexes.Reallocate(0, 0);
    }
}

// The sign of the height is ignored, so -16 and 16 give the same font. Height 0 still adds an
// entry, marked invalid, so the result can be passed to the other calls.
uint32_t OsDialogWindow::CreateFonts(int32_t height, int bold, int underline) {
    DialogRecord* r = Record(m_index);
    const int32_t absolute = height < 0 ? -height : height;
    const DialogFont font = {absolute > 0 ? 1u : 0u, absolute, bold ? 1u : 0u, underline ? 1u : 0u};
    return r->fonts.Add(font);
}

int32_t OsDialogWindow::GetFontHeight(uint32_t font) const {
    const DialogRecord* r = Record(m_index);
    if (!r || font >= r->fonts.Count())
        return 0;
    return r->fonts[font].height;
}

// Returns 0 when the code page or the language is 0, otherwise 1 for heights up to 11, 2 for 12 to
// 17 and 3 above. An unknown font has height 0 and so falls in class 1.
uint32_t OsDialogWindow::GetFontClass(uint32_t font) const {
    if (!OsGetCodePageId() || !OsGetUserLanguage())
        return 0;
    const int32_t height = GetFontHeight(font);
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

// Gives a width only while OnPaint is running, and 0 at other times. Each character counts, line
// breaks too: five characters at height 16 measure 5 * 8 = 40.
int32_t OsDialogWindow::MeasureText(uint32_t font, const char16_t* text) {
    const DialogRecord* r = Record(m_index);
    const DialogFont* f = Font(r, font);
    if (!f || !r->painting || !text)
        return 0;
    return int32_t(StrLen(text)) * Advance(*f);
}

// Draws a single line and hands back the start of the rest through next, so a caller draws a
// paragraph by calling again with a lower rectangle until the text is used up.
void OsDialogWindow::DrawText(uint32_t font, const uint8_t colour[3], const OsRect* rect,
                              uint32_t flags, const char16_t* text, const char16_t** next) {
    // Set before the checks: when nothing can be drawn, next equals text, and a looping caller has
    // to treat that as no progress.
    if (next)
        *next = text;
    const DialogRecord* r = Record(m_index);
    const DialogFont* f = Font(r, font);
    if (!f || !r->painting || !text || !rect)
        return;
    uint32_t length = 0;
    while (text[length] && text[length] != u'\n')
        ++length;
    const int32_t advance = Advance(*f);
    uint32_t count = length;
    if (flags & OS_DRAW_WRAP) {
        const int32_t room = std::max(0, rect->right - rect->left);
        const uint32_t fit = uint32_t(room / advance);
        if (fit < length) {
            // At least one character, so that a caller walking the lines always moves on.
            count = std::max(fit, 1u);
            if (!IsCjkLocale()) {
                // Steps back to the last blank at or before the cut. With "hello world" and room
                // for 8 characters, the search goes from index 8 to the blank at 5, so "hello" is
                // drawn. If no blank is found after the first character, the word is split at the
                // cut.
                uint32_t blank = count;
                while (blank > 0 && !IsBlank(text[blank]))
                    --blank;
                if (blank > 0)
                    count = blank;
            }
        }
    }
    const int32_t width = int32_t(count) * advance;
    int32_t x = rect->left;
    if (flags & OS_DRAW_RIGHT)
        x = rect->right - width;
    else if (flags & OS_DRAW_CENTER)
        x = rect->left + (rect->right - rect->left - width) / 2;
    int32_t y = rect->top;
    if (flags & OS_DRAW_BOTTOM) {
        y = rect->bottom - f->height;
    } else if (flags & OS_DRAW_VCENTER) {
        const int32_t space = rect->bottom - rect->top - f->height;
        // Text taller than the rectangle stays at its top instead of moving above it.
        if (space > 0)
            y += space / 2;
    }
    // Wrapped text may run past the rectangle, for example when a single character is wider than
    // it; FillRect still keeps it inside the bitmap.
    const OsRect* clip = (flags & OS_DRAW_WRAP) ? nullptr : rect;
    for (uint32_t i = 0; i < count; ++i)
        DrawGlyph(*r, *f, text[i], x + int32_t(i) * advance, y, clip, colour);
    if (next) {
        const char16_t* p = text + count;
        // Skips the blanks at the break, then at most one line break. Because only one is taken,
        // an empty line in the text comes back as a line of its own: "a", two breaks and "b" take
        // three calls.
        while (IsBlank(*p))
            ++p;
        if (*p == u'\n')
            ++p;
        *next = p;
    }
}

// StartTimer and StopTimer both use timer id 1, so each window has a single timer.
void OsDialogWindow::StartTimer(uint32_t ms) {
    if (const DialogRecord* r = Record(m_index))
        WndSetTimer(r->window, 1, ms);
}

void OsDialogWindow::StopTimer() {
    if (const DialogRecord* r = Record(m_index))
        WndKillTimer(r->window, 1);
}

// Destroys the window but not this object. The destroy message sets the record's window to 0,
// after which a further Close returns false.
bool OsDialogWindow::Close() {
    const DialogRecord* r = Record(m_index);
    if (!r || !r->window)
        return false;
    OsWindowDestroy(r->window);
    return true;
}

// Paints at once, without going through the message queue; a call from inside OnPaint does
// nothing.
void OsDialogWindow::Paint() {
    if (DialogRecord* r = Record(m_index))
        PaintRecord(m_index, r);
}

uintptr_t OsDialogWindow::GetWindow() const {
    const DialogRecord* r = Record(m_index);
    return r ? r->window : 0;
}

uint32_t OsDialogWindow::GetWidth() const {
    const DialogRecord* r = Record(m_index);
    return r ? r->width : 0;
}

uint32_t OsDialogWindow::GetHeight() const {
    const DialogRecord* r = Record(m_index);
    return r ? r->height : 0;
}

// Returns 0 when no window objects are left or after a cancel, and 1 while the caller should go on
// pumping. One call dispatches at most one message.
int OsDialogPumpMessages(int wait) {
    if (!s_dialog.used)
        return 0;
    if (s_dialogCancelled.load()) {
        for (uint32_t i = 0; i < s_dialog.table.Count(); ++i) {
            // Destroying a window can run code that changes the table, so the record and the count
            // are read afresh on each round.
            const DialogRecord* r = Record(i);
            if (r && r->window)
                OsWindowDestroy(r->window);
        }
        return 0;
    }
    OsWinMsg msg;
    // Owners get their idle call only when no message is waiting. After that, a call without wait
    // returns at once, while one with wait goes on to fetch the next message.
    if (!OsWindowPeek(&msg)) {
        for (uint32_t i = 0; i < s_dialog.table.Count(); ++i) {
            DialogRecord* r = Record(i);
            if (r && r->window)
                r->owner->OnIdle();
        }
        if (!wait)
            return 1;
    }
    if (OsWindowGet(&msg))
        OsWindowDispatch(&msg);
    return 1;
}

void OsDialogCancel() {
    // The flag is stored before the wake-up is posted, so that a pump woken by the message finds
    // it set on its next call.
    s_dialogCancelled.store(true);
    // A null thread message (the queue is the one thing safe from any thread): it wakes a pump
    // blocked in its wait and is dispatched nowhere.
    const WndMsg wake = {0, 0, 0, 0};
    WndPostMessage(&wake);
}

// Places the client area in the middle of the screen, and does nothing if either rectangle cannot
// be read.
void OsCenterWindow(uintptr_t window) {
    WndRect screen, client;
    if (!WndGetScreenRect(&screen) || !WndGetClientRect(window, &client))
        return;
    const int32_t sw = screen.right - screen.left;
    const int32_t sh = screen.bottom - screen.top;
    const int32_t w = client.right - client.left;
    const int32_t h = client.bottom - client.top;
    int32_t x = (sw - w) / 2;
    int32_t y = (sh - h) / 2;
    // A window larger than the screen is aligned to the left edge: width 1000 on 800 gives -100,
    // which becomes 0. The next line does the same for the top.
    x = x < 0 ? 0 : x + w > sw ? sw - w : x;
    y = y < 0 ? 0 : y + h > sh ? sh - h : y;
    WndSetClientPos(window, screen.left + x, screen.top + y);
}

void OsWindowMinimize(uintptr_t window) {
    if (WndExists(window) && !WndIsMinimized(window))
        WndMinimize(window);
}

void OsWindowRestore(uintptr_t window) {
    if (WndExists(window))
        WndRestore(window);
}

// The window of the dialog created last, or 0 once it is destroyed; an older dialog that is still
// open does not take its place.
uintptr_t OsGetDialogWindow() {
    return s_dialog.current;
}

void OsSetAppTitle(const char16_t* title, uint32_t flag) {
    StrCopy(s_dialog.title, title ? title : u"", 256);
    s_dialog.flag = flag;
}

void OsGetAppTitle(uint32_t capacity, char16_t* title) {
    StrCopy(title, s_dialog.title, capacity);
}

uint32_t OsGetAppFlag() {
    return s_dialog.flag;
}

uint32_t OsFpuGetPrecision() {
#if defined(__x86_64__) || defined(__i386__)
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word & 0x300u;
#else
    return 0;
#endif
}

// Changes only the x87 precision-control bits of the control word and returns their previous
// value, which the caller can pass back to restore them. The word is reloaded only if those bits
// differ. On other processors it does nothing and returns 0.
uint32_t OsFpuSetPrecision(uint32_t bits) {
#if defined(__x86_64__) || defined(__i386__)
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    const uint32_t previous = word & 0x300u;
    if ((bits & 0x300u) != previous) {
        word = uint16_t((word & ~0x300u) | (bits & 0x300u));
        __asm__ volatile("fldcw %0" : : "m"(word));
    }
    return previous;
#else
    (void)bits;
    return 0;
#endif
}

uint32_t OsDialogCountForTest() {
    return s_dialog.used;
}

uint32_t OsDialogTableSizeForTest() {
    return s_dialog.table.Count();
}

// The cancel flag is otherwise never cleared here, so without this call each later pump would
// return 0.
void OsDialogResetCancelForTest() {
    s_dialogCancelled.store(false);
}
