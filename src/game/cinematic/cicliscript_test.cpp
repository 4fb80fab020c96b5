/*
 * Feeds hand-built script bytes to the cinematic player and checks what comes out in the player's
 * own state, the UI notices, the calls on agent views, the sound system and the log. The usual
 * path is to write statements into a ScriptBytes, parse them by constructing the player, bind
 * characters, call Begin, queue a scene with StartScene, then move the clock with Advance, which
 * runs the events that are due. Advance(0) is enough for statements at time 0. Script times are
 * written in milliseconds and read back in seconds. The view world, the captured log, the sound
 * clock and the screen effects are shared state outside the player, so tests set, clear or drain
 * them before relying on them.
 */
#include "game/cinematic/cicliscript.h"

#include "model/postproc/postprocstate.h"
#include "game/cinematic/cicli_test_util.h"
#include "tests/sound/snd_fixture.h"

namespace {

using cinetest::CineTest;
using cinetest::ScriptBytes;
using cinetest::ViewWorld;
using svckit::LogCapture;
using svckit::WordFloat;
using Calls = std::vector<std::string>;

// Reads 1 as soon as a script object exists, before Begin, and 0 once it is destroyed.
constexpr uint32_t kSoundVarPlaying = 0x302fd00d;
// Invoking this sound function makes the live script post its pending caption to the UI.
constexpr uint32_t kSoundFuncCaption = 0x9f04894d;

class CineScriptTest : public CineTest {
  protected:
    // Parsing happens in the constructor, so a test sets up the world the parse depends on before
    // calling this. The owning pointer lets a test destroy the script midway with reset() and
    // check what the destructor stops or gives back.
    std::unique_ptr<CCinematicScript> Make(const ScriptBytes& s) {
        return std::make_unique<CCinematicScript>(s.Data(), s.Size());
    }
};

TEST_F(CineScriptTest, ReadsTheGroupByteOnlyInGroupedScripts) {
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped);
        ScriptBytes s(grouped);
        // Statement 10 in scene 2 at 1500 ms, group 7. The group argument is passed in both
        // rounds, but an ungrouped script must read it back as 0.
        s.Head(10, 2, 1500, 7).U16(250);
        // Position tokens never carry the group byte.
        s.U8(8).U8(3).U32(uint32_t(-40)).U32(60).U32(5);
        // The angles are signed 16-bit and 8-bit degrees: -90 is stored as 65446 and must come
        // back as -pi/2, not as a large positive angle, and 30 as pi/6.
        s.Head(23, 2, 0, 7).U16(300).U16(uint16_t(-90)).U8(30).U8(9);
        auto script = Make(s);
        EXPECT_TRUE(script->ReadWhole());
        ASSERT_EQ(script->Statements().size(), 2u);
        const CineStatement& ev = script->Statements()[0];
        EXPECT_EQ(ev.statement, 10u);
        EXPECT_EQ(ev.group, grouped ? 7u : 0u);
        EXPECT_EQ(ev.scene, 2u);
        EXPECT_FLOAT_EQ(ev.time, 1.5f);
        EXPECT_EQ(ev.a, 250u);
        const CineStatement& cam = script->Statements()[1];
        // The camera fields hold float bits in integer members, so they are copied out by memcpy;
        // a cast would convert the bit pattern as a number.
        float a, b, c;
        memcpy(&a, &cam.a, 4);
        memcpy(&b, &cam.b, 4);
        memcpy(&c, &cam.c, 4);
        EXPECT_FLOAT_EQ(a, 300.0f);
        EXPECT_FLOAT_EQ(b, -CINE_PI / 2);
        EXPECT_FLOAT_EQ(c, CINE_PI / 6);
        EXPECT_EQ(cam.d, 9u);
        float at[3];
        ASSERT_TRUE(script->PositionToken(3, at));
        EXPECT_EQ(at[0], -40.0f);
        EXPECT_EQ(at[1], 60.0f);
        EXPECT_EQ(at[2], 5.0f);
        // The table runs up to the highest scene number used, so scene 2 alone gives three scenes,
        // with 0 and 1 empty.
        EXPECT_EQ(script->SceneCount(), 3u);
    }
}

TEST_F(CineScriptTest, MalformedScriptsKeepTheStatementsReadBeforeTheFault) {
    // Two complete statements precede each bad tail, so a count of 2 shows both that they survive
    // and that the faulty one is not added.
    const ScriptBytes good = ScriptBytes().Head(10, 0, 0).U16(1).Head(28, 0, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        size_t kept;
    };
    // A tail starts with the statement number and five zero bytes for scene and time. The two
    // volume cases have all their fields and fail on range alone: categories run from 0 to 3 and
    // volumes to 100.
    const std::vector<Case> cases = {
        {"whole", {}, 2},
        {"truncated field", {10, 0, 0, 0, 0, 0, 0xE8}, 2},
        {"no definition", {2, 0, 0, 0, 0, 0}, 2},
        {"number past the table", {200}, 2},
        {"string without end", {34, 0, 0, 0, 0, 0, 'A', 0, 'B', 0}, 2},
        {"string cut in a character", {34, 0, 0, 0, 0, 0, 'A'}, 2},
        {"volume category 4", {13, 0, 0, 0, 0, 0, 4, 50, 0, 0}, 2},
        {"volume 101", {13, 0, 0, 0, 0, 0, 1, 101, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, otherwise the message from an earlier bad tail would make the log
        // check wrong for a later one.
        LogCapture::lines.clear();
        std::vector<uint8_t> bytes = good.Get();
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        CCinematicScript script(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(script.Statements().size(), c.kept);
        EXPECT_EQ(script.ReadWhole(), c.tail.empty());
        EXPECT_EQ(LogCapture::Has("Invalid cinematic script received"), !c.tail.empty());
    }
    LogCapture::lines.clear();
    // No bytes at all counts as a fault too: it is logged and leaves neither statements nor
    // scenes.
    CCinematicScript empty(nullptr, 0);
    EXPECT_TRUE(empty.Statements().empty());
    EXPECT_EQ(empty.SceneCount(), 0u);
    EXPECT_TRUE(LogCapture::Has("Invalid cinematic script received"));
}

TEST_F(CineScriptTest, PositionTokensOnTheTerrainNeedTerrain) {
    ScriptBytes s;
    s.U8(9).U8(4).U32(10).U32(20);
    ViewWorld::terrainZ = -25;
    auto script = Make(s);
    float at[3];
    ASSERT_TRUE(script->PositionToken(4, at));
    EXPECT_EQ(at[2], -25.0f);
    ViewWorld::terrain = false;
    auto none = Make(s);
    EXPECT_FALSE(none->PositionToken(4, at));
    EXPECT_TRUE(LogCapture::Has("no terrain under position token 4"));
}

TEST_F(CineScriptTest, WithoutTheViewsAndTheTerrainNothingPretendsToExist) {
    CinematicCliWorldInstall(nullptr);
    // The camera looks at x = 7, a value a default of 0 could not produce, so the last check can
    // tell a kept look-at point from a reset one.
    cinetest::GameView::Set(100, 0, 0, 7, 0, 0);
    ScriptBytes s;
    s.U8(9).U8(4).U32(10).U32(20);
    s.Head(27, 0, 0).U32(1);
    s.Head(29, 0, 0).U8(1).U8(0);
    auto script = Make(s);
    float at[3];
    EXPECT_FALSE(script->PositionToken(4, at));
    // The token is bound, yet with no views installed the agent cannot be resolved, which is the
    // case the log message reports.
    script->BindCharacter(1, 101, u"Ann");
    script->Begin();
    script->StartScene(0);
    script->Advance(0);
    EXPECT_EQ(script->HeightOffset(), 0.0f);
    EXPECT_TRUE(LogCapture::Has("Character token 1 invalid agent"));
    // The look-at keyframe on the character stays where the camera looked.
    EXPECT_EQ(script->CurrentLookAt()[0], 7.0f);
}

TEST_F(CineScriptTest, ScenesStartTheirOwnStatementsOnly) {
    ScriptBytes s;
    s.Head(10, 0, 100).U16(1000);
    s.Head(10, 1, 200).U16(2000);
    s.Head(10, 1, 300).U16(3000);
    s.Head(10, 2, 0).U16(4000);
    auto script = Make(s);
    ASSERT_EQ(script->SceneCount(), 3u);
    script->Begin();
    script->StartScene(7); // past the table: nothing
    EXPECT_TRUE(script->Events().empty());

    // No events are queued yet, so this only moves the clock to 5 s; scene 0 then places its 100
    // ms event at 5 + 0.1 = 5.1.
    script->Advance(5);
    script->StartScene(0);
    // Scene 0 keeps the clock and adds no keyframes of its own.
    EXPECT_FLOAT_EQ(script->Time(), 5.0f);
    ASSERT_EQ(script->Events().size(), 1u);
    EXPECT_FLOAT_EQ(script->Events()[0].time, 5.1f);
    script->Advance(1);
    EXPECT_TRUE(script->Events().empty());

    // Scene 1 starts the clock again.
    script->StartScene(1);
    EXPECT_FLOAT_EQ(script->Time(), 0.0f);
    EXPECT_TRUE(script->Flags() & CINE_FLAG_SCENE1);
    ASSERT_EQ(script->Events().size(), 2u);
    EXPECT_FLOAT_EQ(script->Events()[0].time, 0.2f);
    EXPECT_FLOAT_EQ(script->Events()[1].time, 0.3f);
}

// The list is not sorted by time. The head is due at 2 s and the second event at 1 s, so at 1.5 s
// nothing runs although the second is overdue; at 2 s all four run in one Advance, in script
// order.
TEST_F(CineScriptTest, EventsRunInListOrderAndANotDueHeadHoldsTheRestBack) {
    ui.Watch(UI_MSG_CINE_EVENT_7B, 1);
    ui.Watch(UI_MSG_CINE_EVENT_7C, 3);
    ScriptBytes s;
    s.Head(10, 0, 2000).U16(500);
    s.Head(12, 0, 1000).U16(250).U8(3);
    s.Head(12, 0, 2000).U16(750).U8(12);
    s.Head(11, 0, 2000).U16(100);
    auto script = Make(s);
    script->Begin();
    script->StartScene(0);
    script->Advance(1.5f);
    EXPECT_TRUE(ui.notices.empty());
    script->Advance(0.5f);
    ASSERT_EQ(ui.notices.size(), 4u);
    EXPECT_EQ(ui.notices[0].id, UI_MSG_CINE_EVENT_7B);
    EXPECT_FLOAT_EQ(WordFloat(ui.notices[0].words[0]), 0.5f);
    // Colour row 3, then a row past the table and statement 11: black, kind 7.
    const std::vector<std::vector<uintptr_t>> fades = {
        {0x23288cff, 4}, {0xff000000, 7}, {0xff000000, 7}};
    const float seconds[] = {0.25f, 0.75f, 0.1f};
    // The duration word holds float bits and is compared as a float; the colour and kind words
    // after it are compared exactly.
    for (size_t i = 0; i < 3; ++i) {
        const svckit::Notice& n = ui.notices[i + 1];
        EXPECT_EQ(n.id, UI_MSG_CINE_EVENT_7C);
        EXPECT_FLOAT_EQ(WordFloat(n.words[0]), seconds[i]);
        EXPECT_EQ(std::vector<uintptr_t>(n.words.begin() + 1, n.words.end()), fades[i]);
    }
}

TEST_F(CineScriptTest, ARepeatReplaysItsGroupFromTheTimeItFires) {
    ui.Watch(UI_MSG_CINE_EVENT_7B, 1);
    ScriptBytes s(true);
    s.Head(10, 0, 0, 1).U16(111);
    s.Head(10, 0, 0, 2).U16(222); // another group: played once
    // Two repeats of group 1, the first at 1 s. Firing there, it replays 111 at 1 + 0 s and itself
    // at 1 + 1 s; the second, at 2 s, uses up the count.
    s.Head(90, 0, 1000, 1).U8(2);
    auto script = Make(s);
    script->Begin();
    script->StartScene(0);
    std::vector<std::pair<float, uint32_t>> seen;
    // The frames run to 5.5 s, well past the last repeat, so a replay too many would show up. The
    // posted duration is turned back into its script value, 0.111 s into 111, to tell the two
    // groups apart.
    for (int frame = 0; frame < 12; ++frame) {
        const size_t before = ui.notices.size();
        script->Advance(frame ? 0.5f : 0);
        for (size_t i = before; i < ui.notices.size(); ++i)
            seen.push_back(
                {script->Time(), uint32_t(WordFloat(ui.notices[i].words[0]) * 1000 + 0.5f)});
    }
    const std::vector<std::pair<float, uint32_t>> want = {
        {0.0f, 111}, {0.0f, 222}, {1.0f, 111}, {2.0f, 111}};
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(script->HasEvents());
}

// Four repeats in one group at time 0 each replay all four without any time passing, so the events
// multiply inside a single Advance. The cap must end that and still leave the list empty.
TEST_F(CineScriptTest, RepeatsThatFeedEachOtherStopAtACap) {
    ScriptBytes s(true);
    for (int i = 0; i < 4; ++i)
        s.Head(90, 0, 0, 3).U8(255);
    auto script = Make(s);
    script->Begin();
    script->StartScene(0);
    script->Advance(1);
    EXPECT_FALSE(script->HasEvents());
    EXPECT_TRUE(LogCapture::Has("too many repeated cinematic events"));
}

// A script of the largest size that is nearly all statements a repeat passes over: each repeat
// may only look at its own group's statements, or the feeding repeats below take ages.
TEST_F(CineScriptTest, RepeatsLookOnlyAtTheirOwnGroup) {
    // The filler statements take seven bytes each, so there are about 150,000 of them.
    ScriptBytes s(true);
    while (s.Size() < (1u << 20) - 64)
        s.Head(28, 5, 0, 1); // another group, another scene
    for (int i = 0; i < 8; ++i)
        s.Head(90, 0, 0, 3).U8(255);
    auto script = Make(s);
    // Guards the test itself: if the parse stopped early, there would be too few statements to
    // show a slow scan.
    ASSERT_TRUE(script->ReadWhole());
    script->Begin();
    script->StartScene(0);
    // Only the eight repeats of scene 0 are queued; the filler belongs to scene 5.
    ASSERT_EQ(script->Events().size(), 8u);
    script->Advance(1);
    EXPECT_FALSE(script->HasEvents());
    EXPECT_TRUE(LogCapture::Has("too many repeated cinematic events"));
}

// Advance is never called, so nothing leaves the list while 100000 starts each add to it. The size
// must stop at exactly 65536.
TEST_F(CineScriptTest, ScenesStartedOverAndOverStopAtACap) {
    ScriptBytes s;
    s.Head(10, 0, 60000).U16(1);
    s.Head(23, 0, 60000).U16(100).U16(0).U8(0).U8(0);
    auto script = Make(s);
    script->Begin();
    for (int i = 0; i < 100000; ++i)
        script->StartScene(0);
    EXPECT_EQ(script->Events().size(), size_t(1) << 16);
    EXPECT_TRUE(LogCapture::Has("too many cinematic events"));
}

TEST_F(CineScriptTest, CharacterStatementsDriveTheBoundAgentsViews) {
    ScriptBytes s;
    s.Head(50, 0, 0).U32(1).U32(700);
    s.Head(51, 0, 0).U32(1).U32(701);
    // Offset 0 here logs the random animation message, while the 9 in the next statement is passed
    // on and logs nothing.
    s.Head(52, 0, 0).U32(1).U32(702).U32(0);
    s.Head(53, 0, 0).U32(1).U32(703).U32(9);
    s.Head(54, 0, 0).U32(1);
    s.Head(55, 0, 0).U32(2).U32(40);
    s.Head(56, 0, 0).U32(2).U32(41);
    // Percentages reach the views as fractions: 50 here becomes 0.5, and 25 in statement 37
    // becomes 0.25.
    s.Head(57, 0, 0).U32(2).U32(42).U8(50);
    s.Head(58, 0, 0).U32(2).U32(43);
    s.Head(44, 0, 0).U32(2).U8(27);
    s.Head(37, 0, 0).U32(1).U8(25).U16(300);
    s.Head(50, 0, 0).U32(9).U32(800); // unbound: nothing
    s.Head(89, 0, 0).U8(1);
    auto script = Make(s);
    script->BindCharacter(1, 1001, u"Ann");
    script->BindCharacter(2, 1002, u"Bo");
    script->Begin();
    // Drains the calls recorded so far, so the list compared below holds only what the scene
    // caused.
    ViewWorld::Take();
    script->StartScene(0);
    script->Advance(0);
    EXPECT_EQ(
        ViewWorld::Take(),
        (Calls{"anim 1001 700 0 0", "anim 1001 701 1 0", "anim 1001 702 0 0", "anim 1001 703 1 9",
               "endAnim 1001", "seq 1002 40 0", "stopSeq 1002 41", "seqIndex 1002 42 0.5",
               "seq 1002 43 1", "action 1002 27", "tracked 1001 0.25 300", "terrainUpdates 1"}));
    EXPECT_TRUE(LogCapture::Has("CharacterAnimateOffset will choose a random animation"));
    EXPECT_FALSE(LogCapture::Has("CharacterAnimateLoopBeginOffset"));
    // Going away, the script gives the agents of tokens 0 and 1 (below the two bindings
    // received) their tracked value back; token 0 is unbound.
    script.reset();
    EXPECT_EQ(ViewWorld::Take(), (Calls{"tracked 1001 1 0"}));
}

TEST_F(CineScriptTest, CaptionsNameTheCharacterAndKeepThePendingOne) {
    ui.Watch(UI_MSG_CINE_CAPTION, 2, {0});
    ui.Watch(UI_MSG_CINE_TEXT, 3, {0, 1});
    ScriptBytes s;
    s.Head(40, 0, 0).U32(5).Str(u"Hello");
    // The first string is shown at once, the second is only kept as the pending caption. Statement
    // 40 has a single string and leaves the pending one empty.
    s.Head(41, 0, 1000).U32(5).Str(u"First").Str(u"Later");
    s.Head(40, 0, 1000).U32(6).Str(u"Nobody"); // unbound
    // This duration is in seconds and is posted as 3000; the 4000 of statement 76 is posted
    // unchanged.
    s.Head(34, 0, 2000).Str(u"Plain").U8(3);
    s.Head(76, 0, 2000).Str(u"Title").Str(u"Line").U16(4000);
    auto script = Make(s);
    script->BindCharacter(5, 55, u"Ann");
    script->Begin();
    script->StartScene(0);
    script->Advance(0);
    ASSERT_EQ(ui.notices.size(), 1u);
    EXPECT_EQ(ui.notices[0].words[1], 10000u);
    const std::u16string hello = ui.notices[0].texts[0];
    // The notice joins name and line into one text, so each part is searched for instead of
    // comparing the whole.
    EXPECT_NE(hello.find(u"Ann"), std::u16string::npos);
    EXPECT_NE(hello.find(u"Hello"), std::u16string::npos);
    EXPECT_TRUE(script->PendingCaption().empty());

    script->Advance(1);
    // Two captions were due at 1 s but only one is posted, since token 6 has no agent bound.
    ASSERT_EQ(ui.notices.size(), 2u);
    EXPECT_NE(ui.notices[1].texts[0].find(u"First"), std::u16string::npos);
    EXPECT_NE(script->PendingCaption().find(u"Later"), std::u16string::npos);
    // A sound script asks for the pending caption.
    SndInvokeScriptFunc(kSoundFuncCaption);
    ASSERT_EQ(ui.notices.size(), 3u);
    EXPECT_EQ(ui.notices[2].texts[0], script->PendingCaption());

    script->Advance(1);
    ASSERT_EQ(ui.notices.size(), 5u);
    EXPECT_EQ(ui.notices[3].texts[0], u"Plain");
    EXPECT_EQ(ui.notices[3].words[1], 3000u);
    EXPECT_EQ(ui.notices[4].id, UI_MSG_CINE_TEXT);
    EXPECT_EQ(ui.notices[4].texts[0], u"Title");
    EXPECT_EQ(ui.notices[4].texts[1], u"Line");
    EXPECT_EQ(ui.notices[4].words[2], 4000u);
}

// Sound time that moves only when a test changes it, so fades end at a known moment. It is a
// global because the clock hook is a plain function.
uint32_t s_cineSndNow = 1000;
uint32_t CineSndClock() {
    return s_cineSndNow;
}

TEST_F(CineScriptTest, SoundsVolumesAndTheSoundScriptHooks) {
    // The mute device: sounds get handles and type volumes fade on the sound clock.
    s_cineSndNow = 1000;
    SndSetClock(CineSndClock);
    SndSetDeviceKind(SND_DEVICE_MUTE);
    SndSetWindow(1);
    SndInitialize(1);
    SndUpdate(); // the first update only starts the clock
    ScriptBytes s;
    s.Head(14, 0, 0).U32(0).U8(50);          // file 0: nothing
    s.Head(14, 0, 0).U32(1234).U8(50);       // plain
    s.Head(19, 0, 0).U32(1).U32(77).U8(100); // at a character, lip sync
    s.Head(17, 0, 0).U32(8).U32(78).U8(100); // undefined position: nothing
    s.Head(15, 0, 0).U32(9).U32(79).U8(100); // unbound character: nothing
    s.Head(13, 0, 0).U8(3).U8(50).U16(0);    // dialog at half volume
    auto script = Make(s);
    EXPECT_EQ(SndGetVariable(kSoundVarPlaying), 1);
    ViewWorld::views[101] = {{1, 2, 3}, 0};
    script->BindCharacter(1, 101, u"Ann");
    script->Begin();
    // The starting attenuation is read before the scene runs, as both the half volume and the
    // restored volume are measured against it.
    const int32_t dialog = SndGetTypeAttenuation(SND_TYPE_DIALOG);
    ViewWorld::Take();
    script->StartScene(0);
    script->Advance(0);
    // Of the five sound statements only files 1234 and 77 yield handles; file 0, the undefined
    // position and the unbound character yield none.
    EXPECT_EQ(script->SoundCount(), 2u);
    EXPECT_EQ(ViewWorld::Take(), (Calls{"lipSync 101"}));
    EXPECT_TRUE(script->Flags() & CINE_FLAG_VOLUMES);
    // The volume change shows only after the clock moves and SndUpdate runs. Attenuation is in
    // hundredths of a decibel, so half volume is about 602 lower.
    s_cineSndNow += 1000;
    SndUpdate();
    EXPECT_NEAR(SndGetTypeAttenuation(SND_TYPE_DIALOG), dialog - 602, 1); // 2000 log10(0.5)
    script->RestoreVolumes();
    s_cineSndNow += 1000;
    SndUpdate();
    EXPECT_EQ(SndGetTypeAttenuation(SND_TYPE_DIALOG), dialog);
    script.reset();
    EXPECT_EQ(ViewWorld::Take(), (Calls{"stopLipSync 101"}));
    EXPECT_EQ(SndGetVariable(kSoundVarPlaying), 0);
    SndShutdown();
    // The clock hook outlives this test, so it is taken out again.
    SndSetClock(nullptr);
}

// The server may start a scene again and again: the handles of sounds that have ended go, so
// the script holds only those still playing, and still stops those when it goes.
TEST_F(CineScriptTest, EndedSoundsLetGoOfTheirHandles) {
    // The other sound test may have left the clock at 3000.
    s_cineSndNow = 1000;
    sndtest::StartFrontEnd(CineSndClock);
    HArchive archive =
        ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    // The default archive belongs to the process, not to the client's context.
    PropContext* context = PropContextGet();
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(context);
    // 44100 samples at 44100 per second, one second of sound.
    const sndtest::Bytes second = sndtest::PcmFile(44100, 1, 44100);
    for (uint32_t file : {1234u, 1235u}) {
        HFile f = FileOpenById(nullptr, file, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, second.data(), uint32_t(second.size()));
        HandleClose(f);
    }
    SndInitialize(1);
    SndUpdate();
    ScriptBytes s;
    s.Head(14, 0, 0).U32(1234).U8(100);
    s.Head(16, 0, 0).U32(1235).U8(100);
    auto script = Make(s);
    script->Begin();
    // Each round starts two sounds and then stops them. If ended handles were kept, the count
    // would reach 100 by the last round; the second Advance also shows that handles still playing
    // are not dropped.
    for (int round = 0; round < 50; ++round) {
        script->StartScene(0);
        script->Advance(0);
        script->Advance(0);
        EXPECT_EQ(script->SoundCount(), 2u) << round;
        SndStopAll(0);
    }
    // Ended handles are let go during Advance even when no event is due.
    script->Advance(0);
    EXPECT_EQ(script->SoundCount(), 0u);
    script->StartScene(0);
    script->Advance(0);
    // Two sounds are really playing here, so the 0 after the reset shows that the destructor stops
    // them, not just forgets them.
    EXPECT_EQ(SndGetInfo(0), 2u);
    script.reset();
    EXPECT_EQ(SndGetInfo(0), 0u);
    sndtest::StopFrontEnd();
    PropContextSet(nullptr);
    // The default archive is cleared before its handle is closed, so it never refers to a closed
    // archive.
    FileSetDefaultArchive(nullptr);
    PropContextSet(context);
    HandleClose(archive);
}

TEST_F(CineScriptTest, ScreenEffectsAndEnvironmentFades) {
    ui.Watch(UI_MSG_CINE_EVENT_70, 2);
    ui.Watch(UI_MSG_CINE_EVENT_71, 3);
    // Clears effects set earlier, so the scripted flag checked at the end can only come from
    // statement 83.
    PostProcResetEffects();
    ScriptBytes s;
    s.Head(21, 0, 0).U8(50).U32(1500);
    s.Head(22, 0, 0).U8(3).U8(40).U32(250);
    s.Head(83, 0, 0).U8(60);
    auto script = Make(s);
    script->Begin();
    script->StartScene(0);
    script->Advance(0);
    ASSERT_EQ(ui.notices.size(), 2u);
    // The 50 of statement 21 arrives as 16, whereas statement 22 passes its 3 as it is and its 40
    // as 0.4; both times go from milliseconds to seconds.
    EXPECT_FLOAT_EQ(WordFloat(ui.notices[0].words[0]), 16.0f);
    EXPECT_FLOAT_EQ(WordFloat(ui.notices[0].words[1]), 1.5f);
    EXPECT_FLOAT_EQ(WordFloat(ui.notices[1].words[0]), 3.0f);
    EXPECT_FLOAT_EQ(WordFloat(ui.notices[1].words[1]), 0.4f);
    EXPECT_FLOAT_EQ(WordFloat(ui.notices[1].words[2]), 0.25f);
    EXPECT_TRUE(PostProcGetValues().scripted & POSTPROC_LEVEL);
}

} // namespace
