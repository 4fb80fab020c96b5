/*
 * Shows the two sides of a match next to each other, or one caption when neither side has a
 * colour, and pulses a side whose name has changed. The create parameter or a message brings
 * colours and coded texts; SetSides turns them into child text frames and asks for a new layout,
 * and OnLayout and OnMeasure place and size whatever children exist. The last usable names are
 * kept as copies, so that Set can compare them with the new ones before it overwrites them.
 */
#include "ui/game/pvp/score/scoresummary.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/constchar.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/map/compass/compassquesteffect.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace scoresummary {

constexpr uint32_t SIDE_1_STYLES = 0xA2300, SIDE_2_STYLES = 0xA8300, CAPTION_STYLES = 0xA4300;
constexpr uint32_t FLASH_STYLES = 0x20;
constexpr uint32_t SIDE_TEXT_STYLE = 10, CAPTION_TEXT_STYLE = 8, TEXT_EFFECT_OUTLINE = 8;
constexpr uint32_t CAPTION_COLOR = 0xFFFFFFFF;
constexpr float FLASH_MIN_HEIGHT = 24, FLASH_INSET = 12;
constexpr float UNLIMITED = 100000;

// A side's coded text, or null when missing or not a coded text.
const char16_t* SideText(const char16_t* text) {
    if (!text)
        return nullptr;
    if (!TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Score summary: a side's name is no coded text; not shown");
        return nullptr;
    }
    return text;
}

// Clamping keeps a large id from turning into no colour: 0x100000000 cut to 32 bits would be 0,
// which SetSide skips, while here it becomes 0xFFFFFFFF.
uint32_t SideColor(uintptr_t word) {
    // Ids beyond 32 bits clamp like every large id.
    return word > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(word);
}

void DestroyChild(uint32_t parent, uint32_t code) {
    if (const uint32_t child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

// Reuses an existing child, so an update changes the text in place; the styles count only on
// creation. Returns 0 when the frame cannot be made.
uint32_t Text(uint32_t parent, uint32_t code, uint32_t styles, uint32_t textStyle) {
    uint32_t id = FrameGetChild(parent, code);
    if (!id)
        id = FrameCreate(parent, styles, code, CtlTextProc, nullptr, nullptr);
    if (id) {
        FrameSetTextStyle(id, textStyle);
        CtlTextSetEffects(id, TEXT_EFFECT_OUTLINE);
        FrameSetMouseFlags(id, 0, ~0u);
    }
    return id;
}

float Height(uint32_t parent, uint32_t code, float width) {
    const uint32_t child = FrameGetChild(parent, code);
    return child ? FrameMeasure(child, Coord2f{width, UNLIMITED}).y : 0;
}

class CScoreSummary : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* teams = record ? static_cast<const ScoreSummaryTeams*>(record[0]) : nullptr;
        FrameSetMouseFlags(FrameId(), 0, ~0u);
        if (!teams) {
            LogMsg(LOG_ERROR, "Score summary %u: created without teams", FrameId());
            return;
        }
        Keep(*teams);
        SetSides(*teams);
    }
    // The order matters: SetSides first, because Flash needs the side's frame; then the comparison
    // with the old names; Keep last, because it overwrites them. A name missing before or after
    // the update does not flash, so a side going from A to null to B never does.
    void Set(const ScoreSummaryTeams* teams) {
        if (!teams)
            return;
        SetSides(*teams);
        if (TwoSides(*teams)) {
            const char16_t* text1 = SideText(teams->text1);
            const char16_t* text2 = SideText(teams->text2);
            if (text1 && !m_text1.empty() && m_text1 != text1)
                Flash(0);
            if (text2 && !m_text2.empty() && m_text2 != text2)
                Flash(1);
        }
        Keep(*teams);
    }
    // The sides share the row below the caption, both as high as the taller one. With a width of
    // 400, a caption of 20 and sides of 16 and 30, the sides are 200 wide, 30 high and start at y
    // 20.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        const Coord2f size = m->clientSize;
        const float caption = Height(f, SCORE_SUMMARY_CHILD_CAPTION, size.x);
        if (const uint32_t c = FrameGetChild(f, SCORE_SUMMARY_CHILD_CAPTION))
            FrameSetRect(c, Coord2f{0, 0}, Coord2f{size.x, caption});
        const float half = size.x / 2;
        const float sides = std::max(Height(f, SCORE_SUMMARY_CHILD_SIDE_1, half),
                                     Height(f, SCORE_SUMMARY_CHILD_SIDE_2, half));
        if (const uint32_t s = FrameGetChild(f, SCORE_SUMMARY_CHILD_SIDE_1))
            FrameSetRect(s, Coord2f{0, caption}, Coord2f{half, sides});
        if (const uint32_t s = FrameGetChild(f, SCORE_SUMMARY_CHILD_SIDE_2))
            FrameSetRect(s, Coord2f{half, caption}, Coord2f{half, sides});
    }
    // Must add up heights the same way as OnLayout, or the reported size would not fit the
    // children.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const uint32_t f = FrameId();
        const float half = m->w / 2;
        *m->result = Coord2f{m->w, Height(f, SCORE_SUMMARY_CHILD_CAPTION, m->w) +
                                       std::max(Height(f, SCORE_SUMMARY_CHILD_SIDE_1, half),
                                                Height(f, SCORE_SUMMARY_CHILD_SIDE_2, half))};
    }

  private:
    // One non-zero colour is enough for two sides; the side with colour 0 is still shown.
    static bool TwoSides(const ScoreSummaryTeams& t) { return t.color1 || t.color2; }

    void Keep(const ScoreSummaryTeams& t) {
        const char16_t* text1 = SideText(t.text1);
        const char16_t* text2 = SideText(t.text2);
        m_text1 = text1 ? text1 : u"";
        m_text2 = text2 ? text2 : u"";
    }

    // Going to two sides leaves an existing caption with its text, while going back to a caption
    // destroys the sides. The caption shows only the first text, and an unusable one empties it.
    void SetSides(const ScoreSummaryTeams& t) {
        const uint32_t f = FrameId();
        const char16_t* text1 = SideText(t.text1);
        if (TwoSides(t)) {
            const char16_t* text2 = SideText(t.text2);
            const uint32_t side1 =
                Text(f, SCORE_SUMMARY_CHILD_SIDE_1, SIDE_1_STYLES, SIDE_TEXT_STYLE);
            const uint32_t side2 =
                Text(f, SCORE_SUMMARY_CHILD_SIDE_2, SIDE_2_STYLES, SIDE_TEXT_STYLE);
            SetSide(side1, text1, SideColor(t.color1));
            SetSide(side2, text2, SideColor(t.color2));
        } else {
            DestroyChild(f, SCORE_SUMMARY_CHILD_SIDE_1);
            DestroyChild(f, SCORE_SUMMARY_CHILD_SIDE_2);
            if (const uint32_t caption =
                    Text(f, SCORE_SUMMARY_CHILD_CAPTION, CAPTION_STYLES, CAPTION_TEXT_STYLE)) {
                CtlTextSetCodedText(caption, text1 ? text1 : u"");
                CtlTextSetColor(caption, &CAPTION_COLOR);
            }
        }
        FrameInvalidateLayout(f);
    }

    // A null text or a colour of 0 leaves what the side already shows.
    static void SetSide(uint32_t side, const char16_t* text, uint32_t color) {
        if (!side)
            return;
        if (text)
            CtlTextSetCodedText(side, text);
        if (color) {
            const uint32_t argb = ConstColorGetTeamSecondary(color);
            CtlTextSetColor(side, &argb);
        }
    }

    void Flash(uint32_t side) {
        const uint32_t f = FrameId();
        const uint32_t text = FrameGetChild(f, SCORE_SUMMARY_CHILD_SIDE_1 + side);
        if (!text)
            return;
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(text, &pos, &size, nullptr, nullptr);
        // An earlier flash gives up its child code first, so a second change starts a new effect.
        DestroyChild(f, SCORE_SUMMARY_CHILD_FLASH_1 + side);
        // Twice the side's height, but at least 48: a side 18 high gives 48, one 40 high gives 80.
        float pulse = 2 * std::max(size.y, FLASH_MIN_HEIGHT);
        const uint32_t flash = FrameCreate(f, FLASH_STYLES, SCORE_SUMMARY_CHILD_FLASH_1 + side,
                                           CompassQuestEffectFrameProc, &pulse, nullptr);
        if (!flash)
            return;
        FrameSetMouseFlags(flash, 0, ~0u);
        // The effect frame is a single unit centred 12 in from the outer edge: for a right side at
        // x 200 and 200 wide, cx is 388 and the frame starts at 387.5.
        const float cx = side == 0 ? pos.x + FLASH_INSET : pos.x + size.x - FLASH_INSET;
        const float cy = pos.y + size.y / 2;
        FrameSetRect(flash, Coord2f{cx - 0.5f, cy - 0.5f}, Coord2f{1, 1});
    }

    std::u16string m_text1, m_text2;
};

} // namespace scoresummary

using namespace scoresummary;

int ScoreSummaryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == SCORE_SUMMARY_MSG_SET) {
        if (hdr->param && *hdr->param)
            static_cast<scoresummary::CScoreSummary*>(CUiCtl::GetInstance(hdr))
                ->Set(static_cast<const ScoreSummaryTeams*>(p1));
        return 0;
    }
    return UiCtlProc<scoresummary::CScoreSummary>(hdr, p1, p2);
}
