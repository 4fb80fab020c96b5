/*
 * Shows a row of cards on a curved arc, with scrolling, selection, fade-in and captions. The free
 * functions hold the geometry and the key and scroll rules; CUiCardSelect keeps the cards and
 * reaches the renderer, sound and mouse through the replaceable table s_cardGfx. Class messages
 * add and change cards, and caption text is decoded by request and built into models when the
 * answer arrives. In each frame OnDrawBegin advances the springs, places the models and tests the
 * mouse, and OnRender then draws the cards it marked. Notifying the parent may destroy the control
 * or its cards, so code after a notification checks again.
 */
#include "ui/char/uicarousel.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "event/frame/frametextbuild.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "spatial/spring.h"
#include "text/decode.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uiutil.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float CARD_PI = 3.1415927f;
constexpr float CARD_FOV_WIDE = 1.3089970f;
// Half of tan(CARD_FOV_WIDE / 2), that is, per unit of arc width: a width of 2 gives back the wide
// field of view.
constexpr float CARD_TAN_HALF_FOV_HALF = 0.3836635f;
// The reciprocal of tan(CARD_FOV_WIDE / 2), so at depth 0 the camera sees exactly the arc width:
// from -1 to 1 when the width is 2.
constexpr float CARD_CAMERA_DISTANCE = 1.3032253f;
constexpr float CARD_NEAR_DISTANCE = 100.0f;
constexpr float CARD_INNER_SCALE = 0.875f;
constexpr uint32_t CARD_HOTKEY_MODIFIERS = 4;
// The first two keys step backward and the last two forward; see UiCardKeyStep.
constexpr uint32_t CARD_KEY_FIRST = 28, CARD_KEY_LAST = 31;
constexpr uint32_t CARD_TEXTURE_TILE = 164307;
constexpr uint32_t CARD_TEXTURE_BORDER = 164397;
// Captions sit 1/32 of the box in from the card's edge.
constexpr float CARD_CAPTION_INSET = 0.46875f;
// The text language whose vertical captions stand glyph under glyph.
constexpr uint32_t CARD_LANGUAGE_STACKED = 7;
constexpr uint32_t CARD_CAPTION_ENABLED = 0xFFFFFFFFu;
constexpr uint32_t CARD_CAPTION_DISABLED = 0xFFA0A0A0u;

// The carousel's camera, on the renderer's current view and projection.
void CardCamera(float fov, float aspect) {
    // Overwrites the current matrices without saving them, so a caller that needs the old ones
    // must push them first. The field of view is horizontal; the height follows from the aspect,
    // so a half width of 76.7 at aspect 2 gives a half height of 38.4.
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, -CARD_CAMERA_DISTANCE}, Coord3f{0, 0, 0},
                      Coord3f{0, 1, 0});
    const float x = std::tan(fov / 2.0f) * CARD_NEAR_DISTANCE;
    const float y = x / aspect;
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, Rect2f{-x, -y, x, y}, CARD_NEAR_DISTANCE);
}

// The card's world transform on the renderer's current world matrix.
void CardWorld(const UiCardPose& pose, float scale) {
    // The pose's axes form the columns: the card's x runs along the tangent, its y along the
    // binormal and its z along the normal, with the position in the last column.
    const float row0[4] = {pose.tangent.x, pose.binormal.x, pose.normal.x, pose.position.x};
    const float row1[4] = {pose.tangent.y, pose.binormal.y, pose.normal.y, pose.position.y};
    const float row2[4] = {pose.tangent.z, pose.binormal.z, pose.normal.z, pose.position.z};
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    GrTransformRotate(GR_TRANSFORM_WORLD, pose.turn, Coord3f{1, 0, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, scale);
}

} // namespace

// Centres the group of cards on 0.5 and spaces neighbours by 1 / (visible - 1); values from 0 to 1
// lie on the arc. Three cards with 5 visible and no scroll stand at 0.25, 0.5 and 0.75. A visible
// count of 1 would divide by zero, which OnCreate prevents by raising it to 2.
float UiCardArcPos(int32_t i, uint32_t n, uint32_t visible, float scroll) {
    const float span = float(visible) - 1.0f;
    return 0.5f - 0.5f * (float(n) - 1.0f) / span + float(i) / span + scroll;
}

// The result can be negative when there are few cards: one card with 5 visible gives -0.125. Nine
// cards with 5 visible give 0.875. Callers must check the sign before using it as a range.
float UiCardScrollLimit(uint32_t n, uint32_t visible) {
    return ((float(n) - 1.0f) * 0.5f - (0.5f * float(visible) - 2.0f)) / (float(visible) - 1.0f);
}

float UiCardClampScroll(float scroll, uint32_t n, uint32_t visible) {
    // Both tests are needed. With 5 visible, 3 cards have a limit of 0.125 but fail 3 < 3 and stay
    // centred, while 4 cards may scroll by up to 0.25. The negated comparison also turns a limit
    // that is not a number into 0.
    const float limit = UiCardScrollLimit(n, visible);
    if (!(limit >= 0.0f) || !(visible - 2 < n))
        return 0.0f;
    if (scroll > limit)
        return limit;
    if (scroll < -limit)
        return -limit;
    return scroll;
}

UiCardLayout UiCardLayoutFor(float frameW, float frameH, float cardH) {
    const float a = frameW > 0.0f && frameH > 0.0f ? frameW / frameH : 1.0f;
    // The view must be at least 1.2 card heights tall. A frame of aspect 4 sees a height of 0.5 at
    // the usual width of 2; for a card 0.6 high that is less than 0.72, so the width becomes 4 *
    // 0.72 = 2.88 and the field of view widens to match.
    const float b = 1.2f * cardH;
    if (2.0f / a > b)
        return {2.0f, CARD_FOV_WIDE};
    const float width = a * b;
    return {width, 2.0f * std::atan(width * CARD_TAN_HALF_FOV_HALF)};
}

unsigned UiCardArcPoints(const UiCardSelectParams& params, float arcWidth, Coord3f* points,
                         unsigned maxPoints) {
    // There is one point fewer than visible cards, so visibleCards must be at least 2 for the arc
    // to have a point.
    const unsigned count = params.visibleCards - 1;
    // Half a card is added to the half width, so a card centred on an end point stands just
    // outside the view's edge. With a card 0.4 wide, an arc width of 2 and 4 points, x takes the
    // values -1.2, -0.6, 0.6 and 1.2.
    const float e = params.width / 2.0f + arcWidth / 2.0f;
    const float f = e * (params.referenceDepth - params.endDepth);
    for (unsigned k = 0; k < count && k < maxPoints; ++k) {
        // A single point sits in the middle of the arc.
        const float angle = count > 1 ? CARD_PI * float(k) / float(count - 1) : CARD_PI / 2.0f;
        points[k] = {-e * std::cos(angle), 0.0f, f * std::sin(angle) + params.endDepth};
    }
    return count < maxPoints ? count : maxPoints;
}

// Evaluates a Catmull-Rom curve, which passes through its points, and its derivative. With 4
// points, u = 0.5 gives b = 1.5: the segment from point 1 to point 2 at t = 0.5, shaped by points
// 0 and 3.
void UiCardArcSpline(const Coord3f* points, unsigned count, float u, Coord3f* position,
                     Coord3f* tangent) {
    ASSERTMSG(count > 0, "count > 0");
    ASSERTMSG(u >= 0.0f && u <= 1.0f, "t >= 0.0f && t <= 1.0f");
    const float b = u * float(count - 1);
    unsigned i0 = unsigned(std::floor(b));
    unsigned i1 = unsigned(std::ceil(b));
    if (i0 >= count)
        i0 = count - 1;
    if (i1 >= count)
        i1 = count - 1;
    // At the ends the missing neighbour is replaced by the end point itself. At u = 0 this makes
    // three of the four points equal and the tangent zero, a case UiCardPoseAt handles.
    const unsigned iPrev = i0 == 0 ? i0 : i0 - 1;
    const unsigned iNext = i1 + 1 == count ? i1 : i1 + 1;
    const float t = b - float(i0);
    const Coord3f& p0 = points[iPrev];
    const Coord3f& p1 = points[i0];
    const Coord3f& p2 = points[i1];
    const Coord3f& p3 = points[iNext];
    auto axis = [&](float c0, float c1, float c2, float c3, float* pos, float* tan) {
        // Coefficients of the cubic in t; the tangent is its derivative, so its length varies and
        // the caller must normalize it.
        const float a = 0.5f * (-c0 + 3.0f * c1 - 3.0f * c2 + c3);
        const float bb = c0 - 2.5f * c1 + 2.0f * c2 - 0.5f * c3;
        const float c = 0.5f * (c2 - c0);
        *pos = ((a * t + bb) * t + c) * t + c1;
        *tan = (3.0f * a * t + 2.0f * bb) * t + c;
    };
    axis(p0.x, p1.x, p2.x, p3.x, &position->x, &tangent->x);
    axis(p0.y, p1.y, p2.y, p3.y, &position->y, &tangent->y);
    axis(p0.z, p1.z, p2.z, p3.z, &position->z, &tangent->z);
}

UiCardPose UiCardPoseAt(const Coord3f* points, unsigned count, float u, float fade) {
    UiCardPose pose{};
    Coord3f tangent;
    UiCardArcSpline(points, count, u, &pose.position, &tangent);
    const float r =
        MathRecipSqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
    // Scaling a zero tangent can give a value that is not a number. The test below is written as a
    // negated >= so that such a value also takes the fallback.
    tangent = {tangent.x * r, tangent.y * r, tangent.z * r};
    // A flat arc (or a single point) gives no direction: lie along x.
    if (!(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z >= 1e-8f))
        tangent = {1.0f, 0.0f, 0.0f};
    pose.tangent = tangent;
    // Perpendicular to the tangent in the horizontal plane, so the cards stay upright along the
    // arc. A tangent of (1, 0, 0) gives the normal (0, 0, 1).
    MathNormalize3(&pose.normal, Coord3f{-tangent.z, 0.0f, tangent.x});
    MathCrossProduct(&pose.binormal, pose.normal, pose.tangent);
    // A fade of 0 tips the card a quarter turn about its own x axis, 0.5 leaves an eighth, and 1
    // stands it upright.
    pose.turn = fade * CARD_PI / 2.0f - CARD_PI / 2.0f;
    return pose;
}

// Returns a scroll that brings the selected card away from the arc's ends, or the same scroll if
// its position is already from 0.1 to 0.9. The result is not clamped here; OnDrawBegin keeps the
// moving value in range.
float UiCardScrollIntoView(uint32_t selected, uint32_t n, uint32_t visible, float scroll) {
    if (selected >= n)
        return scroll;
    int32_t first = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const float u = UiCardArcPos(int32_t(i), n, visible, scroll);
        if (u >= 0.0f && u <= 1.0f) {
            first = int32_t(i);
            break;
        }
    }
    const float us = UiCardArcPos(int32_t(selected), n, visible, scroll);
    // The selected card takes the place now held by card j. With 9 cards, 5 visible and no scroll,
    // card 2 is first at position 0 and card 6 stands at 1. Selecting 6 gives j = 4 and a scroll
    // of -0.5; selecting 2 gives j = 3 and a scroll of 0.25.
    int32_t j;
    if (us > 0.9f)
        j = int32_t(visible) + first - 3;
    else if (us < 0.1f)
        j = first + 1;
    else
        return scroll;
    return scroll - (us - UiCardArcPos(j, n, visible, scroll));
}

uint32_t UiCardKeyStep(uint32_t key, uint32_t selected, uint32_t n, const uint8_t* enabled) {
    if (n == 0 || key < CARD_KEY_FIRST || key > CARD_KEY_LAST)
        return CARDSELECT_NONE;
    const bool forward = key >= 30;
    // Without a valid selection the start is chosen so that the first step lands on card 0 going
    // forward, or on the last card going backward.
    uint32_t at = selected < n ? selected : forward ? n - 1 : 0;
    // Wraps around and tries the starting card last, so a selected card that is the only enabled
    // one returns itself.
    for (uint32_t step = 0; step < n; ++step) {
        at = forward ? (at + 1) % n : (at + n - 1) % n;
        if (enabled[at])
            return at;
    }
    return CARDSELECT_NONE;
}

// Spreads the starts of the fades evenly over half a second: of 5 cards, the middle one waits
// 0.25. A single card starts at once, which also avoids dividing by zero.
float UiCardFadeDelay(uint32_t i, uint32_t n) {
    return n > 1 ? 0.5f * float(i) / float(n - 1) : 0.0f;
}

// The speed grows with the square of the distance into the outer eighth of the frame on each side.
// With 4 visible cards the mouse at -1 scrolls by 2 per second and at -0.875 by 0.5. The left edge
// raises the scroll, which moves cards toward higher arc positions.
float UiCardEdgeScroll(float scroll, float mouseX, uint32_t visible, float t) {
    if (mouseX < -0.75f) {
        const float g = (-0.75f - mouseX) * 4.0f;
        return scroll + g * g * 8.0f / float(visible) * t;
    }
    if (mouseX > 0.75f) {
        const float g = (mouseX - 0.75f) * 4.0f;
        return scroll - g * g * 8.0f / float(visible) * t;
    }
    return scroll;
}

bool UiCardCaptionBoxFor(const UiCardSelectParams& params, const Rect2f& inner, float fov,
                         Coord2f frameSize, UiCardCaptionBox* out) {
    // On every failure the function returns false before writing to out, so the caller's old box
    // stays as it was and must be ignored.
    if (!(frameSize.x > 0.0f && frameSize.y > 0.0f))
        return false;
    // The inner rect's corners on the reference plane, through the camera onto the screen.
    Coord4f corners[3] = {{inner.x0, inner.y0, params.referenceDepth, 1.0f},
                          {inner.x1, inner.y0, params.referenceDepth, 1.0f},
                          {inner.x0, inner.y1, params.referenceDepth, 1.0f}};
    // CardCamera overwrites both matrices, so they are saved here and restored before the first
    // return that follows.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    CardCamera(fov, frameSize.x / frameSize.y);
    for (Coord4f& c : corners) {
        Coord3f p{c.x, c.y, c.z};
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
        c = {p.x, p.y, p.z, 1.0f};
    }
    GrTransformProjectPoints(3, corners);
    GrTransformPop(GR_TRANSFORM_PROJECTION);
    GrTransformPop(GR_TRANSFORM_VIEW);
    float sx[3], sy[3];
    for (int k = 0; k < 3; ++k) {
        if (!(corners[k].w > 0.0f)) // behind the camera
            return false;
        sx[k] = corners[k].x / corners[k].w;
        sy[k] = corners[k].y / corners[k].w;
    }
    // Projected coordinates span 2 units across the frame, hence the factor 0.5: a width of 0.5 in
    // a frame 800 wide is 200 pixels, or a box 100 wide at a text scale of 2.
    const float w = (sx[1] - sx[0]) * 0.5f * frameSize.x / params.textScale;
    const float h = (sy[2] - sy[0]) * 0.5f * frameSize.y / params.textScale;
    if (!(w > 0.0f && h > 0.0f && std::isfinite(w) && std::isfinite(h)))
        return false;
    out->box = {w, h};
    // Scales text units back to card units. An inner rect 0.35 wide with a box of 140 gives 0.0025
    // per unit.
    out->textScale = {(inner.x1 - inner.x0) / w, (inner.y1 - inner.y0) / h, 1.0f};
    return true;
}

// Both vertical kinds swap the sides, so a box of 140 by 200 is laid out as 200 by 140 and the
// line gets the card's height as its length.
Coord2f UiCardCaptionLayoutBox(UiCardCaptionKind kind, Coord2f box) {
    return kind == CARD_CAPTION_ACROSS ? box : Coord2f{box.y, box.x};
}

// Gives the shift, in text units, from the text's covered rect to its place on the card. For a box
// 200 high, text running across is centred in x and its y0 goes to -93.75, which is 6.25 inside
// the edge at -100.
Coord3f UiCardCaptionOrigin(UiCardCaptionKind kind, const Rect2f& covered, Coord2f box,
                            float glyphHeights) {
    const float l = covered.x0, t = covered.y0, r = covered.x1;
    switch (kind) {
    case CARD_CAPTION_TURNED:
        // Turned text runs along the card's height, so its x is measured against box.y and its y
        // against box.x.
        return {-CARD_CAPTION_INSET * box.y - l, -t - CARD_CAPTION_INSET * box.x, 0.0f};
    case CARD_CAPTION_STACKED:
        return {-(l + r) / 2.0f, glyphHeights - t - CARD_CAPTION_INSET * box.y, 0.0f};
    case CARD_CAPTION_ACROSS:
    default:
        return {-(l + r) / 2.0f, -t - CARD_CAPTION_INSET * box.y, 0.0f};
    }
}

void UiCardCaptionMatrix(const UiCardPose& pose, float scale, const Coord3f& textScale,
                         UiCardCaptionKind kind, const Coord3f& origin, float drop,
                         float matrix[12]) {
    // The world matrix serves as scratch space and is restored at the end. The order of calls
    // matters: the text scale comes before the shifts, so origin and drop are given in text units.
    GrTransformPush(GR_TRANSFORM_WORLD);
    CardWorld(pose, scale);
    GrTransformScale3(GR_TRANSFORM_WORLD, textScale);
    if (kind == CARD_CAPTION_TURNED)
        GrTransformRotate(GR_TRANSFORM_WORLD, -CARD_PI / 2.0f, Coord3f{0, 0, 1});
    GrTransformTranslate(GR_TRANSFORM_WORLD, origin);
    if (kind == CARD_CAPTION_STACKED)
        GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{0, -drop, 0});
    const GrMatrix& m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Stored row by row, three rows of four; DefaultPlaceCaption reads the rows at offsets 0, 4
    // and 8.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            matrix[r * 4 + c] = m.m[r][c];
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// ---------------------------------------------------------------------------------------------
// Renderer defaults.

namespace {

// Passed to the renderer as raw memory, so the fields must match CARD_VERTEX_FVF in order and
// size: the position, then one texture coordinate pair.
struct CardVertex {
    float x, y, z;
    float u, v;
};
constexpr uint32_t CARD_VERTEX_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

// Returns null if the texture cannot be created. The caller owns the material and must close it.
HANDLE CardMaterialOfTexture(uint32_t fileId, uint32_t texOp) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    if (!texture)
        return nullptr;
    const uint32_t layerFlags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0, 0);
    // Closed whether or not the material was made, since the handle does not leave this function.
    HandleClose(texture);
    return material;
}

// Borrows the material and closes its own geoset handle, so the caller still has to close the
// material. A null material is accepted and gives no model, which lets callers pass a failed
// creation straight on.
HANDLE CardModelOfGeometry(unsigned count, const CardVertex* vertices, unsigned indexCount,
                           const uint16_t* indices, HANDLE material) {
    if (!material)
        return nullptr;
    HANDLE geoset = GrGeosetCreate(count, CARD_VERTEX_FVF, vertices, indexCount, indices, 0);
    if (!geoset)
        return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

HANDLE DefaultCreateTile() {
    // A flat tile over the unit square; the placement stretches it over the card.
    static const CardVertex v[4] = {{-0.5f, -0.5f, 0, 0, 1},
                                    {-0.5f, 0.5f, 0, 0, 0},
                                    {0.5f, -0.5f, 0, 1, 1},
                                    {0.5f, 0.5f, 0, 1, 0}};
    static const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    HANDLE material = CardMaterialOfTexture(CARD_TEXTURE_TILE, 0);
    HANDLE model = CardModelOfGeometry(4, v, 6, idx, material);
    if (material)
        HandleClose(material);
    return model;
}

HANDLE DefaultCreateFace(const Rect2f& r, HANDLE material, const Rect2f& tex) {
    // The camera looks from negative z, so on an upright card the face at -0.005 stands in front
    // of the tile at 0, and the border at -0.015 in front of both. The lower edge takes tex.y1,
    // because texture rows run downward while y runs upward.
    const CardVertex v[4] = {{r.x0, r.y0, -0.005f, tex.x0, tex.y1},
                             {r.x0, r.y1, -0.005f, tex.x0, tex.y0},
                             {r.x1, r.y0, -0.005f, tex.x1, tex.y1},
                             {r.x1, r.y1, -0.005f, tex.x1, tex.y0}};
    static const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    return CardModelOfGeometry(4, v, 6, idx, material);
}

HANDLE DefaultCreateBorder(const Rect2f& r) {
    // Vertices 0 to 4 go round the outer edge and 5 to 9 round the inner one. The eight triangles
    // form two per side; 0, 1, 6 and 0, 6, 5 make the first side.
    static const uint16_t idx[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7,
                                     8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    constexpr float SHRINK = 0.0234375f;
    const Rect2f in{r.x0 + SHRINK, r.y0 + SHRINK, r.x1 - SHRINK, r.y1 - SHRINK};
    auto ring = [](const Rect2f& q, float* xs, float* ys) {
        // The first corner is repeated as the fifth point, so u can run on to 1 on the last side
        // instead of jumping back to 0.
        const float x[5] = {q.x0, q.x0, q.x1, q.x1, q.x0};
        const float y[5] = {q.y0, q.y1, q.y1, q.y0, q.y0};
        for (int k = 0; k < 5; ++k) {
            xs[k] = x[k];
            ys[k] = y[k];
        }
    };
    float ox[5], oy[5], ix[5], iy[5];
    ring(r, ox, oy);
    ring(in, ix, iy);
    HANDLE material = CardMaterialOfTexture(CARD_TEXTURE_BORDER, 0);
    if (!material)
        return nullptr;
    HANDLE geosets[2] = {};
    // Both geosets cover the same ring but take different halves of the texture: the first runs v
    // from 1 to 0.5, the second from 0.5 to 0.
    for (int strip = 0; strip < 2; ++strip) {
        const float vOut = strip == 0 ? 1.0f : 0.5f;
        const float vIn = strip == 0 ? 0.5f : 0.0f;
        CardVertex v[10];
        for (int k = 0; k < 5; ++k) {
            v[k] = {ox[k], oy[k], -0.015f, 0.25f * float(k), vOut};
            v[5 + k] = {ix[k], iy[k], -0.015f, 0.25f * float(k), vIn};
        }
        geosets[strip] = GrGeosetCreate(10, CARD_VERTEX_FVF, v, 24, idx, 0);
    }
    HANDLE model = nullptr;
    // The model needs both geosets. If one failed, the result is null and the loop below still
    // closes the other.
    if (geosets[0] && geosets[1]) {
        const HANDLE materials[2] = {material, material};
        model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    }
    for (HANDLE g : geosets)
        if (g)
            HandleClose(g);
    HandleClose(material);
    return model;
}

HANDLE DefaultCopyTile(HANDLE tile) {
    return tile ? GrModelDuplicate(tile) : nullptr;
}

void DefaultCloseModel(HANDLE model) {
    if (model)
        HandleClose(model);
}

void DefaultSetFaceMaterial(HANDLE face, HANDLE material) {
    if (face)
        GrModelSetMaterial(face, 0, material);
}

// Works with the renderer's current camera, so the camera must be set before this is called, as
// OnMouseDown and OnDrawBegin do.
void DefaultMouseRay(float x, float y, Coord3f* origin, Coord3f* direction) {
    *origin = GrTransformScreenToWorld(x, y, false);
    *direction = GrTransformScreenToRay(x, y);
}

void DefaultPlaceCard(const UiCardPose& pose, float scale, float borderScroll, const Rect2f& inner,
                      HANDLE face, HANDLE border, HANDLE tile) {
    CardWorld(pose, scale);
    if (face)
        GrModelSetWorldTransform(face, 0);
    if (border) {
        GrModelSetWorldTransform(border, 0);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Moves the border's texture along u, which runs round the card, so the pattern travels
        // along the frame.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-borderScroll, 0, 0});
        GrModelSetTextureTransform(border, 0);
    }
    if (tile) {
        // The tile is a unit square and has to be stretched to the card. This comes last because
        // it changes the world matrix that the face and border must get without the stretch.
        GrTransformScale3(GR_TRANSFORM_WORLD,
                          Coord3f{inner.x1 - inner.x0, inner.y1 - inner.y0, 1.0f});
        GrModelSetWorldTransform(tile, 0);
    }
}

// Tests the face where it was last placed. OnDrawBegin therefore places a card before testing it,
// and a click is tested against the placement of the latest frame.
bool DefaultHitFace(HANDLE face, const Coord3f& origin, const Coord3f& direction) {
    if (!face)
        return false;
    GrModelSetTransformRef(face);
    float distance = INFINITY;
    return GrModelIntersectRay(face, origin, direction, 0.01f, &distance, 0);
}

void DefaultDraw(const HANDLE* models, unsigned count) {
    GrModelSetTransformRefs(count, models);
    // With nothing to draw or no device, the target is not cleared either.
    if (!count || !GrDeviceIsCreated())
        return;
    const uint32_t zero = 0;
    GrDeviceClear(nullptr, 2, &zero);
    GrDeviceRenderModels(nullptr, count, models, 0);
}

bool DefaultMouseOver(uint32_t frame) {
    return FrameIsMouseOver(frame);
}

// The frame system builds the text; the carousel draws the renderer models behind it in its
// own scene.
void DefaultBuildCaption(uint32_t frame, const char16_t* text, Coord2f box, uint32_t color,
                         std::vector<HANDLE>* models, Rect2f* covered) {
    CArray<FrameModel*> built(4);
    FrameBuildText(frame, text, Rect2f{0, 0, box.x, box.y}, FRAME_TEXT_CENTER, &built, color,
                   covered);
    const FrameRendererProcs& gr = FrameRendererGet();
    // Handles are appended, so models already in the list stay. Each frame model is released here,
    // while its renderer handle passes to the card and is closed by ReleaseCaption.
    for (FrameModel* model : built) {
        if (HANDLE handle = gr.modelGrHandle(model))
            models->push_back(handle);
        gr.modelRelease(model);
    }
}

void DefaultPlaceCaption(HANDLE model, const float matrix[12]) {
    if (!model)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, matrix, matrix + 4, matrix + 8);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

const UiCardSelectGfxProcs s_cardGfxDefaults = {
    .CreateTile = DefaultCreateTile,
    .CopyTile = DefaultCopyTile,
    .CreateFace = DefaultCreateFace,
    .CreateBorder = DefaultCreateBorder,
    .CloseModel = DefaultCloseModel,
    .SetFaceMaterial = DefaultSetFaceMaterial,
    .Camera = CardCamera,
    .MouseRay = DefaultMouseRay,
    .PlaceCard = DefaultPlaceCard,
    .HitFace = DefaultHitFace,
    .Draw = DefaultDraw,
    .MouseOver = DefaultMouseOver,
    .PlaySound = UiPlaySoundFile,
    .BuildCaption = DefaultBuildCaption,
    .PlaceCaption = DefaultPlaceCaption,
    .TextLanguage = TextGetLanguage,
};
// The table in use. Handles are closed through whichever table is installed at that time, so a
// change while cards exist mixes two sets of procedures.
UiCardSelectGfxProcs s_cardGfx = s_cardGfxDefaults;

// The master tile that each card's tile is copied from, shared by all carousels. s_cardCount
// counts the cards of all carousels, and the tile is closed when it drops to zero.
HANDLE s_cardTile;
unsigned s_cardCount;

// ---------------------------------------------------------------------------------------------
// The control.

struct CardRec {
    HANDLE tile = nullptr;
    uint32_t flags = 0;
    HANDLE face = nullptr;
    Rect2f rect{};
    SpringDamper1 scale;
    float borderScroll = 0;
    HANDLE border = nullptr;
    // The undecoded text is kept so that a change of language can decode it again.
    std::u16string coded;
    std::u16string decoded;
    // Tells decoded text that is empty from text whose answer has not arrived yet.
    bool hasDecoded = false;
    SpringDamper1 fade;
    // The caption's models, each with its drop (a stacked glyph's; else 0), and where they go.
    std::vector<HANDLE> caption;
    // Runs parallel to caption: entry k belongs to model k, so both must have the same length.
    std::vector<float> captionDrops;
    UiCardCaptionKind captionKind = CARD_CAPTION_ACROSS;
    Coord3f captionOrigin{};
};

class CUiCardSelect : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnKeyDown(const FrameMsgKey* key) override;
    void OnLanguage(const FrameMsgLanguage*) override;
    void OnMouseDown(const FrameMsgMouse* mouse) override;
    void OnMouseMove(const FrameMsgMouse* mouse) override;
    void OnDrawBegin(const float* elapsed) override;
    void OnRender(const FrameMsgRender*) override;
    void OnLayout(const FrameMsgRectChanged* rect) override;
    void OnTextDecoded(const FrameMsgTextDecoded* text) override;

    int ClassMsg(uint32_t msg, void* p1, void* p2);

  private:
    uint32_t Count() const { return uint32_t(m_cards.size()); }
    bool Valid(uint32_t index, const char* what) const;
    // Uses the scroll's present value, not its target, so positions match what is on the screen
    // while the scroll is still moving.
    float ArcPos(uint32_t i) const {
        return UiCardArcPos(int32_t(i), Count(), m_params.visibleCards, m_scroll.value[0]);
    }
    bool OnArc(uint32_t i) const {
        const float u = ArcPos(i);
        return u >= 0.0f && u <= 1.0f;
    }
    void Camera() const;
    void Arc(float frameW, float frameH);
    void Select(uint32_t index, uint32_t keep);
    void ScrollIntoView();
    void DestroyCards();
    // The enabled card a key steps to from the selected one.
    uint32_t Step(uint32_t key) const;
    void DecodeCaption(uint32_t index);
    void BuildCaption(uint32_t index);
    static void ReleaseCaption(CardRec& card);
    // The frame clips its children, so the frame system gives it mouse positions in -1..1
    // with y upward; false for a position that is not a number (a frame of no size).
    static bool MousePosition(const FrameMsgMouse* mouse, Coord2f* at);

    Rect2f m_inner{};
    Rect2f m_rect{};
    std::vector<CardRec> m_cards;
    Coord2f m_frameSize{};
    float m_fov = CARD_FOV_WIDE;
    Coord2f m_mouse{};
    UiCardSelectParams m_params{};
    // Used within OnRender alone; it is a member so that its memory is reused from frame to frame.
    std::vector<HANDLE> m_drawList;
    uint32_t m_selected = CARDSELECT_NONE;
    SpringDamper1 m_scroll;
    std::vector<Coord3f> m_arc;
    // 0 until the first frame of a fade, 1 during that frame and 2 from the next. The clock starts
    // in the third frame, so the time of the first two is not counted.
    uint32_t m_fadeStage = 0;
    float m_fadeClock = 0;
    float m_arcWidth = 2.0f;
    UiCardCaptionBox m_caption{};
    bool m_captionReady = false; // laid out with a caption box
};

bool CUiCardSelect::Valid(uint32_t index, const char* what) const {
    if (index < Count())
        return true;
    LogMsg(LOG_ERROR, "Card carousel: %s of card %u, which does not exist (%u cards)", what, index,
           Count());
    return false;
}

// The layout must come first, since the points depend on the arc width. The arc has visibleCards -
// 1 points, at least one after OnCreate's correction.
void CUiCardSelect::Arc(float frameW, float frameH) {
    const UiCardLayout layout = UiCardLayoutFor(frameW, frameH, m_params.height);
    m_arcWidth = layout.arcWidth;
    m_fov = layout.fov;
    m_arc.assign(m_params.visibleCards - 1, Coord3f{});
    UiCardArcPoints(m_params, m_arcWidth, m_arc.data(), unsigned(m_arc.size()));
}

void CUiCardSelect::OnCreate(void* const* record) {
    const auto* params = static_cast<const UiCardSelectParams*>(record[0]);
    if (params)
        m_params = *params;
    else
        LogMsg(LOG_ERROR, "Card carousel: created without its parameters");
    // Missing parameters leave all fields zero, so that case ends up here too. Fewer than 2 would
    // divide by zero in UiCardArcPos and leave the arc without points.
    if (m_params.visibleCards < 2) {
        LogMsg(LOG_ERROR, "Card carousel: %u visible cards; showing 2", m_params.visibleCards);
        m_params.visibleCards = 2;
    }
    const float w = m_params.width, h = m_params.height;
    m_rect = {-w / 2, -h / 2, w / 2, h / 2};
    m_inner = {m_rect.x0 * CARD_INNER_SCALE, m_rect.y0 * CARD_INNER_SCALE,
               m_rect.x1 * CARD_INNER_SCALE, m_rect.y1 * CARD_INNER_SCALE};
    m_scroll.smoothTime = 0.5f;
    // Gives a usable arc for a square frame, so that drawing works before the first OnLayout
    // brings the real size.
    Arc(1.0f, 1.0f);
    FrameRegisterMsg(FrameId(), FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(FrameId(), FRAME_MSG_DRAW_BEGIN);
    for (uint32_t key = CARD_KEY_FIRST; key <= CARD_KEY_LAST; ++key)
        FrameRegisterHotkey(FrameId(), key, CARD_HOTKEY_MODIFIERS);
}

void CUiCardSelect::DestroyCards() {
    for (CardRec& card : m_cards) {
        ReleaseCaption(card);
        s_cardGfx.CloseModel(card.face);
        s_cardGfx.CloseModel(card.border);
        s_cardGfx.CloseModel(card.tile);
        ASSERTMSG(s_cardCount > 0, "s_cardCount > 0");
        // The last card of all carousels takes the shared master tile with it; the next add
        // creates it again.
        if (--s_cardCount == 0 && s_cardTile) {
            s_cardGfx.CloseModel(s_cardTile);
            s_cardTile = nullptr;
        }
    }
    // m_selected is left alone, so code that indexes with it must compare it with Count() first.
    m_cards.clear();
}

void CUiCardSelect::OnDestroy() {
    DestroyCards();
}

// The renderer has one current camera for everyone, so this is called before each mouse ray and
// each draw. Before the first layout the aspect falls back to 1.
void CUiCardSelect::Camera() const {
    const float aspect =
        m_frameSize.x > 0 && m_frameSize.y > 0 ? m_frameSize.x / m_frameSize.y : 1.0f;
    s_cardGfx.Camera(m_fov, aspect);
}

// Makes a card the selection and asks the parent. The parent hears of it before the card is marked
// or scrolled to, and a nonzero note.flag on return stops both. On a double click the flag already
// starts as 1, so the parent must clear it to let the rest run.
void CUiCardSelect::Select(uint32_t index, uint32_t keep) {
    s_cardGfx.PlaySound(CARDSELECT_SOUND_SELECT);
    m_selected = index;
    UiCardSelectNote note{keep, index};
    // Copied to a local because the control may be gone after the notification; no member may be
    // touched until FrameIsValid has been asked.
    const uint32_t frame = FrameId();
    FrameNotifyParent(frame, CARDSELECT_NOTIFY_SELECT, &note, nullptr);
    // The parent may have destroyed us or emptied the cards.
    if (!FrameIsValid(frame) || note.flag)
        return;
    for (CardRec& card : m_cards)
        card.flags &= ~CARD_CHOSEN;
    // Checked after the notification, since the parent may have removed cards in the meantime.
    if (index < Count())
        m_cards[index].flags |= CARD_CHOSEN;
    ScrollIntoView();
}

void CUiCardSelect::ScrollIntoView() {
    if (m_selected >= Count())
        return;
    m_scroll.target[0] =
        UiCardScrollIntoView(m_selected, Count(), m_params.visibleCards, m_scroll.value[0]);
}

uint32_t CUiCardSelect::Step(uint32_t key) const {
    std::vector<uint8_t> on(Count());
    for (uint32_t i = 0; i < Count(); ++i)
        on[i] = (m_cards[i].flags & CARD_ENABLED) != 0;
    return UiCardKeyStep(key, m_selected, Count(), on.data());
}

// Starts decoding; the answer comes to OnTextDecoded with the card's index as its value. The state
// is cleared before the request, so an answer is not wiped however early it comes. The old caption
// models stay until the new text is built.
void CUiCardSelect::DecodeCaption(uint32_t index) {
    CardRec& card = m_cards[index];
    card.decoded.clear();
    card.hasDecoded = false;
    FrameTextDecode(FrameId(), card.coded.c_str(), index);
}

void CUiCardSelect::ReleaseCaption(CardRec& card) {
    for (HANDLE model : card.caption)
        s_cardGfx.CloseModel(model);
    card.caption.clear();
    card.captionDrops.clear();
}

// Rebuilds a card's caption models from its decoded text. It runs when text arrives, when the
// layout changes and when the card is enabled or disabled, because box and colour are built into
// the models. Without a caption box or text the card is left with no caption.
void CUiCardSelect::BuildCaption(uint32_t index) {
    CardRec& card = m_cards[index];
    ReleaseCaption(card);
    if (!m_captionReady || !card.hasDecoded)
        return;
    const uint32_t color = card.flags & CARD_ENABLED ? CARD_CAPTION_ENABLED : CARD_CAPTION_DISABLED;
    UiCardCaptionKind kind = CARD_CAPTION_ACROSS;
    if (card.flags & CARD_VERTICAL)
        kind = s_cardGfx.TextLanguage() == CARD_LANGUAGE_STACKED ? CARD_CAPTION_STACKED
                                                                 : CARD_CAPTION_TURNED;
    const Coord2f box = UiCardCaptionLayoutBox(kind, m_caption.box);
    Rect2f covered{0, 0, 0, 0};
    float glyphHeights = 0;
    if (kind != CARD_CAPTION_STACKED) {
        s_cardGfx.BuildCaption(FrameId(), card.decoded.c_str(), box, color, &card.caption,
                               &covered);
    } else {
        // Each glyph alone in the same box; the caption covers all of them.
        bool first = true;
        for (char16_t c : card.decoded) {
            const char16_t glyph[2] = {c, 0};
            Rect2f rect{0, 0, 0, 0};
            const size_t before = card.caption.size();
            s_cardGfx.BuildCaption(FrameId(), glyph, box, color, &card.caption, &rect);
            // One glyph can give several models, and all of them get the height of the glyphs
            // before it. Three glyphs each 20 high get drops of 0, 20 and 40.
            card.captionDrops.resize(card.caption.size(), glyphHeights);
            // A glyph without models adds no height and must not widen the covered rect.
            if (card.caption.size() == before)
                continue;
            covered = first ? rect
                            : Rect2f{MathMin(covered.x0, rect.x0), MathMin(covered.y0, rect.y0),
                                     MathMax(covered.x1, rect.x1), MathMax(covered.y1, rect.y1)};
            first = false;
            glyphHeights += rect.y1 - rect.y0;
        }
    }
    // Captions in one piece get a drop of 0 for each model; for stacked ones the lengths already
    // match.
    card.captionDrops.resize(card.caption.size(), 0.0f);
    card.captionKind = kind;
    // Takes the box in the card's own orientation, not the swapped one, and needs the final
    // covered rect and total height.
    card.captionOrigin = UiCardCaptionOrigin(kind, covered, m_caption.box, glyphHeights);
}

int CUiCardSelect::ClassMsg(uint32_t msg, void* p1, void* p2) {
    // For some messages p1 is a card index and for others a pointer to a structure, so index has a
    // meaning only in the first group.
    const uint32_t index = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (msg) {
    case CARDSELECT_MSG_ADD: {
        const auto* add = static_cast<const UiCardSelectAdd*>(p1);
        if (!add)
            return 0;
        if (!s_cardTile)
            s_cardTile = s_cardGfx.CreateTile();
        // Counted here even if some of the models cannot be made; DestroyCards takes one off for
        // each record.
        ++s_cardCount;
        CardRec card;
        card.flags = add->enabled ? uint32_t(CARD_ENABLED) : 0u;
        card.rect = m_inner;
        card.face = s_cardGfx.CreateFace(m_inner, add->material, add->texRect);
        card.border = s_cardGfx.CreateBorder(m_inner);
        // One model holds one placement: a tile shared by every card would stand wherever the
        // last card was placed, framing that card whichever is chosen.
        card.tile = s_cardGfx.CopyTile(s_cardTile);
        card.scale = {0.1f, {1.0f}, {1.0f}, {0.0f}};
        // A new card starts fully tipped over, with value 0 and target 1. The spring stands still
        // until OnDrawBegin finds that the card's delay has passed.
        card.fade = {0.2f, {0.0f}, {1.0f}, {0.0f}};
        m_cards.push_back(std::move(card));
        return 1;
    }
    case CARDSELECT_MSG_CLEAR:
        DestroyCards();
        return 1;
    case CARDSELECT_MSG_DISABLE:
        if (!Valid(index, "disable"))
            return 0;
        // Cleared before Step, so the search for a new selection cannot return this card. If no
        // card is enabled, the selection stays where it is.
        m_cards[index].flags &= ~CARD_ENABLED;
        BuildCaption(index);
        if (index == m_selected) {
            const uint32_t next = Step(30);
            if (next != CARDSELECT_NONE)
                Select(next, 0);
        }
        return 1;
    case CARDSELECT_MSG_ENABLE:
        if (!Valid(index, "enable"))
            return 0;
        m_cards[index].flags |= CARD_ENABLED;
        BuildCaption(index);
        return 1;
    case CARDSELECT_MSG_GET_SELECTED:
        if (p2)
            *static_cast<uint32_t*>(p2) = m_selected;
        return 1;
    case CARDSELECT_MSG_IS_VISIBLE:
        if (p2)
            *static_cast<uint32_t*>(p2) = index < Count() && OnArc(index) ? 1 : 0;
        return 1;
    case CARDSELECT_MSG_FADE_IN:
        // Restarts the whole sequence. Clearing CARD_FADED_IN makes each card play its sound
        // again.
        m_fadeStage = 0;
        m_fadeClock = 0;
        for (CardRec& card : m_cards) {
            card.fade.value[0] = 0;
            card.fade.target[0] = 1;
            card.flags &= ~CARD_FADED_IN;
        }
        return 1;
    case CARDSELECT_MSG_SET_SELECTED:
        // Sets the selection silently: no sound, no notification and no change to CARD_CHOSEN. An
        // index beyond the cards is accepted and means that none is selected.
        m_selected = index;
        ScrollIntoView();
        return 1;
    case CARDSELECT_MSG_SET_MATERIAL: {
        const auto* m = static_cast<const UiCardSelectMaterial*>(p1);
        if (!m || !Valid(m->index, "material"))
            return 0;
        s_cardGfx.SetFaceMaterial(m_cards[m->index].face, m->material);
        return 1;
    }
    case CARDSELECT_MSG_SET_TEXT: {
        const auto* t = static_cast<const UiCardSelectText*>(p1);
        if (!t || !Valid(t->index, "caption"))
            return 0;
        CardRec& card = m_cards[t->index];
        card.coded = t->coded ? t->coded : u"";
        // The direction must be stored before decoding starts, since BuildCaption reads it when
        // the answer comes.
        if (t->flags & 1)
            card.flags |= CARD_VERTICAL;
        else
            card.flags &= ~CARD_VERTICAL;
        DecodeCaption(t->index);
        return 1;
    }
    default:
        return 0;
    }
}

void CUiCardSelect::OnKeyDown(const FrameMsgKey* key) {
    if (!key || m_cards.empty() || key->key < CARD_KEY_FIRST || key->key > CARD_KEY_LAST)
        return;
    const uint32_t next = Step(key->key);
    if (next != CARDSELECT_NONE)
        Select(next, 0);
}

void CUiCardSelect::OnLanguage(const FrameMsgLanguage*) {
    for (uint32_t i = 0; i < Count(); ++i)
        if (!m_cards[i].coded.empty())
            DecodeCaption(i);
}

bool CUiCardSelect::MousePosition(const FrameMsgMouse* mouse, Coord2f* at) {
    if (!mouse || !std::isfinite(mouse->x) || !std::isfinite(mouse->y))
        return false;
    *at = {mouse->x, mouse->y};
    return true;
}

// Just remembers the position. Hovering is worked out in OnDrawBegin, because cards can also move
// under a mouse that stands still. An unusable position leaves the last one in place.
void CUiCardSelect::OnMouseMove(const FrameMsgMouse* mouse) {
    MousePosition(mouse, &m_mouse);
}

void CUiCardSelect::OnMouseDown(const FrameMsgMouse* mouse) {
    Coord2f at;
    if (!MousePosition(mouse, &at))
        return;
    Camera();
    Coord3f origin, direction;
    s_cardGfx.MouseRay(at.x, at.y, &origin, &direction);
    for (uint32_t i = 0; i < Count(); ++i) {
        // Cards are tried in index order and the first one hit takes the click, even if it is
        // disabled.
        if (!OnArc(i) || !s_cardGfx.HitFace(m_cards[i].face, origin, direction))
            continue;
        if (m_cards[i].flags & CARD_ENABLED)
            Select(i, mouse->doubleClick & 1);
        else
            FrameNotifyParent(FrameId(), CARDSELECT_NOTIFY_DISABLED,
                              reinterpret_cast<void*>(uintptr_t(i)), nullptr);
        // Leaves at once, because either notification may have destroyed the control or its cards.
        return;
    }
}

// Advances one frame: fades first, then the scroll and its limits, then each card on the arc. The
// scroll must be final before the cards are placed, since their arc positions depend on it.
void CUiCardSelect::OnDrawBegin(const float* elapsed) {
    const float t = elapsed ? *elapsed : 0.0f;
    if (m_fadeStage == 0)
        m_fadeStage = 1;
    else if (m_fadeStage == 1)
        m_fadeStage = 2;
    else
        m_fadeClock += t;
    for (uint32_t i = 0; i < Count(); ++i) {
        CardRec& card = m_cards[i];
        // The comparison is strict, so even card 0 with its delay of 0 waits until the clock has
        // started.
        if (m_fadeClock - UiCardFadeDelay(i, Count()) > 0.0f) {
            card.fade.Update(t);
            if (!(card.flags & CARD_FADED_IN)) {
                card.flags |= CARD_FADED_IN;
                s_cardGfx.PlaySound(CARDSELECT_SOUND_FADE_IN);
            }
        }
    }
    Camera();
    Coord3f origin, direction;
    s_cardGfx.MouseRay(m_mouse.x, m_mouse.y, &origin, &direction);
    m_scroll.Update(t);
    const uint32_t frame = FrameId();
    const bool over = s_cardGfx.MouseOver(frame);
    // The mouse at an edge scrolls once the spring has settled, so it does not work against a
    // scroll toward a selected card. Value and target are set together, which leaves the spring
    // nothing to pull back.
    if (over && std::fabs(m_scroll.value[0] - m_scroll.target[0]) < 0.001f) {
        const float s = UiCardEdgeScroll(m_scroll.value[0], m_mouse.x, m_params.visibleCards, t);
        m_scroll.value[0] = m_scroll.target[0] = s;
    }
    const float limit = UiCardScrollLimit(Count(), m_params.visibleCards);
    if (limit >= 0.0f && m_params.visibleCards - 2 < Count()) {
        // The target is replaced along with the value; otherwise the spring would pull past the
        // limit again in the next frame.
        if (m_scroll.value[0] > limit || m_scroll.value[0] < -limit)
            m_scroll.value[0] = m_scroll.target[0] =
                UiCardClampScroll(m_scroll.value[0], Count(), m_params.visibleCards);
    } else {
        m_scroll.value[0] = m_scroll.target[0] = 0.0f;
    }
    for (uint32_t i = 0; i < Count(); ++i) {
        CardRec& card = m_cards[i];
        if (!OnArc(i)) {
            // A card off the arc is neither placed nor updated, so its size and hot state stay as
            // they were until it returns.
            card.flags &= ~CARD_DRAWN;
            continue;
        }
        const float fade = card.fade.value[0];
        if (fade > 0.0f)
            card.flags |= CARD_DRAWN;
        else
            card.flags &= ~CARD_DRAWN;
        card.scale.target[0] = card.flags & CARD_CHOSEN ? 1.2f
                               : card.flags & CARD_HOT  ? 1.1f
                                                        : 1.0f;
        card.scale.Update(t);
        // A full turn of the border takes two seconds; the remainder keeps the offset below 1.
        card.borderScroll = std::fmod(card.borderScroll + 0.5f * t, 1.0f);
        const UiCardPose pose = UiCardPoseAt(m_arc.data(), unsigned(m_arc.size()), ArcPos(i), fade);
        // Must come before HitFace below, which tests the face where it has been placed.
        s_cardGfx.PlaceCard(pose, card.scale.value[0], card.borderScroll, card.rect, card.face,
                            card.border, card.tile);
        for (size_t k = 0; k < card.caption.size(); ++k) {
            float matrix[12];
            UiCardCaptionMatrix(pose, card.scale.value[0], m_caption.textScale, card.captionKind,
                                card.captionOrigin, card.captionDrops[k], matrix);
            s_cardGfx.PlaceCaption(card.caption[k], matrix);
        }
        const bool hovered = s_cardGfx.HitFace(card.face, origin, direction) && over;
        // The selected card counts as hot even without the mouse, so note.flag tells the parent
        // whether the mouse is really over it. A notification goes out when hot changes, not when
        // the hovering alone does.
        const bool hot = hovered || i == m_selected;
        if (hot != ((card.flags & CARD_HOT) != 0)) {
            card.flags ^= CARD_HOT;
            UiCardSelectNote note{hovered ? 1u : 0u, i};
            // The card reference may dangle after this call, so the code below uses the index and
            // the saved frame id instead.
            FrameNotifyParent(frame, CARDSELECT_NOTIFY_HOT, &note, nullptr);
            if (!FrameIsValid(frame))
                return;
            // Silent in the first frame of a fade, when a selected card becomes hot without anyone
            // moving the mouse.
            if (m_fadeStage != 1)
                s_cardGfx.PlaySound(CARDSELECT_SOUND_HOT);
            // The parent may have changed the cards while it heard of this one.
            if (i >= Count())
                return;
        }
    }
}

void CUiCardSelect::OnRender(const FrameMsgRender*) {
    m_drawList.clear();
    for (uint32_t i = 0; i < Count(); ++i) {
        const CardRec& card = m_cards[i];
        if (!(card.flags & CARD_DRAWN))
            continue;
        if (card.face)
            m_drawList.push_back(card.face);
        for (HANDLE model : card.caption)
            if (model)
                m_drawList.push_back(model);
        // Each card has a border model, but it is shown for the selected card alone.
        if (i == m_selected && card.border)
            m_drawList.push_back(card.border);
        if (card.tile)
            m_drawList.push_back(card.tile);
    }
    Camera();
    s_cardGfx.Draw(m_drawList.data(), unsigned(m_drawList.size()));
    m_drawList.clear();
}

void CUiCardSelect::OnLayout(const FrameMsgRectChanged* rect) {
    if (!rect)
        return;
    m_frameSize = rect->clientSize;
    // Must run before the caption box is computed, because it sets m_fov.
    Arc(m_frameSize.x, m_frameSize.y);
    // If no box can be computed, the BuildCaption calls below remove the old captions instead of
    // keeping models of the wrong size.
    m_captionReady = UiCardCaptionBoxFor(m_params, m_inner, m_fov, m_frameSize, &m_caption);
    for (uint32_t i = 0; i < Count(); ++i)
        if (m_cards[i].hasDecoded)
            BuildCaption(i);
}

void CUiCardSelect::OnTextDecoded(const FrameMsgTextDecoded* text) {
    // An answer can arrive after the cards were cleared, so its index is checked again.
    if (!text || text->value >= Count())
        return;
    CardRec& card = m_cards[text->value];
    card.decoded = text->text ? text->text : u"";
    card.hasDecoded = true;
    BuildCaption(text->value);
}

} // namespace

int UiCardSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        // Adds the clipping style that MousePosition relies on for coordinates from -1 to 1.
        if (q && q->styles)
            *q->styles |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    }
    // Relies on the class messages having consecutive numbers from ADD to SET_TEXT; one outside
    // that range would not reach ClassMsg.
    if (hdr->msgId >= CARDSELECT_MSG_ADD && hdr->msgId <= CARDSELECT_MSG_SET_TEXT) {
        if (!hdr->param || !*hdr->param)
            return 0;
        return static_cast<CUiCardSelect*>(CUiCtl::GetInstance(hdr))->ClassMsg(hdr->msgId, p1, p2);
    }
    return UiCtlProc<CUiCardSelect>(hdr, p1, p2);
}

// The table is copied, so the caller's structure need not outlive the call. Null puts the defaults
// back.
void UiCardSelectGfxInstall(const UiCardSelectGfxProcs* procs) {
    s_cardGfx = procs ? *procs : s_cardGfxDefaults;
}

const UiCardSelectGfxProcs& UiCardSelectGfxDefaults() {
    return s_cardGfxDefaults;
}

// Covers the cards of all carousels together, not of one control.
unsigned UiCardSelectCardCount() {
    return s_cardCount;
}
