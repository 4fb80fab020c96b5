// Plain windows drawn by the program itself (the download splash, alerts, the installer's
// dialogs): a fixed-size centred window with a back buffer, fonts, text and a timer, the
// message pump that drives them, window placement, the application title of message boxes
// and the floating-point precision control.
#pragma once

#include "os/osinput.h"

#include <cstdint>

// DrawText flags.
enum : uint32_t {
    OS_DRAW_CENTER = 0x1,
    OS_DRAW_RIGHT = 0x2,
    OS_DRAW_VCENTER = 0x4,
    OS_DRAW_BOTTOM = 0x8,
    OS_DRAW_WRAP = 0x10,
};

class OsDialogWindow {
  public:
    // Title in UTF-8; the size is rounded up to multiples of 4 and the client area centred on
    // the primary screen. The window shows at once and becomes the current dialog window.
    OsDialogWindow(const char* title, int32_t width, int32_t height, int closable);
    virtual ~OsDialogWindow();
    OsDialogWindow(const OsDialogWindow&) = delete;
    OsDialogWindow& operator=(const OsDialogWindow&) = delete;

    // Called by the pump when no message waits.
    virtual void OnIdle() {}
    virtual void OnInput(const OsInputRecord* record) { (void)record; }
    // The back buffer: 24-bit top-down pixels (blue, green, red), rows of width pixels.
    virtual void OnPaint(uint8_t* pixels, uint32_t width) { (void)pixels, (void)width; }

    uint32_t CreateFonts(int32_t height, int bold, int underline);
    int32_t GetFontHeight(uint32_t font) const;
    uint32_t GetFontClass(uint32_t font) const;
    // Draws the text up to its first line break, only during OnPaint; *next receives where
    // the following line starts. colour: blue, green, red.
    void DrawText(uint32_t font, const uint8_t colour[3], const OsRect* rect, uint32_t flags,
                  const char16_t* text, const char16_t** next);
    int32_t MeasureText(uint32_t font, const char16_t* text);

    void StartTimer(uint32_t ms);
    void StopTimer();
    // Destroys the window; false when it was gone already.
    bool Close();
    void Paint();

    uintptr_t GetWindow() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetIndex() const { return m_index; }

  private:
    uint32_t m_index;
};

// One step of the plain windows' message loop: 0 when no plain window exists; else, when
// no message waits, every window's OnIdle, and with wait 0 returns 1 there; then takes one
// message (waiting for it), dispatches it and returns 1.
// After OsDialogCancel the step closes every plain window and returns 0, as when the player
// closed them.
int OsDialogPumpMessages(int wait);
// Ends the plain windows' loops as cancelled, now or whenever one runs (the process was asked
// to quit): a pump waiting for a message wakes. Safe from any thread; there is no way back.
void OsDialogCancel();

// Centres a window on the primary screen, kept on it.
void OsCenterWindow(uintptr_t window);
void OsWindowMinimize(uintptr_t window);
void OsWindowRestore(uintptr_t window);

// The last plain window created that still exists, or 0: the owner of message boxes.
uintptr_t OsGetDialogWindow();
void OsSetAppTitle(const char16_t* title, uint32_t flag);
void OsGetAppTitle(uint32_t capacity, char16_t* title);
uint32_t OsGetAppFlag();

// Precision control of the x87 control word (bits 8 and 9, mask 0x300).
uint32_t OsFpuGetPrecision();
// Returns the previous bits; the control word is loaded only when they differ.
uint32_t OsFpuSetPrecision(uint32_t bits);

// Tests: the number of window records in use (0 when the table is released) and the size
// of the table.
uint32_t OsDialogCountForTest();
uint32_t OsDialogTableSizeForTest();
void OsDialogResetCancelForTest();
