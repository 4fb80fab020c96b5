// The smaller per-frame duties of a character view: the voice and the lip sync that moves the
// mouth with it, footsteps (sound, splash and footprint), the health bar and selection pointer
// over the head, the shadow and the model's step, the weapon trail of an attack and extra
// sequence layers on the body.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "sound/snd.h"

#include <cstdint>

namespace IAgentView {
class CCharView;
}

constexpr uint32_t AV_CHAR_LIP_SYNC_SEQUENCE = 0x339EC012;
constexpr uint32_t AV_CHAR_BAR_VERTICES = 16;
constexpr uint32_t AV_CHAR_BAR_INDICES = 24;
constexpr float AV_CHAR_BAR_HEIGHT = 16.0f;
constexpr float AV_CHAR_POINTER_HEIGHT = 29.0f;
constexpr float AV_CHAR_POINTER_BOB = 2.5f;
constexpr float AV_CHAR_BAR_HIGHLIGHT_SCALE = 2.25f;
constexpr float AV_CHAR_POINTER_SCALE = 1.5f;
// Voice flags.
enum : uint32_t {
    AV_CHAR_VOICE_DROPPED = 0x40,
    AV_CHAR_VOICE_PLAYER = 0x2000,
    AV_CHAR_VOICE_LIP_SYNC = 0x10000,
};

// ---- Decisions, apart from the services they read ----

// One vertex of the bar: position and two texture coordinates.
struct AvCharBarVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};
// The bar's four quads (left cap, filled middle, right end of the filled part, empty rest) for
// a fraction in [0, 1].
void AvCharBarBuild(float fraction, bool highlighted, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]);
// The rows of an overhead model's world transform: facing the camera's horizontal direction
// (cx, cy), `height` units above the head point.
void AvCharOverheadRows(float cx, float cy, const Coord3f& head, float height, float rows[3][4]);
// How high above the head point the pointer floats at the bob phase.
float AvCharPointerHeight(float phase);
// Whether a shadow is cast: a model file without the no-shadow flag, drawn last frame, nearer
// than the shadow distance of the quality, and not under the special status.
bool AvCharShadowWanted(uint32_t modelFlags, uint32_t drawCount, float distance, uint32_t status,
                        bool highQuality);
// Water gives no water footsteps in this mission.
constexpr uint32_t AV_CHAR_DRY_WATER_MISSION = 677;
// The surface kind under a footstep: wading (in water outside that mission), else the map's.
uint32_t AvCharFootstepSurface(bool wading, bool deep, uint32_t mapSurface, uint32_t plane);
// The splash ghost's model file of a surface kind; 0 for none.
uint32_t AvCharSplashFile(uint32_t surface);

// ---- The view's duties ----

// The bar material and the pointer model shared by every view.
bool AvCharCreateArt();
void AvCharReleaseArt();
bool AvCharCreateBar(IAgentView::CCharView* view);
// The bar and the pointer take the name colour.
void AvCharColourOverhead(IAgentView::CCharView* view);
void AvCharBuildBar(IAgentView::CCharView* view);
void AvCharDrawBar(IAgentView::CCharView* view, const Coord3f& head, CArray<HANDLE>* models);
// The voice follows the character; the mouth follows the voice.
void AvCharVoiceAndLipSync(IAgentView::CCharView* view);
void AvCharPlayVoice(IAgentView::CCharView* view, const char16_t* path, uint32_t flags);
void AvCharStartLipSync(IAgentView::CCharView* view, HSound sound);
void AvCharStopLipSync(IAgentView::CCharView* view);
void AvCharFootstep(IAgentView::CCharView* view, uint32_t foot);
// `dt` is already scaled by the view's animation speed.
void AvCharStepShadowAndModel(IAgentView::CCharView* view, bool cull, float dt,
                              CArray<HANDLE>* models);
void AvCharStartTrail(IAgentView::CCharView* view, uint32_t streakClass, float seconds);
void AvCharPlayLayer(IAgentView::CCharView* view, uint32_t sequence, bool hold);
void AvCharStopLayer(IAgentView::CCharView* view, uint32_t sequence);
void AvCharSetLayerPosition(IAgentView::CCharView* view, uint32_t sequence, float position);

// ---- Entry points: dropped (false) for an agent without a character view ----

bool AvPlayLipSyncSound(uint32_t agent, const char16_t* path, uint32_t flags);
bool AvSetLipSyncSound(uint32_t agent, HSound sound);
bool AvStopLipSyncSound(uint32_t agent);
bool AvPlaySequence(uint32_t agent, uint32_t sequence, bool hold);
bool AvStopSequence(uint32_t agent, uint32_t sequence);
bool AvSetSequencePosition(uint32_t agent, uint32_t sequence, float position);
// The body model's sequence of that index played once as the scripted animation, at the rate
// (1: its own pace).
bool AvPlaySequenceIndex(uint32_t agent, uint32_t index, float rate);
