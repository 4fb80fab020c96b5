#include "ui/char/uicarousel.h"

#include "controls/ctl_test_util.h"
#include "event/frame/frameinput.h"
#include "spatial/spring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace uicarousel_test {

// ---------------------------------------------------------------------------------------------
// Geometry of the arc.

struct ArcCase {
    int32_t i;
    uint32_t n, visible;
    float scroll, u;
};

TEST(UiCardArc, PositionsCentreTheCardsAndSpaceThemEvenly) {
    const ArcCase cases[] = {
        {0, 2, 4, 0.0f, 1.0f / 3.0f},  {1, 2, 4, 0.0f, 2.0f / 3.0f}, // both on the arc
        {0, 1, 3, 0.0f, 0.5f},                                       // a single card in the middle
        {0, 5, 4, 0.0f, -1.0f / 6.0f}, {4, 5, 4, 0.0f, 7.0f / 6.0f}, // the ends lie beyond
        {4, 5, 4, -2.0f / 3.0f, 0.5f},                               // scrolled to the last card
        {0, 3, 2, 0.0f, -0.5f},        {1, 3, 2, 0.25f, 0.75f},
    };
    for (const ArcCase& c : cases)
        EXPECT_NEAR(UiCardArcPos(c.i, c.n, c.visible, c.scroll), c.u, 1e-6f)
            << c.i << " of " << c.n << " with " << c.visible << " at " << c.scroll;
}

struct ClampCase {
    uint32_t n, visible;
    float scroll, want;
};

TEST(UiCardArc, ScrollIsHeldWithinTheRowAndZeroWhenEveryCardFits) {
    const ClampCase cases[] = {
        {2, 4, 0.3f, 0.0f},   {5, 4, 1.0f, 2.0f / 3.0f}, {5, 4, -1.0f, -2.0f / 3.0f},
        {5, 4, 0.25f, 0.25f}, {3, 4, 0.1f, 0.1f},        {0, 4, 0.5f, 0.0f},
        {10, 5, 3.0f, 1.0f},
    };
    for (const ClampCase& c : cases)
        EXPECT_NEAR(UiCardClampScroll(c.scroll, c.n, c.visible), c.want, 1e-6f)
            << c.n << " cards, " << c.visible << " visible, scroll " << c.scroll;
    EXPECT_NEAR(UiCardScrollLimit(5, 4), 2.0f / 3.0f, 1e-6f);
}

TEST(UiCardArc, LayoutWidensTheArcOnWideFramesOnly) {
    struct Case {
        float w, h, cardH, arcWidth, fov;
    } cases[] = {
        {800, 600, 1.0f, 2.0f, 1.3089970f},
        {1600, 600, 1.0f, 3.2f, 2.0f * std::atan(3.2f * 0.3836635f)},
        {0, 600, 1.0f, 2.0f, 1.3089970f}, // no size yet: square
        {800, 0, 3.0f, 3.6f, 2.0f * std::atan(3.6f * 0.3836635f)},
    };
    for (const Case& c : cases) {
        const UiCardLayout l = UiCardLayoutFor(c.w, c.h, c.cardH);
        EXPECT_NEAR(l.arcWidth, c.arcWidth, 1e-5f) << c.w << "x" << c.h;
        EXPECT_NEAR(l.fov, c.fov, 1e-5f) << c.w << "x" << c.h;
    }
}

TEST(UiCardArc, PointsRunFromEndToEndThroughADeeperMiddle) {
    const UiCardSelectParams p{0.4f, 0.6f, 1.0f, 1.5f, 1.0f, 4};
    Coord3f points[4] = {};
    ASSERT_EQ(UiCardArcPoints(p, 2.0f, points, 4), 3u);
    const float e = 0.2f + 1.0f, f = e * 0.5f;
    EXPECT_NEAR(points[0].x, -e, 1e-6f);
    EXPECT_NEAR(points[0].z, 1.0f, 1e-6f);
    EXPECT_NEAR(points[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(points[1].z, 1.0f + f, 1e-6f);
    EXPECT_NEAR(points[2].x, e, 1e-6f);
    EXPECT_NEAR(points[2].z, 1.0f, 1e-5f);
    // Two visible cards make one point, in the middle.
    const UiCardSelectParams two{0.4f, 0.6f, 1.0f, 1.5f, 1.0f, 2};
    ASSERT_EQ(UiCardArcPoints(two, 2.0f, points, 4), 1u);
    EXPECT_NEAR(points[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(points[0].z, 1.0f + f, 1e-6f);
    // A short buffer is never overrun.
    EXPECT_EQ(UiCardArcPoints(p, 2.0f, points, 2), 2u);
}

TEST(UiCardArc, SplinePassesThroughItsPointsWithCatmullRomTangents) {
    const Coord3f pts[3] = {{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    struct Case {
        float u;
        Coord3f pos, tan;
    } cases[] = {
        // On a point the segment is empty and the tangent is half the step from the point
        // before it (none at the first point).
        {0.0f, {-1, 0, 0}, {0, 0, 0}},
        {0.5f, {0, 0, 1}, {0.5f, 0, 0.5f}},
        {1.0f, {1, 0, 0}, {0.5f, 0, -0.5f}},
        {0.25f, {-0.5625f, 0, 0.5625f}, {1.125f, 0, 1.375f}},
    };
    for (const Case& c : cases) {
        Coord3f pos, tan;
        UiCardArcSpline(pts, 3, c.u, &pos, &tan);
        EXPECT_NEAR(pos.x, c.pos.x, 1e-6f) << c.u;
        EXPECT_NEAR(pos.z, c.pos.z, 1e-6f) << c.u;
        EXPECT_NEAR(tan.x, c.tan.x, 1e-6f) << c.u;
        EXPECT_NEAR(tan.z, c.tan.z, 1e-6f) << c.u;
    }
}

TEST(UiCardArc, PoseTurnsUpWithTheFadeAndLiesAlongXWithoutATangent) {
    const Coord3f one[1] = {{0, 0, 2}};
    const UiCardPose flat = UiCardPoseAt(one, 1, 0.5f, 1.0f);
    EXPECT_EQ(flat.tangent.x, 1.0f);
    EXPECT_EQ(flat.tangent.z, 0.0f);
    EXPECT_NEAR(flat.normal.z, 1.0f, 1e-3f);
    EXPECT_NEAR(flat.binormal.y, 1.0f, 1e-3f);
    EXPECT_EQ(flat.turn, 0.0f);
    EXPECT_NEAR(UiCardPoseAt(one, 1, 0.5f, 0.0f).turn, -3.1415927f / 2.0f, 1e-6f);
    const Coord3f pts[3] = {{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    const UiCardPose end = UiCardPoseAt(pts, 3, 1.0f, 0.5f);
    EXPECT_NEAR(end.tangent.x, 0.7071f, 5e-3f);
    EXPECT_NEAR(end.tangent.z, -0.7071f, 5e-3f);
    EXPECT_NEAR(end.normal.x, 0.7071f, 5e-3f);
    EXPECT_NEAR(end.normal.z, 0.7071f, 5e-3f);
    EXPECT_EQ(UiCardPoseAt(pts, 3, 0.0f, 0.5f).tangent.x, 1.0f); // no tangent at the start
}

TEST(UiCardSelection, ScrollIntoViewCarriesAnEdgeCardInward) {
    struct Case {
        uint32_t selected, n, visible;
        float scroll, want;
    } cases[] = {
        {2, 5, 4, 0.0f, 0.0f},         // in the middle: stays
        {4, 5, 4, 0.0f, -2.0f / 3.0f}, // beyond the right end: to card j = 4 + 1 - 3
        {0, 5, 4, 0.0f, 2.0f / 3.0f},  // beyond the left end: to card 1 + 1
        {7, 5, 4, 0.5f, 0.5f},         // no such card
        {0, 2, 4, 0.0f, 0.0f},         // u = 1/3
    };
    for (const Case& c : cases)
        EXPECT_NEAR(UiCardScrollIntoView(c.selected, c.n, c.visible, c.scroll), c.want, 1e-5f)
            << "card " << c.selected << " of " << c.n;
}

TEST(UiCardSelection, KeysStepToTheNextEnabledCardAndWrap) {
    const uint8_t on[5] = {1, 0, 1, 1, 0};
    const uint8_t off[3] = {0, 0, 0};
    struct Case {
        uint32_t key, selected, n;
        const uint8_t* enabled;
        uint32_t want;
    } cases[] = {
        {30, 0, 5, on, 2},
        {31, 3, 5, on, 0}, // wraps past the disabled last card
        {28, 2, 5, on, 0},
        {29, 0, 5, on, 3},               // wraps backward
        {30, CARDSELECT_NONE, 5, on, 0}, // none: forward from the last card
        {28, CARDSELECT_NONE, 5, on, 3}, // none: backward from the first card
        {30, 1, 3, off, CARDSELECT_NONE},
        {27, 0, 5, on, CARDSELECT_NONE}, // not a carousel key
        {30, 0, 0, on, CARDSELECT_NONE},
        {30, 2, 1, on, 0}, // a stale selection steps from the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCardKeyStep(c.key, c.selected, c.n, c.enabled), c.want)
            << "key " << c.key << " from " << c.selected << " of " << c.n;
}

TEST(UiCardAnimation, FadeDelaysAndEdgeScrollFollowTheirRates) {
    EXPECT_EQ(UiCardFadeDelay(0, 1), 0.0f);
    EXPECT_EQ(UiCardFadeDelay(4, 5), 0.5f);
    EXPECT_EQ(UiCardFadeDelay(1, 3), 0.25f);
    struct Case {
        float x, want;
    } cases[] = {{-1.0f, 8.0f / 4.0f * 0.5f},
                 {1.0f, -1.0f},
                 {0.5f, 0.0f},
                 {-0.875f, 0.25f * 8.0f / 4.0f * 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(UiCardEdgeScroll(0.0f, c.x, 4, 0.5f), c.want, 1e-6f) << c.x;
}

// ---------------------------------------------------------------------------------------------
// Captions.

// Where a matrix (3 x 4, row by row) takes a point.
Coord3f Apply(const float m[12], Coord3f p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
            m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

void ExpectNear(Coord3f got, Coord3f want, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The inner rect of 0.4 x 0.6 cards.
constexpr Rect2f INNER = {-0.175f, -0.2625f, 0.175f, 0.2625f};

TEST(UiCardCaption, BoxIsTheInnerRectInPixelsOnTheReferencePlaneOverTheTextScale) {
    // The camera stands where the 75-degree view is 2 units wide at depth 0: on an 800 x 600
    // frame a card unit there is 400 pixels.
    struct Case {
        float referenceDepth, textScale;
        Coord2f frame;
        bool ok;
        Coord2f box;
    } cases[] = {
        {0.0f, 1.0f, {800, 600}, true, {140, 210}},
        {0.0f, 2.0f, {800, 600}, true, {70, 105}},
        {1.3032253f, 1.0f, {800, 600}, true, {70, 105}}, // twice as far: half the size
        {0.0f, 1.0f, {0, 600}, false, {}},               // not laid out yet
        {-2.0f, 1.0f, {800, 600}, false, {}},            // behind the camera
        {0.0f, 0.0f, {800, 600}, false, {}},             // no text scale: no box
    };
    for (const Case& c : cases) {
        const UiCardSelectParams params{0.4f, 0.6f, 1.0f, c.referenceDepth, c.textScale, 4};
        UiCardCaptionBox got{};
        ASSERT_EQ(UiCardCaptionBoxFor(params, INNER, 1.3089970f, c.frame, &got), c.ok)
            << c.referenceDepth << " " << c.textScale << " " << c.frame.x;
        if (!c.ok)
            continue;
        EXPECT_NEAR(got.box.x, c.box.x, 1e-2f) << c.referenceDepth << " " << c.textScale;
        EXPECT_NEAR(got.box.y, c.box.y, 1e-2f) << c.referenceDepth << " " << c.textScale;
        EXPECT_NEAR(got.textScale.x, 0.35f / c.box.x, 1e-6f);
        EXPECT_NEAR(got.textScale.y, 0.525f / c.box.y, 1e-6f);
        EXPECT_EQ(got.textScale.z, 1.0f);
    }
}

TEST(UiCardCaption, CaptionsSitInsideTheCardsFootOrSide) {
    // A flat card at (0, 0, 2); the caption box 140 x 210, so 0.0025 card units a text unit.
    UiCardPose flat{};
    flat.tangent = {1, 0, 0};
    flat.binormal = {0, 1, 0};
    flat.normal = {0, 0, 1};
    flat.position = {0, 0, 2};
    const Coord2f box{140, 210};
    const Coord3f scale{0.0025f, 0.0025f, 1};
    float m[12];

    // Across: a 60-wide line at the top of its box is centred and its foot put 1/32 of the
    // card above the card's bottom edge.
    EXPECT_EQ(UiCardCaptionLayoutBox(CARD_CAPTION_ACROSS, box).x, 140.0f);
    const Rect2f line{40, 198, 100, 210};
    Coord3f origin = UiCardCaptionOrigin(CARD_CAPTION_ACROSS, line, box, 0);
    UiCardCaptionMatrix(flat, 1.0f, scale, CARD_CAPTION_ACROSS, origin, 0, m);
    ExpectNear(Apply(m, {40, 198, 0}), {-0.075f, -0.24609375f, 2}, "across, start of the foot");
    ExpectNear(Apply(m, {100, 210, 0}), {0.075f, -0.21609375f, 2}, "across, end of the top");
    // The card's own scale carries its caption: at 1.2 about the card's middle.
    UiCardCaptionMatrix(flat, 1.2f, scale, CARD_CAPTION_ACROSS, origin, 0, m);
    ExpectNear(Apply(m, {40, 198, 0}), {-0.09f, -0.2953125f, 2}, "across, grown");

    // Turned: laid out in the box on its side, the line runs up the card's side from 1/32 in
    // from its bottom and side edges.
    const Coord2f turnedBox = UiCardCaptionLayoutBox(CARD_CAPTION_TURNED, box);
    EXPECT_EQ(turnedBox.x, 210.0f);
    EXPECT_EQ(turnedBox.y, 140.0f);
    const Rect2f side{75, 128, 135, 140};
    origin = UiCardCaptionOrigin(CARD_CAPTION_TURNED, side, box, 0);
    UiCardCaptionMatrix(flat, 1.0f, scale, CARD_CAPTION_TURNED, origin, 0, m);
    ExpectNear(Apply(m, {75, 128, 0}), {0.1640625f, -0.24609375f, 2}, "turned, start");
    ExpectNear(Apply(m, {135, 128, 0}), {0.1640625f, -0.09609375f, 2}, "turned, end");

    // Stacked: glyphs of 12 stand one under the other, each dropped by the ones above it.
    const Rect2f glyph{100, 128, 110, 140};
    origin = UiCardCaptionOrigin(CARD_CAPTION_STACKED, glyph, box, 36);
    float first[12], third[12];
    UiCardCaptionMatrix(flat, 1.0f, scale, CARD_CAPTION_STACKED, origin, 0, first);
    UiCardCaptionMatrix(flat, 1.0f, scale, CARD_CAPTION_STACKED, origin, 24, third);
    ExpectNear(Apply(first, {100, 128, 0}), {-0.0125f, -0.15609375f, 2}, "stacked, first glyph");
    ExpectNear(Apply(third, {100, 128, 0}), {-0.0125f, -0.21609375f, 2}, "stacked, third glyph");
}

// ---------------------------------------------------------------------------------------------
// The control, on recording renderer calls.

struct Placed {
    float scale;
    float turn;
};
std::map<uintptr_t, Placed> s_placed; // by face
std::map<uintptr_t, uintptr_t> s_tilePlacedWith; // the face each tile was last placed with
std::vector<uint32_t> s_sounds;
std::vector<std::vector<uintptr_t>> s_draws;
std::vector<uintptr_t> s_hitFaces; // faces the mouse ray hits
std::vector<uintptr_t> s_closed;
bool s_mouseOver = false;
uintptr_t s_nextModel = 1;
unsigned s_tiles = 0;
Coord2f s_lastRay{7, 7}; // where the last mouse ray was cast

// Captions built: each makes one model, its text a line of 10 a character at the top of its
// box, centred.
struct Built {
    std::u16string text;
    Coord2f box;
    uint32_t color;
    uintptr_t model;
};
std::vector<Built> s_built;
std::map<uintptr_t, std::array<float, 12>> s_captionPlaced;
uint32_t s_language = 0;

HANDLE NewModel() {
    return reinterpret_cast<HANDLE>(s_nextModel++);
}
uintptr_t Word(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

const UiCardSelectGfxProcs s_recording = {
    .CreateTile =
        [] {
            ++s_tiles;
            return NewModel();
        },
    .CopyTile = [](HANDLE) { return NewModel(); },
    .CreateFace = [](const Rect2f&, HANDLE, const Rect2f&) { return NewModel(); },
    .CreateBorder = [](const Rect2f&) { return NewModel(); },
    .CloseModel = [](HANDLE m) { s_closed.push_back(Word(m)); },
    .SetFaceMaterial = [](HANDLE, HANDLE) {},
    .Camera = [](float, float) {},
    .MouseRay =
        [](float x, float y, Coord3f* o, Coord3f* d) {
            s_lastRay = {x, y};
            *o = {0, 0, 0};
            *d = {0, 0, 1};
        },
    .PlaceCard =
        [](const UiCardPose& pose, float scale, float, const Rect2f&, HANDLE face, HANDLE,
           HANDLE tile) {
            s_placed[Word(face)] = Placed{scale, pose.turn};
            s_tilePlacedWith[Word(tile)] = Word(face);
        },
    .HitFace =
        [](HANDLE face, const Coord3f&, const Coord3f&) {
            for (uintptr_t f : s_hitFaces)
                if (f == Word(face))
                    return true;
            return false;
        },
    .Draw =
        [](const HANDLE* models, unsigned count) {
            std::vector<uintptr_t> list;
            for (unsigned i = 0; i < count; ++i)
                list.push_back(Word(models[i]));
            s_draws.push_back(list);
        },
    .MouseOver = [](uint32_t) { return s_mouseOver; },
    .PlaySound = [](uint32_t id) { s_sounds.push_back(id); },
    .BuildCaption =
        [](uint32_t, const char16_t* text, Coord2f box, uint32_t color, std::vector<HANDLE>* models,
           Rect2f* covered) {
            const std::u16string s(text);
            const float half = 5.0f * float(s.size());
            *covered = {box.x / 2 - half, box.y - 12, box.x / 2 + half, box.y};
            models->push_back(NewModel());
            s_built.push_back({s, box, color, Word(models->back())});
        },
    .PlaceCaption =
        [](HANDLE model, const float matrix[12]) {
            std::array<float, 12>& m = s_captionPlaced[Word(model)];
            std::copy(matrix, matrix + 12, m.begin());
        },
    .TextLanguage = [] { return s_language; },
};

// A parent that keeps the chosen marks where they are when asked to.
bool s_keep = false;
int KeeperProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == CARDSELECT_NOTIFY_SELECT && s_keep)
            static_cast<UiCardSelectNote*>(n.param1)->flag = 1;
    }
    return ctltest::CtlTestParentProc(hdr, p1, p2);
}

class UiCardSelectTest : public ctltest::CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_placed.clear();
        s_tilePlacedWith.clear();
        s_sounds.clear();
        s_draws.clear();
        s_hitFaces.clear();
        s_closed.clear();
        s_mouseOver = false;
        s_keep = false;
        s_tiles = 0;
        s_nextModel = 1;
        s_lastRay = {7, 7};
        s_built.clear();
        s_captionPlaced.clear();
        s_language = 0;
        UiCardSelectGfxInstall(&s_recording);
    }
    void TearDown() override {
        FrameDestroy(m_parent); // the carousels go while the recorders still answer
        UiCardSelectGfxInstall(nullptr);
        CtlTest::TearDown();
    }
    // A carousel of n cards (enabled where the mask has the bit) under the parent.
    uint32_t Carousel(uint32_t n, uint32_t enabledMask, uint32_t visible = 4, uint32_t parent = 0) {
        UiCardSelectParams params = m_params;
        params.visibleCards = visible;
        const uint32_t id = FrameCreate(parent ? parent : m_parent, 0, 1, UiCardSelectProc,
                                        const_cast<UiCardSelectParams*>(&params), nullptr);
        FrameSetRect(id, Coord2f{0, 0}, Coord2f{800, 600});
        FrameLayoutRun();
        for (uint32_t i = 0; i < n; ++i) {
            const UiCardSelectAdd add{(enabledMask >> i) & 1, nullptr, Rect2f{0, 0, 1, 1}};
            EXPECT_EQ(
                FrameSendMsg(id, CARDSELECT_MSG_ADD, const_cast<UiCardSelectAdd*>(&add), nullptr),
                1);
        }
        return id;
    }
    // The frame system's own messages reach the control as the frame system sends them.
    static void Send(uint32_t id, uint32_t msg, void* p1) {
        IFrameSend(IFrameFromId(id), msg, p1, nullptr);
    }
    static void Tick(uint32_t, float t) { IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &t, nullptr); }
    static uint32_t Selected(uint32_t id) {
        uint32_t sel = 7;
        FrameSendMsg(id, CARDSELECT_MSG_GET_SELECTED, nullptr, &sel);
        return sel;
    }
    static void Key(uint32_t id, uint32_t key) {
        FrameMsgKey k{key, 0, 0};
        Send(id, FRAME_MSG_KEY_DOWN, &k);
    }
    static void Click(uint32_t id, float x, float y) {
        FrameMsgMouse m{1, 0, x, y, 1, 1, 0};
        Send(id, FRAME_MSG_MOUSE_DOWN, &m);
    }
    static std::vector<ctltest::CtlNote> Notes(uint32_t notifyId) {
        std::vector<ctltest::CtlNote> out;
        for (const auto& n : ctltest::s_ctlNotes)
            if (n.id == notifyId)
                out.push_back(n);
        return out;
    }
    // Models are made in order: the shared tile 1, then face, border and tile of each card.
    static uintptr_t Face(uint32_t card) { return 2 + 3 * card; }
    static uintptr_t Tile(uint32_t card) { return Face(card) + 2; }
    static void Caption(uint32_t id, uint32_t card, const char16_t* text, uint32_t flags = 0) {
        const UiCardSelectText t{card, flags, 0, text};
        EXPECT_EQ(
            FrameSendMsg(id, CARDSELECT_MSG_SET_TEXT, const_cast<UiCardSelectText*>(&t), nullptr),
            1);
    }
    static void Message(uint32_t id, uint32_t msg, uint32_t card) {
        FrameSendMsg(id, msg, reinterpret_cast<void*>(uintptr_t(card)), nullptr);
    }

    UiCardSelectParams m_params{0.4f, 0.6f, 1.0f, 1.5f, 1.0f, 4};
};

TEST_F(UiCardSelectTest, KeysSelectWithSoundAndNotifyAndMoveTheChosenMark) {
    const uint32_t id = Carousel(3, 0b101);
    EXPECT_EQ(Selected(id), CARDSELECT_NONE);
    Key(id, 31);
    EXPECT_EQ(Selected(id), 0u);
    Key(id, 31);
    EXPECT_EQ(Selected(id), 2u); // past the disabled card
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>{CARDSELECT_SOUND_SELECT, CARDSELECT_SOUND_SELECT}));
    ASSERT_EQ(Notes(CARDSELECT_NOTIFY_SELECT).size(), 2u);
    // The chosen card grows toward 1.2; the others stay at 1.
    Tick(id, 0.0f);
    Tick(id, 0.0f);
    Tick(id, 0.1f);
    SpringDamper1 chosen{0.1f, {1.0f}, {1.2f}, {0.0f}};
    chosen.Update(0.1f);
    EXPECT_FLOAT_EQ(s_placed[Face(2)].scale, chosen.value[0]);
    EXPECT_FLOAT_EQ(s_placed[Face(0)].scale, 1.0f);
}

TEST_F(UiCardSelectTest, AParentThatKeepsTheMarksStopsTheChosenMarkMoving) {
    const uint32_t keeper = FrameCreate(m_parent, 0, 2, KeeperProc, nullptr, nullptr);
    const uint32_t id = Carousel(2, 0b11, 4, keeper);
    Key(id, 30);
    s_keep = true;
    Key(id, 30);
    EXPECT_EQ(Selected(id), 1u);
    Tick(id, 0.0f);
    Tick(id, 0.0f);
    Tick(id, 0.1f);
    // Card 0 keeps its mark (1.2); card 1 is only hot as the selected index (1.1).
    EXPECT_GT(s_placed[Face(0)].scale, s_placed[Face(1)].scale);
    EXPECT_GT(s_placed[Face(1)].scale, 1.0f);
}

TEST_F(UiCardSelectTest, DisablingTheSelectedCardMovesOnOrKeepsTheSelection) {
    const uint32_t id = Carousel(3, 0b011);
    FrameSendMsg(id, CARDSELECT_MSG_SET_SELECTED, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(s_sounds.empty()); // set without sound or notification
    EXPECT_TRUE(Notes(CARDSELECT_NOTIFY_SELECT).empty());
    FrameSendMsg(id, CARDSELECT_MSG_DISABLE, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(Selected(id), 0u); // wrapped past the disabled card 2
    FrameSendMsg(id, CARDSELECT_MSG_DISABLE, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
    EXPECT_EQ(Selected(id), 0u); // no enabled card left
    FrameSendMsg(id, CARDSELECT_MSG_ENABLE, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    Key(id, 28);
    EXPECT_EQ(Selected(id), 2u);
}

TEST_F(UiCardSelectTest, ClicksSelectEnabledCardsAndReportDisabledOnes) {
    const uint32_t id = Carousel(2, 0b10);
    s_hitFaces = {Face(0)};
    Click(id, 0, 0);
    EXPECT_EQ(Selected(id), CARDSELECT_NONE);
    const auto disabled = Notes(CARDSELECT_NOTIFY_DISABLED);
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_EQ(disabled[0].p1, 0u);
    // The first card in index order that the ray hits is the one picked.
    s_hitFaces = {Face(1), Face(0)};
    Click(id, 0, 0);
    EXPECT_EQ(Selected(id), CARDSELECT_NONE);
    EXPECT_EQ(Notes(CARDSELECT_NOTIFY_DISABLED).size(), 2u);
    s_hitFaces = {Face(1)};
    Click(id, 0, 0);
    EXPECT_EQ(Selected(id), 1u);
    s_hitFaces.clear();
    Click(id, 0, 0);
    EXPECT_EQ(Selected(id), 1u);
}

TEST_F(UiCardSelectTest, MessagesForMissingCardsAreRefusedWithoutHarm) {
    const uint32_t id = Carousel(1, 1);
    const UiCardSelectText text{5, 1, 0, u"x"};
    const UiCardSelectMaterial material{9, nullptr};
    struct Case {
        uint32_t msg;
        void* p1;
    } cases[] = {
        {CARDSELECT_MSG_DISABLE, reinterpret_cast<void*>(uintptr_t(1))},
        {CARDSELECT_MSG_ENABLE, reinterpret_cast<void*>(uintptr_t(0xFFFFFFFF))},
        {CARDSELECT_MSG_SET_MATERIAL, const_cast<UiCardSelectMaterial*>(&material)},
        {CARDSELECT_MSG_SET_TEXT, const_cast<UiCardSelectText*>(&text)},
        {CARDSELECT_MSG_SET_TEXT, nullptr},
        {CARDSELECT_MSG_ADD, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameSendMsg(id, c.msg, c.p1, nullptr), 0) << c.msg;
    uint32_t visible = 7;
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(3)), &visible);
    EXPECT_EQ(visible, 0u);
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, nullptr, &visible);
    EXPECT_EQ(visible, 1u);
    // A decoded caption for a card that is gone is dropped.
    FrameMsgTextDecoded decoded{4, u"late"};
    Send(id, FRAME_MSG_TEXT_DECODED, &decoded);
}

TEST_F(UiCardSelectTest, CardsFadeInOneAfterAnotherAndAreDrawnOnlyOnceShowing) {
    const uint32_t id = Carousel(3, 0b111);
    Tick(id, 0.1f); // stage 0 -> 1
    Tick(id, 0.1f); // stage 1 -> 2
    EXPECT_TRUE(s_sounds.empty());
    Send(id, FRAME_MSG_RENDER, nullptr);
    ASSERT_EQ(s_draws.size(), 1u);
    EXPECT_TRUE(s_draws[0].empty()); // every card edge-on at fade 0
    Tick(id, 0.1f);                  // clock 0.1: card 0 starts
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{CARDSELECT_SOUND_FADE_IN});
    EXPECT_GT(s_placed[Face(0)].turn, -3.1415927f / 2.0f);
    EXPECT_FLOAT_EQ(s_placed[Face(1)].turn, -3.1415927f / 2.0f);
    Tick(id, 0.2f); // clock 0.3: card 1 (delay 0.25) starts
    Tick(id, 0.3f); // clock 0.6: card 2 (delay 0.5) starts
    EXPECT_EQ(s_sounds.size(), 3u);
    Send(id, FRAME_MSG_RENDER, nullptr);
    // Face and tile of each card; no border without a selected card.
    EXPECT_EQ(s_draws.back(),
              (std::vector<uintptr_t>{Face(0), Tile(0), Face(1), Tile(1), Face(2), Tile(2)}));
    FrameSendMsg(id, CARDSELECT_MSG_SET_SELECTED, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    Send(id, FRAME_MSG_RENDER, nullptr);
    EXPECT_EQ(s_draws.back(),
              (std::vector<uintptr_t>{Face(0), Tile(0), Face(1), Face(1) + 1, Tile(1), Face(2),
                                      Tile(2)}));
    // Fading in again starts every card over.
    s_sounds.clear();
    FrameSendMsg(id, CARDSELECT_MSG_FADE_IN, nullptr, nullptr);
    Tick(id, 0.1f);
    Tick(id, 0.1f);
    Tick(id, 0.1f);
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{CARDSELECT_SOUND_FADE_IN});
}

TEST_F(UiCardSelectTest, HoverNotifiesAndSoundsExceptInTheFirstTick) {
    const uint32_t id = Carousel(2, 0b11);
    s_mouseOver = true;
    s_hitFaces = {Face(1)};
    Tick(id, 0.0f); // stage 1: notified, no sound
    auto hot = Notes(CARDSELECT_NOTIFY_HOT);
    ASSERT_EQ(hot.size(), 1u);
    EXPECT_TRUE(s_sounds.empty());
    s_hitFaces = {Face(0)};
    Tick(id, 0.0f);
    hot = Notes(CARDSELECT_NOTIFY_HOT);
    EXPECT_EQ(hot.size(), 3u); // card 0 on, card 1 off
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>{CARDSELECT_SOUND_HOT, CARDSELECT_SOUND_HOT}));
    // Off the frame nothing is hovered.
    s_mouseOver = false;
    Tick(id, 0.0f);
    EXPECT_EQ(Notes(CARDSELECT_NOTIFY_HOT).size(), 4u);
}

TEST_F(UiCardSelectTest, EdgeScrollingMovesOnlyWhileTheSpringRestsAndStaysInTheRow) {
    const uint32_t id = Carousel(6, 0b111111);
    s_mouseOver = true;
    FrameMsgMouse m{0, 0, -1.0f, 0.0f, 1, 0, 0}; // the left edge
    Send(id, FRAME_MSG_MOUSE_MOVE, &m);
    uint32_t visible = 0;
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(0)), &visible);
    EXPECT_EQ(visible, 0u); // 6 cards on 4: the first lies beyond the left end
    for (int i = 0; i < 10; ++i)
        Tick(id, 0.1f);
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(0)), &visible);
    EXPECT_EQ(visible, 1u);
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(5)), &visible);
    EXPECT_EQ(visible, 0u);
}

TEST_F(UiCardSelectTest, TheMouseIsFollowedWhereTheFrameSystemPutsIt) {
    // The carousel's frame clips its children, so the mouse reaches it in -1..1, y upward.
    const uint32_t id = Carousel(6, 0b111111);
    ASSERT_NE(FrameTestStyles(id, 0x40), 0u);
    s_mouseOver = true;
    Move(600, 450); // three quarters across, three quarters up
    Tick(id, 0.1f);
    EXPECT_NEAR(s_lastRay.x, 0.5f, 1e-4f);
    EXPECT_NEAR(s_lastRay.y, 0.5f, 1e-4f);
    // Resting in the middle scrolls nothing: 6 cards on 4, the first stays beyond the end.
    Move(400, 300);
    for (int i = 0; i < 10; ++i)
        Tick(id, 0.1f);
    EXPECT_NEAR(s_lastRay.x, 0.0f, 1e-4f);
    uint32_t visible = 7;
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(0)), &visible);
    EXPECT_EQ(visible, 0u);
    // A click casts its ray through where it was made.
    Press(0, 200, 150, 1);
    EXPECT_NEAR(s_lastRay.x, -0.5f, 1e-4f);
    EXPECT_NEAR(s_lastRay.y, -0.5f, 1e-4f);
    Release(0, 200, 150, 0);
}

// Every card stands framed by a tile of its own, placed where that card stands and drawn with
// it: with one tile for all, the frame stood where the last card was placed, on the other card
// whichever of two was chosen.
TEST_F(UiCardSelectTest, EachCardIsFramedByItsOwnTileWhereItStands) {
    const uint32_t id = Carousel(3, 0b111);
    for (uint32_t first : {0u, 2u}) {
        s_hitFaces = {Face(first)};
        Click(id, 0, 0);
        ASSERT_EQ(Selected(id), first);
        for (int i = 0; i < 6; ++i)
            Tick(id, 0.2f);
        for (uint32_t card = 0; card < 3; ++card)
            EXPECT_EQ(s_tilePlacedWith[Tile(card)], Face(card)) << card;
        Send(id, FRAME_MSG_RENDER, nullptr);
        ASSERT_FALSE(s_draws.empty());
        const std::vector<uintptr_t>& drawn = s_draws.back();
        for (uint32_t card = 0; card < 3; ++card) {
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Tile(card)), 1) << card;
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 1u), 0) << "the shared tile";
        }
        // The chosen card's face and frame stand out together.
        EXPECT_GT(s_placed[Face(first)].scale, s_placed[Face(1)].scale);
    }
}

TEST_F(UiCardSelectTest, TheSharedTileLivesWhileAnyCarouselHasCards) {
    const unsigned before = UiCardSelectCardCount();
    const uint32_t a = Carousel(2, 0b11);
    const uint32_t b = Carousel(1, 1);
    EXPECT_EQ(s_tiles, 1u);
    EXPECT_EQ(UiCardSelectCardCount(), before + 3);
    FrameSendMsg(a, CARDSELECT_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), 1u), 0);
    // Each card's own tile goes with it.
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), Tile(0)), 1);
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), Tile(1)), 1);
    FrameDestroy(b);
    EXPECT_EQ(UiCardSelectCardCount(), before);
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), 1u), 1);
    // The next card builds it again.
    const UiCardSelectAdd add{1, nullptr, Rect2f{0, 0, 1, 1}};
    FrameSendMsg(a, CARDSELECT_MSG_ADD, const_cast<UiCardSelectAdd*>(&add), nullptr);
    EXPECT_EQ(s_tiles, 2u);
    FrameDestroy(a);
}

TEST_F(UiCardSelectTest, CaptionsAreBuiltFromTheDecodedTextInTheirBoxAndColour) {
    m_params.referenceDepth = 0; // the caption box is 140 x 210 on the 800 x 600 frame
    const uint32_t id = Carousel(3, 0b011);
    Caption(id, 0, u"Warrior");
    Caption(id, 1, u"Monk", 1);
    Caption(id, 2, u"Ranger", 1);
    ASSERT_EQ(s_built.size(), 3u);
    EXPECT_EQ(s_built[0].text, u"Warrior");
    EXPECT_NEAR(s_built[0].box.x, 140.0f, 1e-2f);
    EXPECT_NEAR(s_built[0].box.y, 210.0f, 1e-2f);
    EXPECT_EQ(s_built[0].color, 0xFFFFFFFFu);
    // A vertical caption is laid out in the box turned on its side; a disabled card's is grey.
    EXPECT_NEAR(s_built[1].box.x, 210.0f, 1e-2f);
    EXPECT_NEAR(s_built[1].box.y, 140.0f, 1e-2f);
    EXPECT_EQ(s_built[2].color, 0xFFA0A0A0u);

    // Enabling or disabling a card builds its caption again in the new colour, the old
    // models going first.
    Message(id, CARDSELECT_MSG_ENABLE, 2);
    ASSERT_EQ(s_built.size(), 4u);
    EXPECT_EQ(s_built[3].color, 0xFFFFFFFFu);
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), s_built[2].model), 1);
    Message(id, CARDSELECT_MSG_DISABLE, 0);
    ASSERT_EQ(s_built.size(), 5u);
    EXPECT_EQ(s_built[4].text, u"Warrior");
    EXPECT_EQ(s_built[4].color, 0xFFA0A0A0u);

    // In text language 7 a vertical caption stands glyph under glyph, each built alone.
    s_language = 7;
    s_built.clear();
    Caption(id, 1, u"Monk", 1);
    ASSERT_EQ(s_built.size(), 4u);
    EXPECT_EQ(s_built[0].text, u"M");
    EXPECT_EQ(s_built[3].text, u"k");
    EXPECT_NEAR(s_built[3].box.x, 210.0f, 1e-2f);

    // The captions are drawn after their card's face, before its border and tile, once the
    // card shows; every model is closed with the cards.
    for (int i = 0; i < 5; ++i)
        Tick(id, 0.2f);
    Send(id, FRAME_MSG_RENDER, nullptr);
    ASSERT_FALSE(s_draws.empty());
    const std::vector<uintptr_t>& drawn = s_draws.back();
    const auto at = std::find(drawn.begin(), drawn.end(), Face(1));
    ASSERT_NE(at, drawn.end());
    ASSERT_GE(drawn.end() - at, 6);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(at[1 + k], s_built[size_t(k)].model) << k;
    EXPECT_EQ(at[5], Tile(1));
    EXPECT_EQ(s_captionPlaced.count(s_built[3].model), 1u);
    FrameSendMsg(id, CARDSELECT_MSG_CLEAR, nullptr, nullptr);
    for (const Built& b : s_built)
        EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), b.model), 1) << b.model;
}

TEST_F(UiCardSelectTest, CaptionsWaitForTheLayoutAndFollowTheCard) {
    // Before the first layout there is no caption box: the decoded text waits for it.
    m_params.referenceDepth = 0;
    m_params.visibleCards = 3; // a lone card halfway between the arc's two points
    const uint32_t id = FrameCreate(m_parent, 0, 1, UiCardSelectProc, &m_params, nullptr);
    const UiCardSelectAdd add{1, nullptr, Rect2f{0, 0, 1, 1}};
    FrameSendMsg(id, CARDSELECT_MSG_ADD, const_cast<UiCardSelectAdd*>(&add), nullptr);
    Caption(id, 0, u"Necromancer");
    EXPECT_TRUE(s_built.empty());
    FrameSetRect(id, Coord2f{0, 0}, Coord2f{800, 600});
    FrameLayoutRun();
    ASSERT_EQ(s_built.size(), 1u);
    EXPECT_EQ(s_built[0].text, u"Necromancer");

    // A lone card stands flat in the arc's middle, (0, 0, 1) here, once faded in: its caption
    // is centred on it with its foot 1/32 of the card above the bottom edge.
    for (int i = 0; i < 60; ++i)
        Tick(id, 0.1f);
    ASSERT_EQ(s_captionPlaced.count(s_built[0].model), 1u);
    const float* m = s_captionPlaced[s_built[0].model].data();
    const float half = 5.0f * 11;
    // (The card's axes are normalised with the fast reciprocal square root, a few parts in a
    // thousand short.)
    ExpectNear(Apply(m, {70 - half, 198, 0}), {-half * 0.0025f, -0.24609375f, 1.0f},
               "start of the foot", 1e-3f);
    ExpectNear(Apply(m, {70 + half, 210, 0}), {half * 0.0025f, -0.21609375f, 1.0f},
               "end of the top", 1e-3f);

    // A language change decodes every caption again and builds it anew.
    FrameMsgLanguage language{1, 0};
    IFrameBroadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
    ASSERT_EQ(s_built.size(), 2u);
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), s_built[0].model), 1);
    FrameDestroy(id);
    EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), s_built[1].model), 1);
}

TEST_F(UiCardSelectTest, TooFewVisibleCardsAreTakenAsTwo) {
    // Without parameters at all the control still comes up, empty-handed.
    const uint32_t bare = FrameCreate(m_parent, 0, 2, UiCardSelectProc, nullptr, nullptr);
    EXPECT_EQ(Selected(bare), CARDSELECT_NONE);
    FrameDestroy(bare);
    const uint32_t id = Carousel(3, 0b111, 0);
    for (int i = 0; i < 4; ++i)
        Tick(id, 0.1f);
    uint32_t visible = 7;
    FrameSendMsg(id, CARDSELECT_MSG_IS_VISIBLE, reinterpret_cast<void*>(uintptr_t(1)), &visible);
    EXPECT_EQ(visible, 1u);
}

} // namespace uicarousel_test
