/*
 * Checks the store's account rules and pages at two levels. The rule functions are called directly
 * with small tables of inputs, while the pages are opened in a holder frame, driven through their
 * child controls, and judged by the notifications they send and the records they fill. The fixture
 * installs a fixed date and e-mail check before a page opens and puts the defaults back after the
 * holder is closed. Its helpers act on the page opened last, so a test calls Open before them.
 * Notifications gather in one static list, which a test clears when it needs to see only what
 * follows.
 */
#include "ui/store/storeaccount.h"

#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/consttext.h"
#include "ui/controls/uictledit.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storeexchange.h"
#include "ui/store/storefieldnote.h"
#include "ui/store/storerequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace storeaccounttest {

// Today is passed in as arguments, so the installed date plays no part here. The rows pair month
// and day against each other: 28 February has a later day but an earlier month and counts as 2026
// - 2013 = 13, while 1 April has an earlier day but a later month and gives 12. Comparing the day
// alone would fail both.
TEST(StoreAccountRules, AgeCountsABirthdayOnlyOnceItHasCome) {
    struct Case {
        uint32_t y, m, d;
        int32_t age;
    };
    // Today is 2026-03-15.
    const Case cases[] = {
        {2013, 3, 15, 13}, // exactly 13 years ago
        {2013, 3, 16, 12}, // one day later
        {2013, 2, 28, 13}, {2013, 4, 1, 12}, {2013, 12, 31, 12}, {1900, 1, 1, 126},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreAgeOn(c.y, c.m, c.d, 2026, 3, 15), c.age) << c.y << "-" << c.m << "-" << c.d;
}

// Covers the cleaning and the count separately; the least number of digits is applied by the page,
// not by these two functions. In the first row only the "e" goes, and 3 + 3 + 3 + 2 digits remain,
// which makes 11. The third row keeps everything yet counts 6, as signs, spaces and the letter x
// are allowed but are no digits.
TEST(StoreAccountRules, PhoneKeepsOnlyDialCharactersAndNeedsNineDigits) {
    struct Case {
        const char16_t* typed;
        const char16_t* kept;
        bool removed;
        uint32_t digits;
    };
    const Case cases[] = {
        {u"(012) 345-678 90e", u"(012) 345-678 90", true, 11},
        {u"1234-", u"1234-", false, 4},
        {u"+44 x12/3\\4X", u"+44 x12/3\\4X", false, 6},
        {u"abc", u"", true, 0},
        {u"", u"", false, 0},
    };
    for (const Case& c : cases) {
        // The cleaning works in place, so each literal is first copied to a writable buffer. The
        // longest row has 17 characters; a longer one must still fit 32 with its terminator.
        char16_t text[32];
        StrCopy(text, c.typed, 32);
        EXPECT_EQ(StorePhoneClean(text), c.removed);
        EXPECT_EQ(std::u16string(text), std::u16string(c.kept));
        EXPECT_EQ(StoreDigitCount(text), c.digits);
    }
}

// The accepted texts sit on the limits: a name of exactly 5 characters, a password of exactly 8
// whose only non-letter is the last one, and a question of exactly 3.
TEST(StoreAccountRules, LoginNamePasswordAndQuestion) {
    EXPECT_TRUE(StoreLoginNameOk(u"abcde"));
    EXPECT_FALSE(StoreLoginNameOk(u"1abcd")) << "a digit first";
    EXPECT_FALSE(StoreLoginNameOk(u"abcd"));
    // A null name is refused like a short one and must not be read.
    EXPECT_FALSE(StoreLoginNameOk(nullptr));

    EXPECT_FALSE(StorePasswordOk(u"abcdefgh", u"abcdefgh")) << "letters only";
    EXPECT_TRUE(StorePasswordOk(u"abcdefg1", u"abcdefg1"));
    EXPECT_TRUE(StorePasswordOk(u"abcdefg1", u"ABCDEFG1")) << "the case of letters is ignored";
    EXPECT_FALSE(StorePasswordOk(u"abcdef1", u"abcdef1")) << "seven characters";
    EXPECT_FALSE(StorePasswordOk(u"1bcdefgh", u"1bcdefgh")) << "a digit first";
    EXPECT_FALSE(StorePasswordOk(u"abcdefg1", u"abcdefg2"));
    // The first 8 characters agree, so the comparison has to go on to the end of both texts to
    // tell them apart.
    EXPECT_FALSE(StorePasswordOk(u"abcdefg1", u"abcdefg1x"));

    EXPECT_TRUE(StoreQuestionOk(u"why", u"a"));
    EXPECT_FALSE(StoreQuestionOk(u"wh", u"a"));
    EXPECT_FALSE(StoreQuestionOk(u"why", u""));
}

// A store stand-in that records the pages' notifications.
class StoreAccountTest : public DlgTest {
  protected:
    // The base class is set up first, and the services are installed before the holder opens, so
    // that every page is built with the fixed date.
    void SetUp() override {
        DlgTest::SetUp();
        // Static storage keeps the table alive after SetUp returns, so a pointer to it stays valid
        // for the whole test. With this date 2013-03-15 is the latest birth date that gives an age
        // of 13, and one e-mail address alone is accepted.
        static constexpr StoreAccountProcs PROCS{
            .Today =
                [](uint32_t* y, uint32_t* m, uint32_t* d) {
                    *y = 2026;
                    *m = 3;
                    *d = 15;
                },
            .EmailOk = [](const char16_t* email) { return StrCmp(email, u"me@home.example") == 0; },
        };
        StoreAccountInstall(&PROCS);
        m_holder.Open(m_parent);
    }
    // Runs in the reverse order of SetUp: the holder closes while the test services are still
    // installed, and only then does null bring back the defaults.
    void TearDown() override {
        m_holder.Close();
        StoreAccountInstall(nullptr);
        DlgTest::TearDown();
    }
    // Keeps the page for the other helpers. The 9 is the page's code in the holder and comes back
    // as the first value of each of its notices.
    uint32_t Open(FrameProc proc) { return m_page = m_holder.Page(proc, 9); }
    uint32_t Part(uint32_t code) const { return FrameGetChild(m_page, code); }
    // Sets the text and then sends notification 6 in the edit's name, so the page runs its checks
    // as it does after a change by the user. A failed assert leaves only this helper, and the
    // calling test goes on.
    void Type(uint32_t code, const char16_t* text) {
        const uint32_t edit = Part(code);
        ASSERT_NE(edit, 0u) << code;
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, 6, nullptr, nullptr);
    }
    std::u16string Text(uint32_t code) const {
        char16_t text[64] = {};
        CtlEditGetText(Part(code), 64, text);
        return text;
    }
    // Takes the position in the list, counted from 0, not the value it stands for: entry 2 of the
    // months is March. The notification carries the same position as its first parameter.
    void Choose(uint32_t code, int32_t entry) {
        const uint32_t list = Part(code);
        ASSERT_NE(list, 0u) << code;
        CtlDropListSetSelection(list, entry);
        FrameNotifyParent(list, 6, reinterpret_cast<void*>(uintptr_t(entry)), nullptr);
    }
    // Finds the entry by its data value, so a test does not depend on the order of the list. The
    // first match is chosen and ends the search; the failure is reached only when no entry
    // matches.
    void ChooseData(uint32_t code, uint32_t data) {
        const uint32_t list = Part(code);
        ASSERT_NE(list, 0u) << code;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == data)
                return Choose(code, int32_t(i));
        FAIL() << "no entry " << data << " in " << code;
    }
    // Gives the index of a country code, which is also the data value of its list entry. The table
    // ends at the first null code. An unknown code gives 0xFFFFFFFF, the value that the list's
    // prompt entry carries.
    static uint32_t Country(const char16_t* code) {
        for (uint32_t i = 0; ConstCountryGetCode(i); ++i)
            if (StrCmp(ConstCountryGetCode(i), code) == 0)
                return i;
        return 0xFFFFFFFFu;
    }
    static uint32_t State(const char16_t* code) {
        for (uint32_t i = 0; ConstStateGetCode(i); ++i)
            if (StrCmp(ConstStateGetCode(i), code) == 0)
                return i;
        return 0xFFFFFFFFu;
    }
    // The value of the newest notification with this id, or -1 when none has been seen, which
    // keeps "not told" apart from a reported 0.
    static int64_t Last(uint32_t id) { return storetest::PageHolder::Last(id); }
    static std::vector<storetest::PageHolder::Notice>& Seen() {
        return storetest::PageHolder::s_notices;
    }
    int32_t Selection(uint32_t code) const { return CtlDropListGetSelection(Part(code)); }
    void Click(uint32_t code) { FrameSendMsg(Part(code), CTLBTN_MSG_CLICK, nullptr, nullptr); }
    // The button writes its answer through the second parameter; starting from 0 makes an
    // unanswered message read as not checked.
    bool IsChecked(uint32_t code) const {
        uint32_t checked = 0;
        FrameSendMsg(Part(code), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }

    storetest::PageHolder m_holder;
    uint32_t m_page = 0;
};

TEST_F(StoreAccountTest, LinkChoiceEnablesTheLoginFieldsAndFillsTheRecord) {
    ASSERT_NE(Open(StoreLinkExistingProc), 0u);
    EXPECT_FALSE(FrameIsEnabled(Part(STORE_LINK_NAME))) << "nothing chosen yet";

    Click(STORE_LINK_RADIO_CREATE);
    EXPECT_EQ(Last(STORE_LINK_NOTIFY_CHOICE), 0);
    EXPECT_FALSE(FrameIsEnabled(Part(STORE_LINK_NAME)));
    EXPECT_FALSE(FrameIsEnabled(Part(STORE_LINK_PASSWORD)));
    EXPECT_EQ(FrameGetFocus(), 0u) << "the focus is cleared";

    // Cleared so that the front of the list is the first notice caused by the next click. The
    // choice has to be sent before the completeness.
    Seen().clear();
    Click(STORE_LINK_RADIO_LINK);
    EXPECT_FALSE(IsChecked(STORE_LINK_RADIO_CREATE));
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen().front(), (storetest::PageHolder::Notice{9, STORE_LINK_NOTIFY_CHOICE, 1}));
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0) << "completeness is sent again";
    EXPECT_TRUE(FrameIsEnabled(Part(STORE_LINK_NAME)));
    // The focus may rest on the edit control itself or on a child inside it, so both are accepted.
    const uint32_t focus = FrameGetFocus();
    EXPECT_TRUE(focus == Part(STORE_LINK_NAME) || FrameGetParent(focus) == Part(STORE_LINK_NAME))
        << "the login name takes the focus";

    Type(STORE_LINK_NAME, u"player");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0);
    Type(STORE_LINK_PASSWORD, u"secret1");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 1);

    StoreLinkRecord link{};
    FrameSendMsg(m_page, STORE_LINK_MSG_FILL, nullptr, &link);
    EXPECT_EQ(std::u16string(link.name), u"player");
    EXPECT_EQ(std::u16string(link.password), u"secret1");

    FrameSendMsg(m_page, STORE_ACCOUNT_MSG_RESET, nullptr, nullptr);
    EXPECT_EQ(Text(STORE_LINK_PASSWORD), u"") << "the store's reset empties the password";
    EXPECT_EQ(Text(STORE_LINK_NAME), u"player");

    // An account page applied again keeps the fields as the choice says.
    Click(STORE_LINK_RADIO_CREATE);
    // Enabled by hand to put the field out of step with the choice; the broadcast must then
    // disable it again.
    FrameEnable(Part(STORE_LINK_NAME), true);
    FrameBroadcastMsg(STORE_MSG_ACCOUNT_PAGE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Part(STORE_LINK_NAME)));
}

TEST_F(StoreAccountTest, CreateNewIsCompleteOnlyWhenEveryRuleHolds) {
    ASSERT_NE(Open(StoreCreateNewProc), 0u);
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), -1) << "not told while the store makes it";
    EXPECT_EQ(Selection(STORE_NEW_YEARS), -1) << "the date lists start with no selection";
    EXPECT_FALSE(FrameIsShown(Part(STORE_NEW_STATES)));

    Type(STORE_NEW_FIRST_NAME, u"Ann");
    Type(STORE_NEW_LAST_NAME, u"Lee");
    Type(STORE_NEW_ADDRESS1, u"1 Road");
    Type(STORE_NEW_CITY, u"Town");
    Type(STORE_NEW_POSTAL, u"12345");
    ChooseData(STORE_NEW_COUNTRIES, Country(u"US"));
    EXPECT_TRUE(FrameIsShown(Part(STORE_NEW_STATES))) << "states are shown for US";
    ChooseData(STORE_NEW_STATES, State(u"Ot"));
    EXPECT_TRUE(FrameIsShown(Part(STORE_NEW_OTHER_STATE)));
    Type(STORE_NEW_PHONE, u"(012) 345-678 90e");
    EXPECT_EQ(Text(STORE_NEW_PHONE), u"(012) 345-678 90") << "the letter is removed";
    Type(STORE_NEW_EMAIL, u"me@home.example");
    // Born 2013-03-16: one day short of 13.
    ChooseData(STORE_NEW_YEARS, 2013);
    // Positions count from 0, so entry 2 is month 3 and entry 15 is day 16. Both the age and the
    // empty other state hold the page back at this point; entry 14, day 15, settles the age and
    // leaves the other state as the last rule unmet.
    Choose(STORE_NEW_MONTHS, 2);
    Choose(STORE_NEW_DAYS, 15);
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0);
    Choose(STORE_NEW_DAYS, 14);
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0) << "the other state is still empty";
    Type(STORE_NEW_OTHER_STATE, u"Guam");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 1);

    Type(STORE_NEW_PHONE, u"1234-");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0) << "four digits are too few";
    // Two digits and three groups of three make 11, enough again, so the record below is filled
    // from a complete page.
    Type(STORE_NEW_PHONE, u"+44 123 456 789");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 1);

    Click(STORE_NEW_CHOICE1);
    StoreAccountRequest r{};
    FrameSendMsg(m_page, STORE_ACCOUNT_MSG_FILL, nullptr, &r);
    EXPECT_EQ(r.birthYear, 2013u);
    EXPECT_EQ(r.birthMonth, 3u);
    EXPECT_EQ(r.birthDay, 15u);
    EXPECT_EQ(r.firstChoice, 1u);
    EXPECT_EQ(std::u16string(r.firstName), u"Ann");
    EXPECT_EQ(std::u16string(r.countryCode), u"US");
    EXPECT_EQ(std::u16string(r.stateCode), u"Ot");
    EXPECT_EQ(std::u16string(r.otherState), u"Guam");
    EXPECT_EQ(std::u16string(r.otherCountry), u"");
    EXPECT_EQ(std::u16string(r.phone), u"+44 123 456 789");
    EXPECT_EQ(std::u16string(r.email), u"me@home.example");
    EXPECT_EQ(r.loginName[0], 0) << "login details are the other page's";

    // Another country hides the state and writes "Ot" with no other state.
    ChooseData(STORE_NEW_COUNTRIES, Country(u"FR"));
    EXPECT_FALSE(FrameIsShown(Part(STORE_NEW_OTHER_STATE)));
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 1);
    // The same record is used again on purpose: it still holds "Guam" from the first fill, so the
    // page must write the empty other state and not merely skip it.
    FrameSendMsg(m_page, STORE_ACCOUNT_MSG_FILL, nullptr, &r);
    EXPECT_EQ(std::u16string(r.countryCode), u"FR");
    EXPECT_EQ(std::u16string(r.stateCode), u"Ot");
    EXPECT_EQ(std::u16string(r.otherState), u"");
    ChooseData(STORE_NEW_COUNTRIES, 0xFFFFFFFFu);
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0) << "the prompt is no country";
}

TEST_F(StoreAccountTest, CreateLoginRulesAndRecord) {
    ASSERT_NE(Open(StoreCreateLoginProc), 0u);
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), -1);
    // The leading digit is the only rule broken in this set. The repeated password differs in case
    // alone, which is allowed.
    Type(STORE_LOGIN_NAME, u"1player");
    Type(STORE_LOGIN_PASSWORD, u"abcdefg1");
    Type(STORE_LOGIN_PASSWORD2, u"ABCDEFG1");
    Type(STORE_LOGIN_QUESTION, u"why");
    Type(STORE_LOGIN_ANSWER, u"because");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 0) << "the name begins with a digit";
    Type(STORE_LOGIN_NAME, u"player1");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 1);

    // While the page is disabled nothing is reported.
    FrameEnable(m_page, false);
    Seen().clear();
    Type(STORE_LOGIN_ANSWER, u"");
    EXPECT_TRUE(Seen().empty());
    FrameEnable(m_page, true);
    // Enabling the page is followed by a fresh change, whose notification makes the page report
    // again.
    Type(STORE_LOGIN_ANSWER, u"because");
    EXPECT_EQ(Last(STORE_ACCOUNT_NOTIFY_COMPLETE), 1);

    Click(STORE_LOGIN_CHECK);
    StoreAccountRequest r{};
    FrameSendMsg(m_page, STORE_ACCOUNT_MSG_FILL, nullptr, &r);
    EXPECT_EQ(std::u16string(r.loginName), u"player1");
    // The record takes the first password field as typed, not the repetition in capitals.
    EXPECT_EQ(std::u16string(r.password), u"abcdefg1");
    EXPECT_EQ(std::u16string(r.question), u"why");
    EXPECT_EQ(std::u16string(r.answer), u"because");
    EXPECT_EQ(r.loginChecked, 1u);
    EXPECT_EQ(r.firstName[0], 0);
}

// A field filled to its limit reaches the record whole: no field takes more than its place
// in the record holds.
TEST_F(StoreAccountTest, AFullFieldReachesTheRecordWhole) {
    using Field = const char16_t* (*)(const StoreAccountRequest&);
    struct Case {
        FrameProc page;
        uint32_t code;
        Field field;
    };
    // The plus sign turns each array into a pointer, so the getters share one signature although
    // the arrays may differ in size.
    const Case cases[] = {
        {StoreCreateNewProc, STORE_NEW_FIRST_NAME, [](auto& r) { return +r.firstName; }},
        {StoreCreateNewProc, STORE_NEW_LAST_NAME, [](auto& r) { return +r.lastName; }},
        {StoreCreateNewProc, STORE_NEW_ADDRESS1, [](auto& r) { return +r.address1; }},
        {StoreCreateNewProc, STORE_NEW_ADDRESS2, [](auto& r) { return +r.address2; }},
        {StoreCreateNewProc, STORE_NEW_CITY, [](auto& r) { return +r.city; }},
        {StoreCreateNewProc, STORE_NEW_POSTAL, [](auto& r) { return +r.postalCode; }},
        {StoreCreateNewProc, STORE_NEW_PHONE, [](auto& r) { return +r.phone; }},
        {StoreCreateNewProc, STORE_NEW_EMAIL, [](auto& r) { return +r.email; }},
        {StoreCreateLoginProc, STORE_LOGIN_NAME, [](auto& r) { return +r.loginName; }},
        {StoreCreateLoginProc, STORE_LOGIN_PASSWORD, [](auto& r) { return +r.password; }},
        {StoreCreateLoginProc, STORE_LOGIN_QUESTION, [](auto& r) { return +r.question; }},
        {StoreCreateLoginProc, STORE_LOGIN_ANSWER, [](auto& r) { return +r.answer; }},
    };
    // Far longer than the 300 places read back below, and made of a digit because the phone rule
    // keeps digits.
    const std::u16string longText(400, u'7');
    for (const Case& c : cases) {
        const uint32_t page = m_holder.Page(c.page, 9);
        ASSERT_NE(page, 0u);
        const uint32_t edit = FrameGetChild(page, c.code);
        ASSERT_NE(edit, 0u) << c.code;
        CtlEditSetText(edit, longText.c_str());
        char16_t held[300] = {};
        CtlEditGetText(edit, 300, held);
        // An empty field would equal an empty record and prove nothing. The asserts stand before
        // the allocation, since a failed one leaves the test at once.
        ASSERT_GT(StrLen(held), 0u) << c.code;
        ASSERT_LT(StrLen(held), 300u) << c.code << ": the field has a limit";
        auto* r = new StoreAccountRequest{};
        FrameSendMsg(page, STORE_ACCOUNT_MSG_FILL, nullptr, r);
        StoreTerminate(r);
        // The expected text is read from the field, not written as a length, so a changed limit
        // needs no change here as long as the record still holds it.
        EXPECT_EQ(std::u16string(c.field(*r)), std::u16string(held))
            << "field " << c.code << " holds " << StrLen(held) << " characters";
        delete r;
        // Destroyed before the next row, which opens its page under the same code 9.
        FrameDestroy(page);
    }
}

TEST_F(StoreAccountTest, FieldNotesShareOneImageListAndSwitchTheirIcon) {
    const uint32_t a = FrameCreate(m_holder.frame, 0, 1, StoreFieldNoteProc,
                                   reinterpret_cast<void*>(uintptr_t(36300)), nullptr);
    const uint32_t b = FrameCreate(m_holder.frame, 0, 2, StoreFieldNoteProc,
                                   reinterpret_cast<void*>(uintptr_t(36301)), nullptr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const HANDLE shared = StoreFieldNoteImages();
    ASSERT_NE(shared, nullptr);
    auto icon = [](uint32_t note) {
        return CtlImageListGetImageIndex(FrameGetChild(note, STORE_NOTE_CHILD_ICON));
    };
    EXPECT_EQ(icon(a), uint32_t(STORE_NOTE_IMAGE_MISSING));
    // A null first parameter marks the rule as met, a nonzero one as missing.
    FrameSendMsg(a, STORE_NOTE_MSG_SET, nullptr, nullptr);
    EXPECT_EQ(icon(a), uint32_t(STORE_NOTE_IMAGE_MET));
    EXPECT_EQ(icon(b), uint32_t(STORE_NOTE_IMAGE_MISSING)) << "each note has its own icon";
    FrameSendMsg(a, STORE_NOTE_MSG_SET, reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(icon(a), uint32_t(STORE_NOTE_IMAGE_MISSING));

    FrameDestroy(a);
    EXPECT_EQ(StoreFieldNoteImages(), shared) << "closing one note keeps the list";
    // The remaining note must still be able to switch its icon, which shows that the list is
    // usable and not just that its handle is unchanged.
    FrameSendMsg(b, STORE_NOTE_MSG_SET, nullptr, nullptr);
    EXPECT_EQ(icon(b), uint32_t(STORE_NOTE_IMAGE_MET));
}

} // namespace storeaccounttest
} // namespace
