#include "ui/controls/uictltip.h"

#include "base/rtl/handle.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"

#include <vector>

namespace {
namespace uictltiptest {

using uiskintest::Art;

// A solid model put on a layer: its rect and layer.
struct Quad {
    Rect2f rect;
    unsigned layer = ~0u;
    bool operator==(const Quad&) const = default;
};
std::vector<Quad> s_quads;
FrameModel* (*s_hostQuad)(const Rect2f&, HANDLE, Coord2f, Coord2f, uint32_t) = nullptr;
void (*s_hostAdd)(Frame*, unsigned, unsigned, FrameModel* const*) = nullptr;

using uiskintest::ExpectInsets;

// A window class naming the tip button as its base, as the game's windows do.
int TipButtonWindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipButtonProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiCtlTipTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_quads.clear();
        FrameSeams& seams = FrameSeamsGet();
        s_hostQuad = seams.modelQuad;
        seams.modelQuad = [](const Rect2f& rect, HANDLE material, Coord2f uvOrigin, Coord2f uvSize,
                             uint32_t color) {
            s_quads.push_back(Quad{rect});
            return s_hostQuad(rect, material, uvOrigin, uvSize, color);
        };
        s_hostAdd = seams.contentAddModels;
        seams.contentAddModels = [](Frame* frame, unsigned layer, unsigned count,
                                    FrameModel* const* models) {
            if (!s_quads.empty() && s_quads.back().layer == ~0u)
                s_quads.back().layer = layer;
            s_hostAdd(frame, layer, count, models);
        };
    }
    // A 200 x 100 panel with the tip class and the given class flags.
    uint32_t Panel(uint32_t flags) {
        const uint32_t id = Ctl(ctltest::CtlTestParentProc, 0, 10, 10, 200, 100, nullptr, ++m_code);
        FrameAddClass(id, UiCtlTipProc, flags);
        FrameLayoutRun();
        return id;
    }
    uint32_t TipButton(uint32_t styles) {
        return Ctl(TipButtonWindowProc, styles, 10, 10, 120, 40, nullptr, ++m_code);
    }
    static void SetFill(uint32_t id, uint32_t color) {
        FrameSendMsg(id, UI_TIP_MSG_SET_FILL, reinterpret_cast<void*>(uintptr_t(color)), nullptr);
    }
    static int HitTest(uint32_t id, float x, float y) {
        int result = 1;
        FrameMsgHitTest hit{Coord2f{x, y}, Coord2f{200, 100}, &result};
        Deliver(id, FRAME_MSG_HIT_TEST, &hit, nullptr);
        return result;
    }
    uint32_t m_code = 10;
};

} // namespace uictltiptest
} // namespace

using namespace uictltiptest;

TEST_F(UiCtlTipTest, InsetsGrowAtTheTopForTheCloseButton) {
    ExpectInsets(FrameGetClientInsets(Panel(0)), FrameInsets{7, 9, 7, 9});
    ExpectInsets(FrameGetClientInsets(Panel(UI_TIP_CLOSE)), FrameInsets{7, 9, 7, 20});
    // The tip button sits 2 closer to every edge.
    ExpectInsets(FrameGetClientInsets(TipButton(0)), FrameInsets{5, 7, 5, 7});
}

TEST_F(UiCtlTipTest, ContentFollowsFillAndCloseFlag) {
    const Rect2f all{0, 0, 200, 100};
    const Rect2f fillRect{2, 2, 198, 98};
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t fill;
        std::vector<Art> art;        // layer 1
        std::vector<Quad> quads;     // the fill on layer 0, the close button on layer 2
        std::vector<uint32_t> close; // close images asked for
    };
    const Quad closeQuad{Rect2f{180, 80, 196, 96}, 2};
    const Case cases[] = {
        {"plain", 0, 0, {{143005, all, 1}}, {}, {}},
        {"filled", 0, 0xC0102030, {{284000, all, 1}}, {{fillRect, 0}}, {}},
        {"colour without alpha", 0, 0x00FFFFFF, {{143005, all, 1}}, {}, {}},
        {"closable", UI_TIP_CLOSE, 0, {{143005, all, 1}}, {closeQuad}, {0}},
        {"closable and filled",
         UI_TIP_CLOSE,
         0xFF000000,
         {{284000, all, 1}},
         {{fillRect, 0}, closeQuad},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t id = Panel(c.flags);
        // A new panel has no colour: setting one redraws it, setting it again does not.
        uiskintest::s_invalidations = 0;
        SetFill(id, c.fill);
        EXPECT_EQ(uiskintest::s_invalidations > 0, c.fill != 0);
        uiskintest::s_invalidations = 0;
        SetFill(id, c.fill);
        EXPECT_EQ(uiskintest::s_invalidations, 0);
        s_quads.clear();
        uiskintest::s_images.clear();
        EXPECT_EQ(DrawArt(id, 0x7, 200, 100), c.art);
        EXPECT_EQ(s_quads, c.quads);
        EXPECT_EQ(uiskintest::s_images, c.close);
        // A layer left out of the mask is not built.
        s_quads.clear();
        uiskintest::s_images.clear();
        EXPECT_TRUE(DrawArt(id, 0x4, 200, 100).empty());
        EXPECT_EQ(s_quads.size(), c.close.size());
        EXPECT_EQ(uiskintest::s_images, c.close);
    }
}

TEST_F(UiCtlTipTest, OnlyTheCloseButtonAnswersTheHitTest) {
    struct Case {
        uint32_t flags;
        float x, y;
        int element; // 1: left as it was
    };
    // The close button covers x in [180, 196), y in [80, 96).
    const Case cases[] = {
        {UI_TIP_CLOSE, 180, 80, FRAME_ELEMENT_CLOSE},
        {UI_TIP_CLOSE, 195.5f, 95.5f, FRAME_ELEMENT_CLOSE},
        {UI_TIP_CLOSE, 179.5f, 90, 1},
        {UI_TIP_CLOSE, 196, 90, 1},
        {UI_TIP_CLOSE, 190, 79.5f, 1},
        {UI_TIP_CLOSE, 190, 96, 1},
        // Neither caption nor close element without the flag.
        {0, 180, 80, 1},
        {0, 100, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " at " << c.x << ", " << c.y);
        EXPECT_EQ(HitTest(Panel(c.flags), c.x, c.y), c.element);
    }
}

TEST_F(UiCtlTipTest, CloseButtonShowsPointerAndPress) {
    EXPECT_EQ(CloseImagesThroughAPress(Panel(UI_TIP_CLOSE), 0x4, 200, 100),
              (std::vector<uint32_t>{0, 1, 2, 0}));
}

TEST_F(UiCtlTipTest, TipButtonHoldsAFlatButtonWithThePanelsHighStyles) {
    // The low 12 style bits are the panel's own (0x800, the highest of them, included); the
    // framed style reaches the button.
    const uint32_t id =
        TipButton(UI_BTN_STYLE_FRAMED | CTLBTN_STYLE_CHECKBOX | FRAME_STYLE_MODAL | 0x800);
    const uint32_t button = FrameGetChild(id, 0);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(FrameTestStyles(button, ~0u), UI_BTN_STYLE_FRAMED | CTLBTN_STYLE_CHECKBOX |
                                                FRAME_STYLE_SIZE_PARENT | FRAME_STYLE_FILL_PARENT);
    // The flat look's insets (unchecked).
    ExpectInsets(FrameGetClientInsets(button), FrameInsets{6, 5, 8, 6});
    // The panel measures what its button measures.
    const FrameInsets in = FrameGetClientInsets(id);
    const Coord2f panel = FrameMeasure(id, Coord2f{0, 0});
    const Coord2f inner = FrameMeasure(button, Coord2f{0, 0});
    EXPECT_EQ(panel.x, inner.x + in.left + in.right);
    EXPECT_EQ(panel.y, inner.y + in.bottom + in.top);
}

TEST_F(UiCtlTipTest, TipButtonPassesClassMessagesDownAndNotificationsUp) {
    const uint32_t id = TipButton(CTLBTN_STYLE_CHECKBOX);
    const uint32_t button = FrameGetChild(id, 0);
    uint32_t checked = 0;
    FrameSendMsg(id, CTLBTN_MSG_SET_CHECKED, &checked, nullptr);
    FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_NE(checked, 0u);
    // Answers come from the button as well.
    uint32_t viaPanel = 0;
    FrameSendMsg(id, CTLBTN_MSG_GET_CHECKED, nullptr, &viaPanel);
    EXPECT_EQ(viaPanel, checked);
    // A click unchecks the box; both notices reach the panel's parent as the panel's own.
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(id, CTLBTN_MSG_CLICK, nullptr, nullptr);
    std::vector<uint32_t> ids;
    for (const ctltest::CtlNote& note : ctltest::s_ctlNotes) {
        EXPECT_EQ(note.code, m_code);
        ids.push_back(note.id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{CTLBTN_NOTIFY_UNCHECKED, CTLBTN_NOTIFY_CLICK}));
}

TEST_F(UiCtlTipTest, TipButtonEnablesItsButtonAndMouse) {
    const uint32_t id = TipButton(0);
    const uint32_t button = FrameGetChild(id, 0);
    const uint32_t on = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
    FrameSetMouseFlags(button, FRAME_MOUSE_WHEEL, 0);
    FrameEnable(id, false);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetMouseFlags(id), 0u);
    EXPECT_EQ(FrameGetMouseFlags(button), 0u);
    FrameEnable(id, true);
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetMouseFlags(id), on);
    EXPECT_EQ(FrameGetMouseFlags(button), on);
}

TEST_F(UiCtlTipTest, PanelGivesBackEveryHandleItTook) {
    // The close images live from the class's start to its end; the fill's texture and
    // material go with the panel.
    const uint32_t before = HandleGetStats().allocCount;
    const uint32_t id = Panel(UI_TIP_CLOSE);
    SetFill(id, 0x80FFFFFF);
    EXPECT_EQ(DrawArt(id, 0x7, 200, 100).size(), 1u);
    FrameDestroy(id);
    IFrameClassTerm();
    EXPECT_EQ(HandleGetStats().allocCount, before);
}
