// Fixture of the party window tests: a fake party (players, henchmen, heroes, team agents,
// invitations and the local player's standing) behind the party windows' services, entries
// that record what they are told, and the text fixture for the frames.
#pragma once

#include "ui/controls/uictledit_test_util.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pttest {

// State behind the fake party services, with defaults for a player 18 in a party of at most 8. The
// services read it at each call, so tests can change it while windows are open.
struct FakeParty {
    uint32_t mapKind = PT_MAP_GAME;
    bool observing = false;
    uint32_t missionType = 0;
    uint32_t missionFlags = 0;
    uint32_t ownPlayer = 18;
    uint32_t maxSize = 8;
    // Separate from the index 0 by which the member services below know the player's own party:
    // asking them for the players of party 5 gives none.
    uint32_t ownPartyId = 5;
    uint32_t color = 0;
    uint32_t heroes = 0;
    uint32_t added = 0;
    bool leads = false;
    bool mode = false;
    bool locked = false;
    // The value each random draw returns, which makes choices repeatable.
    uint32_t random = 0;
    std::vector<PartyPlayer> players;
    std::vector<uint32_t> henchmen;
    std::vector<uint32_t> team;
    std::vector<uint32_t> incoming, outgoing;
    // An agent in heroRecords is one that removeHero accepts.
    std::set<uint32_t> pets, heroRecords;
    uint32_t display = 0;
    const char16_t* hotkey = nullptr;              // the party window key's text
    std::map<uint32_t, std::u16string> partyNames; // coded, by party
    uint32_t infoValue = 0;
    std::map<uint32_t, uint32_t> agentPlayers; // agent -> player
    std::set<uint32_t> invitableAgents, invitedPlayers;
    std::vector<std::string> calls; // the requests made, as "name id"
};
inline FakeParty s_party;

// Logs a request as text, such as "removePlayer 18". The fake party itself stays as it was, so a
// test that needs the member gone must take it out of s_party.
inline void Call(const char* name, uint32_t id) {
    s_party.calls.push_back(std::string(name) + " " + std::to_string(id));
}

// Member lists exist only for party 0; another index gives a count of 0 and null members. Pointers
// returned for names, players and agents lead into s_party and hold until the container behind
// them changes.
inline const PtSvcProcs s_fakeSvc = {
    .mapKind = [] { return s_party.mapKind; },
    .observing = [] { return s_party.observing; },
    .missionType = [] { return s_party.missionType; },
    .missionFlags = [] { return s_party.missionFlags; },
    .ownPlayerId = [] { return s_party.ownPlayer; },
    .maxPartySize = [] { return s_party.maxSize; },
    .partyName = [](uint32_t party) -> const char16_t* {
        const auto it = s_party.partyNames.find(party);
        return it == s_party.partyNames.end() ? nullptr : it->second.c_str();
    },
    .partyInfoValue = [](uint32_t) { return s_party.infoValue; },
    .partyColor = [](uint32_t) { return s_party.color; },
    .teamPrimaryColor = [](uint32_t id) { return 0xFF000000u | id; },
    .random = [] { return s_party.random; },
    .ownPartyId = [] { return s_party.ownPartyId; },
    .playerCount = [](uint32_t party) { return party ? 0u : uint32_t(s_party.players.size()); },
    .player = [](uint32_t party, uint32_t n) -> const PartyPlayer* {
        return !party && n < s_party.players.size() ? &s_party.players[n] : nullptr;
    },
    .heroCount = [](uint32_t party) { return party ? 0u : s_party.heroes; },
    .henchmanCount = [](uint32_t party) { return party ? 0u : uint32_t(s_party.henchmen.size()); },
    .henchmanAgent = [](uint32_t party, uint32_t n) -> const uint32_t* {
        return !party && n < s_party.henchmen.size() ? &s_party.henchmen[n] : nullptr;
    },
    .addedCount = [](uint32_t party) { return party ? 0u : s_party.added; },
    .teamAgent = [](uint32_t party, uint32_t n) -> const uint32_t* {
        return !party && n < s_party.team.size() ? &s_party.team[n] : nullptr;
    },
    .invites =
        [](bool incoming, uint32_t* ids, uint32_t max) {
            const std::vector<uint32_t>& list = incoming ? s_party.incoming : s_party.outgoing;
            // Copies no more ids than the caller has room for and returns the number written: five
            // invitations with a max of 3 give 3.
            uint32_t n = 0;
            for (; n < list.size() && n < max; ++n)
                ids[n] = list[n];
            return n;
        },
    .leads = [] { return s_party.leads; },
    .modeFlag = [] { return s_party.mode; },
    .membershipLocked = [] { return s_party.locked; },
    .playerFlagSet = [](uint32_t) { return false; },
    .removeHenchman = [](uint32_t agent) { Call("removeHenchman", agent); },
    .removePlayer = [](uint32_t player) { Call("removePlayer", player); },
    .cancelInvite = [](uint32_t party) { Call("cancelInvite", party); },
    .leave = [] { Call("leave", 0); },
    .setMode = [](uint32_t value) { Call("setMode", value); },
    .acceptRedirect = [] { Call("acceptRedirect", 0); },
    .removeHero =
        [](uint32_t agent) {
            // Without a hero record the request is refused and not logged, so a test can tell the
            // two outcomes apart by the log as well as by the result.
            if (!s_party.heroRecords.count(agent))
                return false;
            Call("removeHero", agent);
            return true;
        },
    .removeAllHeroes = [] { Call("removeAllHeroes", 0); },
    .isPet = [](uint32_t agent) { return s_party.pets.count(agent) != 0; },
    .displayFlags = [](uint32_t) { return s_party.display; },
    .hotkeyText = []() -> const char16_t* { return s_party.hotkey; },
    .agentPlayer =
        [](uint32_t agent) {
            const auto it = s_party.agentPlayers.find(agent);
            // 0 stands for an agent without a player.
            return it == s_party.agentPlayers.end() ? 0u : it->second;
        },
    .agentInvitable = [](uint32_t agent) { return s_party.invitableAgents.count(agent) != 0; },
    .playerInOwnParty =
        [](uint32_t player) {
            // Searches the same player list that the count and lookup services use, so membership
            // cannot disagree with them.
            for (const PartyPlayer& p : s_party.players)
                if (p.playerId == player)
                    return true;
            return false;
        },
    .playerInvited = [](uint32_t player) { return s_party.invitedPlayers.count(player) != 0; },
    .henchmanInOwnParty =
        [](uint32_t agent) {
            return std::find(s_party.henchmen.begin(), s_party.henchmen.end(), agent) !=
                   s_party.henchmen.end();
        },
};

// An entry: it keeps its create value's id and whether the roster told it it is selected.
struct EntryLog {
    uint32_t code;
    uint32_t selected; // the last flag it was told
};
// Grows by one record for each select message and is not updated in place: an entry told 1 and
// then 0 appears twice, and its latest state is the later record.
inline std::vector<EntryLog> s_entries;
// Answers the select and measure messages itself and leaves the rest to the base procedure.
inline int FakeEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == ROSTER_ENTRY_MSG_SELECT && p1) {
        const auto* s = static_cast<const PtSelection*>(p1);
        // The frame's code identifies the entry, so the log can be compared with the codes the
        // roster gave its children.
        s_entries.push_back({FrameGetCode(hdr->frameId), s->hasSelection});
        return 1;
    }
    // A fixed size of 10 by 20, whatever space is offered, keeps the layout sums simple: three
    // entries have 60 of height between them.
    if (hdr->msgId == FRAME_MSG_MEASURE && p1) {
        *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{10, 20};
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
// The four kinds of entry share one procedure, so only their codes tell them apart in the log.
// There is no formation or observe part.
inline const PtPartProcs s_fakeParts = {
    .playerEntry = FakeEntryProc,
    .henchmanEntry = FakeEntryProc,
    .inviteEntry = FakeEntryProc,
    .teamAgentEntry = FakeEntryProc,
    .formation = nullptr,
    .observe = nullptr,
};

// Sends one of the frame system's own messages, which FrameSendMsg refuses.
inline int SendFrameMsg(uint32_t frameId, uint32_t msgId, void* p1, void* p2) {
    return IFrameSend(IFrameFromId(frameId), msgId, p1, p2);
}

// Base of the party window tests. It puts the fake services and parts in place before a test body
// creates its windows and takes them out afterwards.
class PartyTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Fresh state for each test; s_party and s_entries are globals and would otherwise carry
        // over.
        s_party = FakeParty{};
        s_entries.clear();
        PtSvcInstall(&s_fakeSvc);
        PtPartsInstall(&s_fakeParts);
    }
    void TearDown() override {
        // Null takes the fakes out again, so that later tests outside this fixture do not meet
        // them.
        PtSvcInstall(nullptr);
        PtPartsInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Notes of one id that the test parent received.
    static std::vector<ctltest::CtlNote> Notes(uint32_t id) {
        std::vector<ctltest::CtlNote> out;
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            if (n.id == id)
                out.push_back(n);
        return out;
    }
};

} // namespace pttest
