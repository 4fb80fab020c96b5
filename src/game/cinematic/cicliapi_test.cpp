/*
 * Exercises the cinematic client from outside by injecting server messages and stepping the update
 * by hand. The effects are read from recorded world calls, UI notices, sent messages and log
 * lines, with ViewWorld::Take and notices.clear separating one phase from the next. A full run
 * sends the script in pieces, closes it with an empty one, begins it with 0x105, picks a scene
 * with 0x102 and updates until the ended flag comes.
 */
#include "game/cinematic/cicliapi.h"

#include "game/cinematic/cicli_test_util.h"

namespace {

using cinetest::Bytes;
using cinetest::CineTest;
using cinetest::GameView;
using cinetest::ScriptBytes;
using cinetest::ViewWorld;
using svckit::Inject;
using svckit::LogCapture;
using svckit::Msg;
using svckit::SendRecorder;
using Calls = std::vector<std::string>;

class CineCliTest : public CineTest {
  protected:
    void SetUp() override {
        CineTest::SetUp();
        for (uint32_t id : {UI_MSG_CINE_STARTED, UI_MSG_CINE_STOPPED, UI_MSG_CINE_READY})
            ui.Watch(id);
        ui.Watch(UI_MSG_CINE_VALUE, 2);
        ui.Watch(UI_MSG_CINE_EVENT_7B, 1);
    }
    // Sends a script in pieces of at most `piece` bytes, then the closing empty piece.
    static void SendScript(const Bytes& script, size_t piece = 1024) {
        // The loop sends no empty piece, because one would close the script early. A script of 45
        // bytes in pieces of 4 gives eleven full pieces and one of a single byte.
        for (size_t at = 0; at < script.size(); at += piece) {
            const size_t n = std::min(piece, script.size() - at);
            ASSERT_TRUE(Inject(
                Msg(0x106).Data(Bytes(script.begin() + long(at), script.begin() + long(at + n)))));
        }
        ASSERT_TRUE(Inject(Msg(0x106).Data({})));
    }
    static std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (const svckit::Notice& n : svckit::NoticeRecorder::notices)
            ids.push_back(n.id);
        return ids;
    }
    struct Frame {
        float position[3], lookAt[3], fov;
        uint32_t flags;
    };
    static Frame Update(float seconds) {
        Frame f{};
        CinematicCliUpdate(seconds, f.position, f.lookAt, &f.fov, &f.flags);
        return f;
    }
};

TEST_F(CineCliTest, ACinematicPlaysItsScriptThroughToTheEnd) {
    // The eye sits 100 along y from the target at the origin, which is the yaw of 90 degrees and
    // the distance of 100 that the later blend starts from.
    GameView::Set(0, 100, 0, 0, 0, 0);
    ScriptBytes s;
    s.Head(50, 1, 0).U32(7).U32(900);
    s.Head(23, 1, 1000).U16(200).U16(0).U8(0).U8(1);
    s.Head(10, 1, 1500).U16(400);
    s.Head(54, 1, 2000).U32(7);
    SendScript(s.Get(), 4);
    EXPECT_EQ(CinematicCliGetPendingBytes(), 0u);
    ASSERT_TRUE(CinematicCliIsRunning());
    ASSERT_TRUE(Inject(Msg(0x104).U(7).U(321).Str(u"Ann")));
    ASSERT_TRUE(Inject(Msg(0x105)));
    EXPECT_EQ(ViewWorld::Take(), (Calls{"enterCinematic"}));
    ASSERT_EQ(ui.notices.size(), 1u);
    EXPECT_EQ(ui.notices[0].id, UI_MSG_CINE_STARTED);
    EXPECT_EQ(ui.notices[0].value, 1u);

    ASSERT_TRUE(Inject(Msg(0x102).U(1)));
    Frame f = Update(0);
    EXPECT_EQ(ViewWorld::Take(), (Calls{"anim 321 900 0 0"}));
    EXPECT_NEAR(f.position[1], 100, 1e-3); // the game view's own camera to start with
    EXPECT_EQ(f.flags, 0u);
    f = Update(0.5f);
    // Halfway from yaw 90 to yaw 0 (the shorter way), distance 100 to 200.
    EXPECT_NEAR(f.position[0], 150 * std::cos(CINE_PI / 4), 1e-3);
    // A distance of 150 at 45 degrees is about 106.07 on both axes, with yaw measured from the x
    // axis.
    EXPECT_NEAR(f.position[1], 150 * std::sin(CINE_PI / 4), 1e-3);
    ASSERT_TRUE(Inject(Msg(0x107)));
    // This step reaches 1500 ms and fires the event, but the statement at 2000 ms is still queued,
    // so the cinematic runs on although the server has marked its end.
    f = Update(1.0f);
    EXPECT_EQ(ui.notices.back().id, UI_MSG_CINE_EVENT_7B);
    EXPECT_EQ(f.flags, 0u);
    EXPECT_TRUE(CinematicCliIsRunning());
    // The statement at 2000 ms runs before the end is tested, so endAnim comes ahead of
    // rebuildCharViews.
    f = Update(0.5f);
    EXPECT_EQ(f.flags, uint32_t(CINE_UPDATE_ENDED));
    EXPECT_EQ(ViewWorld::Take(), (Calls{"endAnim 321", "rebuildCharViews"}));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_CINE_STARTED, UI_MSG_CINE_EVENT_7B,
                                            UI_MSG_CINE_STOPPED}));
}

TEST_F(CineCliTest, PiecesGatherUntilTheEmptyPiece) {
    Bytes script(30, 0);
    script[0] = 0;
    for (size_t i = 1; i < 30; i += 1)
        script[i] = 28; // one-byte statements after the head: 28 {scene, time}
    // Pieces are plain bytes until the closing one, so a cut may fall anywhere: statements here
    // take six bytes, and a cut after 10 splits the second one, at offsets 7 to 12.
    ASSERT_TRUE(Inject(Msg(0x106).Data(Bytes(script.begin(), script.begin() + 10))));
    EXPECT_EQ(CinematicCliGetPendingBytes(), 10u);
    ASSERT_TRUE(Inject(Msg(0x106).Data(Bytes(script.begin() + 10, script.end()))));
    EXPECT_EQ(CinematicCliGetPendingBytes(), 30u);
    EXPECT_FALSE(CinematicCliIsRunning());
    ASSERT_TRUE(Inject(Msg(0x106).Data({})));
    EXPECT_TRUE(CinematicCliIsRunning());
    EXPECT_EQ(CinematicCliGetPendingBytes(), 0u);
}

TEST_F(CineCliTest, ValuesReachTheUiOnlyWhilePlaying) {
    SendScript(ScriptBytes().Head(1, 0, 0).U32(0).Get());
    // Loaded but not begun, so the value is dropped. After 0x105 the same message gives the second
    // notice, behind the started one.
    ASSERT_TRUE(Inject(Msg(0x101).U(3).U(9)));
    EXPECT_TRUE(ui.notices.empty());
    ASSERT_TRUE(Inject(Msg(0x105)));
    ASSERT_TRUE(Inject(Msg(0x101).U(3).U(9)));
    ASSERT_EQ(ui.notices.size(), 2u);
    EXPECT_EQ(ui.notices[1].words, (std::vector<uintptr_t>{3, 9}));
}

TEST_F(CineCliTest, ANewScriptEndsThePlayingOneFirst) {
    SendScript(ScriptBytes().Head(1, 0, 0).U32(0).Get());
    ASSERT_TRUE(Inject(Msg(0x105)));
    ui.notices.clear();
    ViewWorld::Take();
    // Seven bytes of a new script, not yet closed: the first piece alone ends the old cinematic,
    // and its bytes already count as pending.
    ASSERT_TRUE(Inject(Msg(0x106).Data({0, 1, 0, 0, 0, 0, 0})));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_CINE_STOPPED}));
    EXPECT_EQ(ViewWorld::Take(), (Calls{"rebuildCharViews"}));
    EXPECT_EQ(CinematicCliGetPendingBytes(), 7u);
    EXPECT_TRUE(LogCapture::Has("Cinematic already running (map #"));
}

TEST_F(CineCliTest, AnEmptyCinematicStartsAtOnce) {
    // The first round leaves its cinematic running, so the second round also shows the
    // replacement: stopped, started, ready, in that order.
    for (uint32_t flag : {0u, 1u}) {
        ui.notices.clear();
        ASSERT_TRUE(Inject(Msg(0x103).U(flag)));
        EXPECT_TRUE(CinematicCliIsRunning());
        std::vector<uint32_t> want;
        if (flag) // the second one ends the first
            want.push_back(UI_MSG_CINE_STOPPED);
        want.push_back(UI_MSG_CINE_STARTED);
        if (flag)
            want.push_back(UI_MSG_CINE_READY);
        EXPECT_EQ(Ids(), want);
        EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_CINE_STARTED)[0].value, 0u);
    }
    // Nothing is left to play once the server marks it ended.
    ASSERT_TRUE(Inject(Msg(0x107)));
    float p[3], l[3], fov;
    uint32_t flags;
    CinematicCliUpdate(0.1f, p, l, &fov, &flags);
    EXPECT_EQ(flags, uint32_t(CINE_UPDATE_ENDED));
    EXPECT_FALSE(CinematicCliIsRunning());
}

TEST_F(CineCliTest, StopDropsWhatIsLeftAndTheNextUpdateEnds) {
    // The event due at 5000 ms would hold the cinematic open. One second in, the stop drops it, so
    // an update of zero seconds ends the cinematic without 0x107 having come.
    SendScript(ScriptBytes().Head(10, 0, 5000).U16(1).Get());
    ASSERT_TRUE(Inject(Msg(0x105)));
    ASSERT_TRUE(Inject(Msg(0x102).U(0)));
    EXPECT_EQ(Update(1).flags, 0u);
    ASSERT_TRUE(Inject(Msg(0x100)));
    EXPECT_EQ(Update(0).flags, uint32_t(CINE_UPDATE_ENDED));
    EXPECT_TRUE(svckit::NoticeRecorder::Of(UI_MSG_CINE_EVENT_7B).empty());
    EXPECT_EQ(svckit::NoticeRecorder::Of(UI_MSG_CINE_STOPPED).size(), 1u);
}

TEST_F(CineCliTest, SkipIsSentOnlyWhileAScriptExists) {
    CinematicCliSendSkip();
    EXPECT_TRUE(SendRecorder::sent.empty());
    ASSERT_TRUE(Inject(Msg(0x103).U(0)));
    CinematicCliSendSkip();
    ASSERT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x6a}));
    // The number alone as a 16-bit word, low byte first, with no payload.
    EXPECT_EQ(SendRecorder::sent[0].wire, (Bytes{0x6a, 0x00}));
}

TEST_F(CineCliTest, MessagesThatNeedAScriptAreIgnoredWithoutOne) {
    // Messages 0x100 and 0x101 are ignored without a log line, while the others log through
    // CineScriptFor; the log check below covers 0x102.
    for (const Msg& m : {Msg(0x102).U(1), Msg(0x104).U(1).U(2).Str(u"X"), Msg(0x105), Msg(0x107),
                         Msg(0x100), Msg(0x101).U(1).U(1)}) {
        ASSERT_TRUE(Inject(m));
        EXPECT_FALSE(CinematicCliIsRunning());
    }
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_TRUE(LogCapture::Has("message 0x102 without a cinematic ignored"));
    // An update without a cinematic says it has ended.
    EXPECT_EQ(Update(0.1f).flags, uint32_t(CINE_UPDATE_ENDED));
}

TEST_F(CineCliTest, TheConnectionEndResetsQuietly) {
    ASSERT_TRUE(Inject(Msg(0x106).Data({0, 1, 2})));
    SvcResetForDisconnect();
    EXPECT_EQ(CinematicCliGetPendingBytes(), 0u);
    ASSERT_TRUE(Inject(Msg(0x103).U(0)));
    // Drops the started notice, so the empty list below shows that disconnecting posts no stopped
    // notice.
    ui.notices.clear();
    SvcResetForDisconnect();
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_TRUE(ui.notices.empty());
}

TEST_F(CineCliTest, OversizedScriptsAreRefusedWhole) {
    const Bytes piece(1024, 28);
    // The first 1024 pieces fill the cap of 1048576 bytes exactly and are kept; the 1025th passes
    // it, which throws away all that was gathered and leaves zero pending.
    for (int i = 0; i < 1025; ++i)
        ASSERT_TRUE(Inject(Msg(0x106).Data(piece)));
    EXPECT_EQ(CinematicCliGetPendingBytes(), 0u);
    ASSERT_TRUE(Inject(Msg(0x106).Data({})));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_TRUE(LogCapture::Has("script over 1048576 bytes refused"));
    // The next script is taken again.
    SendScript(ScriptBytes().Head(28, 0, 0).Get());
    EXPECT_TRUE(CinematicCliIsRunning());
}

TEST_F(CineCliTest, TheCinematicAgentComesAndGoes) {
    ASSERT_TRUE(svckit::CreateAgent(40, AGENT_DEF_CINEMATIC, 0));
    EXPECT_EQ(CinematicCliGetAgent(), 40u);
    svckit::DestroyAgent(40);
    EXPECT_EQ(CinematicCliGetAgent(), 0u);
    // Nonzero server data makes the factory refuse the agent, so the id stays 0 and does not
    // become 41.
    ASSERT_TRUE(svckit::CreateAgent(41, AGENT_DEF_CINEMATIC, 5));
    EXPECT_EQ(CinematicCliGetAgent(), 0u);
    EXPECT_TRUE(LogCapture::Has("cinematic agent 41 with server data 5 ignored"));
}

} // namespace
