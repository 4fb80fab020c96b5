/*
 * Sorts skills into groups by a chosen method, shows the groups in a scrolling list with an
 * optional card for the selected skill, and supplies the drop-menu buttons that pick the sort
 * method and view. A skill's record yields a group code, and adding, removing, counting and
 * selecting each recompute that code to find the group frame. Entries live in the groups; the list
 * object holds the agent, preference type, sort method and view mode that the groups are built
 * from. A menu choice is written to a shared preference, and lists change when its change message
 * arrives. Owner callbacks can destroy a list, so code that continues after them checks the frame
 * first.
 */
#include "ui/game/skills/controls/gmctlsklist.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "const/constsealeddeck.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlpicturetoggle.h"
#include "ui/game/skills/controls/gmctlskcard.h"
#include "ui/game/skills/controls/gmctlsklistctx.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/skills/controls/gmctlsklistgroup.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/gmskill.h"
#include "ui/root/uiart.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace gmctlsklist {

constexpr uint32_t SKL_TEXT_NO_ATTRIBUTE = 886;
constexpr uint32_t SKL_TEXT_CHAPTER_NONE = 888;
constexpr uint32_t SKL_TEXT_NO_COST = 892;
constexpr uint32_t SKL_TEXT_ENERGY = 58916;
constexpr uint32_t SKL_TEXT_ADRENALINE = 58915;
constexpr uint32_t SKL_TEXT_ELITE = 59869;
constexpr uint32_t SKL_TEXT_NOT_ELITE = 59870;
// Profession group names by sort key: none, primary, secondary, other, no point of view.
constexpr uint32_t SKL_TEXT_PROFESSION[5] = {57818, 57820, 57822, 57819, 57821};
constexpr uint32_t SKL_TEXT_RECHARGE_NEVER = 58918;
constexpr uint32_t SKL_TEXT_RECHARGE_NONE = 58917;
constexpr uint32_t SKL_TEXT_RECHARGE = 58919;
constexpr uint32_t SKL_TEXT_INSTANT = 58920;
constexpr uint32_t SKL_TEXT_ACTIVATION = 58921;

// Sentinel for a skill that does not recharge. It is compared before the value is formatted, so it
// never appears as a number.
constexpr uint32_t SKL_RECHARGE_NEVER = 0x7FFFFFFF;
// Bases added to the amount so that equal numbers of the two costs stay apart: 5 energy gives
// 0x20005, 5 strikes give 0x10005. A skill without cost uses 0.
constexpr uint32_t SKL_COST_ENERGY = 0x20000;
constexpr uint32_t SKL_COST_ADRENALINE = 0x10000;
// Adrenaline is stored in points; this many make one strike, the unit shown to the player.
constexpr uint32_t SKL_ADRENALINE_STRIKE = 25;
constexpr uint32_t SKL_FLAG_ELITE = 0x4;
constexpr uint32_t SKL_FLAG_TYPE_6_VARIANT = 0x800000; // bit 23
constexpr uint32_t SKL_TYPE_ATTACK = 14, SKL_TYPE_GLOBAL = 22, SKL_TYPE_6 = 6;
constexpr uint32_t SKL_TYPE_16 = 16, SKL_TYPE_AS_10 = 10;

const char16_t* SklNumber(uint32_t id, uint32_t n) {
    return TextEncode(id, TEXT_PARAM_NUM1, n, 0);
}

// Three tiers: attributes get key 0, titles key 1, and skills with neither key 2. Groups within a
// tier share the key, so SkillListGroupCompare orders them by their text.
void SklByAttribute(const ConstSkillData& s, SkillListGrouping* g) {
    g->code = SkillListAttribGroupCode(s.attribute, s.title);
    if (s.attribute < SKILL_LIST_ATTRIBUTES) {
        g->sortKey = 0;
        g->name = TextEncodeId(ConstAttribGetName(s.attribute));
    } else if (s.title < SKILL_LIST_TITLES) {
        // A title without a record keeps key 1 and borrows the no-attribute text, so the group
        // still has a name.
        const ConstTitleClientData* title = ConstTitleGet(s.title);
        g->sortKey = 1;
        g->name = TextEncodeId(title ? title->name : SKL_TEXT_NO_ATTRIBUTE);
    } else {
        g->sortKey = 2;
        g->name = TextEncodeId(SKL_TEXT_NO_ATTRIBUTE);
    }
}

void SklByChapter(const ConstSkillData& s, SkillListGrouping* g) {
    uint32_t chapter = s.chapter;
    // A chapter outside the table is logged and filed under 0, the group for no chapter, so the
    // label lookup below sees only values from 1 up to the limit.
    if (chapter >= CHAPTER_GROUPING_CHAPTER_TERM) {
        LogMsg(LOG_ERROR, "Skill list: skill %u has chapter %u", s.id, chapter);
        chapter = 0;
    }
    g->code = g->sortKey = chapter;
    g->name = TextEncodeId(chapter ? ConstChapterGetLabel(chapter) : SKL_TEXT_CHAPTER_NONE);
}

// Energy is tested first, so a skill that has both costs is filed under energy. A missing energy
// record or an amount of 0 or less falls through to adrenaline.
void SklByCost(const ConstSkillData& s, SkillListGrouping* g) {
    const int32_t* energy = ConstSkillGetEnergy(s.energyIndex);
    if (energy && *energy > 0) {
        g->code = SKL_COST_ENERGY + uint32_t(*energy);
        g->name = SklNumber(SKL_TEXT_ENERGY, uint32_t(*energy));
    } else if (s.adrenaline) {
        // Rounds up to whole strikes: 25 points give 49 / 25 = 1, 26 points give 50 / 25 = 2, and
        // 100 points give 124 / 25 = 4.
        const uint32_t strikes =
            (uint32_t(s.adrenaline) + SKL_ADRENALINE_STRIKE - 1) / SKL_ADRENALINE_STRIKE;
        g->code = SKL_COST_ADRENALINE + strikes;
        g->name = SklNumber(SKL_TEXT_ADRENALINE, strikes);
    } else {
        g->code = 0;
        g->name = TextEncodeId(SKL_TEXT_NO_COST);
    }
    // The code doubles as the key, which keeps the free skills, the adrenaline costs and the
    // energy costs in separate runs, each ordered by amount.
    g->sortKey = g->code;
}

// The code is the profession itself, while the key says how it relates to the viewer. With primary
// 3 and secondary 5, profession 3 gets key 1, 5 gets key 2 and 1 gets key 3. Several professions
// can share key 3 and still form separate groups.
void SklByProfession(const ConstSkillData& s, const SkillListViewer& v, SkillListGrouping* g) {
    const uint32_t p = s.profession;
    g->code = p;
    if (!p)
        g->sortKey = 0;
    else if (!v.hasAgent)
        g->sortKey = 4;
    else if (p == v.primary)
        g->sortKey = 1;
    else if (p == v.secondary)
        g->sortKey = 2;
    else
        g->sortKey = 3;
    // The key is also the index into the text table, so the key values 0 to 4 and the table's
    // order must change together. The profession name is encoded first and nested as a parameter.
    g->name = TextEncode(SKL_TEXT_PROFESSION[g->sortKey], TEXT_PARAM_CODED1,
                         TextEncodeId(ConstCharGetProfessionName(p)), 0);
}

void SklByRecharge(const ConstSkillData& s, SkillListGrouping* g) {
    // Skills group by exact recharge value; the two special values differ from the rest in their
    // text alone.
    g->code = g->sortKey = s.recharge;
    if (s.recharge == SKL_RECHARGE_NEVER)
        g->name = SklNumber(SKL_TEXT_RECHARGE_NEVER, 0);
    else if (!s.recharge)
        g->name = SklNumber(SKL_TEXT_RECHARGE_NONE, 0);
    else
        g->name = SklNumber(SKL_TEXT_RECHARGE, s.recharge);
}

// Attack skills split by the combo they provide and their weapon, global skills by
// profession, and one type by a flag.
void SklByType(const ConstSkillData& s, SkillListGrouping* g) {
    // Type 16 is folded into type 10 before the code is built, so skills of both types land in one
    // group.
    uint32_t t = s.type == SKL_TYPE_16 ? SKL_TYPE_AS_10 : s.type;
    // These defaults fill the fields that a type does not use, so that skills of such a type all
    // get the same code.
    uint32_t b = 11, c = 4, d = 0;
    if (t == SKL_TYPE_6)
        d = (s.flags & SKL_FLAG_TYPE_6_VARIANT) ? 1 : 0;
    else if (t == SKL_TYPE_ATTACK) {
        c = s.comboState;
        d = s.attackCompat;
    } else if (t == SKL_TYPE_GLOBAL) {
        b = s.profession;
    }
    // From the low end the code holds b in 8 bits, the type in 8, d in 12 and c in the top 4. An
    // attack with combo 1 and weapon value 2 gives 14 + 0x100000 + 0x200 = 0x10020E, then
    // 0x10020E0B. Each field has to stay within its width or it would run into the next one.
    g->code = ((t + (c << 20) + d * 256) << 8) | b;
    // With one key for all types, the order of these groups comes from their names.
    g->sortKey = 0;
    // The text comes from this one skill, and SkcAdd uses the name only when it creates a group,
    // so the first skill added names the group.
    g->name = GmSkillGetPlainTypeText(s.id);
}

void SklByActivation(const ConstSkillData& s, SkillListGrouping* g) {
    // NaN, infinite, zero and negative times all become 0 and end up in the instant group.
    const float a = std::isfinite(s.activation) && s.activation > 0 ? s.activation : 0.0f;
    // Whole milliseconds make a stable integer code out of a float: 0.25 s gives 250 and 0.75 s
    // gives 750.
    const double ms = std::nearbyint(double(a) * 1000.0);
    // The limit is tested while the value is still a double, because converting one that does not
    // fit in 32 bits is undefined in C++.
    g->code = g->sortKey = ms >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
    // The test uses the rounded code, not the time: 0.0004 s rounds to 0 and is named instant,
    // matching the group it falls in.
    g->name = g->code
                  ? TextEncode(SKL_TEXT_ACTIVATION, TEXT_PARAM_CODED1, GmSkillFormatQuarters(a), 0)
                  : TextEncodeId(SKL_TEXT_INSTANT);
}

} // namespace gmctlsklist
using namespace gmctlsklist;

// Turns a skill record into a group code (identity), a sort key (order) and a name (label). The
// result is built in a local, so a caller's grouping stays untouched when the method is unknown
// and the function returns false.
bool SkillListGroupOf(uint32_t sortMethod, const ConstSkillData& s, const SkillListViewer& v,
                      SkillListGrouping* out) {
    SkillListGrouping g{0, 0, nullptr};
    switch (sortMethod) {
    case SKILL_LIST_SORT_BY_ATTRIBUTE:
        SklByAttribute(s, &g);
        break;
    case SKILL_LIST_SORT_BY_CHAPTER:
        SklByChapter(s, &g);
        break;
    case SKILL_LIST_SORT_BY_COST:
        SklByCost(s, &g);
        break;
    case SKILL_LIST_SORT_BY_ELITE:
        // Elite is 0 and not elite is 1, for both code and key. A group code of 0 is therefore
        // valid and must not be read as "no group".
        g.code = g.sortKey = (s.flags & SKL_FLAG_ELITE) ? 0 : 1;
        g.name = TextEncodeId(g.code ? SKL_TEXT_NOT_ELITE : SKL_TEXT_ELITE);
        break;
    case SKILL_LIST_SORT_BY_PROFESSION:
        SklByProfession(s, v, &g);
        break;
    case SKILL_LIST_SORT_BY_RECHARGE:
        SklByRecharge(s, &g);
        break;
    case SKILL_LIST_SORT_BY_TYPE:
        SklByType(s, &g);
        break;
    case SKILL_LIST_SORT_BY_ACTIVATION:
        SklByActivation(s, &g);
        break;
    // SKC_SORT_UNSET also ends here, so a list can not group anything until a real method has been
    // set.
    default:
        LogMsg(LOG_ERROR, "Skill list: sort method %u out of range", sortMethod);
        return false;
    }
    *out = g;
    return true;
}

// ---- The list control ----

namespace gmctlsklistctl {

constexpr uint32_t SKC_STYLES_VIEW = 0x20000;
// Groups are tall: a wheel notch moves the view twice the usual line.
constexpr int32_t SKC_VIEW_LINE_STEP = 64;
constexpr uint32_t SKC_STYLES_CAPTION = 0x80100;
constexpr uint32_t SKC_STYLES_BUTTON = 0x100;
constexpr uint32_t SKC_TEXT_STYLE_CAPTION = 8;
// Equal to the number of sort methods, so it is one past the last valid value and differs from any
// method that SkcSetSortMethod accepts.
constexpr uint32_t SKC_SORT_UNSET = 8;
constexpr uint32_t SKC_CARD_FLAGS = 0x7;
constexpr float SKC_CAPTION_DROP = 4.0f;
constexpr float SKC_BODY_GAP = 2.0f;
constexpr float SKC_CARD_GAP = 3.0f;
// A starting capacity for regrouping, not a limit; the vector grows past it.
constexpr size_t SKC_COLLECT_RESERVE = 100;

// The default answer to whether a new list gets the codex button: it depends on the map of the
// current mission.
bool SkcDefCodexMap() {
    return ConstSealedDeckMapUsesDeck(MissionCliGetMissionId());
}
constexpr SkillListProcs s_skcDefaults = {.codexMap = SkcDefCodexMap};
// constinit requires constant initialization, so the defaults are in place before any dynamic
// initializer runs. SkillListInstall swaps in other callbacks.
constinit CUpcall<SkillListProcs> s_skcProcs(&s_skcDefaults);

// State of one list frame. A change of agent, preference type or sort method must be followed by a
// regroup or a reread of the open states, because existing groups do not look at these fields
// themselves.
struct SkcList final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frameId = 0;
    uint32_t agent = 0;
    uint32_t refreshMask = ~0u;
    // With the agent and sort method this selects the stored open or closed state of a group.
    // SKILL_LIST_PREF_NONE means that the state is not stored and stays with the group.
    uint32_t prefType = SKILL_LIST_PREF_NONE;
    // This and the view mode start out of range, so the first valid value set in OnCreate counts
    // as a change and reaches the buttons.
    uint32_t sortMethod = SKC_SORT_UNSET;
    uint32_t viewMode = SKILL_LIST_VIEW_MODES;
};

// Packs an integer into the pointer-sized message parameter; receivers cast it back through
// uintptr_t.
void* SkcW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// The groups are items of the page inside the scrolling view, not of the view itself. Returns 0
// when there is no view, which callers treat as a list without groups.
uint32_t SkcPage(const SkcList& l) {
    const uint32_t view = FrameGetChild(l.frameId, SKILL_LIST_CHILD_GROUPS);
    return view ? CtlViewGetPage(view) : 0;
}
uint32_t SkcCard(const SkcList& l) {
    return FrameGetChild(l.frameId, SKILL_LIST_CHILD_CARD);
}
// Sends a query whose answer is written through the second parameter. The answer starts at 0, so a
// frame that does not reply reads as 0.
uint32_t SkcOut(uint32_t frame, uint32_t msg, uint32_t p1 = 0) {
    uint32_t v = 0;
    FrameSendMsg(frame, msg, SkcW(p1), &v);
    return v;
}

// Visits the groups in list order. Each step looks up the next item from the current code, so f
// must not remove the group it was handed.
template <class F> void SkcForEachGroup(const SkcList& l, F f) {
    const uint32_t page = SkcPage(l);
    if (!page)
        return;
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(page, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        f(frame, code);
        CtlFrameListGetRelatedItem(page, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
    }
}

// The group of a skill under the list's grouping; false (logged) without one.
bool SkcGroupOf(const SkcList& l, uint32_t skill, SkillListGrouping* g) {
    // Zero and out-of-range ids are rejected before the table is consulted, since they can come
    // straight from a message parameter.
    const ConstSkillData* s = skill && skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    if (!s) {
        LogMsg(LOG_ERROR, "Skill list %u: skill %u has no record", l.frameId, skill);
        return false;
    }
    // Without an agent the viewer has no professions, and SklByProfession then files each skill
    // that has a profession under key 4.
    SkillListViewer v{l.agent != 0, 0, 0};
    if (l.agent) {
        v.primary = CharCliAgentGetPrimaryProfession(l.agent);
        v.secondary = CharCliAgentGetSecondaryProfession(l.agent);
    }
    return SkillListGroupOf(l.sortMethod, *s, v, g);
}

// Selections reach the owner, which may destroy the list (and its object) while it answers.
bool SkcAlive(uint32_t frameId) {
    return FrameIsValid(frameId) && !FrameIsDestroying(frameId);
}

// Does nothing for a list without a card. An entry of {0, 0} sets skill 0, which is how a
// deselection is passed on. Only the low three flag bits reach the card.
void SkcShowOnCard(const SkcList& l, const SkillListEntry& e) {
    if (const uint32_t card = SkcCard(l)) {
        FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_SKILL, SkcW(e.skillId), nullptr);
        FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_FLAGS, SkcW(e.flags & SKC_CARD_FLAGS), nullptr);
    }
}

// Selection has two levels: the page knows the selected group and that group knows its selected
// entry. If either level has none, the result keeps skill id 0.
SkillListEntry SkcSelected(const SkcList& l) {
    SkillListEntry e{0, 0};
    uint32_t code = 0;
    const uint32_t page = SkcPage(l);
    if (page && CtlFrameListGetSelection(page, &code))
        if (const uint32_t group = CtlFrameListGetItemFrameId(page, code))
            FrameSendMsg(group, SKILL_LIST_GROUP_MSG_GET_SELECTED, nullptr, &e);
    return e;
}

// Files an entry under its group and creates the group on first use. An entry with no skill, no
// record or no page to go to is dropped.
void SkcAdd(const SkcList& l, const SkillListEntry& entry) {
    const uint32_t page = SkcPage(l);
    SkillListGrouping g{};
    if (!page || !entry.skillId || !SkcGroupOf(l, entry.skillId, &g))
        return;
    uint32_t group = CtlFrameListGetItemFrameId(page, g.code);
    if (!group) {
        // Has to be read before the new item is added, after which the page is no longer empty.
        const bool wasEmpty = CtlFrameListIsEmpty(page);
        const uint32_t state = SkillListGetGroupState(l.agent, l.prefType, l.sortMethod, g.code);
        SkillListGroupCreate create = {g.sortKey, g.name, SkillListEntryCompare};
        // A list without a card has nowhere to show a selection, so its groups are created with
        // selection turned off.
        const uint32_t styles = FrameTestStyles(l.frameId, SKILL_LIST_STYLE_NO_CARD)
                                    ? uint32_t(SKILL_LIST_GROUP_STYLE_NO_SELECTION)
                                    : 0u;
        group = CtlFrameListAddItem(page, styles, g.code, SkillListGroupProc, &create);
        if (!group)
            return;
        // The new group gets the list's current agent, view and stored state before its first
        // entry. Later changes reach it through the setters, which walk the existing groups.
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_AGENT, SkcW(l.agent), nullptr);
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_VIEW, SkcW(l.viewMode), nullptr);
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_STATE, SkcW(state), nullptr);
        // Message parameters are non-const pointers, so a copy is sent and the caller's entry can
        // not be altered.
        SkillListEntry copy = entry;
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_ADD, &copy, nullptr);
        // The first group of an empty list becomes the selected one, after its entry is in. Later
        // groups leave the selection alone.
        if (wasEmpty)
            CtlFrameListSetSelection(page, g.code);
        return;
    }
    SkillListEntry copy = entry;
    FrameSendMsg(group, SKILL_LIST_GROUP_MSG_ADD, &copy, nullptr);
}

void SkcRemove(const SkcList& l, uint32_t skill) {
    const uint32_t page = SkcPage(l);
    SkillListGrouping g{};
    if (!page || !SkcGroupOf(l, skill, &g))
        return;
    const uint32_t group = CtlFrameListGetItemFrameId(page, g.code);
    // A skill that the group does not hold ends here, so a removal that changes nothing can not go
    // on to drop the group.
    if (!group || !SkcOut(group, SKILL_LIST_GROUP_MSG_GET_COPIES, skill))
        return;
    FrameSendMsg(group, SKILL_LIST_GROUP_MSG_REMOVE, SkcW(skill), nullptr);
    // SKILL_LIST_MSG_IS_EMPTY looks for groups, not entries, so a group left behind without
    // entries would make the list count as filled.
    if (SkcOut(group, SKILL_LIST_GROUP_MSG_IS_EMPTY))
        FrameSendMsg(page, CTL_FRAMELIST_MSG_REMOVE_ITEM, SkcW(g.code), nullptr);
}

// Does nothing when the skill's group does not exist. The card is filled from the selection read
// back afterwards, not from the requested id.
void SkcSelectSkill(const SkcList& l, uint32_t skill) {
    const uint32_t page = SkcPage(l);
    SkillListGrouping g{};
    if (!page || !SkcGroupOf(l, skill, &g))
        return;
    const uint32_t group = CtlFrameListGetItemFrameId(page, g.code);
    if (!group)
        return;
    // Copied because the selection message can end in the list's destruction, after which l must
    // not be read, not even for its frame id.
    const uint32_t id = l.frameId;
    FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SELECT_SKILL, SkcW(skill), nullptr);
    if (SkcAlive(id) && !FrameTestStyles(id, SKILL_LIST_STYLE_NO_CARD))
        SkcShowOnCard(l, SkcSelected(l));
}

// Rebuilds the groups for the current sort method or professions. The order matters: the selection
// and the entries are read first, because clearing the page destroys the groups that hold them.
void SkcRegroup(const SkcList& l) {
    const uint32_t page = SkcPage(l);
    if (!page)
        return;
    const SkillListEntry selected = SkcSelected(l);
    std::vector<SkillListEntry> all;
    all.reserve(SKC_COLLECT_RESERVE);
    SkcForEachGroup(l, [&all](uint32_t group, uint32_t) {
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_COLLECT, nullptr, &all);
    });
    const uint32_t id = l.frameId;
    FrameSendMsg(page, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    if (!SkcAlive(id))
        return;
    // Adding can select a group and so reach the owner, hence the check after each entry. The
    // vector is local and outlives the list object.
    for (const SkillListEntry& e : all) {
        SkcAdd(l, e);
        if (!SkcAlive(id))
            return;
    }
    // The skill may now sit in a different group, so it is selected again by id and not by its old
    // group.
    if (selected.skillId)
        SkcSelectSkill(l, selected.skillId);
}

// Needed when the agent or the preference type changes, since both are part of what the stored
// states are looked up by.
void SkcRereadStates(const SkcList& l) {
    SkcForEachGroup(l, [&l](uint32_t group, uint32_t code) {
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_STATE,
                     SkcW(SkillListGetGroupState(l.agent, l.prefType, l.sortMethod, code)),
                     nullptr);
    });
}

void SkcSetSortMethod(SkcList* l, uint32_t method) {
    if (method >= SKILL_LIST_SORT_METHODS) {
        LogMsg(LOG_ERROR, "Skill list %u: sort method %u out of range", l->frameId, method);
        return;
    }
    // Ends here when the value is already current, which spares a full rebuild and the selection
    // messages that come with it.
    if (method == l->sortMethod)
        return;
    // Stored before regrouping because SkcGroupOf reads the method from the list. The regroup
    // comes last since the list may be gone when it returns.
    l->sortMethod = method;
    if (const uint32_t button = FrameGetChild(l->frameId, SKILL_LIST_CHILD_SORT_BUTTON))
        FrameSendMsg(button, SKILL_LIST_BUTTON_MSG_SORT, SkcW(method), nullptr);
    SkcRegroup(*l);
}

// The view mode does not affect which group a skill belongs to, so the groups are told in place
// and keep their entries and selection.
void SkcSetViewMode(SkcList* l, uint32_t mode) {
    if (mode >= SKILL_LIST_VIEW_MODES) {
        LogMsg(LOG_ERROR, "Skill list %u: view mode %u out of range", l->frameId, mode);
        return;
    }
    if (mode == l->viewMode)
        return;
    l->viewMode = mode;
    if (const uint32_t button = FrameGetChild(l->frameId, SKILL_LIST_CHILD_VIEW_BUTTON))
        FrameSendMsg(button, SKILL_LIST_BUTTON_MSG_VIEW, SkcW(mode), nullptr);
    SkcForEachGroup(*l, [mode](uint32_t group, uint32_t) {
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_VIEW, SkcW(mode), nullptr);
    });
}

void SkcSetAgent(SkcList* l, uint32_t agent) {
    if (agent == l->agent)
        return;
    l->agent = agent;
    if (const uint32_t card = SkcCard(*l))
        FrameSendMsg(card, GM_SKILL_CARD_MSG_SET_AGENT, SkcW(agent), nullptr);
    SkcForEachGroup(*l, [agent](uint32_t group, uint32_t) {
        FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_AGENT, SkcW(agent), nullptr);
    });
    const uint32_t id = l->frameId;
    // Profession is the one grouping that depends on the agent, so other methods keep their
    // groups.
    if (l->sortMethod == SKILL_LIST_SORT_BY_PROFESSION)
        SkcRegroup(*l);
    // The open states are stored per agent, so they are read again for the new one, provided the
    // list survived the regroup.
    if (SkcAlive(id))
        SkcRereadStates(*l);
}

// A null entry reaches the owner as {0, 0}, so the parameter it receives is never null. It points
// to a local and is valid only during the call.
void SkcOwnerSelection(const SkcList& l, const SkillListEntry* entry) {
    SkillListEntry e = entry ? *entry : SkillListEntry{0, 0};
    FrameNotifyParent(l.frameId, SKILL_LIST_NOTIFY_SELECTION, &e, nullptr);
}

void SkcOnGroupNotify(const SkcList& l, const FrameNotify& n) {
    switch (n.notifyId) {
    case SKILL_LIST_GROUP_NOTIFY_DESELECTED:
        SkcShowOnCard(l, SkillListEntry{0, 0});
        SkcOwnerSelection(l, nullptr);
        return;
    // The drag queries pass the group's own result pointer on, so the owner's answer is written
    // directly where the group reads it.
    case SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE:
        FrameNotifyParent(l.frameId, SKILL_LIST_NOTIFY_DRAG_SIZE, nullptr,
                          static_cast<Coord2f*>(n.param2));
        return;
    case SKILL_LIST_GROUP_NOTIFY_DRAG_PERMIT:
        FrameNotifyParent(l.frameId, SKILL_LIST_NOTIFY_DRAG_PERMIT, nullptr,
                          static_cast<uint32_t*>(n.param2));
        return;
    case SKILL_LIST_GROUP_NOTIFY_TOGGLE:
        // The new state comes back as a broadcast that every list hears. A list without an
        // owner or a character has no place in the context: its group keeps the state itself.
        if (!l.agent || l.prefType == SKILL_LIST_PREF_NONE) {
            // Flips the state from what is on screen: entries shown gives 0, entries hidden or
            // missing gives 1.
            const uint32_t entries = FrameGetChild(n.frameId, SKILL_LIST_GROUP_CHILD_ENTRIES);
            FrameSendMsg(n.frameId, SKILL_LIST_GROUP_MSG_SET_STATE,
                         SkcW(entries && FrameIsShown(entries) ? 0 : 1), nullptr);
            return;
        }
        SkillListToggleGroupState(l.agent, l.prefType, l.sortMethod, n.code);
        return;
    case SKILL_LIST_GROUP_NOTIFY_RESORT:
        if (const uint32_t page = SkcPage(l))
            FrameSendMsg(page, CTL_FRAMELIST_MSG_RESORT_ITEM, SkcW(n.code), nullptr);
        return;
    case SKILL_LIST_GROUP_NOTIFY_SELECTED: {
        const auto* e = static_cast<const SkillListEntry*>(n.param1);
        // Saved before the card is updated. The owner is told last, and nothing reads the list
        // after that.
        const uint32_t id = l.frameId;
        if (e)
            SkcShowOnCard(l, *e);
        if (SkcAlive(id))
            SkcOwnerSelection(l, e);
        return;
    }
    default:
        return;
    }
}

void SkcOnNotify(const SkcList& l, const FrameNotify& n) {
    if (n.code == SKILL_LIST_CHILD_CARD) {
        if (n.notifyId == GM_SKILL_CARD_NOTIFY_DRAG_SIZE)
            FrameNotifyParent(l.frameId, SKILL_LIST_NOTIFY_DRAG_SIZE, nullptr,
                              static_cast<Coord2f*>(n.param2));
        else if (n.notifyId == GM_SKILL_CARD_NOTIFY_DRAG_PERMIT)
            FrameNotifyParent(l.frameId, SKILL_LIST_NOTIFY_DRAG_PERMIT, nullptr,
                              static_cast<uint32_t*>(n.param2));
        return;
    }
    // The lists follow the shared preferences, which tell every list of the change.
    const uint32_t value = uint32_t(uintptr_t(n.param1));
    if (n.code == SKILL_LIST_CHILD_SORT_BUTTON && n.notifyId == SKILL_LIST_BUTTON_NOTIFY_SORT &&
        value < SKILL_LIST_SORT_METHODS) {
        PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, value);
        return;
    }
    if (n.code == SKILL_LIST_CHILD_VIEW_BUTTON && n.notifyId == SKILL_LIST_BUTTON_NOTIFY_CHOICE &&
        value < SKILL_LIST_VIEW_MODES) {
        PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, value);
        return;
    }
    if (n.code == SKILL_LIST_CHILD_CODEX_BUTTON &&
        n.notifyId == SKILL_LIST_BUTTON_NOTIFY_CHOICE) {
        // Combines the choice with the current sealed-deck preferences, so receivers of the
        // broadcast get one consistent set. The struct lives only for the length of the broadcast.
        SkillListCodexChoice choice = SkillListCodexChoiceOf(value);
        FrameBroadcastMsg(UI_MSG_SKILL_LIST_CODEX_CHOICE, &choice, nullptr);
        return;
    }
    // The page wraps the group's notification in its own; the inner one carries the group's frame
    // and code.
    if (n.code == SKILL_LIST_CHILD_GROUPS && n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1)
        SkcOnGroupNotify(l, *static_cast<const FrameNotify*>(n.param1));
}

void SkcOnUiMsg(SkcList* l, uint32_t msg, void* p1) {
    switch (msg) {
    case UI_MSG_PREF_VALUE_CHANGED: {
        const auto* m = static_cast<const PrefChangeMsg*>(p1);
        if (m && m->pref == PREF_VALUE_SKILL_LIST_SORT_METHOD)
            SkcSetSortMethod(l, m->value);
        else if (m && m->pref == PREF_VALUE_SKILL_LIST_VIEW_MODE)
            SkcSetViewMode(l, m->value);
        return;
    }
    case UI_MSG_SKILL_LIST_GROUP_STATE: {
        const auto* m = static_cast<const SkillListGroupStateMsg*>(p1);
        // A group code means something only under its own sort method: code 1 is a chapter in one
        // grouping and "not elite" in another. A list showing another agent, type or method must
        // ignore the message.
        if (!m || m->agent != l->agent || m->prefType != l->prefType ||
            m->sortMethod != l->sortMethod)
            return;
        // The group may not exist at the moment. Nothing is lost, because SkcAdd reads the stored
        // state when it creates the group.
        if (const uint32_t page = SkcPage(*l))
            if (const uint32_t group = CtlFrameListGetItemFrameId(page, m->groupCode))
                FrameSendMsg(group, SKILL_LIST_GROUP_MSG_SET_STATE, SkcW(m->state), nullptr);
        return;
    }
    case UI_MSG_CHAR_PROFESSIONS: {
        const auto* m = static_cast<const UiMsgProfessionsSet*>(p1);
        // The codes stay the same, but each group received its sort key and name at creation, so a
        // new primary or secondary profession takes a rebuild to show.
        if (m && m->agent == l->agent && l->sortMethod == SKILL_LIST_SORT_BY_PROFESSION)
            SkcRegroup(*l);
        return;
    }
    default:
        // Attribute and flag changes would refresh a filter that the lists do not have.
        return;
    }
}

// The origin is at the bottom left: the bar hangs from size.y, the card sits at 0 and the groups
// fill the space between. At height 300 with 24-high buttons the groups end at 300 - 24 - 2 = 274;
// a 16-high caption would allow 300 - 4 - 16 - 2 = 278, and the lower value wins.
void SkcLayout(const SkcList& l, Coord2f size) {
    if (size.x <= 0 || size.y <= 0)
        return;
    // The top bar: the view and sort buttons from the right, the caption in what is left.
    float right = size.x, tallest = 0;
    // The order of the codes is the order from right to left. A button that was not created takes
    // no room.
    for (uint32_t code : {SKILL_LIST_CHILD_VIEW_BUTTON, SKILL_LIST_CHILD_SORT_BUTTON,
                          SKILL_LIST_CHILD_CODEX_BUTTON}) {
        const uint32_t button = FrameGetChild(l.frameId, code);
        if (!button)
            continue;
        const Coord2f b = FrameMeasure(button, size);
        right -= b.x;
        FrameSetRect(button, Coord2f{right, size.y - b.y}, b);
        tallest = std::max(tallest, b.y);
    }
    float top = size.y - tallest - SKC_BODY_GAP;
    if (const uint32_t caption = FrameGetChild(l.frameId, SKILL_LIST_CHILD_CAPTION)) {
        // Buttons wider than the list would push this below zero, so the caption shrinks to
        // nothing instead.
        const float w = std::max(0.0f, right);
        // The height is measured for the width that is left, since the two can depend on each
        // other.
        const float h = FrameMeasure(caption, Coord2f{w, 0}).y;
        FrameSetRect(caption, Coord2f{0, size.y - SKC_CAPTION_DROP - h}, Coord2f{w, h});
        top = std::min(top, size.y - SKC_CAPTION_DROP - h - SKC_BODY_GAP);
    }
    float bottom = 0;
    if (const uint32_t card = SkcCard(l)) {
        // The card gives way when the groups would keep less than their minimum height. Then
        // bottom stays 0 and they take over its space.
        const bool fits =
            top - SKILL_LIST_CARD_HEIGHT - SKC_CARD_GAP >= SKILL_LIST_MIN_GROUPS_HEIGHT;
        FrameShow(card, fits);
        if (fits) {
            FrameSetRect(card, Coord2f{0, 0}, Coord2f{size.x, SKILL_LIST_CARD_HEIGHT});
            bottom = SKILL_LIST_CARD_HEIGHT + SKC_CARD_GAP;
        }
    }
    if (const uint32_t view = FrameGetChild(l.frameId, SKILL_LIST_CHILD_GROUPS))
        FrameSetRect(view, Coord2f{0, bottom}, Coord2f{size.x, std::max(0.0f, top - bottom)});
}

void SkcList::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        SkcLayout(*this, m->clientSize);
}

void SkcList::OnCreate(void* const*) {
    SkcList* l = this;
    // Set before anything else, because the helpers called below find the child frames through it.
    l->frameId = FrameId();
    const uint32_t id = l->frameId;
    CtlViewContent content{0, CtlFrameListSelectProc, nullptr};
    if (const uint32_t view = FrameCreate(id, SKC_STYLES_VIEW, SKILL_LIST_CHILD_GROUPS,
                                          UiCtlViewProc, &content, nullptr)) {
        CtlViewSetLineStep(view, SKC_VIEW_LINE_STEP);
        FrameAddClass(view, UiArtPanelProc, 0);
        // Installed while the page is still empty, so it is in place for the first group added.
        if (const uint32_t page = SkcPage(*l))
            CtlFrameListSetSortHandler(page, SkillListGroupCompare);
    }
    // Asked once, at creation. Installing other callbacks later does not add or remove the button
    // on an existing list.
    if (s_skcProcs.Get().codexMap())
        if (const uint32_t codex = FrameCreate(id, SKC_STYLES_BUTTON, SKILL_LIST_CHILD_CODEX_BUTTON,
                                               SkillListMenuButtonProc, nullptr, nullptr))
            FrameSendMsg(codex, SKILL_LIST_BUTTON_MSG_CODEX, nullptr, nullptr);
    FrameCreate(id, SKC_STYLES_BUTTON, SKILL_LIST_CHILD_SORT_BUTTON, SkillListMenuButtonProc,
                nullptr, nullptr);
    FrameCreate(id, SKC_STYLES_BUTTON, SKILL_LIST_CHILD_VIEW_BUTTON, SkillListMenuButtonProc,
                nullptr, nullptr);
    if (!FrameTestStyles(id, SKILL_LIST_STYLE_NO_CARD))
        FrameCreate(id, 0, SKILL_LIST_CHILD_CARD, SkillCardProc, nullptr, nullptr);
    if (const uint32_t caption = FrameCreate(id, SKC_STYLES_CAPTION, SKILL_LIST_CHILD_CAPTION,
                                             UiCtlLabelProc, nullptr, nullptr))
        FrameSetTextStyle(caption, SKC_TEXT_STYLE_CAPTION);
    // Comes after the buttons exist, because the setters send them the value to show. An
    // out-of-range preference is logged and leaves the field unset.
    SkcSetSortMethod(l, PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD));
    SkcSetViewMode(l, PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE));
    const uint32_t msgs[] = {UI_MSG_CHAR_ATTRIB_ENTRY, UI_MSG_CHAR_PROFESSIONS,
                             UI_MSG_PREF_FLAG_CHANGED, UI_MSG_PREF_VALUE_CHANGED,
                             UI_MSG_SKILL_LIST_GROUP_STATE};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(id, msg);
}

} // namespace gmctlsklistctl
using namespace gmctlsklistctl;

SkillListCodexChoice SkillListCodexChoiceOf(uint32_t choice) {
    SkillListCodexChoice c{};
    c.seed = PrefGetValue(SKILL_LIST_PREF_VALUE_SEALED_SEED);
    c.count = PrefGetValue(SKILL_LIST_PREF_VALUE_SEALED_COUNT);
    // The chapter flags must be consecutive preference ids starting at the C0 flag, since they are
    // addressed by offset.
    for (uint32_t i = 0; i < SKILL_LIST_SEALED_CHAPTERS; ++i)
        c.chapters[i] = PrefGetFlag(SKILL_LIST_PREF_FLAG_SEALED_C0 + i);
    c.choice = choice;
    return c;
}

void SkillListInstall(const SkillListProcs* procs) {
    s_skcProcs.Install(procs);
}

// Returns 1 when a has the greater key or, on equal keys, the later text, and 0 otherwise. Keys 2
// and 1 give 1; keys 1 and 2 give 0. An exact tie also gives 0, so this is an ordering test and
// not a three-way result.
int SkillListGroupCompare(uint32_t a, uint32_t b) {
    const uint32_t keyA = SkcOut(a, SKILL_LIST_GROUP_MSG_GET_SORT_KEY);
    const uint32_t keyB = SkcOut(b, SKILL_LIST_GROUP_MSG_GET_SORT_KEY);
    if (keyA != keyB)
        return keyB < keyA;
    // The texts are fetched only when the keys tie, since each takes another message and a string.
    std::u16string ta, tb;
    FrameSendMsg(a, SKILL_LIST_GROUP_MSG_GET_TEXT, nullptr, &ta);
    FrameSendMsg(b, SKILL_LIST_GROUP_MSG_GET_TEXT, nullptr, &tb);
    return StrCmp(tb.c_str(), ta.c_str()) < 0;
}

// Message handler of the list frame. While the frame has no list object, and for messages not
// handled here, the generic control procedure takes over.
int SkillListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SkcList* l = GmCtlFind<SkcList>(hdr);
    if (!l)
        return UiCtlProc<SkcList>(hdr, p1, p2);
    auto out32 = [p2](uint32_t v) {
        if (p2)
            *static_cast<uint32_t*>(p2) = v;
    };
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (p1)
            SkcOnNotify(*l, *static_cast<const FrameNotify*>(p1));
        return 0;
    case SKILL_LIST_MSG_CLEAR:
        if (const uint32_t page = SkcPage(*l))
            FrameSendMsg(page, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        return 0;
    case SKILL_LIST_MSG_ADD:
        if (p1)
            SkcAdd(*l, *static_cast<const SkillListEntry*>(p1));
        return 0;
    case SKILL_LIST_MSG_REMOVE:
        SkcRemove(*l, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_MSG_IS_EMPTY: {
        const uint32_t page = SkcPage(*l);
        // A list without a page reports itself as empty.
        out32(!page || CtlFrameListIsEmpty(page));
        return 0;
    }
    case SKILL_LIST_MSG_GET_SELECTED:
        if (p2)
            *static_cast<SkillListEntry*>(p2) = SkcSelected(*l);
        return 0;
    // Answers 0 for a skill without a record or without a group, so the caller gets a count in
    // each case.
    case SKILL_LIST_MSG_GET_COPIES: {
        const uint32_t skill = uint32_t(uintptr_t(p1));
        SkillListGrouping g{};
        uint32_t copies = 0;
        if (const uint32_t page = SkcPage(*l); page && SkcGroupOf(*l, skill, &g))
            if (const uint32_t group = CtlFrameListGetItemFrameId(page, g.code))
                copies = SkcOut(group, SKILL_LIST_GROUP_MSG_GET_COPIES, skill);
        out32(copies);
        return 0;
    }
    case SKILL_LIST_MSG_SELECT_SKILL:
        SkcSelectSkill(*l, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_MSG_SET_AGENT:
        SkcSetAgent(l, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_MSG_SET_REFRESH:
        l->refreshMask = uint32_t(uintptr_t(p1));
        return 0;
    case SKILL_LIST_MSG_SET_PREF_TYPE: {
        const uint32_t type = uint32_t(uintptr_t(p1));
        // The comparison is > and not >= because SKILL_LIST_PREF_NONE is itself a valid setting.
        if (type > SKILL_LIST_PREF_NONE) {
            LogMsg(LOG_ERROR, "Skill list %u: preference type %u out of range", l->frameId, type);
            return 0;
        }
        l->prefType = type;
        SkcRereadStates(*l);
        return 0;
    }
    case SKILL_LIST_MSG_SET_CAPTION:
        if (const uint32_t caption = FrameGetChild(l->frameId, SKILL_LIST_CHILD_CAPTION))
            CtlTextSetCodedText(caption, static_cast<const char16_t*>(p1));
        return 0;
    case UI_MSG_PREF_VALUE_CHANGED:
    case UI_MSG_SKILL_LIST_GROUP_STATE:
    case UI_MSG_CHAR_PROFESSIONS:
    case UI_MSG_CHAR_ATTRIB_ENTRY:
    case UI_MSG_PREF_FLAG_CHANGED:
        SkcOnUiMsg(l, hdr->msgId, p1);
        return 0;
    default:
        break;
    }
    return UiCtlProc<SkcList>(hdr, p1, p2);
}

// ---- Menus ----

namespace gmctlsklistmenu {

// Rows hold value, icon, text and tooltip, and they stand in menu order, not value order: the
// second row has value 4. The assertion below checks the number of rows, so unique values are up
// to whoever edits the table.
constexpr SkillListMenuItem SKM_SORT[] = {
    {0, 5, 901, 57811},    {4, 8, 57816, 57817}, {6, 10, 57825, 57826}, {2, 7, 57814, 57815},
    {7, 11, 57827, 57828}, {5, 9, 57823, 57824}, {3, 2, 59867, 59868},  {1, 6, 57812, 57813},
};
static_assert(std::size(SKM_SORT) == SKILL_LIST_SORT_METHODS);
constexpr SkillListMenuItem SKM_VIEW[] = {
    {2, 14, 57751, 57752}, {1, 13, 57755, 57756}, {0, 12, 57753, 57754}};
static_assert(std::size(SKM_VIEW) == SKILL_LIST_VIEW_MODES);
// Value 0 must stay in this table, because SKILL_LIST_BUTTON_MSG_CODEX selects it.
constexpr SkillListMenuItem SKM_CODEX[] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};

// Enabled icons by icon index: the base image (element kind 5); kind 4 takes the next one.
constexpr uint32_t SKM_ICON_BASE[] = {16, 14, 12, 9, 7, 18, 20, 22, 24,
                                      26, 28, 30, 4, 2, 0,  34, 32};
constexpr uint32_t SKM_ICON_DISABLED_LOW = 11; // icons 0 .. 2
constexpr uint32_t SKM_ICON_DISABLED_HIGH = 6; // icons 3 and 4
constexpr uint32_t SKM_KIND_FACE_UP = 1, SKM_KIND_FACE_DOWN = 2, SKM_KIND_HOVER = 3;
constexpr uint32_t SKM_KIND_ICON_ALT = 4, SKM_KIND_ICON = 5;

} // namespace gmctlsklistmenu
using namespace gmctlsklistmenu;

// The count is set in every case, including 0 with the null result for an unknown mode, so callers
// can loop without testing the pointer.
const SkillListMenuItem* SkillListMenuItems(uint32_t mode, uint32_t* count) {
    switch (mode) {
    case SKILL_LIST_MENU_SORT:
        *count = uint32_t(std::size(SKM_SORT));
        return SKM_SORT;
    case SKILL_LIST_MENU_VIEW:
        *count = uint32_t(std::size(SKM_VIEW));
        return SKM_VIEW;
    case SKILL_LIST_MENU_CODEX:
        *count = uint32_t(std::size(SKM_CODEX));
        return SKM_CODEX;
    default:
        LogMsg(LOG_ERROR, "Skill list menu: mode %u out of range", mode);
        *count = 0;
        return nullptr;
    }
}

// Finds the row by value, since the row index is the menu position. On failure the output is left
// alone and false is returned.
bool SkillListMenuItemOf(uint32_t mode, uint32_t value, SkillListMenuItem* out) {
    uint32_t count = 0;
    const SkillListMenuItem* items = SkillListMenuItems(mode, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i].value == value) {
            *out = items[i];
            return true;
        }
    }
    LogMsg(LOG_ERROR, "Skill list menu: mode %u has no value %u", mode, value);
    return false;
}

// The image list has no disabled images for icons 5 and above: they keep their look.
bool SkillListIconImageOf(uint32_t kind, uint32_t icon, bool enabled, SkillListIconImage* out) {
    switch (kind) {
    // Disabled faces use image 0 whether up or down; enabled ones use 2 for up and 1 for down.
    case SKM_KIND_FACE_UP:
    case SKM_KIND_FACE_DOWN:
        *out = {SKILL_LIST_ART_BACKGROUND, !enabled ? 0u : kind == SKM_KIND_FACE_UP ? 2u : 1u};
        return true;
    case SKM_KIND_HOVER:
        *out = {SKILL_LIST_ART_HIGHLIGHT, 0};
        return true;
    case SKM_KIND_ICON_ALT:
    // Icon 3 has base 9, so this kind gives 9 and the alternate kind gives 10. When disabled, both
    // give 6.
    case SKM_KIND_ICON:
        // Guards the table lookup below; an index past the end yields no image.
        if (icon >= std::size(SKM_ICON_BASE))
            return false;
        if (!enabled && icon <= 2)
            *out = {SKILL_LIST_ART_ICONS, SKM_ICON_DISABLED_LOW};
        else if (!enabled && icon <= 4)
            *out = {SKILL_LIST_ART_ICONS, SKM_ICON_DISABLED_HIGH};
        else
            *out = {SKILL_LIST_ART_ICONS,
                    SKM_ICON_BASE[icon] + (kind == SKM_KIND_ICON_ALT ? 1u : 0u)};
        return true;
    default:
        return false;
    }
}

// ---- Menu buttons ----

namespace gmctlsklistbutton {

constexpr uint32_t SKB_ART_BACKGROUND = 293022;
constexpr uint32_t SKB_ART_ICONS = 277156;
constexpr uint32_t SKB_ART_HIGHLIGHT = 152636;
// Indexed by list number, so the order must match the GM_PICTURE_LIST values that the assertion
// further down pins.
constexpr uint32_t SKB_ART[GM_PICTURE_LISTS] = {SKB_ART_BACKGROUND, SKB_ART_ICONS,
                                                SKB_ART_HIGHLIGHT};
constexpr uint32_t SKB_DROP_STYLES = 0x280;
constexpr uint32_t SKB_TEXT_DISABLED_TIP = 3;
constexpr uint32_t SKB_NO_MODE = 0;

uint32_t SkbArt(uint32_t list) {
    return list < GM_PICTURE_LISTS ? SKB_ART[list] : 0;
}
// Adapts SkillListIconImageOf to the callback form that the picture toggle expects. The outputs
// are written only when an image exists.
bool SkbPart(uint32_t part, uint32_t value, bool enabled, uint32_t* list, uint32_t* image) {
    SkillListIconImage img{};
    if (!SkillListIconImageOf(part, value, enabled, &img))
        return false;
    *list = img.list;
    *image = img.image;
    return true;
}
// One shared instance serves both the button faces and the menu entries, because SkillListIconProc
// hands it on for each icon frame.
GmPictureToggle s_skbPicture = {
    .lists = {},
    .descs = {{0, 7, 18, {24, 24}, {64, 64}, 3},
              {0, 7, 18, {24, 24}, {256, 128}, 36},
              {0, 7, 18, {32, 32}, {32, 32}, 1}},
    .artFile = SkbArt,
    .iconImage = nullptr,
    .side = 23,
    .partImage = SkbPart,
};
// SkbPart passes the list number through unchanged and SkbArt uses it as an index, so both
// enumerations have to agree.
static_assert(uint32_t(SKILL_LIST_ART_BACKGROUND) == uint32_t(GM_PICTURE_LIST_BACKGROUND) &&
              uint32_t(SKILL_LIST_ART_ICONS) == uint32_t(GM_PICTURE_LIST_ICON) &&
              uint32_t(SKILL_LIST_ART_HIGHLIGHT) == uint32_t(GM_PICTURE_LIST_HIGHLIGHT));

// One button type serves the sort, view and codex menus. The message it receives decides which, by
// setting the mode that later selects the menu table.
struct SkbButton final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnEnable(bool enabled) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    uint32_t frameId = 0;
    uint32_t mode = SKB_NO_MODE;
    SkillListMenuItem item{};
};

uint32_t SkbDrop(const SkbButton& b) {
    return FrameGetChild(b.frameId, SKILL_LIST_BUTTON_CHILD_DROP);
}

// The tip belongs to the inner button of the drop menu, so that frame has to be asked for first.
// Its text depends on the chosen item and on whether the menu is enabled, so this runs after
// either changes.
void SkbShowTooltip(const SkbButton& b) {
    const uint32_t drop = SkbDrop(b);
    uint32_t button = 0;
    if (drop)
        FrameSendMsg(drop, UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    if (!button)
        return;
    const char16_t* tip =
        TextEncodeId(FrameIsEnabled(drop) ? b.item.tooltip : SKB_TEXT_DISABLED_TIP);
    // The size is in bytes and includes the terminator: a coded text of 10 units gives 22.
    FrameSetTooltip(button, 0, UiTipTextProc, tip, uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
}

void SkbSet(SkbButton* b, uint32_t mode, uint32_t value) {
    // Looked up into a local first, so an unknown value leaves the mode, the item and the icon as
    // they were.
    SkillListMenuItem item{};
    if (!SkillListMenuItemOf(mode, value, &item))
        return;
    const uint32_t drop = SkbDrop(*b);
    if (mode != b->mode && drop)
        FrameSendMsg(drop, UI_DROPMENU_MSG_REFILL, nullptr, nullptr);
    b->mode = mode;
    b->item = item;
    if (drop)
        FrameSendMsg(drop, UI_DROPMENU_MSG_BUTTON, SkcW(item.icon), nullptr);
    SkbShowTooltip(*b);
}

// Runs when the drop menu asks for its entries. Without a drop menu the loop does not start.
void SkbFill(const SkbButton& b) {
    uint32_t count = 0;
    const SkillListMenuItem* items = SkillListMenuItems(b.mode, &count);
    const uint32_t drop = SkbDrop(b);
    for (uint32_t i = 0; drop && i < count; ++i) {
        // userData carries the item's value, which comes back in the chosen notification and is
        // passed to SkbChosen.
        const UiDropMenuEntryRecord record = {.userData = items[i].value,
                                              .create = {.entryProc = nullptr,
                                                         .iconProc = SkillListIconProc,
                                                         .iconParam = SkcW(items[i].icon),
                                                         .text = TextEncodeId(items[i].text)}};
        FrameSendMsg(drop, UI_DROPMENU_MSG_ADD_ENTRY, const_cast<UiDropMenuEntryRecord*>(&record),
                     nullptr);
    }
}

// Updates the button before telling the parent. A value that is not in the menu is dropped without
// a notification.
void SkbChosen(SkbButton* b, uint32_t value) {
    const uint32_t mode = b->mode;
    SkillListMenuItem item{};
    if (!SkillListMenuItemOf(mode, value, &item))
        return;
    SkbSet(b, mode, value);
    // Sort has a notification of its own, while view and codex share one; the list tells those two
    // apart by the child code of the button.
    FrameNotifyParent(b->frameId,
                      mode == SKILL_LIST_MENU_SORT ? SKILL_LIST_BUTTON_NOTIFY_SORT
                                                   : SKILL_LIST_BUTTON_NOTIFY_CHOICE,
                      SkcW(value), nullptr);
}

} // namespace gmctlsklistbutton
using namespace gmctlsklistbutton;

int SkillListIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The images differ between enabled and disabled, so the content must be redrawn. The message
    // still goes on to the shared handler.
    if (hdr->msgId == FRAME_MSG_ENABLE)
        FrameInvalidateContent(hdr->frameId);
    return GmPictureToggleProc(s_skbPicture, hdr, p1, p2);
}

void SkbButton::OnCreate(void* const*) {
    frameId = FrameId();
    UiDropMenuCreate create = {SkillListIconProc, nullptr};
    FrameCreate(frameId, SKB_DROP_STYLES, SKILL_LIST_BUTTON_CHILD_DROP, UiCtlDropMenuProc, &create,
                nullptr);
}

void SkbButton::OnEnable(bool enabled) {
    if (const uint32_t drop = SkbDrop(*this))
        FrameEnable(drop, enabled);
    // Comes after the drop menu is switched, because the tip is chosen by asking whether that
    // frame is enabled.
    SkbShowTooltip(*this);
}

void SkbButton::OnLayout(const FrameMsgRectChanged* m) {
    if (const uint32_t drop = SkbDrop(*this); drop && m)
        FrameSetRect(drop, Coord2f{0, 0}, m->clientSize);
}

int SkillListMenuButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    SkbButton* b = GmCtlFind<SkbButton>(hdr);
    if (!b)
        return UiCtlProc<SkbButton>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        // The button is exactly as large as its drop menu asks to be, and takes no space without
        // one. SkcLayout relies on this size to place it.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            const uint32_t drop = SkbDrop(*b);
            *m->result = drop ? FrameMeasure(drop, Coord2f{m->w, m->h}) : Coord2f{0, 0};
        }
        return 1;
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == SKILL_LIST_BUTTON_CHILD_DROP) {
            // The entries are supplied on request, so the table for the mode is not read until the
            // menu wants it.
            if (n->notifyId == UI_DROPMENU_NOTIFY_FILL)
                SkbFill(*b);
            else if (n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN)
                SkbChosen(b, UiDropMenuChosenData(n->param1));
        }
        return 0;
    case SKILL_LIST_BUTTON_MSG_SORT:
        SkbSet(b, SKILL_LIST_MENU_SORT, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_BUTTON_MSG_VIEW:
        SkbSet(b, SKILL_LIST_MENU_VIEW, uint32_t(uintptr_t(p1)));
        return 0;
    case SKILL_LIST_BUTTON_MSG_CODEX:
        // The codex menu has no stored preference to show, so the button starts on value 0 and the
        // parameter is ignored.
        SkbSet(b, SKILL_LIST_MENU_CODEX, 0);
        return 0;
    default:
        break;
    }
    return UiCtlProc<SkbButton>(hdr, p1, p2);
}
