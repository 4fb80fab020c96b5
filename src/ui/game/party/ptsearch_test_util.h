// Fixture of the party search tests: fake listings, heroes and henchmen behind the search
// window's services, on top of the party windows' fake party.
#pragma once

#include "ui/game/screen/gmcontext.h"
#include "ui/game/party/pt_test_util.h"
#include "ui/game/party/ptsearch.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pssearchtest {

// State that the fake services below read, together with the log they write. A test fills the
// fields directly, and since SetUp replaces the whole object, no listing, preference or logged
// call reaches the next test.
struct FakeSearch {
    std::map<uint32_t, PartySearchEntry> listings;
    uint32_t own = 0;
    std::set<uint32_t> bitA, bitB;
    uint32_t maxPlayers = 8;
    int32_t district = 1, language = 0;
    uint32_t territory = 0;
    std::vector<CharCliHeroData> pool;
    std::vector<CharCliActiveHero> active;
    std::vector<uint32_t> henchmen; // available in the outpost
    std::set<uint32_t> prefs;       // set flag preferences
    // One line of text per logged request, in the order made, such as "addHero 5". Lookups leave
    // no trace here, so a test can compare the whole list.
    std::vector<std::string> calls;
};
inline FakeSearch s_search;

inline void Call(const std::string& call) {
    s_search.calls.push_back(call);
}

// Requests are only logged, with setPrefFlag the one that also changes state. A test that needs
// the effect of a request, such as a hero becoming active, has to edit s_search and send the
// broadcast itself.
inline const PtSearchSvcProcs s_fakeSearchSvc = {
    .listing = [](uint32_t id) -> const PartySearchEntry* {
        const auto it = s_search.listings.find(id);
        return it == s_search.listings.end() ? nullptr : &it->second;
    },
    .enumListings = [](uint32_t* cursor) -> const PartySearchEntry* {
        // The cursor holds the lowest id not yet visited. With listings 3 and 7 and a cursor of 0,
        // the calls return 3 (cursor 4), then 7 (cursor 8), then null.
        const auto it = s_search.listings.lower_bound(*cursor);
        if (it == s_search.listings.end())
            return nullptr;
        *cursor = it->first + 1;
        return &it->second;
    },
    .ownListing = [] { return s_search.own; },
    .bitA = [](uint32_t id) { return s_search.bitA.count(id) != 0; },
    .bitB = [](uint32_t id) { return s_search.bitB.count(id) != 0; },
    .post =
        [](uint32_t category, const char16_t* text, uint32_t reference) {
            std::string t;
            // Null text is logged as ''. The cast keeps one byte per character, so only ASCII text
            // can be compared in the log.
            for (const char16_t* c = text; c && *c; ++c)
                t += char(*c);
            Call("post " + std::to_string(category) + " '" + t + "' " + std::to_string(reference));
        },
    .removeOwn = [] { Call("removeOwn"); },
    .askOrAccept = [](uint32_t id) { Call("askOrAccept " + std::to_string(id)); },
    .declineOrCancel = [](uint32_t id) { Call("declineOrCancel " + std::to_string(id)); },
    .setCategory = [](uint32_t category) { Call("setCategory " + std::to_string(category)); },
    .addHenchman = [](uint32_t agent) { Call("addHenchman " + std::to_string(agent)); },
    .maxPlayers = [] { return s_search.maxPlayers; },
    .district = [] { return s_search.district; },
    .language = [] { return s_search.language; },
    .territory = [] { return s_search.territory; },
    .heroPoolAt = [](uint32_t i) -> const CharCliHeroData* {
        // Null past the end is what stops callers that count the index up from 0.
        return i < s_search.pool.size() ? &s_search.pool[i] : nullptr;
    },
    .heroData = [](uint32_t hero) -> const CharCliHeroData* {
        for (const CharCliHeroData& d : s_search.pool)
            if (d.hero == hero)
                return &d;
        return nullptr;
    },
    .activeHeroAt = [](uint32_t i) -> const CharCliActiveHero* {
        return i < s_search.active.size() ? &s_search.active[i] : nullptr;
    },
    .henchmanEnum =
        [](uint32_t* index) {
            // A result of 0 ends the enumeration, so a 0 placed in henchmen would hide the entries
            // after it.
            return *index < s_search.henchmen.size() ? s_search.henchmen[(*index)++] : 0u;
        },
    .addHero = [](uint32_t hero) { Call("addHero " + std::to_string(hero)); },
    .removeHero = [](uint32_t hero) { Call("removeHero " + std::to_string(hero)); },
    .agentName = [](uint32_t) -> const char16_t* { return nullptr; },
    .heroNameText = [](uint32_t hero) { return 70000 + hero; },
    .playerName = [](uint32_t) -> const char16_t* { return nullptr; },
    .professionText = [](uint32_t, uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .agentProfessionText = [](uint32_t) -> const char16_t* { return nullptr; },
    .languageName = [](uint32_t language, bool) { return 60000 + language; },
    .prefFlag = [](uint32_t pref) { return s_search.prefs.count(pref) != 0; },
    .setPrefFlag =
        [](uint32_t pref, bool value) {
            // The set changes before the call is logged, and clearing a flag that was not set is
            // harmless but still logged.
            if (value)
                s_search.prefs.insert(pref);
            else
                s_search.prefs.erase(pref);
            Call("pref " + std::to_string(pref) + " " + std::to_string(value ? 1 : 0));
        },
    .chatFilterLevel = [] { return 0u; },
    .filterText = [](char16_t*, uint32_t) {},
};

// A listing: {id, category, language, members, order}, in the district of the fake mission.
inline PartySearchEntry Listing(uint32_t id, uint32_t category, uint32_t language = 0,
                                uint32_t members = 1, uint32_t order = 0,
                                const char16_t* description = u"") {
    PartySearchEntry e{};
    e.index = id;
    e.e = category;
    e.a = 1;
    e.b = language;
    e.c = members;
    e.j = order;
    // Copies at most 31 characters; what follows them stays zero from the initialisation above.
    // The description must not be null.
    for (uint32_t i = 0; description[i] && i + 1 < 32; ++i)
        e.name[i] = description[i];
    e.name2[0] = u'A';
    return e;
}

// The hero's name stays empty, so an entry built from it shows the text id from heroNameText,
// 70005 for hero 5. The primary value decides where the hero list places it.
inline CharCliHeroData Hero(uint32_t hero, uint32_t primary = 1, uint32_t agent = 0) {
    CharCliHeroData d{};
    d.hero = hero;
    d.value1 = primary;
    d.agent = agent;
    return d;
}
inline CharCliActiveHero Active(uint32_t hero, uint32_t agent) {
    CharCliActiveHero a{};
    a.hero = hero;
    a.agent = agent;
    return a;
}

// Lets a pointer travel as one of the words given to Broadcast.
inline uintptr_t W(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

class SearchTest : public pttest::PartyTest {
  protected:
    // The state is reset before the table is installed and the context is created, so whatever the
    // context asks for already gets fresh fakes.
    void SetUp() override {
        PartyTest::SetUp();
        s_search = FakeSearch{};
        PtSearchSvcInstall(&s_fakeSearchSvc);
        GmContextCreate();
    }
    // Undoes SetUp in reverse: the context goes first, while the fake services are still
    // installed.
    void TearDown() override {
        GmContextDestroy();
        PtSearchSvcInstall(nullptr);
        PartyTest::TearDown();
    }
    // Stores first and broadcasts the stored copy, so the payload is the same record that the
    // listing service returns. An entry with a known index replaces the old one.
    static void Add(const PartySearchEntry& e) {
        s_search.listings[e.index] = e;
        FrameBroadcastMsg(PT_SEARCH_MSG_ADDED, &s_search.listings[e.index], nullptr);
    }
    // The words belong to this call, so a receiver that needs them later must copy them.
    static void Broadcast(uint32_t msg, std::vector<uintptr_t> words) {
        FrameBroadcastMsg(msg, words.data(), nullptr);
    }
};

} // namespace pssearchtest
