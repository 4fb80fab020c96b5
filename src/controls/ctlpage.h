// The page control: a set of pages of which one is shown, with a row of tab buttons above
// them, one per page. Pages and tabs are child frames found by their child codes: a page's
// code is its page code (>= 0), its tab's code the complement (~code, always negative). A
// skin class stacked on the control chooses the classes that draw them and the tab metrics.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000,
    CTL_PAGE_STYLE_FIT_CURRENT_HEIGHT = 0x8000,
    CTL_PAGE_STYLE_FIT_CURRENT_WIDTH = 0x10000,
    CTL_PAGE_STYLE_WRAP_TABS = 0x20000,
};

enum : uint32_t {
    CTL_PAGE_MSG_ADD_PAGE = 70,
    CTL_PAGE_MSG_DISABLE_PAGE = 71,
    CTL_PAGE_MSG_ENABLE_PAGE = 72,
    CTL_PAGE_MSG_GET_CURRENT = 73,
    CTL_PAGE_MSG_GET_PAGE_FRAME = 74,
    CTL_PAGE_MSG_GET_PAGE_CODE = 75,
    CTL_PAGE_MSG_IS_PAGE_ENABLED = 76,
    CTL_PAGE_MSG_SELECT = 77,
    CTL_PAGE_MSG_GET_METRICS = 78,
};

enum : uint32_t {
    CTL_PAGE_NOTIFY_SELECTED = 6,
    CTL_PAGE_NOTIFY_PAGE = 7,
};

// p1 of CTL_PAGE_MSG_ADD_PAGE.
struct CtlPageItem {
    const char16_t* caption; // coded caption of the tab
    uint32_t styles;         // frame styles of the page; 0x200 is always added
    int32_t code;            // page code, >= 0
    FrameProc proc;
    void* param;
};

// p2 of CTL_PAGE_MSG_GET_METRICS, cleared by the asker; the control fills the defaults.
struct CtlPageMetrics {
    FrameProc pageClass;
    FrameProc tabClass;
    float leftInset;
    float tabGap;
    float pageGap;
    float tabHeight;
    float minTabWidth;
};

// p1 of CTL_PAGE_NOTIFY_PAGE: a page's own notification.
struct CtlPageNotify {
    int32_t code;
    uint32_t notifyId;
    void* param1;
};

int CtlPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);

uint32_t CtlPageAddPage(uint32_t frameId, const char16_t* caption, uint32_t styles, int32_t code,
                        FrameProc proc, void* param);
uint32_t CtlPageGetPageFrame(uint32_t frameId, int32_t pageCode);
int32_t CtlPageGetPageCode(uint32_t frameId, int32_t btnCode);
bool CtlPageIsPageEnabled(uint32_t frameId, int32_t pageCode);

// The tab width cap of a row of tabs with these natural widths in an available width (after
// the left inset), each followed by gap: unbounded (infinity) when every tab fits.
float CtlPageTabCap(const float* naturalWidths, unsigned count, float available, float gap);
