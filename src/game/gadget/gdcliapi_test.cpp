/*
 * Checks the gadget client from both ends: commands go in as injected server messages or direct
 * calls, and the view, prop and team calls that come out are compared as text. The fixture
 * installs a fake set of world calls that append a line each to one shared list, so a test can
 * assert order and arguments as well as presence. Some tests clear that list between steps to drop
 * the lines of agent creation. Effects that make no such call are read back through the queries,
 * the log capture or the recorded UI notices.
 */
#include "game/gadget/gdcliapi.h"

#include "game/char/chclinote.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;

// Every call the gadget client makes of the views and props, as one line.
std::vector<std::string> s_gadgetCalls;
// Answer of the fake validateTeam. SetUp sets it back to true, so the refusal test cannot affect a
// later one.
bool s_teamValid = true;

void GadgetRec(const std::string& line) {
    s_gadgetCalls.push_back(line);
}
// Writes each value in decimal after a space: {40, 0x21} becomes " 40 33". Expected lines need
// decimal numbers even where the message was built in hex.
std::string GadgetArgs(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values)
        out += " " + std::to_string(v);
    return out;
}
// The lambdas capture nothing, which lets them convert to the table's function pointers and is why
// they record into file-scope state. validateTeam leaves no line, so a team check does not show in
// the expected lists.
constexpr GadgetCliWorldProcs s_gadgetTestWorld = {
    .createView =
        [](uint32_t a, uint32_t k) {
            GadgetRec("createView" + GadgetArgs({a, k}));
        },
    .destroyView = [](uint32_t a) { GadgetRec("destroyView" + GadgetArgs({a})); },
    .launch = [](uint32_t a) { GadgetRec("launch" + GadgetArgs({a})); },
    .setTexture =
        [](uint32_t a, uint32_t v) {
            GadgetRec("texture" + GadgetArgs({a, v}));
        },
    .setParty =
        [](uint32_t a, uint32_t t) {
            GadgetRec("party" + GadgetArgs({a, t}));
        },
    .playSeqA =
        [](uint32_t a, uint32_t s) {
            GadgetRec("seqA" + GadgetArgs({a, s}));
        },
    .playSeqB =
        [](uint32_t a, uint32_t s) {
            GadgetRec("seqB" + GadgetArgs({a, s}));
        },
    .setSelectable =
        [](uint32_t a, uint32_t on) {
            GadgetRec("selectable" + GadgetArgs({a, on}));
        },
    .propPlaySequence =
        [](uint32_t p, uint32_t s, uint32_t m) {
            GadgetRec("propPlay" + GadgetArgs({p, s, m}));
        },
    .propSetTeamColor =
        [](uint32_t p, uint32_t c) {
            GadgetRec("propColor" + GadgetArgs({p, c}));
            return true;
        },
    .propRestoreBlitTexture =
        [](uint32_t p, uint32_t b) {
            GadgetRec("propRestore" + GadgetArgs({p, b}));
        },
    .propPaint =
        [](uint32_t p, uint32_t f) {
            GadgetRec("propPaint" + GadgetArgs({p, f}));
        },
    .setPropPathable =
        [](uint32_t p, uint32_t part, uint32_t e) {
            GadgetRec("pathable" + GadgetArgs({p, part, e}));
        },
    .setSightEnabled =
        [](uint32_t p, uint32_t m) {
            GadgetRec("sight" + GadgetArgs({p, m}));
        },
    .validateTeam = [](uint32_t) { return s_teamValid; },
};

class GadgetCliTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        svckit::SvcTest::SetUp();
        s_gadgetCalls.clear();
        s_teamValid = true;
        GadgetCliWorldInstall(&s_gadgetTestWorld);
    }
    void TearDown() override {
        // Null puts the failing calls back before the base teardown, so whatever is asked of the
        // views from then on is not recorded.
        GadgetCliWorldInstall(nullptr);
        svckit::SvcTest::TearDown();
    }
    using Calls = std::vector<std::string>;
};

TEST_F(GadgetCliTest, KindRecordsGrowTheTableWithEmptyKinds) {
    // Kind 10 makes the table grow to 10 + 1 = 11, and kinds 0 to 9 appear as records with no
    // model and a null name.
    ASSERT_TRUE(svckit::Inject(Msg(0x10a).U(10).U(5000).U(0).U(150).Str(u"Chest")));
    ASSERT_EQ(GadgetCliGetKindCount(), 11u);
    for (uint32_t k = 0; k < 10; ++k) {
        const GadgetKindRecord* rec = GadgetCliGetRecord(k);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->modelFile, 0u);
        EXPECT_EQ(rec->name, nullptr);
    }
    const GadgetKindRecord* chest = GadgetCliGetRecord(10);
    EXPECT_EQ(chest->modelFile, 5000u);
    EXPECT_EQ(chest->scale, 150u);
    EXPECT_EQ(std::u16string(chest->name), u"Chest");
    // An empty name keeps the stored one; a kind beyond any table is refused.
    ASSERT_TRUE(svckit::Inject(Msg(0x10a).U(10).U(5001).U(0).U(100).Str(u"")));
    EXPECT_EQ(std::u16string(GadgetCliGetRecord(10)->name), u"Chest");
    EXPECT_EQ(GadgetCliGetRecord(10)->modelFile, 5001u);
    // 4294967295 lies beyond GADGET_MAX_KINDS (4096). Adding 1 to it would wrap to 0 in 32 bits,
    // so the bound has to be tested before a table size is derived from the kind.
    ASSERT_TRUE(svckit::Inject(Msg(0x10b).U(0xFFFFFFFF)));
    EXPECT_EQ(GadgetCliGetKindCount(), 11u);
    EXPECT_TRUE(svckit::LogCapture::Has("gadget kind 4294967295 refused"));
    EXPECT_EQ(GadgetCliGetRecord(11), nullptr);
}

TEST_F(GadgetCliTest, GadgetsWithAndWithoutViewsFollowTheServer) {
    GadgetCliSetRecord(1, 77, 0, 100, u"Lever");
    GadgetCliSetNoView(2);
    ASSERT_TRUE(svckit::CreateAgent(40, AGENT_DEF_GADGET, 1));
    ASSERT_TRUE(svckit::CreateAgent(41, AGENT_DEF_GADGET, 2));
    EXPECT_EQ(s_gadgetCalls, (Calls{"createView 40 1"}));

    s_gadgetCalls.clear();
    // Both agents get the same four commands. State 0x21 is the active bit plus the selectable
    // bit, recorded as 33. Agent 41 has no view and shows only the selectable change, which is
    // reported with or without one.
    for (uint32_t agent : {40u, 41u}) {
        ASSERT_TRUE(svckit::Inject(Msg(0x115).U(agent).U(3)));
        ASSERT_TRUE(svckit::Inject(Msg(0x117).U(agent).U(9)));
        ASSERT_TRUE(svckit::Inject(Msg(0x118).U(agent).U(0x21)));
        ASSERT_TRUE(svckit::Inject(Msg(0x110).U(agent)));
    }
    EXPECT_EQ(s_gadgetCalls, (Calls{"texture 40 3", "party 40 9", "seqA 40 33", "selectable 40 1",
                                    "launch 40", "selectable 41 1"}));
    EXPECT_EQ(GadgetCliGetState(40), 0x20u); // the trigger cleared bit 0
    // Without a view the trigger leaves the state alone, so bit 0 is still set.
    EXPECT_EQ(GadgetCliGetState(41), 0x21u);

    // A state without the selectable bit reports its change; one that keeps it does not.
    s_gadgetCalls.clear();
    // Agent 40 holds 0x20 here. 0x02 has bit 0 clear, giving seqB, and drops 0x20, giving
    // selectable 0. 0x03 has bit 0 set, giving seqA, and the selectable bit stays clear, so no
    // second change is reported.
    GadgetCliSetState(40, 0x02);
    GadgetCliSetState(40, 0x03);
    EXPECT_EQ(s_gadgetCalls, (Calls{"seqB 40 2", "selectable 40 0", "seqA 40 3"}));

    s_gadgetCalls.clear();
    svckit::DestroyAgent(40);
    svckit::DestroyAgent(41);
    EXPECT_EQ(s_gadgetCalls, (Calls{"destroyView 40"}));
}

TEST_F(GadgetCliTest, CommandsForOtherAgentsDoNothing) {
    ASSERT_TRUE(svckit::CreateAgent(50, AGENT_DEF_GADGET_ALT, 0));
    for (uint32_t agent : {50u, 51u}) { // an agent of definition 3, an unknown agent
        GadgetCliSetTexture(agent, 1);
        GadgetCliSetState(agent, 0x21);
        GadgetCliTrigger(agent);
        GadgetCliSetName(agent, u"X");
        EXPECT_EQ(GadgetCliGetName(agent), nullptr);
    }
    EXPECT_TRUE(s_gadgetCalls.empty());
    svckit::DestroyAgent(50);
}

TEST_F(GadgetCliTest, OwnNameOverridesTheKindName) {
    GadgetCliSetRecord(1, 0, 0, 100, u"Shrine");
    ASSERT_TRUE(svckit::CreateAgent(60, AGENT_DEF_GADGET, 1));
    EXPECT_EQ(std::u16string(GadgetCliGetName(60)), u"Shrine");
    ASSERT_TRUE(svckit::Inject(Msg(0x116).U(60).Str(u"Old Shrine")));
    EXPECT_EQ(std::u16string(GadgetCliGetName(60)), u"Old Shrine");
    // An empty text does not clear the own name, so this message cannot bring the kind's name
    // back.
    ASSERT_TRUE(svckit::Inject(Msg(0x116).U(60).Str(u"")));
    EXPECT_EQ(std::u16string(GadgetCliGetName(60)), u"Old Shrine");
    svckit::DestroyAgent(60);
}

// Agents alive when the game context goes are dropped without a notification; their gadget
// objects and names go with the records (the leak checker of the sanitised build sees any left).
TEST_F(GadgetCliTest, GadgetsLeftAliveGoWithTheRecords) {
    ASSERT_TRUE(svckit::CreateAgent(62, AGENT_DEF_GADGET, 1));
    ASSERT_TRUE(svckit::Inject(Msg(0x116).U(62).Str(u"Left Behind")));
    ASSERT_TRUE(svckit::CreateAgent(63, AGENT_DEF_GADGET, 2));
    ASSERT_TRUE(svckit::CreateAgent(64, AGENT_DEF_GADGET, 2));
    svckit::DestroyAgent(64);
    EXPECT_EQ(std::u16string(GadgetCliGetName(62)), u"Left Behind");
    EXPECT_EQ(s_gadgetCalls,
              (Calls{"createView 62 1", "createView 63 2", "createView 64 2", "destroyView 64"}));
}

TEST_F(GadgetCliTest, ATeamOfAnotherMapIsRefused) {
    ASSERT_TRUE(svckit::CreateAgent(70, AGENT_DEF_GADGET, 0));
    s_gadgetCalls.clear();
    s_teamValid = false;
    ASSERT_TRUE(svckit::Inject(Msg(0x117).U(70).U(12)));
    EXPECT_TRUE(s_gadgetCalls.empty());
    EXPECT_TRUE(svckit::LogCapture::Has("team 12 of gadget 70"));
    svckit::DestroyAgent(70);
}

TEST_F(GadgetCliTest, PropCommands) {
    struct Case {
        Msg msg;
        Calls calls;
    };
    // In the 0x114 case the mask 0b101 selects parts 0 and 2 and leaves part 1 alone. Bit 0 of the
    // values is set, so part 0 stops being pathable and sight gets mode 2; bit 2 is clear, so part
    // 2 becomes pathable and sight gets mode 1. The flags of 0x111 are translated, not passed on:
    // 0, 1 and 3 give modes 0, 3 and 7. Colour 0 in 0x112 restores blit textures 1 and 2 instead
    // of setting a colour.
    const Case cases[] = {
        {Msg(0x114).U(9).U(0b001).U(0b101),
         {"pathable 9 0 0", "sight 9 2", "pathable 9 2 1", "sight 9 1"}},
        {Msg(0x111).U(9).U(4).U(0), {"propPlay 9 4 0"}},
        {Msg(0x111).U(9).U(4).U(1), {"propPlay 9 4 3"}},
        {Msg(0x111).U(9).U(4).U(3), {"propPlay 9 4 7"}},
        {Msg(0x112).U(9).U(5), {"propColor 9 5"}},
        {Msg(0x112).U(9).U(0), {"propRestore 9 1", "propRestore 9 2"}},
        {Msg(0x113).U(9).U(1), {"propPaint 9 1"}},
    };
    for (const Case& c : cases) {
        s_gadgetCalls.clear();
        ASSERT_TRUE(svckit::Inject(c.msg));
        EXPECT_EQ(s_gadgetCalls, c.calls) << c.msg.Id();
    }
}

TEST_F(GadgetCliTest, DialogTextIsGatheredFromPieces) {
    ui.Watch(UI_MSG_CHAR_AGENT_DIALOG, 3, {2});
    ui.Watch(UI_MSG_GADGET_MESSAGE, 3, {2});
    // The 0x10e pieces are joined until a 0x10f posts them for its agent. That also empties the
    // buffer, so the second 0x10f, for agent 81, carries a null text. 0x10c brings its own text
    // and goes out as a separate notice.
    ASSERT_TRUE(svckit::Inject(Msg(0x10e).Str(u"Hello ")));
    ASSERT_TRUE(svckit::Inject(Msg(0x10e).Str(u"there")));
    ASSERT_TRUE(svckit::Inject(Msg(0x10f).U(80)));
    ASSERT_TRUE(svckit::Inject(Msg(0x10f).U(81)));
    ASSERT_TRUE(svckit::Inject(Msg(0x10c).U(82).Str(u"msg")));
    auto dialogs = NoticeRecorder::Of(UI_MSG_CHAR_AGENT_DIALOG);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].words[0], 0u);
    EXPECT_EQ(dialogs[0].words[1], 80u);
    EXPECT_EQ(dialogs[0].texts[2], u"Hello there");
    EXPECT_EQ(dialogs[1].words[2], 0u); // nothing gathered: no text
    auto messages = NoticeRecorder::Of(UI_MSG_GADGET_MESSAGE);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].texts[2], u"msg");
}

} // namespace
