// The Options window: a movable, resizable game window with a version line and a page control
// of five pages (general, graphics, sound, key bindings, interface customisation). Outside the
// game it has the first three pages only. Its place is remembered apart for the two cases, and
// the page last shown in the game is shown again next time.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    DLG_OPTIONS_STYLE_OUTSIDE_GAME = 0x1000, // no key-binding and customisation pages
    DLG_OPTIONS_STYLE_CUSTOMIZE = 0x2000,    // opens on customisation; the last page stays
    DLG_OPTIONS_CLASS_FLAGS = 0x59,          // the game window class: close, sizing, title
    // Broadcast when the shown page changes: param1 1 shows the placement controls of the
    // customisation page, 0 hides them.
    UI_MSG_OPTIONS_SHOW_PLACEMENT = 0x10000175,
};

// Pages in the order of their tabs.
enum : uint32_t {
    DLG_OPTIONS_PAGE_GENERAL = 0,
    DLG_OPTIONS_PAGE_GRAPHICS = 1,
    DLG_OPTIONS_PAGE_SOUND = 2,
    DLG_OPTIONS_PAGE_KEYS = 3,
    DLG_OPTIONS_PAGE_CUSTOMIZE = 4,
    DLG_OPTIONS_PAGES = 5,
};

// Child codes.
enum : uint32_t {
    DLG_OPTIONS_CHILD_VERSION = 0,
    DLG_OPTIONS_CHILD_PAGES = 1,
};

// Window preferences of its place in the game and outside it.
constexpr uint32_t DLG_OPTIONS_PREF_WINDOW_GAME = 69;
constexpr uint32_t DLG_OPTIONS_PREF_WINDOW_OUTSIDE = 70;

// The procedures of the pages; a null one gives an empty page behind a disabled tab and logs
// once.
// Only tests install their own. The default, `s_pagesNull` in `dlgoptions.cpp`, holds the five
// pages.
struct DlgOptionsPageProcs {
    FrameProc page[DLG_OPTIONS_PAGES];
};
const DlgOptionsPageProcs& DlgOptionsPages();
// Null puts the defaults back.
void DlgOptionsPagesInstall(const DlgOptionsPageProcs* procs);

int DlgOptionsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Makes the window as child 0 of parent with the styles (0x20 plus those above); 0 when
// none was made.
uint32_t DlgOptionsCreate(uint32_t parent, uint32_t styles);

// The page last shown in the game.
uint32_t DlgOptionsGetLastPage();
void DlgOptionsResetForTest();
