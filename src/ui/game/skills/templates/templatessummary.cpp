/*
 * Turns a skill or equipment template into coded text lines and a small tree of frames. The outer
 * Summary frame holds the title, the error line, the code button and one sub-summary of the
 * current kind; SumRefresh settles what is shown and sends the sub-summary its target first and
 * its data second. The sub-summaries keep their own copy, ignore data equal to it, and fill their
 * pictures and lines with the text functions at the top. Each frame measures and lays itself out
 * through one Arrange function, so a change of visible children must be followed by
 * FrameInvalidateLayout.
 */
#include "ui/game/skills/templates/templatessummary.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/constsealeddeck.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/skills/gmtipskill.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/templates/templatesdialog.h"
#include "ui/game/skills/templates/templateshelpers.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/skills/templates/templatesstore.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace templatessummary {

constexpr uint32_t TPLSUM_TEXT_LITERAL = 8;
constexpr uint32_t TPLSUM_TEXT_SEPARATOR = 9;
constexpr uint32_t TPLSUM_TEXT_NO_PROFESSION = 3;
constexpr uint32_t TPLSUM_TEXT_PROFESSIONS = 767;
constexpr uint32_t TPLSUM_TEXT_ATTRIB = 47348;
constexpr uint32_t TPLSUM_TEXT_NOT_TEMPLATE = 47349;
constexpr uint32_t TPLSUM_TEXT_LOAD_FAILED = 47350;
constexpr uint32_t TPLSUM_TEXT_UNREADABLE = 47351;
// Equipment slots the template windows neither show nor check.
constexpr uint32_t TPLSUM_FIRST_COSTUME_SLOT = 7;

} // namespace templatessummary
using namespace templatessummary;

// Puts colour tags around a coded text. The tags are markup, so the result belongs in a child made
// with CtlTextMlProc, as the profession lines are.
const char16_t* TemplatesSummaryWarningText(const char16_t* coded) {
    const char16_t* text =
        TextEncode(TPLSUM_TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"<c=@Warning>", 0u);
    text = TextConcatCoded(text, coded);
    return TextConcatCoded(text, TextEncode(TPLSUM_TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"</c>", 0u));
}

// Any reason other than bad data or an unreadable file gets the general text, including a load
// that failed and left the error at its "none" value.
uint32_t TemplatesSummaryLoadErrorText(uint32_t error) {
    switch (error) {
    case ACCT_TEMPLATE_ERROR_DATA:
        return TPLSUM_TEXT_NOT_TEMPLATE;
    case ACCT_TEMPLATE_ERROR_FILE:
        return TPLSUM_TEXT_UNREADABLE;
    default:
        return TPLSUM_TEXT_LOAD_FAILED;
    }
}

// Collects the valid attributes, sorts them by rank and joins them into one coded line. It returns
// null when none is valid, and SkillSetData then hides the line.
const char16_t* TemplatesSummaryAttribText(const AccountTemplateDataSkill& data,
                                           uint32_t (*attribName)(uint32_t attrib)) {
    uint32_t count = 0;
    uint32_t ids[ACCT_TEMPLATE_ATTRIBS];
    uint32_t ranks[ACCT_TEMPLATE_ATTRIBS];
    // The stored count may exceed the arrays, so it is capped before anything is read or copied.
    const uint32_t stored =
        data.attribCount < ACCT_TEMPLATE_ATTRIBS ? data.attribCount : ACCT_TEMPLATE_ATTRIBS;
    for (uint32_t i = 0; i < stored; ++i) {
        // An id outside the attribute table is dropped here, so attribName is not called with it
        // and it takes no place in the line.
        if (data.attrib[i] >= CHAR_ATTRIBS)
            continue;
        ids[count] = data.attrib[i];
        ranks[count] = data.attribValue[i];
        ++count;
    }
    // Highest rank first, equal ranks in template order; the line is read from the end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 1; i < count; ++i) {
            // Only a strictly smaller rank moves back. Equal ranks therefore keep their order, and
            // the loop ends, since swapping equal ones would go on forever. Ranks 3, 12, 9 become
            // 12, 9, 3 in the first pass, and the second pass finds nothing to swap.
            if (ranks[i - 1] >= ranks[i])
                continue;
            std::swap(ranks[i - 1], ranks[i]);
            std::swap(ids[i - 1], ids[i]);
            swapped = true;
        }
    }
    const char16_t* text = nullptr;
    // The test-then-decrement form lets an unsigned index stop after 0. Ranks 12, 9, 3 are joined
    // as 3, 9, 12, with a separator before each entry but the first added.
    for (uint32_t i = count; i-- > 0;) {
        const char16_t* entry = TextEncode(TPLSUM_TEXT_ATTRIB, TEXT_PARAM_NUM1, ranks[i],
                                           TEXT_PARAM_CODED1, TextEncodeId(attribName(ids[i])), 0u);
        text =
            text ? TextConcatCoded(TextEncodeAppendId(text, TPLSUM_TEXT_SEPARATOR), entry) : entry;
    }
    return text;
}

// Names the primary profession, or the pair when the build uses its secondary, and colours a name
// the target cannot match. Without a target the check is skipped, the flags stay 0 and nothing is
// coloured.
const char16_t* TemplatesSummarySkillProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataSkill& data) {
    uint32_t flags = 0;
    if (targetAgentId)
        TemplatesSkillsCanApply(targetAgentId, data, &flags);
    const char16_t* primary =
        data.profPrimary ? TemplatesProfessionName(data.profPrimary) : nullptr;
    // Covers both a build with no primary and one whose profession has no name. The secondary is
    // not looked at in that case.
    if (!primary)
        return TextEncodeId(TPLSUM_TEXT_NO_PROFESSION);
    if (flags & TEMPLATE_ERROR_PROFESSION)
        primary = TemplatesSummaryWarningText(primary);
    // A secondary that is stored but not needed by the build is left out, so the line shows the
    // primary alone.
    const char16_t* secondary = AccountCliTemplateSkillUsesSecondary(data)
                                    ? TemplatesProfessionName(data.profSecondary)
                                    : nullptr;
    if (!secondary)
        return primary;
    if (flags & TEMPLATE_ERROR_SECONDARY)
        secondary = TemplatesSummaryWarningText(secondary);
    return TextEncode(TPLSUM_TEXT_PROFESSIONS, TEXT_PARAM_CODED1, primary, TEXT_PARAM_CODED1 + 1,
                      secondary, 0u);
}

// Names the profession the equipment needs, checked against the target or, without one, the
// player's own agent. Null means there is nothing to say, and EquipProfessionLine then hides the
// line.
const char16_t* TemplatesSummaryEquipProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataEquip& data) {
    const uint32_t agent = targetAgentId ? targetAgentId : TemplatesOwnAgent();
    if (!agent)
        return nullptr; // no character to check against
    uint32_t flags = 0;
    // Left at 0 when the check stops early; the line then names profession 0.
    uint32_t profession = 0;
    TemplatesEquipmentCanApply(agent, data, &flags, &profession);
    // Equipment that suits every profession has none to name.
    if (profession == TEMPLATES_ANY_PROFESSION)
        return nullptr;
    const char16_t* name = TemplatesProfessionName(profession);
    // The name is tested first because it may be null, and wrapping null would build a warning
    // around nothing.
    if (name && (flags & TEMPLATE_ERROR_PROFESSION))
        name = TemplatesSummaryWarningText(name);
    return name;
}

// Picks the skill id to draw. Outside PvP, and for an empty slot (0), the id comes back unchanged;
// otherwise the linked PvP version replaces it first and the codex variant is applied after that.
// The codex flag thus has no effect without the PvP one.
uint32_t TemplatesSummaryShownSkill(uint32_t skill, bool pvpContext, bool codexMap,
                                    const ConstSkillData* (*skillData)(uint32_t skill)) {
    if (!pvpContext || !skill)
        return skill;
    const ConstSkillData* data = skillData(skill);
    // The link is followed only from a skill that is not itself a PvP version, so ids are not
    // swapped back. If skill 100 links to 200, then 100 becomes 200, while 200 carries the flag
    // and stays 200. A link outside the skill table is ignored.
    if (data && !(data->flags & TEMPLATES_SKILLFLAG_PVP_VERSION) && data->linkedSkill < SKILLS)
        skill = data->linkedSkill;
    // Tests the id after the link was followed, so a skill that links to the base id is changed as
    // well.
    if (codexMap && skill == TEMPLATES_SKILL_CODEX_BASE)
        skill = TEMPLATES_SKILL_CODEX_VARIANT;
    return skill;
}

// The one rule for which items take up room. EquipSetData fills pictures by the same two
// conditions, so a change here must be made there too.
bool TemplatesSummaryEquipShowsColumn(const AccountTemplateItem& item) {
    return item.slot < TPLSUM_FIRST_COSTUME_SLOT && item.pvpItem != 0;
}

// Counts the visible columns and the tallest stack of upgrades among them. Three shown items with
// 0, 2 and 1 upgrades give 3 columns and a maximum of 2; hidden items add to neither. A caller
// that wants just the columns may pass null for maxUnlocks.
uint32_t TemplatesSummaryEquipColumns(const AccountTemplateDataEquip& data, uint32_t* maxUnlocks) {
    uint32_t columns = 0;
    uint32_t unlocks = 0;
    const uint32_t count = data.count < ACCT_TEMPLATE_ITEMS ? data.count : ACCT_TEMPLATE_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        const AccountTemplateItem& item = data.items[i];
        if (!TemplatesSummaryEquipShowsColumn(item))
            continue;
        ++columns;
        const uint32_t used =
            item.unlockCount < ACCT_TEMPLATE_UNLOCKS ? item.unlockCount : ACCT_TEMPLATE_UNLOCKS;
        if (used > unlocks)
            unlocks = used;
    }
    if (maxUnlocks)
        *maxUnlocks = unlocks;
    return columns;
}

// ---- The summary frames ----

namespace templatessummaryframe {

constexpr uint32_t SUM_MISSION_TYPE_PVP = 4;
constexpr uint32_t SUM_SUB_STYLES = 0x300;
constexpr uint32_t SUM_CODE_STYLES = 0x20300;
constexpr uint32_t SUM_TEXT_STYLES = 0x300;
constexpr uint32_t SUM_TITLE_TEXT_STYLE = 7;
constexpr uint32_t SUM_TITLE_COLOR = 0xFFFFEAB8;
constexpr uint32_t SUM_TEXT_CODE = 59953;
constexpr uint32_t SUM_SKILL_PICTURE_STYLES = 0x300;
constexpr uint32_t SUM_MOUSE_ALL = 0x3F;
// Margins of a full-width strip: it sits at the top of the free rectangle and takes its height
// away from what is left for the next row.
constexpr uint32_t SUM_ROW =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT;
constexpr float SUM_GAP = 2;
// Size of the rank table, and also the value that stands for "no attribute", as it is one past the
// last valid id.
constexpr uint32_t SUM_ATTRIB_TABLE = CHAR_ATTRIBS;

// Either sign is enough: the territory flag of the mission or the PvP mission type.
bool SumDefPvpContext() {
    return (MissionCliGetMissionFlags() & MISSION_FLAG_TERRITORY) ||
           MissionCliGetMissionType() == SUM_MISSION_TYPE_PVP;
}
bool SumDefCodexMap() {
    return ConstSealedDeckMapUsesDeck(MissionCliGetMissionId());
}
constexpr TemplatesSummaryProcs s_summaryDefaults = {
    .pvpContext = SumDefPvpContext,
    .codexMap = SumDefCodexMap,
    .attribName = ConstAttribGetName,
};
// constinit has the default record in place before any dynamic initialiser runs.
constinit CUpcall<TemplatesSummaryProcs> s_summaryProcs(&s_summaryDefaults);

const TemplatesSummaryProcs& SumP() {
    return s_summaryProcs.Get();
}
void* SumW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t SumWord(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// Null text is sent as an empty string, so the line loses its old content. Frame 0 is skipped,
// which lets callers pass a failed child lookup straight in.
void SumSetMarkup(uint32_t frame, const char16_t* coded) {
    if (frame)
        FrameSendMsg(frame, CTL_TEXTML_MSG_SET_CODED_TEXT,
                     const_cast<char16_t*>(coded ? coded : u""), nullptr);
}
// Takes all mouse flags from the frame. The summaries call it for their tip variant, whose
// children should not react to the mouse.
void SumIgnoreMouse(uint32_t frame) {
    if (frame)
        FrameSetMouseFlags(frame, 0, SUM_MOUSE_ALL);
}
float SumHalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}
// Stores the size where the measure message wants it, if it names a place, and returns it
// unchanged.
Coord2f SumMeasure(const FrameMsgMeasure* m, Coord2f size) {
    if (m && m->result)
        *m->result = size;
    return size;
}

// ---- Skill summary ----

struct SkillSummary : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Set in SkillBuild; the helper functions reach the children through it.
    uint32_t frame = 0;
    uint32_t target = 0;
    // False until the first build arrives, so that an all-zero build is not mistaken for the
    // zeroed `data` below and skipped.
    bool hasData = false;
    AccountTemplateDataSkill data{};
};

// The only part that depends on the target, so it can be refreshed alone when the target or its
// professions change.
void SkillProfessionLine(const SkillSummary* s) {
    const uint32_t line = FrameGetChild(s->frame, TEMPLATES_SKILL_CHILD_PROFESSION);
    SumSetMarkup(line, TemplatesSummarySkillProfessionText(s->target, s->data));
}

void SkillSetData(SkillSummary* s, const AccountTemplateDataSkill& data) {
    // SumRefresh sends the data each time, changed or not; equal data stops here and leaves
    // pictures and tooltips alone.
    if (s->hasData && !std::memcmp(&s->data, &data, sizeof(data)))
        return;
    s->data = data;
    s->hasData = true;
    SkillProfessionLine(s);
    // Ranks by attribute id, for the tooltips below. An attribute the build does not list keeps
    // rank 0, and ids past the table are dropped.
    uint32_t ranks[SUM_ATTRIB_TABLE] = {};
    const uint32_t count = std::min(data.attribCount, ACCT_TEMPLATE_ATTRIBS);
    for (uint32_t i = 0; i < count; ++i)
        if (data.attrib[i] < SUM_ATTRIB_TABLE)
            ranks[data.attrib[i]] = data.attribValue[i];
    const bool pvp = SumP().pvpContext();
    // The codex question matters only in PvP, so it is not asked elsewhere.
    const bool codex = pvp && SumP().codexMap();
    const bool tip = FrameTestStyles(s->frame, TEMPLATES_SUB_STYLE_TIP) != 0;
    // n is both the skill slot and the child code of its picture, as SkillBuild created them.
    for (uint32_t n = ACCT_TEMPLATE_SKILLS; n-- > 0;) {
        const uint32_t picture = FrameGetChild(s->frame, n);
        if (!picture)
            continue;
        const uint32_t skill =
            TemplatesSummaryShownSkill(data.skill[n], pvp, codex, TemplatesSkillRecord);
        FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, SumW(skill), nullptr);
        // Pictures in a tip ignore the mouse, so a tooltip on them would never be asked for.
        if (tip)
            continue;
        if (!skill) {
            // A slot that has become empty must lose the tooltip of the skill it showed before.
            FrameClearTooltip(picture);
            continue;
        }
        const ConstSkillData* record = TemplatesSkillRecord(skill);
        // A skill without a record gets the "no attribute" value, and the tooltip is then created
        // with rank 0 instead of reading past the table.
        const uint32_t attrib = record ? record->attribute : SUM_ATTRIB_TABLE;
        const TipSkillMsgCreate create = {skill, 0, TipSkillMsgCreate::POWER_LEVEL, 0,
                                          attrib < SUM_ATTRIB_TABLE ? ranks[attrib] : 0};
        FrameSetTooltip(picture, 0, GmTipSkillProc, &create, sizeof(create));
    }
    const char16_t* attribs = TemplatesSummaryAttribText(data, SumP().attribName);
    if (const uint32_t line = FrameGetChild(s->frame, TEMPLATES_SKILL_CHILD_ATTRIBS)) {
        SumSetMarkup(line, attribs);
        // Hiding the line also removes its row and its gap, because SkillArrange skips a hidden
        // attribute line.
        FrameShow(line, attribs != nullptr);
    }
    FrameInvalidateLayout(s->frame);
}

// Creates the children once; later data only changes their content. The style is read here and the
// mouse flags are set once, so the tip style has to be given when the frame is created.
void SkillBuild(SkillSummary* s) {
    s->frame = s->FrameId();
    const bool tip = FrameTestStyles(s->frame, TEMPLATES_SUB_STYLE_TIP) != 0;
    for (uint32_t n = 0; n < ACCT_TEMPLATE_SKILLS; ++n)
        if (const uint32_t picture = FrameCreate(s->frame, SUM_SKILL_PICTURE_STYLES, n,
                                                 SkillImageProc, nullptr, nullptr);
            picture && tip)
            SumIgnoreMouse(picture);
    for (uint32_t code : {TEMPLATES_SKILL_CHILD_ATTRIBS, TEMPLATES_SKILL_CHILD_PROFESSION}) {
        const uint32_t line =
            FrameCreate(s->frame, SUM_TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
        if (tip)
            SumIgnoreMouse(line);
    }
    // No attributes are known yet; SkillSetData shows the line when it has text for it.
    if (const uint32_t attribs = FrameGetChild(s->frame, TEMPLATES_SKILL_CHILD_ATTRIBS))
        FrameShow(attribs, false);
    // Lets the frame hear when an agent's available professions change, since that can turn the
    // warning colour on or off.
    FrameRegisterMsg(s->frame, UI_MSG_CHAR_PROFESSION_BITS);
}

// A tip uses a fixed picture size, while elsewhere the pictures share the width evenly.
float SkillPictureSide(const SkillSummary* s, float width) {
    return FrameTestStyles(s->frame, TEMPLATES_SUB_STYLE_TIP) ? TEMPLATES_SKILL_TIP_PICTURE
                                                              : width / ACCT_TEMPLATE_SKILLS;
}

// Lays out (or measures, with measure set) the lines on top and the row of pictures.
Coord2f SkillArrange(const SkillSummary* s, Coord2f size, bool measure) {
    // `m` is the free rectangle that shrinks with each row, and `used` is the size taken so far,
    // which only measuring fills in.
    Rect2f m{0, 0, size.x, size.y};
    Coord2f used{0, 0};
    const uint32_t prof = FrameGetChild(s->frame, TEMPLATES_SKILL_CHILD_PROFESSION);
    const uint32_t attribs = FrameGetChild(s->frame, TEMPLATES_SKILL_CHILD_ATTRIBS);
    // Measuring and layout walk through the same rows and gaps and differ only in these two
    // helpers. A row added to one pass is thereby added to both, which keeps the measured height
    // equal to the height laid out.
    auto row = [&](uint32_t child) {
        if (measure)
            FrameMeasureInMargins(child, SUM_ROW, &m, &used, nullptr);
        else
            FrameLayoutInMargins(child, SUM_ROW, &m, nullptr);
    };
    auto gap = [&](float amount) {
        if (measure)
            FrameMarginsConsume(amount, SUM_ROW, &m, &used);
        else
            FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &m);
    };
    if (prof)
        row(prof);
    if (attribs && FrameIsShown(attribs)) {
        gap(SUM_GAP);
        row(attribs);
    }
    gap(SUM_GAP);
    const float side = measure && !FrameTestStyles(s->frame, TEMPLATES_SUB_STYLE_TIP)
                           ? size.x / ACCT_TEMPLATE_SKILLS
                           : SkillPictureSide(s, size.x);
    if (measure) {
        // The frame is at least as wide as the whole row of pictures, even when the text lines are
        // shorter.
        used.x = std::max(used.x, side * ACCT_TEMPLATE_SKILLS);
        used.y += side;
        return used;
    }
    // y1 is the upper edge of the space the rows have left, and the pictures hang from it. With y1
    // at 60 and a side of 20, slot 2 is placed at x 40, y 40.
    for (uint32_t n = 0; n < ACCT_TEMPLATE_SKILLS; ++n)
        if (const uint32_t picture = FrameGetChild(s->frame, n))
            FrameSetRect(picture, Coord2f{side * n, m.y1 - side}, Coord2f{side, side});
    return size;
}

void SkillSummary::OnCreate(void* const*) {
    SkillBuild(this);
}
void SkillSummary::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        SkillArrange(this, m->clientSize, false);
}

// Handles the two sub-summary messages, the profession broadcast and measuring; everything else
// goes on to UiCtlProc. Until a SkillSummary is found for the frame, UiCtlProc gets each message.
int SkillSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SkillSummary* s = GmCtlFind<SkillSummary>(hdr);
    if (!s)
        return UiCtlProc<SkillSummary>(hdr, p1, p2);
    switch (hdr->msgId) {
    case TEMPLATES_SUB_MSG_SET_TARGET:
        // The same target again would give the same line, so the check against the agent is not
        // repeated.
        if (SumWord(p1) != s->target) {
            s->target = SumWord(p1);
            SkillProfessionLine(s);
        }
        return 0;
    case TEMPLATES_SUB_MSG_SET_DATA:
        if (p1)
            SkillSetData(s, *static_cast<const AccountTemplateDataSkill*>(p1));
        return 0;
    case UI_MSG_CHAR_PROFESSION_BITS:
        // The broadcast may be about any agent. Only the target's own change can alter the line,
        // and without a target nothing is checked.
        if (p1 && s->target &&
            uint32_t(static_cast<const UiMsgProfessionSecondaryBits*>(p1)->agent) == s->target)
            SkillProfessionLine(s);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            SumMeasure(m, SkillArrange(s, Coord2f{m->w, m->h}, true));
        return 1;
    default:
        break;
    }
    return UiCtlProc<SkillSummary>(hdr, p1, p2);
}

// ---- Equipment summary ----

struct EquipSummary : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    uint32_t target = 0;
    // As in the skill summary, keeps a first build that is all zero from passing for an unchanged
    // one.
    bool hasData = false;
    AccountTemplateDataEquip data{};
};

// Child code of an upgrade picture: tens for the upgrade, ones for the column, on top of the base
// code. Upgrade 2 of column 3 is the base plus 23. Codes stay distinct as long as there are at
// most ten columns.
uint32_t EquipUpgradeCode(uint32_t column, uint32_t upgrade) {
    return TEMPLATES_EQUIP_CHILD_UPGRADE + upgrade * 10 + column;
}

// Before any data, and for equipment that has no profession to name, the text is null. The line is
// then emptied and hidden, so EquipArrange gives it no room.
void EquipProfessionLine(const EquipSummary* s) {
    const uint32_t line = FrameGetChild(s->frame, TEMPLATES_EQUIP_CHILD_PROFESSION);
    const char16_t* text =
        s->hasData ? TemplatesSummaryEquipProfessionText(s->target, s->data) : nullptr;
    SumSetMarkup(line, text);
    if (line)
        FrameShow(line, text != nullptr);
}

// A column is the item picture and its three possible upgrades, switched together.
void EquipShowColumn(const EquipSummary* s, uint32_t k, bool show) {
    for (uint32_t code : {TEMPLATES_EQUIP_CHILD_ITEM + k, EquipUpgradeCode(k, 0),
                          EquipUpgradeCode(k, 1), EquipUpgradeCode(k, 2)})
        if (const uint32_t child = FrameGetChild(s->frame, code))
            FrameShow(child, show);
}

// Fills the pictures of column k from item k of the build. Positions are not decided here;
// EquipArrange closes the holes that hidden columns leave.
void EquipSetData(EquipSummary* s, const AccountTemplateDataEquip& data) {
    if (s->hasData && !std::memcmp(&s->data, &data, sizeof(data)))
        return;
    s->data = data;
    s->hasData = true;
    EquipProfessionLine(s);
    const uint32_t count = std::min(data.count, ACCT_TEMPLATE_ITEMS);
    // Runs over all columns, not just the used ones, so that a build of 3 items after one of 5
    // hides columns 3 and 4.
    for (uint32_t k = 0; k < ACCT_TEMPLATE_ITEMS; ++k) {
        if (k >= count) {
            EquipShowColumn(s, k, false);
            continue;
        }
        const AccountTemplateItem& item = data.items[k];
        if (item.slot >= TPLSUM_FIRST_COSTUME_SLOT)
            continue; // costumes are neither shown nor checked
        // Without an item id there is nothing to draw, and the column may still show an earlier
        // build's item.
        if (!item.pvpItem) {
            EquipShowColumn(s, k, false);
            continue;
        }
        if (const uint32_t picture = FrameGetChild(s->frame, TEMPLATES_EQUIP_CHILD_ITEM + k)) {
            const GmCtlItemImageItem shown = {item.color, item.pvpItem, 1};
            FrameSendMsg(picture, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemImageItem*>(&shown),
                         nullptr);
            FrameShow(picture, true);
        }
        // Capped to the number of upgrade pictures, which is also the size of the stored array.
        const uint32_t unlocks = std::min(item.unlockCount, ACCT_TEMPLATE_UNLOCKS);
        for (uint32_t u = 0; u < ACCT_TEMPLATE_UNLOCKS; ++u) {
            const uint32_t picture = FrameGetChild(s->frame, EquipUpgradeCode(k, u));
            if (!picture)
                continue;
            if (u < unlocks) {
                const GmCtlItemImageItem shown = {0, item.unlocks[u], 2};
                FrameSendMsg(picture, GM_CTL_ITEM_MSG_SET_ITEM,
                             const_cast<GmCtlItemImageItem*>(&shown), nullptr);
            }
            // Hides the pictures past the item's own upgrades, which the previous item in this
            // column may have used.
            FrameShow(picture, u < unlocks);
        }
    }
    // The number of columns and the tallest stack may both have changed, and with them the size
    // the frame asks for.
    FrameInvalidateLayout(s->frame);
}

// Makes the profession line and all pictures up front and hidden, so EquipSetData only has to fill
// and show them. A picture that could not be created is skipped here and again at each later
// lookup.
void EquipBuild(EquipSummary* s) {
    s->frame = s->FrameId();
    const bool tip = FrameTestStyles(s->frame, TEMPLATES_SUB_STYLE_TIP) != 0;
    const uint32_t prof = FrameCreate(s->frame, SUM_TEXT_STYLES, TEMPLATES_EQUIP_CHILD_PROFESSION,
                                      CtlTextMlProc, nullptr, nullptr);
    if (prof)
        FrameShow(prof, false);
    if (tip)
        SumIgnoreMouse(prof);
    for (uint32_t k = 0; k < ACCT_TEMPLATE_ITEMS; ++k)
        for (uint32_t code : {TEMPLATES_EQUIP_CHILD_ITEM + k, EquipUpgradeCode(k, 0),
                              EquipUpgradeCode(k, 1), EquipUpgradeCode(k, 2)}) {
            const uint32_t picture =
                FrameCreate(s->frame, 0, code, GmCtlItemImageProc, nullptr, nullptr);
            if (!picture)
                continue;
            FrameShow(picture, false);
            if (tip)
                SumIgnoreMouse(picture);
        }
}

// Places the profession line at the top and the columns below it, or adds up the size both need.
Coord2f EquipArrange(const EquipSummary* s, Coord2f size, bool measure) {
    Rect2f m{0, 0, size.x, size.y};
    Coord2f used{0, 0};
    const uint32_t prof = FrameGetChild(s->frame, TEMPLATES_EQUIP_CHILD_PROFESSION);
    if (prof && FrameIsShown(prof)) {
        if (measure)
            FrameMeasureInMargins(prof, SUM_ROW, &m, &used, nullptr);
        else
            FrameLayoutInMargins(prof, SUM_ROW, &m, nullptr);
    }
    uint32_t maxUnlocks = 0;
    // Before data arrives there are no columns, and measuring still counts the gap and one row of
    // pictures.
    const uint32_t columns = s->hasData ? TemplatesSummaryEquipColumns(s->data, &maxUnlocks) : 0;
    if (measure) {
        used.x = std::max(used.x, TEMPLATES_EQUIP_PICTURE_HEIGHT * columns);
        // One row for the items plus one for each upgrade of the tallest stack, so a maximum of 2
        // gives three rows.
        used.y += SUM_GAP + TEMPLATES_EQUIP_PICTURE_HEIGHT * (maxUnlocks + 1);
        return used;
    }
    const float top = m.y1 - SUM_GAP;
    const uint32_t count = s->hasData ? std::min(s->data.count, ACCT_TEMPLATE_ITEMS) : 0;
    // Moves on only after a shown column. When item 1 is hidden, items 0 and 2 stand side by side
    // at x 0 and one picture width.
    float x = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!TemplatesSummaryEquipShowsColumn(s->data.items[k]))
            continue;
        // Row 0 is the item and row r its upgrade r - 1, each one picture height lower. With row 2
        // the code asks for upgrade 1.
        for (uint32_t row = 0; row <= ACCT_TEMPLATE_UNLOCKS; ++row) {
            const uint32_t code =
                row ? EquipUpgradeCode(k, row - 1) : TEMPLATES_EQUIP_CHILD_ITEM + k;
            const float y1 = top - TEMPLATES_EQUIP_PICTURE_HEIGHT * row;
            if (const uint32_t picture = FrameGetChild(s->frame, code))
                FrameSetRect(
                    picture, Coord2f{x, y1 - TEMPLATES_EQUIP_PICTURE_HEIGHT},
                    Coord2f{TEMPLATES_EQUIP_PICTURE_WIDTH, TEMPLATES_EQUIP_PICTURE_HEIGHT});
        }
        x += TEMPLATES_EQUIP_PICTURE_WIDTH;
    }
    return size;
}

void EquipSummary::OnCreate(void* const*) {
    EquipBuild(this);
}
void EquipSummary::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        EquipArrange(this, m->clientSize, false);
}

// Answers a new target by redoing the profession line, new data by refilling the pictures, and
// measuring by a dry run of the layout. Other messages, and all of them before the frame has its
// EquipSummary, go to UiCtlProc.
int EquipSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    EquipSummary* s = GmCtlFind<EquipSummary>(hdr);
    if (!s)
        return UiCtlProc<EquipSummary>(hdr, p1, p2);
    switch (hdr->msgId) {
    case TEMPLATES_SUB_MSG_SET_TARGET:
        if (SumWord(p1) != s->target) {
            s->target = SumWord(p1);
            EquipProfessionLine(s);
        }
        return 0;
    case TEMPLATES_SUB_MSG_SET_DATA:
        if (p1)
            EquipSetData(s, *static_cast<const AccountTemplateDataEquip*>(p1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            SumMeasure(m, EquipArrange(s, Coord2f{m->w, m->h}, true));
        return 1;
    default:
        break;
    }
    return UiCtlProc<EquipSummary>(hdr, p1, p2);
}

// ---- Summary ----

struct Summary : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frame = 0;
    uint32_t target = 0;
    // ACCOUNT_TEMPLATE_TYPES means that nothing is shown. A sub-summary frame is present only for
    // a smaller value, and SumShowKind keeps the two in step.
    uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
    // Both builds are kept here, but only the one that matches `kind` is current; the other may be
    // left from an earlier template.
    AccountTemplateDataEquip equip{};
    AccountTemplateDataSkill skill{};
    // Nonzero while a stored template is shown, and SumRefresh then loads the build again each
    // time. Zero means the build was handed in directly or nothing is shown.
    uint32_t templateId = 0;
    // Plain text that takes the place of the stored template's name. The title below is coded text
    // already and takes the place of both.
    std::u16string name;
    bool hasName = false;
    std::u16string title;
    bool hasTitle = false;
};

bool SumTip(const Summary* s) {
    return FrameTestStyles(s->frame, TEMPLATES_SUMMARY_STYLE_TIP) != 0;
}

// Child code of the sub-summary for a kind. Anything but skill maps to equipment, so callers first
// rule out "no kind".
uint32_t SumSubCode(uint32_t kind) {
    return kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? TEMPLATES_SUMMARY_CHILD_SKILL
                                               : TEMPLATES_SUMMARY_CHILD_EQUIP;
}

// Swaps the sub-summary when the kind changes and adds or removes the code button. A new
// sub-summary starts empty, so SumRefresh has to send it the target and data afterwards.
void SumShowKind(Summary* s, uint32_t kind) {
    if (kind != s->kind) {
        // The old frame goes before the new one is made; its code is derived from the old kind, so
        // `s->kind` must not be overwritten earlier.
        if (s->kind < ACCOUNT_TEMPLATE_TYPES) {
            const uint32_t summaryFrameId = FrameGetChild(s->frame, SumSubCode(s->kind));
            ASSERTMSG(summaryFrameId, "summaryFrameId");
            FrameDestroy(summaryFrameId);
        }
        s->kind = kind;
        if (kind < ACCOUNT_TEMPLATE_TYPES)
            FrameCreate(s->frame, SUM_SUB_STYLES | (SumTip(s) ? TEMPLATES_SUB_STYLE_TIP : 0),
                        SumSubCode(kind),
                        kind == ACCOUNT_TEMPLATE_TYPE_SKILL ? TemplatesSkillSummaryProc
                                                            : TemplatesEquipSummaryProc,
                        nullptr, nullptr);
    }
    if (!FrameTestStyles(s->frame, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON))
        return;
    const uint32_t button = FrameGetChild(s->frame, TEMPLATES_SUMMARY_CHILD_CODE);
    // The button lives only while a build is shown, because SumOpenCode needs a kind to encode.
    // This part also runs when the kind is unchanged, and then finds nothing to do.
    if (kind < ACCOUNT_TEMPLATE_TYPES && !button)
        FrameCreate(s->frame, SUM_CODE_STYLES, TEMPLATES_SUMMARY_CHILD_CODE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(SUM_TEXT_CODE)), nullptr);
    else if (kind >= ACCOUNT_TEMPLATE_TYPES && button)
        FrameDestroy(button);
}

// A text child made when there is text and destroyed when there is none.
uint32_t SumTextChild(Summary* s, uint32_t code, const char16_t* coded) {
    // Returns the child, or 0 when there is no text or it could not be created. SumArrange tests
    // for the child's existence, so destroying it also frees its row.
    uint32_t child = FrameGetChild(s->frame, code);
    if (!coded) {
        if (child)
            FrameDestroy(child);
        return 0;
    }
    if (!child) {
        // The title is a plain text control with its own style and colour, while the error line is
        // markup. They are therefore created and filled through different calls.
        const bool title = code == TEMPLATES_SUMMARY_CHILD_TITLE;
        child = FrameCreate(s->frame, SUM_TEXT_STYLES, code, title ? CtlTextProc : CtlTextMlProc,
                            nullptr, nullptr);
        if (!child)
            return 0;
        if (title) {
            FrameSetTextStyle(child, SUM_TITLE_TEXT_STYLE);
            const uint32_t color = SUM_TITLE_COLOR;
            CtlTextSetColor(child, &color);
        }
        if (SumTip(s))
            SumIgnoreMouse(child);
    }
    if (code == TEMPLATES_SUMMARY_CHILD_TITLE)
        CtlTextSetCodedText(child, coded);
    else
        SumSetMarkup(child, coded);
    return child;
}

// Rebuilds everything from the stored state. The title candidates are tried from weakest to
// strongest, each replacing the one before: the stored template's name, then the name that was
// set, then the title. The kind has to be settled by the load before the sub-summary is looked up.
void SumRefresh(Summary* s) {
    std::u16string candidate;
    bool hasCandidate = false;
    const char16_t* error = nullptr;
    if (s->templateId) {
        candidate = TextEncode(TPLSUM_TEXT_LITERAL, TEXT_PARAM_LITERAL1,
                               TemplatesStore().templateName(s->templateId), 0u);
        hasCandidate = true;
        uint32_t kind = ACCOUNT_TEMPLATE_TYPES;
        uint32_t loadError = ACCT_TEMPLATE_ERROR_NONE;
        // Loads straight into the frame's own builds; the returned kind tells which of the two was
        // filled.
        if (TemplatesLoadStored(s->templateId, &kind, &s->skill, &s->equip, &loadError)) {
            SumShowKind(s, kind);
        } else {
            error = TextEncodeId(TemplatesSummaryLoadErrorText(loadError));
            // With no kind the sub-summary and the code button go away, so the error does not
            // stand beside the previous build.
            SumShowKind(s, ACCOUNT_TEMPLATE_TYPES);
        }
    }
    if (s->hasName) {
        candidate = TextEncode(TPLSUM_TEXT_LITERAL, TEXT_PARAM_LITERAL1, s->name.c_str(), 0u);
        hasCandidate = true;
    }
    if (s->kind < ACCOUNT_TEMPLATE_TYPES) {
        if (const uint32_t sub = FrameGetChild(s->frame, SumSubCode(s->kind))) {
            // The target goes first, so that the profession line built for new data is checked
            // against the right agent.
            FrameSendMsg(sub, TEMPLATES_SUB_MSG_SET_TARGET, SumW(s->target), nullptr);
            const void* data = s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL
                                   ? static_cast<const void*>(&s->skill)
                                   : static_cast<const void*>(&s->equip);
            FrameSendMsg(sub, TEMPLATES_SUB_MSG_SET_DATA, const_cast<void*>(data), nullptr);
        }
    }
    // The title is already coded, so unlike the two names it is not wrapped as a literal.
    if (s->hasTitle) {
        candidate = s->title;
        hasCandidate = true;
    }
    // `error` is still null unless the load failed, and null removes an error line left from an
    // earlier template.
    SumTextChild(s, TEMPLATES_SUMMARY_CHILD_ERROR, error);
    SumTextChild(s, TEMPLATES_SUMMARY_CHILD_TITLE, hasCandidate ? candidate.c_str() : nullptr);
    FrameInvalidateLayout(s->frame);
}

// Shows a build handed in by the sender. `data` must point to the full record of the given kind,
// since that many bytes are copied; null changes nothing.
void SumShowData(Summary* s, uint32_t kind, const void* data) {
    if (!data)
        return;
    // With the old id still set, SumRefresh would load the stored template over the build being
    // shown.
    s->templateId = 0;
    if (kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
        std::memcpy(&s->skill, data, sizeof(s->skill));
    else
        std::memcpy(&s->equip, data, sizeof(s->equip));
    SumShowKind(s, kind);
    SumRefresh(s);
}

// Encodes the shown build and asks for the code dialog, with the title as the name. The caller
// makes sure that a kind is shown.
void SumOpenCode(const Summary* s) {
    ASSERTMSG(s->kind < ACCOUNT_TEMPLATE_TYPES, "m_activeSummaryType < ACCOUNT_TEMPLATE_TYPES");
    CArray<char16_t> code;
    if (s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateSkillToCode(s->skill, &code);
    else
        AccountCliTemplateEquipToCode(s->equip, &code);
    CArray<char16_t> name;
    // The visible title is read back in decoded form, so the name matches what the user sees,
    // whichever source it came from.
    if (const uint32_t title = FrameGetChild(s->frame, TEMPLATES_SUMMARY_CHILD_TITLE))
        CtlTextGetDecodedText(title, &name);
    // Both pointers lead into arrays that end with this function, so they are valid only during
    // the broadcast. An empty code is sent as an empty string, a missing name as null.
    UiMsgTemplateLink open = {0, s->kind, code.Count() ? code.Ptr() : u"",
                              name.Count() ? name.Ptr() : nullptr};
    FrameBroadcastMsg(UI_MSG_TEMPLATES_CODE, &open, nullptr);
}

void SumBuild(Summary* s) {
    s->frame = s->FrameId();
    // A tip ignores the mouse, so a button in it could not be clicked; the two styles exclude each
    // other.
    ASSERTMSG(!SumTip(s) || !FrameTestStyles(s->frame, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON),
              "!FrameTestStyles(m_frameId, TEMPLATES_SUMMARY_STYLE_CODE_BUTTON)");
    if (SumTip(s))
        SumIgnoreMouse(s->frame);
    // Both messages carry a template id, which SummaryProc compares with the one shown.
    FrameRegisterMsg(s->frame, UI_MSG_ACCOUNT_TEMPLATE_CHANGED);
    FrameRegisterMsg(s->frame, UI_MSG_ACCOUNT_TEMPLATE_REMOVED);
}

// Stacks title, sub-summary, error and code button from the top, leaving out those that do not
// exist. Like the sub-summaries, it measures and lays out through the same steps.
Coord2f SumArrange(const Summary* s, Coord2f size, bool measure) {
    Rect2f m{0, 0, size.x, size.y};
    Coord2f used{0, 0};
    const float half = SumHalfLine(s->frame);
    auto row = [&](uint32_t child, uint32_t flags) {
        if (measure)
            FrameMeasureInMargins(child, flags, &m, &used, nullptr);
        else
            FrameLayoutInMargins(child, flags, &m, nullptr);
    };
    auto gap = [&](float amount) {
        if (measure)
            FrameMarginsConsume(amount, SUM_ROW, &m, &used);
        else
            FrameMarginsShrink(amount, FRAME_MARGINS_TOP, &m);
    };
    if (const uint32_t title = FrameGetChild(s->frame, TEMPLATES_SUMMARY_CHILD_TITLE))
        row(title, SUM_ROW);
    if (s->kind < ACCOUNT_TEMPLATE_TYPES)
        if (const uint32_t sub = FrameGetChild(s->frame, SumSubCode(s->kind))) {
            gap(SUM_GAP);
            row(sub, SUM_ROW);
        }
    if (const uint32_t error = FrameGetChild(s->frame, TEMPLATES_SUMMARY_CHILD_ERROR)) {
        gap(half);
        row(error, SUM_ROW);
    }
    if (const uint32_t button = FrameGetChild(s->frame, TEMPLATES_SUMMARY_CHILD_CODE)) {
        gap(half);
        // Unlike the other rows the button does not fill the width; it keeps to the left edge.
        row(button, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_HEIGHT);
    }
    if (measure && SumTip(s) && s->kind < ACCOUNT_TEMPLATE_TYPES) {
        // The tip is as wide as its picture wants, within what it is offered.
        const uint32_t sub = FrameGetChild(s->frame, SumSubCode(s->kind));
        // Measures the sub-summary a second time with the full offered size, because the pass
        // above gave it only the space below the title.
        const Coord2f wanted = sub ? FrameMeasure(sub, Coord2f{size.x, size.y}) : Coord2f{0, 0};
        // Offered 300, a sub-summary that wants 250 makes either tip 250 wide, unless the
        // equipment minimum is larger. If it wants 400, the skill tip keeps the width its rows
        // used, while the equipment tip takes 300 or the minimum.
        if (s->kind == ACCOUNT_TEMPLATE_TYPE_SKILL)
            used.x = wanted.x <= size.x ? wanted.x : used.x;
        else
            used.x = std::max(std::min(wanted.x, size.x), TEMPLATES_EQUIP_TIP_MIN_WIDTH);
    }
    return used;
}

void Summary::OnCreate(void* const*) {
    SumBuild(this);
}
void Summary::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        SumArrange(this, m->clientSize, false);
}

// Stores what a message brings, then calls SumRefresh once. Most cases return early when nothing
// changed, which avoids loading the stored template again for no reason.
int SummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Summary* s = GmCtlFind<Summary>(hdr);
    if (!s)
        return UiCtlProc<Summary>(hdr, p1, p2);
    switch (hdr->msgId) {
    case TEMPLATES_SUMMARY_MSG_SET_TITLE: {
        const auto* title = static_cast<const char16_t*>(p1);
        // Removing a title that is not set changes nothing, and neither does the same text again,
        // tested just below.
        if (!title && !s->hasTitle)
            return 0;
        if (title && s->hasTitle && s->title == title)
            return 0;
        s->hasTitle = title != nullptr;
        s->title = title ? title : u"";
        SumRefresh(s);
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_NAME: {
        const auto* name = static_cast<const char16_t*>(p1);
        // Only stored, with no refresh. The name appears with the next message that refreshes, so
        // a sender sets it before the build it belongs to.
        s->hasName = name != nullptr;
        s->name = name ? name : u"";
        return 0;
    }
    case TEMPLATES_SUMMARY_MSG_SET_TARGET:
        if (SumWord(p1) != s->target) {
            s->target = SumWord(p1);
            SumRefresh(s);
        }
        return 0;
    case TEMPLATES_SUMMARY_MSG_SHOW_EQUIP:
        SumShowData(s, ACCOUNT_TEMPLATE_TYPE_EQUIP, p1);
        return 0;
    case TEMPLATES_SUMMARY_MSG_SHOW_SKILL:
        SumShowData(s, ACCOUNT_TEMPLATE_TYPE_SKILL, p1);
        return 0;
    case TEMPLATES_SUMMARY_MSG_SHOW_TEMPLATE:
        // The same id is not loaded twice; a change to its content arrives as
        // UI_MSG_ACCOUNT_TEMPLATE_CHANGED. After a build was shown directly the id is 0, so the
        // earlier template can be asked for again.
        if (SumWord(p1) == s->templateId)
            return 0;
        s->templateId = SumWord(p1);
        // Without an id SumRefresh leaves the kind alone, so the old sub-summary has to be removed
        // here.
        if (!s->templateId)
            SumShowKind(s, ACCOUNT_TEMPLATE_TYPES);
        SumRefresh(s);
        return 0;
    case UI_MSG_ACCOUNT_TEMPLATE_CHANGED:
        // The broadcast concerns any template in the store. The id is unchanged, so SumRefresh
        // loads the new content under it.
        if (s->templateId && SumWord(p1) == s->templateId)
            SumRefresh(s);
        return 0;
    case UI_MSG_ACCOUNT_TEMPLATE_REMOVED:
        // The store no longer knows the id: show nothing rather than ask it again.
        if (s->templateId && SumWord(p1) == s->templateId) {
            // The id is cleared first, so the refresh below does not try to load the removed
            // template.
            s->templateId = 0;
            SumShowKind(s, ACCOUNT_TEMPLATE_TYPES);
            SumRefresh(s);
        }
        return 0;
    case FRAME_MSG_NOTIFY:
        // Notifications from other children are taken here too and end without effect. The kind is
        // tested because SumOpenCode asserts it.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == TEMPLATES_SUMMARY_CHILD_CODE && n->notifyId == CTLBTN_NOTIFY_CLICK &&
            s->kind < ACCOUNT_TEMPLATE_TYPES)
            SumOpenCode(s);
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            SumMeasure(m, SumArrange(s, Coord2f{m->w, m->h}, true));
        return 1;
    default:
        break;
    }
    return UiCtlProc<Summary>(hdr, p1, p2);
}

} // namespace templatessummaryframe

void TemplatesSummaryInstall(const TemplatesSummaryProcs* procs) {
    templatessummaryframe::s_summaryProcs.Install(procs);
}

int TemplatesSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatessummaryframe::SummaryProc(hdr, p1, p2);
}

int TemplatesSkillSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatessummaryframe::SkillSummaryProc(hdr, p1, p2);
}

int TemplatesEquipSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return templatessummaryframe::EquipSummaryProc(hdr, p1, p2);
}
