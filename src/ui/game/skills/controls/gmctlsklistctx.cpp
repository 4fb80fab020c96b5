/*
 * Keeps a table of group states and a set of attribute bits for the controlled character and for
 * each active hero. Public calls that name an agent first turn it into a slot of the one static
 * context and stop there if it has none. A level change goes through CtxUpdateAttrib, which
 * compares the service's level with the stored bit and hands a crossing to CtxSetGroupState; a
 * toggle writes its record directly. Both end in CtxAnnounce, after the new state is stored. Reads
 * never create records and fall back to SkillListDefaultState.
 */
#include "ui/game/skills/controls/gmctlsklistctx.h"

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gmctlsklistctx {

// One past the last slot, so it must be tested for before users is indexed.
constexpr uint32_t CTX_NO_USER = SKILL_LIST_USERS;
constexpr uint32_t CTX_BIT_CHUNK = 64;
constexpr uint32_t CTX_NO_ATTRIB_CODE = SKILL_LIST_ATTRIBUTES;
constexpr uint32_t CTX_TITLE_CODE_BASE = SKILL_LIST_ATTRIBUTES + 1;
// The level is the third word of an attribute entry {attribute, base, level, ...}.
constexpr size_t CTX_ATTRIB_LEVEL_OFFSET = 2 * sizeof(uint32_t);

struct CtxKey {
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupCode;
    bool operator==(const CtxKey&) const = default;
};
// HashKey96 reads the key as 96 raw bits, so it must stay three words without padding; padding
// bytes would make equal keys hash differently.
static_assert(sizeof(CtxKey) == 12);

struct CtxRecord {
    CHashLink link;
    CtxKey key;
    uint32_t state;
};

struct CtxUser {
    CHashTable<CtxRecord> records;
    CBitArray attribs{CTX_BIT_CHUNK};
    // A record is unlinked before it is deleted, since the link lives inside it. The bits go
    // together with the records: a level that is still there then counts as a new crossing at the
    // next update.
    void Clear() {
        while (CtxRecord* r = records.Head()) {
            records.Remove(r);
            delete r;
        }
        attribs.Clear();
    }
};

// One for the whole run: built with the program, every record freed at exit.
struct CtxContext {
    CtxUser users[SKILL_LIST_USERS];
    CtxContext() {
        for (CtxUser& u : users)
            u.records.Initialize(offsetof(CtxRecord, link));
    }
    ~CtxContext() {
        for (CtxUser& u : users)
            u.Clear();
    }
    CtxContext(const CtxContext&) = delete;
    CtxContext& operator=(const CtxContext&) = delete;
};
CtxContext s_ctxContext;

uint32_t CtxDefAttribLevel(uint32_t agent, uint32_t attribute) {
    const CharCliAttribEntry* entry = CharCliAttribGet(agent, attribute);
    if (!entry)
        return 0;
    uint32_t level = 0;
    // Copies the word at byte 8 without relying on the declared fields of the entry.
    std::memcpy(&level, reinterpret_cast<const uint8_t*>(entry) + CTX_ATTRIB_LEVEL_OFFSET,
                sizeof level);
    return level;
}
void CtxDefBroadcast(const SkillListGroupStateMsg& msg) {
    SkillListGroupStateMsg copy = msg;
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_GROUP_STATE, &copy, nullptr);
}
constexpr SkillListContextProcs s_ctxDefaults = {
    .ControlledAgent = CharCliAgentGetControlled,
    .HeroFindByAgent = CharCliHeroFindByAgent,
    .HeroEnum = CharCliHeroEnum,
    .AttribLevel = CtxDefAttribLevel,
    .PlayerId = MissionCliGetPlayerId,
    .Broadcast = CtxDefBroadcast,
};
// Constant initialization sets the default table before any dynamic initialization runs.
constinit CUpcall<SkillListContextProcs> s_ctxProcs(&s_ctxDefaults);

const SkillListContextProcs& CtxProcs() {
    return s_ctxProcs.Get();
}

// Slot 0 is the controlled character and hero h takes slot h + 1, so hero 37 lands in slot 38, the
// last. Agent 0 must be turned away first: ControlledAgent also answers 0 for none, and the two
// would match as slot 0.
uint32_t CtxUserOf(uint32_t agent) {
    if (!agent)
        return CTX_NO_USER;
    const SkillListContextProcs& p = CtxProcs();
    if (agent == p.ControlledAgent())
        return 0;
    const CharCliActiveHero* hero = p.HeroFindByAgent(agent);
    if (!hero)
        return CTX_NO_USER;
    if (hero->hero >= SKILL_LIST_HEROES) {
        LogMsg(LOG_ERROR, "Skill lists: agent %u has hero id %u, not below %u", agent, hero->hero,
               SKILL_LIST_HEROES);
        return CTX_NO_USER;
    }
    return hero->hero + 1;
}

bool CtxKeyValid(uint32_t prefType, uint32_t sortMethod) {
    // The count itself passes for the preference type, but callers have already returned for it.
    // The group code is not checked.
    if (prefType <= SKILL_LIST_PREF_NONE && sortMethod < SKILL_LIST_SORT_METHODS)
        return true;
    LogMsg(LOG_ERROR, "Skill lists: preference type %u or sort method %u out of range", prefType,
           sortMethod);
    return false;
}

// The hash only narrows the search; the whole key is compared because different keys can share a
// hash.
CtxRecord* CtxFind(CtxUser& user, const CtxKey& key, uint32_t hash) {
    return user.records.FindByHash(hash, [&key](const CtxRecord* r) { return r->key == key; });
}

void CtxAnnounce(uint32_t agent, const CtxKey& key, uint32_t state) {
    CtxProcs().Broadcast(
        SkillListGroupStateMsg{agent, key.prefType, key.sortMethod, key.groupCode, state});
}

// A missing record counts as the default state, so setting the default stores and announces
// nothing. Otherwise the record starts at the default and the comparison below sees a real change:
// attribute 3 gaining its first level starts at 0, becomes 1 and is broadcast.
void CtxSetGroupState(uint32_t user, const CtxKey& key, uint32_t state, uint32_t agent) {
    CtxUser& u = s_ctxContext.users[user];
    const uint32_t hash = HashKey96(&key);
    CtxRecord* r = CtxFind(u, key, hash);
    if (!r) {
        const uint32_t def = SkillListDefaultState(key.prefType, key.sortMethod, key.groupCode);
        if (state == def)
            return;
        r = new CtxRecord{{}, key, def};
        u.records.Add(r, hash);
    }
    if (r->state == state)
        return;
    // Stored before the broadcast, so that a receiver asking for the state gets the new one.
    r->state = state;
    CtxAnnounce(agent, key, state);
}

// Acts only when the level crosses zero, so that a manual toggle holds until then.
void CtxUpdateAttrib(uint32_t user, uint32_t attribute, uint32_t agent) {
    const bool has = CtxProcs().AttribLevel(agent, attribute) != 0;
    CBitArray& bits = s_ctxContext.users[user].attribs;
    // Level 1 to 2 leaves both sides true and ends here; 2 to 0 differs and closes the group.
    if (bits.TestBit(attribute) == has)
        return;
    if (has)
        bits.SetBit(attribute);
    else
        bits.ClearBit(attribute);
    CtxSetGroupState(user,
                     CtxKey{SKILL_LIST_PREF_DECK_BUILDER, SKILL_LIST_SORT_ATTRIBUTE, attribute},
                     has ? 1u : 0u, agent);
}

void CtxUpdateAgent(uint32_t agent) {
    const uint32_t user = CtxUserOf(agent);
    if (user == CTX_NO_USER)
        return;
    // The test comes before the decrement, so the body sees 50 down to 0 and the unsigned counter
    // does not wrap inside it. Messages therefore go out from the highest attribute to the lowest.
    for (uint32_t a = SKILL_LIST_ATTRIBUTES; a-- > 0;)
        CtxUpdateAttrib(user, a, agent);
}

} // namespace gmctlsklistctx
using namespace gmctlsklistctx;

// A valid attribute wins over a title: attribute 3 with title 5 gives 3. Without one, titles 0 and
// 47 give 52 and 99, which keeps 51 free for neither.
uint32_t SkillListAttribGroupCode(uint32_t attribute, uint32_t title) {
    if (attribute < SKILL_LIST_ATTRIBUTES)
        return attribute;
    if (title < SKILL_LIST_TITLES)
        return CTX_TITLE_CODE_BASE + title;
    return CTX_NO_ATTRIB_CODE;
}

bool SkillListIsAttribCode(uint32_t groupCode) {
    return groupCode < SKILL_LIST_ATTRIBUTES;
}

uint32_t SkillListDefaultState(uint32_t prefType, uint32_t sortMethod, uint32_t groupCode) {
    return prefType == SKILL_LIST_PREF_DECK_BUILDER && sortMethod == SKILL_LIST_SORT_ATTRIBUTE &&
                   SkillListIsAttribCode(groupCode)
               ? 0
               : 1;
}

void SkillListAttribChanged(uint32_t agent, uint32_t attribute) {
    const uint32_t user = CtxUserOf(agent);
    if (user == CTX_NO_USER)
        return;
    // Must precede the update, which uses the attribute as a bit index.
    if (attribute >= SKILL_LIST_ATTRIBUTES) {
        LogMsg(LOG_ERROR, "Skill lists: attribute %u of agent %u not below %u", attribute, agent,
               SKILL_LIST_ATTRIBUTES);
        return;
    }
    CtxUpdateAttrib(user, attribute, agent);
}

void SkillListPartyChanged(const UiMsgPartyHenchmanAdded* notice) {
    if (!notice || !notice->henchman)
        return;
    // Entries of other players are skipped. An own henchman who is not an active hero drops out
    // later, in CtxUserOf.
    if (notice->henchman->owner == CtxProcs().PlayerId())
        CtxUpdateAgent(notice->henchman->agent);
}

void SkillListResetContext() {
    for (CtxUser& u : s_ctxContext.users)
        u.Clear();
}

// Can be called repeatedly: attributes whose bit already matches the level stay silent, and manual
// toggles survive.
void SkillListRefresh() {
    const SkillListContextProcs& p = CtxProcs();
    if (const uint32_t controlled = p.ControlledAgent())
        CtxUpdateAgent(controlled);
    for (uint32_t i = 0;; ++i) {
        const CharCliActiveHero* hero = p.HeroEnum(i);
        if (!hero)
            break;
        CtxUpdateAgent(hero->agent);
    }
}

uint32_t SkillListGetGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod,
                                uint32_t groupCode) {
    // No agent and no owner are ordinary cases, so they are answered before CtxKeyValid can log an
    // error.
    if (!agent || prefType == SKILL_LIST_PREF_NONE || !CtxKeyValid(prefType, sortMethod))
        return 1;
    const uint32_t user = CtxUserOf(agent);
    if (user == CTX_NO_USER)
        return 1;
    const CtxKey key{prefType, sortMethod, groupCode};
    if (const CtxRecord* r = CtxFind(s_ctxContext.users[user], key, HashKey96(&key)))
        return r->state;
    return SkillListDefaultState(prefType, sortMethod, groupCode);
}

void SkillListToggleGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod,
                               uint32_t groupCode) {
    if (!agent || prefType == SKILL_LIST_PREF_NONE || !CtxKeyValid(prefType, sortMethod))
        return;
    const uint32_t user = CtxUserOf(agent);
    if (user == CTX_NO_USER)
        return;
    CtxUser& u = s_ctxContext.users[user];
    const CtxKey key{prefType, sortMethod, groupCode};
    const uint32_t hash = HashKey96(&key);
    CtxRecord* r = CtxFind(u, key, hash);
    // Starting from the default makes the first toggle flip what SkillListGetGroupState has been
    // answering. The record stays even when a second toggle brings it back to the default, and the
    // attribute bit is left alone.
    if (!r) {
        r = new CtxRecord{{}, key, SkillListDefaultState(prefType, sortMethod, groupCode)};
        u.records.Add(r, hash);
    }
    r->state = r->state ? 0 : 1;
    CtxAnnounce(agent, key, r->state);
}

void SkillListContextInstall(const SkillListContextProcs* procs) {
    s_ctxProcs.Install(procs);
}

uint32_t SkillListContextRecordCount(uint32_t agent) {
    const uint32_t user = CtxUserOf(agent);
    if (user == CTX_NO_USER)
        return 0;
    uint32_t n = 0;
    const CHashTable<CtxRecord>& table = s_ctxContext.users[user].records;
    for (const CtxRecord* r = table.Head(); r; r = table.Next(r))
        ++n;
    return n;
}
