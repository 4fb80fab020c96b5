/*
 * Runs a HUD panel that shows up to three status lines with a score box above them, each a child
 * frame found by its code. The panel turns party, tournament and mission clock messages into
 * lines, destroying and rebuilding a line whenever its content changes. A line keeps its state in
 * a StatusLine, filled by GM_MISSION_LINE_MSG_SET; a clock line then drives itself with a timer
 * that its tick rearms. Sizes travel upwards: a line measures its children, and the panel arranges
 * lines by those measures.
 */
#include "ui/game/hud/gmmissionstatus.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/constkey.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscliclock.h"
#include "game/mission/msclitourn.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictltip.h"
#include "ui/game/pvp/score/scorebox.h"
#include "ui/game/screen/gmctlbase.h"

#include <atomic>
#include <cmath>

namespace gmmissionstatus {

constexpr uint32_t PANEL_UI_MSG_A = 0x100001B1;    // heard, nothing to do
constexpr uint32_t PANEL_UI_MSG_B = 0x1000009A;    // heard, nothing to do
constexpr uint32_t LINE_STYLES = 0x300;
constexpr uint32_t SCORE_BOX_STYLES = 0x300;
constexpr uint32_t BUTTON_STYLES = 0x20300;
constexpr uint32_t CLOCK_TEXT_STYLES = 0x80300;
constexpr uint32_t LINE_TEXT_STYLES = 0x4300;
constexpr uint32_t TEXT_STYLE = 8;
constexpr uint32_t TEXT_EFFECT_OUTLINE = 8;
constexpr uint32_t TINT = 0x40FF0000;
constexpr uint32_t TEXT_BUTTON_0 = 1210;
constexpr uint32_t TEXT_BUTTON_1 = 24;
constexpr uint32_t TEXT_BUTTON_2 = 63139;
constexpr uint32_t TEXT_LEADER_WAIT = 59834;
constexpr uint32_t TEXT_UNKNOWN_NAME = 3;
constexpr uint32_t MAP_OUTPOST = 0;
constexpr uint32_t MISSION_TYPE_EXCLUDED = 4;
constexpr double BLINK_SECONDS = 30;
// The clock is checked four times a second, but its text is replaced only when the rounded second
// changes, so the display trails by a quarter second or so.
constexpr float TICK_SECONDS = 0.25f;
constexpr float LINE_GAP = 10;
constexpr float SIDE_GAP = 5;
constexpr float TEXT_MAX_WIDTH = 300;
constexpr float BUTTON_WIDTH = 100;
constexpr float LINE_SPACING = 4;
// Centred across and filled from the bottom. Consuming the height is what makes the next child
// land above the one just placed.
constexpr uint32_t PLACE = FRAME_MARGINS_CENTER | FRAME_MARGINS_BOTTOM |
                           FRAME_MARGINS_CONSUME_HEIGHT;
constexpr uint32_t LINE_TIMER = 0;
constexpr FrameInsets PLAIN_INSETS = {7, 9, 7, 9}; // left, bottom, right, top
// Marks a line that has no class added yet, so that InstallClass adds one instead of replacing
// one.
constexpr uint32_t NO_CLASS = ~0u;

// Create registers and destroy unregisters from this one table, so the two cannot drift apart. A
// message added here also needs a case in GmMissionStatusProc.
const uint32_t s_statusPanelMessages[] = {PANEL_UI_MSG_A,
                                    UI_MSG_PARTY_LOCKED,
                                    UI_MSG_PARTY_VALUE2,
                                    UI_MSG_PARTY_READY,
                                    UI_MSG_TOURN_ENTRY,
                                    UI_MSG_MISSION_CLOCK_CLEARED,
                                    UI_MSG_MISSION_CLOCK_SET,
                                    PANEL_UI_MSG_B};
// Lines in the order they are laid out.
const uint32_t s_lineOrder[] = {GM_MISSION_STATUS_REDIRECT, GM_MISSION_STATUS_CLOCK,
                                GM_MISSION_STATUS_PARTY_WAIT};

std::atomic<bool> s_missScoreBox;

const GmMissionStatusProcs s_statusDefaults = {
    .scoreBoxProc = ScoreBoxContainerProc,
    .partyIsBuilding = PartyCliIsBuilding,
};
// GmMissionStatusSetProcs turns null into the defaults, so the code here uses this pointer without
// a check.
const GmMissionStatusProcs* s_statusProcs = &s_statusDefaults;

// The state behind one line frame. CreateLine makes a new frame for new content, so a fresh line
// starts from these defaults.
struct StatusLine : CUiCtl {
    // The slot FrameAddClass returned; later class changes go into this same slot.
    unsigned classIndex = NO_CLASS;
    // Which of the two procs the slot holds now, so that an unchanged choice costs nothing.
    bool tip = false;
    // Handed back to listeners on a click: as the entry key for button 0, as the tournament for
    // button 2.
    uintptr_t value = 0;
    // Taken from the message, after which the tick may set or clear the blink bit. Read the flags
    // here, not in the message, once a tick has run.
    uint32_t flags = 0;
    uint32_t timerType = GM_MISSION_TIMER_NONE;
    // Seconds with their fraction: time left, time gone or the mission clock, depending on
    // timerType.
    double time = 0;

    void Clicked(const FrameNotify& n);
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

constexpr uint32_t LINE_MSG_GET = FRAME_MSG_EX + 0x7000; // p1: StatusLine** out
StatusLine* LineOf(uint32_t frameId);

// Null, empty and invalid coded text all count as no text, which callers take as a reason to
// remove a line or leave out its text.
bool HasText(const char16_t* coded) {
    return coded && coded[0] && TextValidateCoded(coded);
}

// The line frame without a tip: only its insets.
int PlainLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS && p2) {
        *static_cast<FrameInsets*>(p2) = PLAIN_INSETS;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Puts the framed or the plain look on a line. The first call adds a class, and later ones swap
// the proc in that slot, since adding again would pile a second class on the first.
void InstallClass(uint32_t frameId, StatusLine* l, bool tip) {
    const FrameProc proc = tip ? UiCtlTipProc : PlainLineProc;
    if (l->classIndex == NO_CLASS)
        l->classIndex = FrameAddClass(frameId, proc, 0);
    else if (l->tip != tip)
        FrameSetClass(frameId, l->classIndex, proc, 0);
    l->tip = tip;
}

uint32_t CreateButton(uint32_t frameId, uint32_t code, uint32_t textId) {
    CArray<char16_t> caption(16);
    TextBufferEncode(&caption, textId, 0);
    return FrameCreate(frameId, BUTTON_STYLES, code, UiCtlBtnProc, caption.Ptr(), nullptr);
}

// Replaces the buttons outright instead of adjusting them. Enabled and blink states are worked out
// afresh, so a button 1 that a click had disabled comes back as a new one.
void BuildButtons(uint32_t frameId, const StatusLine& l) {
    for (uint32_t code : {GM_MISSION_LINE_BUTTON_0, GM_MISSION_LINE_BUTTON_1,
                          GM_MISSION_LINE_BUTTON_2})
        if (const uint32_t child = FrameGetChild(frameId, code))
            FrameDestroy(child);
    if (l.flags & GM_MISSION_LINE_BUTTON_2_SHOWN) {
        if (const uint32_t b = CreateButton(frameId, GM_MISSION_LINE_BUTTON_2, TEXT_BUTTON_2)) {
            // Listeners answer by changing refused during the broadcast. It starts at 0, so with
            // no objection the button is enabled.
            UiMsgButton2Query query = {.refused = 0};
            FrameBroadcastMsg(UI_MSG_MISSION_LINE_QUERY_BUTTON_2, &query, nullptr);
            FrameEnable(b, query.refused == 0);
        }
    }
    if (l.flags & GM_MISSION_LINE_BUTTON_0_SHOWN) {
        const uint32_t b = CreateButton(frameId, GM_MISSION_LINE_BUTTON_0, TEXT_BUTTON_0);
        if (b && (l.flags & GM_MISSION_LINE_BUTTON_0_BLINK)) {
            const float blink = 0.5f;
            // The message takes the blink setting by address, hence the named local.
            FrameSendMsg(b, CTLBTN_MSG_SET_BLINK, const_cast<float*>(&blink), nullptr);
        }
    }
    if (l.flags & GM_MISSION_LINE_BUTTON_1_SHOWN)
        CreateButton(frameId, GM_MISSION_LINE_BUTTON_1, TEXT_BUTTON_1);
}

// coded may be null: the clock text is created blank and filled by the forced tick that follows.
uint32_t CreateText(uint32_t frameId, uint32_t code, uint32_t styles, const char16_t* coded) {
    const uint32_t id = FrameCreate(frameId, styles, code, CtlTextProc,
                                    const_cast<char16_t*>(coded), nullptr);
    if (id) {
        FrameSetTextStyle(id, TEXT_STYLE);
        CtlTextSetEffects(id, TEXT_EFFECT_OUTLINE);
    }
    return id;
}

void DestroyChild(uint32_t frameId, uint32_t code) {
    if (const uint32_t child = FrameGetChild(frameId, code))
        FrameDestroy(child);
}

// Applies a message to a line in an order that matters: look, clock, text, then buttons. Children
// that already exist are reused where possible, and those the message has no use for are
// destroyed.
void LineSet(uint32_t frameId, StatusLine* l, const GmMissionStatusLineMsg& m) {
    l->flags = m.flags;
    l->value = m.value;
    if (m.flags & GM_MISSION_LINE_FRAMED) {
        InstallClass(frameId, l, true);
        // The fill goes to the tip class, so it has to follow InstallClass and applies to framed
        // lines only.
        if (m.flags & GM_MISSION_LINE_TINTED)
            FrameSendMsg(frameId, UI_TIP_MSG_SET_FILL, reinterpret_cast<void*>(uintptr_t(TINT)),
                         nullptr);
    } else {
        InstallClass(frameId, l, false);
    }
    FrameInvalidateLayout(frameId);
    // Stops the old clock first. If the new content has a timer, the forced tick below starts it
    // again; if not, the line stays still.
    FrameKillTimer(frameId, LINE_TIMER);

    // A clock needs a timer type; a count of seconds without one is shown as no clock.
    l->timerType = m.timerType <= GM_MISSION_TIMER_MISSION_CLOCK ? m.timerType
                                                                 : uint32_t(GM_MISSION_TIMER_NONE);
    if (l->timerType != GM_MISSION_TIMER_NONE) {
        // The mission clock needs no start value, because the tick reads the real time at once.
        l->time = l->timerType == GM_MISSION_TIMER_MISSION_CLOCK ? 0 : double(m.clockSeconds);
        if (!FrameGetChild(frameId, GM_MISSION_LINE_CLOCK_TEXT))
            CreateText(frameId, GM_MISSION_LINE_CLOCK_TEXT, CLOCK_TEXT_STYLES, nullptr);
        // Forced with nothing elapsed, this fills in the clock text now instead of at the next
        // change of second. It also sets the blink bit when a countdown with button 0 starts at 30
        // seconds or less.
        GmMissionStatusLineTick(frameId, 0, true);
    } else {
        l->time = 0;
        DestroyChild(frameId, GM_MISSION_LINE_CLOCK_TEXT);
    }

    if (HasText(m.text)) {
        if (const uint32_t text = FrameGetChild(frameId, GM_MISSION_LINE_TEXT))
            CtlTextSetCodedText(text, m.text);
        else
            CreateText(frameId, GM_MISSION_LINE_TEXT, LINE_TEXT_STYLES, m.text);
    } else {
        DestroyChild(frameId, GM_MISSION_LINE_TEXT);
    }
    // Uses the line's flags and not the message's, because the tick above may have changed the
    // blink bit.
    BuildButtons(frameId, *l);
}

// Lays out (or, with occupied, measures) the line's children from the bottom up.
void LineStack(uint32_t frameId, Coord2f size, Coord2f* occupied) {
    // The free area, which shrinks from the bottom as children and gaps use it up.
    Rect2f m{0, 0, size.x, size.y};
    // False means the line has no such child, and then no gap is added for it either.
    auto place = [&](uint32_t code, uint32_t mask, float width) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child)
            return false;
        FrameMarginsParams p{mask, Coord2f{width, 0}, {}, {}};
        if (occupied)
            FrameMeasureInMargins(child, PLACE, &m, occupied, &p);
        else
            FrameLayoutInMargins(child, PLACE, &m, &p);
        return true;
    };
    // A measure must add the gap to the occupied size as well, or the line would come out shorter
    // than its layout needs.
    auto gap = [&] {
        if (occupied)
            FrameMarginsConsume(LINE_SPACING, PLACE, &m, occupied);
        else
            FrameMarginsShrink(LINE_SPACING, FRAME_MARGINS_BOTTOM, &m);
    };
    // Mask 0x2: at most the given width; 0x1: exactly it.
    if (place(GM_MISSION_LINE_TEXT, 0x2, TEXT_MAX_WIDTH))
        gap();
    // The clock stands above the text: with a text 20 high its bottom edge is 20 + 4 = 24 above
    // the line's.
    if (place(GM_MISSION_LINE_CLOCK_TEXT, 0x2, TEXT_MAX_WIDTH))
        gap();
    // Button 2 is lowest and button 1 on top, with no spacing between them.
    for (uint32_t code : {GM_MISSION_LINE_BUTTON_2, GM_MISSION_LINE_BUTTON_0,
                          GM_MISSION_LINE_BUTTON_1})
        place(code, 0x1, BUTTON_WIDTH);
}

// Gets a line's state from outside its proc. Validity and class are checked before the private
// message is sent, so a stale id or another kind of frame gives null.
StatusLine* LineOf(uint32_t frameId) {
    if (!FrameIsValid(frameId) || !FrameHasClass(frameId, GmMissionStatusLineProc))
        return nullptr;
    StatusLine* found = nullptr;
    FrameSendMsg(frameId, LINE_MSG_GET, &found, nullptr);
    return found;
}

// ---- The panel ----

uint32_t Child(uint32_t panel, uint32_t code) {
    return FrameGetChild(panel, code);
}

// Has to follow any line being made or removed. A redirect or party-wait line hides the score box,
// while a clock line leaves it showing; the panel's size is then brought up to date.
void PanelChanged(uint32_t panel) {
    const bool box = !Child(panel, GM_MISSION_STATUS_REDIRECT) &&
                     !Child(panel, GM_MISSION_STATUS_PARTY_WAIT);
    if (const uint32_t score = Child(panel, GM_MISSION_STATUS_SCORE_BOX))
        FrameShow(score, box);
    FrameUpdateSize(panel);
}

void CreateLine(uint32_t panel, uint32_t code, const GmMissionStatusLineMsg& msg) {
    // The old line goes first, as the code must name one child; its timer and flags go with it.
    DestroyChild(panel, code);
    const uint32_t line = FrameCreate(panel, LINE_STYLES, code, GmMissionStatusLineProc, nullptr,
                                      nullptr);
    if (line)
        FrameSendMsg(line, GM_MISSION_LINE_MSG_SET, const_cast<GmMissionStatusLineMsg*>(&msg),
                     nullptr);
    // Runs after the line is filled so that its real size counts, and also when creation failed,
    // because the old line is gone either way.
    PanelChanged(panel);
}

// A hidden score box takes no room in layout or measure. The id is written out even when the
// result is false.
bool ScoreBoxShown(uint32_t panel, uint32_t* box) {
    *box = Child(panel, GM_MISSION_STATUS_SCORE_BOX);
    return *box && FrameIsVisible(*box);
}

// Side by side when the score box is wider than tall.
bool SideBySide(uint32_t panel, Coord2f size) {
    // Visibility is not asked: a hidden score box still decides the direction, so lines do not
    // change arrangement when it is hidden or shown.
    const uint32_t box = Child(panel, GM_MISSION_STATUS_SCORE_BOX);
    if (!box)
        return false;
    const Coord2f m = FrameMeasure(box, size);
    // A square box counts as not wider, so the lines are stacked.
    return m.y < m.x;
}

// Places the lines along the bottom and adds up in block the height they use, then sets the score
// box on top of that.
void StatusPanelLayout(uint32_t panel, Coord2f size) {
    float block = 0;
    if (SideBySide(panel, size)) {
        const float cx = size.x / 2;
        uint32_t present = 0;
        for (uint32_t code : s_lineOrder)
            present += Child(panel, code) ? 1 : 0;
        const bool redirect = Child(panel, GM_MISSION_STATUS_REDIRECT) != 0;
        float tallest = 0;
        for (uint32_t code : s_lineOrder) {
            const uint32_t line = Child(panel, code);
            if (!line)
                continue;
            const Coord2f d = FrameMeasure(line, size);
            // A lone line is centred: 120 wide in a panel of 400, it starts at 200 - 60 = 140.
            float x = cx - d.x / 2;
            if (present > 1) {
                const bool left = code == GM_MISSION_STATUS_REDIRECT ||
                                  (code == GM_MISSION_STATUS_PARTY_WAIT && !redirect);
                x = left ? cx - d.x - SIDE_GAP : cx + SIDE_GAP;
            }
            FrameSetRect(line, Coord2f{x, size.y - d.y}, d);
            tallest = d.y > tallest ? d.y : tallest;
        }
        // Lines side by side share the height of the tallest. With no lines this is just the gap,
        // so the box stands 10 above the bottom.
        block = tallest + LINE_GAP;
    } else {
        Rect2f m{0, 0, size.x, size.y};
        for (uint32_t code : s_lineOrder) {
            const uint32_t line = Child(panel, code);
            if (!line)
                continue;
            FrameMarginsParams p{};
            FrameLayoutInMargins(line, PLACE, &m, &p);
            FrameMarginsShrink(LINE_GAP, FRAME_MARGINS_BOTTOM, &m);
            block += p.outDims.y + LINE_GAP;
        }
    }
    uint32_t box = 0;
    if (ScoreBoxShown(panel, &box)) {
        const Coord2f d = FrameMeasure(box, size);
        // Centred across, with the bottom edge resting on top of the block.
        FrameSetRect(box, Coord2f{(size.x - d.x) / 2, size.y - block - d.y}, d);
    }
}

Coord2f StatusPanelMeasure(uint32_t panel, Coord2f offered) {
    const bool side = SideBySide(panel, offered);
    Coord2f r{0, 0};
    uint32_t present = 0;
    for (uint32_t code : s_lineOrder) {
        const uint32_t line = Child(panel, code);
        if (!line)
            continue;
        const Coord2f d = FrameMeasure(line, offered);
        // The gap comes before each line but the first; the one below the score box is added
        // separately.
        const float gap = present++ ? LINE_GAP : 0;
        if (side) {
            r.x += d.x + gap;
            r.y = d.y > r.y ? d.y : r.y;
        } else {
            r.x = d.x > r.x ? d.x : r.x;
            r.y += d.y + gap;
        }
    }
    uint32_t box = 0;
    if (ScoreBoxShown(panel, &box))
        r.y += FrameMeasure(box, offered).y + LINE_GAP;
    // The result is never smaller than the offer, so the panel fills the room it is given.
    r.x = r.x > offered.x ? r.x : offered.x;
    r.y = r.y > offered.y ? r.y : offered.y;
    return r;
}

// Views a payload as an array of words. Callers check p1 for null first, since the result is read
// at once.
const uintptr_t* StatusWords(void* p1) {
    return static_cast<const uintptr_t*>(p1);
}
void OnPartyValue2(uint32_t panel, const UiMsgPartyValue2* w) {
    const char16_t* text = w->text;
    if (!HasText(text)) {
        GmMissionStatusRemoveLine(panel, GM_MISSION_STATUS_REDIRECT);
        return;
    }
    // Zero seconds means the line has no clock, not one that has run out.
    const uint32_t seconds = uint32_t(w->seconds);
    GmMissionStatusSetLine(panel, GM_MISSION_STATUS_REDIRECT, text, seconds,
                           seconds ? GM_MISSION_TIMER_DOWN : GM_MISSION_TIMER_NONE,
                           w->flag ? uint32_t(GM_MISSION_LINE_BUTTON_1_SHOWN) : 0u, 0);
}

// Shows, replaces or removes the party-wait line; a message without usable text is the order to
// remove it.
void OnTournEntry(uint32_t panel, const UiMsgTournEntry* w) {
    const char16_t* text = w->text;
    if (!HasText(text)) {
        GmMissionStatusRemoveLine(panel, GM_MISSION_STATUS_PARTY_WAIT);
        return;
    }
    // severity is read as a set of bits. A value of 5, for example, is 0x1 and 0x4: a tinted line
    // with buttons 0 and 2.
    const uint32_t options = uint32_t(w->severity);
    uint32_t flags = 0;
    if (options & 0x2)
        flags |= GM_MISSION_LINE_BUTTON_1_SHOWN;
    if (options & 0x4)
        flags |= GM_MISSION_LINE_BUTTON_2_SHOWN;
    // The tint takes effect because GmMissionStatusSetLine adds the framed flag, without which
    // LineSet ignores it.
    if (options & 0x1)
        flags |= GM_MISSION_LINE_TINTED | GM_MISSION_LINE_BUTTON_0_SHOWN;
    const uint32_t seconds = uint32_t(w->seconds);
    GmMissionStatusSetLine(panel, GM_MISSION_STATUS_PARTY_WAIT, text, seconds,
                           seconds ? GM_MISSION_TIMER_DOWN : GM_MISSION_TIMER_NONE, flags,
                           w->tournament);
}

// Builds its message directly, because GmMissionStatusSetLine would force the frame that is
// optional here. The seconds stay 0, as the tick reads the mission clock itself.
void OnClockSet(uint32_t panel, const UiMsgMissionClockSet* w) {
    uint32_t flags = w->framed ? uint32_t(GM_MISSION_LINE_FRAMED) : 0u;
    // Button 1 is offered only if all four conditions hold at the moment the clock is set; the
    // line does not check them again later.
    if (MissionCliGetMap() == MAP_OUTPOST && MissionCliGetMissionType() != MISSION_TYPE_EXCLUDED &&
        s_statusProcs->partyIsBuilding() && PartyCliTestStateBit7())
        flags |= GM_MISSION_LINE_BUTTON_1_SHOWN;
    const GmMissionStatusLineMsg msg = {
        0,
        0,
        flags,
        w->caption,
        w->untimed ? GM_MISSION_TIMER_NONE : GM_MISSION_TIMER_MISSION_CLOCK,
        0};
    CreateLine(panel, GM_MISSION_STATUS_CLOCK, msg);
}

void StatusLine::OnCreate(void* const*) {
    FrameRegisterMsg(FrameId(), UI_MSG_MISSION_LINE_BUTTON_2_STATE);
    FrameSetMouseFlags(FrameId(), 0, ~0u);
}
void StatusLine::OnDestroy() {
    FrameUnregisterMsg(FrameId(), UI_MSG_MISSION_LINE_BUTTON_2_STATE);
    FrameKillTimer(FrameId(), LINE_TIMER);
}
// Buttons 0 and 2 just broadcast the line's value and leave the action to listeners, while button
// 1 calls the party service directly.
void StatusLine::Clicked(const FrameNotify& n) {
    if (n.code == GM_MISSION_LINE_BUTTON_0) {
        UiMsgPartyEntryKey key = {.key = value};
        FrameBroadcastMsg(UI_MSG_MISSION_LINE_BUTTON_0, &key, nullptr);
    } else if (n.code == GM_MISSION_LINE_BUTTON_1) {
        // Disabled before sending, so that a second click does not send the request again. The
        // button stays so until the line's buttons are rebuilt.
        FrameEnable(n.frameId, false);
        PartyCliSendMsgAB();
    } else if (n.code == GM_MISSION_LINE_BUTTON_2) {
        UiMsgTournamentDetails details = {.tournament = value};
        FrameBroadcastMsg(UI_MSG_MISSION_LINE_BUTTON_2, &details, nullptr);
    }
}
void StatusLine::OnLayout(const FrameMsgRectChanged* m) {
    // With no occupied size to fill, LineStack moves the children instead of measuring them.
    if (m)
        LineStack(FrameId(), m->clientSize, nullptr);
}

} // namespace gmmissionstatus

using namespace gmmissionstatus;

void GmMissionStatusSetProcs(const GmMissionStatusProcs* procs) {
    // The table is kept by address, so it must live as long as it is installed. A score box
    // already made is not affected, because its proc is read when the panel is created.
    s_statusProcs = procs ? procs : &s_statusDefaults;
}
const GmMissionStatusProcs& GmMissionStatusSvc() {
    return *s_statusProcs;
}

// Makes a framed line, whatever the caller's flags say. seconds counts only with an up or down
// timer.
void GmMissionStatusSetLine(uint32_t panel, uint32_t code, const char16_t* text, uint32_t seconds,
                            uint32_t timerType, uint32_t flags, uintptr_t value) {
    const GmMissionStatusLineMsg msg = {seconds,  0, flags | GM_MISSION_LINE_FRAMED, text,
                                        timerType, value};
    CreateLine(panel, code, msg);
}

// Asking for a line that is not there is fine: nothing is destroyed, and the panel just refreshes
// its size and score box.
void GmMissionStatusRemoveLine(uint32_t panel, uint32_t code) {
    DestroyChild(panel, code);
    PanelChanged(panel);
}

void GmMissionStatusShowLeaderWait(uint32_t panel, bool on) {
    // With this bit set the call changes nothing, in either direction: a line already showing
    // stays even when on is false.
    if (PartyCliTestStateBit7())
        return;
    if (!on) {
        // The redirect place is shared with OnPartyValue2, so this removes whichever of the two
        // lines is there.
        GmMissionStatusRemoveLine(panel, GM_MISSION_STATUS_REDIRECT);
        return;
    }
    // A leader the party or character service does not know is named as unknown.
    const PartyPlayer* leader = PartyCliGetPlayer(0, 0);
    const char16_t* name = leader ? CharCliPlayerGetName(leader->playerId) : nullptr;
    CArray<char16_t> nameText(32), text(64);
    if (HasText(name))
        TextBufferAppendCoded(&nameText, name);
    else
        TextBufferEncode(&nameText, TEXT_UNKNOWN_NAME, 0);
    // The name goes in as coded text, so nameText has to stay alive and unchanged until this call
    // returns.
    TextBufferEncode(&text, TEXT_LEADER_WAIT, TEXT_PARAM_CODED1, nameText.Ptr(), 0);
    GmMissionStatusSetLine(panel, GM_MISSION_STATUS_REDIRECT, text.Ptr(), 0,
                           GM_MISSION_TIMER_NONE, GM_MISSION_LINE_LEADER_WAIT, 0);
}

// Moves a line's clock on by elapsed seconds, redraws if needed and arms the next tick. A frame
// that is not a status line is ignored.
void GmMissionStatusLineTick(uint32_t line, double elapsed, bool forced) {
    StatusLine* l = LineOf(line);
    if (!l)
        return;
    double t = l->time;
    switch (l->timerType) {
    case GM_MISSION_TIMER_DOWN:
        // Stops at 0 instead of going negative.
        t = t - elapsed > 0 ? t - elapsed : 0;
        break;
    case GM_MISSION_TIMER_UP:
        t += elapsed;
        break;
    // Elapsed time is ignored and the clock read afresh, so missed or late ticks cannot add up to
    // an error. A reading of 12345 ms becomes 12.345.
    case GM_MISSION_TIMER_MISSION_CLOCK: {
        uint32_t ms = 0;
        MissionCliGetClock(&ms);
        t = double(ms) / 1000;
        break;
    }
    default:
        break;
    }
    // Compares rounded seconds: 10.2 to 9.95 is still 10 and changes nothing, while 9.7 to 9.45
    // goes from 10 to 9 and redraws.
    const bool refresh = forced || std::llround(t) != std::llround(l->time);
    l->time = t;
    if (refresh) {
        if ((l->flags & GM_MISSION_LINE_BUTTON_0_SHOWN) && l->timerType == GM_MISSION_TIMER_DOWN) {
            const bool blink = (l->flags & GM_MISSION_LINE_BUTTON_0_BLINK) != 0;
            // Checked only on a refresh, so blinking starts with a change of the shown second. A
            // countdown at 30.45 shows 30 without blinking, and the blink begins at 29.45, when 29
            // appears.
            if (t <= BLINK_SECONDS && !blink) {
                l->flags |= GM_MISSION_LINE_BUTTON_0_BLINK;
                // The blink is set when a button is created, hence the rebuild. It happens only
                // when the bit flips; doing it each second would keep replacing a button the user
                // may be pressing.
                BuildButtons(line, *l);
            } else if (t > BLINK_SECONDS && blink) {
                l->flags &= ~GM_MISSION_LINE_BUTTON_0_BLINK;
                BuildButtons(line, *l);
            }
        }
        if (const uint32_t clock = FrameGetChild(line, GM_MISSION_LINE_CLOCK_TEXT)) {
            const double shown = std::round(t);
            // Converting a double beyond the range of uint32_t is undefined, so large values are
            // capped first.
            const uint32_t seconds = shown >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(shown);
            CtlTextSetCodedText(clock, ConstTimeFormatSeconds(seconds));
        }
    }
    // Armed again on each tick, also after a countdown has reached 0. LineSet and OnDestroy are
    // what stop it.
    FrameSetTimer(line, LINE_TIMER, TICK_SECONDS);
}

// Gives 0 for a frame that is not a line, which looks the same as a clock at 0.
double GmMissionStatusLineTime(uint32_t line) {
    const StatusLine* l = LineOf(line);
    return l ? l->time : 0;
}

uint32_t GmMissionStatusLineFlags(uint32_t line) {
    const StatusLine* l = LineOf(line);
    return l ? l->flags : 0;
}

int GmMissionStatusLineProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The line's own messages, the timer and the measure are answered here.
    if (StatusLine* l = GmCtlFind<StatusLine>(hdr)) {
        switch (hdr->msgId) {
        case LINE_MSG_GET:
            if (p1)
                *static_cast<StatusLine**>(p1) = l;
            return 0;
        case GM_MISSION_LINE_MSG_SET:
            if (p1) {
                LineSet(hdr->frameId, l, *static_cast<const GmMissionStatusLineMsg*>(p1));
                // New content can change how much room the line needs, so its size is updated
                // after the set.
                FrameUpdateSize(hdr->frameId);
            }
            return 0;
        case UI_MSG_MISSION_LINE_BUTTON_2_STATE:
            // p1 is not an address here but a flag: null enables the button, anything else
            // disables it.
            if (const uint32_t b = FrameGetChild(hdr->frameId, GM_MISSION_LINE_BUTTON_2))
                FrameEnable(b, p1 == nullptr);
            return 0;
        case FRAME_MSG_NOTIFY:
            if (const auto* n = static_cast<const FrameNotify*>(p1);
                n && n->notifyId == CTLBTN_NOTIFY_CLICK) {
                l->Clicked(*n);
                return 0;
            }
            break;
        case FRAME_MSG_TIMER:
            // Timers with another code belong to someone else and are passed on.
            if (const auto* t = static_cast<const FrameMsgTimer*>(p1); t && t->code == LINE_TIMER) {
                GmMissionStatusLineTick(hdr->frameId, t->elapsed, false);
                return 0;
            }
            break;
        case FRAME_MSG_MEASURE:
            if (p1) {
                const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
                Coord2f occupied{0, 0};
                // Given an occupied size to fill, LineStack moves nothing and adds up the room the
                // children need.
                LineStack(hdr->frameId, Coord2f{m.w, m.h}, &occupied);
                *m.result = occupied;
            }
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<StatusLine>(hdr, p1, p2);
}

// Keeps no state of its own: which lines exist is read from the child frames each time. Messages
// that carry a payload are ignored when p1 is null.
int GmMissionStatusProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t panel = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(panel, 0, ~0u);
        // The score box is optional. Without one the lines are stacked, since SideBySide needs a
        // box to measure.
        if (s_statusProcs->scoreBoxProc)
            FrameCreate(panel, SCORE_BOX_STYLES, GM_MISSION_STATUS_SCORE_BOX,
                        s_statusProcs->scoreBoxProc, nullptr, nullptr);
        else if (UpcallFirstMiss(&s_missScoreBox))
            LogMsg(LOG_ERROR, "Mission status: no score box; the panel shows its lines only");
        for (uint32_t msg : s_statusPanelMessages)
            FrameRegisterMsg(panel, msg);
        break;
    case FRAME_MSG_DESTROY:
        for (uint32_t msg : s_statusPanelMessages)
            FrameUnregisterMsg(panel, msg);
        break;
    case GM_MISSION_STATUS_MSG_LEADER_WAIT:
        // Here p1 itself is the on/off flag, whereas UI_MSG_PARTY_LOCKED passes a pointer to words
        // and the first of them is the flag.
        GmMissionStatusShowLeaderWait(panel, p1 != nullptr);
        return 0;
    case UI_MSG_PARTY_LOCKED:
        if (p1)
            GmMissionStatusShowLeaderWait(panel, StatusWords(p1)[0] != 0);
        return 0;
    case UI_MSG_PARTY_VALUE2:
        if (p1)
            OnPartyValue2(panel, static_cast<const UiMsgPartyValue2*>(p1));
        return 0;
    case UI_MSG_TOURN_ENTRY:
        if (p1)
            OnTournEntry(panel, static_cast<const UiMsgTournEntry*>(p1));
        return 0;
    case UI_MSG_PARTY_READY:
        // Acts only when the first word is 0. The redirect line is cleared first, and the leader
        // wait then takes its place if the party state still calls for it.
        if (p1 && StatusWords(p1)[0] == 0) {
            GmMissionStatusRemoveLine(panel, GM_MISSION_STATUS_REDIRECT);
            if (PartyCliTestStateBit6())
                GmMissionStatusShowLeaderWait(panel, true);
        }
        return 0;
    case UI_MSG_MISSION_CLOCK_SET:
        if (p1)
            OnClockSet(panel, static_cast<const UiMsgMissionClockSet*>(p1));
        return 0;
    case UI_MSG_MISSION_CLOCK_CLEARED:
        GmMissionStatusRemoveLine(panel, GM_MISSION_STATUS_CLOCK);
        return 0;
    case PANEL_UI_MSG_A:
    case PANEL_UI_MSG_B:
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        // Breaks instead of returning, so the base proc also hears of the new size.
        if (p1)
            StatusPanelLayout(panel, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = StatusPanelMeasure(panel, Coord2f{m.w, m.h});
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
