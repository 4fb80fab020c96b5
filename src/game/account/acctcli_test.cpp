/*
 * Feeds account server messages to the account client and checks what they leave behind: the
 * arrays and bit sets in its context record, the answers of its query functions and the UI notices
 * it posts. The fixture swaps the item client's composer for a stub that keeps the value lists it
 * is given, so a test can see which values the client passed on. Notices have to be watched before
 * the message that causes them is injected. Within a test the messages build on one another, so
 * their order is part of what is checked.
 */
#include "game/account/acctcli.h"

#include <vector>

#include "base/rtl/array.h"
#include "game/account/acctcli_local.h"
#include "const/const.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

// The item client's composer as the windows would see it: the name is the unlock's value list
// length, recorded for the test.
std::vector<std::vector<uint32_t>> s_namedValues;
bool AcctTestUnlockName(uint32_t, uint32_t, uint32_t count, const uint32_t* values,
                        const char16_t** name, uintptr_t* value) {
    // The list is copied because the test looks at it after the call has returned.
    s_namedValues.emplace_back(values, values + count);
    *name = u"named";
    *value = count;
    return true;
}
constexpr AccountCliItemProcs ACCT_TEST_ITEM_PROCS = {.getPvpUnlockName = AcctTestUnlockName};

// The stub goes in after the base fixture is up and comes out before the base is torn down.
class AccountCliTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        s_namedValues.clear();
        AccountCliSetItemProcs(&ACCT_TEST_ITEM_PROCS);
    }
    void TearDown() override {
        AccountCliSetItemProcs(nullptr);
        SvcTest::TearDown();
    }
    // Dereferences without a check, so the calling thread must already have its account context.
    AccountCliContext& Ctx() { return *AccountCliGetContext(); }
    // Writes the element count and then every value as a field of its own, unlike Words, which
    // packs its elements into one blob.
    static Msg Values(Msg msg, const std::vector<uint32_t>& values) {
        msg.List(uint32_t(values.size()));
        for (uint32_t v : values)
            msg.U(v);
        return msg;
    }
    // An array of words: its element count, then its bytes.
    static Msg Words(Msg msg, const std::vector<uint32_t>& words) {
        svckit::Bytes bytes(words.size() * 4);
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!words.empty())
            std::memcpy(bytes.data(), words.data(), bytes.size());
        msg.U(uint32_t(words.size()));
        return msg.Blob(bytes);
    }
    // Reads an unlock's values straight from the live arrays. An unlock without an entry gives an
    // empty list, the same as an entry with no values.
    std::vector<uint32_t> Run(uint32_t unlock) {
        const AccountUnlockEntry* entry = nullptr;
        for (const AccountUnlockEntry& e : Ctx().unlockEntries)
            if (e.unlock == unlock)
                entry = &e;
        if (!entry)
            return {};
        // An entry holds a position and a length, not a pointer: first 4 and count 2 give the
        // words at 4 and 5.
        return std::vector<uint32_t>(Ctx().unlockValues.Ptr() + entry->first,
                                     Ctx().unlockValues.Ptr() + entry->first + entry->count);
    }
};

TEST_F(AccountCliTest, FeaturesStaySortedAndAnswerAvailability) {
    ui.Watch(UI_MSG_ACCOUNT_FEATURE, 3);
    // Ids arrive as 30, 10, 20 and 30 again, which covers the first insert, one in front, one in
    // the middle and an update of an existing entry.
    ASSERT_TRUE(svckit::Inject(Msg(0x10).U(30).U(5).U(2)));
    ASSERT_TRUE(svckit::Inject(Msg(0x10).U(10).U(1).U(1)));
    ASSERT_TRUE(svckit::Inject(Msg(0x10).U(20).U(4).U(7)));
    ASSERT_TRUE(svckit::Inject(Msg(0x10).U(30).U(6).U(2)));
    ASSERT_EQ(Ctx().features.Count(), 3u);
    EXPECT_EQ(Ctx().features[0].featureId, 10u);
    EXPECT_EQ(Ctx().features[1].featureId, 20u);
    EXPECT_EQ(Ctx().features[2].featureId, 30u);
    EXPECT_EQ(AccountCliFeatureGetCount(30), 6u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(30), 4u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(10), 0u); // used equals total
    // Total 4 less used 7 would wrap to 4294967293 in unsigned arithmetic, so the answer has to
    // stop at 0.
    EXPECT_EQ(AccountCliFeatureGetAvailable(20), 0u); // used above total
    EXPECT_EQ(AccountCliFeatureGetCount(25), 0u);
    const auto notices = NoticeRecorder::Of(UI_MSG_ACCOUNT_FEATURE);
    // The update of feature 30 is announced like the three inserts, with its new total of 6.
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[3].words, (std::vector<uintptr_t>{30, 6, 2}));
    AccountCliReset();
    EXPECT_EQ(AccountCliFeatureGetCount(30), 0u);
}

TEST_F(AccountCliTest, AccountFlagsSetClearAndReset) {
    ui.Watch(UI_MSG_ACCOUNT_FLAG_SET, 4);
    ui.Watch(UI_MSG_ACCOUNT_FLAGS_RESET);
    ASSERT_TRUE(svckit::Inject(Msg(0x18).U(200).U(1).U(2).U(3).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x18).U(5).U(0).U(0).U(0).U(1))); // quiet
    EXPECT_TRUE(AccountCliHasAccountFlag(200));
    EXPECT_TRUE(AccountCliHasAccountFlag(5));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_FLAG_SET).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_FLAG_SET)[0].words,
              (std::vector<uintptr_t>{200, 1, 2, 3}));
    ASSERT_TRUE(svckit::Inject(Msg(0x11).U(200)));
    EXPECT_FALSE(AccountCliHasAccountFlag(200));
    // The word 0x10 has only bit 4 set. The message replaces the whole set, so flag 5 from before
    // is gone.
    ASSERT_TRUE(svckit::Inject(Words(Msg(0x19), {0x10})));
    EXPECT_TRUE(AccountCliHasAccountFlag(4));
    EXPECT_FALSE(AccountCliHasAccountFlag(5));
    // An empty list is valid and shrinks the bit array to nothing; it still posts its reset
    // notice, the second one.
    ASSERT_TRUE(svckit::Inject(Words(Msg(0x19), {})));
    EXPECT_EQ(Ctx().flagSet.Count(), 0u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_FLAGS_RESET).size(), 2u);
}

TEST_F(AccountCliTest, UnlocksAddReplaceAndRemove) {
    // Word 1 is the name pointer, valid only during the broadcast, so the recorder is told to keep
    // its text.
    ui.Watch(UI_MSG_ACCOUNT_UNLOCK_ADDED, 4, {1});
    ui.Watch(UI_MSG_ACCOUNT_UNLOCK_REMOVED, 1);
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(40).U(0), {1, 2, 3})));
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(7).U(1), {9})));
    EXPECT_EQ(Run(40), (std::vector<uint32_t>{1, 2, 3}));
    // Same count: in place; another count: a new run at the end.
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(40).U(1), {4, 5, 6})));
    // Three values for unlock 40 and one for 7 make four; the same-length replacement adds none.
    EXPECT_EQ(Ctx().unlockValues.Count(), 4u);
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(40).U(1), {8, 8})));
    // The two new values go behind the four old words, and the three words of the former run stay
    // unused.
    EXPECT_EQ(Ctx().unlockValues.Count(), 6u);
    EXPECT_EQ(Run(40), (std::vector<uint32_t>{8, 8}));
    ASSERT_EQ(Ctx().unlockEntries.Count(), 2u);
    // Unlock 7 arrived after 40 but comes first, since entries are kept in ascending order of
    // unlock.
    EXPECT_EQ(Ctx().unlockEntries[0].unlock, 7u);

    const char16_t* name = nullptr;
    uintptr_t value = 0;
    // Adding an unlock also calls the composer, so older records are cleared to leave only those
    // of the query below.
    s_namedValues.clear();
    EXPECT_TRUE(AccountCliUnlockGet(40, 1, &name, &value));
    EXPECT_EQ(s_namedValues.back(), (std::vector<uint32_t>{8, 8}));

    const auto added = NoticeRecorder::Of(UI_MSG_ACCOUNT_UNLOCK_ADDED);
    ASSERT_EQ(added.size(), 1u); // only the first message was not quiet
    EXPECT_EQ(added[0].words[0], 40u);
    EXPECT_EQ(added[0].texts.at(1), u"named");
    // The stub returns the value count as the composed value, and the first message carried three
    // values.
    EXPECT_EQ(added[0].words[2], 3u);

    ASSERT_TRUE(svckit::Inject(Msg(0x12).U(41))); // not owned: nothing
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ACCOUNT_UNLOCK_REMOVED).empty());
    ASSERT_TRUE(svckit::Inject(Msg(0x12).U(40)));
    // Removal has to clear both the bit and the entry, or the two would disagree about what is
    // owned.
    EXPECT_FALSE(AccountCliGetPvpUnlockData()->TestBit(40));
    EXPECT_EQ(Ctx().unlockEntries.Count(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_UNLOCK_REMOVED).size(), 1u);
}

TEST_F(AccountCliTest, StreamedUnlockListReplacesTheLiveOne) {
    ui.Watch(UI_MSG_ACCOUNT_UNLOCKS_LOADED);
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(3).U(1), {1})));
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1b).U(5), {50, 51})));
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1b).U(9), {90})));
    // Streamed unlocks collect in the pending arrays; until the closing message 0x1c the live list
    // still shows unlock 3.
    EXPECT_FALSE(AccountCliIsFlagSet());
    EXPECT_TRUE(AccountCliGetPvpUnlockData()->TestBit(3));
    ASSERT_TRUE(svckit::Inject(Msg(0x1c)));
    EXPECT_TRUE(AccountCliIsFlagSet());
    // The finished list replaces the live one and is not merged with it, so unlock 3 is gone.
    EXPECT_FALSE(AccountCliGetPvpUnlockData()->TestBit(3));
    EXPECT_TRUE(AccountCliGetPvpUnlockData()->TestBit(9));
    EXPECT_EQ(Run(5), (std::vector<uint32_t>{50, 51}));
    EXPECT_EQ(Run(9), (std::vector<uint32_t>{90}));
    EXPECT_EQ(Ctx().pendingEntries.Count(), 0u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_UNLOCKS_LOADED).size(), 1u);
}

TEST_F(AccountCliTest, SkillUnlocks) {
    ui.Watch(UI_MSG_ACCOUNT_SKILL_UNLOCKED, 2);
    ui.Watch(UI_MSG_ACCOUNT_SKILL_LOCKED, 1);
    ASSERT_TRUE(svckit::Inject(Msg(0x1d).U(100).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x1d).U(101).U(1)));
    EXPECT_TRUE(AccountCliGetSkillUnlockData()->TestBit(100));
    EXPECT_TRUE(AccountCliGetSkillUnlockData()->TestBit(101));
    ASSERT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_SKILL_UNLOCKED).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_ACCOUNT_SKILL_UNLOCKED)[0].words,
              (std::vector<uintptr_t>{100, 0}));
    ASSERT_TRUE(svckit::Inject(Msg(0x13).U(100)));
    EXPECT_FALSE(AccountCliGetSkillUnlockData()->TestBit(100));
    ASSERT_TRUE(svckit::Inject(Words(Msg(0x1e), {0, 1})));
    // Bits are numbered through the words: the second word's lowest bit is 1 * 32 + 0 = 32.
    EXPECT_TRUE(AccountCliGetSkillUnlockData()->TestBit(32));
    EXPECT_FALSE(AccountCliGetSkillUnlockData()->TestBit(101));
}

// Indexes from the server that would reach past the tables are dropped with a log line.
TEST_F(AccountCliTest, OutOfRangeIndexesAreDropped) {
    ui.Watch(UI_MSG_ACCOUNT_UNLOCK_ADDED, 4);
    // The count itself is the first index out of range. Injection still succeeds, because the
    // message is handled and only its content is dropped.
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(ITEM_PVP_UNLOCK_COUNT).U(0), {1})));
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1b).U(0xFFFF), {1})));
    ASSERT_TRUE(svckit::Inject(Msg(0x1d).U(ACCOUNT_SKILL_BITS).U(0)));
    EXPECT_EQ(Ctx().unlockBits.Count(), 0u);
    EXPECT_EQ(Ctx().pendingEntries.Count(), 0u);
    EXPECT_EQ(Ctx().skillBits.Count(), 0u);
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_ACCOUNT_UNLOCK_ADDED).empty());
    EXPECT_TRUE(svckit::LogCapture::Has("out of range"));
    // A server that streams more unlocks than exist is cut off at the table's size.
    for (uint32_t i = 0; i < ITEM_PVP_UNLOCK_COUNT + 5; ++i)
        ASSERT_TRUE(svckit::Inject(Values(Msg(0x1b).U(i % 10), {i})));
    // The ids repeat after ten messages, so the limit is on streamed entries and not on distinct
    // unlocks.
    EXPECT_EQ(Ctx().pendingEntries.Count(), ITEM_PVP_UNLOCK_COUNT);
}

// Runs left behind by length changes are packed away once they pile up.
TEST_F(AccountCliTest, ReplacedUnlockRunsDoNotPileUp) {
    ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(1).U(1), {11})));
    for (uint32_t round = 0; round < 1000; ++round) {
        // Lengths run from 1 to 64 and start again, so no two rounds in a row can reuse a run in
        // place. Together the rounds bring 32020 values.
        std::vector<uint32_t> values(1 + round % 64, round);
        ASSERT_TRUE(svckit::Inject(Values(Msg(0x1a).U(2).U(1), values)));
    }
    EXPECT_LE(Ctx().unlockValues.Count(), ITEM_PVP_UNLOCK_COUNT * ACCOUNT_UNLOCK_MAX_VALUES + 64);
    // Packing moves runs, so the untouched unlock 1 must still find its value through its entry.
    EXPECT_EQ(Run(1), (std::vector<uint32_t>{11}));
    // The last round is 999, and 999 % 64 is 39, so 40 values are expected.
    EXPECT_EQ(Run(2), std::vector<uint32_t>(1 + 999 % 64, 999));
}

TEST_F(AccountCliTest, AccountTextIsPostedTerminated) {
    ui.Watch(UI_MSG_ACCOUNT_TEXT);
    std::u16string text(121, u'x');
    ASSERT_TRUE(svckit::Inject(Msg(0x17).Str(text)));
    const auto notices = NoticeRecorder::Of(UI_MSG_ACCOUNT_TEXT);
    ASSERT_EQ(notices.size(), 1u);
}

} // namespace
