/*
 * Builds the window in which a player picks a character or hero, its secondary profession, and
 * skills. DeckBuilderProc owns the shown agent and passes a change to its child panels, which keep
 * their own copy and redraw or rebuild from it. Game state is read through the DeckBuilderProcs
 * table behind DbP(), so the rules and the panels share one replaceable source. Toggles such as
 * list mode are written to preferences, and the panels change when the preference message comes
 * back. DeckBuilderListSkills decides which skills an agent is offered.
 */
#include "ui/game/skills/gmdeckbuilder.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/account/accttemplate.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "const/constsealeddeck.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/controls/uictltip.h"
#include "ui/game/character/attributes/attriblist.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/agents/gmposseroster.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/skills/gmskillbar.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gmdeckbuilder {

constexpr uint32_t DB_CHILD_STYLES = FRAME_STYLE_LAYOUT_PARENT | FRAME_STYLE_SIZE_PARENT; // 0x300
constexpr uint32_t DB_MOUSE_FLAGS = 8;
constexpr uint32_t DB_CAPTION_COLOR = 0xFFFFEAB8;
constexpr uint32_t DB_CAPTION_EFFECTS = 16;
constexpr uint32_t DB_CAPTION_STYLE = 8;
constexpr uint32_t DB_ATTRIB_LIST_STYLES = 0x1300;
constexpr uint32_t DB_VIEW_STYLES = 0x20000;
constexpr uint32_t DB_BAR_STYLES = 0x11100;
constexpr uint32_t DB_LIST_STYLES = 0x1100;
constexpr uint32_t DB_NOTICE_STYLES = 0x24100;
constexpr uint32_t DB_MODE_STYLES = 0x18000; // a check box that acts on the press
constexpr uint32_t DB_LIST_PREF_TYPE = 1;
constexpr uint32_t DB_SHY_WATCH_MSG = UI_TEXT_SHY_MSG_SET_WATCHED;
constexpr float DB_GAP_ROSTER = 3, DB_GAP_TEMPLATES = 1, DB_GAP_CAPTION = 10, DB_GAP_DROP = 5;
constexpr float DB_GAP_ATTRIBS = 6, DB_GAP_LIST = 2, DB_MODE_RAISE = 2, DB_GAP_VIEW = 4;
constexpr float DB_MODE_SHIFT = 5;
constexpr Coord2f DB_MODE_SIZE = {64, 12};

// Text ids, turned into coded text by DbId or TextEncode. Those with KIND5 in the name replace
// their plain counterparts while missionKind5() holds.
constexpr uint32_t DB_TEXT_NONE = 3;
constexpr uint32_t DB_TEXT_HERO_SUFFIX = 10, DB_TEXT_HERO_SUFFIX_UNSET = 11;
constexpr uint32_t DB_TEXT_TITLE = 35886, DB_TEXT_TITLE_KIND5 = 78942, DB_TEXT_TITLE_NAMED = 51772;
constexpr uint32_t DB_TEXT_CAPTION = 44161, DB_TEXT_PROFESSIONS = 44162;
constexpr uint32_t DB_TEXT_ATTRIB_POINTS = 57737;
constexpr uint32_t DB_TEXT_LIST_CAPTION = 44160;
constexpr uint32_t DB_TEXT_EMPTY = 43670, DB_TEXT_OUTPOST = 43669, DB_TEXT_OUTPOST_KIND5 = 78941;
constexpr uint32_t DB_TEXT_SEALED = 82871;
constexpr uint32_t DB_TEXT_SLOT = 58889, DB_TEXT_SLOT_EMPTY = 58888, DB_TEXT_SLOT_EMPTY_KIND5 = 78940;
constexpr uint32_t DB_TEXT_LITERAL = 8;

constexpr uint32_t DB_SKILL_FLAG_ELITE = 0x4;
constexpr uint32_t DB_SKILL_FLAG_PVP_VERSION = 0x400000;
// Either of these bits is enough to keep a skill out of a hero's list; see DbHeroMayList.
constexpr uint32_t DB_SKILL_FLAGS_NOT_FOR_HEROES = 0x80000 | 0x2000000;
constexpr uint8_t DB_NO_TITLE = GM_SKILL_NO_TITLE;
constexpr uint8_t DB_NO_ATTRIBUTE = GM_SKILL_NO_ATTRIBUTE;
constexpr uint32_t DB_MISSION_FLAG_PVP = 0x40000;
constexpr uint32_t DB_MISSION_TYPE_PVP = 4;
// The dealt message carries just a seed, so the size of that deck comes from here.
constexpr uint32_t DB_SEALED_DEALT_COUNT = 20;
// More copies of one skill than this are not believed.
constexpr uint32_t DB_MAX_COPIES = 64;

// UI messages the window and its panels follow.
enum : uint32_t {
    DB_UI_SKILL_GAINED = UI_MSG_CHAR_SKILL_COPY_ADDED,   // UiMsgSkillCopyAdded
    DB_UI_SKILL_LOST = UI_MSG_CHAR_SKILL_COPY_REMOVED,   // UiMsgSkillCopyRemoved
    DB_UI_SKILLS_REPLACED = UI_MSG_CHAR_SKILL_INVENTORY, // none
    DB_UI_BAR_CHANGED = UI_MSG_CHAR_SKILLBAR_RESET,      // {agent}
    DB_UI_SEALED_DEALT = UI_MSG_CHAR_SKILLBAR_PAGE,      // the seed (the value)
    DB_UI_TITLE_TRACK = UI_MSG_CHAR_TITLE_PROGRESS,
};

// ---- Services ----

int32_t DbDefHeroIndex(uint32_t agent) {
    // Gives the position in the hero enumeration, or -1. Agent 0 fails the loop condition at once,
    // so it is not compared with the entries. DbIsHero tests the sign, and
    // DeckBuilderSelectionSlot adds 1 to the position.
    const uint32_t count = CharCliHeroGetCount();
    for (uint32_t i = 0; agent && i < count; ++i)
        if (const CharCliActiveHero* hero = CharCliHeroEnum(i); hero && hero->agent == agent)
            return int32_t(i);
    return -1;
}
// Returns 0 both for an agent that is no active hero and for a hero without data. DbFillSecondary
// uses the zero to choose between the two suffix texts.
uint32_t DbDefHeroPoolWord(uint32_t agent) {
    const CharCliActiveHero* active = CharCliHeroFindByAgent(agent);
    const CharCliHeroData* data = active ? CharCliHeroGetData(active->hero) : nullptr;
    return data ? data->value3 : 0;
}
bool DbDefMissionKind5() {
    return MissionCliIsMissionKind5() != 0;
}
bool DbDefCodexMap() {
    return ConstSealedDeckMapUsesDeck(MissionCliGetMissionId());
}
// Either the mission flag or the mission type is enough; DeckBuilderShownSkill then swaps skills
// for their linked versions.
bool DbDefPvpRules() {
    return (MissionCliGetMissionFlags() & DB_MISSION_FLAG_PVP) ||
           MissionCliGetMissionType() == DB_MISSION_TYPE_PVP;
}
uint32_t DbDefBarSlot(uint32_t agent, uint32_t hotKey) {
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSlot(agent, hotKey, &skill, &copy);
    return skill;
}
void DbDefSealedDeck(CArray<uint32_t>* out, uint32_t seed, uint32_t count) {
    ConstSealedDeckBuild(out, seed, count, SEALED_DECK_ALL_PROFESSIONS, false);
}
// At the agent's level in the skill's attribute; a skill of a title shows its whole range.
const char16_t* DbDefDescription(uint32_t skill, uint32_t agent) {
    // With agent 0 no record is looked up, so the skill gets its plain description, as does an id
    // without a record.
    const ConstSkillData* s = agent ? ConstSkillGet(skill) : nullptr;
    if (!s || s->title != DB_NO_TITLE)
        return GmSkillGetDescription(skill);
    // Stays 0 when the skill has no attribute or the agent has no entry for it. A higher value is
    // capped at GM_SKILL_TITLE_LEVEL_MAX before the description is asked for.
    uint32_t level = 0;
    if (s->attribute != DB_NO_ATTRIBUTE)
        if (const CharCliAttribEntry* e = CharCliAttribGet(agent, s->attribute))
            level = std::min(e->value, GM_SKILL_TITLE_LEVEL_MAX);
    return GmSkillGetDescriptionAtLevel(skill, level);
}

// The services used unless DeckBuilderInstall puts in another table. The roster entry may be null
// in such a table, in which case DbBuild makes no roster; the other entries are called without a
// check.
constexpr DeckBuilderProcs s_dbDefaults = {
    .roster = GmPosseRosterProc,
    .controlledAgent = CharCliAgentGetControlled,
    .heroIndex = DbDefHeroIndex,
    .heroPoolWord = DbDefHeroPoolWord,
    .primary = CharCliAgentGetPrimaryProfession,
    .secondary = CharCliAgentGetSecondaryProfession,
    .professionBits = CharCliAgentGetProfessionBits,
    .agentName = CharCliAgentGetName,
    .setSecondary = CharCliSendAnnouncementChoice, // client message 0x48: the secondary profession
    .map = MissionCliGetMap,
    .missionKind5 = DbDefMissionKind5,
    .codexMap = DbDefCodexMap,
    .pvpRules = DbDefPvpRules,
    .enumOwned = CharCliSkillInventoryEnum,
    .unlocks = AccountCliGetSkillUnlockData,
    .barSlot = DbDefBarSlot,
    .skill = ConstSkillGet,
    .sealedDeck = DbDefSealedDeck,
    .pointsAvail = CharCliAttribGetPointsAvail,
    .pointsTotal = CharCliAttribGetPointsTotal,
    .description = DbDefDescription,
    .displayCoded = CommCliDisplayCoded,
};
// constinit guarantees static initialization, so the default table is in place before any dynamic
// initializer runs.
constinit CUpcall<DeckBuilderProcs> s_dbProcs(&s_dbDefaults);

const DeckBuilderProcs& DbP() {
    return s_dbProcs.Get();
}

// Frame messages carry pointers; a number such as an agent id travels as the pointer's value and
// is cast back through uintptr_t by the receiver. It must not be dereferenced.
void* DbW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// Reads a payload as an array of pointer-sized words and cuts the chosen one to 32 bits. A missing
// payload gives 0, which callers can compare with a non-zero agent without a separate null test.
uint32_t DbWord(const void* p, unsigned i) {
    return p ? uint32_t(static_cast<const uintptr_t*>(p)[i]) : 0;
}
// The skill of a copy gained or lost, 0 without a notice.
uint32_t DbCopySkill(uint32_t msg, const void* p) {
    if (!p)
        return 0;
    return uint32_t(msg == UI_MSG_CHAR_SKILL_COPY_ADDED
                        ? static_cast<const UiMsgSkillCopyAdded*>(p)->skill
                        : static_cast<const UiMsgSkillCopyRemoved*>(p)->skill);
}
const char16_t* DbId(uint32_t id) {
    return TextEncodeId(id);
}
// A skill with a record, or null (logged) for an id out of range or without one.
const ConstSkillData* DbSkill(uint32_t skill, const char* where) {
    // Id 0 gives null without a log line, because empty bar slots come through here as a normal
    // case. `where` just names the source in the log.
    const ConstSkillData* s = skill && skill < SKILLS ? DbP().skill(skill) : nullptr;
    if (!s && skill)
        LogMsg(LOG_ERROR, "Deck builder: %s skill %u has no record; it is skipped", where, skill);
    return s;
}
// A profession id from a service; none (logged) when out of range.
uint32_t DbProfession(uint32_t profession, uint32_t agent) {
    if (profession < CHAR_PROFESSIONS)
        return profession;
    LogMsg(LOG_ERROR, "Deck builder: agent %u has profession %u; taken as none", agent, profession);
    return 0;
}
// The agent's name for a title or caption; null when it has none or it is not a coded text.
const char16_t* DbAgentName(uint32_t agent) {
    const char16_t* name = agent ? DbP().agentName(agent) : nullptr;
    if (name && !TextValidateCoded(name)) {
        LogMsg(LOG_ERROR, "Deck builder: agent %u has a malformed name; none is shown", agent);
        return nullptr;
    }
    return name;
}
// Raw text has to be encoded before it can be joined to coded text; DbWrap does this for its
// opening and closing tags.
const char16_t* DbLiteral(const char16_t* text) {
    return TextEncode(DB_TEXT_LITERAL, TEXT_PARAM_LITERAL1, text, 0u);
}
const char16_t* DbWrap(const char16_t* open, const char16_t* coded, const char16_t* close) {
    return TextConcatCoded(TextConcatCoded(DbLiteral(open), coded), DbLiteral(close));
}
bool DbIsHero(uint32_t agent) {
    return agent && DbP().heroIndex(agent) >= 0;
}
// Read from the preference at each use, so no panel holds a copy that could fall behind.
bool DbListMode() {
    return PrefGetFlag(DECK_PREF_FLAG_LIST_MODE) != 0;
}
void DbRelayout(uint32_t frameId) {
    FrameInvalidateLayout(frameId);
    FrameUpdateSize(frameId);
}
// Gives 0 for a hidden child as well as for a missing one, so the layouts skip both and the space
// goes to the rest.
uint32_t DbShown(uint32_t frameId, uint32_t code) {
    const uint32_t child = FrameGetChild(frameId, code);
    return child && FrameIsShown(child) ? child : 0;
}
// `value` is written just when the message is about `flag`, so callers look at it only after a
// true result.
bool DbFlagMsg(const void* p1, uint32_t flag, uint32_t* value) {
    const auto* m = static_cast<const PrefChangeMsg*>(p1);
    if (!m || m->pref != flag)
        return false;
    *value = m->value;
    return true;
}

// The frames here are CUiCtl objects that UiCtlProc makes, builds and frees; other messages
// reach `handle` while the object lives.
template <class T>
int DbObjectProc(const FrameMsgHdr* hdr, void* p1, void* p2,
                 int (*handle)(T*, const FrameMsgHdr*, void*, void*)) {
    T* o = GmCtlFind<T>(hdr);
    if (!o || hdr->msgId == FRAME_MSG_DESTROY)
        return UiCtlProc<T>(hdr, p1, p2);
    return handle(o, hdr, p1, p2);
}

} // namespace gmdeckbuilder
using namespace gmdeckbuilder;

// ---- Rules ----

std::vector<uint32_t> DeckBuilderSecondaryChoices(uint32_t primary, uint32_t secondary,
                                                  uint32_t allowedBits) {
    // The current secondary is kept even if the bits do not allow it, so the drop list can show
    // what the agent has. Profession 0 appears just when it is the current one. With primary 1,
    // secondary 0 and bits 0b1110 the result is {0, 2, 3}; with secondary 2 it is {2, 3}.
    std::vector<uint32_t> choices;
    for (uint32_t q = 0; q < CHAR_PROFESSIONS; ++q)
        if (q == secondary || (q != 0 && q != primary && (allowedBits & (1u << q))))
            choices.push_back(q);
    return choices;
}

// Tells whether a dealt skill is listed. With `allProfessions` and a deck below
// DECK_SEALED_WHOLE_LIMIT everything shows. Otherwise the skill must belong to the primary, the
// secondary or no profession, and an elite skill of the secondary is dropped. A skill without a
// profession passes both tests.
bool DeckBuilderSealedShows(const ConstSkillData& s, uint32_t primary, uint32_t secondary,
                            bool allProfessions, size_t deckSize) {
    if (allProfessions && deckSize < DECK_SEALED_WHOLE_LIMIT)
        return true;
    const uint32_t p = s.profession;
    const bool foreign = p != 0 && p != primary && p != secondary;
    const bool secondaryElite = p != 0 && p == secondary && (s.flags & DB_SKILL_FLAG_ELITE);
    return !foreign && !secondaryElite;
}

// Hover adds 1 and pressed adds 2, which gives the indexes 0 to 3 of the four-image list: neither
// is 3 - 1 - 2 = 0, hover alone 1, pressed alone 2, both 3.
uint32_t DeckBuilderModeButtonImage(bool hovered, bool pressed) {
    return 3 - (hovered ? 0 : 1) - (pressed ? 0 : 2);
}

// Maps a skill to the version to be listed. Outside PvP rules that is the skill itself. Under them
// it is the linked skill, unless the skill already is the PvP version, its link is not below
// SKILLS, or it has no record.
uint32_t DeckBuilderShownSkill(uint32_t skill) {
    if (!DbP().pvpRules())
        return skill;
    const ConstSkillData* s = DbSkill(skill, "listed");
    if (s && s->linkedSkill < SKILLS && !(s->flags & DB_SKILL_FLAG_PVP_VERSION))
        return s->linkedSkill;
    return skill;
}

// Slot 0 is the controlled character and slot n the hero at index n - 1, so hero index 2 gives
// slot 3. Agent 0, other agents and heroes beyond the last slot get DECK_NO_SLOT, and no selection
// is kept for them.
uint32_t DeckBuilderSelectionSlot(uint32_t agent) {
    if (!agent)
        return DECK_NO_SLOT;
    if (agent == DbP().controlledAgent())
        return 0;
    const int32_t hero = DbP().heroIndex(agent);
    return hero >= 0 && uint32_t(hero) + 1 < DECK_SELECTION_SLOTS ? uint32_t(hero) + 1
                                                                   : DECK_NO_SLOT;
}

namespace gmdeckbuilder {

// The filter shared by the full hero list and by a single newly unlocked skill. Both must use it,
// or an unlock would add an entry that the next rebuild drops.
bool DbHeroMayList(const ConstSkillData& s, uint32_t primary, uint32_t secondary) {
    const bool profession = s.profession == 0 || s.profession == primary ||
                            s.profession == secondary;
    return profession && s.title == DB_NO_TITLE && !(s.flags & DB_SKILL_FLAGS_NOT_FOR_HEROES);
}

void DbListOwned(std::vector<uint32_t>* out) {
    uint32_t cursor = 0, skill = 0, copies = 0;
    // The enumeration is the service's; a cursor that never ends is cut at one pass of ids.
    for (uint32_t n = 0; n < SKILLS && DbP().enumOwned(&cursor, &skill, &copies); ++n) {
        if (!DbSkill(skill, "owned"))
            continue;
        // One list entry is made per copy, so a wrong count would flood the list: 3 copies give
        // three entries, 200 give 64 and a log line.
        if (copies > DB_MAX_COPIES) {
            LogMsg(LOG_ERROR, "Deck builder: %u copies of skill %u; %u are listed", copies, skill,
                   DB_MAX_COPIES);
            copies = DB_MAX_COPIES;
        }
        const uint32_t shown = DeckBuilderShownSkill(skill);
        for (uint32_t c = 0; c < copies; ++c)
            out->push_back(shown);
    }
}

// The filter looks at the dealt skill and the size of the whole deck; just the id put in the list
// is mapped to the shown version. A skill without a record is left out but still counts towards
// the deck size.
void DbListSealed(const DeckBuilderListQuery& q, uint32_t primary, uint32_t secondary,
                  std::vector<uint32_t>* out) {
    CArray<uint32_t> deck;
    DbP().sealedDeck(&deck, q.seed, q.count);
    for (uint32_t i = 0; i < deck.Count(); ++i) {
        const ConstSkillData* s = DbSkill(deck[i], "sealed");
        if (s && DeckBuilderSealedShows(*s, primary, secondary, q.allProfessions, deck.Count()))
            out->push_back(DeckBuilderShownSkill(deck[i]));
    }
}

void DbListHero(uint32_t primary, uint32_t secondary, std::vector<uint32_t>* out) {
    const CBitArray* unlocks = DbP().unlocks();
    if (!unlocks)
        return;
    for (uint32_t skill = 1; skill < SKILLS; ++skill) {
        if (!unlocks->TestBit(skill))
            continue;
        // Unlike the sealed list, the hero filter judges the mapped version, since its flags and
        // title may differ from those of the unlocked skill.
        const uint32_t shown = DeckBuilderShownSkill(skill);
        const ConstSkillData* s = DbSkill(shown, "unlocked");
        if (s && DbHeroMayList(*s, primary, secondary))
            out->push_back(shown);
    }
}

} // namespace gmdeckbuilder

// Replaces the contents of `out`. The tests run in order of precedence: missionKind5() lists the
// agent's bar whoever the agent is, then the controlled character gets the sealed deck or the
// owned skills, then a hero gets the unlocked ones. Agent 0 and any other agent leave the list
// empty.
void DeckBuilderListSkills(const DeckBuilderListQuery& q, std::vector<uint32_t>* out) {
    out->clear();
    if (!q.agent)
        return;
    if (DbP().missionKind5()) {
        // Counts down from the last hot key to slot 0; the decrement inside the test lets an
        // unsigned index stop after 0. Empty slots give skill 0, which DbSkill turns down
        // silently.
        for (uint32_t slot = CHAR_SKILL_HOTKEYS; slot-- > 0;)
            if (const uint32_t skill = DbP().barSlot(q.agent, slot); DbSkill(skill, "bar"))
                out->push_back(skill);
        return;
    }
    const uint32_t primary = DbProfession(DbP().primary(q.agent), q.agent);
    const uint32_t secondary = DbProfession(DbP().secondary(q.agent), q.agent);
    if (q.agent == DbP().controlledAgent()) {
        // Seed 0 stands for no sealed deck, so the owned skills are listed.
        if (q.seed)
            DbListSealed(q, primary, secondary, out);
        else
            DbListOwned(out);
    } else if (DbIsHero(q.agent)) {
        DbListHero(primary, secondary, out);
    }
}

// ---- The window ----

namespace gmdeckbuilder {

struct DbWin final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t frameId = 0;
    uint32_t agent = 0;
    bool filling = false; // the drop list is being rebuilt: its selection is not the player's
};

uint32_t DbChild(const DbWin& w, uint32_t code) {
    return FrameGetChild(w.frameId, code);
}

// Rebuilds the drop list from the agent's professions. Each item carries its profession id as
// data, because its index depends on which choices were offered.
void DbFillSecondary(DbWin* w) {
    const uint32_t list = DbChild(*w, DECK_CHILD_SECONDARY);
    if (!list)
        return;
    // Set while items are added and one is selected, so that a selection notice in between is not
    // taken as a request to change profession. There is no return before the flag is cleared at
    // the end; one added there would leave the list deaf.
    w->filling = true;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const uint32_t agent = w->agent;
    if (agent) {
        const uint32_t p = DbProfession(DbP().primary(agent), agent);
        const uint32_t s = DbProfession(DbP().secondary(agent), agent);
        const bool hero = DbIsHero(agent);
        if (p == s && p)
            LogMsg(LOG_ERROR, "Deck builder: agent %u has profession %u twice", agent, p);
        // A hero may take any profession, so the mask has one bit set for each id: with 11
        // professions it would be 0x7FF. Other agents use the bits of the service.
        const uint32_t bits = hero ? (1u << CHAR_PROFESSIONS) - 1 : DbP().professionBits(agent);
        const uint32_t suffix = hero && !DbP().heroPoolWord(agent) ? DB_TEXT_HERO_SUFFIX_UNSET
                                                                 : DB_TEXT_HERO_SUFFIX;
        // Choice 0 shows this name alone; the other choices show it together with the second
        // profession.
        const char16_t* primaryName = DbId(p ? ConstCharGetProfessionName(p) : DB_TEXT_NONE);
        for (uint32_t q : DeckBuilderSecondaryChoices(p, s, bits)) {
            const char16_t* text =
                q == 0 ? primaryName
                       : TextEncode(DB_TEXT_PROFESSIONS, TEXT_PARAM_CODED1, primaryName,
                                    TEXT_PARAM_CODED1 + 1, DbId(ConstCharGetProfessionName(q)), 0);
            if (hero)
                text = TextEncodeAppendId(text, suffix);
            CtlDropListAddItem(list, text, q);
        }
        // Finds the item by its data, since position and profession differ: for the choices {0, 2,
        // 3} profession 3 is item 2. The index is signed so that -1 can mean not offered.
        int32_t selected = -1;
        for (int32_t i = int32_t(CtlDropListGetCount(list)); i-- > 0;)
            if (CtlDropListGetItemData(list, i) == s) {
                selected = i;
                break;
            }
        if (selected < 0)
            LogMsg(LOG_ERROR, "Deck builder: secondary profession %u is not offered", s);
        else
            CtlDropListSetSelection(list, selected);
    }
    // One choice is no choice, so the list is enabled only with two or more items, and only while
    // map() is 0.
    FrameEnable(list, DbP().map() == 0 && CtlDropListGetCount(list) > 1);
    w->filling = false;
}

// Sends the request and changes nothing in the window. The list is filled again when
// UI_MSG_CHAR_PROFESSIONS reports the agent's professions. Choosing the current secondary sends
// nothing.
void DbOnSecondaryChosen(const DbWin& w) {
    const uint32_t list = DbChild(w, DECK_CHILD_SECONDARY);
    if (w.filling || !list || !w.agent)
        return;
    const int32_t index = CtlDropListGetSelection(list);
    if (index < 0)
        return;
    const uint32_t q = CtlDropListGetItemData(list, index);
    if (q < CHAR_PROFESSIONS && q != DbP().secondary(w.agent))
        DbP().setSecondary(w.agent, q);
}

void DbSetTitle(const DbWin& w) {
    const char16_t* title = DbId(DbP().missionKind5() ? DB_TEXT_TITLE_KIND5 : DB_TEXT_TITLE);
    // The name is added just while the roster is shown, so the title stays plain under
    // missionKind5(), where DbBuild hides the roster.
    const char16_t* name = DbShown(w.frameId, DECK_CHILD_ROSTER) ? DbAgentName(w.agent) : nullptr;
    if (name)
        title = TextEncode(DB_TEXT_TITLE_NAMED, TEXT_PARAM_CODED1, title, TEXT_PARAM_CODED1 + 1,
                           name, 0);
    FrameSetTitle(w.frameId, title);
}

// The one place where the window changes its agent. The field is set first because DbFillSecondary
// and DbSetTitle read it, and the broadcast comes last, when the window's own children already
// follow the new agent. The same agent again does nothing, so repeated roster notices cause no
// rebuild.
void DbSetAgent(DbWin* w, uint32_t agent) {
    if (agent == w->agent)
        return;
    w->agent = agent;
    for (uint32_t code : {DECK_CHILD_ATTRIBS, DECK_CHILD_SKILLS, DECK_CHILD_TEMPLATES})
        if (const uint32_t child = DbChild(*w, code))
            FrameSendMsg(child, DECK_PANEL_MSG_SET_AGENT, DbW(agent), nullptr);
    DbFillSecondary(w);
    DbSetTitle(*w);
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_AGENT, DbW(agent), nullptr);
}

// The order matters: children are made first, then hidden where the mission calls for it, then
// given the agent, and the window registers for messages last. DbSetAgent needs the children to
// exist and DbSetTitle needs to know whether the roster is shown.
void DbBuild(DbWin* w, void* const* record) {
    w->frameId = w->FrameId();
    const uint32_t id = w->frameId;
    FrameSetMouseFlags(id, DB_MOUSE_FLAGS, 0);
    if (const uint32_t panel =
            FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_ATTRIBS, DeckBuilderAttribPanelProc,
                        nullptr, nullptr))
        FrameAddClass(panel, UiCtlBorderProc, 0);
    FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_SECONDARY, UiCtlDropListProc, nullptr, nullptr);
    if (const uint32_t menu = FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_TEMPLATES,
                                          TemplatesStorageMenuProc, nullptr, nullptr))
        FrameSendMsg(menu, TEMPLATES_STORAGE_MSG_SET_KIND, DbW(ACCOUNT_TEMPLATE_TYPE_SKILL),
                     nullptr);
    FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_SEPARATOR, UiCtlDividerProc, nullptr, nullptr);
    if (const uint32_t caption =
            FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_CAPTION, CtlTextProc, nullptr, nullptr)) {
        CtlTextSetColor(caption, &DB_CAPTION_COLOR);
        CtlTextSetEffects(caption, DB_CAPTION_EFFECTS);
        FrameSetTextStyle(caption, DB_CAPTION_STYLE);
        CtlTextSetCodedText(caption, DbId(DB_TEXT_CAPTION));
    }
    uint32_t roster = 0;
    if (DbP().roster)
        roster = FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_ROSTER, DbP().roster, nullptr, nullptr);
    FrameCreate(id, DB_CHILD_STYLES, DECK_CHILD_SKILLS, DeckBuilderSkillPanelProc, nullptr,
                nullptr);
    // Leaves just the skill panel. The frames are hidden and not skipped at creation, so the code
    // that looks them up still finds them, while DbLayout gives them no room.
    if (DbP().missionKind5())
        for (uint32_t code : {DECK_CHILD_ATTRIBS, DECK_CHILD_SECONDARY, DECK_CHILD_SEPARATOR,
                              DECK_CHILD_CAPTION, DECK_CHILD_ROSTER, DECK_CHILD_TEMPLATES})
            if (const uint32_t child = DbChild(*w, code))
                FrameShow(child, false);

    const auto* first = record ? static_cast<const uint32_t*>(record[0]) : nullptr;
    // Without a roster the window shows the player's own character.
    uint32_t agent = DbP().controlledAgent();
    // The creation record may ask for an agent, but the roster has the last word: it is told to
    // select that agent and then asked which one it has. The controlled agent stays if it writes
    // no answer.
    if (roster) {
        if (first && *first)
            FrameSendMsg(roster, POSSE_ROSTER_MSG_SELECT, DbW(*first), nullptr);
        FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_AGENT, &agent, nullptr);
    } else if (first && *first) {
        agent = *first;
    }
    DbSetAgent(w, agent);
    // The hint preference is cleared once the attribute panel has really been shown, so not while
    // it is hidden.
    if (DbShown(id, DECK_CHILD_ATTRIBS))
        PrefSetFlag(DECK_PREF_FLAG_ATTRIB_HINT, 0);
    const uint32_t msgs[] = {UI_MSG_CHAR_PROFESSION_BITS, UI_MSG_CHAR_PROFESSIONS,
                             UI_MSG_DECK_BUILDER_QUERY};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(id, msg);
}

void DbWin::OnCreate(void* const* record) {
    DbBuild(this, record);
}

// From the top: the roster, the separator, the row of the template menu, the caption and the
// drop list, the attribute panel, and the skill panel in the rest.
void DbLayout(const DbWin& w, Coord2f size) {
    // Vertical positions grow upwards, so placing starts at size.y and subtracts. With a height of
    // 400 and a roster of 50, the roster lies at 350; a separator 10 high then follows a gap of 3
    // and lies at 337.
    float top = size.y;
    bool above = false;
    auto across = [&](uint32_t code, float gap) {
        const uint32_t child = DbShown(w.frameId, code);
        if (!child)
            return;
        // The gap separates two children, so the first one shown gets none.
        if (above)
            top -= gap;
        const float h = FrameMeasure(child, Coord2f{size.x, 0}).y;
        top -= h;
        FrameSetRect(child, Coord2f{0, top}, Coord2f{size.x, h});
        above = true;
    };
    across(DECK_CHILD_ROSTER, 0);
    across(DECK_CHILD_SEPARATOR, DB_GAP_ROSTER);

    const uint32_t menu = DbShown(w.frameId, DECK_CHILD_TEMPLATES);
    const uint32_t caption = DbShown(w.frameId, DECK_CHILD_CAPTION);
    const uint32_t drop = DbShown(w.frameId, DECK_CHILD_SECONDARY);
    const Coord2f mMenu = menu ? FrameMeasure(menu, Coord2f{size.x, 0}) : Coord2f{0, 0};
    const Coord2f mCaption = caption ? FrameMeasure(caption, Coord2f{size.x, 0}) : Coord2f{0, 0};
    const Coord2f mDrop = drop ? FrameMeasure(drop, Coord2f{size.x, 0}) : Coord2f{0, 0};
    // The row is as high as its tallest child, and the others are centred in it: in a row of 24 a
    // caption of 16 is lifted by 4.
    const float row = std::max({mMenu.y, mCaption.y, mDrop.y});
    if (menu || caption || drop) {
        top -= row;
        float x = 0;
        auto place = [&](uint32_t child, Coord2f m, float gap, bool stretch) {
            if (!child)
                return;
            // `x` runs from the left over the children that exist. A menu 80 wide spans 1 to 81
            // and a caption 60 wide spans 91 to 151; the drop list starts at 156 and takes the
            // rest, 244 in a window 400 wide.
            x += gap;
            const float width = stretch ? std::max(0.0f, size.x - x) : m.x;
            FrameSetRect(child, Coord2f{x, top + (row - m.y) * 0.5f}, Coord2f{width, m.y});
            x += width;
        };
        place(menu, mMenu, DB_GAP_TEMPLATES, false);
        place(caption, mCaption, menu ? DB_GAP_CAPTION : 0, false);
        place(drop, mDrop, menu || caption ? DB_GAP_DROP : 0, true);
        above = true;
    }
    if (const uint32_t attribs = DbShown(w.frameId, DECK_CHILD_ATTRIBS)) {
        const float h = FrameMeasure(attribs, Coord2f{size.x, 0}).y;
        top -= h;
        FrameSetRect(attribs, Coord2f{0, top}, Coord2f{size.x, h});
        top -= DB_GAP_ATTRIBS;
    }
    // The skill panel gets what is left below the others. The clamp keeps its height from going
    // negative in a window that is too low.
    if (const uint32_t skills = DbChild(w, DECK_CHILD_SKILLS))
        FrameSetRect(skills, Coord2f{0, 0}, Coord2f{size.x, std::max(0.0f, top)});
}

void DbOnNotify(DbWin* w, const FrameNotify& n) {
    if (n.code == DECK_CHILD_ROSTER && n.notifyId == POSSE_ROSTER_NOTIFY_AGENT)
        DbSetAgent(w, uint32_t(uintptr_t(n.param1)));
    else if (n.code == DECK_CHILD_SECONDARY && n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
        DbOnSecondaryChosen(*w);
}

// A skill taken off a bar slot may be dropped on the window, which takes it off the bar.
// Closing: the shown agent goes, and the bar's slots are told.
void DbWin::OnDestroy() {
    DbWin* w = this;
    // Zeroed before the broadcast, so the field and the message agree that no agent is shown.
    w->agent = 0;
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_AGENT, nullptr, nullptr);
}

// Accepts a skill drag just when it comes from a bar slot and map() is 0; a hotKeyIndex of
// CHAR_SKILL_HOTKEYS lies past the last slot. In the other cases `acceptedOut` is left as it was.
void DbOnDragOver(const FrameMsgDrag* d) {
    if (!d || !d->acceptedOut || d->dragFlags != GM_SKILL_BAR_DRAG_SKILL || !d->data)
        return;
    const auto* drag = static_cast<const GmSkillDrag*>(d->data);
    if (drag->hotKeyIndex != CHAR_SKILL_HOTKEYS && DbP().map() == 0)
        *d->acceptedOut = GM_SKILL_BAR_DRAG_TAKE;
}

int DbWinMsg(DbWin* w, const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            DbLayout(*w, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_NOTIFY:
        if (p1)
            DbOnNotify(w, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_DRAG_OVER:
        DbOnDragOver(static_cast<const FrameMsgDrag*>(p1));
        return 0;
    // A query passes its result structure in p2; the window answers with the agent it shows, 0 for
    // none.
    case UI_MSG_DECK_BUILDER_QUERY:
        if (p2)
            static_cast<UiMsgDeckBuilderAgent*>(p2)->agent = w->agent;
        return 0;
    case UI_MSG_CHAR_PROFESSION_BITS: {
        const auto* m = static_cast<const UiMsgProfessionSecondaryBits*>(p1);
        // The message may concern some other agent; the check against 0 also keeps a window
        // without an agent from matching an empty id.
        if (m && w->agent && m->agent == w->agent)
            DbFillSecondary(w);
        return 0;
    }
    case UI_MSG_CHAR_PROFESSIONS: {
        const auto* m = static_cast<const UiMsgProfessionsSet*>(p1);
        if (m && w->agent && m->agent == w->agent)
            DbFillSecondary(w);
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmdeckbuilder

int DeckBuilderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return DbObjectProc<DbWin>(hdr, p1, p2, DbWinMsg);
}

// The table is shared by the window, its panels and the public rule functions, so an installed one
// replaces the services for them together.
void DeckBuilderInstall(const DeckBuilderProcs* procs) {
    s_dbProcs.Install(procs);
}

// ---- The attribute panel ----

namespace gmdeckbuilder {

struct DbAttribs final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frameId = 0;
    uint32_t agent = 0;
};

// Shows the points left and the total, both read at the time of the call. The text is therefore a
// snapshot, and DbAttribsMsg asks for a new one when a points message names the agent.
const char16_t* DbAttribTitle(uint32_t agent) {
    if (!agent)
        return DbId(DB_TEXT_NONE);
    return TextEncode(DB_TEXT_ATTRIB_POINTS, TEXT_PARAM_NUM1, DbP().pointsAvail(agent),
                      TEXT_PARAM_NUM1 + 1, DbP().pointsTotal(agent), 0);
}

void DbAttribsTitle(const DbAttribs& a) {
    if (const uint32_t header = FrameGetChild(a.frameId, DECK_ATTRIB_CHILD_HEADER))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_NAME,
                     const_cast<char16_t*>(DbAttribTitle(a.agent)), nullptr);
}

// Sets the list and the header together, so the header's open mark cannot disagree with what is
// shown. It stores nothing; the preference holds the state.
void DbAttribsOpen(const DbAttribs& a, bool open) {
    if (const uint32_t list = FrameGetChild(a.frameId, DECK_ATTRIB_CHILD_LIST))
        FrameShow(list, open);
    if (const uint32_t header = FrameGetChild(a.frameId, DECK_ATTRIB_CHILD_HEADER))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, DbW(open), nullptr);
}

void DbAttribs::OnCreate(void* const*) {
    DbAttribs* a = this;
    a->frameId = FrameId();
    FrameCreate(a->frameId, DB_ATTRIB_LIST_STYLES, DECK_ATTRIB_CHILD_LIST, AttribListProc, nullptr,
                nullptr);
    FrameCreate(a->frameId, DB_CHILD_STYLES, DECK_ATTRIB_CHILD_HEADER, UiCtlGroupHeaderProc,
                const_cast<char16_t*>(DbAttribTitle(0)), nullptr);
    // The panel opens as the player last left it. Both children must exist by now, since missing
    // ones are skipped without notice.
    DbAttribsOpen(*a, PrefGetFlag(DECK_PREF_FLAG_ATTRIBS_OPEN) != 0);
    const uint32_t msgs[] = {UI_MSG_CHAR_ATTRIB_CHANGED, UI_MSG_CHAR_ATTRIB_POINTS_TOTAL,
                             UI_MSG_PREF_FLAG_CHANGED};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(a->frameId, msg);
}

// The header across the top, the list below it while shown; the occupied size when measuring.
Coord2f DbAttribsArrange(const DbAttribs& a, Coord2f size, bool place) {
    // One routine serves measuring and placing, so both stack the children alike. A header of 20
    // and a list of 120 measure 140; placed in a height of 200, the header lies at 180.
    float top = size.y, used = 0;
    for (uint32_t code : {DECK_ATTRIB_CHILD_HEADER, DECK_ATTRIB_CHILD_LIST}) {
        const uint32_t child = DbShown(a.frameId, code);
        if (!child)
            continue;
        float h = FrameMeasure(child, Coord2f{size.x, 0}).y;
        // When placing, the list takes the height left under the header and not its measured one:
        // 180 in a panel of 200 with a header of 20.
        if (place && code == DECK_ATTRIB_CHILD_LIST)
            h = std::max(0.0f, top);
        top -= h;
        used += h;
        if (place)
            FrameSetRect(child, Coord2f{0, top}, Coord2f{size.x, h});
    }
    return Coord2f{size.x, used};
}

int DbAttribsMsg(DbAttribs* a, const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            DbAttribsArrange(*a, static_cast<const FrameMsgRectChanged*>(p1)->clientSize, true);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = DbAttribsArrange(*a, Coord2f{m->w, m->h}, false);
        return 1;
    // A click on the header just stores the new state. The list opens or closes when
    // UI_MSG_PREF_FLAG_CHANGED arrives, so a change made elsewhere takes the same path.
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == DECK_ATTRIB_CHILD_HEADER && n->notifyId == UI_GROUP_HEADER_NOTIFY_OPEN)
            PrefSetFlag(DECK_PREF_FLAG_ATTRIBS_OPEN, n->param1 ? 1 : 0);
        return 0;
    case DECK_PANEL_MSG_SET_AGENT:
        a->agent = uint32_t(uintptr_t(p1));
        if (const uint32_t list = FrameGetChild(a->frameId, DECK_ATTRIB_CHILD_LIST))
            FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, p1, nullptr);
        DbAttribsTitle(*a);
        return 0;
    case UI_MSG_CHAR_ATTRIB_CHANGED:
    case UI_MSG_CHAR_ATTRIB_POINTS_TOTAL: {
        // Both carry {agent, points}.
        const auto* m = static_cast<const UiMsgAttribChanged*>(p1);
        if (m && a->agent && m->agent == a->agent)
            DbAttribsTitle(*a);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED: {
        uint32_t open = 0;
        if (DbFlagMsg(p1, DECK_PREF_FLAG_ATTRIBS_OPEN, &open)) {
            DbAttribsOpen(*a, open != 0);
            DbRelayout(a->frameId);
            // Opening or closing changes the height of this panel, and the skill panel gets what
            // remains, so the window has to lay out again as well.
            if (const uint32_t parent = FrameGetParent(a->frameId))
                FrameInvalidateLayout(parent);
        }
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmdeckbuilder

int DeckBuilderAttribPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return DbObjectProc<DbAttribs>(hdr, p1, p2, DbAttribsMsg);
}

// ---- The skill panel ----

namespace gmdeckbuilder {

// State of the skill panel. A seed of 0 means no sealed deck, `count` is the size passed on when
// one is built, and a non-zero `choice` lifts the profession filter for decks below the limit.
struct DbSkills final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frameId = 0;
    uint32_t agent = 0;
    uint32_t seed = 0, count = 0;
    uint32_t chapters[SKILL_LIST_SEALED_CHAPTERS] = {};
    uint32_t choice = 0;
};

uint32_t DbSkillsChild(const DbSkills& s, uint32_t code) {
    return FrameGetChild(s.frameId, code);
}
// The descriptions panel is the page of a view and not a direct child, so it has to be fetched
// through the view. It gives 0 when the view or its page is missing.
uint32_t DbBarPanel(const DbSkills& s) {
    const uint32_t view = DbSkillsChild(s, DECK_SKILLS_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// The single place that says which child belongs to which mode. Descriptions mode shows the view;
// list mode shows the bar, the notices and the list, where the empty notice takes the list's
// place. The mode button stays visible in both.
void DbSkillsVisibility(const DbSkills& s) {
    const bool list = DbListMode();
    const bool empty = DbSkillsChild(s, DECK_SKILLS_CHILD_EMPTY) != 0;
    const std::pair<uint32_t, bool> shown[] = {
        {DECK_SKILLS_CHILD_VIEW, !list},      {DECK_SKILLS_CHILD_OUTPOST, list},
        {DECK_SKILLS_CHILD_BAR, list},        {DECK_SKILLS_CHILD_EMPTY, list},
        {DECK_SKILLS_CHILD_LIST, list && !empty}, {DECK_SKILLS_CHILD_MODE, true}};
    for (const auto& [code, show] : shown)
        if (const uint32_t child = DbSkillsChild(s, code))
            FrameShow(child, show);
}

// Makes or removes the empty-list notice; true when it changed.
bool DbSkillsEmptyNotice(const DbSkills& s) {
    const uint32_t list = DbSkillsChild(s, DECK_SKILLS_CHILD_LIST);
    // Starts as 1, so a missing list or one that gives no answer counts as empty.
    uint32_t empty = 1;
    if (list)
        FrameSendMsg(list, SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    const uint32_t notice = DbSkillsChild(s, DECK_SKILLS_CHILD_EMPTY);
    if (empty && !notice) {
        if (const uint32_t made = FrameCreate(s.frameId, DB_NOTICE_STYLES, DECK_SKILLS_CHILD_EMPTY,
                                              CtlTextProc, nullptr, nullptr)) {
            FrameAddClass(made, UiCtlTipProc, 0);
            CtlTextSetCodedText(made, DbId(DB_TEXT_EMPTY));
            FrameSetLayer(made, 1);
        }
        return true;
    }
    if (!empty && notice) {
        FrameDestroy(notice);
        return true;
    }
    return false;
}

// Visibility and layout are redone just when the notice came or went, so adding a skill to a list
// that already has some costs no relayout.
void DbSkillsNoticeChanged(const DbSkills& s) {
    if (DbSkillsEmptyNotice(s)) {
        DbSkillsVisibility(s);
        DbRelayout(s.frameId);
    }
}

// Makes the fields agree with map(): the notice exists while it is non-zero and is destroyed at 0.
// A second call in the same state changes nothing.
void DbSkillsOutpost(const DbSkills& s) {
    const uint32_t notice = DbSkillsChild(s, DECK_SKILLS_CHILD_OUTPOST);
    if (DbP().map() == 0) {
        if (notice)
            FrameDestroy(notice);
        return;
    }
    if (notice)
        return;
    const uint32_t made = FrameCreate(s.frameId, DB_NOTICE_STYLES, DECK_SKILLS_CHILD_OUTPOST,
                                      UiCtlTextShyProc, nullptr, nullptr);
    if (!made)
        return;
    FrameAddClass(made, UiCtlTipProc, 0);
    CtlTextSetCodedText(made,
                        DbId(DbP().missionKind5() ? DB_TEXT_OUTPOST_KIND5 : DB_TEXT_OUTPOST));
    FrameSetLayer(made, 1);
    FrameSendMsg(made, DB_SHY_WATCH_MSG, DbW(DECK_SKILLS_CHILD_BAR), nullptr);
}

// Points into the game context, where the selection outlives this panel. Slot 0 is the player's
// word and slot n is heroDeckValues[n - 1]; the static_assert ties the slot range to the array
// size. Reading an int32_t through a uint32_t pointer is allowed by the aliasing rules.
uint32_t* DbSelectionWord(uint32_t agent) {
    const uint32_t slot = DeckBuilderSelectionSlot(agent);
    GmContext* context = GmContextGet();
    if (slot == DECK_NO_SLOT || !context)
        return nullptr;
    static_assert(GM_HERO_DECKS + 1 == DECK_SELECTION_SLOTS);
    int32_t* word = slot ? &context->heroDeckValues[slot - 1] : &context->playerDeckValue;
    return reinterpret_cast<uint32_t*>(word);
}

// Keeps the list's selection for the agent, when the list can still tell it.
void DbSkillsRemember(const DbSkills& s) {
    const uint32_t list = DbSkillsChild(s, DECK_SKILLS_CHILD_LIST);
    uint32_t* word = DbSelectionWord(s.agent);
    if (!list || !word)
        return;
    // UINT32_MAX marks that the list gave no answer; the word saved earlier is then kept.
    SkillListEntry selected{UINT32_MAX, 0};
    FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTED, nullptr, &selected);
    if (selected.skillId != UINT32_MAX)
        *word = selected.skillId;
}

void DbSkillsAdd(uint32_t list, uint32_t skill) {
    SkillListEntry e{skill, 0};
    FrameSendMsg(list, SKILL_LIST_MSG_ADD, &e, nullptr);
}

// Empties the list and fills it from DeckBuilderListSkills. The notice is checked once the entries
// are in, and the saved selection is restored last, because the skill has to be in the list to be
// selected. A saved word of 0 means there is nothing to restore.
void DbSkillsRebuild(const DbSkills& s) {
    const uint32_t list = DbSkillsChild(s, DECK_SKILLS_CHILD_LIST);
    if (!list)
        return;
    FrameSendMsg(list, SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    std::vector<uint32_t> skills;
    DeckBuilderListSkills(DeckBuilderListQuery{s.agent, s.seed, s.count, s.choice != 0}, &skills);
    for (uint32_t skill : skills)
        DbSkillsAdd(list, skill);
    DbSkillsNoticeChanged(s);
    if (const uint32_t* word = DbSelectionWord(s.agent); word && *word)
        FrameSendMsg(list, SKILL_LIST_MSG_SELECT_SKILL, DbW(*word), nullptr);
}

void DbSkillsSetAgent(DbSkills* s, uint32_t agent) {
    if (agent == s->agent)
        return;
    // Must run before the agent changes: the word to write is chosen by s->agent, so afterwards
    // the old list's selection would be stored under the new agent.
    DbSkillsRemember(*s);
    s->agent = agent;
    if (const uint32_t page = DbBarPanel(*s))
        FrameSendMsg(page, DECK_PANEL_MSG_SET_AGENT, DbW(agent), nullptr);
    if (const uint32_t bar = DbSkillsChild(*s, DECK_SKILLS_CHILD_BAR))
        FrameSendMsg(bar, GM_SKILL_BAR_MSG_SET_AGENT, DbW(agent), nullptr);
    if (const uint32_t list = DbSkillsChild(*s, DECK_SKILLS_CHILD_LIST)) {
        FrameSendMsg(list, SKILL_LIST_MSG_SET_AGENT, DbW(agent), nullptr);
        const char16_t* name = DbAgentName(agent);
        const char16_t* caption =
            name ? TextEncode(DB_TEXT_LIST_CAPTION, TEXT_PARAM_CODED1, name, 0) : DbId(DB_TEXT_NONE);
        FrameSendMsg(list, SKILL_LIST_MSG_SET_CAPTION, const_cast<char16_t*>(caption), nullptr);
    }
    // Last, when the list already knows its new agent; the rebuild also restores the selection
    // kept for that agent.
    DbSkillsRebuild(*s);
}

void DbSkills::OnCreate(void* const*) {
    DbSkills* s = this;
    s->frameId = FrameId();
    const uint32_t id = s->frameId;
    if (const uint32_t mode = FrameCreate(id, DB_MODE_STYLES, DECK_SKILLS_CHILD_MODE,
                                          DeckBuilderModeButtonProc, nullptr, nullptr)) {
        FrameSetLayer(mode, 1);
        // The button is checked in descriptions mode, so its state is the opposite of the
        // list-mode preference. UI_MSG_PREF_FLAG_CHANGED later sets it by the same rule.
        FrameSendMsg(mode, CTLBTN_MSG_SET_CHECKED, DbW(!DbListMode()), nullptr);
    }
    CtlViewContent content{0, DeckBuilderBarPanelProc, nullptr};
    FrameCreate(id, DB_VIEW_STYLES, DECK_SKILLS_CHILD_VIEW, UiCtlViewProc, &content, nullptr);
    FrameCreate(id, DB_BAR_STYLES, DECK_SKILLS_CHILD_BAR, SkillBarProc, nullptr, nullptr);
    if (const uint32_t list =
            FrameCreate(id, DB_LIST_STYLES, DECK_SKILLS_CHILD_LIST, SkillListProc, nullptr, nullptr))
        FrameSendMsg(list, SKILL_LIST_MSG_SET_PREF_TYPE, DbW(DB_LIST_PREF_TYPE), nullptr);
    // The stored seed and count are taken up just on a map that uses a codex. Elsewhere the seed
    // stays 0 and the player's own skills are listed.
    if (DbP().codexMap()) {
        s->seed = PrefGetValue(SKILL_LIST_PREF_VALUE_SEALED_SEED);
        s->count = PrefGetValue(SKILL_LIST_PREF_VALUE_SEALED_COUNT);
        for (uint32_t i = 0; i < SKILL_LIST_SEALED_CHAPTERS; ++i)
            s->chapters[i] = PrefGetFlag(SKILL_LIST_PREF_FLAG_SEALED_C0 + i);
    }
    if (s->seed)
        DbP().displayCoded(COMM_CHANNEL_INFO, DbId(DB_TEXT_SEALED));
    // The rebuild may create the empty notice and the next call the outpost notice; visibility is
    // set after both, so that new frames follow the current mode.
    DbSkillsRebuild(*s);
    DbSkillsOutpost(*s);
    DbSkillsVisibility(*s);
    const uint32_t msgs[] = {UI_MSG_CHAR_PROFESSIONS,       DB_UI_SKILL_GAINED,
                             DB_UI_BAR_CHANGED,             DB_UI_SKILLS_REPLACED,
                             DB_UI_SKILL_LOST,              UI_MSG_ACCOUNT_SKILL_UNLOCKED,
                             UI_MSG_ACCOUNT_SKILLS_RESET,   UI_MSG_PREF_FLAG_CHANGED,
                             DB_UI_SEALED_DEALT,            UI_MSG_SKILL_LIST_CODEX_CHOICE};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(id, msg);
}

void DbSkillsOnListNotify(const DbSkills& s, const FrameNotify& n) {
    switch (n.notifyId) {
    // The list can still answer at this point, so its selection is saved before it goes.
    case FRAME_NOTIFY_DESTROYING:
        DbSkillsRemember(s);
        return;
    case SKILL_LIST_NOTIFY_DRAG_SIZE:
        // The dragged icon takes the size of a bar slot.
        if (const uint32_t bar = DbSkillsChild(s, DECK_SKILLS_CHILD_BAR); bar && n.param2)
            FrameSendMsg(bar, GM_SKILL_BAR_MSG_GET_SLOT_SIZE, nullptr,
                         static_cast<Coord2f*>(n.param2));
        return;
    // Permission is given by writing 1. While map() is non-zero the value is left untouched, as
    // the list set it.
    case SKILL_LIST_NOTIFY_DRAG_PERMIT:
        if (n.param2 && DbP().map() == 0)
            *static_cast<uint32_t*>(n.param2) = 1;
        return;
    default:
        return;
    }
}

void DbSkillsOnNotify(const DbSkills& s, const FrameNotify& n) {
    if (n.code == DECK_SKILLS_CHILD_LIST)
        DbSkillsOnListNotify(s, n);
    else if (n.code == DECK_SKILLS_CHILD_MODE && n.notifyId == CTLBTN_NOTIFY_CLICK)
        PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, DbListMode() ? 0 : 1);
}

// One copy of a skill more or less, when the list shows the skills it concerns.
void DbSkillsOneCopy(const DbSkills& s, uint32_t skill, bool add) {
    // Changes one entry in place and not the whole list, which is enough for a single copy. The
    // record is checked before the mapping, and add and remove use the same mapped id, so a lost
    // copy matches the entry made for it.
    const uint32_t list = DbSkillsChild(s, DECK_SKILLS_CHILD_LIST);
    if (!list || !DbSkill(skill, add ? "gained" : "lost"))
        return;
    const uint32_t shown = DeckBuilderShownSkill(skill);
    if (add)
        DbSkillsAdd(list, shown);
    else
        FrameSendMsg(list, SKILL_LIST_MSG_REMOVE, DbW(shown), nullptr);
    DbSkillsNoticeChanged(s);
}

// Chooses by the kind of agent whether a change concerns this list. Inventory messages matter to
// the controlled character, account unlocks to a hero; `hero` is false for the controlled agent,
// so both flags are not set together.
void DbSkillsOnUiMsg(DbSkills* s, uint32_t msg, void* p1) {
    const uint32_t agent = s->agent;
    const bool controlled = agent && agent == DbP().controlledAgent();
    const bool hero = !controlled && DbIsHero(agent);
    switch (msg) {
    case DB_UI_SKILL_GAINED:
    case DB_UI_SKILL_LOST:
        // A sealed deck comes from its seed and not from the inventory, so gaining or losing a
        // copy does not alter it.
        if (controlled && !s->seed)
            DbSkillsOneCopy(*s, DbCopySkill(msg, p1), msg == DB_UI_SKILL_GAINED);
        return;
    case UI_MSG_ACCOUNT_SKILL_UNLOCKED: {
        // A hero lists only what a rebuild would list.
        const auto* m = static_cast<const UiMsgAcctSkillUnlocked*>(p1);
        const uint32_t skill = m ? uint32_t(m->skill) : 0;
        const uint32_t shown = hero ? DeckBuilderShownSkill(skill) : 0;
        const ConstSkillData* rec = shown ? DbSkill(shown, "unlocked") : nullptr;
        // The filter judges the mapped skill, but the unmapped id is passed on, because
        // DbSkillsOneCopy does the mapping itself. Without a payload the skill is 0 and nothing is
        // added.
        if (rec && DbHeroMayList(*rec, DbProfession(DbP().primary(agent), agent),
                                 DbProfession(DbP().secondary(agent), agent)))
            DbSkillsOneCopy(*s, skill, true);
        return;
    }
    case DB_UI_SKILLS_REPLACED:
        if (controlled)
            DbSkillsRebuild(*s);
        return;
    case UI_MSG_ACCOUNT_SKILLS_RESET:
        if (hero)
            DbSkillsRebuild(*s);
        return;
    case UI_MSG_CHAR_PROFESSIONS:
        // A hero's list and a sealed deck are chosen by the agent's professions.
        if ((hero || (controlled && s->seed)) && p1 &&
            static_cast<const UiMsgProfessionsSet*>(p1)->agent == agent)
            DbSkillsRebuild(*s);
        return;
    case DB_UI_BAR_CHANGED:
        // The list mirrors the bar only under missionKind5(), so in other missions a bar change
        // needs no rebuild.
        if (agent && DbWord(p1, 0) == agent && DbP().missionKind5())
            DbSkillsRebuild(*s);
        return;
    case DB_UI_SEALED_DEALT:
        // Here p1 is the seed itself and not a pointer to a structure. `choice` keeps its earlier
        // value.
        s->seed = uint32_t(uintptr_t(p1));
        s->count = DB_SEALED_DEALT_COUNT;
        std::fill(std::begin(s->chapters), std::end(s->chapters), 1u);
        DbSkillsRebuild(*s);
        return;
    case UI_MSG_SKILL_LIST_CODEX_CHOICE:
        if (const auto* c = static_cast<const SkillListCodexChoice*>(p1)) {
            s->seed = c->seed;
            s->count = c->count;
            // The length comes from the message's array, so the panel's array must be at least as
            // long.
            std::copy(std::begin(c->chapters), std::end(c->chapters), std::begin(s->chapters));
            s->choice = c->choice;
            DbSkillsRebuild(*s);
        }
        return;
    case UI_MSG_PREF_FLAG_CHANGED: {
        uint32_t list = 0;
        if (!DbFlagMsg(p1, DECK_PREF_FLAG_LIST_MODE, &list))
            return;
        if (const uint32_t mode = DbSkillsChild(*s, DECK_SKILLS_CHILD_MODE))
            FrameSendMsg(mode, CTLBTN_MSG_SET_CHECKED, DbW(list == 0), nullptr);
        DbSkillsVisibility(*s);
        DbRelayout(s->frameId);
        return;
    }
    default:
        return;
    }
}

void DbSkillsLayout(const DbSkills& s, Coord2f size) {
    const uint32_t mode = DbSkillsChild(s, DECK_SKILLS_CHILD_MODE);
    const Coord2f m = mode ? FrameMeasure(mode, size) : Coord2f{0, 0};
    // Descriptions mode puts the button at the top edge, raised by 2, and the view below it. With
    // a height of 300 and a button of 12 the button lies at 290 and the view is 286 high.
    if (!DbListMode()) {
        const float modeY = size.y - m.y + DB_MODE_RAISE;
        if (mode)
            FrameSetRect(mode, Coord2f{(size.x - m.x) * 0.5f, modeY}, m);
        if (const uint32_t view = DbSkillsChild(s, DECK_SKILLS_CHILD_VIEW))
            FrameSetRect(view, Coord2f{0, 0},
                         Coord2f{size.x, std::max(0.0f, modeY - DB_GAP_VIEW)});
        return;
    }
    Coord2f bar{0, 0};
    if (const uint32_t child = DbSkillsChild(s, DECK_SKILLS_CHILD_BAR)) {
        const Coord2f want = FrameMeasure(child, Coord2f{size.x, size.y * 0.5f});
        // The bar gets at most half of the height, so the list keeps some room in a low panel.
        bar = Coord2f{std::min(want.x, size.x), std::min(want.y, size.y * 0.5f)};
        FrameSetRect(child, Coord2f{(size.x - bar.x) * 0.5f, 0}, bar);
    }
    if (const uint32_t outpost = DbSkillsChild(s, DECK_SKILLS_CHILD_OUTPOST))
        FrameSetRect(outpost, Coord2f{(size.x - bar.x) * 0.5f, 0}, bar);
    if (mode)
        FrameSetRect(mode, Coord2f{(size.x - m.x) * 0.5f, bar.y}, m);
    // The list starts above the bar, the button and a gap: a bar of 60 and a button of 12 put it
    // at 74, which leaves 226 of a height of 300.
    const float bottom = bar.y + m.y + DB_GAP_LIST;
    const Coord2f listSize{size.x, std::max(0.0f, size.y - bottom)};
    // The list and the empty notice get the same rectangle, since DbSkillsVisibility shows one or
    // the other.
    for (uint32_t code : {DECK_SKILLS_CHILD_LIST, DECK_SKILLS_CHILD_EMPTY})
        if (const uint32_t child = DbSkillsChild(s, code))
            FrameSetRect(child, Coord2f{0, bottom}, listSize);
}

int DbSkillsMsg(DbSkills* s, const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            DbSkillsLayout(*s, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_NOTIFY:
        if (p1)
            DbSkillsOnNotify(*s, *static_cast<const FrameNotify*>(p1));
        return 0;
    case DECK_PANEL_MSG_SET_AGENT:
        DbSkillsSetAgent(s, uint32_t(uintptr_t(p1)));
        return 0;
    // These cases match the messages registered in OnCreate. A message added there needs a case
    // here as well, or it goes to the base procedure and not to DbSkillsOnUiMsg.
    case UI_MSG_CHAR_PROFESSIONS:
    case DB_UI_SKILL_GAINED:
    case DB_UI_BAR_CHANGED:
    case DB_UI_SKILLS_REPLACED:
    case DB_UI_SKILL_LOST:
    case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
    case UI_MSG_ACCOUNT_SKILLS_RESET:
    case UI_MSG_PREF_FLAG_CHANGED:
    case DB_UI_SEALED_DEALT:
    case UI_MSG_SKILL_LIST_CODEX_CHOICE:
        DbSkillsOnUiMsg(s, hdr->msgId, p1);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmdeckbuilder

int DeckBuilderSkillPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return DbObjectProc<DbSkills>(hdr, p1, p2, DbSkillsMsg);
}

// ---- The bar descriptions panel ----

namespace gmdeckbuilder {

// Icon size and gap follow the text height: with a line of 16 the icon is 3 * 16 + 4 = 52 and the
// gap 4.
constexpr float DB_ICON_TEXT_LINES = 3, DB_ICON_EXTRA = 4, DB_ICON_GAP_SHARE = 0.25f;

struct DbBar final : CUiCtl {
    void OnCreate(void* const*) override;

    uint32_t frameId = 0;
    uint32_t agent = 0;
};

// Builds the text of one slot: the skill's name in the label colour followed by its description
// for the agent, or the text of an empty slot. The outer colour tag encloses both cases, and the
// inner one marks the name.
const char16_t* DbSlotText(uint32_t skill, uint32_t agent) {
    const char16_t* text = nullptr;
    if (const ConstSkillData* s = skill ? DbSkill(skill, "bar") : nullptr) {
        const char16_t* name = DbWrap(u"<c=@Label>", DbId(s->name), u"</c>");
        text = TextEncode(DB_TEXT_SLOT, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                          DbP().description(skill, agent), 0);
    } else {
        text = DbId(DbP().missionKind5() ? DB_TEXT_SLOT_EMPTY_KIND5 : DB_TEXT_SLOT_EMPTY);
    }
    return DbWrap(u"<c=#B0B0B0>", text, u"</c>");
}

// Reads the bar afresh and sets every icon and text, so it can be called after any change without
// knowing what changed. Agent 0 and skills without a record show as empty slots.
void DbBarRedraw(const DbBar& b) {
    for (uint32_t slot = DECK_BAR_SLOTS; slot-- > 0;) {
        uint32_t skill = b.agent ? DbP().barSlot(b.agent, slot) : 0;
        if (skill && !DbSkill(skill, "bar"))
            skill = 0;
        if (const uint32_t icon = FrameGetChild(b.frameId, slot)) {
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, DbW(b.agent), nullptr);
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, DbW(skill), nullptr);
        }
        if (const uint32_t text = FrameGetChild(b.frameId, DECK_BAR_TEXT_FIRST + slot))
            CtlTextMlSetCodedText(text, DbSlotText(skill, b.agent));
    }
}

void DbBar::OnCreate(void* const*) {
    DbBar* b = this;
    b->frameId = FrameId();
    // A child's code tells its slot: icons use the slot number and texts DECK_BAR_TEXT_FIRST plus
    // the slot. That base must be at least DECK_BAR_SLOTS, or the two ranges would overlap.
    for (uint32_t slot = 0; slot < DECK_BAR_SLOTS; ++slot) {
        FrameCreate(b->frameId, DB_CHILD_STYLES, slot, SkillImageProc, nullptr, nullptr);
        FrameCreate(b->frameId, DB_CHILD_STYLES, DECK_BAR_TEXT_FIRST + slot, CtlTextMlProc,
                    nullptr, nullptr);
    }
    DbBarRedraw(*b);
    const uint32_t msgs[] = {UI_MSG_CHAR_ATTRIB_ENTRY, DB_UI_BAR_CHANGED, DB_UI_TITLE_TRACK,
                             UI_MSG_PREF_FLAG_CHANGED};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(b->frameId, msg);
}

// Eight rows from the top: the icon at the left, the text beside it; the height used.
float DbBarArrange(const DbBar& b, Coord2f size, bool place) {
    const float line = FrameGetTextHeight(b.frameId);
    const float icon = DB_ICON_TEXT_LINES * line + DB_ICON_EXTRA;
    const float gap = line * DB_ICON_GAP_SHARE;
    // The width left for text decides how it wraps, so the heights below depend on the panel's
    // width. A panel narrower than the icon gives 0 and not a negative width.
    const float textW = std::max(0.0f, size.x - icon - gap);
    float top = size.y, used = 0;
    for (uint32_t slot = 0; slot < DECK_BAR_SLOTS; ++slot) {
        const uint32_t text = FrameGetChild(b.frameId, DECK_BAR_TEXT_FIRST + slot);
        const float textH = text ? FrameMeasure(text, Coord2f{textW, 0}).y : 0;
        const float row = std::max(icon, textH);
        // One empty line separates two rows; the first row has none above it.
        if (slot) {
            top -= line;
            used += line;
        }
        top -= row;
        used += row;
        if (!place)
            continue;
        // Icon and text are aligned at the top of the row. With a row top at 500, an icon of 52
        // and a text of 64, the row starts at 436, the icon lies at 448 and the text at 436, so
        // both end at 500.
        if (const uint32_t child = FrameGetChild(b.frameId, slot))
            FrameSetRect(child, Coord2f{0, top + row - icon}, Coord2f{icon, icon});
        if (text)
            FrameSetRect(text, Coord2f{icon + gap, top + row - textH}, Coord2f{textW, textH});
    }
    return used;
}

int DbBarMsg(DbBar* b, const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            DbBarArrange(*b, static_cast<const FrameMsgRectChanged*>(p1)->clientSize, true);
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = Coord2f{m->w, DbBarArrange(*b, Coord2f{m->w, m->h}, false)};
        return 1;
    case FRAME_MSG_NOTIFY:
        // A link in a description switches the panel to the list.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code >= DECK_BAR_TEXT_FIRST && n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK &&
            uintptr_t(n->param1) == 1)
            PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
        return 0;
    case DECK_PANEL_MSG_SET_AGENT:
        b->agent = uint32_t(uintptr_t(p1));
        DbBarRedraw(*b);
        return 0;
    // The default descriptions depend on the agent's attribute levels, so the texts are made again
    // when an entry of this agent changes.
    case UI_MSG_CHAR_ATTRIB_ENTRY: {
        const auto* m = static_cast<const UiMsgAttribEntryChanged*>(p1);
        if (m && b->agent && m->agent == b->agent)
            DbBarRedraw(*b);
        return 0;
    }
    case DB_UI_BAR_CHANGED:
        if (b->agent && DbWord(p1, 0) == b->agent)
            DbBarRedraw(*b);
        return 0;
    // No agent is compared here, so a title change redraws the bar whichever agent is shown.
    case DB_UI_TITLE_TRACK:
        DbBarRedraw(*b);
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED: {
        uint32_t concise = 0;
        // The new value itself is not used; the description service is simply asked again.
        if (DbFlagMsg(p1, GM_PREF_FLAG_SKILL_CONCISE_TEXT, &concise))
            DbBarRedraw(*b);
        return 0;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace gmdeckbuilder

int DeckBuilderBarPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return DbObjectProc<DbBar>(hdr, p1, p2, DbBarMsg);
}

// ---- The mode button ----

namespace gmdeckbuilder {

constexpr uint32_t DB_MODE_ART = 277152;
constexpr uint32_t DB_MODE_IMAGES = 4;
constexpr uint32_t DB_MODE_LAYER = 1;
// The content update names its layers as a bit mask, so layer 1 is bit value 2.
constexpr uint32_t DB_MODE_LAYER_MASK = 1u << DB_MODE_LAYER;

} // namespace gmdeckbuilder

// The mode button's class-wide images, made on its class init.
namespace gmdeckbuildermode {
HANDLE s_imageList = nullptr;
} // namespace gmdeckbuildermode

// A button without an object of its own: the checked state lives in the base button and the images
// are shared by the class. Messages not answered here, and those that just add a step, go on to
// the base procedure.
int DeckBuilderModeButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using gmdeckbuildermode::s_imageList;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // The test keeps a second class init from replacing a list that is still held; the handle
        // is closed on class term.
        if (!s_imageList)
            s_imageList = UiCtlArtImageList(0, 0, 0, Coord2u{64, 16}, Coord2u{64, 64}, DB_MODE_ART,
                                            DB_MODE_IMAGES);
        break;
    case FRAME_MSG_CLASS_TERM:
        s_imageList = HandleCloseSafe(s_imageList);
        break;
    case FRAME_MSG_MOUSE_OVER:
        // The image depends on whether the mouse is over the button, so the content has to be
        // drawn again when that changes.
        FrameInvalidateContent(hdr->frameId);
        break;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = DB_MODE_SIZE;
        return 1;
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base draws first and the image is set on its layer afterwards; the base's result is
        // still what is returned.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (u && (u->layerMask & DB_MODE_LAYER_MASK) && s_imageList) {
            // Checked counts as pressed for the image, so the button looks pressed for as long as
            // descriptions mode lasts.
            uint32_t pressed = 0;
            FrameSendMsg(hdr->frameId, CTLBTN_MSG_GET_CHECKED, nullptr, &pressed);
            const Rect2f& r = u->clientRect;
            // Both edges move by the same amount, so the image keeps its height: a rectangle from
            // 0 to 12 becomes -5 to 7, which is lower because y grows upwards.
            const Rect2f shifted{r.x0, r.y0 - DB_MODE_SHIFT, r.x1, r.y1 - DB_MODE_SHIFT};
            FrameSetLayerImage(hdr->frameId, shifted, s_imageList,
                               DeckBuilderModeButtonImage(FrameIsMouseOver(hdr->frameId),
                                                          pressed != 0),
                               DB_MODE_LAYER, nullptr);
        }
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
