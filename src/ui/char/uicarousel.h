// The card carousel: a row of selectable 3-D cards on a shallow arc in front of a fixed camera.
// Cards fade in one after another by turning up from edge-on, grow when hovered or chosen and
// scroll sideways when there are more than fit. The owner talks to it with class messages and
// hears from it through notifications.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>
#include <vector>

int UiCardSelectProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    CARDSELECT_MSG_ADD = 70,          // p1: const UiCardSelectAdd*
    CARDSELECT_MSG_CLEAR = 71,        //
    CARDSELECT_MSG_DISABLE = 72,      // p1: card index
    CARDSELECT_MSG_ENABLE = 73,       // p1: card index
    CARDSELECT_MSG_GET_SELECTED = 74, // p2: uint32_t* (-1 = none)
    CARDSELECT_MSG_IS_VISIBLE = 75,   // p1: card index, p2: uint32_t*
    CARDSELECT_MSG_FADE_IN = 76,      //
    CARDSELECT_MSG_SET_SELECTED = 77, // p1: card index
    CARDSELECT_MSG_SET_MATERIAL = 78, // p1: const UiCardSelectMaterial*
    CARDSELECT_MSG_SET_TEXT = 79,     // p1: const UiCardSelectText*
};

// Notifications to the parent.
enum : uint32_t {
    CARDSELECT_NOTIFY_HOT = 6,      // p1: UiCardSelectNote* {hovered, index}
    CARDSELECT_NOTIFY_SELECT = 7,   // p1: UiCardSelectNote* {keep, index}; the parent may set keep
    CARDSELECT_NOTIFY_DISABLED = 8, // p1: the index of the disabled card clicked
};

// Sounds (archive file ids).
enum : uint32_t {
    CARDSELECT_SOUND_FADE_IN = 175326,
    CARDSELECT_SOUND_HOT = 175324,
    CARDSELECT_SOUND_SELECT = 175330,
};

// Card flags.
enum : uint32_t {
    CARD_FADED_IN = 0x1,
    CARD_ENABLED = 0x2,
    CARD_HOT = 0x4,
    CARD_CHOSEN = 0x8,
    CARD_VERTICAL = 0x10,
    CARD_DRAWN = 0x20,
};

constexpr uint32_t CARDSELECT_NONE = 0xFFFFFFFFu;

// The create parameter.
struct UiCardSelectParams {
    float width, height;
    float endDepth;       // depth of the arc's two ends
    float referenceDepth; // depth of the caption plane
    float textScale;
    uint32_t visibleCards; // at least 2
};
static_assert(sizeof(UiCardSelectParams) == 24);

struct UiCardSelectAdd {
    uint32_t enabled;
    HANDLE material;
    Rect2f texRect; // u left, v top, u right, v bottom
};
struct UiCardSelectMaterial {
    uint32_t index;
    HANDLE material;
};
struct UiCardSelectText {
    uint32_t index;
    uint32_t flags; // bit 0: vertical caption
    uint32_t unused;
    const char16_t* coded;
};
struct UiCardSelectNote {
    uint32_t flag; // hovered, or keep
    uint32_t index;
};

// The arc position of card i of n with N visible cards at scroll s; a card is on the arc when
// it lies within [0, 1].
float UiCardArcPos(int32_t i, uint32_t n, uint32_t visible, float scroll);
// How far the cards may scroll either way; negative when they all fit.
float UiCardScrollLimit(uint32_t n, uint32_t visible);
// The scroll after clamping for n cards (0 when they all fit).
float UiCardClampScroll(float scroll, uint32_t n, uint32_t visible);

// The arc width and horizontal field of view for a frame of W by H and cards of height h.
struct UiCardLayout {
    float arcWidth;
    float fov;
};
UiCardLayout UiCardLayoutFor(float frameW, float frameH, float cardH);
// The visible - 1 arc points (at most maxPoints written; the count is answered).
unsigned UiCardArcPoints(const UiCardSelectParams& params, float arcWidth, Coord3f* points,
                         unsigned maxPoints);
// The Catmull-Rom spline through the points at u in [0, 1].
void UiCardArcSpline(const Coord3f* points, unsigned count, float u, Coord3f* position,
                     Coord3f* tangent);

// A card's frame on the arc: the columns of its world matrix and its turn about x.
struct UiCardPose {
    Coord3f tangent, binormal, normal, position;
    float turn; // fade * pi / 2 - pi / 2
};
UiCardPose UiCardPoseAt(const Coord3f* points, unsigned count, float u, float fade);

// The scroll target that brings the selected card into view, or the scroll itself when it is
// in view already.
float UiCardScrollIntoView(uint32_t selected, uint32_t n, uint32_t visible, float scroll);
// The card a key steps to from the selected one (CARDSELECT_NONE when no card is enabled).
// enabled[i] tells whether card i may be chosen.
uint32_t UiCardKeyStep(uint32_t key, uint32_t selected, uint32_t n, const uint8_t* enabled);
// The fade-in delay of card i of n.
float UiCardFadeDelay(uint32_t i, uint32_t n);
// Edge scrolling: the new scroll for the mouse at normalised x over t seconds.
float UiCardEdgeScroll(float scroll, float mouseX, uint32_t visible, float t);

// Captions. The caption box is the inner rect as it shows on the reference plane, in text
// units (pixels over the text scale); textScale is card units per text unit.
struct UiCardCaptionBox {
    Coord2f box;
    Coord3f textScale;
};
// False (nothing to build on) while the frame has no size, or when the caption plane lies
// behind the camera or the text scale gives no box.
bool UiCardCaptionBoxFor(const UiCardSelectParams& params, const Rect2f& inner, float fov,
                         Coord2f frameSize, UiCardCaptionBox* out);

enum UiCardCaptionKind : uint32_t {
    CARD_CAPTION_ACROSS,  // one line along the card's foot
    CARD_CAPTION_TURNED,  // a vertical caption: the line turned up the card's side
    CARD_CAPTION_STACKED, // a vertical caption in text language 7: one glyph under the other
};
// The box a caption's text is laid out in (across: the caption box; vertical: turned).
Coord2f UiCardCaptionLayoutBox(UiCardCaptionKind kind, Coord2f box);
// Where the caption models are placed, in text units, from the rect the text covers (y grows
// upward) and, stacked, the heights of all the glyphs.
Coord3f UiCardCaptionOrigin(UiCardCaptionKind kind, const Rect2f& covered, Coord2f box,
                            float glyphHeights);
// The world matrix (3 x 4, row by row) of a caption model on the card: the card's pose and
// scale, the text scale, a turned caption's quarter turn, the origin and a stacked glyph's
// drop (the heights of the glyphs above it).
void UiCardCaptionMatrix(const UiCardPose& pose, float scale, const Coord3f& textScale,
                         UiCardCaptionKind kind, const Coord3f& origin, float drop,
                         float matrix[12]);

// What the carousel asks of the renderer and the sound system. The defaults build and draw
// real models; tests install recorders. Null puts the defaults back.
// Only tests install their own. The default, `s_cardGfxDefaults` in `uicarousel.cpp`, calls the
// real services.
struct UiCardSelectGfxProcs {
    HANDLE (*CreateTile)();
    // A card's own copy of the shared tile: each card places its tile where it stands.
    HANDLE (*CopyTile)(HANDLE tile);
    HANDLE (*CreateFace)(const Rect2f& rect, HANDLE material, const Rect2f& texRect);
    HANDLE (*CreateBorder)(const Rect2f& rect);
    void (*CloseModel)(HANDLE model);
    void (*SetFaceMaterial)(HANDLE face, HANDLE material);
    // The carousel's camera for a frame of the aspect with the horizontal field of view.
    void (*Camera)(float fov, float aspect);
    // The world ray under a normalised point, with the camera set.
    void (*MouseRay)(float x, float y, Coord3f* origin, Coord3f* direction);
    // Places the card's models under its pose, scale and border scroll.
    void (*PlaceCard)(const UiCardPose& pose, float scale, float borderScroll, const Rect2f& inner,
                      HANDLE face, HANDLE border, HANDLE tile);
    // Whether the ray hits the placed face model.
    bool (*HitFace)(HANDLE face, const Coord3f& origin, const Coord3f& direction);
    void (*Draw)(const HANDLE* models, unsigned count);
    bool (*MouseOver)(uint32_t frame);
    void (*PlaySound)(uint32_t fileId);
    // A caption's text built in the frame's text style inside a box of the size (text units,
    // at the origin), each line centred, in the colour: its renderer models are appended to
    // models (closed with CloseModel) and covered receives the rect the text takes.
    void (*BuildCaption)(uint32_t frame, const char16_t* text, Coord2f box, uint32_t color,
                         std::vector<HANDLE>* models, Rect2f* covered);
    // Gives a caption model its world matrix (3 x 4, row by row).
    void (*PlaceCaption)(HANDLE model, const float matrix[12]);
    // The text language the captions are shown in.
    uint32_t (*TextLanguage)();
};
void UiCardSelectGfxInstall(const UiCardSelectGfxProcs* procs);
const UiCardSelectGfxProcs& UiCardSelectGfxDefaults();
// Cards alive in every carousel (the shared tile model lives while it is above 0).
unsigned UiCardSelectCardCount();
