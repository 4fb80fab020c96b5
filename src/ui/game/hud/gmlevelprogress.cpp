/*
 * Shows a character's progress through a level as a progress bar, with an optional hint button
 * beside it. GmLevelProgressProc takes the three broadcasts registered by LevelCreate and hands
 * other messages to LevelBar, whose overrides pass them to the free functions. Game state is read
 * and changed through the table behind L(). Whether the hint shows is kept in a preference flag:
 * handlers write the flag, and LevelHint makes or destroys the button when the preference message
 * comes back. LevelMoved records where the bar stands, and LevelLayout uses that to place the
 * button.
 */
#include "ui/game/hud/gmlevelprogress.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlprogress.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/chardata.h"
#include "pref/pref.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictltip.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace gmlevelprogress {

constexpr uint32_t LEVEL_BAR_STYLES = 0x10080;
constexpr uint32_t LEVEL_BAR_MOUSE = 17;
constexpr uint32_t LEVEL_BAR_SKIN = 4;
constexpr uint32_t LEVEL_HINT_STYLES = 0x20120;
constexpr uint32_t TEXT_LEVEL_HINT = 822;
constexpr uint32_t TEXT_LEVEL = 821;
constexpr uint32_t STAT_EXPERIENCE = 0, STAT_LEVEL = 9;
constexpr uint32_t UI_MSG_ATTRIB = UI_MSG_CHAR_ATTRIB_CHANGED, UI_MSG_STAT = 0x10000066;
constexpr uint32_t UI_MSG_PREF_FLAG = 0x1000013F;
constexpr uint32_t AGENT_CALL_TARGET = 2;
constexpr uint32_t TOP_LEVEL = 0xFFFFFFFFu;
constexpr float BAR_SHARE = 0.08f;
constexpr float BAR_MIN = 4;

struct LevelBar : CUiCtl {
    // Placement found by the last LevelMoved and read by LevelLayout; lowY means the bar's centre
    // is in the lower half of the parent, since y grows upwards.
    bool tall = false, lowY = false, rightHalf = false;

    void OnCreate(void* const* record) override;
    void OnNotify(const FrameNotify* n) override;
    void OnMoved(const FrameMsgMoved* m) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;
};

uint32_t LevelAgent() {
    return AvGetControlledAgent();
}
void LevelSetTarget(uint32_t agent) {
    AvSetTarget(agent);
}
void LevelAgentCall(uint32_t code, uint32_t agent) {
    CharCliSendAgentCall(code, agent);
}
constexpr GmLevelProgressProcs s_levelDefaults = {
    .GetStat = CharCliGetStat,
    .ExperienceBounds = CharDataExperienceGetBounds,
    .PrefGetFlag = PrefGetFlag,
    .PrefSetFlag = PrefSetFlag,
    .ControlledAgent = LevelAgent,
    .AgentValid = AvValidate,
    .SetTarget = LevelSetTarget,
    .AnnounceKeyDown = GmChatIsAnnounceKeyDown,
    .SendAgentCall = LevelAgentCall,
};
// constinit has the table pointer set at compile time, so it does not depend on the order in which
// static objects are initialised.
constinit CUpcall<GmLevelProgressProcs> s_levelProcs(&s_levelDefaults);

const GmLevelProgressProcs& L() {
    return s_levelProcs.Get();
}

void LevelUpdate(uint32_t frameId, bool withText) {
    const uint32_t bar = FrameGetChild(frameId, GM_LEVEL_CHILD_BAR);
    if (!bar)
        return;
    const uint32_t experience = L().GetStat(STAT_EXPERIENCE);
    uint32_t start = 0, end = 0;
    L().ExperienceBounds(experience, &start, &end);
    // One of one is a full bar, which is what the top level shows because it has no upper bound to
    // measure against.
    uint32_t max = 1, value = 1;
    if (end != TOP_LEVEL) {
        // The service's figures: a level whose bounds do not hold the experience shows clamped.
        if (experience < start || experience > end || end <= start)
            LogMsg(LOG_ERROR, "Experience bar: %u outside the level's %u to %u", experience,
                   start, end);
        // With 1500 in a level from 1000 to 3000 the bar shows 500 of 2000. The comparisons come
        // before the unsigned subtractions so that neither can wrap: 50 in 100 to 300 gives 0 of
        // 200, and equal bounds give a maximum of 1 instead of 0.
        max = end > start ? end - start : 1;
        value = std::min(experience > start ? experience - start : 0u, max);
    }
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, reinterpret_cast<void*>(uintptr_t(max)), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, reinterpret_cast<void*>(uintptr_t(value)),
                 nullptr);
    // The caption holds the level number alone, so a change of experience skips encoding it again.
    if (withText)
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                     const_cast<char16_t*>(TextEncode(TEXT_LEVEL, TEXT_PARAM_NUM1,
                                                      L().GetStat(STAT_LEVEL), 0)),
                     nullptr);
}

void LevelHint(uint32_t frameId, bool shown) {
    const uint32_t hint = FrameGetChild(frameId, GM_LEVEL_CHILD_HINT);
    // Acts only when the wanted state differs from the present one, so repeated calls neither
    // stack up buttons nor destroy a missing one.
    if (shown && !hint)
        FrameCreate(frameId, LEVEL_HINT_STYLES, GM_LEVEL_CHILD_HINT, UiCtlTipButtonProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LEVEL_HINT)), nullptr);
    else if (!shown && hint)
        FrameDestroy(hint);
}

void LevelCreate(uint32_t frameId) {
    FrameSetMouseFlags(frameId, 0, ~0u);
    const uint32_t bar = FrameCreate(frameId, LEVEL_BAR_STYLES, GM_LEVEL_CHILD_BAR,
                                     UiCtlProgressStatProc, nullptr, nullptr);
    if (bar) {
        FrameSetMouseFlags(bar, LEVEL_BAR_MOUSE, 0);
        FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_SKIN,
                     reinterpret_cast<void*>(uintptr_t(LEVEL_BAR_SKIN)), nullptr);
    }
    // The broadcasts report later changes only, so the first state of the hint and the bar is read
    // here directly.
    LevelHint(frameId, L().PrefGetFlag(GM_LEVEL_PREF_HINT) != 0);
    LevelUpdate(frameId, true);
    for (uint32_t msg : {UI_MSG_ATTRIB, UI_MSG_STAT, UI_MSG_PREF_FLAG})
        FrameRegisterMsg(frameId, msg);
}

void LevelNotify(uint32_t frameId, const FrameNotify& n) {
    if (n.code == GM_LEVEL_CHILD_HINT && n.notifyId == GM_LEVEL_NOTIFY_HINT) {
        // The parent is told while the button still exists: clearing the flag leads through the
        // preference message to LevelHint, which destroys it.
        FrameNotifyParent(frameId, GM_LEVEL_NOTIFY_HINT, nullptr, nullptr);
        L().PrefSetFlag(GM_LEVEL_PREF_HINT, 0);
    } else if (n.code == GM_LEVEL_CHILD_BAR && n.notifyId == FRAME_NOTIFY_MOUSE_DOWN && n.param1 &&
               static_cast<const FrameMsgMouse*>(n.param1)->button == FRAME_MOUSE_BUTTON_LEFT) {
        const uint32_t agent = L().ControlledAgent();
        // An invalid agent ends the click here, so neither the target nor the announcement call
        // goes out for it.
        if (L().AgentValid(agent)) {
            L().SetTarget(agent);
            if (L().AnnounceKeyDown())
                L().SendAgentCall(AGENT_CALL_TARGET, agent);
        }
    }
}

void LevelMessage(uint32_t frameId, uint32_t msg, void* p1) {
    switch (msg) {
    case UI_MSG_ATTRIB: {
        const auto* m = static_cast<const UiMsgAttribChanged*>(p1);
        // Points still left change nothing here; it is the level statistic below that turns the
        // hint on.
        if (m && m->points == 0)
            L().PrefSetFlag(GM_LEVEL_PREF_HINT, 0);
        break;
    }
    case UI_MSG_STAT: {
        // The statistic's number travels in the pointer itself. A null p1 therefore means
        // statistic 0, experience, and must not be rejected as missing.
        const uintptr_t stat = reinterpret_cast<uintptr_t>(p1);
        if (stat == STAT_EXPERIENCE) {
            LevelUpdate(frameId, false);
        } else if (stat == STAT_LEVEL) {
            LevelUpdate(frameId, true);
            L().PrefSetFlag(GM_LEVEL_PREF_HINT, 1);
        }
        break;
    }
    case UI_MSG_PREF_FLAG: {
        const auto* change = static_cast<const PrefChangeMsg*>(p1);
        if (change && change->pref == GM_LEVEL_PREF_HINT)
            LevelHint(frameId, change->value != 0);
        break;
    }
    default:
        break;
    }
}

void LevelMoved(uint32_t frameId, LevelBar* b, const FrameMsgMoved& m) {
    // Compares centres. A bar 20 high at y 10 in a parent 600 high has its centre at 20, below
    // 300, so lowY is true.
    const bool tall = m.size.y > m.size.x, lowY = m.parentSize.y / 2 > m.pos.y + m.size.y / 2,
               rightHalf = m.parentSize.x / 2 < m.pos.x + m.size.x / 2;
    // The button's place depends on these three flags and the bar's size, so a move that changes
    // no flag needs no new layout.
    if (tall != b->tall || lowY != b->lowY || rightHalf != b->rightHalf) {
        b->tall = tall;
        b->lowY = lowY;
        b->rightHalf = rightHalf;
        FrameInvalidateLayout(frameId);
    }
}

// The short side is 8% of the long one, limited to what is offered but at least 4. An offer of 400
// by 100 gives 400 by 32; 20 by 2 gives 20 by 4, more than was offered. A square counts as wide.
Coord2f LevelBarSize(float w, float h) {
    if (h <= w)
        return Coord2f{w, std::max(std::min(w * BAR_SHARE, h), BAR_MIN)};
    return Coord2f{std::max(std::min(h * BAR_SHARE, w), BAR_MIN), h};
}

// The bar fills the frame, whatever size its owner gives it: the button stands beside that.
void LevelLayout(uint32_t frameId, const LevelBar& b, Coord2f barSize) {
    const uint32_t hint = FrameGetChild(frameId, GM_LEVEL_CHILD_HINT);
    if (!hint)
        return;
    Coord2f d = FrameMeasure(hint, Coord2f{0, 0});
    // A wide bar with enough room stretches the button to its own width, which also makes the
    // right-aligned offset below 0.
    if (!b.tall && barSize.x >= d.x)
        d.x = barSize.x;
    // The offset may be negative: a button 50 wide on a bar 30 wide in the right half starts at
    // -20, so their right edges meet.
    const float x = b.tall ? (barSize.x - d.x) / 2 : b.rightHalf ? barSize.x - d.x : 0;
    // Leaves a gap of 1 outside the bar, above it when the bar is low and below it otherwise, so
    // the button points towards the middle of the parent.
    const float y = b.lowY ? barSize.y + 1 : -1 - d.y;
    FrameSetRect(hint, Coord2f{x, y}, d);
}

void LevelBar::OnCreate(void* const*) {
    LevelCreate(FrameId());
}
void LevelBar::OnNotify(const FrameNotify* n) {
    if (n)
        LevelNotify(FrameId(), *n);
}
void LevelBar::OnMoved(const FrameMsgMoved* m) {
    if (m)
        LevelMoved(FrameId(), this, *m);
}
void LevelBar::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        LevelLayout(FrameId(), *this, m->clientSize);
}
void LevelBar::OnMeasure(const FrameMsgMeasure* m) {
    if (m && m->result)
        *m->result = LevelBarSize(m->w, m->h);
}

} // namespace gmlevelprogress

using namespace gmlevelprogress;

void GmLevelProgressInstall(const GmLevelProgressProcs* procs) {
    s_levelProcs.Install(procs);
}

int GmLevelProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    // These messages end here with 1 and do not reach UiCtlProc, so a new broadcast needs a case
    // here as well as in LevelMessage and in LevelCreate's registration.
    case UI_MSG_ATTRIB:
    case UI_MSG_STAT:
    case UI_MSG_PREF_FLAG:
        LevelMessage(hdr->frameId, hdr->msgId, p1);
        return 1;
    default:
        return UiCtlProc<LevelBar>(hdr, p1, p2);
    }
}
