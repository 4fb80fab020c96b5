// Fixture of the guild window tests: a guild service of the test's own (its guild, rank,
// members and the requests sent, with a switch that refuses every request at once as the real
// service does for a low rank), the player's gold, and the chat lines and sounds shown.
#pragma once

#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/guild/guwindow.h"

#include <map>
#include <string>
#include <vector>

namespace gutest {

// One request as the window sent it. A request by name leaves index at 0, one by index leaves the
// name empty, and a plain one leaves both so.
struct Sent {
    int32_t type;
    std::u16string name;
    uint32_t index;
    uint32_t txn;
    bool operator==(const Sent&) const = default;
};

// Everything the fake service answers from. A test changes a field and the next call sees it,
// since the lambdas in FakeSvc read s_guild each time and keep nothing.
struct FakeGuild {
    uint32_t ownGuild = 7;
    uint32_t loaded = 1;
    int32_t ownRank = 5;
    std::u16string ownName = u"Aldo";
    std::u16string guildName = u"Lanterns";
    std::u16string tag = u"LN";
    // Answer for the own guild and for a guild not listed in guilds; the name and tag above work
    // the same way.
    uint32_t state = 40;
    uint32_t hasHall = 4;
    uint32_t missionType = 0;
    uint32_t world = 0;
    uint32_t ranksAbove3 = 1;
    bool allianceLeader = false;
    bool allianceOthers = false;
    uint32_t gold = 5000;
    // Stands still unless a test moves it, so times worked out from it are exact.
    uint32_t clock = 1000000;
    uint32_t refuseWith = 0; // nonzero: every request is refused at once with this code
    std::map<uint32_t, GuildCliMember> members;
    // Other guilds by index, and the alliance as the service lists it (empty: the own guild
    // and, with allianceOthers, one more).
    struct Other {
        std::u16string name, tag;
        uint32_t state;
        int32_t allegiance, points;
    };
    // Holds the guilds that differ from the own one. An index missing here is answered with the
    // own guild's name, tag, state and allegiance.
    std::map<uint32_t, Other> guilds;
    std::vector<GuildCliAllianceEntry> alliance;
    uint32_t allianceLeaderGuild = 0;
    int32_t ownAllegiance = int32_t(GUILD_ALLEGIANCE_NONE);
    std::map<uint32_t, GuildCliInvite> invites; // by slot
    std::u16string announcement, author;
    std::vector<std::u16string> announcementsSent;
    std::vector<GuildCliEvent> events;
    std::vector<Sent> sent;
    std::vector<std::u16string> lines;
    std::vector<uint32_t> sounds;
};
inline FakeGuild s_guild;
// The two built-in alliance entries. They live here because the walk hands out their addresses and
// recognises the previous entry by address.
inline GuildCliAllianceEntry s_allianceOwn{}, s_allianceOther{};

// Broadcasts the refusal from inside the send call, so the window hears it before its own call has
// returned. The payload is two words, the transaction and the code; with refuseWith at 0 nothing
// is sent.
inline void Answer(uint32_t txn) {
    if (!s_guild.refuseWith)
        return;
    const uintptr_t words[] = {txn, s_guild.refuseWith};
    FrameBroadcastMsg(UI_MSG_GUILD_NOT_ALLOWED, const_cast<uintptr_t*>(words), nullptr);
}
// The type is a template argument because the table holds plain function pointers, which have no
// room for it. The request is logged before the answer, so a refused one is in the list too. The
// name must not be null, as it becomes a string.
template <int32_t type> void ByName(const char16_t* name, uint32_t txn) {
    s_guild.sent.push_back({type, name, 0, txn});
    Answer(txn);
}
template <int32_t type> void ByIndex(uint32_t index, uint32_t txn) {
    s_guild.sent.push_back({type, u"", index, txn});
    Answer(txn);
}
template <int32_t type> void Plain(uint32_t txn) {
    s_guild.sent.push_back({type, u"", 0, txn});
    Answer(txn);
}

// Gives the slots of every type in the sequence their own instances: slot 3 gets ByName<3>,
// ByIndex<3> and Plain<3>, so the log shows through which slot a request went.
template <int32_t... types>
void FillSends(GuildWindowSvcProcs* p, std::integer_sequence<int32_t, types...>) {
    ((p->SendByName[types] = ByName<types>, p->SendByIndex[types] = ByIndex<types>,
      p->SendPlain[types] = Plain<types>),
     ...);
}

inline GuildWindowSvcProcs FakeSvc() {
    // Starts from the table installed at the moment, so a slot not set below keeps its present
    // function.
    GuildWindowSvcProcs p = GuildWindowSvc();
    p.GetOwnGuildId = [] { return s_guild.ownGuild; };
    p.IsLoaded = [] { return s_guild.loaded; };
    p.GetOwnRank = [] { return s_guild.ownRank; };
    // An empty name is answered with null, which lets a test play the case of a name that is not
    // known yet.
    p.GetOwnName = []() -> const char16_t* {
        return s_guild.ownName.empty() ? nullptr : s_guild.ownName.c_str();
    };
    p.GetGuildName = [](uint32_t g) -> const char16_t* {
        auto it = s_guild.guilds.find(g);
        return it == s_guild.guilds.end() ? s_guild.guildName.c_str() : it->second.name.c_str();
    };
    p.GetGuildTag = [](uint32_t g) -> const char16_t* {
        auto it = s_guild.guilds.find(g);
        return it == s_guild.guilds.end() ? s_guild.tag.c_str() : it->second.tag.c_str();
    };
    p.GetGuildState = [](uint32_t g) {
        auto it = s_guild.guilds.find(g);
        return it == s_guild.guilds.end() ? s_guild.state : it->second.state;
    };
    p.GetTabard = [](uint32_t) -> const GuildTabard* { return nullptr; };
    p.HasHall = [](uint32_t) { return s_guild.hasHall; };
    p.GetOwnGuildGuid = []() -> const uint8_t* {
        static const uint8_t guid[GUILD_GUID_BYTES] = {1, 2, 3};
        return guid;
    };
    p.GetFactionValues = [](int32_t* a, int32_t* b) {
        *a = int32_t(GUILD_ALLEGIANCE_NONE);
        *b = 0;
    };
    p.GetGuildValue133 = p.GetGuildValue121 = p.GetGuildValue128 =
        p.GetGuildTypeCode = [](uint32_t) { return 0u; };
    p.GetMember = [](uint32_t key) -> const GuildCliMember* {
        auto it = s_guild.members.find(key);
        return it == s_guild.members.end() ? nullptr : &it->second;
    };
    // The cursor is the lowest key still to visit. With members 2 and 5 and a cursor of 0, the
    // calls return 2 (cursor 3), 5 (cursor 6) and then null. Removing a member during the walk
    // does no harm, as each call searches afresh.
    p.EnumMembers = [](uint32_t* cursor) -> const GuildCliMember* {
        auto it = s_guild.members.lower_bound(*cursor);
        if (it == s_guild.members.end())
            return nullptr;
        *cursor = it->first + 1;
        return &it->second;
    };
    p.CountRanksAbove3 = [] { return s_guild.ranksAbove3; };
    p.IsAllianceLeader = [] { return s_guild.allianceLeader; };
    // As the service: the own guild's entry, then another guild's while there is one.
    p.EnumAlliance = [](const GuildCliAllianceEntry* prev) -> const GuildCliAllianceEntry* {
        // With a list set by the test, the position comes from the distance to its first element.
        // prev must therefore point into that same vector, and the vector must not grow during a
        // walk.
        if (!s_guild.alliance.empty()) {
            const GuildCliAllianceEntry* first = s_guild.alliance.data();
            const size_t next = prev ? size_t(prev - first) + 1 : 0;
            return next < s_guild.alliance.size() ? first + next : nullptr;
        }
        // Set anew on each call, so the entries follow a changed ownGuild: for 7 the walk gives 7
        // and then, with allianceOthers, 8.
        s_allianceOwn.guildIndex = s_guild.ownGuild;
        s_allianceOther.guildIndex = s_guild.ownGuild + 1;
        if (!prev)
            return &s_allianceOwn;
        return prev == &s_allianceOwn && s_guild.allianceOthers ? &s_allianceOther : nullptr;
    };
    // One instance per transaction type, from 0 up to but not including TRANSACTIONS.
    FillSends(&p, std::make_integer_sequence<int32_t, TRANSACTIONS>{});
    p.MissionType = [] { return s_guild.missionType; };
    p.MissionWorld = [] { return s_guild.world; };
    p.IsObserver = [] { return 0u; };
    p.HomeMissionId = [] { return 0u; };
    p.MissionGet = [](uint32_t) -> const ConstMissionClientData* { return nullptr; };
    p.ItemGetGold = [] { return s_guild.gold; };
    p.DisplayCoded = [](uint32_t channel, const char16_t* coded) {
        EXPECT_EQ(channel, 10u);
        s_guild.lines.emplace_back(coded);
    };
    p.PlaySoundFile = [](uint32_t file) { s_guild.sounds.push_back(file); };
    p.TypeTextId = [](uint32_t) { return 100298u; };
    p.FactionNameText = [](uint32_t) { return 100298u; };
    p.ClockMs = [] { return s_guild.clock; };
    // Walks by slot with the same kind of cursor as EnumMembers: the next call starts one past the
    // slot returned.
    p.EnumInvites = [](uint32_t* cursor) -> const GuildCliInvite* {
        auto it = s_guild.invites.lower_bound(*cursor);
        if (it == s_guild.invites.end())
            return nullptr;
        *cursor = it->first + 1;
        return &it->second;
    };
    p.GetInvite = [](uint32_t slot) -> const GuildCliInvite* {
        auto it = s_guild.invites.find(slot);
        return it == s_guild.invites.end() ? nullptr : &it->second;
    };
    p.GetInviteCount = [](uint32_t kind) {
        uint32_t n = 0;
        for (const auto& [slot, invite] : s_guild.invites)
            n += invite.kind == kind;
        return n;
    };
    p.GetAnnouncement = [] { return s_guild.announcement.c_str(); };
    p.GetAnnouncementAuthor = [] { return s_guild.author.c_str(); };
    p.SendAnnouncement = [](const char16_t* text, uint32_t txn) {
        EXPECT_EQ(txn, 0u);
        s_guild.announcementsSent.emplace_back(text);
    };
    p.GetEvent = [](uint32_t i) -> const GuildCliEvent* {
        return i < s_guild.events.size() ? &s_guild.events[i] : nullptr;
    };
    p.GetAllianceLeader = [] { return s_guild.allianceLeaderGuild; };
    // Looks in the test's own alliance list alone. The two built-in entries are not searched, so
    // without a list each guild has rank 0.
    p.GetAllianceRank = [](uint32_t g) -> uint32_t {
        for (const GuildCliAllianceEntry& e : s_guild.alliance)
            if (e.guildIndex == g)
                return e.allianceRank;
        return 0;
    };
    p.GetAllianceGuid = [](uint32_t g) -> const uint8_t* {
        for (const GuildCliAllianceEntry& e : s_guild.alliance)
            if (e.guildIndex == g)
                return e.guid;
        return nullptr;
    };
    // A guild not listed gets the own allegiance and 0 points.
    p.GetGuildValues = [](uint32_t g, int32_t* allegiance, int32_t* points) {
        auto it = s_guild.guilds.find(g);
        *allegiance = it == s_guild.guilds.end() ? s_guild.ownAllegiance : it->second.allegiance;
        *points = it == s_guild.guilds.end() ? 0 : it->second.points;
    };
    return p;
}

// The record starts zeroed, which matters because copy writes no terminator: the zeros after a
// shorter name end it. The member name is the character's with m_ in front, so the two can be told
// apart, and the receipt time is the fake clock's present value.
inline GuildCliMember MakeMember(uint32_t key, const char16_t* name, uint32_t rank, uint32_t status,
                                 uint32_t minutesOffline = 0) {
    GuildCliMember m{};
    m.memberId = key;
    std::u16string n(name);
    n.copy(m.characterName, GUILD_PERSON_CHARS);
    (u"m_" + n).copy(m.memberName, GUILD_PERSON_CHARS);
    m.rank = rank;
    m.status = status;
    m.minutesOffline = minutesOffline;
    m.receivedAt = s_guild.clock;
    return m;
}

class GuildTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Clears what the last test left before the table is installed and the context is created,
        // so both start from the default guild.
        s_guild = FakeGuild{};
        m_svc = FakeSvc();
        GuildWindowSvcInstall(&m_svc);
        GuildCreateContext();
    }
    void TearDown() override {
        UiCtlTextTest::TearDown();
        // The context goes while the fake services are still installed; the table is taken out
        // last.
        GuildDestroyContext();
        GuildWindowSvcInstall(nullptr);
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }

    GuildWindowSvcProcs m_svc{};
};

} // namespace gutest
