/*
 * Exercises the sound script interpreter in two ways. Some tests assemble bytecode with the Script
 * builder, load it through the fixture and call SndScriptRun themselves, reading results from
 * registers, variables and the returned wait. Others store the container as a file, start it with
 * SndPlay or SndPlayAt, and let Frame move a fake clock so that the sound system schedules the
 * script. The fixture restarts the front end for each test, so the clock begins at 5000 again.
 */
#include "sound/sndscript.h"

#include "base/rtl/log.h"
#include "base/util/exefile.h"
#include "sound/snd.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "tests/sound/snd_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace sndtest;

namespace {

uint32_t s_now = 5000;
uint32_t FakeClock() {
    return s_now;
}

int32_t s_callbackValue = 0;
void Callback(int32_t value) {
    s_callbackValue = value;
}

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_now = 5000;
        StartFrontEnd(FakeClock);
    }
    void TearDown() override {
        for (SndScriptContext* c : m_contexts)
            SndScriptContextDestroy(c);
        for (SndScriptCode* c : m_codes)
            SndScriptCodeRelease(c);
        StopFrontEnd();
    }
    // The context made here belongs to no playing sound, so it moves only when the test calls
    // SndScriptRun. The fixture keeps the code reference and the context and gives both back in
    // TearDown.
    SndScriptContext* Load(const Script& script, uint32_t flags = SND_TYPE_EFFECT) {
        Bytes image = script.Image();
        SndScriptCode* code =
            SndScriptCodeLoad(u"/mem/s.scr", image.data(), uint32_t(image.size()));
        EXPECT_NE(code, nullptr);
        m_codes.push_back(code);
        SndScriptContext* c = SndScriptContextCreate(code, SndVec3{0, 0, 0}, 0.0f, flags);
        m_contexts.push_back(c);
        return c;
    }
    void Frame(uint32_t ms = 40) { RunFrame(&s_now, ms); }
    // The child file beside the scripts.
    void Put() { archtest::SetFile("/mem/a.snd", PcmFile(44100, 1, 4410)); }
    std::vector<SndScriptCode*> m_codes;
    std::vector<SndScriptContext*> m_contexts;
};

// The first run returns the 1000 ms wait; the second resumes after it, reaches opcode 10 and
// returns 0. The loop jumps to offset 0, its own start, so that run can end only by giving up.
TEST_F(ScriptTest, WaitsEndsAndStopsOnRunawayLoops) {
    SndScriptContext* wait = Load(Script().Push(1000).Op(11).Op(10));
    EXPECT_EQ(SndScriptRun(wait), 1000u);
    EXPECT_EQ(SndScriptRun(wait), 0u);

    Script loop;
    loop.Jump(9, 0);
    SndScriptContext* runaway = Load(loop);
    EXPECT_EQ(SndScriptRun(runaway), 0u);
    EXPECT_TRUE(SndScriptIsStopped(runaway));
}

// Every runtime fault stops the script quietly; none is an assertion.
TEST_F(ScriptTest, FaultsStopTheScript) {
    struct Case {
        const char* what;
        Script script;
        uint32_t result;
    };
    Script badOp;
    badOp.Op(48);
    Script opMax;
    opMax.Op(255);
    Script shortImm;
    shortImm.code = {2, 1, 2};
    // Several cases end in a wait of 7, 9 or 50 that would be the result if the fault were passed
    // over, so a 0 shows that the run stopped at the fault.
    Script underflow;
    underflow.Op(3).Push(7).Op(11);
    Script badReg;
    badReg.Reg(0, 40).Push(7).Op(11);
    Script overflow;
    for (int i = 0; i < 33; ++i)
        overflow.Push(i);
    overflow.Push(50).Op(11);
    // A wait of 0 comes back as 1, since 0 would mean finished; the wait of 9 behind it is not
    // reached.
    Script zeroWait;
    zeroWait.Push(0).Op(11).Push(9).Op(11);
    Script badJump;
    badJump.Jump(9, 60000);
    Script badString;
    badString.Push(3).Op(13).Push(9).Op(11);
    Script longString;
    longString.strings = {std::u16string(300, u'a')};
    longString.Push(0).Op(13).Push(9).Op(11);
    Case cases[] = {
        {"opcode 48", badOp, 0},        {"opcode 255", opMax, 0},
        {"short operand", shortImm, 0}, {"underflow", underflow, 0},
        {"register 40", badReg, 0},     {"overflow", overflow, 0},
        {"wait of 0", zeroWait, 1},     {"jump past", badJump, 0},
        {"no string", badString, 0},    {"path too long", longString, 0},
    };
    for (Case& c : cases) {
        SndScriptContext* ctx = Load(c.script);
        EXPECT_EQ(SndScriptRun(ctx), c.result) << c.what;
        EXPECT_TRUE(SndScriptIsStopped(ctx)) << c.what;
    }
}

TEST_F(ScriptTest, ArithmeticRegistersJumpsAndVariables) {
    // r1 = 0; for (r0 = 5; r0 != 0; r0--) r1 += r0;
    Script s;
    s.Push(0).Reg(1, 1).Op(3).Push(5).Reg(1, 0).Op(3);
    uint16_t top = s.Here();
    s.Reg(0, 0).Push(0).Op(40);
    // The exit address is not known yet, so the jump is written with target 0 and patched once the
    // loop body is in place. The two bytes after the opcode hold the target, low byte first:
    // 0x0123 is stored as 0x23, 0x01.
    size_t jumpAt = s.code.size();
    s.Jump(7, 0);
    s.Reg(0, 1).Reg(0, 0).Op(4).Reg(1, 1).Op(3);
    s.Reg(0, 0).Push(1).Op(5).Reg(1, 0).Op(3).Jump(9, top);
    uint16_t end = s.Here();
    s.code[jumpAt + 1] = uint8_t(end);
    s.code[jumpAt + 2] = uint8_t(end >> 8);
    // Globals, locals, comparisons and a callback.
    s.Push(42).Push(int32_t(SndNameId("speed"))).Op(46);
    s.Push(7).Push(99).Op(44);
    s.Push(99).Op(45).Reg(1, 2).Op(3);
    s.Push(3).Push(4).Op(6).Reg(1, 3).Op(3);
    s.Push(4).Push(4).Op(28).Reg(1, 4).Op(3);
    s.Push(int32_t(SndNameId("cb"))).Op(37);
    s.Op(10);
    SndRegisterScriptFunc(Callback, SndNameId("cb"), 17);
    s_callbackValue = 0;
    SndScriptContext* c = Load(s);
    EXPECT_EQ(SndScriptRun(c), 0u);
    // 5 + 4 + 3 + 2 + 1 = 15, added up while r0 counts down to 0.
    EXPECT_EQ(SndScriptRegister(c, 1), 15);
    EXPECT_EQ(SndScriptRegister(c, 0), 0);
    EXPECT_EQ(SndScriptRegister(c, 2), 7);
    EXPECT_EQ(SndScriptRegister(c, 3), 1);
    EXPECT_EQ(SndScriptRegister(c, 4), 1);
    EXPECT_EQ(SndGetVariable(SndNameId("speed")), 42);
    EXPECT_EQ(s_callbackValue, 17);
    SndUnregisterScriptFunc(SndNameId("cb"));
}

// The pushed numbers are the excluded 2, then 3 and 1 as the ends of the range. With 200 draws
// both remaining values are all but certain to turn up, so the set shows that 2 is missing and
// that both ends can be drawn.
TEST_F(ScriptTest, RandomExcludingAValueNeverYieldsIt) {
    SndInitialize(12345);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        Script s;
        s.Push(2).Push(3).Push(1).Op(39).Reg(1, 0).Op(10);
        SndScriptContext* c = Load(s);
        SndScriptRun(c);
        seen.insert(SndScriptRegister(c, 0));
    }
    EXPECT_EQ(seen, (std::set<int32_t>{1, 3}));
}

TEST_F(ScriptTest, PlayedScriptsRunTheirChildrenAndEnd) {
    SndInitialize(1);
    Put();
    Script s;
    s.strings = {u"a.snd"};
    s.Push(0).Op(13).Op(27).Op(10);
    archtest::SetFile("/mem/s.scr", s.Image());
    HSound h = SndPlay(u"/mem/s.scr", SND_TYPE_EFFECT);
    EXPECT_EQ(SndGetInfo(2), 1u);
    Frame();
    EXPECT_TRUE(SndIsPlaying(h));
    EXPECT_EQ(SndGetInfo(0), 1u); // the child, found beside the script
    // At most twenty frames of 100 ms, so a script that does not end fails the check below instead
    // of hanging the test.
    for (int i = 0; i < 20 && SndIsPlaying(h); ++i)
        Frame(100);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_EQ(SndGetInfo(2), 0u);
    HandleClose(h);
}

// A script that plays itself: each child first runs in the frame after it started, so every
// frame adds one script instead of one frame never ending.
TEST_F(ScriptTest, AScriptThatPlaysItselfAddsOneScriptPerFrame) {
    SndInitialize(1);
    Script s;
    s.strings = {u"s.scr"};
    s.Push(0).Op(13).Op(27).Op(10);
    archtest::SetFile("/mem/s.scr", s.Image());
    HSound h = SndPlay(u"/mem/s.scr", SND_TYPE_EFFECT);
    ASSERT_EQ(SndGetInfo(2), 1u);
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        // After frame 1 there are 2 scripts and after frame 5 there are 6, because only the newest
        // one still has its play opcode ahead of it.
        Frame();
        EXPECT_EQ(SndGetInfo(2), frame + 1);
    }
    SndStop(h, 0);
    HandleClose(h);
    Frame();
    EXPECT_EQ(SndGetInfo(2), 0u);
}

TEST_F(ScriptTest, MusicTypeScriptsPlayTheirStringAsMusic) {
    archtest::SetFile("/mem/cat.ini", Utf16File(u"[tune]\nSoundType=3\n"));
    SndLoadCategories(u"/mem/cat.ini");
    SndInitialize(1);
    Put();
    Script s;
    s.strings = {u"a.snd"};
    // The category has sound type 3, so opcode 13 starts the file as music and no child sound is
    // counted. The 10000 ms wait keeps the script alive while the checks run.
    s.Push(int32_t(SndNameId("tune"))).Op(24).Push(0).Op(13).Push(10000).Op(11).Op(10);
    archtest::SetFile("/mem/m.scr", s.Image());
    HSound h = SndPlay(u"/mem/m.scr", SND_TYPE_EFFECT);
    Frame();
    EXPECT_TRUE(SndIsPlaying(h));
    EXPECT_EQ(SndMusicCount(), 1u);
    EXPECT_EQ(SndGetInfo(0), 0u);
    SndStop(h, 0);
    HandleClose(h);
}

// What the models pass to their attached scripted sounds, and how they learn that one ended.
TEST_F(ScriptTest, SignalsReachTheScriptAndPositionsReportLiveSounds) {
    SndInitialize(1);
    uint32_t local = SndNameId("speed");
    uint32_t global = SndNameId("seen");
    Script s;
    // The 100 ms wait leaves time for the signal to set the local before opcode 45 reads it;
    // opcode 46 then copies the 33 into a global that the test can read.
    s.Push(100).Op(11).Push(int32_t(local)).Op(45).Push(int32_t(global)).Op(46).Op(10);
    archtest::SetFile("/mem/sig.scr", s.Image());
    HSound h =
        SndPlayAt(u"/mem/sig.scr", SND_TYPE_EFFECT | SND_FLAG_MOVING, SndVec3{1, 2, 3}, 0.0f);
    Frame();
    // A move below the threshold is ignored, yet the sound is still there.
    EXPECT_TRUE(SndSetPosition(h, SndVec3{1, 2, 4}));
    SndScriptSignal(h, local, 33);
    for (int i = 0; i < 10 && SndIsPlaying(h); ++i)
        Frame(100);
    EXPECT_EQ(SndGetVariable(global), 33);
    EXPECT_FALSE(SndIsPlaying(h));
    EXPECT_FALSE(SndSetPosition(h, SndVec3{0, 0, 0}));
    HandleClose(h);
}

// Scripts are outside data: any bytes run to a stop without an assertion or a stray read.
TEST_F(ScriptTest, RandomCodeAlwaysStopsCleanly) {
    SndInitialize(3);
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        Script s;
        s.strings = {u"a.snd", u""};
        size_t length = 1 + rng() % 48;
        // Values run from 0 to 55, so opcodes 48 to 55, past the last valid one, turn up too. The
        // fixed seed replays the same programs.
        for (size_t i = 0; i < length; ++i)
            s.code.push_back(uint8_t(rng() % 56));
        SndScriptContext* c = Load(s);
        for (int run = 0; run < 5; ++run)
            if (!SndScriptRun(c))
                break;
        SndScriptStop(c, 0);
    }
    // Damaged containers load as nothing or as code that stops.
    Bytes image = Script().Push(5).Op(11).Image();
    for (size_t cut = 0; cut < image.size(); ++cut) {
        SndScriptCode* code = SndScriptCodeLoad(u"/mem/x.scr", image.data(), uint32_t(cut));
        if (code)
            SndScriptCodeRelease(code);
    }
}

} // namespace
