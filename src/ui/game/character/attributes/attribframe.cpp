/*
 * Builds the attributes window as a tree of frame procedures driven by messages. AttribFrameProc
 * creates the portrait, the text lines, the experience pane and the page control; the account page
 * in turn holds a group, the group a list, and the list one stat row. Panes that show changing
 * values fill them once at creation and then register for the messages that announce a change.
 * Those messages mostly serve as a signal: the values are read again through F(), the installed
 * table of services. The current page is kept in s_attribLastPage, written while the page control
 * is being destroyed and read when the next window is created.
 */
#include "ui/game/character/attributes/attribframe.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlpage.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/chardata.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlpage.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/character/uictlstat.h"
#include "ui/game/character/attributes/attrib_local.h"
#include "ui/game/character/attributes/attribtitles.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/character/gmcharstat.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <initializer_list>

namespace attribframe {

constexpr uint32_t FRAME_UI_STAT = 0x10000066;
constexpr uint32_t UI_MSG_ACCT_NAME_SET = 0x1000002a, UI_MSG_ACCT_NAME_CHANGED = 0x1000002b;
constexpr uint32_t UI_MSG_ACCT_VALUES = 0x1000002c;
constexpr uint32_t UI_MSG_HERO_DATA_ADD = 0x10000039;
constexpr uint32_t GROUP_STYLES = 0x4300;
constexpr uint32_t TEXT_GROUP_TITLE = 68600, TEXT_STAT_LABEL = 68598, TEXT_STAT_TIP = 68599;
constexpr uint32_t STAT_TIP_FLAGS = 0x1000;
constexpr float GROUP_MIN_WIDTH = 120;
// The unlock message shares its number with the mission map bit message, so a handler has to look
// at the id in the payload before it acts.
constexpr uint32_t UI_MSG_ACCT_UNLOCK_SET = UI_MSG_CHAR_MISSION_MAP_BIT,
                   UI_MSG_ACCT_UNLOCKS = 0x100000c5;
constexpr uint32_t UI_MSG_ACCT_PAGE_ACTION = 0x10000176;

constexpr uint32_t PANE_STYLES = 0x100, DOLL_STYLES = 0x2100, TEXT_STYLES = 0x80100;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t NAME_TEXT_STYLE = 8, PROFESSION_TEXT_STYLE = 7;
constexpr uint32_t TEXT_PROFESSIONS = 767;
constexpr uint32_t TEXT_EXPERIENCE = 776;
constexpr uint32_t TEXT_XP_LEFT = 774, TEXT_XP_BEYOND = 775;
// STAT_LEVEL is an index for GetStat, as is the plain 0 used for experience.
constexpr uint32_t STAT_LEVEL = 9, MAX_LEVEL_SHOWN = 19;
constexpr uint32_t TEXT_ACCOUNT = 59946, TEXT_ACCOUNT_NAME = 59947;
constexpr uint32_t BAR_SKIN = 4, BAR_MOUSE = 0x11;
constexpr uint32_t ZOOM_NONE = 14;
constexpr uint32_t UNLOCK_ACCOUNT_TEXT = 549;
constexpr uint32_t NOTIFY_DESTROYING = 3, NOTIFY_CLICK = 6;
constexpr uint32_t PLACE_DOLL = 0x94, PLACE_TEXT = 0x114, PLACE_FILL_TOP = 0x130, PLACE_REST = 0x60,
                   PLACE_BAR = 0x121, PLACE_COUNTER_LEFT = 0x85, PLACE_COUNTER_RIGHT = 0x89;
constexpr float DOLL_SIZE = 52;
constexpr uint32_t TITLE_FACTION = 27539, TITLE_TITLES = 27540, TITLE_ACCOUNT = 61659;

const char16_t* DefaultAccountName() {
    const CharCliAccountName* a = CharCliGetAcctNameData();
    return a ? a->name : nullptr;
}

// Leaves *out untouched when it returns false, so a caller must test the result before using the
// number. The index is zero-based: values[5] is the sixth value.
bool DefaultAccountValue(uint32_t* out) {
    const CharCliAccountName* a = CharCliGetAcctNameData();
    if (!a)
        return false;
    *out = a->values[5];
    return true;
}

// The designated initialisers must stay in the order in which AttribFrameProcs declares its
// fields, as C++20 demands; a new service needs its entry at the matching place.
constexpr AttribFrameProcs s_attribFrameDefaults = {
    .ControlledAgent = CharCliAgentGetControlled,
    .PlayerId = MissionCliGetPlayerId,
    .PlayerName = CharCliPlayerGetName,
    .Professions = AvGetProfessions,
    .ProfessionName = ConstCharGetProfessionName,
    .GetStat = CharCliGetStat,
    .ExperienceBounds = CharDataExperienceGetBounds,
    .AccountName = DefaultAccountName,
    .AccountValue = DefaultAccountValue,
};
// constinit makes the compiler reject any initialisation that would have to run at startup, so the
// defaults are in place before other static objects are constructed.
constinit CUpcall<AttribFrameProcs> s_attribFrameProcs(&s_attribFrameDefaults);
// The page the window reopens on; it outlives the window.
uint32_t s_attribLastPage = ATTRIB_PAGE_FACTION;

// Fetches the table at each call instead of keeping a reference, so services installed while a
// window is open are used from its next update on.
const AttribFrameProcs& F() {
    return s_attribFrameProcs.Get();
}

void SetProfessions(uint32_t frameId) {
    const uint32_t text = FrameGetChild(frameId, ATTRIB_FRAME_CHILD_PROFESSIONS);
    if (!text)
        return;
    // Both start at 0, the value for no profession, so a service that writes nothing leads to an
    // empty line and not to a random one.
    uint8_t primary = 0, secondary = 0;
    F().Professions(F().ControlledAgent(), &primary, &secondary);
    CtlTextSetCodedText(text, AttribProfessionText(primary, secondary));
}

// Creates the children first and fills them afterwards. A child that could not be created has
// frame id 0 and is skipped when it is filled, so the rest of the window still comes up.
void FrameCreateAll(uint32_t frameId) {
    FrameCreate(frameId, PANE_STYLES, ATTRIB_FRAME_CHILD_STATS, AttribStatsProc, nullptr, nullptr);
    const uint32_t doll = FrameCreate(frameId, DOLL_STYLES, ATTRIB_FRAME_CHILD_DOLL,
                                      GmAgentDollProc, nullptr, nullptr);
    const uint32_t pages = FrameCreate(frameId, PANE_STYLES, ATTRIB_FRAME_CHILD_PAGES,
                                       UiCtlPageProc, nullptr, nullptr);
    if (const uint32_t t = FrameCreate(frameId, TEXT_STYLES, ATTRIB_FRAME_CHILD_PROFESSIONS,
                                       CtlTextProc, nullptr, nullptr))
        FrameSetTextStyle(t, PROFESSION_TEXT_STYLE);
    if (const uint32_t t = FrameCreate(frameId, TEXT_STYLES, ATTRIB_FRAME_CHILD_NAME, CtlTextProc,
                                       nullptr, nullptr)) {
        FrameSetTextStyle(t, NAME_TEXT_STYLE);
        // The name is set only here, at creation; no message handled by this window sets it again.
        // Without a name the text stays as created.
        if (const char16_t* name = F().PlayerName(F().PlayerId()))
            CtlTextSetText(t, name);
    }
    if (doll) {
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, AttribWord(F().ControlledAgent()), nullptr);
        GmDollFramingParam framing{0, 1};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, &framing, nullptr);
        GmDollControlParam control{0, 0, ZOOM_NONE};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_CONTROL, &control, nullptr);
    }
    if (pages) {
        CtlPageAddPage(pages, TextEncodeId(TITLE_FACTION), 0, ATTRIB_PAGE_FACTION,
                       AttribFactionPageProc, nullptr);
        CtlPageAddPage(pages, TextEncodeId(TITLE_TITLES), 0, ATTRIB_PAGE_TITLES,
                       AttribTitlePageProc, nullptr);
        // The account page goes in through a view: UiCtlViewProc is the page's procedure and
        // receives AttribAccountProc as its content. The faction and title pages are added with
        // their own procedures directly.
        const CtlViewContent account = {0, AttribAccountProc, nullptr};
        CtlPageAddPage(pages, TextEncodeId(TITLE_ACCOUNT), 0x20000, ATTRIB_PAGE_ACCOUNT,
                       UiCtlViewProc, const_cast<CtlViewContent*>(&account));
        // Selecting has to come after the pages are added, since the remembered code refers to one
        // of them. On the first opening that is ATTRIB_PAGE_FACTION, unless AttribFrameSetLastPage
        // chose another.
        FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, AttribWord(s_attribLastPage), nullptr);
    }
    // Needs the professions text created above, because SetProfessions looks it up by its child
    // code and does nothing when it is missing.
    SetProfessions(frameId);
    FrameRegisterMsg(frameId, UI_MSG_AGENT_PROFESSIONS);
}

// Lays out from the top down, where y1 is the upper edge and sinks as room is taken. The portrait
// and the two text lines share the head of the window; the stats pane and the pages then get the
// full width below whichever of the two reaches lower.
void FrameLayout(uint32_t frameId, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    float dollHeight = 0;
    if (const uint32_t doll = FrameGetChild(frameId, ATTRIB_FRAME_CHILD_DOLL)) {
        FrameMarginsParams p{0x9, Coord2f{DOLL_SIZE, DOLL_SIZE}, {}, {}};
        FrameLayoutInMargins(doll, PLACE_DOLL, &m, &p);
        dollHeight = p.outDims.y;
    }
    FrameMarginsShrink(10, FRAME_MARGINS_LEFT, &m);
    FrameMarginsShrink(8, FRAME_MARGINS_TOP, &m);
    // Taken after the 8 units of top margin, which is why the sum below adds 8 again.
    const float textTop = m.y1;
    if (const uint32_t name = FrameGetChild(frameId, ATTRIB_FRAME_CHILD_NAME))
        FrameLayoutInMargins(name, PLACE_TEXT, &m, nullptr);
    FrameMarginsShrink(6, FRAME_MARGINS_TOP, &m);
    if (const uint32_t prof = FrameGetChild(frameId, ATTRIB_FRAME_CHILD_PROFESSIONS))
        FrameLayoutInMargins(prof, PLACE_TEXT, &m, nullptr);
    // Height of the text column, including the 6 units between name and professions. With lines of
    // 20 and 14 units, y1 has dropped by 20 + 6 + 14 = 40 since textTop, so used is 48.
    const float used = 8 + (textTop - m.y1);
    // Starts again from the whole client area, because the portrait and the left margin had
    // narrowed the rectangle. With a portrait height of 52 and used at 48, the next shrink is 52 +
    // 2 = 54.
    m = Rect2f{0, 0, size.x, size.y};
    FrameMarginsShrink(std::max(dollHeight, used) + 2, FRAME_MARGINS_TOP, &m);
    if (const uint32_t stats = FrameGetChild(frameId, ATTRIB_FRAME_CHILD_STATS))
        FrameLayoutInMargins(stats, PLACE_FILL_TOP, &m, nullptr);
    FrameMarginsShrink(4, FRAME_MARGINS_TOP, &m);
    if (const uint32_t pages = FrameGetChild(frameId, ATTRIB_FRAME_CHILD_PAGES))
        FrameLayoutInMargins(pages, PLACE_REST, &m, nullptr);
}

// ---- Experience pane ----

void StatsUpdate(uint32_t frameId) {
    const uint32_t bar = FrameGetChild(frameId, ATTRIB_STATS_CHILD_BAR);
    if (!bar)
        return;
    // Stat 0 is the experience. It is read once, so that the bounds, the bar and the caption agree
    // with each other.
    const uint32_t experience = F().GetStat(0);
    uint32_t start = 0, term = 0;
    F().ExperienceBounds(experience, &start, &term);
    // Bounds that don't hold the experience are the service's fault: shown clamped.
    if (experience < start || experience > term)
        LogMsg(LOG_ERROR, "Attributes: experience %u outside %u to %u", experience, start, term);
    // The bar counts from the start of the current level. Experience 150 within 100 to 300 gives a
    // maximum of 200 and a value of 50. Comparing before subtracting keeps the unsigned
    // differences from wrapping: experience 50 gives 0, 900 is cut to 200, and bounds of 10 and 3
    // give a maximum of 0.
    const uint32_t max = term > start ? term - start : 0;
    const uint32_t value = experience > start ? std::min(experience - start, max) : 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, AttribWord(max), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, AttribWord(value), nullptr);
    // The caption shows the experience as read, not the clamped value of the bar.
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION,
                 const_cast<char16_t*>(TextEncode(TEXT_EXPERIENCE, TEXT_PARAM_NUM1, experience, 0)),
                 nullptr);
}

// The experience still needed for the next level.
class CExperienceTip final : public UiTipSource {
  public:
    // Computes the text from the services at each call and keeps nothing between calls. With
    // experience 150 and an upper bound of 300 it reports 150; at or beyond the bound it reports 0
    // instead of wrapping.
    const char16_t* GetText() override {
        const uint32_t experience = F().GetStat(0);
        uint32_t start = 0, term = 0;
        F().ExperienceBounds(experience, &start, &term);
        const uint32_t left = term > experience ? term - experience : 0;
        // Levels up to 19 get TEXT_XP_LEFT, level 20 and above TEXT_XP_BEYOND; the number passed
        // is worked out the same way for both.
        const uint32_t text =
            F().GetStat(STAT_LEVEL) > MAX_LEVEL_SHOWN ? TEXT_XP_BEYOND : TEXT_XP_LEFT;
        return TextEncode(text, TEXT_PARAM_NUM1, left, 0);
    }
    // GetRefreshMsgs names the message to listen for, and this narrows it down to stat 0. For this
    // message p1 carries the stat's index itself, not a pointer.
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        return hdr->msgId == FRAME_UI_STAT && reinterpret_cast<uintptr_t>(p1) == 0;
    }
    void GetRefreshMsgs(CArray<uint32_t>* out) override { out->Add(FRAME_UI_STAT); }
};

// Makes a new source for each request and keeps no pointer to it, so its lifetime is in the
// caller's hands.
UiTipSource* ExperienceTipCreate(const UiTipSourceParam*) {
    return new CExperienceTip;
}

// ---- Account page ----

void AccountName(uint32_t frameId) {
    const uint32_t line = FrameGetChild(frameId, ATTRIB_ACCOUNT_CHILD_NAME);
    if (!line)
        return;
    const char16_t* name = F().AccountName();
    const bool shown = name && name[0];
    // A null or empty name hides the line. The layout is invalidated in both cases, because
    // AccountLayout gives a hidden line no room and the text below it moves.
    FrameShow(line, shown);
    if (shown)
        CtlTextMlSetCodedText(line, TextEncode(TEXT_ACCOUNT_NAME, TEXT_PARAM_LITERAL1, name, 0));
    FrameInvalidateLayout(frameId);
}

void AccountText(uint32_t frameId) {
    if (const uint32_t text = FrameGetChild(frameId, ATTRIB_ACCOUNT_CHILD_TEXT))
        CtlTextMlSetCodedText(text, TextEncodeId(TEXT_ACCOUNT));
    FrameInvalidateLayout(frameId);
}

// Stacks the name above the text, whatever order they were created in. A hidden or missing line
// costs neither its height nor the gap after it.
void AccountLayout(uint32_t frameId, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    const float gap = FrameGetTextHeight(frameId);
    for (uint32_t code : {ATTRIB_ACCOUNT_CHILD_NAME, ATTRIB_ACCOUNT_CHILD_TEXT}) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child || !FrameIsShown(child))
            continue;
        FrameLayoutInMargins(child, PLACE_FILL_TOP, &m, nullptr);
        // The gap is one text height, cut to what is left so that the rectangle can't turn inside
        // out: with a gap of 14 and 5 units left, only 5 are taken.
        FrameMarginsShrink(std::min(gap, m.y1 - m.y0), FRAME_MARGINS_TOP, &m);
    }
    if (const uint32_t group = FrameGetChild(frameId, ATTRIB_ACCOUNT_CHILD_GROUP)) {
        FrameMarginsParams p{0x4, Coord2f{GROUP_MIN_WIDTH, 0}, {}, {}};
        FrameLayoutInMargins(group, PLACE_DOLL, &m, &p);
    }
}

// Children stacked from the top, each as wide as the frame.
Coord2f StackMeasure(uint32_t frameId, std::initializer_list<uint32_t> codes, float w) {
    // The width is that of the widest child and the height is the sum. Children of 80 by 20 and
    // 120 by 30 give 120 by 50. Missing children add nothing.
    Coord2f size{0, 0};
    for (uint32_t code : codes)
        if (const uint32_t child = FrameGetChild(frameId, code)) {
            const Coord2f c = FrameMeasure(child, Coord2f{w, 0});
            size.x = std::max(size.x, c.x);
            size.y += c.y;
        }
    return size;
}

// Each placement takes its strip off the top of m, so the next child lands below it. Pass the same
// codes as to StackMeasure, or the measured height won't fit what is laid out.
void StackLayout(uint32_t frameId, std::initializer_list<uint32_t> codes, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    for (uint32_t code : codes)
        if (const uint32_t child = FrameGetChild(frameId, code))
            FrameLayoutInMargins(child, PLACE_FILL_TOP, &m, nullptr);
}

// Without a stat child the service isn't asked, and without account data the row keeps the number
// it last showed.
void StatValue(uint32_t frameId) {
    uint32_t value = 0;
    const uint32_t stat = FrameGetChild(frameId, 0);
    if (stat && F().AccountValue(&value))
        FrameSendMsg(stat, UI_STAT_MSG_SET_NUMBER, AttribWord(value), nullptr);
}

} // namespace attribframe

using namespace attribframe;

void AttribFrameInstall(const AttribFrameProcs* procs) {
    s_attribFrameProcs.Install(procs);
}

uint32_t AttribFrameLastPage() {
    return s_attribLastPage;
}

// Takes the code as given, without a check. It matters to the next window created: one already
// open doesn't move, and it stores its own page over this one when it is destroyed.
void AttribFrameSetLastPage(uint32_t page) {
    s_attribLastPage = page;
}

// A secondary profession counts only beside a primary one: 1 and 2 give the combined text with
// both names, 1 and 0 just the first name, and 0 and 2 the empty string.
const char16_t* AttribProfessionText(uint32_t primary, uint32_t secondary) {
    if (primary && secondary)
        return TextEncode(TEXT_PROFESSIONS, TEXT_PARAM_CODED1,
                          TextEncodeId(F().ProfessionName(primary)), TEXT_PARAM_CODED1 + 1,
                          TextEncodeId(F().ProfessionName(secondary)), 0);
    if (primary)
        return TextEncodeId(F().ProfessionName(primary));
    return u"";
}

int AttribFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameCreateAll(frameId);
        break;
    case FRAME_MSG_NOTIFY:
        if (p1) {
            const auto& n = *static_cast<const FrameNotify*>(p1);
            // The page control can still answer while it announces its destruction, which makes
            // this the moment to ask for its page. A page of -1 means none was reported, and the
            // remembered page then stays as it was.
            if (n.code == ATTRIB_FRAME_CHILD_PAGES && n.notifyId == NOTIFY_DESTROYING) {
                int32_t page = -1;
                FrameSendMsg(n.frameId, CTL_PAGE_MSG_GET_CURRENT, nullptr, &page);
                if (page >= 0)
                    s_attribLastPage = uint32_t(page);
            }
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            FrameLayout(frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case UI_MSG_AGENT_PROFESSIONS:
        // The payload serves only to tell whose professions changed; the new ones are read through
        // F(). Messages about other agents are swallowed too, without reaching the base procedure.
        if (p1 && static_cast<const UiMsgAgentProfessions*>(p1)->agent == F().ControlledAgent())
            SetProfessions(frameId);
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribStatsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (const uint32_t bar = FrameCreate(frameId, CHILD_STYLES, ATTRIB_STATS_CHILD_BAR,
                                             UiCtlProgressStatProc, nullptr, nullptr)) {
            FrameSetMouseFlags(bar, BAR_MOUSE, 0);
            FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_SKIN, AttribWord(BAR_SKIN), nullptr);
            // The tooltip is handed a factory instead of a finished text, so the remaining
            // experience is worked out by CExperienceTip when the text is asked for.
            const UiTipSourceParam tip{.factory = ExperienceTipCreate};
            FrameSetTooltip(bar, 0, UiTipSourceProc, &tip, sizeof(tip));
            FrameSetTooltipPlacement(bar, 8, 1, Coord2f{0, 0});
        }
        FrameCreate(frameId, CHILD_STYLES, ATTRIB_STATS_CHILD_LEVEL, GmCharStatProc,
                    AttribWord(GM_CHAR_STAT_LEVEL), nullptr);
        FrameCreate(frameId, CHILD_STYLES, ATTRIB_STATS_CHILD_SKILL_POINTS, GmCharStatProc,
                    AttribWord(GM_CHAR_STAT_SKILL_POINTS), nullptr);
        // The bar must exist by now, since StatsUpdate finds it by its child code. This first fill
        // is needed because the message reports only later changes.
        StatsUpdate(frameId);
        FrameRegisterMsg(frameId, FRAME_UI_STAT);
        break;
    case FRAME_UI_STAT:
        // Here p1 is the stat's index, so a null pointer means stat 0 and is the case to handle,
        // unlike the messages below, where null means no payload.
        if (reinterpret_cast<uintptr_t>(p1) == 0)
            StatsUpdate(frameId);
        return 1;
    case FRAME_MSG_RECT_CHANGED:
        if (p1) {
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            Rect2f m{0, 0, size.x, size.y};
            // The bar is placed first and takes its share of m; the two counters then divide what
            // remains between left and right.
            if (const uint32_t bar = FrameGetChild(frameId, ATTRIB_STATS_CHILD_BAR))
                FrameLayoutInMargins(bar, PLACE_BAR, &m, nullptr);
            if (const uint32_t level = FrameGetChild(frameId, ATTRIB_STATS_CHILD_LEVEL))
                FrameLayoutInMargins(level, PLACE_COUNTER_LEFT, &m, nullptr);
            if (const uint32_t points = FrameGetChild(frameId, ATTRIB_STATS_CHILD_SKILL_POINTS))
                FrameLayoutInMargins(points, PLACE_COUNTER_RIGHT, &m, nullptr);
        }
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            auto* m = static_cast<FrameMsgMeasure*>(p1);
            if (!m->result)
                return 1;
            const Coord2f avail{m->w, m->h};
            const uint32_t bar = FrameGetChild(frameId, ATTRIB_STATS_CHILD_BAR);
            Coord2f size = bar ? FrameMeasure(bar, avail) : Coord2f{0, 0};
            // The counters stand side by side, so only the taller one adds height. A bar of 300 by
            // 16 with counters 18 and 20 high measures 300 by 36; the width is the bar's alone.
            float counters = 0;
            for (uint32_t code : {ATTRIB_STATS_CHILD_LEVEL, ATTRIB_STATS_CHILD_SKILL_POINTS})
                if (const uint32_t counter = FrameGetChild(frameId, code))
                    counters = std::max(counters, FrameMeasure(counter, avail).y);
            size.y += counters;
            *m->result = size;
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribAccountProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameCreate(frameId, CHILD_STYLES, ATTRIB_ACCOUNT_CHILD_TEXT, CtlTextMlProc, nullptr,
                    nullptr);
        if (const uint32_t line = FrameCreate(frameId, CHILD_STYLES, ATTRIB_ACCOUNT_CHILD_NAME,
                                              CtlTextMlProc, nullptr, nullptr))
            FrameShow(line, false);
        FrameCreate(frameId, CHILD_STYLES, ATTRIB_ACCOUNT_CHILD_GROUP, AttribAccountGroupProc,
                    AttribWord(1), nullptr);
        AccountText(frameId);
        AccountName(frameId);
        for (uint32_t msg : {UI_MSG_ACCT_NAME_SET, UI_MSG_ACCT_NAME_CHANGED, UI_MSG_HERO_DATA_ADD,
                             UI_MSG_ACCT_UNLOCK_SET, UI_MSG_ACCT_UNLOCKS})
            FrameRegisterMsg(frameId, msg);
        break;
    case UI_MSG_ACCT_NAME_SET:
    case UI_MSG_ACCT_NAME_CHANGED:
        AccountName(frameId);
        return 1;
    case UI_MSG_HERO_DATA_ADD:
    case UI_MSG_ACCT_UNLOCKS:
        AccountText(frameId);
        return 1;
    case UI_MSG_ACCT_UNLOCK_SET:
        // One unlock matters only if it is id 549, while the message for the whole set of unlocks
        // above refreshes the text without a test.
        if (p1 && static_cast<const UiMsgAcctUnlockSet*>(p1)->id == UNLOCK_ACCOUNT_TEXT)
            AccountText(frameId);
        return 1;
    case FRAME_MSG_NOTIFY:
        if (p1) {
            const auto& n = *static_cast<const FrameNotify*>(p1);
            if (n.code == 0 && n.notifyId == NOTIFY_CLICK) {
                FrameEnable(n.frameId, false);
                FrameBroadcastMsg(UI_MSG_ACCT_PAGE_ACTION, nullptr, nullptr);
            }
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            AccountLayout(frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribAccountGroupProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (const uint32_t title = FrameCreate(frameId, GROUP_STYLES, ATTRIB_GROUP_CHILD_TITLE,
                                               CtlTextProc, nullptr, nullptr)) {
            FrameSetTextStyle(title, NAME_TEXT_STYLE);
            CtlTextSetCodedText(title, TextEncodeId(TEXT_GROUP_TITLE));
        }
        // The list's single item is a row that registers for its own messages, so the group
        // handles only creation, layout and measuring.
        if (const uint32_t list = FrameCreate(frameId, GROUP_STYLES, ATTRIB_GROUP_CHILD_LIST,
                                              CtlFrameListProc, nullptr, nullptr))
            CtlFrameListAddItem(list, 0, ATTRIB_GROUP_STAT_CODE, AttribAccountStatProc,
                                AttribWord(ATTRIB_GROUP_STAT_CODE));
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            StackLayout(frameId, {ATTRIB_GROUP_CHILD_TITLE, ATTRIB_GROUP_CHILD_LIST},
                        static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            auto* m = static_cast<FrameMsgMeasure*>(p1);
            if (m->result)
                *m->result = StackMeasure(
                    frameId, {ATTRIB_GROUP_CHILD_TITLE, ATTRIB_GROUP_CHILD_LIST}, m->w);
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int AttribAccountStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (const uint32_t stat =
                FrameCreate(frameId, CHILD_STYLES, 0, UiCtlStatProc, nullptr, nullptr)) {
            FrameSendMsg(stat, UI_STAT_MSG_SET_NAME,
                         const_cast<char16_t*>(TextEncodeId(TEXT_STAT_LABEL)), nullptr);
            CArray<char16_t> tip;
            TextBufferEncodeId(&tip, TEXT_STAT_TIP);
            // The size is in bytes, not characters: 10 char16_t units make 20 bytes. The array is
            // a local and releases its buffer at the end of this block.
            FrameSetTooltip(stat, STAT_TIP_FLAGS, UiTipTextProc, tip.Ptr(),
                            uint32_t(tip.Count() * sizeof(char16_t)));
            FrameSetTooltipPlacement(stat, 12, 3, Coord2f{0, 0});
        }
        StatValue(frameId);
        FrameRegisterMsg(frameId, UI_MSG_ACCT_NAME_SET);
        FrameRegisterMsg(frameId, UI_MSG_ACCT_VALUES);
        break;
    // The default service takes the number from the same record as the account name, so a newly
    // set name can bring a new value as well.
    case UI_MSG_ACCT_NAME_SET:
    case UI_MSG_ACCT_VALUES:
        StatValue(frameId);
        return 1;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            StackLayout(frameId, {0}, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            auto* m = static_cast<FrameMsgMeasure*>(p1);
            if (m->result)
                *m->result = StackMeasure(frameId, {0}, m->w);
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
