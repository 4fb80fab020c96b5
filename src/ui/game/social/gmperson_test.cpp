/*
 * Checks the merging, timing, clearing and name limits of the person notices through their public
 * functions. The fixture gives each test a fresh context and destroys it afterwards, so no pending
 * notice carries over. Time passes only through PersonUpdate, which lets the tests choose exact
 * waits.
 */
#include "ui/game/social/gmperson.h"

#include "base/rtl/str.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns copies of the names, because the pointers in a PersonNotice refer to storage of the pending
// notice. The remaining time is left out, so comparisons cover type, names and order.
struct Seen {
    uint32_t type;
    std::u16string character, friendName, guildMember;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Notices() {
    std::vector<Seen> out;
    PersonNotice n;
    for (unsigned i = 0; PersonGetNotice(i, &n); ++i)
        out.push_back({n.type, n.characterName, n.friendName, n.guildMemberName});
    // Ties the two ways of reading the list together: walking by index must end exactly at the
    // count.
    EXPECT_EQ(out.size(), PersonCountNotices());
    return out;
}

class Person : public ::testing::Test {
  protected:
    void SetUp() override { PersonCreateContext(); }
    void TearDown() override { PersonDestroyContext(); }
};

TEST_F(Person, FriendAndGuildMemberMergeIntoOneNoticePerTypeIgnoringAsciiCase) {
    PersonAddFriendName(u"Pal", u"Rowan Ash");
    PersonAddGuildMemberName(u"Ro", u"ROWAN ash");
    // Same character but the other type, so this opens a second notice with its own spelling.
    PersonSetFriendName(u"Pal", u"rowan ASH");
    PersonAddFriendName(u"Pal2", u"Rowan Ash"); // a repeat replaces the name
    PersonAddGuildMemberName(u"Kit", u"Other One");
    EXPECT_EQ(Notices(), (std::vector<Seen>{{1, u"Rowan Ash", u"Pal2", u"Ro"},
                                            {0, u"rowan ASH", u"Pal", u""},
                                            {1, u"Other One", u"", u"Kit"}}));
}

TEST_F(Person, NoticesLeaveAfterTwoSecondsAndLaterChangesDoNotExtendTheWait) {
    PersonAddFriendName(u"Pal", u"Rowan");
    PersonUpdate(1.5f);
    PersonAddGuildMemberName(u"Ro", u"rowan"); // joins the pending notice
    PersonSetFriendName(u"Pal", u"Other");     // a new notice, a fresh wait
    // Leaves 0.25 seconds for the first notice (2.0 - 1.5 - 0.25) and 1.75 for the second. These
    // values are exact in binary, so the next step reaches 0 without rounding.
    PersonUpdate(0.25f);
    ASSERT_EQ(Notices().size(), 2u);
    PersonUpdate(0.25f); // 2.0 seconds for the first
    EXPECT_EQ(Notices(), (std::vector<Seen>{{0, u"Other", u"Pal", u""}}));
    PersonUpdate(3.0f);
    EXPECT_EQ(PersonCountNotices(), 0u);

    PersonAddFriendName(u"Pal", u"Rowan");
    PersonUpdate(3.0f); // one long frame dispatches a new notice at once
    EXPECT_EQ(PersonCountNotices(), 0u);
}

TEST_F(Person, ClearDropsPendingNoticesAndKeepsTheContext) {
    PersonAddFriendName(u"Pal", u"Rowan");
    PersonSetGuildMemberName(u"Ro", u"Rowan");
    PersonClear();
    EXPECT_EQ(PersonCountNotices(), 0u);
    // Would be dropped, leaving a count of 0, if clearing had also removed the context.
    PersonAddFriendName(u"Pal", u"Rowan");
    EXPECT_EQ(PersonCountNotices(), 1u);
}

TEST_F(Person, BadNamesFromTheServerAreRefused) {
    // All 20 elements are filled, so the check must stop at the bound without finding a
    // terminator.
    char16_t unterminated[PERSON_NAME_CHARS];
    for (char16_t& c : unterminated)
        c = u'x';
    char16_t longest[PERSON_NAME_CHARS];
    StrCopy(longest, u"abcdefghijklmnopqrs", PERSON_NAME_CHARS); // 19 characters: taken
    struct Case {
        const char16_t* name;
        const char16_t* character;
        bool taken;
    } cases[] = {
        {nullptr, u"Rowan", false},      {u"Pal", nullptr, false},      {u"Pal", u"", false},
        {unterminated, u"Rowan", false}, {u"Pal", unterminated, false}, {u"", u"Rowan", true},
        {longest, longest, true},
    };
    for (const Case& c : cases) {
        PersonClear();
        PersonAddFriendName(c.name, c.character);
        // Uses the other type than the call before it, so an accepted pair of names leaves two
        // notices.
        PersonSetGuildMemberName(c.name, c.character);
        EXPECT_EQ(PersonCountNotices(), c.taken ? 2u : 0u) << (c.name ? "named" : "null name");
    }
}

} // namespace
