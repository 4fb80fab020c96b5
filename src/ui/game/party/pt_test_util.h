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

struct FakeParty {
    uint32_t mapKind = PT_MAP_GAME;
    bool observing = false;
    uint32_t missionType = 0;
    uint32_t missionFlags = 0;
    uint32_t ownPlayer = 18;
    uint32_t maxSize = 8;
    uint32_t ownPartyId = 5;
    uint32_t color = 0;
    uint32_t heroes = 0;
    uint32_t added = 0;
    bool leads = false;
    bool mode = false;
    bool locked = false;
    uint32_t random = 0;
    std::vector<PartyPlayer> players;
    std::vector<uint32_t> henchmen;
    std::vector<uint32_t> team;
    std::vector<uint32_t> incoming, outgoing;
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

inline void Call(const char* name, uint32_t id) {
    s_party.calls.push_back(std::string(name) + " " + std::to_string(id));
}

inline const PtSvcProcs s_fakeSvc = {
    [] { return s_party.mapKind; },
    [] { return s_party.observing; },
    [] { return s_party.missionType; },
    [] { return s_party.missionFlags; },
    [] { return s_party.ownPlayer; },
    [] { return s_party.maxSize; },
    [](uint32_t party) -> const char16_t* {
        const auto it = s_party.partyNames.find(party);
        return it == s_party.partyNames.end() ? nullptr : it->second.c_str();
    },
    [](uint32_t) { return s_party.infoValue; },
    [](uint32_t) { return s_party.color; },
    [](uint32_t id) { return 0xFF000000u | id; },
    [] { return s_party.random; },
    [] { return s_party.ownPartyId; },
    [](uint32_t party) { return party ? 0u : uint32_t(s_party.players.size()); },
    [](uint32_t party, uint32_t n) -> const PartyPlayer* {
        return !party && n < s_party.players.size() ? &s_party.players[n] : nullptr;
    },
    [](uint32_t party) { return party ? 0u : s_party.heroes; },
    [](uint32_t party) { return party ? 0u : uint32_t(s_party.henchmen.size()); },
    [](uint32_t party, uint32_t n) -> const uint32_t* {
        return !party && n < s_party.henchmen.size() ? &s_party.henchmen[n] : nullptr;
    },
    [](uint32_t party) { return party ? 0u : s_party.added; },
    [](uint32_t party, uint32_t n) -> const uint32_t* {
        return !party && n < s_party.team.size() ? &s_party.team[n] : nullptr;
    },
    [](bool incoming, uint32_t* ids, uint32_t max) {
        const std::vector<uint32_t>& list = incoming ? s_party.incoming : s_party.outgoing;
        uint32_t n = 0;
        for (; n < list.size() && n < max; ++n)
            ids[n] = list[n];
        return n;
    },
    [] { return s_party.leads; },
    [] { return s_party.mode; },
    [] { return s_party.locked; },
    [](uint32_t) { return false; },
    [](uint32_t agent) { Call("removeHenchman", agent); },
    [](uint32_t player) { Call("removePlayer", player); },
    [](uint32_t party) { Call("cancelInvite", party); },
    [] { Call("leave", 0); },
    [](uint32_t value) { Call("setMode", value); },
    [] { Call("acceptRedirect", 0); },
    [](uint32_t agent) {
        if (!s_party.heroRecords.count(agent))
            return false;
        Call("removeHero", agent);
        return true;
    },
    [] { Call("removeAllHeroes", 0); },
    [](uint32_t agent) { return s_party.pets.count(agent) != 0; },
    [](uint32_t) { return s_party.display; },
    []() -> const char16_t* { return s_party.hotkey; },
    [](uint32_t agent) {
        const auto it = s_party.agentPlayers.find(agent);
        return it == s_party.agentPlayers.end() ? 0u : it->second;
    },
    [](uint32_t agent) { return s_party.invitableAgents.count(agent) != 0; },
    [](uint32_t player) {
        for (const PartyPlayer& p : s_party.players)
            if (p.playerId == player)
                return true;
        return false;
    },
    [](uint32_t player) { return s_party.invitedPlayers.count(player) != 0; },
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
inline std::vector<EntryLog> s_entries;
inline int FakeEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == ROSTER_ENTRY_MSG_SELECT && p1) {
        const auto* s = static_cast<const PtSelection*>(p1);
        s_entries.push_back({FrameGetCode(hdr->frameId), s->hasSelection});
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_MEASURE && p1) {
        *static_cast<const FrameMsgMeasure*>(p1)->result = Coord2f{10, 20};
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
inline const PtPartProcs s_fakeParts = {FakeEntryProc, FakeEntryProc, FakeEntryProc,
                                        FakeEntryProc, nullptr,       nullptr};

// Sends one of the frame system's own messages, which FrameSendMsg refuses.
inline int SendFrameMsg(uint32_t frameId, uint32_t msgId, void* p1, void* p2) {
    return IFrameSend(IFrameFromId(frameId), msgId, p1, p2);
}

class PartyTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_party = FakeParty{};
        s_entries.clear();
        PtSvcInstall(&s_fakeSvc);
        PtPartsInstall(&s_fakeParts);
    }
    void TearDown() override {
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
