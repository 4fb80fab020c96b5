/*
 * Exercises the frame cursor against a headless window and recording test hooks for the renderer
 * and the device. The hardware path is checked through the picture, hot spot and counters that the
 * window keeps; the software path through the logged position, model draws and materials.
 * Selecting art only chooses what to show, so tests call Shown, which runs the per-frame update
 * before reading a pixel. The hardware or software choice follows the display flags at FrameInit,
 * so switching it means shutting the frames down and starting them again.
 */
#include "event/frame/framecursor.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/event.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/framemodel.h"
#include "platform/window/window.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace frametest;

namespace {

// Read by the display query in SetUp, a lambda without captures, hence a global. It must be set
// before FrameInit to count; TearDown puts it back for the next test.
bool s_software;

// A 32 x 32 DXT1 picture of one colour index everywhere (0 black, 1 white, 3 clear).
std::vector<uint8_t> Solid(uint8_t index) {
    // 64 blocks of 4 x 4 texels make 32 x 32. The first colour (0x0000) is not greater than the
    // second (0xFFFF), which selects DXT1's three-colour mode, where index 3 is transparent.
    std::vector<uint8_t> data(512);
    for (unsigned b = 0; b < 64; ++b) {
        uint8_t* block = data.data() + b * 8;
        block[0] = block[1] = 0x00;
        block[2] = block[3] = 0xFF;
        // Repeats the 2-bit index for the four texels of a row: index 1 gives 0x55, index 3 gives
        // 0xFF.
        const uint8_t row = uint8_t(index | index << 2 | index << 4 | index << 6);
        block[4] = block[5] = block[6] = block[7] = row;
    }
    return data;
}

class FrameCursorTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        FrameSeamsResetHost();
        FrameInputInstall();
        FrameCursorInstall();
        // Goes in after the reset, which would drop it, and before FrameInit, which starts the
        // cursor.
        frametest::TestDeviceCursor().grDeviceQueryDisplay = [](HANDLE) {
            return s_software ? 0u : FRAME_DISPLAY_HW_CURSOR;
        };
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
        FrameInit(m_device);
        FrameLayoutRun();
    }
    void TearDown() override {
        for (HANDLE t : m_textures)
            IFrameHostTextureRelease(t);
        FrameShutdown();
        // A test may have released the device itself, as the restarting ones do before their next
        // FrameInit.
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
        WndShutdown();
        s_software = false;
    }
    HANDLE Texture(uint8_t index) {
        const std::vector<uint8_t> data = Solid(index);
        HANDLE t = IFrameHostTextureCreate(FRAME_GR_FORMAT_DXT1, 32, 32, 0, data.data());
        m_textures.push_back(t);
        return t;
    }
    // The window's cursor picture after the next drawn frame.
    static int64_t Shown(uint32_t x, uint32_t y) {
        IFrameCursorUpdate();
        return WndHeadlessGetCursorPixel(x, y);
    }
    static WndHeadlessStats Stats() {
        WndHeadlessStats stats;
        WndHeadlessGetStats(&stats);
        return stats;
    }
    HANDLE m_device = nullptr;
    std::vector<HANDLE> m_textures;
};

} // namespace

TEST_F(FrameCursorTest, TheBuiltInArrowReachesTheWindow) {
    EXPECT_FALSE(IFrameCursorIsSoftware());
    EXPECT_EQ(Shown(0, 0), 0xFF000000);  // the tip: black outline
    EXPECT_EQ(Shown(3, 10), 0xFFFFFFFF); // inside: white
    EXPECT_EQ(Shown(20, 2), 0);          // beside: clear
    EXPECT_EQ(Shown(7, 20), 0xFFFFFFFF); // the stem
    // Four updates ran above, yet the window received one picture: an unchanged cursor is not sent
    // again.
    EXPECT_EQ(Stats().cursorImages, 1u); // set once, then clean
    EXPECT_EQ(Stats().cursorHotX, 0);
    for (uint32_t c = 0; c < FRAME_CURSORS; ++c)
        EXPECT_NE(IFrameCursorSysArt(c)->texture, nullptr) << c;
}

TEST_F(FrameCursorTest, FrameCursorShowsWhileItsFrameIsUnderTheMouse) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    Frame* frame = IFrameFromId(id);
    FrameSetCursorTexture(id, Texture(1));
    // The arrow is clear at (31, 31), so a white texel there can only come from the frame's solid
    // picture.
    EXPECT_EQ(Shown(31, 31), 0); // not the cursor frame yet
    IFrameCursorActivate(frame);
    EXPECT_EQ(Shown(31, 31), 0xFFFFFFFF);
    // Selecting system cursor 3 now changes nothing shown until the frame lets go.
    IFrameCursorSetSystem(3);
    EXPECT_EQ(IFrameCursorActiveArt(), IFrameCursorFrameArt(frame));
    IFrameCursorActivate(nullptr);
    EXPECT_EQ(IFrameCursorActiveArt(), IFrameCursorSysArt(3));
    // Clearing the frame's cursor while it is active shows system cursor 0 for the frame.
    IFrameCursorActivate(frame);
    FrameClearCursor(id);
    EXPECT_EQ(IFrameCursorActiveArt(), IFrameCursorSysArt(0));
    EXPECT_EQ(Shown(0, 0), 0xFF000000);
}

TEST_F(FrameCursorTest, DestroyingTheCursorFrameRestoresTheSystemCursor) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetSysCursor(id, 2);
    IFrameCursorSetSystem(4);
    IFrameCursorActivate(IFrameFromId(id));
    EXPECT_EQ(IFrameCursorActiveArt(), IFrameCursorFrameArt(IFrameFromId(id)));
    // The frame's own cursor is 2 and the selected system cursor is 4, so the result shows that
    // the selection is restored, not the frame's choice or cursor 0.
    FrameDestroy(id);
    EXPECT_EQ(IFrameCursorActiveArt(), IFrameCursorSysArt(4));
}

TEST_F(FrameCursorTest, HidesCountAndShowsAtTheNextDrawnFrame) {
    // Flushes the first cursor set, so that the counts below start from a settled state.
    Shown(0, 0);
    const unsigned before = FrameGrLogGet().cursorSets;
    // Hiding takes effect at once, without an update, which is why the stats are read directly.
    // Two hides need two shows: after the first show the cursor is still hidden.
    FrameShowCursor(0);
    FrameShowCursor(0);
    EXPECT_EQ(Stats().cursorWidth, 1u); // an empty picture: no cursor
    EXPECT_EQ(Shown(0, 0), 0);
    FrameShowCursor(1);
    EXPECT_EQ(Shown(0, 0), 0);
    // Only the first hide reached the device; the second hide and the first show changed nothing
    // visible.
    EXPECT_EQ(FrameGrLogGet().cursorSets, before + 1);
    FrameShowCursor(1);
    EXPECT_EQ(Shown(0, 0), 0xFF000000);
    EXPECT_EQ(FrameGrLogGet().cursorSets, before + 2);
}

TEST_F(FrameCursorTest, CursorFilesAreCachedAndAMissingOneChangesNothing) {
    // Static because the texture hook is a lambda without captures and can reach only static
    // storage.
    static HANDLE s_file;
    static unsigned s_loads;
    s_file = Texture(1);
    s_loads = 0;
    frametest::TestRenderer().grTextureLoad = [](const char16_t* name, uint32_t flags) -> HANDLE {
        EXPECT_EQ(flags, FRAME_CURSOR_TEXTURE_FLAGS);
        // The comparison is case-sensitive: a request spelt hand.TGA would get null and not be
        // counted.
        if (std::u16string(name) != u"Hand.tga")
            return nullptr;
        ++s_loads;
        // Hands out a clone, since s_file itself belongs to m_textures and is released in
        // TearDown.
        return IFrameHostTextureClone(s_file);
    };
    FrameSetSysCursorArt(1, u"hand.TGA", Coord2i{3, 4});
    FrameSetSysCursorArt(2, u"Hand.tga", Coord2i{5, 6});
    FrameSetSysCursorArt(2, u"Hand.tga", Coord2i{7, 8});
    EXPECT_EQ(s_loads, 1u);
    // The hot spot belongs to the cursor, not to the cached file: the third call reuses the
    // texture but still moves the hot spot from (5, 6) to (7, 8).
    EXPECT_EQ(IFrameCursorSysArt(2)->hot.x, 7u);
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetCursorFile(id, u"missing.tga");
    EXPECT_EQ(IFrameCursorFrameArt(IFrameFromId(id)), nullptr);
    FrameSetCursorEx(id, u"Hand.tga", Coord2i{9, 10});
    EXPECT_EQ(Shown(31, 31), 0xFFFFFFFF); // activated at once
    EXPECT_EQ(Stats().cursorHotX, 9);
    EXPECT_EQ(Stats().cursorHotY, 10);
}

TEST_F(FrameCursorTest, SoftwareCursorPutsTheHotTexelOnTheMouse) {
    // The fixture has already started with a hardware cursor, so the frames and the device are
    // released before the flag changes.
    FrameShutdown();
    EventGrRelease();
    s_software = true;
    FrameInit(m_device);
    ASSERT_TRUE(IFrameCursorIsSoftware());
    const float s = FrameGetScale();
    for (Coord2f p : {Coord2f{0.25f, 0.5f}, Coord2f{0.9f, 0.1f}}) {
        const EventMousePayload record{0, 0, p.x, p.y, 0, 0};
        IFrameCursorSetPos(&record);
        const FrameGrLog& log = FrameGrLogGet();
        // The tip texel (0, 0) spans (0, 31 s)..(s, 32 s) in the model.
        const Coord2f screen = FrameGetScreenSize();
        // Adds up the screen position, the model's translation and the centre of the tip texel.
        // Model y grows upwards, so the top row of 32 has its centre at 31.5 texels; with s = 1
        // the tip is at (0.5, 31.5).
        const float tipX = log.lastScreenPos.x + log.lastWorldTranslation.x + 0.5f * s;
        const float tipY = log.lastScreenPos.y + log.lastWorldTranslation.y + 31.5f * s;
        // Half a texel of tolerance: the mouse may lie anywhere within the hot texel.
        EXPECT_NEAR(tipX, p.x * screen.x, 0.5f * s);
        EXPECT_NEAR(tipY, p.y * screen.y, 0.5f * s);
    }
    IFrameCursorDraw(0.016f);
    EXPECT_EQ(FrameGrLogGet().modelDraws, 1u);
    FrameShowCursor(0);
    IFrameCursorDraw(0.016f);
    // Still 1: a hidden software cursor submits no model.
    EXPECT_EQ(FrameGrLogGet().modelDraws, 1u);
    EXPECT_EQ(FrameGrLogGet().materials, 1);
    FrameShutdown();
    // The cursor's material lives as long as the frames and must be given back at shutdown.
    EXPECT_EQ(FrameGrLogGet().materials, 0);
}

// The art behind the software cursor comes from the archive, so the renderer may refuse its
// model, at start or when the window's size changes: the device's cursor shows the art instead.
TEST_F(FrameCursorTest, RefusedSoftwareModelLeavesTheSystemCursor) {
    std::vector<std::string> said;
    // The log handler is a plain function pointer, so it reaches the local vector through this
    // static.
    static std::vector<std::string>* s_said;
    s_said = &said;
    const LogHandlerProc capture = [](uint32_t, const char16_t* text) {
        s_said->push_back(std::string(text, text + StrLen(text)));
    };
    LogAddHandler(capture);
    FrameModelInstall(); // quads through the renderer
    for (const bool atStart : {true, false}) {
        FrameShutdown();
        EventGrRelease();
        s_software = true;
        said.clear();
        // Kept so that the refusal covers only the step under test and the normal hook returns
        // before the checks.
        const auto create = TestRenderer().grModelCreate;
        const auto refuse = [](const FrameModelVertex*, unsigned, const uint16_t*, unsigned, HANDLE,
                               uint32_t, uint32_t) -> FrameModel* { return nullptr; };
        if (atStart)
            TestRenderer().grModelCreate = refuse;
        FrameInit(m_device);
        // In the second pass the model is first created normally, and only the rebuild, as after a
        // resize, is refused.
        if (!atStart) {
            ASSERT_TRUE(IFrameCursorIsSoftware());
            TestRenderer().grModelCreate = refuse;
            IFrameCursorRebuildModel();
        }
        TestRenderer().grModelCreate = create;
        EXPECT_FALSE(IFrameCursorIsSoftware()) << atStart;
        EXPECT_EQ(Shown(0, 0), 0xFF000000) << atStart; // the arrow's tip, on the window
        EXPECT_EQ(Shown(3, 10), 0xFFFFFFFF) << atStart;
        IFrameCursorDraw(0.016f); // nothing to draw
        const EventMousePayload record{0, 0, 0.5f, 0.5f, 0, 0};
        IFrameCursorSetPos(&record);
        // Exactly one message per pass: the updates, the draw and the mouse move after the refusal
        // must not report it again.
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [](const std::string& line) {
                                    return line.rfind("Cursor: the renderer refused", 0) == 0;
                                }),
                  1)
            << atStart;
    }
    // The handler writes into a vector local to this test, so it must not outlive it.
    LogRemoveHandler(capture);
}

namespace {
int DragProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return Record('D', hdr, p1, p2);
}
} // namespace

// Mouse positions are fractions of the screen, and the offset is where the cursor sits inside the
// drag frame. With size 40 x 20 and offset (10, 5), the frame reaches from 10 units before the
// cursor to 30 units after it in x.
TEST_F(FrameCursorTest, DragFrameFollowsTheCursor) {
    const EventMousePayload start{0, 0, 0.5f, 0.5f, 0, 0};
    IFrameCursorSetPos(&start);
    const uint32_t id = FrameDragFrameCreate(0, DragProc, nullptr, Coord2f{40, 20}, Coord2f{10, 5});
    ASSERT_TRUE(FrameIsValid(id));
    EXPECT_TRUE(IFrameIsDragFrame(IFrameFromId(id)));
    EXPECT_EQ(FrameGetCode(id), FRAME_CODE_DRAG);
    EXPECT_TRUE(FrameTestStyles(id, FRAME_STYLE_POPUP));
    EXPECT_EQ(FrameGetMouseFlags(id), 0u);
    const Coord2f screen = FrameGetScreenSize();
    FrameLayoutRun();
    Rect2f r = FrameGetOuterRect(id);
    EXPECT_NEAR(r.x0, 0.5f * screen.x - 10, 1e-3);
    EXPECT_NEAR(r.y0, 0.5f * screen.y - 5, 1e-3);
    const EventMousePayload moved{0, 0, 0.25f, 0.75f, 0, 0};
    IFrameCursorSetPos(&moved);
    // A mouse move shows in the outer rectangle only after layout has run.
    FrameLayoutRun();
    r = FrameGetOuterRect(id);
    EXPECT_NEAR(r.x0, 0.25f * screen.x - 10, 1e-3);
    EXPECT_NEAR(r.y0, 0.75f * screen.y - 5, 1e-3);
    EXPECT_NEAR(r.x1 - r.x0, 40, 1e-3);
    // Has to close the first drag frame, as only one may exist: in the block below, the first
    // create must succeed and the second must assert.
    FrameDragFrameClose();
    EXPECT_FALSE(FrameIsValid(id));
    EXPECT_DEATH(
        {
            FrameDragFrameCreate(0, DragProc, nullptr, Coord2f{1, 1}, Coord2f{0, 0});
            FrameDragFrameCreate(0, DragProc, nullptr, Coord2f{1, 1}, Coord2f{0, 0});
        },
        "frameProc && !s_dragFrame");
}
