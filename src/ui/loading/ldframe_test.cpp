/*
 * Runs the loading screen in a real frame tree while its outside services are replaced by
 * recorders that note calls and give chosen answers. A test sets the answers, makes a screen,
 * moves a clock by hand, sends an update tick, then reads the child controls or the recorded
 * calls. Tests without a fixture check the functions for texts, art, sizes and layout on their
 * own. The last group puts the screen under the Game frame to see how a stalled load ends. The
 * recorders' state is static and shared, so the fixture resets it before a screen exists.
 */
#include "ui/loading/ldframe.h"

#include "os/netaddr.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/event.h"
#include "event/frame/frameapi.h"
#include "game/mission/mscliapi.h"
#include "gr/texop.h"
#include "text/coded.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uigame.h"
#include "ui/root/uiroot.h"
#include "ui/root/uistate.h"
#include "ui/root/uistate_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the loading screen asked of its services, and what they answer.
struct LdRec {
    // In the order made, with the arguments inside the string, so a test asks for "Track 77,1" and
    // not for "Track". The clock, the address stamp and the mission lookups leave no entry.
    static inline std::vector<std::string> calls;
    // Milliseconds; time stands still until a test adds to it, which makes the limits testable to
    // the millisecond.
    static inline uint32_t clock = 5000;
    static inline LdDownloadStats stats{};
    // Null makes ServerAddress answer false. Only the pointer is kept, so the text must outlive
    // its use; the tests give literals.
    static inline const char16_t* address = nullptr;
    // Kept apart from the address so that a test can change one without the other.
    static inline uint32_t addressStamp = 0;
    static inline uint32_t region = 5;
    static inline bool snapshotWorks = true;

    static void Reset() {
        calls.clear();
        clock = 5000;
        stats = {};
        address = nullptr;
        addressStamp = 0;
        region = 5;
        snapshotWorks = true;
    }
    static int Count(const std::string& name) {
        int n = 0;
        for (const std::string& c : calls)
            n += c == name;
        return n;
    }
};

const LdFrameProcs* LdRecProcs() {
    using R = LdRec;
    // The lambdas capture nothing, so they turn into plain function pointers and must keep their
    // state in LdRec. The table is static, which keeps the returned pointer good for as long as a
    // screen may call through it.
    static const LdFrameProcs s = {
        .ClockMs = [] { return R::clock; },
        .DownloadCancelAll = [] { R::calls.push_back("CancelAll"); },
        .DownloadGetPendingBytes = [] { R::calls.push_back("PendingBytes"); },
        .DownloadTrack =
            [](uint32_t id, uint32_t screen) {
                R::calls.push_back("Track " + std::to_string(id) + "," + std::to_string(screen));
            },
        .DownloadFlushStats = [] { R::calls.push_back("FlushStats"); },
        .DownloadArchiveStep = [] { R::calls.push_back("ArchiveStep"); },
        .DownloadGetStats =
            [](LdDownloadStats* s) {
                R::calls.push_back("GetStats");
                *s = R::stats;
            },
        .ServerAddress =
            [](char16_t* text, size_t chars) {
                // Noted before the answer is chosen, so a request that finds no address counts
                // too.
                R::calls.push_back("ServerAddress");
                if (!R::address)
                    return false;
                std::u16string a(R::address);
                a.resize(std::min(a.size(), chars - 1));
                std::copy(a.begin(), a.end(), text);
                text[a.size()] = 0;
                return true;
            },
        .ServerAddressStamp = [] { return R::addressStamp; },
        .MissionName = [](uint32_t mission) { return 1000 + mission; },
        .MissionRegion = [](uint32_t) { return R::region; },
        .Snapshot =
            [](LdPicture*) {
                // The picture is left as the caller prepared it even on success; tests judge by
                // the recorded calls alone.
                R::calls.push_back("Snapshot");
                return R::snapshotWorks;
            },
        .ArtMaterial = [](uint32_t file, uint32_t flags) -> HANDLE {
            // The null material stands for art that cannot be made, so no graphics device is
            // needed and the screen must cope without one.
            R::calls.push_back("Art " + std::to_string(file) + "," + std::to_string(flags));
            return nullptr;
        },
        .DrawBar = [](uint32_t, Coord2f, unsigned) { R::calls.push_back("DrawBar"); },
    };
    return &s;
}

class LdFrameTest : public UiInteractiveTest {
  protected:
    // The base comes first because it prepares the frame system and the current context. The
    // recorders must be installed before a screen is made, since creation already cancels
    // downloads and starts tracking.
    void SetUp() override {
        UiInteractiveTest::SetUp();
        LdRec::Reset();
        LdFrameResetForTest();
        LdFrameInstall(LdRecProcs());
        m_root = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, u"Root");
    }
    void TearDown() override {
        // The frames go while the recorders are still installed: destroying a screen calls
        // FlushStats, which would otherwise reach the real service. The check allows for a test
        // that has already destroyed the root.
        if (FrameIsValid(m_root))
            FrameDestroy(m_root);
        LdFrameInstall(nullptr);
        LdFrameResetForTest();
        UiInteractiveTest::TearDown();
    }
    uint32_t Create(uintptr_t mission, uintptr_t snapshot, uintptr_t tracking) {
        // A local that is gone when this method returns, so the screen has to take what it needs
        // from it during creation.
        LdFrameParams params = {mission, snapshot, tracking};
        m_ld = FrameCreate(m_root, 0, 0, LdFrameProc, &params, nullptr);
        return m_ld;
    }
    // One update tick of the frame system; it reaches the screen through its registration.
    static void Update() {
        static int stop;
        const EventHdr hdr{EVENT_MODE_SOURCE, EVENT_UPDATE, 4, &stop, nullptr};
        // This is only the tick's payload. The screen's limits follow LdRec::clock, so many ticks
        // in a row bring no new figures unless a test also advances the clock.
        const uint32_t ms = 16;
        FrameOnUpdate(&hdr, &ms);
    }
    std::u16string Coded(uint32_t code) const {
        // Reads the encoded form, not the translated one, so the expected values do not depend on
        // a language's texts. An empty array becomes an empty string without its pointer being
        // used.
        CArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(m_ld, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The progress bar's value and maximum.
    uint32_t BarValue() const {
        const uint32_t bar = FrameGetChild(m_ld, LD_CHILD_PROGRESS);
        // Start values that no passing case gives, so a message the bar leaves unanswered fails
        // the test instead of looking like a zero.
        uint32_t curr = 12345, max = 0;
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        EXPECT_EQ(max, 100u);
        return curr;
    }
    // Builds the expected text the way a control would hold it. Parameters take consecutive ids
    // from TEXT_PARAM_NUM1 and the list ends with 0, so each count needs its own call.
    static std::u16string Encoded(const LdStatusText& t) {
        CArray<char16_t> coded;
        if (t.paramCount == 0)
            TextBufferEncodeId(&coded, t.text);
        else if (t.paramCount == 1)
            TextBufferEncode(&coded, t.text, TEXT_PARAM_NUM1, t.params[0], 0);
        else if (t.paramCount == 2)
            TextBufferEncode(&coded, t.text, TEXT_PARAM_NUM1, t.params[0], TEXT_PARAM_NUM1 + 1,
                             t.params[1], 0);
        else
            TextBufferEncode(&coded, t.text, TEXT_PARAM_NUM1, t.params[0], TEXT_PARAM_NUM1 + 1,
                             t.params[1], TEXT_PARAM_NUM1 + 2, t.params[2], 0);
        return coded.Ptr();
    }
    uint32_t m_root = 0;
    uint32_t m_ld = 0;
};

TEST(LdFrameText, StatusTextByState) {
    struct Case {
        uint32_t state, bytes, rate;
        bool known;
        LdStatusText text;
    };
    // Bytes are cut down to units of 1024; from 1000 units on, text 682 splits them into thousands
    // and one decimal, so 12345 units give 12 and 3. Rates are rounded to the nearest unit: 511
    // gives 0, 512 gives 1, 1536 gives 2. The largest rate must give 4194304; adding the half in
    // 32 bits would wrap and give 0.
    const Case cases[] = {
        {0, 0, 0, true, {680, 0, {}}},
        {2, 999 * 1024, 511, true, {681, 2, {999, 0, 0}}},
        {2, 999 * 1024 + 1023, 512, true, {681, 2, {999, 1, 0}}},
        {2, 1000 * 1024, 1536, true, {682, 3, {1, 0, 2}}},
        {2, 12345 * 1024, 0, true, {682, 3, {12, 3, 0}}},
        {2, 0, 0xFFFFFFFFu, true, {681, 2, {0, 4194304, 0}}},
        {3, 0, 0, true, {683, 0, {}}},
        {4, 0, 0, true, {684, 0, {}}},
        {5, 0, 0, true, {685, 0, {}}},
        {1, 0, 0, false, {}},
        {6, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        // Zeroed because the rows for states 1 and 6 expect zeros: a refused state must not leave
        // part of a text behind.
        LdStatusText text{};
        EXPECT_EQ(LdFrameStatusText(c.state, c.bytes, c.rate, &text), c.known) << c.state;
        EXPECT_EQ(text.text, c.text.text) << c.state << " " << c.bytes;
        EXPECT_EQ(text.paramCount, c.text.paramCount) << c.state << " " << c.bytes;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(text.params[i], c.text.params[i]) << c.state << " " << c.bytes << " " << i;
    }
}

// The picture's one stage must be one a texture stage can compute (ops that exist only as
// frame-buffer blends make the device refuse the material, and the screen shows no picture),
// with flags the renderer accepts.
TEST(LdFrameText, PictureStageIsOneTheDeviceCanDraw) {
    EXPECT_TRUE(GrTexOpCanStage(LD_PICTURE_STAGE.colorOp)) << LD_PICTURE_STAGE.colorOp;
    EXPECT_TRUE(GrTexOpCanStage(LD_PICTURE_STAGE.alphaOp)) << LD_PICTURE_STAGE.alphaOp;
    // A null answer means that nothing is wrong with the flags; the 1 is the number of stages
    // passed.
    EXPECT_EQ(IGrTexFlagsFault(1, &LD_PICTURE_STAGE.texFlags), nullptr);
}

TEST(LdFrameText, SizeTextAndArtAndPowerOfTwo) {
    EXPECT_EQ(LdFrameSizeText(0xFFFFFFFFu).text, 1u);
    EXPECT_EQ(LdFrameSizeText(0xFFFFFFFFu).paramCount, 0u);
    // Zero files left is a known count and still gets the counted text; only 0xFFFFFFFF means
    // unknown.
    EXPECT_EQ(LdFrameSizeText(0).text, 686u);
    EXPECT_EQ(LdFrameSizeText(7).params[0], 7u);

    // Samples from both ends of the range 1 to 26, then the values just outside it: 0, 27 and the
    // largest number all fall back to 134761.
    const std::pair<uint32_t, uint32_t> arts[] = {
        {0, 134761},  {1, 134767},  {6, 134775},  {9, 164516},           {13, 205495},
        {19, 283971}, {26, 369352}, {27, 134761}, {0xFFFFFFFFu, 134761},
    };
    for (auto [region, file] : arts)
        EXPECT_EQ(LdFrameRegionArt(region), file) << region;

    // Exact powers stay as they are, one more goes up to the next (513 gives 1024), and 1920 is
    // held at the cap and not raised to 2048.
    const std::pair<uint32_t, uint32_t> sides[] = {
        {1, 1}, {2, 2}, {3, 4}, {512, 512}, {513, 1024}, {768, 1024}, {1024, 1024}, {1920, 1024},
    };
    for (auto [side, p] : sides)
        EXPECT_EQ(LdFramePowerOfTwo(side), p) << side;

    const LdPicture art = LdFrameArtPicture(nullptr);
    // The picture begins half a texel in and ends a whole texel short of the far edge, so across
    // it runs from 0.5/1024 to 1023/1024. The size below is the picture's own, which is why it has
    // 768 rows on a texture of 512.
    EXPECT_FLOAT_EQ(art.uvPos.x, 0.5f / 1024);
    EXPECT_FLOAT_EQ(art.uvPos.y, 0.5f / 512);
    EXPECT_FLOAT_EQ(art.uvPos.x + art.uvSize.x, 1 - 1.0f / 1024);
    EXPECT_FLOAT_EQ(art.uvPos.y + art.uvSize.y, 1 - 1.0f / 512);
    EXPECT_EQ(art.size.x, 1024.0f);
    EXPECT_EQ(art.size.y, 768.0f);
}

TEST(LdFrameText, LayoutPlacesBarTextsAndBanner) {
    struct Case {
        Coord2f screen, bar, status, size;
        bool sizeShown;
    };
    const Case cases[] = {
        {{1024, 768}, {800, 20}, {200, 12}, {100, 12}, true},
        // Both texts just touch: still shown.
        {{1000, 480}, {800, 20}, {700, 12}, {100, 12}, true},
        {{1000, 480}, {800, 20}, {701, 12}, {100, 12}, false},
        {{400, 300}, {320, 16}, {300, 12}, {100, 12}, false},
    };
    for (const Case& c : cases) {
        const LdLayout l = LdFrameLayoutRects(c.screen, c.bar, c.status, c.size);
        // The bar is centred and its top is 1/48 of the height. In the first row, x0 is (1024 -
        // 800) / 2 = 112 and y0 is 16, so the texts start at 16 + 20 + 4 = 40 and the size text at
        // 912 - 100 = 812.
        const float x0 = (c.screen.x - c.bar.x) / 2, y0 = c.screen.y / 48;
        EXPECT_FLOAT_EQ(l.bar.x0, x0);
        EXPECT_FLOAT_EQ(l.bar.y0, y0);
        EXPECT_FLOAT_EQ(l.bar.x1, x0 + c.bar.x);
        EXPECT_FLOAT_EQ(l.bar.y1, y0 + c.bar.y);
        EXPECT_FLOAT_EQ(l.status.x0, x0);
        EXPECT_FLOAT_EQ(l.status.y0, y0 + c.bar.y + 4);
        // Checked in the hidden rows as well: the size text gets its place whether or not it fits
        // beside the status.
        EXPECT_FLOAT_EQ(l.size.x0, x0 + c.bar.x - c.size.x);
        EXPECT_FLOAT_EQ(l.size.y0, y0 + c.bar.y + 4);
        EXPECT_EQ(l.sizeShown, c.sizeShown) << c.status.x;
        EXPECT_EQ(l.banner.x1, c.screen.x);
        // An exact comparison, so the layout must multiply by this same constant; a height of 768
        // gives about 100.
        EXPECT_EQ(l.banner.y1, c.screen.y * 0.13020833f);
    }
}

TEST_F(LdFrameTest, CreationPacesDeviceAndDestructionRestoresIt) {
    // Mode 2 is the recorder's current mode. Mode 0 is left without a value on purpose, to show
    // below which value comes back.
    UiRec::modeMetrics[{2, 3}] = 30;
    ASSERT_TRUE(Create(12, 0, 77));
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ((UiRec::modeMetrics[{0, 3}]), 60u);
    EXPECT_EQ((UiRec::modeMetrics[{2, 3}]), 60u);
    EXPECT_EQ(LdRec::Count("CancelAll"), 1);
    EXPECT_EQ(LdRec::Count("Track 77,1"), 1);
    // Code 7 is missing because the child codes go from 6 straight to 8.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u})
        EXPECT_TRUE(FrameGetChild(m_ld, code)) << code;
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_ld, LD_CHILD_SERVER_IP)));
    // The recorder names a mission 1000 plus its id, so mission 12 gives text 1012.
    EXPECT_EQ(Coded(LD_CHILD_MISSION), std::u16string(TextEncodeId(1012)));
    EXPECT_EQ(Coded(LD_CHILD_STATUS), std::u16string(TextEncodeId(680)));
    EXPECT_EQ(LdRec::Count("Art 205453,0"), 1);

    FrameDestroy(m_ld);
    // Mode 0 had no value before, yet gets 30: both modes are given the value that was read from
    // mode 2.
    EXPECT_EQ((UiRec::modeMetrics[{0, 3}]), 30u);
    EXPECT_EQ((UiRec::modeMetrics[{2, 3}]), 30u);
    EXPECT_EQ(LdRec::Count("FlushStats"), 1);
    // A new screen may follow the old one.
    EXPECT_TRUE(Create(12, 0, 78));
}

// A mission id beyond the tables, or no parameters at all: no name and the default art.
TEST_F(LdFrameTest, UnknownMissionShowsNoNameAndTheDefaultArt) {
    static LdFrameProcs s_procs;
    s_procs = *LdRecProcs();
    // Mission 0 counts as known here. A screen made without parameters that took its mission to be
    // 0 would show text 5 and the art of region 3, and fail.
    s_procs.MissionName = [](uint32_t mission) -> uint32_t { return mission < 877 ? 5 : 0; };
    s_procs.MissionRegion = [](uint32_t mission) -> uint32_t { return mission < 877 ? 3 : 0; };
    LdFrameInstall(&s_procs);
    // Set to the value that permits a snapshot in the test below, so the art is chosen because of
    // the parameters and not because of the device.
    UiRec::metrics[19] = 0x80000;
    for (const bool withParams : {true, false}) {
        LdRec::Reset();
        if (withParams)
            Create(0xFFFFFFFFu, 0, 1);
        else
            m_ld = FrameCreate(m_root, 0, 0, LdFrameProc, nullptr, nullptr);
        ASSERT_TRUE(m_ld);
        EXPECT_EQ(Coded(LD_CHILD_MISSION), u"") << withParams;
        EXPECT_EQ(LdRec::Count("Art 134761,16"), 1) << withParams;
        FrameDestroy(m_ld);
    }
}

TEST_F(LdFrameTest, PictureIsSnapshotOnlyWhenAllowedAndPossible) {
    struct Case {
        uint32_t mission, snapshot, caps;
        bool works;
        bool tried;
        bool art;
    };
    // A snapshot needs its parameter set, a mission other than 855 and metric 19 at 0x80000;
    // 0x7FFFF, one less, is refused. In the last row it is tried and fails, and the art takes its
    // place.
    const Case cases[] = {
        {12, 1, 0x80000, true, true, false}, {855, 1, 0x80000, true, false, true},
        {12, 0, 0x80000, true, false, true}, {12, 1, 0x7FFFF, true, false, true},
        {12, 1, 0x80000, false, true, true},
    };
    for (const Case& c : cases) {
        // Must come before the next line, since it sets snapshotWorks back to true.
        LdRec::Reset();
        LdRec::snapshotWorks = c.works;
        UiRec::metrics[19] = c.caps;
        Create(c.mission, c.snapshot, 1);
        EXPECT_EQ(LdRec::Count("Snapshot"), c.tried ? 1 : 0) << c.mission << " " << c.caps;
        EXPECT_EQ(LdRec::Count("Art 134763,16"), c.art ? 1 : 0) << c.mission << " " << c.caps;
        FrameDestroy(m_ld);
    }
}

TEST_F(LdFrameTest, FiguresUpdateAtMostEvery100MsAndOnlyWhenChanged) {
    Create(12, 0, 1);
    struct Step {
        uint32_t advance, stamp, state, bytes, files, percent;
        bool shown;
    };
    // With the clock at 5000, stamp 1 shows at once, stamp 2 waits at 5099 and shows at 5100, and
    // stamp 3 waits at 5150 and shows at 5200. At 5700 the stamp is unchanged, so the new state is
    // ignored; that look does not restart the wait, and stamp 4 shows in the same millisecond.
    const Step steps[] = {
        {0, 0, 2, 0, 5, 10, false},            // stamp as at creation
        {0, 1, 2, 999 * 1024, 5, 20, true},    // first change shows at once
        {99, 2, 2, 1000 * 1024, 4, 30, false}, // too soon
        {1, 2, 2, 1000 * 1024, 4, 40, true},   // 100 ms later
        {50, 3, 3, 0, 0xFFFFFFFFu, 50, false}, // changed, but too soon
        {50, 3, 3, 0, 0xFFFFFFFFu, 60, true},
        {500, 3, 4, 0, 0xFFFFFFFFu, 70, false}, // the same stamp
        {0, 4, 4, 0, 0xFFFFFFFFu, 250, true},   // a percentage past 100 fills the bar
    };
    // The last shown values, which the controls must still hold after each step that shows
    // nothing.
    std::u16string status = Coded(LD_CHILD_STATUS), size = Coded(LD_CHILD_SIZE);
    uint32_t bar = BarValue();
    for (const Step& s : steps) {
        LdRec::clock += s.advance;
        // The order is that of LdDownloadStats, not of Step: percent comes second and the file
        // count last.
        LdRec::stats = {s.stamp, s.percent, s.state, s.bytes, 2048, s.files};
        Update();
        if (s.shown) {
            bar = std::min(s.percent, 100u);
            LdStatusText expect{};
            ASSERT_TRUE(LdFrameStatusText(s.state, s.bytes, 2048, &expect));
            status = Encoded(expect);
            size = Encoded(LdFrameSizeText(s.files));
        }
        EXPECT_EQ(Coded(LD_CHILD_STATUS), status) << s.stamp << " +" << s.advance;
        EXPECT_EQ(Coded(LD_CHILD_SIZE), size) << s.stamp << " +" << s.advance;
        EXPECT_EQ(BarValue(), bar) << s.stamp << " +" << s.advance;
    }
}

TEST_F(LdFrameTest, ServerAddressShowsOnceKnown) {
    Create(12, 0, 1);
    const uint32_t ip = FrameGetChild(m_ld, LD_CHILD_SERVER_IP);
    Update();
    EXPECT_FALSE(FrameIsShown(ip));
    // Frames go by without a new address: it is not read again every frame.
    LdRec::address = u"10.0.0.5:6112";
    Update();
    Update();
    EXPECT_FALSE(FrameIsShown(ip));
    EXPECT_EQ(LdRec::Count("ServerAddress"), 1);
    // The new stamp, not the new text, makes the screen ask a second time.
    LdRec::addressStamp = 1;
    Update();
    EXPECT_TRUE(FrameIsShown(ip));
    Update();
    // One request for each stamp, 0 and 1; the tick after the address appeared adds none.
    EXPECT_EQ(LdRec::Count("ServerAddress"), 2);
    CArray<char16_t> text;
    CtlTextGetCodedText(ip, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"10.0.0.5:6112");
}

TEST(LdFrameAddress, ServerRecordsAsText) {
    struct Case {
        const char16_t* address; // null: a record of zeros
        size_t chars;
        const char16_t* text; // null: none
    };
    // The port is dropped from the text. With no room at all the answer is false even for a good
    // address.
    const Case cases[] = {
        {u"10.0.0.5:6112", 32, u"10.0.0.5"},
        {u"255.255.255.255:1", 32, u"255.255.255.255"},
        {nullptr, 32, nullptr},
        {u"10.0.0.5:6112", 0, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t raw[24] = {};
        if (c.address) {
            NetAddr addr{};
            ASSERT_TRUE(NetAddrParse(&addr, c.address, 0));
            // Takes the first 24 bytes of the parsed address as the record, so NetAddr must be at
            // least that long.
            memcpy(raw, &addr, sizeof(raw));
        }
        // Starts with a letter so that the check for an empty text proves a zero was written.
        char16_t text[32] = {u'x'};
        EXPECT_EQ(LdFrameAddressText(raw, text, c.chars), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(std::u16string(text), c.text);
        } else if (c.chars) {
            EXPECT_EQ(text[0], 0);
        }
    }
}

TEST_F(LdFrameTest, NothingUpdatesAfterFinish) {
    Create(12, 0, 1);
    // A new stamp and, below, a full second of waiting would normally bring new figures, so only
    // the finish message can hold them back.
    LdRec::stats = {9, 100, 4, 0, 0, 0};
    EXPECT_EQ(FrameSendMsg(m_ld, LD_MSG_FINISH, nullptr, nullptr), 1);
    LdRec::calls.clear();
    LdRec::clock += 1000;
    Update();
    EXPECT_EQ(LdRec::Count("GetStats"), 0);
    EXPECT_EQ(Coded(LD_CHILD_STATUS), std::u16string(TextEncodeId(680)));
}

// The Game frame makes the real loading screen by default; a second start replaces it.
TEST_F(LdFrameTest, GameFrameCreatesAndReplacesTheScreen) {
    UiGameRec::Reset();
    UiGameResetForTest();
    UiGameSvcInstall(UiRecGameSvc());
    UiScreensInstall(nullptr);
    const uint32_t game = FrameCreate(m_root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    // In the order of LdFrameParams: mission 12, no snapshot, tracking id 3.
    std::vector<uintptr_t> words = {12, 0, 3};
    FrameBroadcastMsg(UI_MSG_LOADING_START, words.data(), nullptr);
    const uint32_t first = FrameGetChild(game, UI_GAME_CHILD_LOADING);
    ASSERT_TRUE(first);
    EXPECT_EQ(UiStateOfGameFrame(game), UI_STATE_LOADING);
    FrameBroadcastMsg(UI_MSG_LOADING_START, words.data(), nullptr);
    const uint32_t second = FrameGetChild(game, UI_GAME_CHILD_LOADING);
    EXPECT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(LdRec::Count("Track 3,1"), 2);
    FrameDestroy(game);
    UiGameSvcInstall(nullptr);
    UiGameResetForTest();
}

// The real loading screen under the Game frame, whose services and other screens record.
class LdStallTest : public LdFrameTest {
  protected:
    void SetUp() override {
        LdFrameTest::SetUp();
        UiGameRec::Reset();
        UiGameResetForTest();
        UiGameSvcInstall(UiRecGameSvc());
        // A copy of the recording screens in which only the loading screen is real; static because
        // the installed pointer is used after this method returns.
        static UiScreenProcs screens = *UiRecScreens();
        screens.loading = LdFrameProc;
        UiScreensInstall(&screens);
        m_game = FrameCreate(m_root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
        std::vector<uintptr_t> words = {12, 0, 3};
        FrameBroadcastMsg(UI_MSG_LOADING_START, words.data(), nullptr);
        // Create is not used here, so the inherited helpers need the frame's id set by hand.
        m_ld = FrameGetChild(m_game, UI_GAME_CHILD_LOADING);
        // The download mode changes on the second tick; the screen takes its first figures.
        Update();
        Update();
        // Drops what the start itself caused, so the tests can compare the whole list.
        UiGameRec::calls.clear();
    }
    void TearDown() override {
        // The Game frame goes before its services and screens are put back, as its end may still
        // call them.
        FrameDestroy(m_game);
        UiScreensInstall(nullptr);
        UiGameSvcInstall(nullptr);
        UiGameResetForTest();
        LdFrameTest::TearDown();
    }
    uint32_t m_game = 0;
};

// A map that never comes (its information refused, the player's own character refused as a
// second agent of its id, or nothing sent at all) held the loading screen for ever. After a
// minute with nothing moving the game is ended with an error, whose end shows its text over
// character select; should that end not come either, the next minute goes back to character
// select with the text. Moving figures hold the deadline off.
TEST_F(LdStallTest, AMapThatNeverComesIsLeftWithItsErrorText) {
    // Ten steps of half the limit add up to five whole limits, and the game stays because the byte
    // count grows each time.
    for (int i = 0; i < 10; ++i) {
        LdRec::clock += UI_LOADING_STALL_MS / 2;
        LdRec::stats.bytes += 1024;
        ++LdRec::stats.stamp;
        Update();
    }
    // One millisecond short of the limit, counted from the last step that moved the bytes. If the
    // changed rate counted as progress, the tick after the next millisecond would not end the
    // game.
    LdRec::clock += UI_LOADING_STALL_MS - 1;
    ++LdRec::stats.stamp; // a new rate alone is no progress
    LdRec::stats.rate += 100;
    Update();
    EXPECT_EQ(UiGameRec::calls, std::vector<std::string>{});
    LdRec::clock += 1;
    Update();
    EXPECT_EQ(UiGameRec::calls, (std::vector<std::string>{"LeaveGame", "EndGame 5"}));
    // The first timeout leaves the screen standing; it waits another full limit for the game's end
    // to arrive.
    ASSERT_EQ(FrameGetChild(m_game, UI_GAME_CHILD_LOADING), m_ld);

    UiGameRec::calls.clear();
    LdRec::clock += UI_LOADING_STALL_MS;
    Update();
    EXPECT_FALSE(FrameIsValid(m_ld));
    EXPECT_TRUE(UiGameRec::Called("create " + std::to_string(UI_GAME_CHILD_PREGAME)));
    EXPECT_TRUE(UiGameRec::Called("ErrorShow 17,31,5"));
}

// With the world already there (a map that waits for its own finishing notice), the screen
// only fades out: the game goes on.
TEST_F(LdStallTest, AWorldThatIsThereOnlyLosesTheScreen) {
    static constexpr UiGameMapOpenProcs quiet = {[](int32_t, int32_t) {},
                                                 [](const Coord3f&, const Coord3f&) {}};
    UiGameMapOpenInstall(&quiet);
    uint32_t result = 0;
    // The handler reports through the pointer to result; 1 means the map was accepted, without
    // which the rest would prove nothing.
    UiMsgMissionMapLoad load = {u"map", 12, 0, 0, 0, 0, 1, &result};
    FrameBroadcastMsg(UI_MSG_MAP_LOAD, &load, nullptr);
    ASSERT_EQ(result, 1u);
    FrameBroadcastMsg(UI_MSG_GAME_VIEW_LIVE, nullptr, nullptr);
    ASSERT_TRUE(FrameGetChild(m_game, UI_GAME_CHILD_GAME_VIEW));
    UiGameRec::calls.clear();
    LdRec::clock += UI_LOADING_STALL_MS;
    Update();
    EXPECT_FALSE(UiGameRec::Called("EndGame 5"));
    EXPECT_TRUE(FrameGetChild(m_game, UI_GAME_CHILD_GAME_VIEW));
    LdRec::calls.clear();
    // A second full limit, which in the test above led back to character select, must do nothing
    // here.
    LdRec::clock += UI_LOADING_STALL_MS;
    Update();
    EXPECT_EQ(LdRec::Count("GetStats"), 0); // finishing: nothing updates
    UiGameMapOpenInstall(nullptr);
}

} // namespace
