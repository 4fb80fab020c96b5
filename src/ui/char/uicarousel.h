// The card carousel: a row of selectable 3-D cards on a shallow arc in front of a fixed camera.
// Cards fade in one after another by turning up from edge-on, grow when hovered or chosen and
// scroll sideways when there are more than fit. The owner talks to it with class messages and
// hears from it through notifications.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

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

// What the carousel asks of the renderer and the sound system. The defaults build and draw
// real models; tests install recorders. Null puts the defaults back.
// Only tests install their own. The default, `s_cardGfxDefaults` in `uicarousel.cpp`, calls the
// real services.
struct UiCardSelectGfxProcs {
    HANDLE (*CreateTile)();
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
};
void UiCardSelectGfxInstall(const UiCardSelectGfxProcs* procs);
const UiCardSelectGfxProcs& UiCardSelectGfxDefaults();
// Cards alive in every carousel (the shared tile model lives while it is above 0).
unsigned UiCardSelectCardCount();
