#include "ui/game/pvp/score/scorebox.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "event/frame/frame_seams_test_util.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "const/constkey.h"
#include "game/mission/msnteam.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictltip.h"

#include <string>
#include <utility>
#include <vector>

namespace {
namespace scoreboxtest {

// An empty object, there to give the icon proc a non-null handle to return; a null one would mean
// no icon.
class BoxTestMaterial : public CRefObject {};

// The time in milliseconds that the installed GetScore answers for any box; a test changes it and
// then advances the frame timer.
uint32_t s_scoreMs = 0;
std::vector<std::pair<uint32_t, uint32_t>> s_icons; // {icon, colour} asked for
std::vector<float> s_pulses;                        // sizes of the pulses made

// The create message's p1 points at the create parameter, which itself points at the float size,
// hence the two dereferences. All messages still go on to the base proc.
int PulseProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE && p1)
        s_pulses.push_back(*static_cast<const float*>(*static_cast<void* const*>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// These lambdas capture nothing, so they convert to the plain function pointers of the struct;
// that is why what they record lives at file level.
const ScoreBoxProcs s_boxTestProcs = {
    .GetScore = [](uint32_t) { return s_scoreMs; },
    .IconMaterial = [](uint32_t icon, uint32_t color) -> HANDLE {
        s_icons.emplace_back(icon, color);
        return HandleCreate(new BoxTestMaterial, "HGrMaterial", HANDLE_KEY('g', 'r', 'm', 't'),
                            nullptr, nullptr);
    },
    .ReleaseMaterial = [](HANDLE material) { HandleClose(material); },
    .pulseProc = PulseProc,
};

// Text of a control in its coded form, comparable with what TextEncodeId produced. The count is
// tested first, so an empty array gives an empty string and its pointer is not read.
std::u16string BoxCoded(uint32_t text) {
    CArray<char16_t> out(32);
    CtlTextGetCodedText(text, &out);
    return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
}

class ScoreBoxTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_scoreMs = 0;
        s_icons.clear();
        s_pulses.clear();
        // Installed before the container is made, so nothing it creates can reach the default
        // procs.
        ScoreBoxInstall(&s_boxTestProcs);
        m_captionText = TextEncodeId(500);
        m_labelText = TextEncodeId(501);
        m_otherText = TextEncodeId(502);
        // These pointers refer into the member strings, which must therefore stay unmodified while
        // a record uses them.
        m_caption = m_captionText.c_str();
        m_label = m_labelText.c_str();
        m_other = m_otherText.c_str();
        // The upper left of the 800 x 600 parent on a 1024 x 768 screen.
        m_container = Ctl(ScoreBoxContainerProc, 0, 0, 400, 466, 200, nullptr, 3);
    }
    void TearDown() override {
        // Destroyed while the test procs are still installed, so anything released on the way out
        // goes back through the procs that supplied it.
        FrameDestroy(m_container);
        ScoreBoxInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Box `box` as the mission service posts it.
    void Post(uintptr_t box, const ScoreBoxRecord* record) {
        // The box id is pointer-sized here, so tests can pass ids that do not fit in 32 bits.
        // Layout runs after the broadcast so that rects can be read at once.
        UiMsgMissionSrv1AC notice = {box, record};
        FrameBroadcastMsg(UI_MSG_MISSION_SRV1AC, &notice, nullptr);
        FrameLayoutRun();
    }
    void Remove(uintptr_t box) {
        uintptr_t words[] = {box};
        FrameBroadcastMsg(UI_MSG_MISSION_SRV1AD, words, nullptr);
        FrameLayoutRun();
    }
    // A box's id is also its child code in the container; 0 means there is no such box.
    uint32_t Box(uint32_t box) const { return FrameGetChild(m_container, box); }
    // The children of a box that exist, as a bit per child code.
    static uint32_t Children(uint32_t box) {
        uint32_t bits = 0;
        for (uint32_t code = 0; code <= SCORE_BOX_CHILD_CAPTION; ++code)
            if (FrameGetChild(box, code))
                bits |= 1u << code;
        return bits;
    }
    // Positions are relative to the parent frame and y grows upward, so y0 is the bottom edge and
    // y1 the top.
    static Rect2f RectOf(uint32_t frame) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(frame, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // Flags, texts and icon vary between tests; the two text colours and the closing team colour 3
    // are fixed.
    ScoreBoxRecord Record(uintptr_t flags, const char16_t* caption, const char16_t* label,
                          uintptr_t icon) const {
        return ScoreBoxRecord{flags, 0, caption, 0xFF00FF00, label, 0xFFFF0000, icon, 3};
    }

    std::u16string m_captionText, m_labelText, m_otherText;
    const char16_t* m_caption = nullptr;
    const char16_t* m_label = nullptr;
    const char16_t* m_other = nullptr;
    uint32_t m_container = 0;
};

// Same bit numbering as Children(), so one comparison catches a missing child and an unexpected
// one alike. Caption with icon, for instance, is 16 + 2 = 18.
[[maybe_unused]] constexpr uint32_t PULSE = 1u << SCORE_BOX_CHILD_PULSE,
                                    ICON = 1u << SCORE_BOX_CHILD_ICON,
                                    TIMER = 1u << SCORE_BOX_CHILD_TIMER,
                                    LABEL = 1u << SCORE_BOX_CHILD_LABEL,
                                    CAPTION = 1u << SCORE_BOX_CHILD_CAPTION;

} // namespace scoreboxtest
} // namespace

using namespace scoreboxtest;

// Each row gives one record and the exact set of children it must produce. The icon 0x100000011
// has 17 in its low 32 bits, and 17 is a shown icon, so the row fails if the icon is cut to 32
// bits before it is checked.
TEST_F(ScoreBoxTest, RecordsMakeTheirChildren) {
    std::u16string caption = TextEncodeId(500), label = TextEncodeId(501);
    struct Case {
        const char* name;
        uintptr_t flags;
        const char16_t* caption;
        const char16_t* label;
        uintptr_t icon;
        uint32_t children;
    } cases[] = {
        {"everything", SCORE_BOX_FLAG_TIMER, caption.c_str(), label.c_str(), 4,
         CAPTION | LABEL | TIMER | ICON},
        {"caption and icon", 0, caption.c_str(), u"", 0, CAPTION | ICON},
        {"icon 18 is none", 0, caption.c_str(), label.c_str(), 18, CAPTION | LABEL},
        {"icon 15 is none", 0, caption.c_str(), label.c_str(), 15, CAPTION | LABEL},
        {"icon past 18 is none", 0, nullptr, label.c_str(), 0x100000011, LABEL},
        {"a malformed label is none", 0, caption.c_str(), u"\x0005", 17, CAPTION | ICON},
        {"no texts", 0, nullptr, nullptr, 18, 0},
    };
    for (const Case& c : cases) {
        const ScoreBoxRecord r{c.flags, 0, c.caption, 0xFF00FF00, c.label, 0xFFFF0000, c.icon, 3};
        Remove(2); // a new box each time: a changed label would flash
        Post(2, &r);
        const uint32_t box = Box(2);
        // The box itself must exist even for the record without texts or icon, whose child set is
        // empty.
        ASSERT_NE(box, 0u) << c.name;
        EXPECT_EQ(Children(box), c.children) << c.name;
        if (c.children & LABEL) {
            EXPECT_EQ(BoxCoded(FrameGetChild(box, SCORE_BOX_CHILD_LABEL)), label) << c.name;
        }
        if (c.children & CAPTION) {
            EXPECT_EQ(BoxCoded(FrameGetChild(box, SCORE_BOX_CHILD_CAPTION)), caption) << c.name;
        }
    }
    // Every shown icon came with the record's team colour.
    for (const auto& [icon, color] : s_icons) {
        // The list holds what the boxes asked a material for, so a request for a hidden icon would
        // fail here even if nothing were drawn.
        EXPECT_TRUE(ScoreBoxIconShown(icon)) << icon;
        EXPECT_EQ(color, 3u);
    }
    for (uint32_t icon : {11u, 12u, 13u, 15u, 18u, 19u})
        EXPECT_FALSE(ScoreBoxIconShown(icon)) << icon;
}

// The count of pulses made is the measure of flashing: it must rise when an existing box's label
// changes and at no other post.
TEST_F(ScoreBoxTest, OnlyAChangedLabelFlashes) {
    ScoreBoxRecord r = Record(0, m_caption, m_label, 18);
    Post(0, &r);
    EXPECT_TRUE(s_pulses.empty()) << "a new box does not flash";
    Post(0, &r);
    EXPECT_TRUE(s_pulses.empty()) << "the same label does not flash";
    r.label = m_other;
    Post(0, &r);
    ASSERT_EQ(s_pulses.size(), 1u);
    const uint32_t box = Box(0);
    // The pulse's create parameter is twice the label's text height.
    EXPECT_EQ(s_pulses[0], 2 * FrameGetTextHeight(FrameGetChild(box, SCORE_BOX_CHILD_LABEL)));
    // The pulse lies under the label, over its rect.
    const uint32_t pulse = FrameGetChild(box, SCORE_BOX_CHILD_PULSE);
    ASSERT_NE(pulse, 0u);
    const Rect2f a = RectOf(pulse), b = RectOf(FrameGetChild(box, SCORE_BOX_CHILD_LABEL));
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.x1, b.x1);
    // Repeating the changed label adds no pulse, which shows that the comparison is with the last
    // label posted and not with the first.
    Post(0, &r);
    EXPECT_EQ(s_pulses.size(), 1u);
    // A first label on a box that had none counts as changed.
    ScoreBoxRecord bare = Record(0, m_caption, nullptr, 18);
    // This box is created without a label, so the next post is an update of an existing box and
    // flashes, unlike a label on a new box.
    Post(1, &bare);
    bare.label = m_label;
    Post(1, &bare);
    EXPECT_EQ(s_pulses.size(), 2u);
}

TEST_F(ScoreBoxTest, TimerShowsWholeSecondsAndStopsWithTheFlag) {
    // 61500 ms is 61 whole seconds; the fraction is dropped.
    s_scoreMs = 61500;
    ScoreBoxRecord r = Record(SCORE_BOX_FLAG_TIMER, m_caption, nullptr, 18);
    Post(5, &r);
    const uint32_t box = Box(5);
    const uint32_t timer = FrameGetChild(box, SCORE_BOX_CHILD_TIMER);
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(ScoreBoxShownSeconds(box), 61u);
    EXPECT_EQ(BoxCoded(timer), std::u16string(ConstTimeFormatSeconds(61)));
    // One millisecond short of 62 seconds still shows 61, so the value is truncated and not
    // rounded. At 62000 the next half-second advance shows 62.
    s_scoreMs = 61999;
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(ScoreBoxShownSeconds(box), 61u);
    s_scoreMs = 62000;
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(ScoreBoxShownSeconds(box), 62u);
    EXPECT_EQ(BoxCoded(timer), std::u16string(ConstTimeFormatSeconds(62)));
    // Without the flag the timer goes and stops counting.
    r.flags = 0;
    Post(5, &r);
    EXPECT_EQ(FrameGetChild(box, SCORE_BOX_CHILD_TIMER), 0u);
    // A timer still counting would show 90 after this advance; the box keeps its last value, 62.
    s_scoreMs = 90000;
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(ScoreBoxShownSeconds(box), 62u);
}

TEST_F(ScoreBoxTest, HostileMessagesAreIgnored) {
    // A well-formed record, so whatever is refused below is refused for its box id or its null
    // pointer.
    const ScoreBoxRecord r = Record(0, m_caption, m_label, 1);
    // 6 is the first id past the last box, and 0x100000000 would become box 0 if cut to 32 bits.
    for (uintptr_t box : {uintptr_t(6), uintptr_t(0xFFFFFFFF), uintptr_t(0x100000000)})
        Post(box, &r);
    Post(1, nullptr);
    // The scan runs past the six valid codes, so a box made under code 6 or 7 would be noticed
    // too.
    for (uint32_t code = 0; code < 8; ++code)
        EXPECT_EQ(Box(code), 0u) << code;
    FrameBroadcastMsg(UI_MSG_MISSION_SRV1AC, nullptr, nullptr);
    FrameBroadcastMsg(UI_MSG_MISSION_SRV1AD, nullptr, nullptr);
    Post(4, &r);
    const uint32_t box = Box(4);
    ASSERT_NE(box, 0u);
    Post(4, &r);
    EXPECT_EQ(Box(4), box) << "an update keeps the box";
    // The low 32 bits are 4, so a shortened id would remove the live box.
    Remove(0x100000004);
    EXPECT_EQ(Box(4), box);
    Remove(4);
    EXPECT_EQ(Box(4), 0u);
}

TEST_F(ScoreBoxTest, TipDecorationComesAndGoes) {
    ScoreBoxRecord r = Record(SCORE_BOX_FLAG_TIP, m_caption, m_label, 2);
    Post(0, &r);
    // The tip is a class added to the box frame itself, not a child, so an update must be able to
    // add and remove it on the same frame.
    EXPECT_TRUE(FrameHasClass(Box(0), UiCtlTipProc));
    r.flags = 0;
    Post(0, &r);
    EXPECT_FALSE(FrameHasClass(Box(0), UiCtlTipProc));
}

TEST_F(ScoreBoxTest, BoxLayoutPutsTheCaptionOnTopAndTheRowBelow) {
    // No text: the icon is centred under the caption.
    ScoreBoxRecord r = Record(0, m_caption, nullptr, 3);
    Post(0, &r);
    uint32_t box = Box(0);
    // Measured at the cell's width with a height too large to limit it, which gives the caption's
    // natural wrapped height.
    const float caption =
        FrameMeasure(FrameGetChild(box, SCORE_BOX_CHILD_CAPTION), Coord2f{150, 100000}).y;
    // A box without text is the caption, a gap of 4 and the icon's 52.
    EXPECT_EQ(FrameMeasure(box, Coord2f{150, 100}).y, caption + 4 + 52);
    Rect2f boxRect = RectOf(box);
    const float h = boxRect.y1 - boxRect.y0;
    EXPECT_EQ(h, caption + 4 + 52);
    const Rect2f icon = RectOf(FrameGetChild(box, SCORE_BOX_CHILD_ICON));
    // 49, counted from the box's own left edge.
    EXPECT_EQ(icon.x0, (150 - 52) / 2.0f);
    EXPECT_EQ(icon.y1, h - caption - 4);
    EXPECT_EQ(RectOf(FrameGetChild(box, SCORE_BOX_CHILD_CAPTION)).y1, h);

    // Label and icon: the pair is centred, the icon right of the text.
    r.label = m_label;
    Post(0, &r);
    const Rect2f text = RectOf(FrameGetChild(box, SCORE_BOX_CHILD_LABEL));
    const Rect2f icon2 = RectOf(FrameGetChild(box, SCORE_BOX_CHILD_ICON));
    EXPECT_EQ(text.x1, icon2.x0);
    // With a text 40 wide, the text starts at (150 - 52 - 40) / 2 = 29, the icon runs from 69 to
    // 121, and 29 is left on the right.
    EXPECT_EQ(text.x0, (150 - 52 - (text.x1 - text.x0)) / 2);
    // Boxes sit in the top of their cell, 150 wide.
    boxRect = RectOf(box);
    EXPECT_EQ(boxRect.x1 - boxRect.x0, 150);
}

// Cells are 150 by 100 with gaps of 8, so three columns and two rows fill 466 by 208 and the steps
// are 158 and 108. Boxes 4 and 5 sit half a step between the main row's cells, at 79 and 79 + 158
// = 237.
TEST_F(ScoreBoxTest, CellsFollowPlacement) {
    const Coord2f size{466, 208};
    struct Case {
        uint32_t placement;
        uint32_t box;
        Coord2f want;
    } cases[] = {
        {0, 0, {158, 108}},
        {0, 1, {0, 108}},
        {0, 2, {316, 108}},
        {0, 4, {79, 108}},
        {0, 5, {237, 108}},
        {0, 3, {158, 0}},
        {SCORE_BOX_PLACE_LOWER, 0, {158, 0}},
        {SCORE_BOX_PLACE_LOWER, 3, {158, 108}},
        {SCORE_BOX_PLACE_LOWER, 2, {316, 0}},
    };
    for (const Case& c : cases) {
        const Coord2f at = ScoreBoxCell(c.box, c.placement, size);
        EXPECT_EQ(at.x, c.want.x) << c.placement << " " << c.box;
        EXPECT_EQ(at.y, c.want.y) << c.placement << " " << c.box;
    }
    // Two columns and three rows: 2 * 150 + 8 = 308 and 3 * 100 + 2 * 8 = 316. The main line is
    // now a column, with boxes 4 and 5 at half steps of 54 and 162; the right flag swaps it with
    // box 3's column.
    const Coord2f tall{308, 316};
    struct Case2 {
        uint32_t placement;
        uint32_t box;
        Coord2f want;
    } portrait[] = {
        {SCORE_BOX_PLACE_PORTRAIT, 0, {0, 108}},
        {SCORE_BOX_PLACE_PORTRAIT, 1, {0, 0}},
        {SCORE_BOX_PLACE_PORTRAIT, 2, {0, 216}},
        {SCORE_BOX_PLACE_PORTRAIT, 4, {0, 54}},
        {SCORE_BOX_PLACE_PORTRAIT, 5, {0, 162}},
        {SCORE_BOX_PLACE_PORTRAIT, 3, {158, 108}},
        {SCORE_BOX_PLACE_PORTRAIT | SCORE_BOX_PLACE_RIGHT, 0, {158, 108}},
        {SCORE_BOX_PLACE_PORTRAIT | SCORE_BOX_PLACE_RIGHT, 3, {0, 108}},
    };
    for (const Case2& c : portrait) {
        const Coord2f at = ScoreBoxCell(c.box, c.placement, tall);
        EXPECT_EQ(at.x, c.want.x) << c.placement << " " << c.box;
        EXPECT_EQ(at.y, c.want.y) << c.placement << " " << c.box;
    }
}

TEST_F(ScoreBoxTest, MovingAcrossTheCentreLineMovesTheRow) {
    // The size offered decides the shape: wider than tall asks for three cells by two, narrower
    // than tall for two by three.
    EXPECT_EQ(FrameMeasure(m_container, Coord2f{800, 600}), (Coord2f{466, 208}));
    EXPECT_EQ(FrameMeasure(m_container, Coord2f{300, 600}), (Coord2f{308, 316}));
    const ScoreBoxRecord r = Record(0, m_caption, nullptr, 3);
    Post(0, &r);
    Post(3, &r);
    // Upper half: the row at the container's top, box 3 below it.
    EXPECT_EQ(ScoreBoxContainerPlacement(m_container), 0u);
    // The top of the 200-high container, in the container's own coordinates.
    EXPECT_EQ(RectOf(Box(0)).y1, 200);
    EXPECT_LT(RectOf(Box(3)).y1, RectOf(Box(0)).y0);
    // Lower half: the row at the bottom, box 3 above it.
    FrameSetRect(m_container, Coord2f{0, 0}, Coord2f{466, 200});
    // Placement and box positions are read after a layout pass has seen the new rect.
    FrameLayoutRun();
    EXPECT_EQ(ScoreBoxContainerPlacement(m_container), uint32_t(SCORE_BOX_PLACE_LOWER));
    // The main row's cell now spans 0 to 100, and the box hangs from the top of it.
    EXPECT_EQ(RectOf(Box(0)).y1, 100);
    EXPECT_GT(RectOf(Box(3)).y0, RectOf(Box(0)).y1);
    // Right of the centre and portrait.
    FrameSetRect(m_container, Coord2f{600, 0}, Coord2f{200, 400});
    FrameLayoutRun();
    EXPECT_EQ(ScoreBoxContainerPlacement(m_container),
              uint32_t(SCORE_BOX_PLACE_LOWER | SCORE_BOX_PLACE_RIGHT | SCORE_BOX_PLACE_PORTRAIT));
    // 200 - 150: the main column lies against the right edge.
    EXPECT_EQ(RectOf(Box(0)).x0, 50);
}

TEST_F(ScoreBoxTest, WithoutIconArtBoxesShowTheirTextsAlone) {
    // The container already exists, but the box is made after this, so its icon request goes to
    // the default procs.
    ScoreBoxInstall(nullptr); // the icons' art file is not known
    const ScoreBoxRecord r = Record(0, m_caption, m_label, 4);
    Post(0, &r);
    const uint32_t box = Box(0);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(Children(box), CAPTION | LABEL) << "no icon is drawn";
    // The label is centred in the whole width, with no room kept for an icon.
    const Rect2f text = RectOf(FrameGetChild(box, SCORE_BOX_CHILD_LABEL));
    // A text 40 wide starts at 55 here, against 29 when an icon shares the row.
    EXPECT_EQ(text.x0, (150 - (text.x1 - text.x0)) / 2);
}

namespace {
namespace scoreboxtest {
// File ids the replaced texture loader was asked for; at file level because the loader is a plain
// function pointer.
std::vector<uint32_t> s_iconArtLoads;
} // namespace scoreboxtest
} // namespace

TEST_F(ScoreBoxTest, InstalledIconsComeFromTheArchiveArt) {
    FrameRendererProcs& gr = frametest::TestRenderer();
    // The renderer is held by reference, so the replacement below outlasts this test unless the
    // old loader is put back.
    const auto load = gr.grTextureLoad;
    gr.grTextureLoad = [](const char16_t* path, uint32_t) -> HANDLE {
        s_iconArtLoads.push_back(ExtractArchiveFileId(path, nullptr));
        return nullptr; // an archive without the picture
    };
    s_iconArtLoads.clear();
    EXPECT_EQ(ScoreBoxIconMaterial(18, 1), nullptr); // past the picture's 18 cells: not asked
    EXPECT_EQ(ScoreBoxIconMaterial(3, 1), nullptr);
    // One entry proves both halves: icon 18 caused no load, and icon 3 asked for the picture once
    // and gave null when the load failed.
    EXPECT_EQ(s_iconArtLoads, (std::vector<uint32_t>{SCORE_BOX_ICON_ART}));
    gr.grTextureLoad = load;
}
