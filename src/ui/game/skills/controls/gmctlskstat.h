// One figure of a skill (energy, adrenaline, activation, recharge ...) as an icon of the stat
// image list and a number, and the flourish played once over a skill icon when it asks for
// attention. The figures come from the skill record; a stat type out of range or a record
// number without a text is logged and shows the missing text.
#pragma once

#include <cstdint>

struct ConstSkillData;

enum : uint32_t {
    GM_CTL_SKILL_STAT_NONE = 0,
    GM_CTL_SKILL_STAT_ADRENALINE = 1,
    GM_CTL_SKILL_STAT_FIVE = 2,
    GM_CTL_SKILL_STAT_ENERGY = 3,
    GM_CTL_SKILL_STAT_SACRIFICE = 4,
    GM_CTL_SKILL_STAT_ACTIVATION = 5,
    GM_CTL_SKILL_STAT_RECHARGE = 6,
    GM_CTL_SKILL_STAT_UPKEEP = 7,
    GM_CTL_SKILL_STAT_NONE_B = 8,
    GM_CTL_SKILL_STAT_COST_B = 9,
    GM_CTL_SKILL_STAT_TYPES = 10,
};
constexpr uint32_t GM_CTL_SKILL_STAT_ART = 9131; // 128 x 32, 11 images of 16 x 16
constexpr uint32_t GM_CTL_SKILL_STAT_IMAGES = 11;
constexpr uint32_t GM_CTL_SKILL_STAT_TEXT_STYLE = 1; // the value text's style

// The stat's image and tooltip text id; a type out of range gives the "none" entry.
uint32_t GmCtlSkillStatImage(uint32_t statType);
uint32_t GmCtlSkillStatTooltipId(uint32_t statType);
// The coded value text of a stat of a skill record (text scratch buffers).
const char16_t* GmCtlSkillStatValueText(const ConstSkillData& skill, uint32_t statType);
// The stat's tooltip: its tooltip text with the value text as the first string.
const char16_t* GmCtlSkillStatTooltip(const ConstSkillData& skill, uint32_t statType);

// The capture flourish: three squares that turn and shrink for three seconds, fading in over
// the first tenth and out over the last.
constexpr float GM_CTL_SKILL_CAPTURE_SECONDS = 3.0f;
constexpr uint32_t GM_CTL_SKILL_CAPTURE_ART = 85012;
constexpr uint32_t GM_CTL_SKILL_CAPTURE_SQUARES = 3;
// Brightness in [0, 1] at `t` seconds since the start.
float GmCtlSkillCaptureBrightness(float t);
// Square `g` at `t` seconds: its scale factor (times 0.8 and the frame's mean side) and its
// angle about the axis out of the screen.
void GmCtlSkillCaptureSquare(uint32_t g, float t, float* scale, float* angle);
// The flourish's twelve vertices at t seconds over a frame of the size: each square from
// (-1, -1) to (1, 1) scaled, turned and centred on the frame, with its part of the art.
constexpr uint32_t GM_CTL_SKILL_CAPTURE_VERTICES = 4 * GM_CTL_SKILL_CAPTURE_SQUARES;
struct FrameModelVertex;
void GmCtlSkillCaptureVertices(float t, float width, float height,
                               FrameModelVertex out[GM_CTL_SKILL_CAPTURE_VERTICES]);

// The stat control's frame class. Create parameter: GmCtlSkillStatCreate (required). Children:
// the icon and the value text; the frame's tooltip names the stat with its value.
struct GmCtlSkillStatCreate {
    uint32_t skill;
    uint32_t statType;
};
enum : uint32_t {
    GM_CTL_SKILL_STAT_CHILD_IMAGE = 0,
    GM_CTL_SKILL_STAT_CHILD_TEXT = 1,
};
struct FrameMsgHdr;
int SkillStatProc(const FrameMsgHdr* hdr, void* p1, void* p2);
