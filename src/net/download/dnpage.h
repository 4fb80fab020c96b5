// The download windows' shared parts: the standard page (stripe pattern and title picture),
// the embedded texts, and the window size and title.
#pragma once

#include "net/alert/dlg.h"

#include <cstdint>

constexpr int32_t DN_WINDOW_WIDTH = 512;
constexpr int32_t DN_WINDOW_HEIGHT = 360;

// The download windows' colours (0xAARRGGBB).
constexpr uint32_t DN_COLOR_LIGHT = 0xffe0e0e0u; // text and bars on the striped page
constexpr uint32_t DN_COLOR_GREY = 0xff464646u;  // text on the title page, bar backgrounds
constexpr uint32_t DN_COLOR_FACE = 0xffd4d0c8u;  // buttons and the folder field
constexpr uint32_t DN_COLOR_EDGE = 0xff404040u;  // outlines of fields
constexpr uint32_t DN_COLOR_BLACK = 0xff000000u;
constexpr uint32_t DN_COLOR_WHITE = 0xffffffffu;
constexpr uint32_t DN_COLOR_ERROR_FILL = 0xf0804040u; // the box of an error message

// Embedded texts of the download windows (English unless a text source is installed).
enum : uint32_t {
    DN_TEXT_REPAIRING = 7,
    DN_TEXT_UNABLE_TO_CONNECT = 8,
    DN_TEXT_UNABLE_TO_INSTALL = 9,
    DN_TEXT_UNABLE_TO_OPEN_ARCHIVE = 10,
    DN_TEXT_ALREADY_RUNNING = 11,
    DN_TEXT_OK = 13,
    DN_TEXT_CONNECTING = 14,
    DN_TEXT_DOWNLOADING_MB = 17,
    DN_TEXT_DOWNLOADING_KB = 18,
    DN_TEXT_DECOMPRESSING = 19,
    DN_TEXT_LOADING = 20,
    DN_TEXT_FAILED = 21,
    DN_TEXT_FILE_REMAINING = 22,
    DN_TEXT_FILES_REMAINING = 23,
    DN_TEXT_COUNT = 28,
};
const char* DnGetText(uint32_t id);
const char* DnDefaultText(uint32_t id);

// Whether windows can be shown now (the window layer runs on a display); without it the
// download layer reports in the log alone.
bool DnCanShowWindows();
// Tests: windows on the window system without a display, where the test presses the buttons.
void DnSetHeadlessWindowsForTest(bool shown);
// The embedded pictures: the title (460 x 136), the emblem (80 x 64), the banner mask
// (512 x 84) and the small icon (16 x 16).
enum : uint32_t {
    DN_PICTURE_TITLE = 0,
    DN_PICTURE_EMBLEM = 1,
    DN_PICTURE_BANNER = 2,
    DN_PICTURE_ICON = 3,
    DN_PICTURES = 4,
};
const DlgPicture& DnGetPicture(uint32_t which);
// The stripe pattern over a rectangle.
DlgControl* DnCreateStripes(const DlgRect& rect);
// Appends the stripe pattern and the title picture.
void DnAddStandardPage(DlgBase* dialog);
// The dialog class of every download window.
class DnDialog : public DlgBase {
  public:
    DnDialog() : DlgBase(DLG_COPY_DOWNLOAD, "Quillvane", DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, 1) {}
};
