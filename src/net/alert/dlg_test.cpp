/*
 * Checks the dialogs' input handling, drawing and helper functions against a headless window
 * backend, so no real screen or mouse is needed. Input tests build a dialog, add controls and pass
 * records straight to OnInput, then read the control flags and the commands the dialog reported.
 * Drawing tests paint into a byte buffer and compare single pixels with values worked out by hand.
 * The order in which controls are added matters throughout: it is the drawing order, the tab order
 * and, reversed, the order of hit testing. The fixture has to start the window layer before a
 * dialog is built.
 */
#include "net/alert/dlg.h"

#include "base/compress/compress.h"
#include "os/winsys.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records what the dialog reports through its virtual slots, so a test can compare the whole
// sequence of commands and not just the last one.
class TestDlg : public DlgBase {
  public:
    explicit TestDlg(EDlgCopy copy = DLG_COPY_ALERT, int32_t w = 64, int32_t h = 32)
        : DlgBase(copy, "test", w, h, 1) {}
    void OnCommand(uint32_t id) override { commands.push_back(id); }
    void OnDeviceArrival() override { ++arrivals; }

    // Sends half a key stroke. A press and its release are separate records, and the command comes
    // with the release, so tests that expect one send both.
    void Key(uint32_t type, uint32_t code) {
        const OsInputRecord r = {type, 0, 0, code, 0, nullptr};
        OnInput(&r);
    }
    void Mouse(uint32_t type, int32_t x, int32_t y) {
        // The position is in window pixels, the same coordinates as the control rectangles; the
        // key code stays 0.
        const OsInputRecord r = {type, x, y, 0, 0, nullptr};
        OnInput(&r);
    }
    // Paints every control into a buffer of the window's size filled with `background`.
    std::vector<uint8_t> Draw(uint8_t background = 0) {
        // Three bytes per pixel and no padding at the end of a row, which is why OnPaint needs
        // only the width to step from row to row.
        std::vector<uint8_t> bits(size_t(GetWidth()) * GetHeight() * 3, background);
        OnPaint(bits.data(), GetWidth());
        return bits;
    }
    // 0xRRGGBB of a drawn pixel.
    uint32_t At(const std::vector<uint8_t>& bits, uint32_t x, uint32_t y) const {
        // Bytes lie in the order blue, green, red, so they are swapped here to compare with the
        // 0xRRGGBB part of a control's colour.
        const uint8_t* p = &bits[(size_t(y) * GetWidth() + x) * 3];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    std::vector<uint32_t> commands;
    int arrivals = 0;
};

class DlgTest : public ::testing::Test {
  protected:
    // The two resets come before the input hook is installed, so each test starts without input or
    // windows left by the one before.
    void SetUp() override {
        WndHeadlessSetScreen(1024, 768);
        ASSERT_TRUE(WndInit(WND_BACKEND_HEADLESS));
        OsInputResetForTest();
        OsWindowResetForTest();
        OsWindowInstallInput();
    }
    // Dialogs are locals of the test bodies and are already destroyed here. The window procedures
    // are taken out of the input layer before the window state and the backend go away.
    void TearDown() override {
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        OsWindowResetForTest();
        WndShutdown();
    }
};

// Returns 0 when nothing has the focus, so a focused control with id 0 looks the same as none;
// focus tests give their tab stops nonzero ids.
uint32_t Focused(const DlgBase& d) {
    for (unsigned i = 0; i < d.DlgControlCount(); ++i)
        if (d.DlgControlAt(i)->flags & DLG_CTRL_FOCUS)
            return d.DlgControlAt(i)->id;
    return 0;
}

// The cases sit where rounding decides the result. For 0x80000000 over 255, alpha is 128 and (0 x
// 128 + 255 x 127 + 128) / 255 = 127; for 0x01ffffff over 0, (255 + 128) / 255 = 1, so even the
// faintest alpha leaves a trace. Alpha 255 replaces the old value and alpha 0 keeps it.
TEST_F(DlgTest, BlendRoundsPerChannel) {
    struct Case {
        uint32_t colour;
        uint8_t old;
        uint8_t blue;
    } cases[] = {
        {0xff0000ffu, 0, 255}, {0x000000ffu, 77, 77}, {0x80000000u, 255, 127},
        {0x80000001u, 0, 1},   {0x01ffffffu, 0, 1},   {0xfe000000u, 255, 1},
    };
    for (const Case& c : cases) {
        uint8_t px[3] = {c.old, c.old, c.old};
        DlgBlendPixel(px, c.colour);
        const uint32_t a = c.colour >> 24;
        EXPECT_EQ(px[0], (uint32_t(c.colour & 0xff) * a + c.old * (255 - a) + 128) / 255);
        EXPECT_EQ(px[0], c.blue) << std::hex << c.colour;
    }
}

// The walk follows the list and not the ids: 2, 3, 1. The fill is no tab stop and is passed over.
// Tab, Right and Down go forwards, Left and Up backwards.
TEST_F(DlgTest, FocusWalksTabStopsAndWraps) {
    TestDlg d;
    d.DlgAddControls({
        DlgCreateFill(0, {0, 0, 64, 32}, 0xff808080u),
        DlgCreateButton(DLG_COPY_ALERT, 2, {0, 0, 10, 10}, 0xffc0c0c0u, 0xff000000u,
                        DLG_CTRL_DEFAULT, "A"),
        DlgCreateButton(DLG_COPY_ALERT, 3, {10, 0, 20, 10}, 0xffc0c0c0u, 0xff000000u, 0, "B"),
        DlgCreateLinkAlert(1, {0, 20, 64, 30}, 0xff003399u, 0xffff3300u, 0, "link"),
    });
    EXPECT_EQ(Focused(d), 2u); // the first tab stop
    EXPECT_TRUE(d.DlgFindById(2)->flags & DLG_CTRL_DRAW_DEFAULT);
    d.Key(OS_INPUT_KEY_DOWN, KEY_TAB);
    EXPECT_EQ(Focused(d), 3u);
    // The default look follows the focus to another activatable control, so button 2 loses it
    // although it keeps DLG_CTRL_DEFAULT.
    EXPECT_FALSE(d.DlgFindById(2)->flags & DLG_CTRL_DRAW_DEFAULT);
    d.Key(OS_INPUT_KEY_DOWN, KEY_RIGHT);
    EXPECT_EQ(Focused(d), 1u);
    d.Key(OS_INPUT_KEY_DOWN, KEY_DOWN);
    EXPECT_EQ(Focused(d), 2u); // wrapped
    d.Key(OS_INPUT_KEY_DOWN, KEY_UP);
    EXPECT_EQ(Focused(d), 1u); // backwards from the first goes to the last
    d.Key(OS_INPUT_KEY_DOWN, KEY_LEFT);
    EXPECT_EQ(Focused(d), 3u);

    // While a control is pressed the focus stays.
    d.Key(OS_INPUT_KEY_DOWN, KEY_SPACE);
    // Space has pressed button 3 and is still held. If Tab moved the focus now, the release would
    // no longer meet the control that was pressed.
    d.Key(OS_INPUT_KEY_DOWN, KEY_TAB);
    EXPECT_EQ(Focused(d), 3u);
    d.Key(OS_INPUT_KEY_UP, KEY_SPACE);
    EXPECT_EQ(d.commands, std::vector<uint32_t>{3});
    EXPECT_FALSE(d.DlgFindByFlags(DLG_CTRL_PRESSED));
}

TEST_F(DlgTest, EnterPressesTheFocusedOrElseTheDefaultDrawnControl) {
    TestDlg d(DLG_COPY_DOWNLOAD);
    DlgControl* text = DlgCreateText(9, {0, 20, 64, 30}, 0xff000000u, 0, "t");
    // Must be set before DlgAddControls, which picks the first tab stop in the list for the
    // initial focus.
    text->flags |= DLG_CTRL_TABSTOP; // focusable but not activatable
    d.DlgAddControls({
        text,
        DlgCreateButton(DLG_COPY_DOWNLOAD, 5, {0, 0, 10, 10}, 0xffc0c0c0u, 0xff000000u,
                        DLG_CTRL_DEFAULT, "A"),
    });
    EXPECT_EQ(Focused(d), 9u);
    // The text has the focus: the default button is drawn as default and answers Enter.
    EXPECT_TRUE(d.DlgFindById(5)->flags & DLG_CTRL_DRAW_DEFAULT);
    d.Key(OS_INPUT_KEY_DOWN, KEY_ENTER);
    EXPECT_TRUE(d.DlgFindById(5)->flags & DLG_CTRL_PRESSED);
    EXPECT_TRUE(d.IsDirty());
    d.Key(OS_INPUT_KEY_UP, KEY_ENTER);
    EXPECT_EQ(d.commands, std::vector<uint32_t>{5});
    // Space needs a focused activatable control.
    d.Key(OS_INPUT_KEY_DOWN, KEY_SPACE);
    d.Key(OS_INPUT_KEY_UP, KEY_SPACE);
    EXPECT_EQ(d.commands.size(), 1u);
    // The download copy's buttons do not react to hovering.
    EXPECT_EQ(d.DlgFindById(5)->flags & 0x1f, 0x15u);
}

// A release over another control gives no command but still ends the press; otherwise the next
// click would start with a button stuck down.
TEST_F(DlgTest, MouseClickActivatesOnlyWhereItWasPressed) {
    TestDlg d;
    d.DlgAddControls({
        DlgCreateButton(DLG_COPY_ALERT, 2, {0, 0, 10, 10}, 0xffc0c0c0u, 0xff000000u, 0, "A"),
        DlgCreateButton(DLG_COPY_ALERT, 0, {10, 0, 20, 10}, 0xffc0c0c0u, 0xff000000u, 0, "-"),
        DlgCreateButton(DLG_COPY_ALERT, 3, {20, 0, 30, 10}, 0xffc0c0c0u, 0xff000000u, 0, "B"),
    });
    d.Mouse(OS_INPUT_MOUSE_DOWN, 5, 5);
    d.Mouse(OS_INPUT_MOUSE_UP, 25, 5); // released over another button
    EXPECT_TRUE(d.commands.empty());
    EXPECT_FALSE(d.DlgFindByFlags(DLG_CTRL_PRESSED));
    d.Mouse(OS_INPUT_MOUSE_DOWN, 25, 5);
    d.Mouse(OS_INPUT_MOUSE_UP, 25, 5);
    d.Mouse(OS_INPUT_MOUSE_DOWN, 15, 5); // id 0: no command
    d.Mouse(OS_INPUT_MOUSE_UP, 15, 5);
    d.Mouse(OS_INPUT_MOUSE_DOWN, 40, 20); // nothing there
    d.Mouse(OS_INPUT_MOUSE_UP, 40, 20);
    EXPECT_EQ(d.commands, std::vector<uint32_t>{3});
}

// A mouse move changes only the hover flag, at once. The focus follows when a timer record
// arrives, and that record names no control: the dialog uses the one hovered at that moment.
TEST_F(DlgTest, HoveringMovesTheFocusWhenTheTimerFires) {
    TestDlg d;
    d.DlgAddControls({
        DlgCreateFill(0, {0, 0, 64, 32}, 0xff808080u),
        DlgCreateButton(DLG_COPY_ALERT, 2, {0, 0, 10, 10}, 0xffc0c0c0u, 0xff000000u,
                        DLG_CTRL_DEFAULT, "A"),
        DlgCreateLinkAlert(1, {0, 20, 64, 30}, 0xff003399u, 0xffff3300u, 0, "link"),
    });
    d.Mouse(OS_INPUT_MOUSE_MOVE, 3, 25);
    EXPECT_TRUE(d.DlgFindById(1)->flags & DLG_CTRL_HOVER);
    d.Mouse(OS_INPUT_MOUSE_MOVE, 3, 3);
    EXPECT_FALSE(d.DlgFindById(1)->flags & DLG_CTRL_HOVER);
    EXPECT_TRUE(d.DlgFindById(2)->flags & DLG_CTRL_HOVER);
    d.Mouse(OS_INPUT_MOUSE_MOVE, 40, 15); // over the fill only: nothing hovered
    EXPECT_FALSE(d.DlgFindByFlags(DLG_CTRL_HOVER));
    d.Mouse(OS_INPUT_MOUSE_MOVE, 3, 25);
    // Sent by hand, so the test does not wait for the real hover delay.
    const OsInputRecord timer = {OS_INPUT_TIMER, 0, 0, 0, 0, nullptr};
    d.OnInput(&timer);
    EXPECT_EQ(Focused(d), 1u);
    EXPECT_TRUE(d.DlgFindById(1)->flags & DLG_CTRL_DRAW_DEFAULT);
}

TEST_F(DlgTest, DeviceArrivalReachesOnlyTheDownloadCopy) {
    // The fourth field tells the two apart: 1 for an arrival, 0 for a removal.
    const OsInputRecord arrival = {OS_INPUT_DEVICE_CHANGE, 0, 0, 1, 0, nullptr};
    const OsInputRecord removal = {OS_INPUT_DEVICE_CHANGE, 0, 0, 0, 0, nullptr};
    TestDlg alert(DLG_COPY_ALERT), download(DLG_COPY_DOWNLOAD);
    alert.OnInput(&arrival);
    download.OnInput(&arrival);
    download.OnInput(&removal);
    EXPECT_EQ(alert.arrivals, 0);
    EXPECT_EQ(download.arrivals, 1);
}

// The last added control is drawn on top, so it also wins the hit test. The right and bottom edges
// do not belong to a rectangle: x = 19 is inside 10 to 20, x = 20 falls through to the fill below.
// The colours have alpha 0, which does not matter for hits.
TEST_F(DlgTest, FindAtTakesTheLastAddedAndHalfOpenRectangles) {
    TestDlg d;
    d.DlgAddControls({DlgCreateFill(1, {0, 0, 64, 32}, 0), DlgCreateFill(2, {10, 10, 20, 20}, 0)});
    EXPECT_EQ(d.DlgFindAt(10, 10)->id, 2u);
    EXPECT_EQ(d.DlgFindAt(19, 19)->id, 2u);
    EXPECT_EQ(d.DlgFindAt(20, 10)->id, 1u);
    EXPECT_EQ(d.DlgFindAt(64, 0), nullptr);
    EXPECT_EQ(d.DlgFindAt(-1, 0), nullptr);
}

TEST_F(DlgTest, ButtonsBevelFrameAndFocusRectangle) {
    TestDlg d;
    DlgControl* tiny = DlgCreateButton(DLG_COPY_ALERT, 7, {40, 0, 41, 1}, 0xffc0c0c0u, 0, 0, "");
    DlgControl* small =
        DlgCreateButton(DLG_COPY_ALERT, 8, {40, 10, 48, 18}, 0xff808080u, 0xff000000u, 0, "");
    d.DlgAddControls({
        DlgCreateButton(DLG_COPY_ALERT, 2, {0, 0, 20, 20}, 0xff808080u, 0xff000000u,
                        DLG_CTRL_DEFAULT, ""),
        tiny,
        small,
    });
    // The background is 0x11 and not 0, so an untouched pixel differs from a black frame.
    auto bits = d.Draw(0x11);
    EXPECT_EQ(d.At(bits, 0, 0), 0u);          // the black frame of the default button
    // The frame takes the outermost pixel, so the bevel of this 20 x 20 button runs from 1 to 18.
    EXPECT_EQ(d.At(bits, 1, 1), 0xc0c0c0u);   // lighter top-left edge
    EXPECT_EQ(d.At(bits, 18, 18), 0x404040u); // darker bottom-right edge
    EXPECT_EQ(d.At(bits, 10, 10), 0x808080u);
    EXPECT_EQ(d.At(bits, 4, 4), 0u); // the dotted focus rectangle
    // The dots fall on every other pixel: (4, 4) is black, (5, 4) shows the face.
    EXPECT_EQ(d.At(bits, 5, 4), 0x808080u);
    EXPECT_EQ(d.At(bits, 40, 0), 0x111111u); // smaller than 2 x 2: nothing
    // 8 x 8 with the focus: no focus rectangle.
    d.DlgFocusNext(small, false);
    // Two steps reach the last button: forwards from it wraps to button 2, then backwards from
    // button 2 wraps to button 8.
    d.DlgFocusNext(d.DlgFindById(2), true);
    ASSERT_EQ(Focused(d), 8u);
    bits = d.Draw(0x11);
    // An inset of 4 pixels would start the focus rectangle here, and 40 + 4 = 48 - 4 leaves it no
    // width.
    EXPECT_EQ(d.At(bits, 44, 14), 0x808080u);
    EXPECT_EQ(d.At(bits, 40, 10), 0u); // drawn as the default now: framed
    // Pressed: sunken.
    small->flags |= DLG_CTRL_PRESSED;
    bits = d.Draw(0x11);
    // Pressing swaps the two edge shades: the top-left is now dark and the bottom-right light,
    // still inside the frame.
    EXPECT_EQ(d.At(bits, 41, 11), 0x404040u);
    EXPECT_EQ(d.At(bits, 46, 16), 0xc0c0c0u);
}

// A value bar fills width x value / 4096 pixels: 64 x 1024 / 4096 = 16, so x = 15 is the last one
// coloured. 9999 is held at 4096 and fills the same 64 pixels as the full bar.
TEST_F(DlgTest, BarsClampTheirValues) {
    TestDlg d;
    d.DlgAddControls({
        DlgCreateValueBar(1, {0, 0, 64, 4}, 0xffff0000u, 4096),
        DlgCreateValueBar(2, {0, 4, 64, 8}, 0xff00ff00u, 1024),
        DlgCreateValueBar(3, {0, 8, 64, 12}, 0xff0000ffu, 9999),
        DlgCreatePercentBar(4, {0, 12, 64, 24}, 0xffffffffu, 0xff000000u, 150),
        DlgCreatePercentBar(5, {0, 24, 64, 32}, 0xffffffffu, 0xff000000u, 50),
    });
    auto bits = d.Draw();
    EXPECT_EQ(d.At(bits, 63, 0), 0xff0000u);
    EXPECT_EQ(d.At(bits, 15, 5), 0x00ff00u);
    EXPECT_EQ(d.At(bits, 16, 5), 0u);
    EXPECT_EQ(d.At(bits, 63, 9), 0x0000ffu);
    // 150 fills the whole inside of the frame, and not beyond.
    for (uint32_t x = 0; x < 64; ++x)
        EXPECT_EQ(d.At(bits, x, 18), 0xffffffu) << x;
    // 50: (50 x 60 + 50) / 100 = 30 pixels from x = 2.
    EXPECT_EQ(d.At(bits, 31, 28), 0xffffffu);
    EXPECT_EQ(d.At(bits, 32, 28), 0u);
    EXPECT_EQ(d.At(bits, 62, 28), 0xffffffu); // the frame
}

// The colour index is the distance from the rectangle's left edge modulo the count, not the
// window's x: x = 3 gives (3 - 1) % 4 = 2, and x = 5 gives 4 % 4 = 0, the first colour again. Rows
// do not shift it.
TEST_F(DlgTest, PatternRepeatsItsColoursFromTheLeftEdge) {
    TestDlg d;
    const uint32_t colours[] = {0xff737373u, 0xff737373u, 0xff7d7d7du, 0xff7d7d7du};
    d.DlgAddControls({DlgCreatePattern(0, {1, 0, 64, 32}, colours, 4)});
    auto bits = d.Draw();
    EXPECT_EQ(d.At(bits, 0, 0), 0u);
    EXPECT_EQ(d.At(bits, 1, 3), 0x737373u);
    EXPECT_EQ(d.At(bits, 3, 3), 0x7d7d7du);
    EXPECT_EQ(d.At(bits, 5, 31), 0x737373u);
}

// The peak lies 64 pixels left of the position, 164 - 64 = 100, and fades evenly to nothing 64
// pixels away: at 132 the distance is 32 and half of 0x80 is added. The sweep reads what is
// already in the buffer, so the fills must come before it in the list. A pixel equal to the high
// bound, 0x40, still counts as inside.
TEST_F(DlgTest, SweepBrightensOnlyPixelsWithinItsBounds) {
    TestDlg d(DLG_COPY_ALERT, 256, 4);
    d.DlgAddControls({
        DlgCreateFill(0, {0, 0, 256, 2}, 0xff404040u),
        DlgCreateFill(0, {0, 2, 256, 4}, 0xffa0a0a0u),
        DlgCreateSweep(0, {0, 0, 256, 4}, 0xffc0c0c0u, 0xff303030u, 0xff404040u, 164),
    });
    auto bits = d.Draw();
    EXPECT_EQ(d.At(bits, 100, 0), 0xc0c0c0u); // the peak: + 0x80
    EXPECT_EQ(d.At(bits, 132, 0), 0x808080u); // half way: + 0x40
    EXPECT_EQ(d.At(bits, 36, 0), 0x404040u);  // 64 away: nothing
    EXPECT_EQ(d.At(bits, 100, 2), 0xa0a0a0u); // above the high bound
}

TEST_F(DlgTest, PicturesDecodeBc1AndTileTheirRectangle) {
    // One 4 x 4 block per mode: four colours (c0 > c1) and three with transparency.
    const uint8_t blocks[16] = {
        0x00, 0xf8, 0x1f, 0x00, 0xe4, 0xe4, 0xe4, 0xe4, // red > blue; indexes 0 1 2 3 per row
        0x1f, 0x00, 0x00, 0xf8, 0xe4, 0xe4, 0xe4, 0xe4, // blue < red: mid, transparent
    };
    uint32_t px[8 * 4];
    // The 565 colours are stored low byte first: 00 f8 is 0xf800, red, and 1f 00 is 0x001f, blue.
    // Comparing them as numbers selects the mode, so swapping the same two colours turns the
    // second block to three colours. Its first row starts at px[4].
    DlgDecodeBc1(blocks, 8, 4, px);
    EXPECT_EQ(px[0], 0xffff0000u);
    EXPECT_EQ(px[1], 0xff0000ffu);
    EXPECT_EQ(px[2], 0xffaa0055u); // (2 x 255 + 0 + 1) / 3 = 170, (0 + 255 + 1) / 3 = 85
    EXPECT_EQ(px[3], 0xff5500aau);
    EXPECT_EQ(px[4 + 2], 0xff800080u); // (255 + 0 + 1) / 2
    EXPECT_EQ(px[4 + 3], 0u);

    std::vector<uint8_t> packed(64);
    // Holds the buffer's capacity on entry and the packed size after the call.
    uint32_t packedBytes = uint32_t(packed.size());
    CmpCompress(packed.data(), &packedBytes, blocks, sizeof(blocks), nullptr, 0, 0);
    ASSERT_LE(packedBytes, 16u);
    // The last field is the size after unpacking: 8 x 4 / 2 = 16, the two blocks above.
    const DlgPicture picture = {8, 4, packedBytes, packed.data(), 16};
    TestDlg d;
    d.DlgAddControls({DlgCreatePicture(0, {0, 0, 16, 8}, picture),
                      DlgCreatePictureMask(0, {16, 0, 24, 4}, picture)});
    auto bits = d.Draw(0x80);
    EXPECT_EQ(d.At(bits, 8, 4), 0xff0000u);          // tiled
    // (15, 7) maps to (7, 3) of the 8 x 4 picture, the transparent index of the second block.
    EXPECT_EQ(d.At(bits, 15, 7), 0x808080u);         // transparent: unchanged
    // The mask multiplies each background channel by the picture's: blue (0, 0, 255) over 0x80
    // leaves red and green at 0 and blue at 0x80.
    EXPECT_EQ(d.At(bits, 17, 0), 0x000080u);         // mask by blue
    EXPECT_EQ(d.At(bits, 18, 0), 0x550000u + 0x2bu); // (0xaa x 0x80 + 128) / 255, (0x55 ...)

    // Data that does not fit the picture's size is refused.
    const DlgPicture bad = {8, 8, packedBytes, packed.data(), 16};
    EXPECT_EQ(DlgCreatePicture(0, {0, 0, 8, 8}, bad), nullptr);
    const uint8_t junk[4] = {0xff, 0xff, 0xff, 0xff};
    const DlgPicture corrupt = {8, 4, 4, junk, 16};
    EXPECT_EQ(DlgCreatePicture(0, {0, 0, 8, 8}, corrupt), nullptr);
}

// A rectangle that crosses the limit is moved first and clipped only if it is still too large. 512
// wide centred on x = 258 would run from 2 to 514, so it moves to 0 and keeps its width. 600 wide
// centred on x = 50 starts at -250, moves to 0 and is then cut to 512.
TEST_F(DlgTest, CentreRectStaysInsideTheLimit) {
    DlgRect r;
    DlgCentreRect(&r, {28, 50, 488, 186}, 460, 136, 512, 360);
    EXPECT_EQ(r.x0, 28);
    EXPECT_EQ(r.y0, 50);
    EXPECT_EQ(r.x1, 488);
    DlgCentreRect(&r, {28, 50, 488, 186}, 512, 360, 512, 360);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 512);
    EXPECT_EQ(r.y1, 360);
    DlgCentreRect(&r, {0, 0, 100, 100}, 600, 10, 512, 360);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 512);
}

TEST_F(DlgTest, SetControlDataReplacesTheFirstMatchAndMarksDirty) {
    TestDlg d(DLG_COPY_DOWNLOAD);
    d.DlgAddControls({DlgCreateValueBar(4, {0, 0, 64, 4}, 0xffffffffu, 0),
                      DlgCreateText(6, {0, 8, 64, 24}, 0xff000000u, 0, "old")});
    // A new dialog starts dirty; this repaint clears the flag, so the next check proves that the
    // data change set it.
    d.OnIdle();
    EXPECT_FALSE(d.IsDirty());
    const uint32_t value = 2048;
    d.DlgSetControlData(4, &value, 4);
    EXPECT_TRUE(d.IsDirty());
    // Longer than the old text, so the control needs a buffer of the new size, not the old one
    // overwritten.
    d.DlgSetControlText(6, "a new text");
    EXPECT_STREQ(d.DlgFindById(6)->Text(), "a new text");
    auto bits = d.Draw();
    // 64 x 2048 / 4096 = 32 pixels, x = 0 to 31.
    EXPECT_EQ(d.At(bits, 31, 0), 0xffffffu);
    EXPECT_EQ(d.At(bits, 32, 0), 0u);
    // An unknown id ends the process. The statement runs in a child process, so this dialog is
    // unchanged and can be cleared below.
    EXPECT_DEATH(d.DlgSetControlText(99, "x"), "control");
    d.DlgClearControls();
    EXPECT_EQ(d.DlgControlCount(), 0u);
}

TEST_F(DlgTest, IdleRepaintsTheWindowOnlyWhenDirty) {
    TestDlg d;
    d.DlgAddControls({DlgCreateFill(0, {0, 0, 64, 32}, 0xff123456u)});
    ASSERT_TRUE(d.IsDirty());
    // One pass of the message pump calls OnIdle, which paints and brings the result to the window;
    // the pixel is therefore read from the window and not from a buffer of the test.
    EXPECT_EQ(OsDialogPumpMessages(0), 1);
    EXPECT_FALSE(d.IsDirty());
    EXPECT_EQ(WndHeadlessGetPixel(d.GetWindow(), 10, 10), 0x123456);
}

} // namespace
