#include "ui/dialog/dlgoptions.h"

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlpage.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgoptcustom.h"
#include "ui/dialog/dlgoptgeneral.h"
#include "ui/dialog/dlgoptgfx.h"
#include "ui/dialog/dlgoptkeys.h"
#include "ui/dialog/dlgoptsound.h"

#include <atomic>

namespace {
namespace dlgoptions {

enum : uint32_t {
    TEXT_OPTIONS_VERSION = 1346, // build number and product code
    TEXT_EFFECT_SHADOW = 16,
    PAGE_STYLES = 0x20000,
    OPTIONS_STYLE_ALWAYS = 0x20,
    // Flags of a window record this window saved: left and bottom, plus the visible bit.
    SAVED_WINDOW_FLAGS = PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM,
};

struct PageInfo {
    uint32_t title;
    bool scrolled;    // in a scroll view holding a frame list with the page as its one item
    bool inGameOnly;  // none outside the game
    const char* name; // for the log
};
constexpr PageInfo s_pageInfo[DLG_OPTIONS_PAGES] = {
    {38697, true, false, "general options"},         {38700, true, false, "graphics options"},
    {38701, true, false, "sound options"},           {38699, false, true, "key bindings"},
    {38698, false, true, "interface customisation"},
};

constexpr DlgOptionsPageProcs s_pagesNull = {
    .page = {DlgOptGeneralProc, DlgOptGrProc, DlgOptSoundProc, DlgOptKeysProc, DlgCustomizeProc}};
constinit CUpcall<DlgOptionsPageProcs> s_pages(&s_pagesNull);
std::atomic<bool> s_pageMissLogged[DLG_OPTIONS_PAGES];

// Survives the window for the rest of the process.
uint32_t s_lastPage = 0;

// Stands in for a page without a procedure: an empty page.
int EmptyPageProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    return FrameCallBaseProc(hdr, param1, param2);
}

// Null when the page's module is not there (logged once per page).
FrameProc PageProc(uint32_t index) {
    const FrameProc proc = s_pages.Get().page[index];
    if (!proc && UpcallFirstMiss(&s_pageMissLogged[index]))
        LogMissingService("UI: no %s page; the options window shows it disabled",
                          s_pageInfo[index].name);
    return proc;
}

void ShowPlacement(bool show) {
    FrameBroadcastMsg(UI_MSG_OPTIONS_SHOW_PLACEMENT, reinterpret_cast<void*>(uintptr_t(show)),
                      nullptr);
}

uint32_t WindowPref(uint32_t frame) {
    return FrameTestStyles(frame, DLG_OPTIONS_STYLE_OUTSIDE_GAME) ? DLG_OPTIONS_PREF_WINDOW_OUTSIDE
                                                                  : DLG_OPTIONS_PREF_WINDOW_GAME;
}

void AddPages(uint32_t pages, bool outsideGame) {
    for (uint32_t i = 0; i < DLG_OPTIONS_PAGES; ++i) {
        const PageInfo& info = s_pageInfo[i];
        const char16_t* title = TextEncodeId(info.title);
        // A page without a procedure: an empty page behind a disabled tab.
        const FrameProc proc = info.inGameOnly && outsideGame ? nullptr : PageProc(i);
        if (!proc) {
            CtlPageAddPage(pages, title, 0, int32_t(i), EmptyPageProc, nullptr);
            FrameSendMsg(pages, CTL_PAGE_MSG_DISABLE_PAGE, reinterpret_cast<void*>(uintptr_t(i)),
                         nullptr);
            continue;
        }
        if (!info.scrolled) {
            CtlPageAddPage(pages, title, 0, int32_t(i), proc, nullptr);
            continue;
        }
        CtlViewContent content{0, CtlFrameListProc, nullptr};
        const uint32_t view =
            CtlPageAddPage(pages, title, PAGE_STYLES, int32_t(i), UiCtlViewProc, &content);
        if (const uint32_t list = view ? CtlViewGetPage(view) : 0)
            CtlFrameListAddItem(list, 0, 0, proc, nullptr);
    }
}

void ShowFirstPage(uint32_t frame, uint32_t pages) {
    if (FrameTestStyles(frame, DLG_OPTIONS_STYLE_CUSTOMIZE)) {
        FrameSendMsg(pages, CTL_PAGE_MSG_SELECT,
                     reinterpret_cast<void*>(uintptr_t(DLG_OPTIONS_PAGE_CUSTOMIZE)), nullptr);
        ShowPlacement(true);
        return;
    }
    if (s_lastPage >= DLG_OPTIONS_PAGES || !CtlPageIsPageEnabled(pages, int32_t(s_lastPage)))
        return;
    FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(s_lastPage)),
                 nullptr);
    ShowPlacement(s_lastPage == DLG_OPTIONS_PAGE_CUSTOMIZE);
}

// A record this window saved is anchored to the parent's left and top edges, kept as distances
// from the top so that the window keeps its place when the screen's height changes: its top is
// the distance down to the window's top edge, its bottom the distance down to its bottom edge.
// The frame position names these two the other way round.
void RestorePosition(uint32_t frame) {
    PrefWindow window{};
    PrefGetWindow(WindowPref(frame), &window);
    if ((window.flags & ~PREF_WINDOW_VISIBLE) != SAVED_WINDOW_FLAGS)
        return;
    const FramePosition position{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, window.left, window.bottom,
                                 window.right, window.top};
    FrameSetPosition(frame, &position);
}

void SavePosition(uint32_t frame) {
    const uint32_t pref = WindowPref(frame);
    Coord2f pos{}, size{}, parent{};
    FrameGetRect(frame, &pos, &size, &parent, nullptr);
    PrefWindow window{};
    window.flags =
        SAVED_WINDOW_FLAGS | (PrefGetWindowVisible(pref) ? uint32_t(PREF_WINDOW_VISIBLE) : 0u);
    window.left = pos.x;
    window.top = parent.y - (pos.y + size.y);
    window.right = pos.x + size.x;
    window.bottom = parent.y - pos.y;
    PrefSetWindow(pref, &window);
}

void Build(uint32_t frame) {
    const char16_t* version = TextEncode(TEXT_OPTIONS_VERSION, TEXT_PARAM_NUM1, GetBuildId(),
                                         TEXT_PARAM_LITERAL1, PropGetProductCode(), 0);
    const uint32_t text = FrameCreate(frame, 0, DLG_OPTIONS_CHILD_VERSION, CtlTextProc,
                                      const_cast<char16_t*>(version), nullptr);
    if (text)
        CtlTextSetEffects(text, TEXT_EFFECT_SHADOW);
    const uint32_t pages =
        FrameCreate(frame, PAGE_STYLES, DLG_OPTIONS_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
    if (!pages)
        return;
    AddPages(pages, FrameTestStyles(frame, DLG_OPTIONS_STYLE_OUTSIDE_GAME) != 0);
    ShowFirstPage(frame, pages);
    RestorePosition(frame);
}

void OnPageChanged(uint32_t frame, const FrameNotify& n) {
    if (n.code != DLG_OPTIONS_CHILD_PAGES || n.notifyId != CTL_PAGE_NOTIFY_SELECTED)
        return;
    if (!FrameTestStyles(frame, DLG_OPTIONS_STYLE_CUSTOMIZE)) {
        int32_t current = -1;
        FrameSendMsg(n.frameId, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
        if (current >= 0 && uint32_t(current) < DLG_OPTIONS_PAGES)
            s_lastPage = uint32_t(current);
    }
    ShowPlacement(reinterpret_cast<uintptr_t>(n.param1) == DLG_OPTIONS_PAGE_CUSTOMIZE);
}

// The version line across the top, the pages in the rest below it.
void Arrange(uint32_t frame, Coord2f client) {
    const uint32_t text = FrameGetChild(frame, DLG_OPTIONS_CHILD_VERSION);
    const uint32_t pages = FrameGetChild(frame, DLG_OPTIONS_CHILD_PAGES);
    float textHeight = 0.0f;
    if (text) {
        textHeight = FrameMeasure(text, client).y;
        if (textHeight > client.y)
            textHeight = client.y;
        FrameSetRect(text, {0.0f, client.y - textHeight}, {client.x, textHeight});
    }
    if (pages)
        FrameSetRect(pages, {0.0f, 0.0f}, {client.x, client.y - textHeight});
}

} // namespace dlgoptions
} // namespace

const DlgOptionsPageProcs& DlgOptionsPages() {
    using namespace dlgoptions;
    return s_pages.Get();
}
void DlgOptionsPagesInstall(const DlgOptionsPageProcs* procs) {
    using namespace dlgoptions;
    s_pages.Install(procs);
}

int DlgOptionsProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgoptions;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Build(hdr->frameId);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (param1)
            OnPageChanged(hdr->frameId, *static_cast<const FrameNotify*>(param1));
        break;
    case FRAME_MSG_RECT_CHANGED: {
        const Coord2f client = static_cast<const FrameMsgRectChanged*>(param1)->clientSize;
        if (client.x > 0.0f && client.y > 0.0f)
            Arrange(hdr->frameId, client);
        break;
    }
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
        SavePosition(hdr->frameId);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

uint32_t DlgOptionsCreate(uint32_t parent, uint32_t styles) {
    using namespace dlgoptions;
    const uint32_t frame =
        FrameCreate(parent, styles | OPTIONS_STYLE_ALWAYS, 0, DlgOptionsProc, nullptr, u"Options");
    if (frame)
        FrameAddClass(frame, UiCtlDlgProc, DLG_OPTIONS_CLASS_FLAGS);
    return frame;
}

uint32_t DlgOptionsGetLastPage() {
    using namespace dlgoptions;
    return s_lastPage;
}

void DlgOptionsResetForTest() {
    using namespace dlgoptions;
    s_lastPage = 0;
    s_pages.Install(nullptr);
}
