// The arc of flag buttons below the compass disc: the party (henchmen) flag, heroes 1 to 3 and
// the control that removes every placed flag. It finds the button under the mouse, keeps the
// hover state, picks each button's picture and shows the buttons' tooltips; the compass frame
// turns clicks and drops into its flag mode.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "ui/game/map/compass/compass.h"

#include <cstdint>

struct FrameModel;

enum : uint32_t {
    COMPASS_BUTTONS = 4, // party, hero 1, 2, 3; heroes 4 to 7 only have hot keys
    COMPASS_TIP_CLEAR = 0,
    COMPASS_TIP_PLACED = 1,
    COMPASS_TIP_PARTY = 2,
    COMPASS_TIP_PARTY_BIT7 = 3,
    COMPASS_TIP_HERO1 = 4, // 4..6 heroes 1..3
    COMPASS_TIP_NONE = 7,
};

// Whether a flag may be given now, and whether the buttons are wanted at all.
bool CompassFlagAvailable(uint32_t flag);
bool CompassButtonsWanted();
// The button (0..3) under a point of the control's square of side `side` at the frame's
// lower-left corner, or COMPASS_FLAG_NONE; *clear when it is the clear-all control, which
// counts only while `anyPlaced`.
uint32_t CompassControlAt(Coord2f point, float side, bool anyPlaced, bool* clear);
// Pictures in the 27-image button list.
uint32_t CompassButtonImage(uint32_t button, bool available, bool hovered, bool placed,
                            uint32_t mode);
uint32_t CompassClearImage(bool anyPlaced, bool clearHover);
// A button's rectangle in the frame, and the clear-all control's.
Rect2f CompassButtonRect(uint32_t button, float side);
Rect2f CompassClearRect(float side);

class CCompassAiControl {
  public:
    explicit CCompassAiControl(uint32_t frameId = 0);
    ~CCompassAiControl();
    CCompassAiControl(const CCompassAiControl&) = delete;
    CCompassAiControl& operator=(const CCompassAiControl&) = delete;
    uint32_t FrameId() const { return m_frameId; }
    void Resize(float side);
    float Side() const { return m_side; }
    bool HitTest(Coord2f point) const;
    // The mouse moved to a point or left; true when the look changed.
    bool Hover(Coord2f point);
    bool MouseLeft();
    // What a click or drop at the point means.
    uint32_t Resolve(Coord2f point, bool* clear, bool* unavailable) const;
    // Puts the back and the buttons' pictures for the current mode on the frame's content
    // layers (only while it rebuilds them) and shows the tooltip.
    void Draw(uint32_t frameId, uint32_t mode);

    uint32_t Hovered() const { return m_hovered; }
    bool ClearHover() const { return m_clearHover; }
    uint32_t TipState() const { return m_tipState; }
    uint32_t Image(uint32_t button) const { return m_images[button]; }
    uint32_t ClearImage() const { return m_clearImage; }

  private:
    void UpdateTip(uint32_t frameId);

    uint32_t m_frameId;
    uint32_t m_hovered = COMPASS_FLAG_NONE;
    uint32_t m_tipState = COMPASS_TIP_NONE;
    bool m_clearHover = false;
    bool m_tipShown = false;
    float m_side = 0;
    uint32_t m_images[COMPASS_BUTTONS] = {0, 1, 2, 3};
    uint32_t m_clearImage = 26;
    HANDLE m_buttonImages = nullptr; // the 27 button pictures
    FrameModel* m_back = nullptr;
};

// The flag buttons of a compass frame (made on first use, gone with the frame).
CCompassAiControl* CompassAiControlOf(uint32_t frameId, bool create);
CCompassAiControl* CompassAiControlFirst();
void CompassAiControlRelease(uint32_t frameId);
