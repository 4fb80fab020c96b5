/*
 * Runs the picker on a fake service table in which handles are small numbers, so that the tests
 * can count opens and closes and follow a colour from the caller's array to the image drawn. The
 * plain tests check the cell, look and rect arithmetic; the fixture tests build real frames and
 * cover tinting, selection, notification, growth and refused create data. The fixture clears the
 * shared records and installs the table before each test, then destroys the pickers and checks
 * that the handles balance.
 */
#include "ui/game/controls/uictlcolorpick.h"

#include "const/constchar.h"
#include "controls/ctlbutton.h"
#include "event/frame/frame_seams_test_util.h"
#include "spatial/spring.h"
#include "ui/controls/uictl_test_util.h"

#include <map>
#include <vector>

namespace {
namespace uicolorpicktest {

// Handles are tokens: 1 the frame art, 2 the colour images, 3 the mask, 100+ tinted copies.
HANDLE Token(uintptr_t n) {
    return reinterpret_cast<HANDLE>(n);
}
// Opens minus closes for each token. A leak leaves a positive count and a double close a negative
// one, and both fail the check in TearDown.
std::map<uintptr_t, int> s_open;
// Reset for each test, so the images of its first filled picker are numbered from 0 and match the
// swatch indexes.
uint32_t s_nextImage = 0;
std::map<uint32_t, float> s_imageTint; // colour image -> the hue it was tinted with
std::vector<uint32_t> s_guildAsked, s_itemAsked;
struct ShownImage {
    uint32_t frameId;
    Rect2f rect;
    HANDLE list;
    uint32_t image;
    unsigned layer;
};
std::vector<ShownImage> s_shownImages;
// Not reset between tests, so each tinted copy in the run has a token of its own.
uintptr_t s_nextTint = 100;

constexpr GmCtlColorPickProcs s_procs = {
    .GuildColor =
        [](uint32_t packed, ColorAdjust* a) {
            s_guildAsked.push_back(packed);
            *a = COLOR_ADJUST_NEUTRAL;
            // The packed word itself becomes the hue, which lets a test tell which colour ended up
            // in which image.
            a->hue = float(packed);
            return true;
        },
    .ItemColor =
        [](uint32_t packed, ColorAdjust* a) {
            s_itemAsked.push_back(packed);
            *a = COLOR_ADJUST_NEUTRAL;
            a->hue = float(packed);
            // One word stands for an unknown colour. The adjustment is filled in all the same, so
            // the picker's handling of a false answer can be tried without a crash or a missing
            // image.
            return packed != 0xBAD;
        },
    .FrameImagesCreate =
        [] {
            ++s_open[1];
            return Token(1);
        },
    .ColorImagesCreate =
        [] {
            ++s_open[2];
            return Token(2);
        },
    .NewImage = [](HANDLE) { return s_nextImage++; },
    .MaskTexture = [](HANDLE frames) -> HANDLE {
        EXPECT_EQ(frames, Token(1));
        ++s_open[3];
        return Token(3);
    },
    .TintedTexture =
        [](HANDLE mask, const ColorAdjust& a) {
            EXPECT_EQ(mask, Token(3));
            const uintptr_t t = s_nextTint++;
            ++s_open[t];
            s_imageTint[uint32_t(t)] = a.hue; // keyed by texture until written
            return Token(t);
        },
    .UpdateImage =
        [](HANDLE list, uint32_t image, HANDLE texture) {
            EXPECT_EQ(list, Token(2));
            // Copies the hue from the texture's key to the image's key. The added 1000 keeps image
            // keys apart from the texture tokens, which count up from 100.
            s_imageTint[1000 + image] = s_imageTint[uint32_t(uintptr_t(texture))];
        },
    .ShowImage =
        [](uint32_t frameId, const Rect2f& rect, HANDLE list, uint32_t image, unsigned layer) {
            s_shownImages.push_back({frameId, rect, list, image, layer});
        },
    .HandleClose = [](HANDLE h) { --s_open[uintptr_t(h)]; },
};

class GmCtlColorPickTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_open.clear();
        s_nextImage = 0;
        s_imageTint.clear();
        s_guildAsked.clear();
        s_itemAsked.clear();
        s_shownImages.clear();
        // Installed before the test makes a picker, so that its images come from the fake table
        // and are counted.
        GmCtlColorPickInstall(&s_procs);
    }
    void TearDown() override {
        // The pickers go first: their destruction closes the colour images, which the count below
        // expects, and it must still reach the fake table.
        for (uint32_t id : m_pickers)
            FrameDestroy(id);
        for (const auto& [h, n] : s_open) {
            if (h != 1) { // the frame art lives as long as the class
                EXPECT_EQ(n, 0) << h;
            }
        }
        GmCtlColorPickInstall(nullptr);
        UiCtlSkinTest::TearDown();
    }
    // The default 200 by 80 gives ten swatches in two rows cells of exactly 40. The final 5 comes
    // back as the first number of the notes the picking test expects.
    uint32_t Picker(const GmCtlColorPickCreate& create, float w = 200, float h = 80) {
        const uint32_t id = Ctl(GmCtlColorPickProc, 0, 0, 0, w, h, &create, 5);
        m_pickers.push_back(id);
        return id;
    }
    static Rect2f RectOf(uint32_t id) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(id, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    static bool Checked(uint32_t picker, uint32_t i) {
        uint32_t checked = 0;
        FrameSendMsg(FrameGetChild(picker, i), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    }
    // Clears the record first, so the result holds the images of this one draw, made at 40 by 40.
    static std::vector<ShownImage> DrawSwatch(uint32_t swatch) {
        s_shownImages.clear();
        Draw(swatch, 0x1, 40, 40);
        return s_shownImages;
    }
    std::vector<uint32_t> m_pickers;
};

TEST(GmCtlColorPick, CellsFillRowByRowAndShrinkToFitTheRows) {
    struct Case {
        Coord2f size;
        uint32_t count, rows, index;
        Rect2f cell;
    };
    // In the 200 by 40 case the columns would allow 40 but the rows only 20, so cells are 20.
    // Index 7 is column 2 of the second row: x is 40 and y is 40 - 2 * 20 = 0.
    const Case cases[] = {
        {{200, 80}, 10, 2, 0, {0, 40, 40, 80}}, // 5 columns, the first row at the top
        {{200, 80}, 10, 2, 4, {160, 40, 200, 80}}, {{200, 80}, 10, 2, 5, {0, 0, 40, 40}},
        {{200, 40}, 10, 2, 7, {40, 0, 60, 20}},  // too low: cells of 20
        {{100, 100}, 7, 2, 6, {50, 50, 75, 75}}, // 4 columns, the last row short, from the top
        {{100, 100}, 3, 0, 0, {0, 0, 0, 0}},     // no rows: nothing placed
        {{100, 100}, 3, 1, 3, {0, 0, 0, 0}},     // past the count
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmCtlColorPickCell(c.size, c.count, c.rows, c.index), c.cell)
            << c.count << " in " << c.rows << " rows, swatch " << c.index;
}

TEST(GmCtlColorPick, SwatchLookAndDrawnSize) {
    EXPECT_EQ(GmCtlColorSwatchLookOf(true, false), (GmCtlColorSwatchLook{2, 1, 1.0f, true}));
    EXPECT_EQ(GmCtlColorSwatchLookOf(true, true), (GmCtlColorSwatchLook{2, 1, 1.0f, true}));
    EXPECT_EQ(GmCtlColorSwatchLookOf(false, true), (GmCtlColorSwatchLook{2, 1, 1.0f, false}));
    EXPECT_EQ(GmCtlColorSwatchLookOf(false, false), (GmCtlColorSwatchLook{0, 0, 0.85f, false}));
    const Rect2f r = GmCtlColorSwatchRect(Coord2f{40, 40}, 0.85f);
    EXPECT_EQ(r.x0, 3.0f); // 3 of 3.0000; the left edge on a whole unit
    // The other edges get a tolerance because 0.85 has no exact float value; the left edge is a
    // whole number after truncation and is compared exactly.
    EXPECT_NEAR(r.x1, 37.0f, 1e-4f);
    EXPECT_NEAR(r.y0, 3.0f, 1e-4f);
    EXPECT_NEAR(r.y1, 37.0f, 1e-4f);
    const Rect2f odd = GmCtlColorSwatchRect(Coord2f{31, 31}, 0.85f);
    EXPECT_EQ(odd.x0, 2.0f); // 2.325 truncated
    EXPECT_NEAR(odd.x1 - odd.x0, 26.35f, 1e-4f);
    // At full scale the rect is the whole size, also when it is not square.
    EXPECT_EQ(GmCtlColorSwatchRect(Coord2f{40, 20}, 1.0f), (Rect2f{0, 0, 40, 20}));
}

TEST_F(GmCtlColorPickTest, BuildsTintsAndArrangesTheSwatches) {
    const uint32_t colors[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // In field order: guild colours, no colour first, 10 colours, 2 rows, swatch 3 selected.
    const uint32_t pick = Picker({colors, 1, 1, 10, 2, 3});
    EXPECT_EQ(s_guildAsked, std::vector<uint32_t>(colors, colors + 10));
    // The guild flag must send each lookup to the guild service and none to the item one.
    EXPECT_TRUE(s_itemAsked.empty());
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(s_imageTint[1000 + i], float(colors[i])) << i;
    EXPECT_EQ(FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), 3);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(Checked(pick, i), i == 3) << i;
    // The first swatch at the top-left, the last at the bottom-right.
    EXPECT_EQ(RectOf(FrameGetChild(pick, 0)), (Rect2f{0, 40, 40, 80}));
    EXPECT_EQ(RectOf(FrameGetChild(pick, 9)), (Rect2f{160, 0, 200, 40}));
    // Swatch 0 of a no-colour-first picker shows its frame alone; the others their colour too.
    const std::vector<ShownImage> first = DrawSwatch(FrameGetChild(pick, 0));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].list, Token(1));
    EXPECT_EQ(first[0].image, 0u);
    EXPECT_EQ(first[0].layer, 1u);
    const std::vector<ShownImage> ticked = DrawSwatch(FrameGetChild(pick, 3));
    ASSERT_EQ(ticked.size(), 2u);
    EXPECT_EQ(ticked[0].image, 2u); // highlighted frame
    EXPECT_EQ(ticked[1].list, Token(2));
    EXPECT_EQ(ticked[1].image, 3u);
    EXPECT_EQ(ticked[1].layer, 0u);
    // No update has run yet, so the spring is still at its starting value: 40 * 0.85 = 34,
    // although the tick has set the target to full size.
    EXPECT_NEAR(ticked[1].rect.x1 - ticked[1].rect.x0, 34.0f, 1e-4f); // still at 0.85
}

TEST_F(GmCtlColorPickTest, SwatchesHaveNoCaption) {
    // A swatch's create parameter is its image: the button below it is given no text.
    static unsigned s_decodes;
    s_decodes = 0;
    FrameFontTextProcs& fontText = frametest::TestFontText();
    const FrameFontTextProcs kept = fontText;
    // The replacement counts text decodes. It can use no captures as a plain function pointer,
    // which is why the counter is static.
    fontText.textDecode = [](const char16_t*, void (*)(uintptr_t, const char16_t*), uintptr_t) {
        ++s_decodes;
    };
    const uint32_t colors[3] = {10, 11, 12};
    const uint32_t pick = Picker({colors, 1, 0, 3, 1, 0});
    // Put back before the assertions, since a failed ASSERT leaves the test at once and would keep
    // the counter installed for later tests.
    fontText.textDecode = kept.textDecode;
    // Shows that the swatches were really made, without which a count of zero would prove nothing.
    ASSERT_NE(FrameGetChild(pick, 2), 0u);
    EXPECT_EQ(s_decodes, 0u);
}

TEST_F(GmCtlColorPickTest, PickingNotifiesTheOwnerAndMovesTheTick) {
    // The last word is the unknown colour. Its swatch keeps its place and can be chosen like the
    // others, as the selection of index 3 below shows.
    const uint32_t colors[4] = {1, 2, 3, 0xBAD};
    const uint32_t pick = Picker({colors, 0, 0, 4, 1, -1});
    EXPECT_EQ(s_itemAsked, std::vector<uint32_t>(colors, colors + 4));
    EXPECT_EQ(FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), -1);
    // Drops the notes from creation, so that those found below come from the selection.
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), 2);
    EXPECT_TRUE(Checked(pick, 2));
    ASSERT_FALSE(ctltest::s_ctlNotes.empty());
    EXPECT_EQ(ctltest::s_ctlNotes.back(), (ctltest::CtlNote{5, 6, 2, 0}));
    // Another choice takes the tick from the first: one swatch is ticked at a time.
    FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(3), nullptr);
    EXPECT_EQ(ctltest::s_ctlNotes.back(), (ctltest::CtlNote{5, 6, 3, 0}));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Checked(pick, i), i == 3) << i;
    // Going back to an earlier swatch shows that its tick can be set again after having been taken
    // away.
    FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(2), nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Checked(pick, i), i == 2) << i;
    // An index past the colours is refused and changes nothing.
    FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(4), nullptr);
    EXPECT_EQ(FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), 2);
    EXPECT_TRUE(Checked(pick, 2));
    // A new colour set repaints every swatch and ticks the new choice alone.
    const uint32_t next[4] = {40, 41, 42, 43};
    // The new set must also have four colours, as the message carries no count.
    GmCtlColorPickColors set{next, 1};
    FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_SET_COLORS, &set, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s_imageTint[1000 + i], float(next[i])) << i;
        EXPECT_EQ(Checked(pick, i), i == 1) << i;
    }
    EXPECT_EQ(FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), 1);
}

TEST_F(GmCtlColorPickTest, SwatchGrowsByTheSpringWhenHighlighted) {
    const uint32_t colors[2] = {1, 2};
    const uint32_t pick = Picker({colors, 0, 0, 2, 1, 0});
    const uint32_t swatch = FrameGetChild(pick, 0);
    // The draw has to come before the first update, because it is Draw that moves the spring's
    // target from 0.85 to 1.
    DrawSwatch(swatch); // ticked: the target becomes full size
    // A reference spring with the swatch's starting values, advanced by the same steps, gives the
    // expected size without repeating the spring's formula here.
    SpringDamper1 want;
    want.smoothTime = 0.075f;
    want.value[0] = 0.85f;
    want.target[0] = 1.0f;
    for (int step = 0; step < 3; ++step) {
        want.Update(0.02f);
        FrameMsgUpdate u{0.02f, 0.02f};
        // Delivers the same 0.02 step to the swatch that the reference spring has just taken.
        IFrameSend(IFrameFromId(swatch), FRAME_MSG_UPDATE, &u, nullptr);
        const std::vector<ShownImage> shown = DrawSwatch(swatch);
        ASSERT_FALSE(shown.empty());
        EXPECT_NEAR(shown[0].rect.y1 - shown[0].rect.y0, 40 * want.value[0], 1e-4f) << step;
    }
}

TEST_F(GmCtlColorPickTest, BadCreateParametersMakeNoSwatches) {
    // The first case has a count of 3 but no array; the second is one over the limit of 1024.
    const GmCtlColorPickCreate cases[] = {
        {nullptr, 0, 0, 3, 1, 0},                         // no colours
        {nullptr, 0, 0, GM_CTL_COLOR_PICK_MAX + 1, 1, 0}, // too many
    };
    for (const GmCtlColorPickCreate& c : cases) {
        const uint32_t pick = Picker(c);
        EXPECT_EQ(FrameGetChild(pick, 0), 0u);
        EXPECT_EQ(FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), -1);
        // A null p1 means index 0, which an empty picker must refuse without touching a swatch.
        FrameSendMsg(pick, GM_CTL_COLOR_PICK_MSG_SELECT, nullptr, nullptr);
    }
    const uint32_t colors[2] = {1, 2};
    // No rows: no cells to arrange into; a choice past the colours ticks nothing.
    const uint32_t zeroRows = Picker({colors, 0, 0, 2, 0, 5});
    // The swatches are made even with no rows; they just get empty cells. The choice of 5 among 2
    // colours reads back as -1.
    EXPECT_NE(FrameGetChild(zeroRows, 1), 0u);
    EXPECT_EQ(FrameSendMsg(zeroRows, GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, nullptr), -1);
    EXPECT_FALSE(Checked(zeroRows, 0) || Checked(zeroRows, 1));
}

} // namespace uicolorpicktest
} // namespace
