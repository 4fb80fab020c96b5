/*
 * Runs the arc of flag buttons and the clear control along the lower rim of the compass: what a
 * point hits, which picture each control shows, and the tooltip of the hovered one. Hover and
 * MouseLeft change only the hover state; Draw turns that state, the placed flags and the mode into
 * pictures, then updates the tooltip. Resolve makes the same arc test without touching the hover.
 * Resize has to supply the side first, since hits and rectangles scale with it.
 */
#include "ui/game/map/compass/compassaicontrol.h"

#include "base/rtl/array.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "ui/game/map/compass/compass.h"
#include "ui/game/map/compass/compasscanvas.h"
#include "ui/game/map/compass/compassgr.h"
#include "ui/game/map/compass/compassint.h"
#include "ui/root/uitip.h"

#include <cmath>

namespace compassaicontrol {

// Fractions of the square's side, squared so that distances compare without a root. A side of 200
// puts the ring between 71.875 and 96.875 from the middle.
constexpr float RING_INNER_SQ = 0.129150390625f; // 0.359375²
constexpr float RING_OUTER_SQ = 0.234619140625f; // 0.484375²
// Where each control starts and ends along the arc (q = a / |(a, b)|, open intervals).
constexpr float ARC_EDGES[COMPASS_BUTTONS + 2] = {-0.520667f, -0.251113f, 0.0528229f,
                                                  0.337979f,  0.619561f,  0.887481f};
// Tooltip texts by tip state; the heroes' take the hero's name.
constexpr uint32_t TIP_TEXTS[COMPASS_TIP_HERO1] = {24, 51741, 50495, 51766};
constexpr uint32_t TEXT_HERO = 50496;
constexpr uint32_t ANCHOR_LOWER_LEFT = 3, ANCHOR_LOWER_RIGHT = 5;
constexpr uint32_t CORNER_TOP_RIGHT = 12, CORNER_TOP_LEFT = 10;
constexpr uint32_t BACK_ART = 256680;
constexpr unsigned BACK_LAYER = 4, BUTTON_LAYER = 5, CLEAR_LAYER = 2;
// The back's texture coordinates run -1..1 across the square; this maps them onto the art.
constexpr float BACK_TEX_ROWS[12] = {1, 0, 0, 0.5f, 0, -1, 0, 0.5f, 0, 0, 1, 0};

CCompassPerFrame<CCompassAiControl> s_controls;

bool AnyPlaced(uint32_t count) {
    for (uint32_t n = 0; n < count; ++n)
        if (CompassFlagPlaced(n))
            return true;
    return false;
}

} // namespace compassaicontrol

using namespace compassaicontrol;

// Hero flag n needs at least n heroes: with two heroes, flags 1 and 2 are available and 3 is not.
// The party flag needs one hero or other helpers.
bool CompassFlagAvailable(uint32_t flag) {
    const CompassIntProcs& s = CompassInt();
    if (flag >= COMPASS_FLAG_NONE || s.inOutpost())
        return false;
    const uint32_t heroes = s.heroCount();
    if (flag > 0)
        return heroes >= flag;
    return heroes > 0 || s.partyHasHelpers();
}

// The party flag stands for all of them: any available hero flag implies a hero, which makes the
// party flag available too.
bool CompassButtonsWanted() {
    return CompassFlagAvailable(COMPASS_FLAG_PARTY);
}

// Example: side 256 and point (128, 20) give a = 0, b = -0.421875 and sq of about 0.178, inside
// the ring; q = 0 then falls between -0.251 and 0.053, which is button 1.
uint32_t CompassControlAt(Coord2f point, float side, bool anyPlaced, bool* clear) {
    *clear = false;
    // Written as negations so that a NaN side is refused as well.
    if (!(side > 0) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return COMPASS_FLAG_NONE;
    const float a = point.x / side - 0.5f, b = point.y / side - 0.5f;
    const float sq = a * a + b * b;
    if (!(b < 0) || !(sq > RING_INNER_SQ) || !(sq < RING_OUTER_SQ))
        return COMPASS_FLAG_NONE;
    // The cosine of the point's angle. In the lower half it names one direction only, and the
    // inner radius keeps the divisor above zero.
    const float q = a / std::sqrt(sq);
    for (uint32_t i = 0; i < COMPASS_BUTTONS; ++i)
        if (q > ARC_EDGES[i] && q < ARC_EDGES[i + 1])
            return i;
    if (anyPlaced && q > ARC_EDGES[COMPASS_BUTTONS] && q < ARC_EDGES[COMPASS_BUTTONS + 1])
        *clear = true;
    return COMPASS_FLAG_NONE;
}

// The order of the tests is the priority: unavailable, hovered, chosen, placed. Button 2 gives 22
// when unavailable, 14 when hovered and placed, and 18 when chosen but not hovered.
uint32_t CompassButtonImage(uint32_t i, bool available, bool hovered, bool placed, uint32_t mode) {
    if (!available)
        return i + 20;
    if (hovered)
        return placed || i == mode ? i + 12 : i + 4;
    if (i == mode)
        return i + 16;
    return placed ? i + 8 : i;
}

uint32_t CompassClearImage(bool anyPlaced, bool clearHover) {
    if (clearHover)
        return 25;
    return anyPlaced ? 24 : 26;
}

// Pictures are 64 units wide but only 32 apart on a 256 grid, so neighbours overlap by half. Hits
// therefore go by the arc, not by these rectangles.
Rect2f CompassButtonRect(uint32_t button, float side) {
    const float g = side / 256;
    return Rect2f{(53 + 32 * float(button)) * g, -g, (117 + 32 * float(button)) * g, 63 * g};
}

Rect2f CompassClearRect(float side) {
    const float g = side / 256;
    return Rect2f{165 * g, 14 * g, 229 * g, 78 * g};
}

CCompassAiControl::CCompassAiControl(uint32_t frameId) : m_frameId(frameId) {
    // The compass frame's button pictures.
    const CompassImages lists = CompassImagesOf(frameId);
    if (lists.flags)
        HandleClose(lists.flags);
    // Both lists arrive as duplicates this object must close: the unused flag icons at once, this
    // one in the destructor. It may be null, and Draw then skips the pictures.
    m_buttonImages = lists.buttons;
    HANDLE back = CompassMaterial(BACK_ART, 16, 7, 0x980, 992, 15);
    m_back = CompassQuadModel(Rect2f{0, 0, 1, 1}, Coord2f{-1, 1}, Coord2f{1, -1}, back);
    CompassReleaseMaterial(&back);
    CompassSetTexXform(m_back, 0, CompassXform().Rows(BACK_TEX_ROWS).Scale(0.5f));
}

CCompassAiControl::~CCompassAiControl() {
    CompassReleaseModel(&m_back);
    if (m_buttonImages)
        HandleClose(m_buttonImages);
}

void CCompassAiControl::Resize(float side) {
    m_side = side;
    CompassSetWorld(m_back, CompassXform().Scale(side));
}

// While something is hovered every point counts as a hit; otherwise the whole lower half of the
// ring does, gaps between buttons included.
bool CCompassAiControl::HitTest(Coord2f point) const {
    if (m_hovered != COMPASS_FLAG_NONE || m_clearHover)
        return true;
    if (!(m_side > 0))
        return false;
    const float a = point.x / m_side - 0.5f, b = point.y / m_side - 0.5f;
    const float sq = a * a + b * b;
    return b < 0 && sq > RING_INNER_SQ && sq < RING_OUTER_SQ;
}

// Returns true only when the hover changed. Over an unavailable button the earlier hover stays.
bool CCompassAiControl::Hover(Coord2f point) {
    bool clear = false;
    const uint32_t c = CompassControlAt(point, m_side, AnyPlaced(COMPASS_FLAG_NONE), &clear);
    if (c != COMPASS_FLAG_NONE && !CompassFlagAvailable(c))
        return false;
    if (c == m_hovered && clear == m_clearHover)
        return false;
    m_hovered = c;
    m_clearHover = clear;
    return true;
}

bool CCompassAiControl::MouseLeft() {
    m_hovered = COMPASS_FLAG_NONE;
    m_clearHover = false;
    return true;
}

// An unavailable button still returns its number, so the caller can tell it from empty space.
uint32_t CCompassAiControl::Resolve(Coord2f point, bool* clear, bool* unavailable) const {
    const uint32_t c = CompassControlAt(point, m_side, AnyPlaced(COMPASS_FLAG_NONE), clear);
    *unavailable = c != COMPASS_FLAG_NONE && !CompassFlagAvailable(c);
    return c;
}

void CCompassAiControl::Draw(uint32_t frameId, uint32_t mode) {
    for (uint32_t i = 0; i < COMPASS_BUTTONS; ++i)
        m_images[i] = CompassButtonImage(i, CompassFlagAvailable(i), i == m_hovered,
                                         CompassFlagPlaced(i), mode);
    // The picture counts the flags with buttons; the hit test counts all eight.
    m_clearImage = CompassClearImage(AnyPlaced(COMPASS_BUTTONS), m_clearHover);
    CompassDrawModel(frameId, m_back, BACK_LAYER);
    if (m_buttonImages) {
        for (uint32_t i = 0; i < COMPASS_BUTTONS; ++i)
            FrameSetLayerImage(frameId, CompassButtonRect(i, m_side), m_buttonImages, m_images[i],
                               BUTTON_LAYER, nullptr);
        FrameSetLayerImage(frameId, CompassClearRect(m_side), m_buttonImages, m_clearImage,
                           CLEAR_LAYER, nullptr);
    }
    UpdateTip(frameId);
}

void CCompassAiControl::UpdateTip(uint32_t frameId) {
    uint32_t state = COMPASS_TIP_NONE;
    if (m_clearHover) {
        state = COMPASS_TIP_CLEAR;
    } else if (m_hovered < COMPASS_BUTTONS) {
        if (CompassFlagPlaced(m_hovered))
            state = COMPASS_TIP_PLACED;
        else if (m_hovered == 0)
            state = CompassInt().partyStateBit7() ? COMPASS_TIP_PARTY_BIT7 : COMPASS_TIP_PARTY;
        else
            state = COMPASS_TIP_HERO1 + m_hovered - 1;
    } else {
        // Only our own tip goes: the compass shows marker tips on the same frame.
        if (m_tipShown)
            FrameClearTooltip(frameId);
        m_tipShown = false;
        return;
    }
    // Draw comes here each time, so an unchanged tip is not set again. m_tipShown is needed too,
    // because m_tipState keeps its old value after the tip is cleared.
    if (state == m_tipState && m_tipShown)
        return;
    m_tipState = state;
    CArray<char16_t> text(32);
    if (state < COMPASS_TIP_HERO1) {
        TextBufferEncodeId(&text, TIP_TEXTS[state]);
    } else {
        uint32_t agent = 0;
        AgentPoint flag{};
        const char16_t* name = nullptr;
        if (CompassInt().hero(state - COMPASS_TIP_HERO1, &agent, &flag))
            name = CompassInt().agentName(agent);
        // The name is embedded in another coded text, so it has to be valid; without a usable name
        // the text goes out with no parameter.
        if (name && TextValidateCoded(name))
            TextBufferEncode(&text, TEXT_HERO, TEXT_PARAM_CODED1, name, 0);
        else
            TextBufferEncodeId(&text, TEXT_HERO);
    }
    FrameSetTooltip(frameId, 0, UiTipTextProc, text.Ptr(),
                    text.Count() * uint32_t(sizeof(char16_t)));
    m_tipShown = true;
    // The tooltip's side depends on where the frame's left edge stands: on a screen 1024 wide the
    // switch is at x = 256. The offsets scale with the compass; a side of 200 gives 50 and 20.
    const float x = FrameConvertPoint(frameId, Coord2f{0, 0}, 0).x;
    if (x > FrameGetScreenSize().x * 0.25f)
        FrameSetTooltipPlacement(frameId, ANCHOR_LOWER_LEFT, CORNER_TOP_RIGHT,
                                 Coord2f{0.25f * m_side, 0.1f * m_side});
    else
        FrameSetTooltipPlacement(frameId, ANCHOR_LOWER_RIGHT, CORNER_TOP_LEFT,
                                 Coord2f{-0.25f * m_side, 0.1f * m_side});
}

CCompassAiControl* CompassAiControlOf(uint32_t frameId, bool create) {
    return s_controls.Of(frameId, create);
}

CCompassAiControl* CompassAiControlFirst() {
    return s_controls.First();
}

void CompassAiControlRelease(uint32_t frameId) {
    s_controls.Release(frameId);
}
