/*
 * Drives the clock, the progress bars and the feature lists by injecting server messages, then
 * checks what a window would notice: the getters' answers, the recorded notices, the records sent
 * and the log lines. Each of the three fixtures names the notices it wants recorded in its SetUp,
 * after the base one. Time moves only where a test calls Advance or passes seconds to
 * MissionCliAdvanceProgress, so the expected values are exact. Notices pile up within a test,
 * which is why some tests clear the recorder before the step they measure.
 */
#include "game/mission/mscliclock.h"

#include <cmath>

#include "game/mission/mscli_local.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

class MissionClockTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        // Three words as in UiMsgMissionClockSet, with word 2, the caption, recorded as text.
        ui.Watch(UI_MSG_MISSION_CLOCK_SET, 3, {2});
        ui.Watch(UI_MSG_MISSION_CLOCK_CLEARED);
    }
    static uint32_t Shown() {
        // An odd starting value, so that a getter which leaves its output alone cannot pass for
        // one that answered.
        uint32_t value = 12345;
        EXPECT_EQ(MissionCliGetClock(&value), 1u);
        return value;
    }
};

TEST_F(MissionClockTest, CountsDownFromItsLimitOrUpWithout) {
    // Flags 0x3 set both words of the notice; 60000 less the 5000 already elapsed leaves 55000.
    ASSERT_TRUE(svckit::Inject(Msg(0x187).Str(u"Time left").U(0x3).U(5000).U(60000)));
    EXPECT_EQ(Shown(), 55000u);
    auto set = NoticeRecorder::Of(UI_MSG_MISSION_CLOCK_SET);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].words[0], 1u);
    EXPECT_EQ(set[0].words[1], 1u);
    EXPECT_EQ(set[0].texts[2], u"Time left");
    Advance(54999);
    EXPECT_EQ(Shown(), 1u);
    // Elapsed is now 5000 + 54999 + 5001 = 65000, past the limit, and the shown value has to stop
    // at 0 rather than wrap.
    Advance(5001);
    EXPECT_EQ(Shown(), 0u);

    // A new start replaces the clock: cleared, then set.
    ASSERT_TRUE(svckit::Inject(Msg(0x187).Str(u"Up").U(0).U(5000).U(0)));
    // Only one, because the first start found no clock to clear.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_CLOCK_CLEARED).size(), 1u);
    EXPECT_EQ(Shown(), 5000u);
    Advance(1500);
    EXPECT_EQ(Shown(), 6500u);
}

TEST_F(MissionClockTest, UpdatesOnlyEverMoveARunningClockBack) {
    ASSERT_TRUE(svckit::Inject(Msg(0x187).Str(u"c").U(0).U(5000).U(0)));
    // Drops the notice of the start itself, so that the checks below see only what the updates
    // post.
    NoticeRecorder::notices.clear();
    ASSERT_TRUE(svckit::Inject(Msg(0x186).U(7000))); // more elapsed than shown: ignored
    EXPECT_EQ(Shown(), 5000u);
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    // Less elapsed than shown moves the start point 2000 ms later, and this accepted change posts
    // a notice.
    ASSERT_TRUE(svckit::Inject(Msg(0x186).U(3000)));
    EXPECT_EQ(Shown(), 3000u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_CLOCK_SET).size(), 1u);

    // Stopped, it shows the stop value and takes any different one.
    NoticeRecorder::notices.clear();
    // The stop takes its value without a notice, and the time that passes next must not count.
    ASSERT_TRUE(svckit::Inject(Msg(0x188).U(4000)));
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    Advance(10000);
    EXPECT_EQ(Shown(), 4000u);
    // The value already held is no change, so no notice follows.
    ASSERT_TRUE(svckit::Inject(Msg(0x186).U(4000)));
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    // A running clock would ignore this larger value; a stopped one takes it.
    ASSERT_TRUE(svckit::Inject(Msg(0x186).U(9000)));
    EXPECT_EQ(Shown(), 9000u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_CLOCK_SET).size(), 1u);

    ASSERT_TRUE(svckit::Inject(Msg(0x189).Str(u"New").U(1)));
    auto set = NoticeRecorder::Of(UI_MSG_MISSION_CLOCK_SET);
    // One from the update to 9000, one from the new caption.
    ASSERT_EQ(set.size(), 2u);
    // The clock was started with flags 0, so bit 0 comes from the caption message.
    EXPECT_EQ(set[1].words[0], 1u);
    EXPECT_EQ(set[1].texts[2], u"New");
}

// Each handler still returns true without a clock, so Inject succeeds and only the missing notices
// show that nothing was done.
TEST_F(MissionClockTest, MessagesWithoutAClockChangeNothing) {
    for (const Msg& m : {Msg(0x185), Msg(0x186).U(1), Msg(0x188).U(1), Msg(0x189).Str(u"x").U(1)})
        ASSERT_TRUE(svckit::Inject(m));
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    // Starts at 7 to show that the getter writes 0 and does not just return it.
    uint32_t value = 7;
    EXPECT_EQ(MissionCliGetClock(&value), 0u);
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(svckit::Inject(Msg(0x187).Str(u"c").U(0).U(0).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x185)));
    // The first removal had no clock and posted nothing, so the count is 1 and not 2.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_CLOCK_CLEARED).size(), 1u);
    EXPECT_EQ(MissionCliGetClock(&value), 0u);
}

class MissionProgressTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        for (uint32_t id : {UI_MSG_MISSION_PROGRESS_ADDED, UI_MSG_MISSION_PROGRESS_REMOVED,
                            UI_MSG_MISSION_PROGRESS_UPDATED})
            ui.Watch(id, 1);
    }
    // Fields in the order the handler reads them: id, two texts, style, rate, position, a, b. The
    // empty second text and the style 0xFE are there to test the null text and the signed byte.
    static Msg Add(uint32_t id, float rate, float position) {
        Msg m(0x1a6);
        m.U(id).Str(u"Left").Str(u"").U(0xFE).F(rate).F(position).U(11).U(22);
        return m;
    }
    static MissionProgressBar Bar(uint32_t id) {
        MissionProgressBar bar;
        EXPECT_EQ(MissionCliGetProgressBar(id, &bar), 1u) << id;
        return bar;
    }
};

TEST_F(MissionProgressTest, BarsMoveByThemselvesWithinTheirRange) {
    ASSERT_TRUE(svckit::Inject(Add(3, 0.5f, 0.9f)));
    ASSERT_TRUE(svckit::Inject(Add(4, -2.0f, 0.75f)));
    auto added = NoticeRecorder::Of(UI_MSG_MISSION_PROGRESS_ADDED);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].words[0], 3u);
    MissionProgressBar bar = Bar(3);
    EXPECT_EQ(bar.id, 3u);
    EXPECT_EQ(std::u16string(bar.text1), u"Left");
    EXPECT_EQ(bar.text2, nullptr); // an empty text is none
    EXPECT_EQ(bar.style, -2);      // a signed byte
    EXPECT_EQ(bar.a, 11u);
    EXPECT_EQ(bar.b, 22u);
    // Bar 3 would reach 0.9 + 0.125 = 1.025 and is held at 1; bar 4 goes from 0.75 to 0.25.
    MissionCliAdvanceProgress(0.25f);
    EXPECT_EQ(Bar(3).position, 1.0f);
    EXPECT_EQ(Bar(4).position, 0.25f);
    // Bar 4 would fall to 0.25 - 2 = -1.75 and is held at 0.
    MissionCliAdvanceProgress(1.0f);
    EXPECT_EQ(Bar(3).position, 1.0f);
    EXPECT_EQ(Bar(4).position, 0.0f);
    // Movement between server messages is silent; only 0x1a8 and 0x1a9 post an update.
    EXPECT_TRUE(NoticeRecorder::Of(UI_MSG_MISSION_PROGRESS_UPDATED).empty());

    ASSERT_TRUE(svckit::Inject(Msg(0x1a8).U(3).U(1).F(0.0f).F(0.25f).U(5).U(6)));
    EXPECT_EQ(Bar(3).position, 0.25f);
    EXPECT_EQ(Bar(3).style, 1);
    ASSERT_TRUE(svckit::Inject(Msg(0x1a9).U(3).Str(u"").Str(u"Right")));
    EXPECT_EQ(Bar(3).text1, nullptr);
    EXPECT_EQ(std::u16string(Bar(3).text2), u"Right");
    // One for the values and one for the texts, which share the same notice.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_PROGRESS_UPDATED).size(), 2u);

    ASSERT_TRUE(svckit::Inject(Msg(0x1a7).U(3)));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_PROGRESS_REMOVED)[0].words[0], 3u);
    MissionProgressBar gone;
    EXPECT_EQ(MissionCliGetProgressBar(3, &gone), 0u);
    EXPECT_EQ(gone.text1, nullptr);
    // With id 3 still in progressOrder this call would dereference the emptied slot.
    MissionCliAdvanceProgress(1.0f); // the removed bar is not in the list any more
    // Id 3 above was an empty slot within the vector, while 99 lies past its end; both must answer
    // 0.
    EXPECT_EQ(MissionCliGetProgressBar(99, &gone), 0u);
}

// Bar 5 is the only one standing. The cases cover ids out of range, a taken slot, and removal,
// values and texts for bars that do not exist.
TEST_F(MissionProgressTest, HostileBarMessagesAreDropped) {
    ASSERT_TRUE(svckit::Inject(Add(5, 0, 0)));
    NoticeRecorder::notices.clear();
    const Msg cases[] = {
        Add(32, 0, 0),
        Add(255, 0, 0),
        Add(5, 1, 1), // the slot is taken
        Msg(0x1a7).U(6),
        Msg(0x1a8).U(200).U(0).F(0).F(0).U(0).U(0),
        Msg(0x1a9).U(31).Str(u"a").Str(u"b"),
    };
    for (const Msg& m : cases)
        ASSERT_TRUE(svckit::Inject(m));
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    EXPECT_EQ(Bar(5).position, 0.0f);
    // A single 5 shows that the refused second add did not enter the id again.
    EXPECT_EQ(MissionCliGetContext()->progressOrder, (std::vector<uint32_t>{5}));
    EXPECT_TRUE(svckit::LogCapture::Has("progress bar 32 cannot be added"));
    EXPECT_TRUE(svckit::LogCapture::Has("names no progress bar 200"));
}

// A rate or a position that is no number or infinite drops the message with one line: no bar is
// added, and a standing bar keeps its values.
TEST_F(MissionProgressTest, RatesAndPositionsOfNoNumberAreDroppedBeforeTheyAreStored) {
    // 0.5 and 0.25 are exact as floats, so the checks below can compare with equality.
    ASSERT_TRUE(svckit::Inject(Add(5, 0.5f, 0.25f)));
    const struct {
        float rate, position;
    } bad[] = {{NAN, 0.5f}, {0.5f, NAN}, {INFINITY, 0.5f}, {0.5f, -INFINITY}, {-INFINITY, 0.5f}};
    for (const auto& b : bad) {
        // Slot 6 is free and bar 5 exists, so only the numbers can be the reason for dropping
        // either message.
        const Msg messages[] = {Add(6, b.rate, b.position),
                                Msg(0x1a8).U(5).U(1).F(b.rate).F(b.position).U(5).U(6)};
        for (const Msg& m : messages) {
            NoticeRecorder::notices.clear();
            svckit::LogCapture::lines.clear();
            ASSERT_TRUE(svckit::Inject(m));
            EXPECT_TRUE(NoticeRecorder::notices.empty()) << b.rate << ", " << b.position;
            // Exactly one line for each dropped message, neither silent nor logged twice.
            EXPECT_EQ(svckit::LogCapture::lines.size(), 1u) << b.rate << ", " << b.position;
        }
        MissionProgressBar none;
        EXPECT_EQ(MissionCliGetProgressBar(6, &none), 0u);
        EXPECT_EQ(Bar(5).rate, 0.5f);
        EXPECT_EQ(Bar(5).position, 0.25f);
        // The update carried 5 in this field, so 11 proves that the good fields of a bad message
        // are not stored either.
        EXPECT_EQ(Bar(5).a, 11u);
    }
    EXPECT_EQ(MissionCliGetContext()->progressOrder, (std::vector<uint32_t>{5}));
}

class MissionFeatureTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        ui.Watch(UI_MSG_MISSION_FEATURE, 2);
    }
    // Value 9 and value2 0xABCDEF are fixed so that tests can recognise them. The number of items
    // goes before the items, as OnFeatureAdd reads it.
    static Msg Entry(uint32_t group, uint32_t key, uint32_t index, const std::u16string& text,
                     const std::vector<std::u16string>& items) {
        Msg m(0x198);
        m.U(group).U(9).U(key).U(index).U(0xABCDEF).Str(text).List(uint32_t(items.size()));
        for (const std::u16string& item : items)
            m.Str(item);
        return m;
    }
};

TEST_F(MissionFeatureTest, GroupsAreKeptAndAnsweredForAMinute) {
    ASSERT_TRUE(svckit::Inject(Entry(700, 2, 0, u"First", {u"a", u"bb"})));
    ASSERT_TRUE(svckit::Inject(Entry(700, 2, 2, u"Third", {})));
    const MissionFeatureEntry* e = MissionCliGetFeature(700, 2, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, 9u);
    EXPECT_EQ(e->value2, 0xABCDEFu);
    EXPECT_EQ(std::u16string(e->text), u"First");
    ASSERT_EQ(e->count, 2u);
    EXPECT_EQ(std::u16string(e->items[1]), u"bb");
    EXPECT_EQ(e->items[2], nullptr);
    // Index 1 is the gap left between 0 and 2, the next line tries another key, and index 3 is
    // just past the end.
    EXPECT_EQ(MissionCliGetFeature(700, 2, 1), nullptr);
    EXPECT_EQ(MissionCliGetFeature(700, 3, 0), nullptr);
    EXPECT_EQ(MissionCliGetFeature(700, 2, 3), nullptr);

    // Sends the first of the two 0x94 records counted below and posts no notice.
    MissionCliRequestFeature(700, 2); // not complete yet: asked for
    ASSERT_TRUE(svckit::Inject(Msg(0x199).U(700).U(2)));
    auto notices = NoticeRecorder::Of(UI_MSG_MISSION_FEATURE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words, (std::vector<uintptr_t>{700, 2}));
    Advance(59999);
    MissionCliRequestFeature(700, 2);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_FEATURE).size(), 2u);
    // Makes the age exactly 60000, the first value that is no longer fresh, so the next request
    // goes to the server and the notices stay at 2.
    Advance(1);
    MissionCliRequestFeature(700, 2);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_FEATURE).size(), 2u);
    auto sent = svckit::SendRecorder::Of(0x94);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].fields[0].u, 700u);
    EXPECT_EQ(sent[1].fields[1].u, 2u);

    // A new entry after completion starts the group afresh.
    ASSERT_TRUE(svckit::Inject(Entry(700, 2, 1, u"Again", {})));
    // Entry 0 went when the first entry after the completion emptied the group.
    EXPECT_EQ(MissionCliGetFeature(700, 2, 0), nullptr);
    EXPECT_NE(MissionCliGetFeature(700, 2, 1), nullptr);
}

TEST_F(MissionFeatureTest, SecondCompletionLeavesTheGroupEmpty) {
    ASSERT_TRUE(svckit::Inject(Msg(0x199).U(1).U(1))); // unknown group: nothing
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    ASSERT_TRUE(svckit::Inject(Entry(1, 1, 0, u"x", {u"i"})));
    ASSERT_TRUE(svckit::Inject(Msg(0x199).U(1).U(1)));
    // No entry came between the two completions, which stands for an empty list: the notice is
    // posted again and entry 0 is gone.
    ASSERT_TRUE(svckit::Inject(Msg(0x199).U(1).U(1)));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_MISSION_FEATURE).size(), 2u);
    EXPECT_EQ(MissionCliGetFeature(1, 1, 0), nullptr);
    // The key is put together by hand as in FeatureKey. The group itself stays in the table,
    // complete and empty.
    EXPECT_TRUE(MissionCliGetContext()->features.at((1u << 16) | 1).complete);
}

TEST_F(MissionFeatureTest, InventedGroupsStopAtTheCap) {
    // Groups 0 to 255 fill the table and the other 44 are refused, 299 among them.
    for (uint32_t g = 0; g < 300; ++g)
        ASSERT_TRUE(svckit::Inject(Entry(g, 0, 0, u"t", {})));
    EXPECT_EQ(MissionCliGetContext()->features.size(), 256u);
    EXPECT_TRUE(svckit::LogCapture::Has("feature groups"));
    EXPECT_EQ(MissionCliGetFeature(299, 0, 0), nullptr);
}

// Full groups of the largest entries would take some 150 MB: all groups together keep a few
// thousand entries, and the rest is refused with a log line.
TEST_F(MissionFeatureTest, EntriesOfAllGroupsStopAtTheCap) {
    // 20 groups of 256 would be 5120 entries. The first 16 groups reach 4096 exactly, so group 15
    // is whole and group 16 does not get even its first entry.
    for (uint32_t g = 0; g < 20; ++g)
        for (uint32_t index = 0; index < 256; ++index)
            ASSERT_TRUE(svckit::Inject(Entry(g, 0, index, u"t", {u"i"})));
    size_t entries = 0;
    for (const auto& [key, group] : MissionCliGetContext()->features)
        entries += group.entries.size();
    EXPECT_EQ(entries, 4096u);
    EXPECT_TRUE(svckit::LogCapture::Has("feature entries"));
    EXPECT_NE(MissionCliGetFeature(15, 0, 255), nullptr);
    EXPECT_EQ(MissionCliGetFeature(16, 0, 0), nullptr);
    // At the bound an entry is still replaced in place: the store does not grow.
    ASSERT_TRUE(svckit::Inject(Entry(3, 0, 7, u"new", {})));
    // Index 7 lies within the 256 slots of group 3, so the growth is 0 and the total stays at
    // 4096, which is not over the bound.
    const MissionFeatureEntry* replaced = MissionCliGetFeature(3, 0, 7);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(std::u16string(replaced->text), u"new");
}

// Fills one item in each store, then expects every getter to answer as if nothing had come.
TEST_F(MissionFeatureTest, ConnectionEndEmptiesTheStores) {
    ASSERT_TRUE(svckit::Inject(Entry(1, 1, 0, u"x", {})));
    ASSERT_TRUE(svckit::Inject(Msg(0x187).Str(u"c").U(0).U(0).U(0)));
    ASSERT_TRUE(svckit::Inject(Msg(0x1a6).U(1).Str(u"a").Str(u"b").U(0).F(0).F(0).U(0).U(0)));
    SvcResetForDisconnect();
    uint32_t value;
    MissionProgressBar bar;
    EXPECT_EQ(MissionCliGetClock(&value), 0u);
    EXPECT_EQ(MissionCliGetProgressBar(1, &bar), 0u);
    EXPECT_EQ(MissionCliGetFeature(1, 1, 0), nullptr);
}

} // namespace
