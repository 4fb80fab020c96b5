/*
 * Shows one skill as a card with an icon, name, description, optional tag and up to four figures,
 * and runs the dragging of a skill out of a frame. Messages enter through SkillCardProc, which
 * stores the new skill, agent or flags in the frame's CardCard and then refreshes the children
 * that depend on them. CardRedraw derives the texts and the layout from that stored state, so the
 * state has to be written before it is called. The figure children are rebuilt only when the skill
 * changes. The drag functions work on any frame id and reach the frame system through a
 * replaceable table.
 */
#include "ui/game/skills/controls/gmctlskcard.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctlskstat.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/skills/gmskillbar.h"
#include "ui/game/skills/gmtipskill.h"

#include <cstdint>
#include <cstring>

namespace gmctlskcard {

// Text id shown as name and description when there is no skill record, and as description when the
// lookup returns null.
constexpr uint32_t CARD_TEXT_NONE = 1;
// A recharge of this value gets no figure, just like a recharge of 0.
constexpr uint32_t CARD_RECHARGE_NEVER = 0x7FFFFFFF;
constexpr uint32_t CARD_UPKEEP_MARKER = 0x20000; // first duration of a skill with an energy upkeep
constexpr uint32_t CARD_SKILL_FLAG_COST_B = 0x1;
constexpr uint32_t CARD_DRAG_MODE_HELD = 0;

constexpr uint32_t CARD_STYLES_DESCRIPTION = 0x20000;
constexpr uint32_t CARD_STYLES_NAME = 0x80000;
constexpr uint32_t CARD_STYLES_TAG = 0x88000;
constexpr uint32_t CARD_TEXT_STYLE_NAME = 8;
constexpr uint32_t CARD_TEXT_STYLE_TAG = 2;
constexpr const char16_t* CARD_FORM_NO_TAG = u"GmCtlSkList-Description-NoTag";
constexpr const char16_t* CARD_FORM_TAG = u"GmCtlSkList-Description-Tag";

// The position in the table is the figure column, so its order must match the stats array in
// CardSetSkill.
struct CardFigureChild {
    uint32_t code;
    const char16_t* name;
};
// Children by figure column; destroyed from the last.
constexpr CardFigureChild CARD_FIGURE_CHILDREN[] = {
    {GM_SKILL_CARD_CHILD_COST, u"SkillStat2"},
    {GM_SKILL_CARD_CHILD_ACTIVATION, u"SkillStat3"},
    {GM_SKILL_CARD_CHILD_RECHARGE, u"SkillStat4"},
    {GM_SKILL_CARD_CHILD_EXTRA, u"SkillStat1"},
};

// State of one card. Skill 0 means an empty card, and agent 0 means that the description is not
// tied to a character.
struct CardCard : CUiCtl {
    uint32_t frameId = 0;
    uint32_t skill = 0;
    uint32_t flags = 0;
    uint32_t agent = 0;

    void OnCreate(void* const* record) override;
};

// Returns null both for the empty card and for an unknown skill, but only the unknown one is
// logged. The range check comes first so that ConstSkillGet is never asked for an index at or
// beyond SKILLS.
const ConstSkillData* CardRecord(uint32_t skill) {
    if (!skill)
        return nullptr;
    const ConstSkillData* s = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    if (!s)
        LogMsg(LOG_ERROR, "Skill card: skill %u has no record", skill);
    return s;
}

// Packs a plain number into a pointer-sized message parameter; the receiver casts it back and must
// not dereference it.
void* CARD_W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Reads only the stored state and leaves the figures and the scroll position alone, so a notice
// can call it repeatedly. Children are looked up by code, and one that does not exist is skipped.
void CardRedraw(const CardCard& c) {
    const ConstSkillData* s = CardRecord(c.skill);
    const char16_t* description = TextEncodeId(CARD_TEXT_NONE);
    if (s && c.agent)
        description = GmTipSkillDescription(
            TipSkillMsgCreate{c.skill, 0, TipSkillMsgCreate::POWER_AGENT, c.agent, 0});
    else if (s)
        description = GmSkillGetDescription(c.skill);
    if (!description)
        description = TextEncodeId(CARD_TEXT_NONE);
    if (const uint32_t view = FrameGetChild(c.frameId, GM_SKILL_CARD_CHILD_DESCRIPTION))
        if (const uint32_t page = CtlViewGetPage(view))
            CtlTextMlSetCodedText(page, description);
    if (const uint32_t name = FrameGetChild(c.frameId, GM_SKILL_CARD_CHILD_NAME))
        CtlTextSetCodedText(name, TextEncodeId(s ? s->name : CARD_TEXT_NONE));
    const uint32_t tagText = GmSkillEntryTagText(c.flags);
    if (const uint32_t tag = FrameGetChild(c.frameId, GM_SKILL_CARD_CHILD_TAG)) {
        if (tagText)
            CtlTextSetCodedText(tag, TextEncodeId(tagText));
        FrameShow(tag, tagText != 0);
    }
    // The form follows the same tagText that shows or hides the tag, so layout and visibility
    // change together.
    FrameApplyForm(c.frameId, tagText ? CARD_FORM_TAG : CARD_FORM_NO_TAG);
}

// Setting the skill already shown does nothing, which also covers setting 0 on a new card.
void CardSetSkill(CardCard* c, uint32_t skill) {
    if (skill == c->skill)
        return;
    c->skill = skill;
    const ConstSkillData* s = CardRecord(skill);
    if (const uint32_t icon = FrameGetChild(c->frameId, GM_SKILL_CARD_CHILD_ICON)) {
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, CARD_W(skill), nullptr);
        // An empty card is not marked unavailable: with skill 0 the expression is false before
        // availability is asked.
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE,
                     CARD_W(skill && !GmSkillIsAvailable(skill)), nullptr);
    }
    // The test reads i before lowering it, so the unsigned counter visits 3, 2, 1, 0 and stops
    // without wrapping into the body. The old figures must go before new ones are created under
    // the same codes.
    for (uint32_t i = 4; i-- > 0;)
        if (const uint32_t child = FrameGetChild(c->frameId, CARD_FIGURE_CHILDREN[i].code))
            FrameDestroy(child);
    if (s) {
        const GmSkillFigures f = GmSkillGetFigures(*s);
        const uint32_t stats[4] = {f.cost, f.activation, f.recharge, f.extra};
        for (uint32_t i = 0; i < 4; ++i) {
            if (stats[i] == GM_CTL_SKILL_STAT_NONE)
                continue;
            // The create record lives only for this pass of the loop.
            GmCtlSkillStatCreate create = {skill, stats[i]};
            FrameCreate(c->frameId, 0, CARD_FIGURE_CHILDREN[i].code, SkillStatProc, &create,
                        CARD_FIGURE_CHILDREN[i].name);
        }
    }
    CardRedraw(*c);
    // A new skill's description starts at the top, whatever the scroll position of the previous
    // one.
    if (const uint32_t view = FrameGetChild(c->frameId, GM_SKILL_CARD_CHILD_DESCRIPTION))
        CtlViewSetVertScrollPos(view, 0);
}

// The exclusive or keeps just the bits that differ, so a bit that is cleared triggers its refresh
// as well as one that is set. The new flags are stored first because CardRedraw takes the tag text
// from them.
void CardSetFlags(CardCard* c, uint32_t flags) {
    const uint32_t changed = flags ^ c->flags;
    c->flags = flags;
    if (changed & GM_SKILL_ENTRY_FLAG_TAGGED)
        if (const uint32_t icon = FrameGetChild(c->frameId, GM_SKILL_CARD_CHILD_ICON))
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED,
                         CARD_W((flags & GM_SKILL_ENTRY_FLAG_TAGGED) != 0), nullptr);
    if (changed & (GM_SKILL_ENTRY_FLAG_TAG_A | GM_SKILL_ENTRY_FLAG_TAG_B))
        CardRedraw(*c);
}

void CardBuild(CardCard* c) {
    const uint32_t id = c->frameId;
    if (const uint32_t icon =
            FrameCreate(id, 0, GM_SKILL_CARD_CHILD_ICON, SkillImageProc, nullptr, u"ImgIcon"))
        FrameSetMouseFlags(icon, 0, ~0u);
    // The view's page is a CtlTextMlProc frame, the one CardRedraw fetches with CtlViewGetPage to
    // set the description.
    CtlViewContent content{0, CtlTextMlProc, nullptr};
    FrameCreate(id, CARD_STYLES_DESCRIPTION, GM_SKILL_CARD_CHILD_DESCRIPTION, UiCtlViewProc,
                &content, u"TxtDesc");
    if (const uint32_t name = FrameCreate(id, CARD_STYLES_NAME, GM_SKILL_CARD_CHILD_NAME,
                                          CtlTextProc, nullptr, u"TxtName"))
        FrameSetTextStyle(name, CARD_TEXT_STYLE_NAME);
    if (const uint32_t tag = FrameCreate(id, CARD_STYLES_TAG, GM_SKILL_CARD_CHILD_TAG, CtlTextProc,
                                         nullptr, u"TxtTag")) {
        FrameSetTextStyle(tag, CARD_TEXT_STYLE_TAG);
        FrameShow(tag, false);
    }
    // These three notices are the ones SkillCardProc hands to CardOnUiMsg. A further notice needs
    // a registration here and a case in both functions.
    FrameRegisterMsg(id, UI_MSG_CHAR_ATTRIB_ENTRY);
    FrameRegisterMsg(id, UI_MSG_CHAR_TITLE_PROGRESS);
    FrameRegisterMsg(id, UI_MSG_PREF_FLAG_CHANGED);
    CardRedraw(*c);
}

// Redraws only for notices that can alter the shown text. The record is looked up without
// CardRecord, so a card with an unknown skill does not log an error again at each notice.
void CardOnUiMsg(const CardCard& c, uint32_t msg, void* p1) {
    const ConstSkillData* s = c.skill < SKILLS && c.skill ? ConstSkillGet(c.skill) : nullptr;
    switch (msg) {
    case UI_MSG_CHAR_ATTRIB_ENTRY: {
        const auto* m = static_cast<const UiMsgAttribEntryChanged*>(p1);
        // Without an agent the description does not come from a character's attributes, so the
        // notice is ignored.
        if (!s || !m || !c.agent || m->agent != c.agent || !m->entry)
            return;
        if (m->entry->attrib == s->attribute)
            CardRedraw(c);
        return;
    }
    case UI_MSG_CHAR_TITLE_PROGRESS:
        // The parameter is the title number itself, not a pointer to a record.
        if (s && reinterpret_cast<uintptr_t>(p1) == s->title)
            CardRedraw(c);
        return;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const auto* m = static_cast<const PrefChangeMsg*>(p1);
        if (m && m->pref == GM_PREF_FLAG_SKILL_CONCISE_TEXT)
            CardRedraw(c);
        return;
    }
    default:
        return;
    }
}

uint32_t CardDefCreateDragFrame(Coord2f size, Coord2f offset) {
    return FrameDragFrameCreate(0, SkillImageProc, nullptr, size, offset);
}
void CardDefStart(uint32_t frameId, uint32_t skill, uint32_t agent) {
    const GmSkillDrag drag = {skill, agent, GM_SKILL_DRAG_NO_HOTKEY};
    FrameDragStart(frameId, FRAME_MOUSE_BUTTON_LEFT, CARD_DRAG_MODE_HELD, GM_SKILL_DRAG_CODE, &drag,
                   sizeof drag);
}
constexpr GmSkillDragProcs s_cardDragDefaults = {
    .CreateDragFrame = CardDefCreateDragFrame,
    .Start = CardDefStart,
    .Close = FrameDragFrameClose,
};
// Initialised at compile time, so it can be used before dynamic initialisation of other globals
// has run.
constinit CUpcall<GmSkillDragProcs> s_cardDrag(&s_cardDragDefaults);

// The frame id must be stored before CardBuild, which creates each child under it.
void CardCard::OnCreate(void* const*) {
    frameId = FrameId();
    CardBuild(this);
}

} // namespace gmctlskcard
using namespace gmctlskcard;

// Tag A wins when both bits are set. The result 0 means no tag, and CardRedraw then hides the tag
// child.
uint32_t GmSkillEntryTagText(uint32_t flags) {
    if (flags & GM_SKILL_ENTRY_FLAG_TAG_A)
        return GM_SKILL_ENTRY_TAG_A_TEXT;
    if (flags & GM_SKILL_ENTRY_FLAG_TAG_B)
        return GM_SKILL_ENTRY_TAG_B_TEXT;
    return 0;
}

// Picks at most one figure for each column; a column left at NONE gets no child. For example,
// energy 10, activation 1.5, recharge 0 and no extra cost give ENERGY, ACTIVATION, NONE, NONE, so
// CardSetSkill creates two children.
GmSkillFigures GmSkillGetFigures(const ConstSkillData& s) {
    GmSkillFigures f = {GM_CTL_SKILL_STAT_NONE, GM_CTL_SKILL_STAT_NONE, GM_CTL_SKILL_STAT_NONE,
                        GM_CTL_SKILL_STAT_NONE};
    const int32_t* energy = ConstSkillGetEnergy(s.energyIndex);
    // Energy comes first: a skill with both a positive energy cost and adrenaline shows only the
    // energy.
    if (energy && *energy > 0)
        f.cost = GM_CTL_SKILL_STAT_ENERGY;
    else if (s.adrenaline)
        f.cost = GM_CTL_SKILL_STAT_ADRENALINE;
    if (s.activation != 0.0f)
        f.activation = GM_CTL_SKILL_STAT_ACTIVATION;
    if (s.recharge != 0 && s.recharge != CARD_RECHARGE_NEVER)
        f.recharge = GM_CTL_SKILL_STAT_RECHARGE;
    // One column serves three costs, in the order upkeep, sacrifice, cost B. A duration0 of
    // 0x20000 hides a health sacrifice, and cost B needs both a nonzero value and its flag bit.
    if (s.duration0 == CARD_UPKEEP_MARKER)
        f.extra = GM_CTL_SKILL_STAT_UPKEEP;
    else if (s.healthSacrifice)
        f.extra = GM_CTL_SKILL_STAT_SACRIFICE;
    else if (s.costB && (s.flags & CARD_SKILL_FLAG_COST_B))
        f.extra = GM_CTL_SKILL_STAT_COST_B;
    return f;
}

void GmSkillDragInstall(const GmSkillDragProcs* procs) {
    s_cardDrag.Install(procs);
}

// Returns true once the drag has been started, even if no drag image could be created. The skill
// and agent come by value, so they stay usable if the caller's state is destroyed during the
// notifications.
bool GmSkillDragBegin(uint32_t frameId, uint32_t skill, uint32_t agent, uint32_t permitNotify,
                      uint32_t sizeNotify, const bool iconFlags[2]) {
    // The parent may destroy the frame while it answers: the frame is checked after each.
    uint32_t permit = 0;
    // The permit starts at 0, so a parent that does not answer refuses the drag.
    FrameNotifyParent(frameId, permitNotify, nullptr, &permit);
    if (!permit || !FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return false;
    // The default square stays in force unless the parent writes another size. The offset below is
    // half of the result: 64 by 48 gives 32 and 24.
    Coord2f size = {GM_SKILL_DRAG_SIZE, GM_SKILL_DRAG_SIZE};
    FrameNotifyParent(frameId, sizeNotify, nullptr, &size);
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return false;
    const GmSkillDragProcs& p = s_cardDrag.Get();
    if (const uint32_t shown = p.CreateDragFrame(size, Coord2f{size.x / 2, size.y / 2})) {
        // Element 0 is unavailable and element 1 desaturated; a null array sends neither message.
        if (iconFlags) {
            FrameSendMsg(shown, GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE, CARD_W(iconFlags[0]),
                         nullptr);
            FrameSendMsg(shown, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, CARD_W(iconFlags[1]),
                         nullptr);
        }
        FrameSendMsg(shown, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, CARD_W(skill), nullptr);
    }
    p.Start(frameId, skill, agent);
    return true;
}

void GmSkillDragEnd() {
    s_cardDrag.Get().Close();
}

int SkillCardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The state can be null, so each case that uses it checks first.
    CardCard* c = GmCtlFind<CardCard>(hdr);
    // The card's messages, its drag and the skills' notices end here.
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        // An empty card cannot be dragged. Nothing may touch c after GmSkillDragBegin, since the
        // parent may have destroyed the card by then.
        if (c && c->skill && m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            GmSkillDragBegin(hdr->frameId, c->skill, c->agent, GM_SKILL_CARD_NOTIFY_DRAG_PERMIT,
                             GM_SKILL_CARD_NOTIFY_DRAG_SIZE, nullptr);
        return 0;
    }
    case FRAME_MSG_DRAG_FINISH:
        // Needs no card state, so the drag image is closed even when c is null.
        GmSkillDragEnd();
        return 0;
    case GM_SKILL_CARD_MSG_SET_AGENT:
        // An unchanged agent is skipped to save a redraw; agent 0 returns the card to the general
        // description.
        if (c && uintptr_t(p1) != c->agent) {
            c->agent = uint32_t(uintptr_t(p1));
            CardRedraw(*c);
        }
        return 0;
    case GM_SKILL_CARD_MSG_SET_FLAGS:
        if (c)
            CardSetFlags(c, uint32_t(uintptr_t(p1)));
        return 0;
    case GM_SKILL_CARD_MSG_SET_SKILL:
        if (c)
            CardSetSkill(c, uint32_t(uintptr_t(p1)));
        return 0;
    case UI_MSG_CHAR_ATTRIB_ENTRY:
    case UI_MSG_CHAR_TITLE_PROGRESS:
    case UI_MSG_PREF_FLAG_CHANGED:
        if (c)
            CardOnUiMsg(*c, hdr->msgId, p1);
        return 0;
    default:
        return UiCtlProc<CardCard>(hdr, p1, p2);
    }
}
