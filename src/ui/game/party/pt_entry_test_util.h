// Fixture of the roster entry tests: the party fixture plus fake member services (heroes by
// party, pets, targets, names) and a spy that records the UI messages the entries broadcast
// and answers the commander windows' queries.
#pragma once

#include "ui/game/agents/gmpetcommander.h"
#include "ui/game/party/pt_test_util.h"
#include "ui/game/party/ptentrysvc.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ptentrytest {

// State behind the fake entry services. Tests write it directly and the services read it at each
// call, so a change takes effect at once; requests are only appended to the vectors and alter
// nothing else.
struct FakeMembers {
    uint32_t controlled = 0;
    uint32_t lastCaller = 0;
    std::map<uint32_t, std::vector<PartyHenchman>> heroes; // by party index
    std::map<uint32_t, std::set<uint32_t>> partyPlayers;   // by party id
    uint32_t activeHeroes = 0;
    std::vector<uint32_t> pets; // in enumeration order
    std::set<uint32_t> validAgents;
    uint32_t target = 0;
    std::vector<uint32_t> targeted, flagsSent;
    std::vector<CharCliHeroData> pool;      // the hero pool in its order
    // A hero with a record here counts as out in the world; without one the service returns null.
    std::map<uint32_t, CharCliActiveHero> out; // heroes out in the world, by hero id
    uint32_t maxActive = 7;
    std::vector<uint32_t> addRequests;
};
inline FakeMembers s_members;

// The list and pool lookups return pointers into the vectors of s_members, so a test must not
// resize those while the code under test holds one. An index past the end gives null, which is how
// callers find the end of the hero pool.
inline const PtEntryProcs s_fakeEntrySvc = {
    .controlledAgent = [] { return s_members.controlled; },
    .lastCaller = [] { return s_members.lastCaller; },
    .partyHeroCount = [](uint32_t party) { return uint32_t(s_members.heroes[party].size()); },
    .partyHero = [](uint32_t party, uint32_t n) -> const PartyHenchman* {
        // Indexing the map adds an empty list for an unknown party, so that party simply has no
        // heroes.
        auto& list = s_members.heroes[party];
        return n < list.size() ? &list[n] : nullptr;
    },
    .partyHasPlayer =
        [](uint32_t party, uint32_t player) {
            return s_members.partyPlayers[party].count(player) != 0;
        },
    .activeHeroCount = [] { return s_members.activeHeroes; },
    .petNumber =
        [](uint32_t agent) {
            // Pet numbers start at 1 so that 0 can mean no pet: with pets {50, 60}, agent 60 gives
            // 2 and agent 70 gives 0.
            for (uint32_t n = 0; n < s_members.pets.size(); ++n)
                if (s_members.pets[n] == agent)
                    return n + 1;
            return 0u;
        },
    .validAgent = [](uint32_t agent) { return s_members.validAgents.count(agent) != 0; },
    .currentTarget = [] { return s_members.target; },
    .setTarget = [](uint32_t agent) { s_members.targeted.push_back(agent); },
    .sendPlayerFlag = [](uint32_t value) { s_members.flagsSent.push_back(value); },
    .playerAgent = [](uint32_t player) { return player + 1000; },
    .playerName = [](uint32_t) -> const char16_t* { return nullptr; },
    .agentName = [](uint32_t) -> const char16_t* { return nullptr; },
    .professionText = [](uint32_t) -> const char16_t* { return nullptr; },
    .heroPoolAt = [](uint32_t n) -> const CharCliHeroData* {
        return n < s_members.pool.size() ? &s_members.pool[n] : nullptr;
    },
    .heroRecord = [](uint32_t hero) -> const CharCliActiveHero* {
        auto it = s_members.out.find(hero);
        return it == s_members.out.end() ? nullptr : &it->second;
    },
    .heroMaxActive = [] { return s_members.maxActive; },
    .heroNameText = [](uint32_t hero) { return hero + 5000; },
    .requestAddHero = [](uint32_t hero) { s_members.addRequests.push_back(hero); },
};

// UI messages seen by the spy as (message, first word); queries for agents in `open` are
// answered 1.
inline std::vector<std::pair<uint32_t, uint32_t>> s_heard;
inline std::set<uint32_t> s_openCommanders;
// Messages from 0x10000000 up that carry a parameter are recorded and end here; the rest go to the
// base procedure. Only the low 32 bits of the parameter's first word are kept.
inline int SpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= 0x10000000 && p1) {
        const auto* words = static_cast<const uintptr_t*>(p1);
        s_heard.push_back({hdr->msgId, uint32_t(words[0])});
        // Queries are recorded like other messages. For an agent that is not in s_openCommanders
        // the answer is left untouched, so the asker's initial value stands.
        if (hdr->msgId == UI_MSG_AGENT_COMMANDER_QUERY || hdr->msgId == UI_MSG_PET_COMMANDER_QUERY)
            if (const auto* q = static_cast<const GmCommanderQuery*>(p1);
                s_openCommanders.count(uint32_t(q->agentId)) && q->answer)
                *q->answer = 1;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Selections an entry reported to its parent.
inline std::vector<PtSelection> s_reported;
// Stands in for the roster as the entries' parent. The selection is copied, so it stays readable
// after the notify returns.
inline int ParentSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == ROSTER_ENTRY_NOTIFY_SELECT && n.param1)
            s_reported.push_back(*static_cast<const PtSelection*>(n.param1));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Plate messages: the selected flags, active flags and players a plate was given.
inline std::vector<std::pair<uint32_t, uint32_t>> s_plateMsgs;
// Here p1 is the value itself, not a pointer, so a 0 is recorded too. The message still goes on to
// the base procedure.
inline int PlateSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= 70 && hdr->msgId <= 75)
        s_plateMsgs.push_back({hdr->msgId, uint32_t(reinterpret_cast<uintptr_t>(p1))});
    return FrameCallBaseProc(hdr, p1, p2);
}

// Adds two frames to the party fixture: m_spy, which hears the messages a test asks for through
// Listen, and m_roster, which serves as parent for the entries under test.
class EntryTest : public pttest::PartyTest {
  protected:
    void SetUp() override {
        PartyTest::SetUp();
        // The state is reset before the fakes are installed, so nothing from an earlier test can
        // be read through them.
        s_members = FakeMembers{};
        s_heard.clear();
        s_openCommanders.clear();
        s_reported.clear();
        s_plateMsgs.clear();
        PtEntryInstall(&s_fakeEntrySvc);
        m_spy = FrameCreate(m_parent, 0, 90, SpyProc, nullptr, nullptr);
        m_roster = FrameCreate(m_parent, 0, 91, ParentSpyProc, nullptr, nullptr);
        FrameSetRect(m_roster, Coord2f{0, 0}, Coord2f{300, 400});
    }
    void TearDown() override {
        // Undoes each registration made by Listen before the base fixture is torn down, as m_spy
        // belongs to its frames.
        for (uint32_t msg : m_listened)
            FrameUnregisterMsg(m_spy, msg);
        PtEntryInstall(nullptr);
        PartyTest::TearDown();
    }
    // Must be called before the action under test. Each id is remembered, so TearDown makes one
    // unregister for each register.
    void Listen(std::initializer_list<uint32_t> msgs) {
        for (uint32_t msg : msgs) {
            FrameRegisterMsg(m_spy, msg);
            m_listened.push_back(msg);
        }
    }
    // Returns the first words of the recorded messages with this id, in order of arrival; empty
    // when none was heard.
    std::vector<uint32_t> Heard(uint32_t msg) const {
        std::vector<uint32_t> out;
        for (const auto& [id, word] : s_heard)
            if (id == msg)
                out.push_back(word);
        return out;
    }
    static std::vector<uint32_t> PlateSaid(uint32_t msg) {
        std::vector<uint32_t> out;
        for (const auto& [id, value] : s_plateMsgs)
            if (id == msg)
                out.push_back(value);
        return out;
    }
    uint32_t m_spy = 0;
    uint32_t m_roster = 0;
    std::vector<uint32_t> m_listened;
};

} // namespace ptentrytest
