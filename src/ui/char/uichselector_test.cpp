/*
 * Tests the character-select row without a renderer: the drawing procs of the row and its carousel
 * are replaced by in-memory ones, and the row's procs hand out numbered handles and record what
 * was asked of them. The fixture installs them and loads a small mission table; a test then builds
 * a row under a recording parent, drives it by frame messages and checks the answers and the
 * recorded lists. Those lists are globals, so SetUp empties them. TearDown destroys the frames
 * before it expects the list of open handles to be empty, so a leaked handle fails the test.
 */
#include "ui/char/uichselector.h"

#include "gr/material.h"

#include "base/rtl/bytes.h"
#include "controls/ctl_test_util.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "const/const.h"
#include "net/cli/gcaccount.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uicarousel.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace uichselectortest {

HANDLE H(uintptr_t n) {
    return reinterpret_cast<HANDLE>(n);
}
uintptr_t N(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The renderer in memory: handles are numbers; every one made must be closed once.
std::vector<uintptr_t> s_open;
std::vector<uint32_t> s_files; // pictures asked for
// Starts at 1 because handle 0 is null, which the procs return when nothing was made.
uintptr_t s_next = 1;
bool s_targetsSupported = false;
// CreateRenderTarget counts this down on each call and returns null once it has run out: with 5,
// five targets are made and the sixth call fails.
int s_targetsLeft = 100; // targets that can still be made
// What one RenderCard call was given, with handles kept as numbers for comparing. The models are
// not recorded.
struct Render {
    uintptr_t target, quad;
    Coord3f eye, at;
};
std::vector<Render> s_renders;

// The number stays on the open list until Close takes it off. Numbers are not reused within a
// test, so closing the same handle twice is caught.
HANDLE Make() {
    s_open.push_back(s_next);
    return H(s_next++);
}
// Lambdas without captures convert to the plain function pointers of the struct, so what they
// record has to go into the globals above. CreateQuad answers a null material with a null quad,
// which does not enter the open list.
constexpr UiCharSelectorGfxProcs s_gfx = {
    .MaterialOfFile =
        [](uint32_t fileId, uint32_t, uint32_t, uint32_t, uint32_t) {
            s_files.push_back(fileId);
            return Make();
        },
    .MaterialOfTexture = [](HANDLE, uint32_t) { return Make(); },
    .CreateQuad = [](HANDLE material) { return material ? Make() : nullptr; },
    .RenderTargetsSupported = [] { return s_targetsSupported; },
    .CreateRenderTarget = []() -> HANDLE { return s_targetsLeft-- > 0 ? Make() : nullptr; },
    .RenderCard =
        [](HANDLE target, HANDLE quad, const Coord3f& eye, const Coord3f& at,
           const CArray<HANDLE>&) {
            s_renders.push_back(Render{N(target), N(quad), eye, at});
        },
    .Close =
        [](HANDLE h) {
            auto it = std::find(s_open.begin(), s_open.end(), N(h));
            // The fatal assertion returns from the lambda, so erase is not reached with the end
            // iterator when a handle was closed twice or was not made here.
            ASSERT_NE(it, s_open.end()) << "closing " << N(h);
            s_open.erase(it);
        },
};

// The carousel draws nothing here.
constexpr UiCardSelectGfxProcs s_cards = {
    .CreateTile = [] { return H(0); },
    .CopyTile = [](HANDLE) { return H(0); },
    .CreateFace = [](const Rect2f&, HANDLE, const Rect2f&) { return H(0); },
    .CreateBorder = [](const Rect2f&) { return H(0); },
    .CloseModel = [](HANDLE) {},
    .SetFaceMaterial = [](HANDLE, HANDLE) {},
    .Camera = [](float, float) {},
    .MouseRay =
        [](float, float, Coord3f* o, Coord3f* d) {
            *o = *d = Coord3f{0, 0, 1};
        },
    .PlaceCard = [](const UiCardPose&, float, float, const Rect2f&, HANDLE, HANDLE, HANDLE) {},
    .HitFace = [](HANDLE, const Coord3f&, const Coord3f&) { return false; },
    .Draw = [](const HANDLE*, unsigned) {},
    .MouseOver = [](uint32_t) { return false; },
    .PlaySound = [](uint32_t) {},
    .BuildCaption = [](uint32_t, const char16_t*, Coord2f, uint32_t, std::vector<HANDLE>*,
                       Rect2f*) {},
    .PlaceCaption = [](HANDLE, const float*) {},
    .TextLanguage = [] { return uint32_t(0); },
};

std::vector<UiCharSelectorPick> s_picks;
std::vector<std::u16string> s_pickNames;
// Sits between the fixture's parent and the row, and records picks before passing every message on
// to the shared test parent.
int PickParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == UI_CHAR_SELECTOR_NOTIFY_PICK) {
            const auto& pick = *static_cast<const UiCharSelectorPick*>(n.param1);
            s_picks.push_back(pick);
            // The copied pick still points at the sender's text, so the name is copied here as
            // well. A null name, meaning an empty slot, is recorded as (none).
            s_pickNames.push_back(pick.name ? pick.name : u"(none)");
        }
    }
    return ctltest::CtlTestParentProc(hdr, p1, p2);
}

// Builds a 37-byte summary that is zero but for two little-endian values: 6 in bytes 0 and 1, and
// the map in bytes 2 and 3. Map 877, for example, is stored as 6D 03.
std::vector<uint8_t> SummaryAt(uint16_t map) {
    std::vector<uint8_t> b(37, 0);
    ByteStoreLe16(b.data(), 6);
    ByteStoreLe16(b.data() + 2, map);
    return b;
}

// Missions 0 to 3 in regions 0, 12, 26 and 30.
consttest::Rec Mission(uint32_t region) {
    // The region is the third word. With the 28 zero words that follow, a record has 31 words,
    // which are the 124 bytes given to the writer in SetUp.
    consttest::Rec r = consttest::Rec().Words({0, 0, region});
    for (int i = 0; i < 28; ++i)
        r.Words({0});
    return r;
}

class UiCharSelectorTest : public ctltest::CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_open.clear();
        s_files.clear();
        s_renders.clear();
        s_picks.clear();
        s_pickNames.clear();
        s_next = 1;
        s_targetsSupported = false;
        s_targetsLeft = 100;
        // The procs must be in place before a row is made, because a row already takes its frame
        // and band handles on creation.
        UiCharSelectorGfxInstall(&s_gfx);
        UiCardSelectGfxInstall(&s_cards);
        consttest::ConstFileWriter w = consttest::SampleWriter();
        w.Add(7, 124, {Mission(0), Mission(12), Mission(26), Mission(30)});
        const consttest::Bytes file = w.Write();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override {
        // The frames go first, so that the row drops its previews and closes its handles while the
        // recorders are still installed. With the defaults back any earlier, numbered handles
        // would reach the real Close.
        FrameDestroy(m_parent);
        for (UiCharModel* p : m_previews)
            UiCharModelRelease(p);
        EXPECT_TRUE(s_open.empty()) << s_open.size() << " handles left open";
        ConstUnload();
        UiCardSelectGfxInstall(nullptr);
        UiCharSelectorGfxInstall(nullptr);
        CtlTest::TearDown();
    }
    // Makes a row under its own recording parent and lays it out at once. Destroying that parent,
    // as one test does, takes the row with it.
    uint32_t Row() {
        const uint32_t parent = FrameCreate(m_parent, 0, 2, PickParentProc, nullptr, nullptr);
        const uint32_t row = FrameCreate(parent, 0, 1, UiCharSelectorProc, nullptr, nullptr);
        FrameSetRect(row, Coord2f{0, 0}, Coord2f{800, 300});
        FrameLayoutRun();
        return row;
    }
    // The entry and the message struct are locals, so they are valid only while the message is
    // handled. The returned preview carries a reference owned by m_previews and released in
    // TearDown. The name must be shorter than the entry's name array, whose zero fill ends the
    // string.
    UiCharModel* AddCard(uint32_t row, const char16_t* name, uint16_t map = 1) {
        GcCharacter c = {};
        for (uint32_t i = 0; name[i]; ++i)
            c.name[i] = name[i];
        const std::vector<uint8_t> bytes = SummaryAt(map);
        c.dataBytes = uint32_t(bytes.size());
        std::memcpy(c.data, bytes.data(), bytes.size());
        UiCharModel* preview = UiCharModelCreate();
        m_previews.push_back(preview);
        UiCharSelectorAdd add{&c, preview};
        FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_ADD, &add, nullptr);
        return preview;
    }
    static void AddEmpty(uint32_t row) {
        UiCharSelectorAdd add{nullptr, nullptr};
        FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_ADD, &add, nullptr);
    }
    static int32_t Selected(uint32_t row) {
        // Neither an index nor the -1 for no selection, so a message that nobody answers shows up
        // as a failure.
        int32_t out = -99;
        FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_GET_SELECTED, nullptr, &out);
        return out;
    }
    static void Select(uint32_t row, const char16_t* name) {
        FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_SELECT, const_cast<char16_t*>(name), nullptr);
    }
    std::vector<UiCharModel*> m_previews;
};

// The edges are what matter: GR_SORTS - 1 is the last key kept as it is, and GR_SORTS is the first
// one replaced by the default.
TEST(UiCharSelectorSortTest, KeysBeyondTheRenderersOrdersTakeItsDefault) {
    const struct {
        uint32_t key, order;
    } rows[] = {{0, GR_SORT_DEFAULT}, {11, 11}, {GR_SORTS - 1, GR_SORTS - 1},
                {GR_SORTS, GR_SORT_DEFAULT}, {384, GR_SORT_DEFAULT}, {448, GR_SORT_DEFAULT},
                {992, GR_SORT_DEFAULT}};
    for (const auto& r : rows)
        EXPECT_EQ(UiCharSelectorSortOrder(r.key), r.order) << r.key;
}

TEST_F(UiCharSelectorTest, BackgroundFollowsTheRegionOfTheLastMap) {
    // Apart from the changed byte these are the bytes of the region 12 case, so the different
    // picture can only come from the failed decode.
    std::vector<uint8_t> lying = SummaryAt(1);
    lying[32] = 4; // entries it does not hold
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t file;
    } cases[] = {
        {"region 0", SummaryAt(0), 164400},
        {"region 12", SummaryAt(1), 256676},
        {"region 26", SummaryAt(2), 164400},
        {"a region past the table", SummaryAt(3), 164404},
        {"a map past the missions", SummaryAt(877), 164404},
        {"a summary that does not decode", lying, 164404},
        {"no summary", {}, 164404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UiCharSelectorBackground(uint32_t(c.bytes.size()), c.bytes.data()), c.file);
    }
}

// A side piece takes 502 or half the width, whichever is less. Width 1200 leaves 196 for the
// middle, 1004 leaves none, and 1000 gives two sides of 500. A negative width counts as zero.
TEST(UiCharSelectorBand, SidesNarrowWhenTheRowIsSmall) {
    const struct {
        float width, side;
    } cases[] = {{1200, 502}, {1004, 502}, {1000, 500}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Rect2f p[3];
        UiCharSelectorBandPieces(c.width, p);
        const float w = c.width > 0 ? c.width : 0;
        EXPECT_EQ(p[0].x1 - p[0].x0, c.side);
        EXPECT_EQ(p[2].x1 - p[2].x0, c.side);
        EXPECT_EQ(p[2].x1, w);
        EXPECT_EQ(p[1].x0, p[0].x1);
        EXPECT_EQ(p[1].x1, p[2].x0);
        EXPECT_EQ(p[0].y1 - p[0].y0, 256.0f);
    }
}

TEST_F(UiCharSelectorTest, CardsAreFoundByNameRenamedDeletedAndCleared) {
    const uint32_t row = Row();
    UiCharModel* alda = AddCard(row, u"Alda");
    AddEmpty(row);
    AddCard(row, u"Bren", 0);
    EXPECT_EQ(alda->GetRefCount(), 2);
    // The first two pictures belong to the row itself; then comes one background per character,
    // for map 1 and map 0. The empty slot asks for none.
    EXPECT_EQ(s_files,
              (std::vector<uint32_t>{UI_CHAR_SELECTOR_CARD_FRAME, 200570, 256676, 164400}));

    // The empty slot has no name but still takes index 1, so Bren is at 2. An unknown name clears
    // the selection instead of keeping the last one.
    const struct {
        const char16_t* name;
        int32_t index;
    } selects[] = {{u"Bren", 2}, {u"Alda", 0}, {u"Nobody", -1}, {nullptr, -1}};
    for (const auto& s : selects) {
        Select(row, s.name);
        EXPECT_EQ(Selected(row), s.index);
    }

    UiCharSelectorRename rename{u"Bren", u"Bren Tal"};
    FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_RENAMED, &rename, nullptr);
    Select(row, u"Bren");
    EXPECT_EQ(Selected(row), -1);
    Select(row, u"Bren Tal");
    EXPECT_EQ(Selected(row), 2);

    FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_DELETED, const_cast<char16_t*>(u"Alda"), nullptr);
    // Only the test's own reference is left once the row has let go of the deleted card.
    EXPECT_EQ(alda->GetRefCount(), 1);
    Select(row, u"Alda");
    EXPECT_EQ(Selected(row), -1);

    FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_CLEAR, nullptr, nullptr);
    // Index 1 is Bren's preview, since AddEmpty makes none.
    EXPECT_EQ(m_previews[1]->GetRefCount(), 1);
    EXPECT_EQ(s_open.size(), 2u); // the card frame and band stay with the row
}

TEST_F(UiCharSelectorTest, PickingACardTellsTheParentItsName) {
    const uint32_t row = Row();
    AddCard(row, u"Alda");
    AddEmpty(row);
    const uint32_t cards = FrameGetChild(row, UI_CHAR_SELECTOR_CHILD_CARDS);
    for (uint32_t index : {0u, 1u}) {
        // The note is sent from the carousel child, so the row handles it as a real pick and turns
        // the index into a name for its parent.
        UiCardSelectNote note{1, index};
        FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, &note, nullptr);
    }
    ASSERT_EQ(s_picks.size(), 2u);
    EXPECT_EQ(s_pickNames, (std::vector<std::u16string>{u"Alda", u"(none)"}));
    EXPECT_EQ(s_picks[1].index, 1u);
    EXPECT_EQ(s_picks[0].activate, 1u);
}

// With all targets there are 2 + 8 + 8 = 18 open handles. When the sixth target fails, the five
// already made must be closed again, which leaves the same 2 as without support.
TEST_F(UiCharSelectorTest, RenderTargetsAreAllOrNothing) {
    const struct {
        const char* what;
        bool supported;
        int targets;
        size_t open; // frame and band, and with targets eight targets and their materials
    } cases[] = {
        {"supported", true, 100, 18},
        {"the sixth target fails", true, 5, 2},
        {"not supported", false, 100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before Row, because the row makes its targets on creation.
        s_targetsSupported = c.supported;
        s_targetsLeft = c.targets;
        const uint32_t row = Row();
        EXPECT_EQ(s_open.size(), c.open);
        FrameDestroy(FrameGetParent(row));
        EXPECT_TRUE(s_open.empty());
    }
}

TEST_F(UiCharSelectorTest, VisibleCardsDrawTheirPortraitsIntoTheTargetsInTurn) {
    s_targetsSupported = true;
    const uint32_t row = Row();
    AddCard(row, u"Alda");
    AddEmpty(row);
    AddCard(row, u"Bren");
    const uint32_t cards = FrameGetChild(row, UI_CHAR_SELECTOR_CHILD_CARDS);
    uint32_t visible[3] = {};
    for (uint32_t i = 0; i < 3; ++i)
        FrameSendMsg(cards, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(i)),
                     &visible[i]);
    // The render counts below hold only if the carousel shows both characters, so a layout that
    // hides one stops the test here.
    ASSERT_TRUE(visible[0] && visible[2]) << "the carousel shows both cards";
    float t = 0.1f;
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &t, nullptr);
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &t, nullptr);
    // Two cards with characters, twice: four targets in turn; the empty slot draws nothing.
    ASSERT_EQ(s_renders.size(), 4u);
    for (size_t i = 1; i < s_renders.size(); ++i)
        EXPECT_NE(s_renders[i].target, s_renders[i - 1].target);
    // Both characters were last on the same map, yet each card has a background quad of its own.
    EXPECT_NE(s_renders[0].quad, s_renders[1].quad);
    // A preview without link points is looked at around (0, 0, -60).
    EXPECT_EQ(s_renders[0].at.x, 0.0f);
    EXPECT_EQ(s_renders[0].at.z, -60.0f);
    EXPECT_FLOAT_EQ(s_renders[0].eye.y, 77.07708f);
    EXPECT_FLOAT_EQ(s_renders[0].eye.z, -60 + 27.727728f);
    // A hidden row must not render, so the count stays at 4 after another draw message.
    FrameShow(row, false);
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &t, nullptr);
    EXPECT_EQ(s_renders.size(), 4u);
}

} // namespace uichselectortest
} // namespace
