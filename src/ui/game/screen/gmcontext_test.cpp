/*
 * Checks the life of the context record and the order in which it calls the other windows'
 * contexts. The fixture installs a table of recorders that append their names to the shared
 * `s_calls`, so a test compares whole call sequences. `Spoil` and `ExpectFresh` work as a pair:
 * one moves the record away from its defaults, the other proves that it is back at them.
 */
#include "ui/game/screen/gmcontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gmcontext_test {

std::vector<std::string> s_calls;

// One function is generated per name, because the table holds plain function pointers with no room
// for captured data.
template <const char* name> void Rec() {
    s_calls.push_back(name);
}
// Named arrays, since a string literal cannot be a template argument; each name needs static
// storage to serve as one.
constexpr char kTournCreate[] = "TournCreate", kTournDestroy[] = "TournDestroy",
               kTournReset[] = "TournReset", kGuildCreate[] = "GuildCreate",
               kGuildDestroy[] = "GuildDestroy", kGuildReset[] = "GuildReset",
               kHelpCreate[] = "HelpCreate", kHelpDestroy[] = "HelpDestroy",
               kHelpReset[] = "HelpReset", kObsCreate[] = "ObserveCreate",
               kObsDestroy[] = "ObserveDestroy", kObsReset[] = "ObserveReset",
               kPersonCreate[] = "PersonCreate", kPersonDestroy[] = "PersonDestroy",
               kPersonClear[] = "PersonClear", kSkillReset[] = "SkillListReset";

constexpr GmSubContextProcs s_rec = {
    .AutoTournCreateContext = Rec<kTournCreate>,
    .AutoTournDestroyContext = Rec<kTournDestroy>,
    .AutoTournResetContext = Rec<kTournReset>,
    .GuildCreateContext = Rec<kGuildCreate>,
    .GuildDestroyContext = Rec<kGuildDestroy>,
    .GuildResetContext = Rec<kGuildReset>,
    .HelpCreateContext = Rec<kHelpCreate>,
    .HelpDestroyContext = Rec<kHelpDestroy>,
    .HelpResetContext = Rec<kHelpReset>,
    .ObserveCreateContext = Rec<kObsCreate>,
    .ObserveDestroyContext = Rec<kObsDestroy>,
    .ObserveResetContext = Rec<kObsReset>,
    .PersonCreateContext = Rec<kPersonCreate>,
    .PersonDestroyContext = Rec<kPersonDestroy>,
    .PersonClear = Rec<kPersonClear>,
    .SkillListResetContext = Rec<kSkillReset>,
};

class GmContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_calls.clear();
        GmSubContextInstall(&s_rec);
    }
    // A test may have destroyed the record already, so this relies on a second destroy being
    // accepted.
    void TearDown() override {
        GmContextDestroy();
        GmSubContextInstall(nullptr);
    }
    static std::u16string Name(const GmContext* c, unsigned i) {
        return std::u16string(c->battleGuideName[i].Ptr());
    }
    // Gives each field of the record a value other than its default, in arrays through one
    // element, so that a field forgotten by the reset shows up in `ExpectFresh`.
    static void Spoil(GmContext* c) {
        c->playerDeckValue = 5;
        c->heroDeckValues[6] = 9;
        c->heroCommanders.Add({1, 2, 77});
        c->heroCommanderSlot[3] = 77;
        c->worldMapZoom = 3.0f;
        c->battleGuideKind = 2;
        // The terminator already in the array must go first, or the new text would follow a 0 and
        // read as empty. The count of 4 is three letters plus the new terminator.
        c->battleGuideName[0].Truncate(0);
        c->battleGuideName[0].AddArray(u"Abc", 4);
        c->battleGuideName[1].Truncate(0);
        c->battleGuideName[1].AddArray(u"Zy", 3);
        c->partySearchTab = 2;
    }
    static void ExpectFresh(const GmContext* c) {
        EXPECT_EQ(c->playerDeckValue, 0);
        for (int32_t v : c->heroDeckValues)
            EXPECT_EQ(v, 0);
        EXPECT_EQ(c->heroCommanders.Count(), 0u);
        for (uint32_t hero : c->heroCommanderSlot)
            EXPECT_EQ(hero, 0u);
        EXPECT_EQ(c->worldMapZoom, 1.0f);
        EXPECT_EQ(c->battleGuideKind, 11);
        for (unsigned i = 0; i < GM_BATTLE_GUIDE_NAMES; ++i) {
            ASSERT_EQ(c->battleGuideName[i].Count(), 1u); // an empty string, not a missing one
            EXPECT_EQ(Name(c, i), u"");
        }
        EXPECT_EQ(c->partySearchTab, 0u);
    }
};

TEST_F(GmContextTest, CreationResetsTheRecordAndMakesTheWindowContextsInOrder) {
    GmContextCreate();
    ExpectFresh(GmContextGet());
    // The count is 0 but the room for all commander slots has been kept.
    EXPECT_GE(GmContextGet()->heroCommanders.Alloc(), DLG_AGENT_COMMANDERS);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"TournCreate", "GuildCreate", "HelpCreate",
                                                 "ObserveCreate", "PersonCreate"}));
    // Creation and destruction are compared separately, so the creation calls must go first.
    s_calls.clear();
    GmContextDestroy();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"TournDestroy", "GuildDestroy", "HelpDestroy",
                                                 "ObserveDestroy", "PersonDestroy"}));
}

TEST_F(GmContextTest, ValuesOutliveEverythingButAReset) {
    GmContextCreate();
    GmContext* c = GmContextGet();
    Spoil(c);
    // Nothing but a reset touches the record: the next screen reads the same values.
    EXPECT_EQ(GmContextGet(), c);
    EXPECT_EQ(Name(c, 0), u"Abc");
    EXPECT_EQ(c->heroCommanders.Count(), 1u);
    s_calls.clear();
    GmContextReset();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"TournReset", "GuildReset", "HelpReset",
                                                 "ObserveReset", "PersonClear", "SkillListReset"}));
    ExpectFresh(GmContextGet());
}

TEST_F(GmContextTest, DestroyWithoutRecordStillDestroysTheWindowContexts) {
    GmContextDestroy();
    // The five destroy calls go out although there was no record to delete.
    EXPECT_EQ(s_calls.size(), 5u);
    GmContextCreate(); // a destroyed context may be made again
    ExpectFresh(GmContextGet());
}

TEST_F(GmContextTest, MissingWindowContextsDoNothing) {
    // Null brings back the windows' own functions, so this test runs create, reset and destroy
    // through the real table.
    GmSubContextInstall(nullptr);
    GmContextCreate();
    GmContextReset();
    ExpectFresh(GmContextGet());
    GmContextDestroy();
}

using GmContextDeathTest = GmContextTest;
// A death test runs its statement in a child process, so the failed calls leave this process's
// record and call list unchanged. The second argument is matched against the error output, here
// the text of the failed assertion. The first two need no record to exist, the last needs one.
TEST_F(GmContextDeathTest, MisuseIsAProgrammingError) {
    EXPECT_DEATH(GmContextGet(), "s_context");
    EXPECT_DEATH(GmContextReset(), "s_context");
    GmContextCreate();
    EXPECT_DEATH(GmContextCreate(), "!s_context");
}

} // namespace gmcontext_test
