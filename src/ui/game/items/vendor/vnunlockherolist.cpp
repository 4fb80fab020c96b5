/*
 * Builds a selectable hero list and the panel that describes the selected hero. CHeroList has two
 * children, a details pane and a view whose page is a frame list of hero entries keyed by hero id.
 * It passes double clicks and selection changes up to its parent, then copies the selected entry's
 * definition into the pane. The pane stores no hero: it fills its doll and texts from the
 * definition in the show message and hides them on clear. Each class has a small procedure that
 * picks out its own messages before UiCtlProc sees the rest.
 */
#include "ui/game/items/vendor/vnunlockherolist.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/items/vendor/vnunlockheroentry.h"

#include <algorithm>

namespace {
namespace vnunlockherolist {

constexpr uint32_t PANE_STYLES = 0x100, VIEW_STYLES = 0x20100;
constexpr uint32_t DOLL_STYLES = 0x4000, NAME_STYLES = 0x24100, PROFESSION_STYLES = 0x24100,
                   DESCRIPTION_VIEW_STYLES = 0x20000;
constexpr uint32_t NAME_TEXT_STYLE = 8, PROFESSION_TEXT_STYLE = 7;
constexpr uint32_t DOLL_ZOOM_FRAMING = 4;
constexpr float DOLL_W = 96, DOLL_EXTRA_H = 64;

// Narrows a message parameter to a hero id. A value too large for 32 bits becomes 0 instead of
// being cut down, so 0x100000005 cannot pass for hero 5; id 0 is never listed, because
// VnUnlockHeroDefOf refuses it.
uint32_t Words(uintptr_t v) {
    return v <= UINT32_MAX ? uint32_t(v) : 0;
}

// ---- The details panel ----

class CHeroPane : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        if (const uint32_t doll = FrameCreate(f, DOLL_STYLES, VN_HERO_PANE_CHILD_DOLL, GmDollProc,
                                              nullptr, nullptr)) {
            const GmDollControlParam control = {1, 1, DOLL_ZOOM_FRAMING};
            FrameSendMsg(doll, DOLL_MSG_SET_CONTROL, const_cast<GmDollControlParam*>(&control),
                         nullptr);
        }
        if (const uint32_t name = FrameCreate(f, NAME_STYLES, VN_HERO_PANE_CHILD_NAME,
                                              UiCtlLabelProc, nullptr, nullptr))
            FrameSetTextStyle(name, NAME_TEXT_STYLE);
        if (const uint32_t prof = FrameCreate(f, PROFESSION_STYLES, VN_HERO_PANE_CHILD_PROFESSION,
                                              CtlTextProc, nullptr, nullptr))
            FrameSetTextStyle(prof, PROFESSION_TEXT_STYLE);
        // The view's page is a text control, which is why OnMsg writes the description to
        // CtlViewGetPage(view) and not to the view itself.
        const CtlViewContent content{0, CtlTextProc, nullptr};
        FrameCreate(f, DESCRIPTION_VIEW_STYLES, VN_HERO_PANE_CHILD_DESCRIPTION, UiCtlViewProc,
                    const_cast<CtlViewContent*>(&content), nullptr);
        // Comes last because ShowAll finds the children by code; the pane stays blank until its
        // first show message.
        ShowAll(false);
    }

    // Heights count up from the bottom edge, and the texts are stacked downward from the top. In a
    // pane 300 by 150 with a name 20 high and a profession 16 high, the name goes to y 130 and the
    // profession to y 114; the description fills 0 to 98, right of the doll.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        const Coord2f s = m->clientSize;
        // The doll's frame is taller than the pane by DOLL_EXTRA_H, so it reaches past the pane's
        // upper edge.
        if (const uint32_t doll = FrameGetChild(f, VN_HERO_PANE_CHILD_DOLL))
            FrameSetRect(doll, Coord2f{0, 0}, Coord2f{DOLL_W, s.y + DOLL_EXTRA_H});
        const float x = DOLL_W, w = std::max(0.0f, s.x - DOLL_W);
        float top = s.y, line = 0;
        // The order of the codes is the order on screen: the first one gets the top place.
        for (uint32_t code : {VN_HERO_PANE_CHILD_NAME, VN_HERO_PANE_CHILD_PROFESSION}) {
            const uint32_t t = FrameGetChild(f, code);
            if (!t)
                continue;
            const float h = FrameMeasure(t, Coord2f{w, 0}).y;
            top -= h;
            line = h;
            FrameSetRect(t, Coord2f{x, top}, Coord2f{w, h});
        }
        // Leaves a gap as high as the last text placed, or none if neither text exists.
        top = std::max(0.0f, top - line);
        if (const uint32_t d = FrameGetChild(f, VN_HERO_PANE_CHILD_DESCRIPTION))
            FrameSetRect(d, Coord2f{x, 0}, Coord2f{w, top});
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // Takes the height offered up to the maximum: 400 gives 150, 90 gives 90. The list
        // compares this result with half of its own height.
        if (m && m->result)
            *m->result = Coord2f{m->w, std::min(m->h, VN_HERO_PANE_MAX_H)};
    }

    // Clearing hides the children but keeps their contents; a show message refills them before
    // they reappear. Whatever is not CLEAR is read as a show, so PaneProc must let only these two
    // messages through.
    void OnMsg(uint32_t msg, const void* p1) {
        if (msg == VN_HERO_PANE_MSG_CLEAR) {
            ShowAll(false);
            return;
        }
        const auto* def = static_cast<const VnHeroDef*>(p1);
        if (!def)
            return;
        const uint32_t f = FrameId();
        const VnUnlockHeroProcs& p = VnUnlockHero();
        if (const uint32_t doll = FrameGetChild(f, VN_HERO_PANE_CHILD_DOLL)) {
            HComposite composite = p.createMonster(def->appearance1, def->appearance2);
            // The message carries the address of the local handle, so the handle may be closed
            // only after the send. A null composite is sent too, and just the close is skipped.
            FrameSendMsg(doll, DOLL_MSG_SET_COMPOSITE, &composite, nullptr);
            // The doll keeps its own reference.
            if (composite)
                p.closeHandle(composite);
        }
        // Zeroed because the result of the lookup is ignored; a field it leaves alone is then text
        // id 0.
        VnHeroInfo info{};
        p.heroInfo(def->hero, &info);
        if (const uint32_t name = FrameGetChild(f, VN_HERO_PANE_CHILD_NAME))
            CtlTextSetCodedText(name, TextEncodeId(info.name));
        if (const uint32_t prof = FrameGetChild(f, VN_HERO_PANE_CHILD_PROFESSION))
            CtlTextSetCodedText(prof, TextEncodeId(p.professionName(def->profession)));
        if (const uint32_t view = FrameGetChild(f, VN_HERO_PANE_CHILD_DESCRIPTION))
            if (const uint32_t text = CtlViewGetPage(view))
                CtlTextSetCodedText(text, TextEncodeId(info.description));
        ShowAll(true);
    }

  private:
    // Walks the child codes as a range, so they must stay consecutive from the doll to the
    // description. A child with a code outside that range would not be shown or hidden with the
    // others.
    void ShowAll(bool shown) {
        for (uint32_t code = VN_HERO_PANE_CHILD_DOLL; code <= VN_HERO_PANE_CHILD_DESCRIPTION;
             ++code)
            if (const uint32_t c = FrameGetChild(FrameId(), code))
                FrameShow(c, shown);
    }
};

int PaneProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param &&
        (hdr->msgId == VN_HERO_PANE_MSG_CLEAR || hdr->msgId == VN_HERO_PANE_MSG_SHOW)) {
        static_cast<CHeroPane*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<CHeroPane>(hdr, p1, p2);
}

// ---- The list ----

class CHeroList : public CUiCtl {
  public:
    // The page of the view is the selection list that List() returns; entries are added to that
    // page, not to the view.
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameCreate(f, PANE_STYLES, VN_HERO_LIST_CHILD_PANE, HeroDetailPaneProc, nullptr, nullptr);
        const CtlViewContent content{0, CtlFrameListSelectProc, nullptr};
        if (const uint32_t view =
                FrameCreate(f, VIEW_STYLES, VN_HERO_LIST_CHILD_VIEW, UiCtlViewProc,
                            const_cast<CtlViewContent*>(&content), nullptr))
            FrameAddClass(view, UiCtlBorderProc, 0);
    }

    // The pane lies at the bottom and the view takes the rest. At height 400 the pane measures
    // 150, which fits within the half of 200, so the view gets 250 starting at y 150. At 280 the
    // half is only 140, so the pane is hidden and the view fills everything.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        const Coord2f s = m->clientSize;
        float bottom = 0;
        if (const uint32_t pane = FrameGetChild(f, VN_HERO_LIST_CHILD_PANE)) {
            const float h = FrameMeasure(pane, Coord2f{s.x, s.y}).y;
            // The panel gives way before it takes more than half of the list.
            const bool room = s.y / 2 >= h;
            FrameShow(pane, room);
            if (room) {
                FrameSetRect(pane, Coord2f{0, 0}, Coord2f{s.x, h});
                bottom = h;
            }
        }
        if (const uint32_t view = FrameGetChild(f, VN_HERO_LIST_CHILD_VIEW))
            FrameSetRect(view, Coord2f{0, bottom}, Coord2f{s.x, std::max(0.0f, s.y - bottom)});
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != VN_HERO_LIST_CHILD_VIEW)
            return;
        const uint32_t f = FrameId();
        switch (n->notifyId) {
        case CTL_FRAMELIST_NOTIFY_ITEM:
            // An entry's own notification arrives wrapped: param1 of the list's ITEM notification
            // points to it. Presses are not forwarded; the parent hears of them only through the
            // selection cases.
            if (const auto* inner = static_cast<const FrameNotify*>(n->param1);
                inner && inner->notifyId == VN_HERO_ENTRY_NOTIFY_DOUBLE)
                FrameNotifyParent(f, VN_HERO_LIST_NOTIFY_DOUBLE, nullptr, nullptr);
            return;
        case CTL_FRAMELIST_NOTIFY_DESELECTED:
            // The null parameter stands for hero id 0, meaning that nothing is selected.
            FrameNotifyParent(f, VN_HERO_LIST_NOTIFY_SELECTION, nullptr, nullptr);
            FollowSelection();
            return;
        case CTL_FRAMELIST_NOTIFY_SELECTED:
            FrameNotifyParent(f, VN_HERO_LIST_NOTIFY_SELECTION, n->param1, nullptr);
            FollowSelection();
            return;
        default:
            return;
        }
    }

    // Only a successful GET_DEF returns 1; the other paths return 0, so a failed add can be seen
    // only in the log.
    int OnMsg(uint32_t msg, void* p1, void* p2) {
        const uint32_t list = List();
        switch (msg) {
        case VN_HERO_LIST_MSG_ADD: {
            const auto* record = static_cast<const CharCliHeroData*>(p1);
            VnHeroDef def{};
            // The definition is worked out here for its id and flags alone. The new entry receives
            // the raw record and derives its own copy in OnCreate, so the record need not outlive
            // the add.
            if (!list || !record || !VnUnlockHeroDefOf(*record, &def)) {
                LogMsg(LOG_ERROR, "Vendor hero list: hero %u is not a hero; not listed",
                       record ? unsigned(record->hero) : 0u);
                return 0;
            }
            // The hero id is the item code, so a hero is listed once and a repeated record can
            // only turn the existing entry to unlocked.
            if (const uint32_t old = CtlFrameListGetItemFrameId(list, def.hero)) {
                // The same hero again: it can only have been unlocked since.
                if (def.flags & VN_HERO_FLAG_UNLOCKED)
                    FrameSendMsg(old, VN_HERO_ENTRY_MSG_UNLOCKED, nullptr, nullptr);
                return 0;
            }
            CtlFrameListAddItem(list, 0, def.hero, VnUnlockHeroEntryProc,
                                const_cast<CharCliHeroData*>(record));
            return 0;
        }
        case VN_HERO_LIST_MSG_GET_DEF: {
            const uint32_t entry =
                list ? CtlFrameListGetItemFrameId(list, Words(uintptr_t(p1))) : 0;
            if (!entry || !p2)
                return 0;
            FrameSendMsg(entry, VN_HERO_ENTRY_MSG_GET_DEF, p2, nullptr);
            return 1;
        }
        case VN_HERO_LIST_MSG_UNLOCKED:
            if (const uint32_t entry =
                    list ? CtlFrameListGetItemFrameId(list, Words(uintptr_t(p1))) : 0)
                FrameSendMsg(entry, VN_HERO_ENTRY_MSG_UNLOCKED, nullptr, nullptr);
            return 0;
        default:
            return 0;
        }
    }

  private:
    // Gives 0 while the view or its page does not exist; the callers test for that.
    uint32_t List() const {
        const uint32_t view = FrameGetChild(FrameId(), VN_HERO_LIST_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    // Asks the list for its present selection instead of using the notification's parameter, so
    // selecting and deselecting share one path. The definition goes through a local that the entry
    // fills and the pane reads before this returns.
    void FollowSelection() {
        const uint32_t pane = FrameGetChild(FrameId(), VN_HERO_LIST_CHILD_PANE);
        const uint32_t list = List();
        if (!pane || !list)
            return;
        uint32_t code = 0;
        const uint32_t entry =
            CtlFrameListGetSelection(list, &code) ? CtlFrameListGetItemFrameId(list, code) : 0;
        if (!entry) {
            FrameSendMsg(pane, VN_HERO_PANE_MSG_CLEAR, nullptr, nullptr);
            return;
        }
        VnHeroDef def{};
        FrameSendMsg(entry, VN_HERO_ENTRY_MSG_GET_DEF, &def, nullptr);
        FrameSendMsg(pane, VN_HERO_PANE_MSG_SHOW, &def, nullptr);
    }
};

// The range test needs the list's message numbers to stay consecutive from ADD to UNLOCKED. The
// result of OnMsg is returned because GET_DEF reports through it whether the hero was found.
int ListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param &&
        hdr->msgId >= VN_HERO_LIST_MSG_ADD && hdr->msgId <= VN_HERO_LIST_MSG_UNLOCKED)
        return static_cast<CHeroList*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1, p2);
    return UiCtlProc<CHeroList>(hdr, p1, p2);
}

} // namespace vnunlockherolist
} // namespace

int VnUnlockHeroListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockherolist::ListProc(hdr, p1, p2);
}

int HeroDetailPaneProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockherolist::PaneProc(hdr, p1, p2);
}
