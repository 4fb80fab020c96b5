// Floating texts over agents: short coded texts that rise and end, signed numbers drawn from a
// digit texture (optionally with a skill icon or a label) that grow, rise and fade along a
// spline, and model texts that do the same. New ones are nudged sideways off the others.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

// UiMsgAgentFloatNumber::iconMode.
enum : uint32_t {
    AT_ICON_MODE_DRAW = 1,
    AT_ICON_MODE_LABEL = 2,
};

constexpr unsigned FLOATER_CHARACTERS = 12;
constexpr unsigned FLOATER_SPLINES = 3;
constexpr unsigned AT_NUMBER_MAX_CHARS = 6;
constexpr unsigned AT_NUMBER_MATERIALS = 5;

// Made from the agent views' notices as the game screen passes them on: a text from a
// UiMsgAgentFloatText, a number from a UiMsgAgentFloatNumber, a model text from a
// UiMsgAgentFloatModel (agentview/avapi.h).
int AtFloatProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AtNumberProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int AtModelTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// ---- Pure steps ----

struct AtCurveKey {
    float time, value;
};
struct AtCurve {
    const AtCurveKey* keys;
    unsigned count;
    bool smooth;
};
float AtCurveEval(const AtCurve& curve, float t);
// The scale, opacity and y-offset curves of a spline, and its duration.
const AtCurve* AtSplineCurves(unsigned spline); // three curves
float AtSplineDuration(unsigned spline);
// The glyphs of a number from left to right; returns their count (1..6).
unsigned AtNumberGlyphs(int32_t value, uint8_t glyphs[AT_NUMBER_MAX_CHARS]);
// The number's quads, four vertices each (position and one texture coordinate set); returns
// the character count.
unsigned AtNumberQuads(int32_t value, FrameModelVertex* out);
// The number material for a kind and value; the source matters only for kind 0 at or below 0.
unsigned AtNumberMaterial(int32_t kind, int32_t value, bool friendlySource);
// The base scale of a model float.
float AtFloatBaseScale(float fontScale, uint32_t sizePreference, bool agentValid, float distance2);
// The travel (units) and speed (units per second) of a floating text kind (0 fast, 1 slow).
void AtFloatMotion(uint32_t floaterKind, float* travel, float* speed);
// Moves rect sideways by its width until it overlaps none of others; returns the signed total.
float AtNudgeRect(Rect2f* rect, const Rect2f* const* others, unsigned count, bool left);

void AtFloatInit();
void AtFloatShutdown();
// The live floating texts of all kinds.
unsigned AtFloatCount();
