/*
 * Drives the faction page through real frames while the game behind it is replaced by the s_gf
 * variables, which hold the answers of the fake services and record what is sent. The fixture
 * resets them and installs the fakes before each test, then puts the defaults back. A test sets
 * the variables, makes a page with Page(), which also delivers the decoded player name, and reads
 * back texts, visibility and enabled state. To change something under an open page, a test changes
 * a variable and broadcasts the matching message.
 */
#include "ui/game/items/vendor/vnguildadjustfaction.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametext.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/guild/gucliapi.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace vnguildadjustfactiontest {

// One recorded call of sendAdjustFaction; the defaulted comparison lets a test check all three
// arguments at once.
struct FactionAdjust {
    uint32_t a, faction, amount;
    bool operator==(const FactionAdjust&) const = default;
};

uint32_t s_gfGuild = 12;
int32_t s_gfAllegiance = 0, s_gfGuildPoints = 700;
uint32_t s_gfCompare = 4;
// Points by statistic id. The fake reads a missing id as 0, so a test lists just the statistics it
// cares about.
std::map<uint32_t, uint32_t> s_gfStats;
std::vector<FactionAdjust> s_gfSent;

// Plain function pointers take only lambdas without captures, which is why the state above lives
// at namespace scope instead of in the fixture.
const VnGuildFactionProcs s_gfProcs = {
    .ownGuildId = [] { return s_gfGuild; },
    .guildFactionValues =
        [](int32_t* allegiance, int32_t* points) {
            *allegiance = s_gfAllegiance;
            *points = s_gfGuildPoints;
        },
    .allianceLeader = [] { return 40u; },
    .guildName = [](uint32_t guild) -> const char16_t* {
        // Guild 40 is what allianceLeader answers, while the player's own guild is 12 and has no
        // name here. An explanation with "Leaders" in it therefore shows that the leader's id was
        // looked up.
        return guild == 40 ? u"Leaders" : nullptr;
    },
    .factionCompare = [] { return s_gfCompare; },
    .stat = [](uint32_t stat) { return s_gfStats.count(stat) ? s_gfStats[stat] : 0u; },
    .ownCodedName = []() -> const char16_t* {
        return nullptr;
    }, // the tests deliver the decoded name
    .sendAdjustFaction =
        [](uint32_t a, uint32_t faction, uint32_t amount) {
            s_gfSent.push_back({a, faction, amount});
        },
};

class VnGuildFactionTest : public vnpagetest::VnPageTest {
  protected:
    void SetUp() override {
        VnPageTest::SetUp();
        s_gfGuild = 12;
        s_gfAllegiance = 0;
        s_gfGuildPoints = 700;
        s_gfCompare = 4;
        // Enough for faction 0, whose points are statistic 1 (6000 against the 5000 needed), and
        // too little for faction 1, whose points are statistic 3.
        s_gfStats = {{1, 6000}, {3, 100}};
        s_gfSent.clear();
        VnGuildFactionInstall(&s_gfProcs);
    }
    void TearDown() override {
        // Must run even for a test that changed the state, so that no later test in the program
        // meets these fakes.
        VnGuildFactionInstall(nullptr);
        VnPageTest::TearDown();
    }
    // The faction travels in the value word of the vendor descriptor, and fields says which layout
    // that word belongs to. Passing another layout makes the same word meaningless as a faction.
    uint32_t Page(uintptr_t faction, const char16_t* name = u"Ayla Stormwind",
                  uintptr_t fields = CHAR_TRANSACTION_FIELDS_VALUE) {
        VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 44, 0, 1);
        desc.value = faction;
        desc.fields = fields;
        const uint32_t page = Ctl(GuildFactionPageProc, 0, 0, 0, 272, 500, &desc, 4);
        // The fake ownCodedName answers null, so the name reaches the page through this message,
        // sent to it directly.
        FrameMsgTextDecoded decoded{0, name};
        IFrameSend(IFrameFromId(page), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        return page;
    }
    static uint32_t Edit(uint32_t page) {
        return FrameGetChild(FrameGetChild(page, VN_FACTION_CHILD_CONFIRM),
                             VN_FACTION_CONFIRM_CHILD_EDIT);
    }
    // The notification goes to the parent of the edit, which is the confirm control; that one
    // compares the name and tells the page.
    static void Type(uint32_t page, const char16_t* text) {
        CtlEditSetText(Edit(page), text);
        FrameNotifyParent(Edit(page), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // Returns the coded text, not the readable one, so it can be compared with the result of
    // TextEncode. No text gives an empty string.
    static std::u16string Explained(uint32_t page) {
        CArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(page, VN_FACTION_CHILD_EXPLAIN), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Numbers in order: guild points, the player's points, the amount of 5000. Literals: the
    // player's name, then the leading guild. The guild points are read at the call, so they must
    // still be those the page saw.
    static std::u16string Explanation(uint32_t text, uint32_t points) {
        return TextEncode(text, TEXT_PARAM_NUM1, uint32_t(s_gfGuildPoints), TEXT_PARAM_NUM1 + 1,
                          points, TEXT_PARAM_NUM1 + 2, 5000u, TEXT_PARAM_LITERAL1,
                          u"Ayla Stormwind", TEXT_PARAM_LITERAL1 + 1, u"Leaders", 0);
    }
};

} // namespace vnguildadjustfactiontest
} // namespace

using namespace vnguildadjustfactiontest;

// The cases sit on both sides of the limits: 5000 points allow giving, 4999 give the "some" text
// and 2499 the "few" text. The last three have 9000 points and are still turned away, so standing
// is shown to outweigh points.
TEST_F(VnGuildFactionTest, TheExplanationAndTheControlsFollowWhereThePlayerStands) {
    struct Case {
        const char* what;
        uint32_t faction, guild, compare, points;
        int32_t allegiance;
        uint32_t text;
        bool title, execute;
    } const cases[] = {
        {"enough points", 0, 12, 4, 5000, 0, 1011, true, true},
        {"enough, faction 1", 1, 12, 1, 5000, 1, 31190, true, true},
        {"some points", 0, 12, 0, 4999, 0, 1016, true, false},
        {"few points", 0, 12, 4, 2499, 0, 1014, true, false},
        {"the player leans the other way", 0, 12, 1, 9000, 0, 1013, false, false},
        {"the guild stands elsewhere", 0, 12, 4, 9000, 1, 1015, false, false},
        {"no guild", 1, 0, 4, 9000, 1, 31195, false, false},
    };
    for (const Case& c : cases) {
        s_gfGuild = c.guild;
        s_gfCompare = c.compare;
        s_gfAllegiance = c.allegiance;
        // Replaces the whole map, so the other faction's statistic reads 0 and a page that looked
        // there would show another text.
        s_gfStats = {{c.faction == 0 ? 1u : 3u, c.points}};
        const uint32_t page = Page(c.faction);
        EXPECT_EQ(Explained(page), Explanation(c.text, c.points)) << c.what;
        EXPECT_EQ(Shown(page, VN_FACTION_CHILD_TITLE), c.title) << c.what;
        EXPECT_EQ(Shown(page, VN_FACTION_CHILD_EXECUTE), c.execute) << c.what;
        EXPECT_EQ(Shown(page, VN_FACTION_CHILD_CONFIRM), c.execute) << c.what;
        FrameDestroy(page);
    }
}

// Follows one page through a wrong name, a right name, a refusal, a second request, its success
// and the loss of the points. Each step relies on the state the one before left.
TEST_F(VnGuildFactionTest, GivingPointsNeedsTheTypedNameAndWaitsForTheAnswer) {
    const uint32_t page = Page(0);
    EXPECT_FALSE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
    Type(page, u"Ayla Storm");
    EXPECT_FALSE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
    FrameNotifyParent(Edit(page), CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    EXPECT_TRUE(s_gfSent.empty()) << "entering a wrong name does nothing";
    Type(page, u"Ayla Stormwind");
    EXPECT_TRUE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
    FrameNotifyParent(Edit(page), CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    ASSERT_EQ(s_gfSent.size(), 1u);
    EXPECT_EQ(s_gfSent[0], (FactionAdjust{0, 0, 5000}));
    EXPECT_FALSE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
    EXPECT_FALSE(Enabled(page, VN_FACTION_CHILD_CONFIRM));

    // A notice is a refusal: it opens the message box and ends the wait. The typed name still
    // matches, so the click below sends again without retyping.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 3});
    EXPECT_NE(FrameGetChild(page, VN_FACTION_CHILD_MSGBOX), 0u);
    EXPECT_TRUE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
    FrameSendMsg(FrameGetChild(page, VN_FACTION_CHILD_EXECUTE), CTLBTN_MSG_CLICK, nullptr,
                 nullptr);
    // Cleared so that the emptiness check below covers just what the success message causes.
    ctltest::s_ctlNotes.clear();
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_GUILD_ADJUST_FACTION});
    EXPECT_TRUE(ctltest::s_ctlNotes.empty()) << "the page stays open";
    EXPECT_TRUE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
    EXPECT_EQ(s_gfSent.size(), 2u);

    // The points given away: the page hides the confirmation.
    s_gfStats[1] = 1000;
    // The first parameter is the id of the changed statistic, here faction 0's points. 1000 is
    // below the 2499 already seen as "few", hence text 1014.
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_FALSE(Shown(page, VN_FACTION_CHILD_EXECUTE));
    EXPECT_EQ(Explained(page), Explanation(1014, 1000));
    // Any size the window is given lays out without harm.
    for (const Coord2f size : {Coord2f{1, 1}, Coord2f{40, 600}, Coord2f{600, 30}}) {
        FrameSetRect(page, Coord2f{0, 0}, size);
        FrameLayoutRun();
    }
}

TEST_F(VnGuildFactionTest, ATwentyCharacterNameCanBeTyped) {
    // The decoded name is cut to 20 characters and the edit holds all of them.
    const uint32_t page = Page(0, u"Abcdefghijklmnopqrstuvwxyz");
    // The alphabet has 26 letters; a to t are the first 20, so this matches the cut name exactly.
    Type(page, u"Abcdefghijklmnopqrst");
    EXPECT_TRUE(Enabled(page, VN_FACTION_CHILD_EXECUTE));
}

TEST_F(VnGuildFactionTest, AnUnknownFactionLeavesOnlyTheWayOut) {
    // A faction out of range, or a word of faction 0 in a layout that holds no faction (the
    // server names the service in any of its vendor messages).
    struct Case {
        // 2 is the first value past the valid factions, 4 is VN_FACTION_NONE, and all bits set
        // covers the widest word.
        uintptr_t faction, fields;
    } cases[] = {
        {2, CHAR_TRANSACTION_FIELDS_VALUE},
        {4, CHAR_TRANSACTION_FIELDS_VALUE},
        {~uintptr_t(0), CHAR_TRANSACTION_FIELDS_VALUE},
        {0, CHAR_TRANSACTION_FIELDS_NONE},
        {0, CHAR_TRANSACTION_FIELDS_PAIR},
        {0, CHAR_TRANSACTION_FIELDS_LIST},
        {0, CHAR_TRANSACTION_FIELDS_TRADE},
    };
    for (const Case& c : cases) {
        const uintptr_t faction = c.faction;
        const uint32_t page = Page(faction, u"Ayla Stormwind", c.fields);
        EXPECT_EQ(FrameGetChild(page, VN_FACTION_CHILD_EXECUTE), 0u)
            << faction << " in layout " << c.fields;
        EXPECT_EQ(FrameGetChild(page, VN_FACTION_CHILD_CONFIRM), 0u)
            << faction << " in layout " << c.fields;
        // Emptied first, so the single note counted below is the one from this click.
        ctltest::s_ctlNotes.clear();
        FrameSendMsg(FrameGetChild(page, VN_FACTION_CHILD_LEAVE), CTLBTN_MSG_CLICK, nullptr,
                     nullptr);
        ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u) << faction << " in layout " << c.fields;
        EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);
        FrameDestroy(page);
    }
}
