/*
 * Shows one feat's description above a tabbed page per category, and keeps the page on view
 * current by asking again on a timer. A show message stores the feat and sends a request for the
 * selected category. The answer is a separate broadcast that names just feat and category; the
 * board then pulls the entries by index through the installed procs and passes each pointer to
 * that category's list, which makes an item frame from it. The category number is table row, page
 * code and create parameter at once, so these must stay in step.
 */
#include "ui/game/feat/featboard.h"

#include "agent/agent.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "const/const.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscliclock.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlpage.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <iterator>

namespace featboard {

constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t CHILD_STYLES = 0x300, PAGE_STYLES = 0x20000;
constexpr uint32_t HEADER_STYLES = 0x24300, LIST_STYLES = 0x4300;
// A timer id, not a duration: Refresh kills and sets the timer under this id, so one refresh at
// most is pending.
constexpr uint32_t REFRESH_TIMER = 0;
constexpr float REFRESH_SECONDS = 30.0f;
constexpr uint32_t NOTIFY_PAGE_CHANGED = CTL_PAGE_NOTIFY_SELECTED;

// Description text of each feat; the row of FEAT_NONE has none.
constexpr uint32_t s_featData[FEAT_NONE] = {
    TEXT_NONE, 32475, 32476, 32474, 32477, 32473, 40966, 40968, 40970, 58567, 58567, 62388, 97484,
};

struct CategoryTexts {
    uint32_t tab, title;
};
// The row number is the category that gets requested, so reordering rows puts the wrong label on a
// tab.
constexpr CategoryTexts s_categories[FEAT_CATEGORIES] = {
    {31715, 32232},
    {31843, 32233},
    {58890, 58891},
};

uint32_t DefaultMapText() {
    const ConstMissionClientData* map = ConstMissionGet(MissionCliGetMissionId());
    return map ? map->name : TEXT_NONE;
}

constexpr FeatBoardProcs s_defaults = {
    .GetFeature = MissionCliGetFeature,
    .RequestFeature = MissionCliRequestFeature,
    .AgentIsValid = AgentIsValid,
    .AgentName = CharCliAgentGetName,
    .MapText = DefaultMapText,
};
constinit CUpcall<FeatBoardProcs> s_procs(&s_defaults);

// Reads a payload laid out as pointer-sized words; it must be non-null and hold at least i + 1 of
// them.
uintptr_t WordAt(const void* p, unsigned i) {
    return static_cast<const uintptr_t*>(p)[i];
}

// ---- Board ----

class CFeatBoard final : public CGmStackCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t f = FrameId();
        FrameCreate(f, CHILD_STYLES, FEAT_BOARD_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
        if (const uint32_t pages = FrameCreate(f, CHILD_STYLES, FEAT_BOARD_CHILD_PAGES,
                                               UiCtlPageProc, nullptr, nullptr))
            for (uint32_t c = 0; c < FEAT_CATEGORIES; ++c) {
                // The category travels as the pointer value itself, so there is no storage to keep
                // alive; CCycleList::OnCreate casts it back.
                CtlViewContent content = {0, FeatCycleListProc,
                                          reinterpret_cast<void*>(uintptr_t(c))};
                CtlPageAddPage(pages, TextEncodeId(FeatCategoryTabText(c)), PAGE_STYLES, int32_t(c),
                               UiCtlViewProc, &content);
            }
        FrameRegisterMsg(f, UI_MSG_FEAT_BOARD);
        FrameRegisterMsg(f, UI_MSG_MISSION_FEATURE);
    }

    // A rejected index returns before anything changes, so the board keeps its former feat.
    // Otherwise m_feat has to be set before Refresh, which reads it to make the request.
    void OnShowFeat(const void* payload) {
        if (!payload)
            return;
        const auto* n = static_cast<const UiMsgCharFeatBoard*>(payload);
        const uint32_t agent = uint32_t(n->agent);
        // Kept at pointer width until the range check: narrowed first, a 64-bit 0x100000005 would
        // pass as feat 5.
        const uintptr_t feat = n->feat;
        // The index comes from the server: one without a row is not shown.
        if (feat >= FEAT_NONE) {
            LogMsg(LOG_ERROR, "Feat board: feat %zu out of range; ignored", size_t(feat));
            return;
        }
        m_feat = uint32_t(feat);
        // Agent 0, an agent no longer valid or one without a name leaves the title as it was.
        if (agent && FeatBoardP().AgentIsValid(agent))
            if (const char16_t* name = FeatBoardP().AgentName(agent))
                FrameSetTitle(FrameId(), name);
        if (const uint32_t text = FrameGetChild(FrameId(), FEAT_BOARD_CHILD_DESCRIPTION))
            CtlTextMlSetCodedText(text, TextEncodeId(FeatDescriptionText(feat)));
        // The new description may have another height, and Arrange gives the pages what the
        // description leaves.
        FrameInvalidateLayout(FrameId());
        Refresh();
    }

    // Takes an answer for the shown feat in whichever category it names, so a late answer for a
    // tab just left still fills that tab's list.
    void OnFeature(const void* payload) {
        if (!payload || m_feat == FEAT_NONE)
            return;
        const uint32_t feat = uint32_t(WordAt(payload, 0));
        const uint32_t category = uint32_t(WordAt(payload, 1));
        if (feat != m_feat)
            return;
        // The category is the server's too: one without a page is dropped, not trusted.
        const uint32_t list = FeatBoardCycleList(FrameId(), category);
        if (!list) {
            LogMsg(LOG_ERROR, "Feat board: standings of feat %u in category %u have no page",
                   unsigned(feat), unsigned(category));
            return;
        }
        // Must come before the adds: Add drops an entry whose place is already listed, so without
        // it the old rows would stay and their updates be lost.
        FrameSendMsg(list, FEAT_LIST_MSG_CLEAR, nullptr, nullptr);
        // The first index without an entry ends the list: with places 0, 1 and 3 present, 0 and 1
        // are shown.
        for (uint32_t i = 0;; ++i) {
            const MissionFeatureEntry* e = FeatBoardP().GetFeature(feat, category, i);
            if (!e)
                break;
            FrameSendMsg(list, FEAT_LIST_MSG_ADD, const_cast<MissionFeatureEntry*>(e), nullptr);
        }
    }

    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == FEAT_BOARD_CHILD_PAGES && n->notifyId == NOTIFY_PAGE_CHANGED)
            Refresh();
    }

    void OnTimer(const FrameMsgTimer* t) override {
        if (t && t->code == REFRESH_TIMER)
            Refresh();
    }

  protected:
    // Measures or places with the same sums. Y grows upward, so the description sits at the top
    // and the pages start at 0: in a height of 400 with a 60 high text and a gap of 16, the text
    // lies at 340 and the pages get 324.
    Coord2f Arrange(Coord2f size, bool place) override {
        const uint32_t text = FrameGetChild(FrameId(), FEAT_BOARD_CHILD_DESCRIPTION);
        const uint32_t pages = FrameGetChild(FrameId(), FEAT_BOARD_CHILD_PAGES);
        const Coord2f t = text ? FrameMeasure(text, Coord2f{size.x, 0}) : Coord2f{0, 0};
        const float gap = FrameGetTextHeight(FrameId());
        float used = t.y + gap;
        if (place && text)
            FrameSetRect(text, Coord2f{0, size.y - t.y}, Coord2f{size.x, t.y});
        Coord2f p{0, 0};
        if (pages) {
            if (place) {
                // A board lower than its description plus gap gives the pages height 0 instead of
                // a negative one.
                p = Coord2f{size.x, std::max(size.y - used, 0.0f)};
                FrameSetRect(pages, Coord2f{0, 0}, p);
            } else {
                p = FrameMeasure(pages, Coord2f{size.x, std::max(size.y - used, 0.0f)});
            }
        }
        return Coord2f{std::max(t.x, p.x), used + p.y};
    }

    // Restarts the full interval whatever caused the call: a tab switch 20 seconds after a request
    // moves the next one to second 50, not 30. The timer is set again even when nothing could be
    // asked, so polling goes on.
    void Refresh() {
        const uint32_t f = FrameId();
        FrameKillTimer(f, REFRESH_TIMER);
        int32_t page = -1;
        if (const uint32_t pages = FrameGetChild(f, FEAT_BOARD_CHILD_PAGES))
            FrameSendMsg(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &page);
        // The page stays -1 when there is no page control to fill it in, and then no request goes
        // out.
        if (m_feat != FEAT_NONE && page >= 0)
            FeatBoardP().RequestFeature(m_feat, uint32_t(page));
        FrameSetTimer(f, REFRESH_TIMER, REFRESH_SECONDS);
    }

  private:
    // FEAT_NONE until the first valid show message; until then no request is sent and answers are
    // ignored.
    uint32_t m_feat = FEAT_NONE;
};

// ---- Category list ----

class CCycleList final : public CGmStackCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t category = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        const uint32_t f = FrameId();
        FrameCreate(f, HEADER_STYLES, FEAT_LIST_CHILD_HEADER, UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(FeatCategoryTitleText(category))), nullptr);
        FrameCreate(f, LIST_STYLES, FEAT_LIST_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    }

    void Add(const MissionFeatureEntry* e) {
        const uint32_t list = FrameGetChild(FrameId(), FEAT_LIST_CHILD_LIST);
        if (!e || !list)
            return;
        // Two entries of one place would share an item code: the later one is dropped.
        if (CtlFrameListGetItemFrameId(list, e->index)) {
            LogMsg(LOG_ERROR, "Feat board: second entry at place %u dropped", unsigned(e->index));
            return;
        }
        // The place serves as item code, which is what lets the duplicate check above find it.
        CtlFrameListAddItem(list, 0, e->index, FeatEntryProc, const_cast<MissionFeatureEntry*>(e));
        FrameSetMouseFlags(FrameId(), 0, ~0u);
    }

    void Clear() {
        if (const uint32_t list = FrameGetChild(FrameId(), FEAT_LIST_CHILD_LIST))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    }

  protected:
    // The header and then the list stacked from the top, the list centred across.
    Coord2f Arrange(Coord2f size, bool place) override {
        const uint32_t header = FrameGetChild(FrameId(), FEAT_LIST_CHILD_HEADER);
        const uint32_t list = FrameGetChild(FrameId(), FEAT_LIST_CHILD_LIST);
        const Coord2f h = header ? FrameMeasure(header, Coord2f{size.x, 0}) : Coord2f{0, 0};
        const Coord2f l = list ? FrameMeasure(list, Coord2f{size.x, 0}) : Coord2f{0, 0};
        if (place) {
            if (header)
                FrameSetRect(header, Coord2f{0, size.y - h.y}, Coord2f{size.x, h.y});
            if (list) {
                // A list wider than the page is cut to its width; a narrower one is centred, so
                // 300 in 400 starts at 50.
                const float lw = std::min(l.x, size.x);
                FrameSetRect(list, Coord2f{(size.x - lw) / 2, size.y - h.y - l.y},
                             Coord2f{lw, l.y});
            }
        }
        return Coord2f{std::max(h.x, l.x), h.y + l.y};
    }
};

} // namespace featboard

uint32_t FeatDescriptionText(uint32_t feat) {
    return feat < FEAT_NONE ? featboard::s_featData[feat] : featboard::TEXT_NONE;
}
uint32_t FeatCategoryTabText(uint32_t category) {
    return category < FEAT_CATEGORIES ? featboard::s_categories[category].tab
                                      : featboard::TEXT_NONE;
}
uint32_t FeatCategoryTitleText(uint32_t category) {
    return category < FEAT_CATEGORIES ? featboard::s_categories[category].title
                                      : featboard::TEXT_NONE;
}

// Walks from the board to its page control, the category's view and the list inside it, giving 0
// as soon as a step is missing. The range check comes first because the cast would turn 0xFFFFFFFF
// into page code -1.
uint32_t FeatBoardCycleList(uint32_t board, uint32_t category) {
    if (category >= FEAT_CATEGORIES)
        return 0;
    const uint32_t pages = FrameGetChild(board, FEAT_BOARD_CHILD_PAGES);
    const uint32_t page = pages ? CtlPageGetPageFrame(pages, int32_t(category)) : 0;
    return page ? CtlViewGetPage(page) : 0;
}

void FeatBoardInstall(const FeatBoardProcs* procs) {
    featboard::s_procs.Install(procs);
}
const FeatBoardProcs& FeatBoardP() {
    return featboard::s_procs.Get();
}

// The two registered broadcasts go straight to the board object and end here with 0, even when no
// object is found; other messages take the usual control dispatch.
int FeatBoardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using featboard::CFeatBoard;
    if (hdr->msgId == UI_MSG_FEAT_BOARD || hdr->msgId == UI_MSG_MISSION_FEATURE) {
        if (CFeatBoard* b = GmCtlFind<CFeatBoard>(hdr)) {
            if (hdr->msgId == UI_MSG_FEAT_BOARD)
                b->OnShowFeat(p1);
            else
                b->OnFeature(p1);
        }
        return 0;
    }
    return UiCtlProc<CFeatBoard>(hdr, p1, p2);
}

int FeatCycleListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using featboard::CCycleList;
    // These two messages are how OnFeature reaches the list object, of which it knows just the
    // frame id.
    if (hdr->msgId == FEAT_LIST_MSG_ADD || hdr->msgId == FEAT_LIST_MSG_CLEAR) {
        if (CCycleList* l = GmCtlFind<CCycleList>(hdr)) {
            if (hdr->msgId == FEAT_LIST_MSG_ADD)
                l->Add(static_cast<const MissionFeatureEntry*>(p1));
            else
                l->Clear();
        }
        return 0;
    }
    return UiCtlProc<CCycleList>(hdr, p1, p2);
}
