/*
 * Turns skill records into coded texts, skill levels and availability answers, and sends hot-key
 * uses to the character service. The entry points that take a skill id look up the record, ask the
 * preference and mission services, then pass the answers to the `...For` functions, which work on
 * the record alone. Type texts pass through one more step: the flags are reduced first, then
 * tables and special branches choose the id. A hot-key use reaches its services through the table
 * behind `s_useProcs`, the one piece of state here that changes at run time.
 */
#include "ui/game/skills/gmskill.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "text/coded.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "agentview/avapi.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/constsealeddeck.h"
#include "pref/pref.h"
#include "ui/game/chat/gmchatchannel.h"

#include <cmath>
#include <cstdint>

namespace gmskill {

constexpr uint32_t SKILL_TYPE_ATTACK = 14;
constexpr uint32_t SKILL_TYPE_GLOBAL = 22;
constexpr uint32_t SKILL_TYPE_NO_ATTRIBUTE_LINE = 8;
// Read for type 6 alone, where it chooses between two pairs of type texts.
constexpr uint32_t SKILL_FLAG_VARIANT_TEXT = 0x800000;
// The upper end point of a record's ranges (`number1At15`, `duration15`), so levels are capped
// here before interpolation.
constexpr uint32_t SKILL_LEVELS_TOP = 15;

constexpr uint32_t TEXT_NUMBER = 4;        // %num1%
constexpr uint32_t TEXT_NUMBER_RANGE = 859; // %num1%..%num2%
constexpr uint32_t TEXT_LITERAL = 8;        // %str1% as literal text
constexpr uint32_t TEXT_DESCRIPTION = 876;  // type, body, attribute line
constexpr uint32_t TEXT_DESCRIPTION_UNTYPED = 877;
constexpr uint32_t TEXT_ATTRIBUTE_LINE = 878;
constexpr uint32_t TEXT_TITLE_LINE = 97702;

// One type text with an optional elite form at +1.
struct PlainType {
    uint32_t type;
    uint32_t text;
    // When false, an elite skill of this type gets the missing text, because `text + 1` is not its
    // elite form.
    bool elite;
};
// Lookup stops at the first match, so a type belongs here once. Types 4, 5, 7 and 10 are in
// `RANGE_TYPES`, types 6, 14, 22 and 26 have their own branches, and 17 and 18 are answered before
// any table is read.
constexpr PlainType PLAIN_TYPES[] = {
    {1, 34036, false}, {2, 931, false},   {3, 956, true},    {8, 940, true},
    {9, 32224, true},  {11, 32222, true}, {12, 952, true},   {13, 52243, false},
    {15, 944, true},   {16, 942, true},   {19, 923, true},   {20, 938, true},
    {21, 958, true},   {23, 32219, false}, {24, 32220, true}, {25, 954, true},
    {27, 36382, true}, {28, 18450, true}, {29, 51773, false},
};

// Types whose text varies by range: without touch by elite and half range, with touch by elite.
struct RangeType {
    uint32_t type;
    // All six ids are stored because they follow no common step: for type 4 the elite form is 949
    // after 948, but the elite touch form is 64889 against 64891.
    uint32_t plain, half, elite, eliteHalf, touch, eliteTouch;
};
constexpr RangeType RANGE_TYPES[] = {
    {4, 948, 64890, 949, 71977, 64891, 64889},
    {5, 946, 64887, 947, 71976, 64888, 64886},
    {7, 936, 82819, 937, 82818, 64885, 64884},
    {10, 960, 71979, 961, 71978, 64895, 64894},
};

// Logs the flags the lookup worked with. They can be fewer than the record's own, since the caller
// may have removed touch, half range or elite.
uint32_t Uncovered(const ConstSkillData& s, uint32_t flags) {
    LogMsg(LOG_ERROR, "Skill %u: type %u has no text for flags 0x%x", s.id, s.type, flags);
    return GM_SKILL_TEXT_MISSING;
}

// `e` must be 0 or 1, because it is added to a base id wherever the elite text follows the plain
// one. `h` and `t` stand for half range and touch; a combination without a text goes to
// `Uncovered`.
uint32_t AttackTextId(const ConstSkillData& s, uint32_t flags, uint32_t e, bool h, bool t) {
    const uint32_t word = s.attackCompat;
    if (s.comboState == 0) {
        if (word == 2) {
            if (t)
                return Uncovered(s, flags);
            // The half-range pair is not adjacent, so both ids are spelled out, while the ordinary
            // pair is 915 and 916.
            return h ? (e ? 71973 : 64883) : 915 + e;
        }
        // The reverse of word 2: this one has touch texts but none for half range. The elite touch
        // id, 71974, is one below the plain one, so adding `e` would give the wrong text.
        if (word == 64) {
            if (h)
                return Uncovered(s, flags);
            return t ? (e ? 71974 : 71975) : 36632 + e;
        }
        struct Row {
            uint32_t word, text;
        };
        // The word is matched as a whole, not bit by bit: 3 finds no row even though 1 has one and
        // 2 is handled above. An elite skill with word 255 gets 911 + 1 = 912.
        static constexpr Row ROWS[] = {{1, 913},  {16, 917},  {32, 36630}, {70, 40705},
                                       {128, 921}, {185, 919}, {255, 911}};
        for (const Row& row : ROWS)
            if (row.word == word)
                return h || t ? Uncovered(s, flags) : row.text + e;
        LogMsg(LOG_ERROR,
               "There is no string to describe an attack skill with attackCompat flags of 0x%04x. "
               "(skill %u)",
               word, s.id);
        return GM_SKILL_TEXT_MISSING;
    }
    // Indexed by `comboState - 1`; state 0 has already returned, so the index cannot wrap.
    static constexpr uint32_t COMBO_TEXTS[] = {927, 929, 925};
    // The upper bound keeps the index inside the three entries. Word 185 uses 919 in each of the
    // three states.
    if (s.comboState <= 3 && (word == 8 || word == 185)) {
        if (h || t)
            return Uncovered(s, flags);
        // For example, word 8 with state 2 and elite gives 929 + 1 = 930.
        return (word == 8 ? COMBO_TEXTS[s.comboState - 1] : 919) + e;
    }
    LogMsg(LOG_ERROR,
           "There is no string to describe an attack skill that provides combo state %u and has "
           "attackCompat flags of 0x%04x. (skill %u)",
           unsigned(s.comboState), word, s.id);
    return GM_SKILL_TEXT_MISSING;
}

// Expects flags already reduced by `GmSkillTypeTextIdFor`. The order matters: attacks and the
// range types must be handled before the general refusal of half range and touch, since they are
// the ones with such texts.
uint32_t TypeTextIdFor(const ConstSkillData& s, uint32_t flags) {
    // Reduced to 0 or 1 because it is added to text ids below; the raw flag bit would land on an
    // unrelated id.
    const uint32_t e = flags & SKILLFLAG_ELITE ? 1 : 0;
    const bool h = flags & SKILLFLAG_HALF_RANGE;
    const bool t = flags & SKILLFLAG_TOUCH;
    if (s.type == SKILL_TYPE_ATTACK)
        return AttackTextId(s, flags, e, h, t);
    for (const RangeType& r : RANGE_TYPES) {
        if (r.type != s.type)
            continue;
        // No row has a text for both at once, so this is refused before either column is chosen.
        if (h && t)
            return Uncovered(s, flags);
        if (t)
            return e ? r.eliteTouch : r.touch;
        if (h)
            return e ? r.eliteHalf : r.half;
        return e ? r.elite : r.plain;
    }
    // No other type varies by range.
    if (h || t)
        return Uncovered(s, flags);
    if (s.type == SKILL_TYPE_GLOBAL) {
        // The title is tested before the profession, so title 40 decides the text whatever
        // profession the record names.
        if (s.title == 40)
            return 73526 + e;
        if (s.profession == 2)
            return 932 + e;
        if (s.profession == 8)
            return 934 + e;
        LogMsg(LOG_ERROR,
               "There is no string to describe a global skill that is associated with profession "
               "%u and title %u. (skill %u)",
               unsigned(s.profession), unsigned(s.title), s.id);
        return GM_SKILL_TEXT_MISSING;
    }
    if (s.type == 6) {
        // In this pair the elite id is the lower one, so `e` cannot simply be added as it is in
        // the next return.
        if (s.flags & SKILL_FLAG_VARIANT_TEXT)
            return e ? 92312 : 92313;
        return 950 + e;
    }
    if (s.type == 26)
        return e ? 39729 : 38863;
    for (const PlainType& p : PLAIN_TYPES) {
        if (p.type != s.type)
            continue;
        // Without this check an elite skill of type 1 would get 34037, an id this table does not
        // vouch for.
        if (e && !p.elite)
            return Uncovered(s, flags);
        return p.text + e;
    }
    LogMsg(LOG_ERROR, "There is no string to describe skill %u's type.", s.id);
    return GM_SKILL_TEXT_MISSING;
}

// Keeps levels within the range the records describe. The parameter is unsigned, so a negative
// value converted by a caller arrives as a huge one and also becomes 15.
uint32_t CheckedLevel(uint32_t skill, uint32_t level) {
    if (level <= SKILL_LEVELS_TOP)
        return level;
    LogMsg(LOG_ERROR, "Skill %u: level %u above %u", skill, level, SKILL_LEVELS_TOP);
    return SKILL_LEVELS_TOP;
}

// One of the three numbers of a description: a single number or a range, coloured when the
// number grows with the level.
const char16_t* ValueText(CArray<char16_t>* text, uint32_t lowLevel, uint32_t highLevel,
                          uint32_t at0, uint32_t at15) {
    const int32_t v0 = int32_t(at0), v15 = int32_t(at15);
    const int32_t low = ConstSkillInterpolate(lowLevel, v0, v15);
    const int32_t high = ConstSkillInterpolate(highLevel, v0, v15);
    // Compares the record's end points rather than `low` and `high`, so a changing number stays
    // coloured even when one level is shown. A range of 10 to 25 at level 5 gives a coloured 15.
    const bool coloured = v0 != v15;
    // The steps below append, so the buffer has to start empty for the opening colour tag to come
    // first.
    text->SetCount(0);
    if (coloured)
        TextBufferAppend(text, TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"<c=#8fff8f>", 0);
    if (low == high)
        TextBufferAppend(text, TEXT_NUMBER, TEXT_PARAM_NUM1, uint32_t(high), 0);
    else
        TextBufferAppend(text, TEXT_NUMBER_RANGE, TEXT_PARAM_NUM1, uint32_t(low),
                         TEXT_PARAM_NUM1 + 1, uint32_t(high), 0);
    // Uses the same condition as the opening tag, so the two tags are written together or not at
    // all.
    if (coloured)
        TextBufferAppend(text, TEXT_LITERAL, TEXT_PARAM_LITERAL1, u"</c>", 0);
    return text->Ptr();
}

// The id is checked against `SKILLS` before the lookup. Null covers both a bad id and an absent
// record, is already logged, and leaves the choice of fallback to the caller.
const ConstSkillData* Record(uint32_t skill) {
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "Skill %u: not below %u", skill, SKILLS);
        return nullptr;
    }
    const ConstSkillData* s = ConstSkillGet(skill);
    if (!s)
        LogMsg(LOG_ERROR, "Skill %u: no record", skill);
    return s;
}

bool ConcisePref() {
    return PrefGetFlag(GM_PREF_FLAG_SKILL_CONCISE_TEXT) != 0;
}

// A title takes precedence over an attribute, in the same order as the line built in
// `GmSkillDescriptionFor`, so the name and the line's template agree.
uint32_t NameIdOf(const ConstSkillData& s) {
    if (s.title != GM_SKILL_NO_TITLE) {
        const ConstTitleClientData* title = ConstTitleGet(s.title);
        return title ? title->name : GM_SKILL_TEXT_MISSING;
    }
    return s.attribute == GM_SKILL_NO_ATTRIBUTE ? GM_SKILL_TEXT_EMPTY
                                                : ConstAttribGetName(s.attribute);
}

// Reads the preference and the mission kind on each call, so a change to either shows the next
// time a text is requested.
uint32_t TypeTextIdOf(const ConstSkillData& s, bool plain) {
    return GmSkillTypeTextIdFor(s, plain, ConcisePref(), MissionCliIsMissionKind5() != 0);
}

// An unknown skill gives 0, the same answer as a skill that takes no target, and nothing is
// logged.
uint32_t TargetKindOf(uint32_t skill) {
    const ConstSkillData* s = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    return s ? s->targetKind : 0;
}

const GmSkillUseProcs s_useDefault = {
    .ControlledAgent = CharCliAgentGetControlled,
    .GetSlot = CharCliSkillBarGetSlot,
    .AnnounceKeyDown = GmChatIsAnnounceKeyDown,
    .TargetKind = TargetKindOf,
    .ManualTarget = AvSelectGetManualTarget,
    .AutoTarget = AvSelectGetAutoTarget,
    .Validate = AvValidate,
    .CheckTarget = CharCliSkillCheckTarget,
    .SetTarget = AvSetTarget,
    .CheckUse = CharCliSkillBarCheckUse,
};
// Never null: `GmSkillUseInstall` replaces null with the defaults, which is why `GmSkillUseHotkey`
// can dereference it unchecked.
const GmSkillUseProcs* s_useProcs = &s_useDefault;

} // namespace gmskill
using namespace gmskill;

const GmSkillUseProcs* GmSkillUseDefaultProcs() {
    return &s_useDefault;
}

// Keeps the pointer and copies nothing, so the caller's table must outlive its installation.
void GmSkillUseInstall(const GmSkillUseProcs* procs) {
    s_useProcs = procs ? procs : &s_useDefault;
}

uint32_t GmSkillTitleLevelFor(uint32_t tierValue, uint32_t maximum) {
    // Besides giving level 0, this keeps the division below from dividing by zero.
    if (!maximum)
        return 0;
    // Widened first, since a tier value above 143165576 times 30 no longer fits in 32 bits. The
    // division rounds down: 3 of 10 gives 9, and half the maximum already reaches 15.
    const uint64_t level = uint64_t(tierValue) * 30 / maximum;
    return level < GM_SKILL_TITLE_LEVEL_MAX ? uint32_t(level) : GM_SKILL_TITLE_LEVEL_MAX;
}

// The seed and profession are fetched for codex maps alone; elsewhere they stay 0, and
// `GmSkillAvailableFor` does not read them.
GmSkillDeckRules GmSkillCurrentDeckRules() {
    const uint32_t mission = MissionCliGetMissionId();
    GmSkillDeckRules rules;
    rules.allowsAll = ConstSealedDeckMapAllowsAll(mission);
    rules.codex = ConstSealedDeckMapUsesDeck(mission);
    if (rules.codex) {
        rules.seed = PrefGetValue(GM_PREF_VALUE_DECK_SEED);
        rules.primaryProfession = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled());
    }
    return rules;
}

// Indexes into a title progress record: the first yields the tier id to look up, the second the
// maximum that the tier's level is scaled against.
constexpr uint32_t TITLE_WORD_TIER = 2, TITLE_WORD_MAXIMUM = 7;

bool GmSkillInSeededDeck(const ConstSkillData& skill, uint32_t seed, uint32_t primaryProfession) {
    constexpr uint32_t SKILL_FLAG_VARIANT = 0x400000;
    const ConstSkillData* s = &skill;
    // The link counts when the flag is set and the id is in range. If the linked id has no record,
    // the skill itself is judged.
    if (skill.linkedSkill < SKILLS && (skill.flags & SKILL_FLAG_VARIANT))
        if (const ConstSkillData* variant = ConstSkillGet(skill.linkedSkill))
            s = variant;
    // Read from the variant when there is one, so id, profession and elite state in the checks
    // below belong to the same record.
    const bool elite = (s->flags & SKILLFLAG_ELITE) != 0;
    // An elite of another profession is refused before the deck is consulted.
    if (elite && s->profession != primaryProfession)
        return false;
    // Asks twice because the deck is queried per profession: once under the skill's own, once
    // under none. A hit in either is enough.
    return ConstSealedDeckContainsSkill(s->id, seed, s->profession, elite) ||
           ConstSealedDeckContainsSkill(s->id, seed, CHAR_PROFESSION_NONE, elite);
}

// The mission's bars are tested before the deck rules, so even a map that allows everything cannot
// lift them.
bool GmSkillAvailableFor(const ConstSkillData& skill, const ConstMissionClientData* mission,
                         const GmSkillDeckRules& deck) {
    // Either bit is enough to bar the skill.
    constexpr uint32_t SKILL_FLAGS_BARRED = 0x80000 | 0x2000000;
    constexpr uint32_t MISSION_FLAG_BARS_SKILLS = 0x40000;
    constexpr uint32_t MAP_TYPE_LIMITS_ELITES = 1, LEVEL_CAP = 20;
    if (mission) {
        if ((skill.flags & SKILL_FLAGS_BARRED) && (mission->missionFlags & MISSION_FLAG_BARS_SKILLS))
            return false;
        // Elites are refused on this map type unless `rangeHigh` is exactly 20; a map reaching
        // only 10 refuses them.
        if ((skill.flags & SKILLFLAG_ELITE) && mission->mapType == MAP_TYPE_LIMITS_ELITES &&
            mission->rangeHigh != LEVEL_CAP)
            return false;
    }
    if (deck.allowsAll)
        return true;
    // A codex map without a seed has no deck to test against, so it falls through and allows the
    // skill.
    if (deck.codex && deck.seed)
        return GmSkillInSeededDeck(skill, deck.seed, deck.primaryProfession);
    return true;
}

bool GmSkillIsAvailable(uint32_t skill) {
    // Answered before the lookup, so an empty slot neither fails nor writes to the log.
    if (skill == 0)
        return true;
    const ConstSkillData* rec = skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    if (!rec) {
        LogMsg(LOG_ERROR, "Skill availability: no record for skill %u", skill);
        return false;
    }
    return GmSkillAvailableFor(*rec, ConstMissionGet(MissionCliGetMissionId()),
                               GmSkillCurrentDeckRules());
}

uint32_t GmSkillGetLevel(uint32_t skill, uint32_t agent) {
    const ConstSkillData* rec = skill && skill < SKILLS ? ConstSkillGet(skill) : nullptr;
    if (!rec || !agent) {
        LogMsg(LOG_ERROR, "Skill level: skill %u of agent %u refused", skill, agent);
        return 0;
    }
    // Skills without a title take the attribute path for whichever agent was passed; the hero and
    // controlled-agent checks below concern titles alone.
    if (rec->title == GM_SKILL_NO_TITLE) {
        if (rec->attribute == GM_SKILL_NO_ATTRIBUTE)
            return 0;
        // The attribute comes from the record, so it is checked against `CHAR_ATTRIBS` first. One
        // out of range ends as level 0, like an attribute the agent has no entry for.
        const CharCliAttribEntry* entry =
            rec->attribute < CHAR_ATTRIBS ? CharCliAttribGet(agent, rec->attribute) : nullptr;
        return entry ? entry->value : 0;
    }
    // Must come before the controlled-agent check, otherwise each query for a hero would be logged
    // as an error.
    if (CharCliHeroFindByAgent(agent))
        return 0;
    // The title calls below take no agent, so their answer cannot be used for anyone but the
    // controlled agent.
    if (agent != CharCliAgentGetControlled()) {
        LogMsg(LOG_ERROR, "Skill level: agent %u is not the controlled agent", agent);
        return 0;
    }
    // The enumeration's cursor, passed by address on each call; it has to start at 0 and a
    // negative track ends the loop. A title that is not among the tracks gives level 0 without a
    // log line.
    uint32_t index = 0;
    for (int32_t track; (track = CharCliTitleProgressEnum(&index)) >= 0;) {
        if (uint32_t(track) != rec->title)
            continue;
        const CharCliTitleProgress* progress = CharCliTitleProgressGet(uint32_t(track));
        const CharCliTitle* tier =
            progress ? CharCliTitleGet(progress->record[TITLE_WORD_TIER]) : nullptr;
        // A tier counted in tenths has no level a skill can use.
        if (!tier || (tier->flags & 1)) {
            LogMsg(LOG_ERROR, "Skill level: title %u has no usable tier", rec->title);
            return 0;
        }
        return GmSkillTitleLevelFor(tier->level, progress->record[TITLE_WORD_MAXIMUM]);
    }
    return 0;
}

bool GmSkillUseHotkey(uint32_t agent, uint32_t hotKey) {
    const GmSkillUseProcs& p = *s_useProcs;
    // The separate test for 0 refuses a null agent even while no agent is controlled and the
    // service itself answers 0.
    if (!agent || agent != p.ControlledAgent() || hotKey >= GM_SKILL_HOTKEYS) {
        LogMsg(LOG_ERROR, "Skill use: agent %u hot key %u refused", agent, hotKey);
        return false;
    }
    // Starts at 0, so a `GetSlot` that writes nothing reads as an empty hot key.
    uint32_t skill = 0, copy = 0;
    p.GetSlot(agent, hotKey, &skill, &copy);
    if (!skill)
        return false;
    const uint32_t announce = p.AnnounceKeyDown() ? 1 : 0;
    const uint32_t kind = p.TargetKind(skill);
    uint32_t target = 0;
    bool takeAuto = false;
    if (kind) {
        const uint32_t manual = p.ManualTarget();
        // Kept in a variable because the fallback needs it as well: a valid manual target that the
        // skill rejects may still be sent.
        const bool manualValid = manual && p.Validate(manual);
        const uint32_t autoTarget = p.AutoTarget();
        if (manualValid && p.CheckTarget(kind, manual)) {
            target = manual;
        } else if (p.CheckTarget(kind, agent)) {
            // The agent itself comes before the automatic target, so a skill that accepts its user
            // does not move the selection.
            target = agent;
        } else if (autoTarget && p.Validate(autoTarget) && p.CheckTarget(kind, autoTarget)) {
            target = autoTarget;
            takeAuto = true;
        } else {
            target = manualValid ? manual : 0; // the character service reports the refusal
        }
    }
    // Sent before the selection changes, with the target passed explicitly. `CheckUse` returns
    // nothing, so the true below means the use was sent, not that it was accepted.
    p.CheckUse(agent, hotKey, target, announce);
    if (takeAuto)
        p.SetTarget(target);
    return true;
}

uint32_t GmSkillTypeTextIdFor(const ConstSkillData& s, bool plain, bool concisePref,
                              bool missionKind5) {
    // Tested before any flags, so these types have no type text whether or not they are elite.
    if (s.type == 17 || s.type == 18 || (s.type == 29 && missionKind5))
        return GM_SKILL_TEXT_EMPTY;
    // A local copy, so the record keeps its flags for other readers.
    uint32_t flags = s.flags;
    if (plain)
        flags &= ~uint32_t(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    // Elite survives here: a half-range elite of type 4 without the preference gets 949, and with
    // it 71977.
    if (!concisePref)
        flags &= ~uint32_t(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    return TypeTextIdFor(s, flags);
}

const char16_t* GmSkillDescriptionFor(const ConstSkillData& s, uint32_t lowLevel,
                                      uint32_t highLevel, bool concise, uint32_t typeTextId,
                                      uint32_t nameId) {
    lowLevel = CheckedLevel(s.id, lowLevel);
    highLevel = CheckedLevel(s.id, highLevel);
    // These arrays hold the encoded numbers while `body` is built from pointers into them, so they
    // must live until then.
    CArray<char16_t> values[3];
    // Record order keeps the third range (the duration) before the other two.
    const uint32_t ranges[3][2] = {{s.number1At0, s.number1At15},
                                   {s.number2At0, s.number2At15},
                                   {s.duration0, s.duration15}};
    for (unsigned i = 0; i < 3; ++i)
        ValueText(&values[i], lowLevel, highLevel, ranges[i][0], ranges[i][1]);

    CArray<char16_t> line;
    if (s.title != GM_SKILL_NO_TITLE)
        TextBufferEncode(&line, TEXT_TITLE_LINE, TEXT_PARAM_CODED1, TextEncodeId(nameId), 0);
    else if (s.attribute == GM_SKILL_NO_ATTRIBUTE || s.type == SKILL_TYPE_NO_ATTRIBUTE_LINE)
        TextBufferEncodeId(&line, GM_SKILL_TEXT_EMPTY);
    else
        TextBufferEncode(&line, TEXT_ATTRIBUTE_LINE, TEXT_PARAM_CODED1, TextEncodeId(nameId), 0);

    CArray<char16_t> body;
    TextBufferEncode(&body, concise ? s.conciseDescription : s.description, TEXT_PARAM_CODED1,
                     values[0].Ptr(), TEXT_PARAM_CODED1 + 1, values[1].Ptr(),
                     TEXT_PARAM_CODED1 + 2, values[2].Ptr(), 0);
    // Without a type text the body becomes the first parameter and the line the second, so each
    // template needs its own call.
    if (typeTextId == GM_SKILL_TEXT_EMPTY)
        return TextEncode(TEXT_DESCRIPTION_UNTYPED, TEXT_PARAM_CODED1, body.Ptr(),
                          TEXT_PARAM_CODED1 + 1, line.Ptr(), 0);
    CArray<char16_t> type;
    TextBufferEncodeId(&type, typeTextId);
    return TextEncode(TEXT_DESCRIPTION, TEXT_PARAM_CODED1, type.Ptr(), TEXT_PARAM_CODED1 + 1,
                      body.Ptr(), TEXT_PARAM_CODED1 + 2, line.Ptr(), 0);
}

const char16_t* GmSkillFormatDescription(uint32_t skill, uint32_t lowLevel, uint32_t highLevel,
                                         bool concise) {
    const ConstSkillData* s = Record(skill);
    if (!s)
        return TextEncodeId(GM_SKILL_TEXT_MISSING);
    return GmSkillDescriptionFor(*s, lowLevel, highLevel, concise, TypeTextIdOf(*s, false),
                                 NameIdOf(*s));
}

const char16_t* GmSkillGetDescription(uint32_t skill) {
    const ConstSkillData* s = Record(skill);
    if (!s)
        return TextEncodeId(GM_SKILL_TEXT_MISSING);
    // A title's skill can reach 15, so its range runs further than that of an attribute skill.
    const uint32_t top =
        s->title != GM_SKILL_NO_TITLE ? GM_SKILL_TITLE_LEVEL_MAX : GM_SKILL_LEVEL_MAX;
    return GmSkillFormatDescription(skill, 0, top, ConcisePref());
}

// Equal ends make both interpolated values the same, so each number appears singly instead of as a
// range.
const char16_t* GmSkillGetDescriptionAtLevel(uint32_t skill, uint32_t level) {
    return GmSkillFormatDescription(skill, level, level, ConcisePref());
}

uint32_t GmSkillGetTypeTextId(uint32_t skill, bool plain) {
    const ConstSkillData* s = Record(skill);
    return s ? TypeTextIdOf(*s, plain) : GM_SKILL_TEXT_MISSING;
}

const char16_t* GmSkillGetPlainTypeText(uint32_t skill) {
    return TextEncodeId(GmSkillGetTypeTextId(skill, true));
}

// Looks at the attribute alone, even for a title's skill. An unknown id gives the empty text, not
// the missing one.
const char16_t* GmSkillGetAttributeName(uint32_t skill) {
    const ConstSkillData* s = Record(skill);
    if (!s || s->attribute == GM_SKILL_NO_ATTRIBUTE)
        return TextEncodeId(GM_SKILL_TEXT_EMPTY);
    return TextEncodeId(ConstAttribGetName(s->attribute));
}

float GmSkillGetActivation(uint32_t skill) {
    const ConstSkillData* s = Record(skill);
    return s ? s->activation : 0.0f;
}

const char16_t* GmSkillFormatQuarters(float value) {
    // Indexed by the remainder in quarters; each entry ends in a zero so that it can be passed as
    // a string.
    static constexpr char16_t FRACTION_WCHAR_LUT[4][2] = {
        {0, 0}, {u'\u00BC', 0}, {u'\u00BD', 0}, {u'\u00BE', 0}};
    // Times come from skill records: a negative, unknown or huge one is shown as missing.
    if (!(value >= 0.0f) || value > float(0x3FFFFF) / 4) {
        LogMsg(LOG_ERROR, "Skill time %f out of range", double(value));
        return TextEncodeId(GM_SKILL_TEXT_MISSING);
    }
    // Rounds to the nearest quarter. The range check above keeps the result at or below 0x3FFFFF,
    // so the conversion cannot overflow.
    uint32_t n = uint32_t(std::lround(double(value) * 4));
    // A short but nonzero time must not look like none: 0.1 rounds to 0 quarters and is raised to
    // one.
    if (n == 0 && value > 0.0f)
        n = 1;
    // Below one whole unit the number is left out, so 0.75 shows just its fraction and 0 shows
    // nothing.
    const char16_t* whole = n < 4 ? TextEncodeId(GM_SKILL_TEXT_EMPTY)
                                  : TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, n / 4, 0);
    if (n % 4 == 0)
        return whole;
    // For 2.5, `n` is 10: the whole part is 2 and the remainder 2 selects the half sign.
    return TextEncodeAppend(whole, TEXT_LITERAL, TEXT_PARAM_LITERAL1, FRACTION_WCHAR_LUT[n % 4], 0);
}
