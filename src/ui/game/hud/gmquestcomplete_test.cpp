/*
 * Drives the quest-complete window through its real frame procedure, while the model, light,
 * mission and chat services are replaced by fakes that answer from and record into one global,
 * s_quest. A test adjusts that global, sends a message through a Send helper of the fixture, in
 * some cases advances the frame timers, and then reads the child texts, the echoed chat or the
 * counts of live handles. The global is reset and the fakes installed before each window is made,
 * and the window is destroyed before the fakes are taken out.
 */
#include "ui/game/hud/gmquestcomplete.h"

#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace {
namespace gmquestcompletetest {

// Holds both the answers the fakes give and what they record. The defaults describe a working
// case: a mission record of kind 0, a model that loads and a sequence of 2 seconds.
struct QuestWorld {
    bool hasMission = true;
    uint32_t kind = 0;
    bool party = false;
    bool modelLoads = true;
    bool hasSequence = true;
    float seconds = 2;
    std::vector<std::pair<uint32_t, uint32_t>> played; // {file, sequence}
    int models = 0, lights = 0; // alive
    std::vector<std::u16string> chat;
    int renders = 0;
};
QuestWorld s_quest;

const GmQuestCompleteProcs s_questTestProcs = {
    .ModelCreate = [](uint32_t fileId) -> HANDLE {
        if (!s_quest.modelLoads)
            return nullptr;
        ++s_quest.models;
        // The sequence is not known yet, so 0 holds its place until ModelPlay fills in the last
        // entry. ModelPlay therefore relies on a model having been created since the list was last
        // cleared.
        s_quest.played.push_back({fileId, 0});
        // Model handles start at 0x1000, so none can equal the light's 0x10, the value by which
        // Release tells the two apart.
        return reinterpret_cast<HANDLE>(uintptr_t(0x1000 + fileId));
    },
    .ModelPlay = [](HANDLE, uint32_t sequence) { s_quest.played.back().second = sequence; },
    .SequenceSeconds =
        [](HANDLE, uint32_t, float* seconds) {
            *seconds = s_quest.seconds;
            // The length is written even when the answer is false, so the window has to go by the
            // return value.
            return s_quest.hasSequence;
        },
    .LightCreate = []() -> HANDLE {
        ++s_quest.lights;
        return reinterpret_cast<HANDLE>(uintptr_t(0x10));
    },
    .Release =
        [](HANDLE h) {
            if (reinterpret_cast<uintptr_t>(h) == 0x10)
                --s_quest.lights;
            else
                --s_quest.models;
        },
    .Render = [](uint32_t, HANDLE, HANDLE, float) { ++s_quest.renders; },
    .Mission =
        [](uint32_t* kind, uint32_t* name) {
            *kind = s_quest.kind;
            *name = 9000;
            return s_quest.hasMission;
        },
    .PartyStateBit4 = [] { return s_quest.party; },
    .MedalName = [](uint32_t medal) { return 8000 + medal; },
    .DisplayCoded =
        [](uint32_t channel, const char16_t* coded) {
            // Checked on each echo, so a line sent to another channel fails whichever test caused
            // it.
            EXPECT_EQ(channel, 10u);
            s_quest.chat.push_back(coded);
        },
};

std::u16string Id(uint32_t id) {
    return TextEncodeId(id);
}

class GmQuestTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_quest = QuestWorld{};
        GmQuestCompleteInstall(&s_questTestProcs);
        m_window = Ctl(GmQuestCompleteProc, 0x80, 0, 0, 800, 600, nullptr, 8);
    }
    // A window that has run its course is already gone, hence the validity check. One that is left
    // may still hold a model and a light, so it is destroyed before the counts are read, and
    // before the default services return, which could not release the fakes' made-up handles.
    void TearDown() override {
        if (FrameIsValid(m_window))
            FrameDestroy(m_window);
        EXPECT_EQ(s_quest.models, 0); // every model and light is released
        EXPECT_EQ(s_quest.lights, 0);
        GmQuestCompleteInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The notice is a by-value copy that dies when this returns, so the window must have taken
    // what it needs from it by the end of the call.
    template <class Notice> void Send(uint32_t msg, Notice notice) {
        FrameSendMsg(m_window, msg, &notice, nullptr);
    }
    void SendQuest(uint32_t msg, uintptr_t text, uintptr_t count, const void* rewards) {
        UiMsgCharQuestReward n{};
        n.text = text;
        n.count = count;
        n.rewards = reinterpret_cast<uintptr_t>(rewards);
        Send(msg, n);
    }
    // Here kind is the medal whose animation plays. It is separate from the medals named in the
    // records and from s_quest.kind, which is the mission's.
    void SendMedals(uintptr_t kind, uintptr_t count, const CharCliRewardRecord* records) {
        UiMsgCharRewardList n{};
        n.kind = kind;
        n.count = count;
        n.records = reinterpret_cast<uintptr_t>(records);
        Send(UI_MSG_CHAR_REWARD_LIST, n);
    }
    // Both flags and gained are bit sets of the completion values 1 and 2, so 3 stands for the two
    // together.
    void SendMission(uintptr_t flags, uintptr_t gained, uintptr_t count, const void* rewards) {
        UiMsgCharQuestReward3 n{};
        n.count = count;
        n.rewards = reinterpret_cast<uintptr_t>(rewards);
        n.flags = flags;
        n.flagsGained = gained;
        Send(UI_MSG_CHAR_QUEST_REWARD3, n);
    }
    std::u16string Text(uint32_t code) const {
        const uint32_t child = FrameGetChild(m_window, code);
        if (!child)
            return u"<none>";
        CArray<char16_t> text(64);
        CtlTextMlGetCodedText(child, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    uint32_t m_window = 0;
};

// Frame time in steps of a tenth, as frames pass.
void Advance(float seconds) {
    // The margin absorbs the rounding that builds up in t. Without it, a sum that lands just under
    // the target would add a step, making 32 steps of Advance(3.1f) instead of 31.
    for (float t = 0; t < seconds - 1e-4f; t += 0.1f)
        FrameTimerAdvance(0.1f);
}

uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace gmquestcompletetest
} // namespace

using namespace gmquestcompletetest;

TEST_F(GmQuestTest, EachMessagePlaysItsModelAndSequence) {
    constexpr uint32_t none = 0;
    // The mission rows show that the sequence depends on both words: gaining 1 with flags 2 plays
    // 0xCB8A2E7F, but with flags 0 it plays 0xEED59343. With the party bit set, the two words
    // count together: flags 1 with gained 2 plays 0x36375250, and flags 1 alone is enough to play
    // something. Kind 7 in the quest rows shows that those messages play in a mission kind that
    // has no medal or mission animation.
    struct Case {
        uint32_t msg;
        uint32_t word0; // the medal of the medal list
        uint32_t flags, gained;
        uint32_t kind;
        bool party;
        uint32_t model, sequence; // model 0: no animation
    } const cases[] = {
        {0x10000150, 0, 0, 0, 7, false, 301094, 0x35E6AE29},
        {0x10000151, 0, 0, 0, 7, false, 301107, 0x35E6AE29},
        {0x10000154, 0, 0, 0, 7, true, 293044, 0xD08981E2},
        {0x10000152, 1, 0, 0, 2, false, 175190, 0x31E4DA33},
        {0x10000152, 2, 0, 0, 4, false, 229493, 0x36375250},
        {0x10000152, 3, 0, 0, 5, false, 229493, 0x3000A470},
        {0x10000152, 1, 0, 0, 5, true, 293044, 0xEED59343},
        {0x10000152, 0, 0, 0, 2, false, none, 0}, // medals are 1 to 3
        {0x10000152, 4, 0, 0, 2, false, none, 0},
        {0x10000152, 1, 0, 0, 3, false, none, 0}, // no medal animation in kind 3
        {0x10000153, 0, 2, 1, 0, false, 9179, 0xCB8A2E7F},
        {0x10000153, 0, 0, 1, 1, false, 9179, 0xEED59343},
        {0x10000153, 0, 1, 2, 0, false, 9179, 0xB23844D1},
        {0x10000153, 0, 0, 2, 0, false, 9179, 0xEFFC3528},
        {0x10000153, 0, 3, 0, 0, false, none, 0}, // nothing gained
        {0x10000153, 0, 1, 2, 0, true, 293044, 0x36375250},
        {0x10000153, 0, 1, 0, 0, true, 293044, 0xEED59343},
        {0x10000153, 0, 0, 2, 1, true, 293044, 0xEFFC3528},
        {0x10000153, 0, 0, 0, 1, true, none, 0},
        {0x10000153, 0, 0, 1, 2, false, none, 0}, // only in missions of kind 0 and 1
    };
    // One window takes all the rows and no time passes between them, so each message arrives while
    // the animation of the row before may still be held.
    for (const Case& c : cases) {
        s_quest.played.clear();
        s_quest.kind = c.kind;
        s_quest.party = c.party;
        if (c.msg == UI_MSG_CHAR_REWARD_LIST)
            SendMedals(c.word0, 0, nullptr);
        else if (c.msg == UI_MSG_CHAR_QUEST_REWARD3)
            SendMission(c.flags, c.gained, 0, nullptr);
        else
            SendQuest(c.msg, c.word0, 0, nullptr);
        if (c.model == none) {
            EXPECT_TRUE(s_quest.played.empty()) << std::hex << c.msg << " " << c.word0;
            // A message that plays nothing must still release the previous model. The row for
            // medal 0 checks this, as it follows one that left a model alive.
            EXPECT_EQ(s_quest.models, 0);
        } else {
            ASSERT_EQ(s_quest.played.size(), 1u) << std::hex << c.msg;
            EXPECT_EQ(s_quest.played[0].first, c.model) << std::hex << c.msg << " " << c.word0;
            EXPECT_EQ(s_quest.played[0].second, c.sequence) << std::hex << c.msg;
            EXPECT_EQ(s_quest.models, 1); // the last animation was released
        }
    }
}

TEST_F(GmQuestTest, SimpleRewardsMakeOneBlurbAndEchoWhenAsked) {
    // The first number decides whether there is a reward text at all: with a at 0 the blurb is
    // text 3, whatever b and c hold. Otherwise a zero b or c picks a text without it, and the
    // remaining numbers close up, so {10, 0, 30} puts 30 in the second number slot.
    struct Case {
        uint32_t a, b, c;
        std::u16string blurb;
    } const cases[] = {
        {0, 5, 5, Id(3)},
        {10, 20, 30,
         TextEncode(61803, TEXT_PARAM_NUM1, 10, TEXT_PARAM_NUM1 + 1, 20, TEXT_PARAM_NUM1 + 2, 30,
                    0)},
        {10, 20, 0, TextEncode(61802, TEXT_PARAM_NUM1, 10, TEXT_PARAM_NUM1 + 1, 20, 0)},
        {10, 0, 30, TextEncode(64899, TEXT_PARAM_NUM1, 10, TEXT_PARAM_NUM1 + 1, 30, 0)},
        {10, 0, 0, TextEncode(1237, TEXT_PARAM_NUM1, 10, 0)},
    };
    std::u16string notes = Id(700);
    for (const Case& c : cases) {
        for (uint32_t msg : {0x10000150u, 0x10000151u}) {
            // Two records: a simple reward comes alone, so the second is not shown.
            const UiMsgCharQuestRewardEntry records[2] = {{4, c.a, c.b, c.c}, {4, 99, 99, 99}};
            // Cleared for each message, so the comparison below also proves that nothing was
            // echoed twice.
            s_quest.chat.clear();
            SendQuest(msg, Ptr(notes.c_str()), 2, records);
            EXPECT_EQ(Text(GM_QUEST_CHILD_NOTES), notes);
            EXPECT_EQ(Text(GM_QUEST_CHILD_REWARDS), c.blurb) << c.a << " " << c.b << " " << c.c;
            // The notes always go to the chat, the rewards only from the second message.
            std::vector<std::u16string> chat = {notes};
            if (msg == 0x10000151)
                chat.push_back(c.blurb);
            EXPECT_EQ(s_quest.chat, chat);
        }
    }
}

TEST_F(GmQuestTest, MedalListsShowALinePerMedalAndEchoEachWithTheMission) {
    // Each record is a medal followed by three numbers. The first gives medal name 8001 with 5, 6
    // and 7, the second 8003 with 8, 9 and 10.
    const CharCliRewardRecord records[2] = {{1, 5, 6, 7}, {3, 8, 9, 10}};
    s_quest.kind = 2;
    SendMedals(2, 2, records);
    std::vector<std::u16string> lines, chat;
    CArray<char16_t> blurb(64);
    // The blurb is one text: a heading, then for each record text 2 and a medal line. The chat
    // instead gets a separate text per record, which also carries the mission's name.
    TextBufferEncodeId(&blurb, 33631);
    for (const CharCliRewardRecord& r : records) {
        std::u16string medal = Id(8000 + r.a), mission = Id(9000);
        TextBufferAppendId(&blurb, 2);
        TextBufferAppend(&blurb, 33630, TEXT_PARAM_NUM1, r.b, TEXT_PARAM_NUM1 + 1, r.c,
                         TEXT_PARAM_NUM1 + 2, r.d, TEXT_PARAM_CODED1, medal.c_str(), 0);
        chat.push_back(TextEncode(33632, TEXT_PARAM_NUM1, r.b, TEXT_PARAM_NUM1 + 1, r.c,
                                  TEXT_PARAM_NUM1 + 2, r.d, TEXT_PARAM_CODED1, medal.c_str(),
                                  TEXT_PARAM_CODED1 + 1, mission.c_str(), 0));
    }
    EXPECT_EQ(Text(GM_QUEST_CHILD_REWARDS), std::u16string(blurb.Ptr()));
    EXPECT_EQ(Text(GM_QUEST_CHILD_NOTES), u"<none>");
    EXPECT_EQ(s_quest.chat, chat);
}

TEST_F(GmQuestTest, AMissionCompletionEchoesTheFlagsItGained) {
    const UiMsgCharQuestRewardEntry reward = {4, 10, 0, 0};
    // Gained 3 has both completion bits set, so each is echoed on its own line, 1 before 2, and
    // the reward follows them.
    SendMission(0, 3, 1, &reward);
    const std::vector<std::u16string> chat = {Id(1235), Id(1236),
                                              TextEncode(1237, TEXT_PARAM_NUM1, 10, 0)};
    EXPECT_EQ(s_quest.chat, chat);
}

TEST_F(GmQuestTest, TheWindowEndsAfterItsAnimationWhenNoTextIsLeft) {
    s_quest.seconds = 2.5f;
    SendQuest(0x10000150, 0, 0, nullptr);
    EXPECT_EQ(s_quest.models, 1);
    EXPECT_EQ(Text(GM_QUEST_CHILD_REWARDS), u"<none>");
    FrameTimerAdvance(2.0f);
    EXPECT_TRUE(FrameIsValid(m_window)); // still animating at the check
    // At 2.6 seconds the 2.5 second animation is over, so the model and light must be released.
    // The window itself may last until a later check, and is required to be gone only by 3.6
    // seconds.
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(s_quest.models, 0);
    EXPECT_EQ(s_quest.lights, 0);
    FrameTimerAdvance(1.0f);
    EXPECT_FALSE(FrameIsValid(m_window));
}

TEST_F(GmQuestTest, TextsFadeOutAndKeepTheWindowUntilReplaced) {
    std::u16string notes = Id(700);
    SendQuest(0x10000150, Ptr(notes.c_str()), 0, nullptr);
    const uint32_t child = FrameGetChild(m_window, GM_QUEST_CHILD_NOTES);
    Advance(10);
    EXPECT_TRUE(FrameIsValid(m_window));
    // The same frame id after ten seconds means the notes were neither removed nor rebuilt. A
    // faded text still counts as text, which is why the window outlives its 2 second animation.
    EXPECT_EQ(FrameGetChild(m_window, GM_QUEST_CHILD_NOTES), child);
    // The next message replaces the texts; without any the window ends at its next check.
    SendQuest(0x10000150, 0, 0, nullptr);
    EXPECT_EQ(FrameGetChild(m_window, GM_QUEST_CHILD_NOTES), 0u);
    Advance(3.1f);
    EXPECT_FALSE(FrameIsValid(m_window));
}

TEST_F(GmQuestTest, BrokenMessagesShowWhatIsSound) {
    // Stands for a coded text the window must refuse: it may neither make a notes child nor reach
    // the chat.
    const char16_t broken[] = {0x8101, 0};
    FrameSendMsg(m_window, 0x10000150, nullptr, nullptr);
    SendQuest(0x10000151, Ptr(broken), 3, nullptr); // rewards counted without records
    EXPECT_EQ(Text(GM_QUEST_CHILD_NOTES), u"<none>");
    EXPECT_EQ(Text(GM_QUEST_CHILD_REWARDS), u"<none>");
    EXPECT_TRUE(s_quest.chat.empty());
    // A model without the sequence, or no model at all, plays nothing and holds nothing.
    s_quest.hasSequence = false;
    // Here the model does load, so it must be released again once its sequence turns out to be
    // missing.
    SendQuest(0x10000151, 0, 0, nullptr);
    EXPECT_EQ(s_quest.models, 0);
    s_quest.modelLoads = false;
    SendQuest(0x10000151, 0, 0, nullptr);
    EXPECT_EQ(s_quest.models, 0);
    // A medal list in a map without a mission record still shows its medals.
    s_quest.hasMission = false;
    const CharCliRewardRecord medal = {2, 1, 2, 3};
    SendMedals(2, 1, &medal);
    EXPECT_NE(Text(GM_QUEST_CHILD_REWARDS), u"<none>");
}

TEST_F(GmQuestTest, TheTextsStandClearOfTheLetterbox) {
    // The 1024 x 768 screen's bars are max(768 / 8, min(768 - 1024 / 1.85, 384)) / 2 high.
    const float bar = (768 - 1024 / 1.85f) / 2;
    // The formula gives 214.49 for both bars, between the limits of 96 and 384, so each is about
    // 107.24 high.
    std::u16string notes = Id(700);
    const UiMsgCharQuestRewardEntry reward = {4, 10, 0, 0};
    SendQuest(0x10000151, Ptr(notes.c_str()), 1, &reward);
    // Positions and sizes are settled by the layout pass, so it has to run before any rectangle is
    // read.
    FrameLayoutRun();
    Coord2f window;
    FrameGetRect(m_window, nullptr, &window, nullptr, nullptr);
    struct Case {
        uint32_t code;
        bool top; // the notes hang from the top, the rewards stand on the bottom
    } const cases[] = {{GM_QUEST_CHILD_NOTES, true}, {GM_QUEST_CHILD_REWARDS, false}};
    for (const Case& c : cases) {
        const uint32_t child = FrameGetChild(m_window, c.code);
        ASSERT_NE(child, 0u);
        const Coord2f measured = FrameMeasure(child, Coord2f{window.x, 0});
        Coord2f pos, size;
        FrameGetRect(child, &pos, &size, nullptr, nullptr);
        EXPECT_NEAR(size.x, measured.x, 0.01f) << c.code;
        EXPECT_NEAR(size.y, measured.y, 0.01f) << c.code;
        EXPECT_NEAR(pos.x, (window.x - size.x) / 2, 0.01f) << c.code;
        // Positions are measured from the bottom edge upwards: the rewards start at 107.24 + 60 =
        // 167.24, while the notes' top edge lies 70 below the upper bar.
        EXPECT_NEAR(pos.y, c.top ? window.y - size.y - 70 - bar : bar + 60, 0.01f) << c.code;
    }
}
