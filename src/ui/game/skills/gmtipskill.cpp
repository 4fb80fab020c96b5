/*
 * Builds, measures, lays out and refreshes the skill tooltip, a frame on top of UiCtlTipProc with
 * a name, a description and a control for each stat that applies. GmTipSkillProc looks up the
 * frame's SkillTip and hands the work on; OnCreate must have accepted and copied the create record
 * first, or the tip stays empty and leaves its messages to the base. Measuring and layout find the
 * children again by code, and a missing child takes no room. After creation only the description
 * text changes, when a message that bears on it arrives.
 */
#include "ui/game/skills/gmtipskill.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictltip.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/controls/gmctlskstat.h"
#include "ui/game/skills/gmskill.h"
#include "ui/root/uiutil.h"

#include <cstdint>
#include <cstring>

namespace gmtipskill {

constexpr uint32_t TIP_CHILD_STYLES = 0x300;
constexpr uint32_t TIP_HINT_SEPARATOR = 7;
constexpr uint32_t TIP_HINT_DISABLE_AI = 54515;
constexpr uint32_t TIP_HINT_ENABLE_AI = 56680;
constexpr uint32_t TIP_HERO_USE_KEY = 208;
// A recharge with this value is left out of the stats, just like a zero one.
constexpr uint32_t TIP_RECHARGE_NEVER = 0x7FFFFFFF;
constexpr uint32_t TIP_UPKEEP_MARKER = 0x20000;
constexpr float TIP_GAP_NAME = 2.0f;
constexpr float TIP_GAP_DESCRIPTION = 5.0f;
constexpr float TIP_STAT_DROP = 4.0f;
// Room offered when a child should report its natural size, without wrapping or clipping to a
// limit.
constexpr float TIP_UNLIMITED = 1e6f;
// The stats placed from the right edge leftward.
constexpr uint32_t TIP_PLACE_ORDER[] = {6, 5, 1, 3, 9, 4, 7};

// The agent's level in the skill; a tip without an agent shows the level range.
bool TipSkillLevel(uint32_t skill, uint32_t agent, uint32_t* level) {
    // On false `level` is left untouched, and the caller falls back to the text for the level
    // range.
    if (!agent)
        return false;
    *level = GmSkillGetLevel(skill, agent);
    return true;
}

const char16_t* TipHintKeyName() {
    const char16_t* name = UiControlKeyText(TIP_HERO_USE_KEY, true);
    // A null key text is replaced here, so the hint is not handed a null parameter.
    return name ? name : TextEncodeId(GM_SKILL_TEXT_EMPTY);
}

constexpr GmTipSkillProcs s_tipDefaults = {
    .SkillLevel = TipSkillLevel,
    .HintKeyName = TipHintKeyName,
};
const GmTipSkillProcs* s_tipProcs = &s_tipDefaults;

// Logs and names only the first fault found. It runs again on each description refresh, not just
// at creation.
bool TipRecordValid(const TipSkillMsgCreate& c) {
    const char* fault = nullptr;
    // The id is checked against zero and SKILLS before the table is asked, so the lookup sees only
    // ids in range.
    if (!c.skillId || c.skillId >= SKILLS || !ConstSkillGet(c.skillId))
        fault = "skill";
    else if ((c.tipFlags & TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT) &&
             (c.tipFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT))
        fault = "hint flags";
    else if (c.powerType > TipSkillMsgCreate::POWER_LEVEL)
        fault = "power type";
    if (fault)
        LogMsg(LOG_ERROR, "Skill tooltip: bad %s (skill %u, flags %#x, power type %u)", fault,
               c.skillId, c.tipFlags, c.powerType);
    return !fault;
}

struct SkillTip final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t frameId = 0;
    TipSkillMsgCreate create = {};
    bool built = false; // false: no usable create record, and the tip answers nothing
};

// When no description can be made, the text already shown stays.
void ShowTipDescription(const SkillTip& t) {
    if (const uint32_t text = FrameGetChild(t.frameId, GM_TIP_SKILL_CHILD_DESCRIPTION))
        if (const char16_t* description = GmTipSkillDescription(t.create))
            CtlTextMlSetCodedText(text, description);
}

uint32_t MakeTipText(uint32_t frameId, uint32_t code, uint32_t color) {
    const uint32_t text =
        FrameCreate(frameId, TIP_CHILD_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    if (!text)
        return 0;
    FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
    return text;
}

// Needs a record that passed TipRecordValid, since the skill data is used without a null check.
void BuildTip(SkillTip* t) {
    const ConstSkillData& s = *ConstSkillGet(t->create.skillId);
    uint32_t stats[7];
    const uint32_t count = GmTipSkillStats(s, stats);
    for (uint32_t i = 0; i < count; ++i) {
        // This record lives for one turn of the loop, so the stat control has to take what it
        // needs during FrameCreate. The stat type doubles as the child code, by which measuring
        // and layout find it.
        GmCtlSkillStatCreate create = {t->create.skillId, stats[i]};
        if (const uint32_t child = FrameCreate(t->frameId, TIP_CHILD_STYLES, stats[i],
                                               SkillStatProc, &create, nullptr))
            FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    if (const uint32_t name =
            MakeTipText(t->frameId, GM_TIP_SKILL_CHILD_NAME, GM_TIP_SKILL_NAME_COLOR))
        CtlTextMlSetCodedText(name, TextEncodeId(s.name));
    // Made without text and filled by the function that also serves refreshes, so both go the same
    // way.
    MakeTipText(t->frameId, GM_TIP_SKILL_CHILD_DESCRIPTION, GM_TIP_SKILL_TEXT_COLOR);
    ShowTipDescription(*t);
}

Coord2f MeasureUnlimited(uint32_t frameId) {
    return frameId ? FrameMeasure(frameId, Coord2f{TIP_UNLIMITED, TIP_UNLIMITED}) : Coord2f{0, 0};
}

// The stats' summed width (each at least the minimum) and the height they take above the
// description.
Coord2f TipStatsSize(uint32_t frameId) {
    float width = 0, tallest = 0;
    for (uint32_t code = 0; code < GM_CTL_SKILL_STAT_TYPES; ++code) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child)
            continue;
        const Coord2f size = MeasureUnlimited(child);
        width += MathMax(size.x, GM_TIP_SKILL_STAT_MIN_WIDTH);
        tallest = MathMax(tallest, size.y);
    }
    // The stats reach 4 above the tip's top, so a tallest stat of 20 takes 16. Without stats the
    // difference would be -4, hence the floor at 0.
    return Coord2f{width, MathMax(0.0f, tallest - TIP_STAT_DROP)};
}

void MeasureTip(uint32_t frameId, const FrameMsgMeasure& m) {
    const Coord2f name = MeasureUnlimited(FrameGetChild(frameId, GM_TIP_SKILL_CHILD_NAME));
    const Coord2f stats = TipStatsSize(frameId);
    const uint32_t description = FrameGetChild(frameId, GM_TIP_SKILL_CHILD_DESCRIPTION);
    // The width of the top row. If it is under the minimum, the description may widen the tip, but
    // only as far as it needs when wrapped at the minimum: a row of 112 with a description 90 wide
    // stays 112.
    float width = name.x + TIP_GAP_NAME + stats.x;
    if (width < GM_TIP_SKILL_MIN_WIDTH && description)
        width = MathMax(
            width, FrameMeasure(description, Coord2f{GM_TIP_SKILL_MIN_WIDTH, TIP_UNLIMITED}).x);
    // Measured again at the final width, because the wrapping and so the height depend on it. With
    // a name of 14, stats of 16 and a text of 30 the tip is 16 + 5 + 30 = 51 high.
    const float text =
        description ? FrameMeasure(description, Coord2f{width, TIP_UNLIMITED}).y : 0.0f;
    *m.result = Coord2f{width, MathMax(name.y, stats.y) + TIP_GAP_DESCRIPTION + text};
}

void LayoutTip(uint32_t frameId, Coord2f size) {
    Rect2f margins = {0, 0, size.x, size.y};
    float nameHeight = 0;
    if (const uint32_t name = FrameGetChild(frameId, GM_TIP_SKILL_CHILD_NAME)) {
        FrameLayoutInMargins(name, 0x94, &margins, nullptr);
        // Measured as in MeasureTip and not read from the layout, so that both arrive at the same
        // height for the top row.
        nameHeight = MeasureUnlimited(name).y;
    }
    margins.y1 += TIP_STAT_DROP; // the stats stand a little above the top
    float tallest = 0;
    // The same margins go through every call, so a stat gets the room its predecessors left; the
    // order of the codes is the order on screen. A stat that is missing or has no room left is
    // skipped.
    for (uint32_t code : TIP_PLACE_ORDER) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child || !MathRectIsValid(margins))
            continue;
        FrameMarginsParams params = {};
        params.inputMask = 0x4; // at least the minimum width
        params.inputDims = Coord2f{GM_TIP_SKILL_STAT_MIN_WIDTH, 0};
        FrameLayoutInMargins(child, 0x98, &margins, &params);
        tallest = MathMax(tallest, params.outDims.y);
    }
    // Must match TipStatsSize; otherwise the description would get a different height from the one
    // measured for it.
    const float statsHeight = MathMax(0.0f, tallest - TIP_STAT_DROP);
    // Starts from the full rectangle, since `margins` was used up by the name and the stats. With
    // a top row of 16, 21 comes off the top and the description gets the whole width below.
    Rect2f rest = {0, 0, size.x, size.y};
    FrameMarginsShrink(MathMax(nameHeight, statsHeight) + TIP_GAP_DESCRIPTION, 0x10, &rest);
    if (const uint32_t description = FrameGetChild(frameId, GM_TIP_SKILL_CHILD_DESCRIPTION))
        if (MathRectIsValid(rest))
            FrameLayoutInMargins(description, 0x14, &rest, nullptr);
}

// Whether a UI message changes the description shown.
bool TipRefreshes(const SkillTip& t, uint32_t msgId, const void* p1) {
    const ConstSkillData* s = ConstSkillGet(t.create.skillId);
    if (!s || !p1)
        return false;
    switch (msgId) {
    case UI_MSG_CHAR_ATTRIB_ENTRY: {
        const auto* m = static_cast<const UiMsgAttribEntryChanged*>(p1);
        // Both must fit: another agent's change, or another attribute of the same agent, leaves
        // the text as it is.
        return m->agent == t.create.agentId && m->entry && m->entry->attrib == s->attribute;
    }
    case UI_MSG_CHAR_TITLE_PROGRESS:
        // The message isn't compared with the skill's own title, so progress in any title
        // refreshes a skill that has one.
        return s->title != GM_SKILL_NO_TITLE;
    case UI_MSG_PREF_FLAG_CHANGED:
        return static_cast<const PrefChangeMsg*>(p1)->pref == GM_PREF_FLAG_SKILL_CONCISE_TEXT;
    default:
        return false;
    }
}

} // namespace gmtipskill
using namespace gmtipskill;

void GmTipSkillInstall(const GmTipSkillProcs* procs) {
    // Only the pointer is kept, so the caller's struct must outlive its use here.
    s_tipProcs = procs ? procs : &s_tipDefaults;
}
const GmTipSkillProcs& GmTipSkillSvc() {
    return *s_tipProcs;
}

// Fills `stats` from the front and returns the count. Each type is added once at most, so seven
// places are enough and the types can serve as child codes. The order here doesn't set the order
// on screen; TIP_PLACE_ORDER does.
uint32_t GmTipSkillStats(const ConstSkillData& s, uint32_t stats[7]) {
    uint32_t n = 0;
    const int32_t* energy = ConstSkillGetEnergy(s.energyIndex);
    if (s.adrenaline != 0)
        stats[n++] = GM_CTL_SKILL_STAT_ADRENALINE;
    if (energy && *energy != 0)
        stats[n++] = GM_CTL_SKILL_STAT_ENERGY;
    if (s.healthSacrifice != 0)
        stats[n++] = GM_CTL_SKILL_STAT_SACRIFICE;
    // A cost alone is not enough; the lowest flag bit must be set too.
    if (s.costB != 0 && (s.flags & 0x1))
        stats[n++] = GM_CTL_SKILL_STAT_COST_B;
    if (s.recharge != 0 && s.recharge != TIP_RECHARGE_NEVER)
        stats[n++] = GM_CTL_SKILL_STAT_RECHARGE;
    if (s.activation != 0.0f)
        stats[n++] = GM_CTL_SKILL_STAT_ACTIVATION;
    // The duration field doubles as a marker: only the exact value 0x20000 gives the upkeep stat.
    if (s.duration0 == TIP_UPKEEP_MARKER)
        stats[n++] = GM_CTL_SKILL_STAT_UPKEEP;
    return n;
}

const char16_t* GmTipSkillDescription(const TipSkillMsgCreate& c) {
    // Callers may pass a record that never went through OnCreate, so it is checked here as well; a
    // bad one gives null.
    if (!TipRecordValid(c))
        return nullptr;
    const char16_t* description = nullptr;
    uint32_t level = 0;
    switch (c.powerType) {
    case TipSkillMsgCreate::POWER_AGENT:
        description = s_tipProcs->SkillLevel(c.skillId, c.agentId, &level)
                          ? GmSkillGetDescriptionAtLevel(c.skillId, level)
                          : GmSkillGetDescription(c.skillId);
        break;
    case TipSkillMsgCreate::POWER_RANGE:
        description = GmSkillGetDescription(c.skillId);
        break;
    // Types above POWER_LEVEL were rejected by the check, so what comes here uses the level given
    // in the record.
    default:
        description = GmSkillGetDescriptionAtLevel(c.skillId, c.level);
        break;
    }
    // The order of the two tests doesn't matter, as a record with both flags has already been
    // rejected.
    uint32_t hint = 0;
    if (c.tipFlags & TipSkillMsgCreate::FLAG_SHOW_DISABLE_AI_HINT)
        hint = TIP_HINT_DISABLE_AI;
    else if (c.tipFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT)
        hint = TIP_HINT_ENABLE_AI;
    if (!hint || !description)
        return description;
    description = TextEncodeAppendId(description, TIP_HINT_SEPARATOR);
    return TextEncodeAppend(description, hint, TEXT_PARAM_CODED1, s_tipProcs->HintKeyName(), 0);
}

void SkillTip::OnCreate(void* const* record) {
    frameId = FrameId();
    // The first entry of `record` points to the create record. If it is null or invalid, `built`
    // stays false, and no child is made and no message registered.
    const auto* c = record ? static_cast<const TipSkillMsgCreate*>(record[0]) : nullptr;
    if (!c) {
        LogMsg(LOG_ERROR, "Skill tooltip %u: no create record", frameId);
        return;
    }
    if (!TipRecordValid(*c))
        return;
    // Has to come before BuildTip, which reads the tip's own copy.
    create = *c;
    built = true;
    BuildTip(this);
    // Only an agent's tip depends on attributes and titles; the concise text preference matters to
    // every tip.
    if (create.powerType == TipSkillMsgCreate::POWER_AGENT) {
        FrameRegisterMsg(frameId, UI_MSG_CHAR_ATTRIB_ENTRY);
        FrameRegisterMsg(frameId, UI_MSG_CHAR_TITLE_PROGRESS);
    }
    FrameRegisterMsg(frameId, UI_MSG_PREF_FLAG_CHANGED);
}

void SkillTip::OnDestroy() {
    // An unbuilt tip registered nothing. For a built one the power type is unchanged since
    // OnCreate, so the same messages are taken back.
    if (!built)
        return;
    if (create.powerType == TipSkillMsgCreate::POWER_AGENT) {
        FrameUnregisterMsg(frameId, UI_MSG_CHAR_ATTRIB_ENTRY);
        FrameUnregisterMsg(frameId, UI_MSG_CHAR_TITLE_PROGRESS);
    }
    FrameUnregisterMsg(frameId, UI_MSG_PREF_FLAG_CHANGED);
}

int GmTipSkillProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SkillTip* t = GmCtlFind<SkillTip>(hdr);
    // An unbuilt tip is treated as no tip, so measuring, layout and refreshes pass it by.
    if (t && !t->built)
        t = nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        break;
    case FRAME_MSG_MEASURE:
        if (t && p1) {
            MeasureTip(hdr->frameId, *static_cast<const FrameMsgMeasure*>(p1));
            // The size is final, so the message goes no further. A changed rectangle or a refresh
            // is still passed on to UiCtlProc afterwards.
            return 1;
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (t && p1)
            LayoutTip(hdr->frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        if (t && TipRefreshes(*t, hdr->msgId, p1))
            ShowTipDescription(*t);
        break;
    }
    return UiCtlProc<SkillTip>(hdr, p1, p2);
}
