/*
 * Keeps each hero record reachable in two ways inside the game-screen context: a list sorted by
 * hero id, and a slot table holding the id in each slot. A lookup by slot reads the table and then
 * searches the list, so an add or a removal has to change both. A slot stays put while its hero is
 * recorded; the roster index is the hero's number among the local player's heroes and shifts when
 * an earlier one leaves. Retitle messages go out after the new numbers are stored.
 */
#include "ui/game/agents/gmherocommander.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"

namespace gmherocommander {

constexpr uint32_t OWN_PARTY = 0;
// Window preferences of the seven commander windows.
constexpr uint32_t WINDOW_PREFS[DLG_AGENT_COMMANDERS] = {51, 52, 53, 94, 95, 96, 97};

uint32_t DefPartyHeroCount() {
    return PartyCliGetHenchmanCount(OWN_PARTY);
}
const PartyHenchman* DefPartyHero(uint32_t n) {
    return PartyCliGetHenchman(OWN_PARTY, n);
}
uint32_t DefHeroAgent(uint32_t hero) {
    const CharCliHeroData* data = CharCliHeroGetData(hero);
    return data ? data->agent : 0;
}
uint32_t DefHeroOfAgent(uint32_t agent) {
    const CharCliActiveHero* active = agent ? CharCliHeroFindByAgent(agent) : nullptr;
    return active ? active->hero : 0;
}
// The value is an agent for the retitle message and a hero id for the others, so the two payload
// structs must not be swapped. Both live on this stack frame and end with the call.
void DefBroadcast(uint32_t msg, uint32_t value) {
    if (msg == UI_MSG_HERO_COMMANDER_RETITLE) {
        UiMsgHeroCommanderRetitle retitle = {.agent = value};
        FrameBroadcastMsg(msg, &retitle, nullptr);
        return;
    }
    UiMsgHeroCommander commander = {.hero = value};
    FrameBroadcastMsg(msg, &commander, nullptr);
}

constexpr GmHeroCommanderProcs s_defaults = {
    .localPlayer = MissionCliGetPlayerId,
    .partyHeroCount = DefPartyHeroCount,
    .partyHero = DefPartyHero,
    .windowVisible = PrefGetWindowVisible,
    .heroAgent = DefHeroAgent,
    .heroOfAgent = DefHeroOfAgent,
    .broadcast = DefBroadcast,
};
constinit CUpcall<GmHeroCommanderProcs> s_procs(&s_defaults);

const GmHeroCommanderProcs& Svc() {
    return s_procs.Get();
}

// First record whose hero id is not below the given one.
unsigned LowerBound(const CArray<GmHeroCommander>& list, uint32_t hero) {
    // Halves the range until both ends meet. With ids 5, 10, 20 and hero 12 the result is 2, which
    // is also where 12 has to be inserted; an id above them all gives Count().
    unsigned lo = 0, hi = list.Count();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (list[mid].heroId < hero)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The local player's heroes of the party's hero list, in list order; the party list comes from
// the server, so more than seven are logged and dropped.
struct Roster {
    uint32_t heroes[DLG_AGENT_COMMANDERS];
    uint32_t count = 0;
};
Roster CollectRoster() {
    Roster roster;
    const uint32_t local = Svc().localPlayer();
    const uint32_t entries = Svc().partyHeroCount();
    for (uint32_t n = 0; n < entries; ++n) {
        const PartyHenchman* entry = Svc().partyHero(n);
        // Skipped entries do not advance roster.count, so the numbers have no gaps: with local
        // player 5, the owner and hero pairs (6,3), (5,9), (6,4), (5,7) give 9 number 0 and 7
        // number 1.
        if (!entry || entry->owner != local || entry->a == GM_HERO_COMMANDER_NONE)
            continue;
        if (roster.count == DLG_AGENT_COMMANDERS) {
            LogMsg(LOG_ERROR, "Hero commanders: hero %u beyond seven in the party ignored",
                   unsigned(entry->a));
            continue;
        }
        roster.heroes[roster.count++] = entry->a;
    }
    return roster;
}

int32_t RosterIndexOf(uint32_t hero) {
    const Roster roster = CollectRoster();
    for (uint32_t i = 0; i < roster.count; ++i)
        if (roster.heroes[i] == hero)
            return int32_t(i);
    return -1;
}

// Tells the windows of renumbered heroes to show their new numbers.
void Retitle(const uint32_t* heroes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t agent = Svc().heroAgent(heroes[i]);
        // The retitle message carries an agent and no hero id, so a hero without an agent cannot
        // be announced and is logged instead.
        if (agent)
            Svc().broadcast(UI_MSG_HERO_COMMANDER_RETITLE, agent);
        else
            LogMsg(LOG_ERROR, "Hero commanders: renumbered hero %u has no agent",
                   unsigned(heroes[i]));
    }
}

// The index is a position in the sorted list, not a slot. The slot is read before the record goes,
// and the records behind it move down by one.
void RemoveAt(GmContext* c, unsigned index) {
    const uint32_t slot = c->heroCommanders[index].slotIndex;
    if (slot < DLG_AGENT_COMMANDERS)
        c->heroCommanderSlot[slot] = GM_HERO_COMMANDER_NONE;
    c->heroCommanders.RemoveAt(index);
}

} // namespace gmherocommander


void GmHeroCommanderInstall(const GmHeroCommanderProcs* procs) {
    gmherocommander::s_procs.Install(procs);
}

uint32_t GmHeroCommanderWindowPref(uint32_t slot) {
    return slot < DLG_AGENT_COMMANDERS ? gmherocommander::WINDOW_PREFS[slot] : 0;
}

// The pointer leads into the list itself, so adding or removing a hero may leave it on another
// record or on freed memory. Look the hero up again afterwards.
GmHeroCommander* GmHeroCommanderFindByHero(uint32_t hero) {
    GmContext* c = GmContextGet();
    if (hero == GM_HERO_COMMANDER_NONE)
        return nullptr;
    const unsigned index = gmherocommander::LowerBound(c->heroCommanders, hero);
    if (index < c->heroCommanders.Count() && c->heroCommanders[index].heroId == hero)
        return &c->heroCommanders[index];
    return nullptr;
}

GmHeroCommander* GmHeroCommanderGet(uint32_t slot) {
    GmContext* c = GmContextGet();
    if (slot >= DLG_AGENT_COMMANDERS || c->heroCommanderSlot[slot] == GM_HERO_COMMANDER_NONE)
        return nullptr;
    return GmHeroCommanderFindByHero(c->heroCommanderSlot[slot]);
}

// Start with 0 and pass the same variable back. With slots 1 and 3 occupied the calls return slot
// 1 leaving 2, slot 3 leaving 4, then null leaving DLG_AGENT_COMMANDERS.
GmHeroCommander* GmHeroCommanderEnum(uint32_t* index) {
    while (*index < DLG_AGENT_COMMANDERS) {
        GmHeroCommander* record = GmHeroCommanderGet((*index)++);
        if (record)
            return record;
    }
    return nullptr;
}

GmHeroCommander* GmHeroCommanderAdd(uint32_t hero) {
    GmContext* c = GmContextGet();
    if (hero == GM_HERO_COMMANDER_NONE)
        return nullptr;
    if (GmHeroCommander* existing = GmHeroCommanderFindByHero(hero))
        return existing;
    uint32_t slot = 0;
    while (slot < DLG_AGENT_COMMANDERS && c->heroCommanderSlot[slot] != GM_HERO_COMMANDER_NONE)
        ++slot;
    if (slot == DLG_AGENT_COMMANDERS) {
        LogMsg(LOG_ERROR, "Hero commanders: no free slot for hero %u", unsigned(hero));
        return nullptr;
    }
    // Slot and list position are independent: adding 30 and then 10 gives them slots 0 and 1,
    // while the list reads 10, 30. The roster index stays -1 until a caller numbers the record.
    c->heroCommanderSlot[slot] = hero;
    const unsigned index = gmherocommander::LowerBound(c->heroCommanders, hero);
    c->heroCommanders.InsertAt(index, GmHeroCommander{-1, slot, hero});
    return &c->heroCommanders[index];
}

GmHeroCommander* GmHeroCommanderAddFromParty(uint32_t hero) {
    GmHeroCommander* record = GmHeroCommanderAdd(hero);
    if (!record)
        return nullptr;
    record->rosterIndex = gmherocommander::RosterIndexOf(hero);
    if (record->rosterIndex < 0)
        LogMsg(LOG_ERROR, "Hero commanders: hero %u is not among the party's heroes",
               unsigned(hero));
    return record;
}

void GmHeroCommanderRefresh() {
    GmContext* c = GmContextGet();
    const gmherocommander::Roster roster = gmherocommander::CollectRoster();
    // Leavers go first so that their slots are free for newcomers below. The walk runs backwards
    // because RemoveAt shifts the later records.
    for (unsigned i = c->heroCommanders.Count(); i-- > 0;) {
        bool listed = false;
        for (uint32_t r = 0; r < roster.count; ++r)
            listed = listed || roster.heroes[r] == c->heroCommanders[i].heroId;
        if (!listed)
            gmherocommander::RemoveAt(c, i);
    }
    uint32_t renumbered[DLG_AGENT_COMMANDERS];
    uint32_t count = 0;
    for (uint32_t r = 0; r < roster.count; ++r) {
        const GmHeroCommander* kept = GmHeroCommanderFindByHero(roster.heroes[r]);
        // Taken before the index is overwritten below, since both lookups lead to the same hero's
        // record. A newcomer has no old number and is not retitled; a kept hero that had -1 is.
        const int32_t was = kept ? kept->rosterIndex : -1;
        GmHeroCommander* record = GmHeroCommanderAdd(roster.heroes[r]);
        if (!record)
            continue;
        record->rosterIndex = int32_t(r);
        if (kept && was != int32_t(r) && count < DLG_AGENT_COMMANDERS)
            renumbered[count++] = roster.heroes[r];
        const uint32_t slot = record->slotIndex;
        // The preference belongs to the slot, not the hero, and the open message is repeated at
        // each refresh while it is set.
        if (gmherocommander::Svc().windowVisible(GmHeroCommanderWindowPref(slot)))
            gmherocommander::Svc().broadcast(UI_MSG_HERO_COMMANDER_OPEN, roster.heroes[r]);
    }
    gmherocommander::Retitle(renumbered, count);
}

void GmHeroCommanderRemove(uint32_t hero) {
    GmContext* c = GmContextGet();
    if (hero == GM_HERO_COMMANDER_NONE)
        return;
    const unsigned index = gmherocommander::LowerBound(c->heroCommanders, hero);
    if (index >= c->heroCommanders.Count() || c->heroCommanders[index].heroId != hero)
        return;
    const int32_t removed = c->heroCommanders[index].rosterIndex;
    gmherocommander::RemoveAt(c, index);
    // A hero that had no number leaves the others' numbers as they are.
    if (removed < 0)
        return;
    // Renumbering first and broadcasting after: a window that retitles reads the new numbers.
    uint32_t renumbered[DLG_AGENT_COMMANDERS];
    uint32_t count = 0;
    for (unsigned i = 0; i < c->heroCommanders.Count(); ++i) {
        GmHeroCommander& record = c->heroCommanders[i];
        // Closes the gap: numbers 0, 1, 2 without 0 become 0, 1. Unnumbered records hold -1 and
        // are never above the removed number.
        if (record.rosterIndex > removed) {
            --record.rosterIndex;
            if (count < DLG_AGENT_COMMANDERS)
                renumbered[count++] = record.heroId;
        }
    }
    gmherocommander::Retitle(renumbered, count);
}

bool GmHeroCommanderGetHero(uint32_t slot, uint32_t* hero) {
    const GmHeroCommander* record = GmHeroCommanderGet(slot);
    if (!record)
        return false;
    *hero = record->heroId;
    return true;
}

bool GmHeroCommanderSlotOfAgent(uint32_t agent, uint32_t* slot) {
    // An agent that is no hero maps to id 0, which the lookup turns into null.
    const GmHeroCommander* record = GmHeroCommanderFindByHero(gmherocommander::Svc().heroOfAgent(agent));
    if (!record)
        return false;
    *slot = record->slotIndex;
    return true;
}
