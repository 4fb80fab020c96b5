/*
 * Shows one figure of a skill as an icon and a text, and computes the geometry and brightness of
 * the capture flourish. Class init loads an image list that the stat controls share; each control
 * then takes its skill and stat type at creation, and Build makes the two children and the tooltip
 * from them once. Measuring and layout work from the sizes the children report. Image, tooltip and
 * value all pass the stat type through Checked, so a bad type ends as the "none" entry everywhere.
 * The flourish functions keep no state and depend only on their arguments.
 */
#include "ui/game/skills/controls/gmctlskstat.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "const/const.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/gmskill.h"
#include "ui/root/uitip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gmctlskstat {

struct StatRow {
    uint32_t image;
    uint32_t tooltip;
};
// Indexed by stat type, so the rows must stay in the order of the GM_CTL_SKILL_STAT values: type
// 3, energy, gives image 1 and tooltip 907. Rows with tooltip 3 use the missing text.
constexpr StatRow STAT_ROWS[GM_CTL_SKILL_STAT_TYPES] = {
    {8, 3}, {4, 905}, {5, 906}, {1, 907}, {7, 73188}, {2, 910}, {3, 908}, {0, 909}, {6, 3}, {10, 3},
};

constexpr uint32_t TEXT_MISSING = 3;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TEXT_UPKEEP = 5;
constexpr uint32_t TEXT_COST = 858;
constexpr float PI = 3.14159265358979f;

// Gives an index that is valid for STAT_ROWS: 9 stays 9, while 10 or 40 is logged and becomes 0.
uint32_t Checked(uint32_t statType) {
    if (statType < GM_CTL_SKILL_STAT_TYPES)
        return statType;
    LogMsg(LOG_ERROR, "Skill stat type %u not below %u", statType, GM_CTL_SKILL_STAT_TYPES);
    return GM_CTL_SKILL_STAT_NONE;
}

const char16_t* Number(uint32_t n) {
    return TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, n, 0);
}

// Wraps the encoded number in a second text, so the number goes in as a coded string and not as a
// numeric parameter.
const char16_t* Cost(uint32_t n) {
    return TextEncode(TEXT_COST, TEXT_PARAM_CODED1, Number(n), 0);
}

constexpr float TEXT_BAND_DROP = 4.0f;
// Shared by the stat controls: created at class init and closed at class term. While it is null,
// Build creates the image child without a parameter.
HANDLE s_iconImageList = nullptr;

struct Stat : CUiCtl {
    uint32_t skill = 0;
    // Kept as passed in, possibly out of range; the lookups check it on each use.
    uint32_t statType = GM_CTL_SKILL_STAT_NONE;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

void Build(uint32_t frameId, const Stat& st) {
    const ConstSkillData* record = st.skill < SKILLS ? ConstSkillGet(st.skill) : nullptr;
    if (!record)
        LogMsg(LOG_ERROR, "Skill stat: skill %u has no record", st.skill);
    // Gives the reference something valid to bind to. No figure is read from it, since without a
    // record the value is the missing text.
    ConstSkillData none = {};
    const ConstSkillData& s = record ? *record : none;
    CtlImageListImage image = {s_iconImageList, GmCtlSkillStatImage(st.statType)};
    FrameCreate(frameId, 0x300, GM_CTL_SKILL_STAT_CHILD_IMAGE, CtlImageListProc,
                s_iconImageList ? &image : nullptr, nullptr);
    const uint32_t text =
        FrameCreate(frameId, 0x88300, GM_CTL_SKILL_STAT_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
    // Used twice: as the visible text and as the first string of the tooltip, so the two agree.
    const char16_t* value =
        record ? GmCtlSkillStatValueText(s, st.statType) : TextEncodeId(TEXT_MISSING);
    if (text) {
        FrameSetTextStyle(text, GM_CTL_SKILL_STAT_TEXT_STYLE);
        CtlTextSetCodedText(text, value);
    }
    CArray<char16_t> tip(32);
    TextBufferEncode(&tip, GmCtlSkillStatTooltipId(st.statType), TEXT_PARAM_CODED1, value, 0);
    // The size is in bytes, hence the element count times the size of char16_t.
    FrameSetTooltip(frameId, 0, UiTipTextProc, tip.Ptr(), tip.Count() * uint32_t(sizeof(char16_t)));
}

// A missing child counts as 0 x 0, so measuring and layout go on with the other one.
Coord2f ChildSize(uint32_t frameId, uint32_t code, Coord2f available) {
    const uint32_t child = FrameGetChild(frameId, code);
    return child ? FrameMeasure(child, available) : Coord2f{0, 0};
}

// The icon at the right, centred; the value text to its left, centred in a band whose top is
// a little lower.
void Place(uint32_t frameId, Coord2f size) {
    // For 60 x 20 with an icon of 16 x 16 and a text of 20 x 12, the icon goes to (44, 2) and the
    // text to (24, 2).
    const Coord2f icon = ChildSize(frameId, GM_CTL_SKILL_STAT_CHILD_IMAGE, size);
    const Coord2f text = ChildSize(frameId, GM_CTL_SKILL_STAT_CHILD_TEXT, size);
    if (const uint32_t child = FrameGetChild(frameId, GM_CTL_SKILL_STAT_CHILD_IMAGE))
        FrameSetRect(child, Coord2f{size.x - icon.x, (size.y - icon.y) * 0.5f}, icon);
    if (const uint32_t child = FrameGetChild(frameId, GM_CTL_SKILL_STAT_CHILD_TEXT)) {
        // With y growing upward, a lower band height brings the top down and moves the centred
        // text down by half of the drop.
        const float band = size.y - TEXT_BAND_DROP;
        FrameSetRect(child, Coord2f{size.x - icon.x - text.x, (band - text.y) * 0.5f}, text);
    }
}

void Stat::OnCreate(void* const* record) {
    const auto* create = record ? static_cast<const GmCtlSkillStatCreate*>(record[0]) : nullptr;
    if (create) {
        skill = create->skill;
        statType = create->statType;
    } else {
        LogMsg(LOG_ERROR, "Skill stat %u: no create parameter", FrameId());
    }
    // Runs even without a create parameter; the defaults then give the "none" icon and the missing
    // text.
    Build(FrameId(), *this);
}
void Stat::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Place(FrameId(), m->clientSize);
}

} // namespace gmctlskstat
using namespace gmctlskstat;

int SkillStatProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Keeps a second class init from replacing, and so losing, a list that is already open.
        if (!s_iconImageList) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GM_CTL_SKILL_STAT_ART, path);
            // Cells of 16 x 16 in 128 x 32 art make two rows of eight, of which the first 11 are
            // images.
            s_iconImageList = FrameImageListCreate(0, 0, 0, Coord2u{16, 16}, Coord2u{128, 32},
                                                   path, GM_CTL_SKILL_STAT_IMAGES);
        }
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_iconImageList = HandleCloseSafe(s_iconImageList);
        return 0;
    case FRAME_MSG_MEASURE:
        if (p1) {
            // The children sit side by side, so widths add up and the larger height wins: 16 x 16
            // and 20 x 12 give 36 x 16.
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            const Coord2f icon = ChildSize(hdr->frameId, GM_CTL_SKILL_STAT_CHILD_IMAGE, {m.w, m.h});
            const Coord2f text = ChildSize(hdr->frameId, GM_CTL_SKILL_STAT_CHILD_TEXT, {m.w, m.h});
            *m.result = Coord2f{icon.x + text.x, icon.y > text.y ? icon.y : text.y};
        }
        return 1;
    default:
        return UiCtlProc<Stat>(hdr, p1, p2);
    }
}

uint32_t GmCtlSkillStatImage(uint32_t statType) {
    return STAT_ROWS[Checked(statType)].image;
}

uint32_t GmCtlSkillStatTooltipId(uint32_t statType) {
    return STAT_ROWS[Checked(statType)].tooltip;
}

const char16_t* GmCtlSkillStatValueText(const ConstSkillData& s, uint32_t statType) {
    switch (Checked(statType)) {
    case GM_CTL_SKILL_STAT_ADRENALINE:
        // Divides by 25 and rounds up: 100 gives 4, 101 gives 5, and 0 stays 0.
        return Number((uint32_t(s.adrenaline) + 24) / 25);
    case GM_CTL_SKILL_STAT_FIVE:
        return Cost(5);
    case GM_CTL_SKILL_STAT_ENERGY: {
        // The last energy entry holds -1: it names no cost.
        const int32_t* energy = ConstSkillGetEnergy(s.energyIndex);
        // Both a null result and a negative entry must stop here; cast to unsigned, -1 would show
        // as 4294967295.
        if (!energy || *energy < 0) {
            LogMsg(LOG_ERROR, "Skill %u: energy index %u names no cost", s.id,
                   unsigned(s.energyIndex));
            return TextEncodeId(TEXT_MISSING);
        }
        return Number(uint32_t(*energy));
    }
    case GM_CTL_SKILL_STAT_SACRIFICE:
        return Cost(s.healthSacrifice);
    case GM_CTL_SKILL_STAT_ACTIVATION:
        return GmSkillFormatQuarters(s.activation);
    case GM_CTL_SKILL_STAT_RECHARGE:
        return Number(s.recharge);
    case GM_CTL_SKILL_STAT_UPKEEP:
        // The number is a fixed 1 and is not read from the record.
        return TextEncode(TEXT_UPKEEP, TEXT_PARAM_NUM1, 1u, 0);
    case GM_CTL_SKILL_STAT_COST_B:
        return Number(s.costB);
    default:
        return TextEncodeId(TEXT_MISSING);
    }
}

const char16_t* GmCtlSkillStatTooltip(const ConstSkillData& s, uint32_t statType) {
    return TextEncode(GmCtlSkillStatTooltipId(statType), TEXT_PARAM_CODED1,
                      GmCtlSkillStatValueText(s, statType), 0);
}

float GmCtlSkillCaptureBrightness(float t) {
    // Capped at the end only, so any time past three seconds counts as the end and gives 0.
    const float u = std::min(t / GM_CTL_SKILL_CAPTURE_SECONDS, 1.0f);
    float b = 1.0f;
    if (u <= 0.1f)
        b = u / 0.1f;
    else if (u > 0.9f)
        b = 1.0f - (u - 0.9f) / 0.1f;
    // Brings the negative ramp of a time before the start up to 0 and takes off rounding errors.
    // At 0.15 s u is 0.05 and the result 0.5, and the same at 2.85 s.
    return std::clamp(b, 0.0f, 1.0f);
}

// The three squares all end at scale 0.75. Squares 0 and 1 start at 1 and turn opposite ways, to
// 180 and -108 degrees; any other g starts at 1.5 and turns to 90. Times outside the three seconds
// hold the first or last pose.
void GmCtlSkillCaptureSquare(uint32_t g, float t, float* scale, float* angle) {
    const float u = std::clamp(t / GM_CTL_SKILL_CAPTURE_SECONDS, 0.0f, 1.0f);
    switch (g) {
    case 0:
        *scale = 1.0f - u / 4;
        *angle = u * PI;
        break;
    case 1:
        *scale = 1.0f - u / 4;
        *angle = -u * PI * 3 / 5;
        break;
    default:
        *scale = ((1.0f - u) / 2 + 0.5f) * 1.5f;
        *angle = u * PI / 2;
        break;
    }
}

void GmCtlSkillCaptureVertices(float t, float width, float height,
                               FrameModelVertex out[GM_CTL_SKILL_CAPTURE_VERTICES]) {
    // {u min, v min, u max, v max} of each square's part of the art.
    static constexpr float UV[GM_CTL_SKILL_CAPTURE_SQUARES][4] = {
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
        {0.390625f, 0.375f, 1.015625f, 1.0f},
    };
    // Counterclockwise from the lower left, with y up. The art coordinates below are derived from
    // the same signs, so a new order needs no other change there, but callers see the vertices in
    // this order.
    static constexpr float CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Multiplies corners at -1 and 1, so it is half an edge: a 50 x 50 frame gives 40, a square 80
    // wide at scale 1.
    const float side = 0.8f * (width + height) / 2;
    for (uint32_t g = 0; g < GM_CTL_SKILL_CAPTURE_SQUARES; ++g) {
        float scale = 0, angle = 0;
        GmCtlSkillCaptureSquare(g, t, &scale, &angle);
        const float k = side * scale, c = std::cos(angle), s = std::sin(angle);
        for (uint32_t i = 0; i < 4; ++i) {
            const float x = CORNERS[i][0], y = CORNERS[i][1];
            FrameModelVertex& v = out[4 * g + i];
            // Turns the corner about the origin first and then moves it to the frame's middle; the
            // other way round it would swing about the frame's corner.
            v.x = width / 2 + k * (x * c - y * s);
            v.y = height / 2 + k * (x * s + y * c);
            v.z = 0;
            v.u = UV[g][0] + (x + 1) / 2 * (UV[g][2] - UV[g][0]);
            // v runs against y, so the bottom corners take v max and the top corners v min.
            v.v = UV[g][1] + (1 - y) / 2 * (UV[g][3] - UV[g][1]);
        }
    }
}
