/*
 * Checks tooltips through the frame API, with IFrameTipActivate called directly in place of mouse
 * movement. TipProc serves as the tooltip's procedure: it copies the create parameter it receives
 * into s_seen, reports a fixed size and can destroy its own frame. The fixture sets up two frames
 * at known positions, so the expected tooltip corners can be worked out by hand.
 */
#include "event/frame/frametooltip.h"

#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

#include <cstring>

using namespace frametest;

namespace {

// What the tooltip procedure saw of its create parameter, and whether it destroys itself.
char s_seen[64];
// Must be set before the tooltip is created and stay within the 64 bytes of s_seen; 0 copies
// nothing.
size_t s_seenBytes; // how much of the parameter the procedure reads
bool s_selfDestroy;

int TipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // p1 points to the create parameter's pointer, which is null for tooltips set without one.
        const void* param = *static_cast<void**>(p1);
        if (param)
            std::memcpy(s_seen, param, s_seenBytes);
    }
    // The fixed 50 x 20 is what the placement tests calculate with.
    if (hdr->msgId == FRAME_MSG_MEASURE)
        *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{50, 20};
    // Puts IFrameTipCreate in the case where its lookup after FrameCreate finds no tooltip.
    if (hdr->msgId == FRAME_MSG_CREATED && s_selfDestroy)
        FrameDestroy(hdr->frameId);
    return Record('T', hdr, p1, p2);
}

class FrameTooltipTest : public testing::Test {
  protected:
    void SetUp() override {
        FrameSeamsResetHost();
        FrameInputInstall();
        FrameTooltipInstall();
        s_log.clear();
        s_hook = nullptr;
        s_selfDestroy = false;
        s_seenBytes = 0;
        std::memset(s_seen, 0, sizeof s_seen);
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
        FrameInit(m_device);
        FrameLayoutRun();
        m_a = Make(Coord2f{100, 100}, Coord2f{200, 100});
        // Frame b spans x 400..500 and y 100..200, clear of the first frame.
        m_b = Make(Coord2f{400, 100}, Coord2f{100, 100});
    }
    void TearDown() override {
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
    }
    uint32_t Make(Coord2f pos, Coord2f size) {
        const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
        FrameSetRect(id, pos, size);
        // IFrameTipCreate reads the frame's outer rectangle as it stands, so the layout has to be
        // settled before a hover.
        FrameLayoutRun();
        return id;
    }
    // Calls the same function that the tooltipUnderMouse seam is given; id 0 means the mouse is
    // over no frame.
    static void Hover(uint32_t id) { IFrameTipActivate(id ? IFrameFromId(id) : nullptr); }
    static Rect2f TipRect() {
        // The tooltip is positioned after its creation, so the layout runs before its rectangle is
        // read.
        FrameLayoutRun();
        return FrameGetOuterRect(IFrameTipFrameId());
    }
    HANDLE m_device = nullptr;
    uint32_t m_a = 0, m_b = 0;
};

} // namespace

TEST_F(FrameTooltipTest, AppearsAboveAndRightOfTheFrameByDefault) {
    FrameSetTooltip(m_a, 0, TipProc, nullptr, 0);
    EXPECT_TRUE(FrameHasTooltip(m_a));
    EXPECT_FALSE(FrameHasTooltip(m_b));
    Hover(m_a);
    const uint32_t tip = IFrameTipFrameId();
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(FrameGetCode(tip), FRAME_CODE_TOOLTIP);
    // The tooltip hangs from the root, whose id is 1, and not from the frame it describes.
    EXPECT_EQ(FrameGetParent(tip), 1u);
    EXPECT_TRUE(FrameTestStyles(tip, FRAME_STYLE_POPUP));
    EXPECT_EQ(FrameGetMouseFlags(tip), 0u);
    const Rect2f r = TipRect();
    // The default anchor is the frame's top right corner, (300, 200), and the tooltip's bottom
    // left corner lands on it.
    EXPECT_FLOAT_EQ(r.x0, 300);
    EXPECT_FLOAT_EQ(r.y0, 200);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 50);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 20);
}

TEST_F(FrameTooltipTest, PlacementByAnchorAlignAndOffset) {
    struct Case {
        uint32_t anchor, align;
        Coord2f offset;
        float x0, y0;
    };
    // Frame a spans x 100..300, y 100..200; the tooltip is 50 x 20.
    const Case cases[] = {
        {0, 0, {0, 0}, 175, 140},               // centred on the frame's centre
        {0x2 | 0x1, 0x4 | 0x8, {0, 0}, 50, 80}, // its top-right on the frame's bottom-left
        {0x4, 0x2 | 0x8, {3, -4}, 303, 126},
    };
    // In the third case the anchor is the middle of the right edge, (300, 150). Aligning the
    // tooltip's top left there puts its bottom at 150 - 20 = 130, and the offset (3, -4) gives
    // (303, 126).
    for (const Case& c : cases) {
        FrameSetTooltipPlacement(m_a, c.anchor, c.align, c.offset);
        FrameSetTooltip(m_a, 0, TipProc, nullptr, 0);
        // Hovering the active frame again does nothing, so the mouse goes to b, which has no
        // tooltip, and comes back to build a new one.
        Hover(m_b);
        Hover(m_a);
        const Rect2f r = TipRect();
        EXPECT_FLOAT_EQ(r.x0, c.x0) << c.anchor;
        EXPECT_FLOAT_EQ(r.y0, c.y0) << c.anchor;
    }
}

TEST_F(FrameTooltipTest, PlacementBeforeTooltipStartsZeroed) {
    FrameSetTooltipPlacement(m_b, 0x8, 0x1, Coord2f{1, 2});
    const FrameTipRecord* record = IFrameTipRecord(IFrameFromId(m_b));
    ASSERT_NE(record, nullptr);
    // The placement alone allocates a record, so having a record does not mean having a tooltip.
    EXPECT_EQ(record->proc, nullptr);
    EXPECT_FALSE(FrameHasTooltip(m_b));
    Hover(m_b); // no proc: nothing shows
    EXPECT_EQ(IFrameTipFrameId(), 0u);
}

TEST_F(FrameTooltipTest, CreateParameterIsCopiedAndALargerOneKeepsThePlacement) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    FrameSetTooltip(m_a, 0, TipProc, buffer, sizeof buffer);
    FrameSetTooltipPlacement(m_a, 0x2, 0x4, Coord2f{7, 8});
    std::memset(buffer, 'y', sizeof buffer); // the caller's buffer may change or go
    s_seenBytes = 40;
    Hover(m_a);
    EXPECT_EQ(s_seen[0], 'x');
    EXPECT_EQ(s_seen[39], 'x');
    char larger[60];
    std::memset(larger, 'z', sizeof larger);
    // Set before the call below, because a set on the active frame runs TipProc at once.
    s_seenBytes = 60;
    // 60 bytes exceed the block's capacity of 40, so Reserve allocates a new one and carries the
    // placement over.
    FrameSetTooltip(m_a, 0, TipProc, larger, sizeof larger); // showing: made anew
    EXPECT_EQ(s_seen[59], 'z');
    const FrameTipRecord* record = IFrameTipRecord(IFrameFromId(m_a));
    EXPECT_EQ(record->createBytes, 60u);
    EXPECT_EQ(record->anchorFlags, 0x2u);
    EXPECT_EQ(record->offset.y, 8);
    // Without bytes the caller's pointer is kept.
    FrameSetTooltip(m_a, 0, TipProc, larger, 0);
    // The 60-byte block is reused, but createParam now points to the caller's array and no longer
    // into the block.
    EXPECT_EQ(IFrameTipRecord(IFrameFromId(m_a))->createParam, larger);
}

TEST_F(FrameTooltipTest, TheTooltipStaysUnderTheMouseAndGoesWithItsFrame) {
    FrameSetTooltip(m_a, 0, TipProc, nullptr, 0);
    Hover(m_a);
    const uint32_t tip = IFrameTipFrameId();
    Hover(tip); // the mouse on the tooltip keeps it
    EXPECT_EQ(IFrameTipFrameId(), tip);
    // Frame b has no tooltip of its own, yet making it active still removes the one showing.
    Hover(m_b);
    EXPECT_FALSE(FrameIsValid(tip));
    Hover(m_a);
    const uint32_t again = IFrameTipFrameId();
    ASSERT_NE(again, 0u);
    // The teardown of the active frame takes its tooltip along and resets the active id.
    FrameDestroy(m_a);
    EXPECT_FALSE(FrameIsValid(again));
    Hover(m_b); // no error: the active part went with its frame
}

TEST_F(FrameTooltipTest, ClearHidesAndALaterSetShowsAtOnce) {
    FrameSetTooltip(m_a, 0, TipProc, nullptr, 0);
    Hover(m_a);
    // Clearing leaves the frame active, which is why the set below shows a tooltip with no second
    // hover.
    FrameClearTooltip(m_a);
    EXPECT_EQ(IFrameTipFrameId(), 0u);
    EXPECT_FALSE(FrameHasTooltip(m_a));
    FrameSetTooltip(m_a, 0, TipProc, nullptr, 0);
    EXPECT_NE(IFrameTipFrameId(), 0u);
    // Mouse capture takes the tooltip away.
    FrameSetMouseCapture(true);
    EXPECT_EQ(IFrameTipFrameId(), 0u);
    FrameSetMouseCapture(false);
}

TEST_F(FrameTooltipTest, AProcThatDestroysItsOwnTooltipLeavesNone) {
    s_selfDestroy = true;
    FrameSetTooltip(m_a, 0, TipProc, nullptr, 0);
    Hover(m_a);
    EXPECT_EQ(IFrameTipFrameId(), 0u);
    // The first frame is still active though nothing shows, so the switch must cope with having no
    // tooltip frame to destroy.
    Hover(m_b);
}
