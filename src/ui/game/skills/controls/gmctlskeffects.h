// The states a skill icon shows as children on top of it: how the animated ones move, which
// image each shows and how the duration bar and the recharge clock follow the skill's times.
// Keys, links and weapons come from the services: one outside its table shows nothing and is
// logged.
#pragma once

#include <cstdint>

constexpr float GM_CTL_SKILL_ANIM_STEP = 0.0625f; // seconds per animation image
constexpr uint32_t GM_CTL_SKILL_ANIM_IMAGES = 16;
constexpr uint32_t GM_CTL_SKILL_KEYS = 117; // no key
constexpr uint32_t GM_CTL_SKILL_NO_LINK = 6;
constexpr uint32_t GM_CTL_SKILL_NO_WEAPON = 9;

// The image list of each child (file id 0 for a list filled from a texture or no list).
struct GmCtlSkillEffectArt {
    uint32_t child;
    uint32_t fileId;
    uint32_t artSize;   // square art
    uint32_t imageSize; // square images
    uint32_t images;
    uint32_t format, texOp, flags;
    uint32_t imageDrawn; // for the still children
};
extern const GmCtlSkillEffectArt GM_CTL_SKILL_EFFECT_ART[11];
constexpr uint32_t GM_CTL_SKILL_UNAVAILABLE_TEXTURE = 122685;

// An animation of 16 images that advances one image every 0.0625 s; true when the image moved.
struct GmCtlSkillAnim {
    uint32_t frameIndex; // 0..15
    float accumulator;
};
// Random start: the index from the low 4 bits of `random`, the accumulator from `fraction` in
// [0, 1).
GmCtlSkillAnim GmCtlSkillAnimStart(uint32_t random, float fraction);
bool GmCtlSkillAnimAdvance(GmCtlSkillAnim* anim, float dt);

// The adrenaline fill: its level, its animation, and the blinking run-down before it vanishes.
struct GmCtlAdrenalineFill {
    float fraction = 1.0f;
    GmCtlSkillAnim anim = {0, 0.0f};
    float decayTimer; // +infinity: no run-down
    float blinkThreshold = 0.0f;
    bool hidden = false;
    GmCtlAdrenalineFill();
};
// Clamped to [0, 1]; true when it changed (a redraw).
bool GmCtlAdrenalineSetFraction(GmCtlAdrenalineFill* fill, float fraction);
void GmCtlAdrenalineSetDecay(GmCtlAdrenalineFill* fill, float seconds);
// One frame of `dt` seconds; true when the content must be drawn again.
bool GmCtlAdrenalineAdvance(GmCtlAdrenalineFill* fill, float dt);
// The fill line's height above the lower edge for a frame `height` high.
float GmCtlAdrenalineFillLine(const GmCtlAdrenalineFill& fill, float height);

// The duration bar's next value and speed (per second) for {remaining, total} seconds on a bar
// of `maximum` now at `current`; `reset` when the bar must first be restarted (it grew).
struct GmCtlDurationBarStep {
    uint32_t value;
    float speed;
    bool reset;
};
GmCtlDurationBarStep GmCtlDurationBarUpdate(float remaining, float total, uint32_t maximum,
                                            uint32_t current);

// Seconds already run on a recharge clock set with {remaining, total}.
float GmCtlRechargeElapsed(float remaining, float total);

// The key label's image for a control key; false for a key without one.
bool GmCtlSkillKeyImage(uint32_t key, uint32_t* image);

// Requirement mark images; false for "none" or a value outside the table (logged).
bool GmCtlSkillProvidedLinkImage(uint32_t link, uint32_t* image);
bool GmCtlSkillRequiredLinkImage(uint32_t link, uint32_t* image);
bool GmCtlSkillWeaponImage(uint32_t weapon, uint32_t* image);

// Frame classes of the still children and the key label. Each class shares one image list,
// made on class init and closed on class term, and shows its image on content layer 0.
struct FrameMsgHdr;
int SkillHotkeyFlagProc(const FrameMsgHdr* hdr, void* p1, void* p2);    // child 0
int SkillSelectedProc(const FrameMsgHdr* hdr, void* p1, void* p2);      // child 5
int SkillHoverProc(const FrameMsgHdr* hdr, void* p1, void* p2);         // child 8
int SkillActiveHotkeyProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // child 10
int SkillReadyProc(const FrameMsgHdr* hdr, void* p1, void* p2);         // child 11
int SkillDropTargetProc(const FrameMsgHdr* hdr, void* p1, void* p2);    // child 14
// Child 6: message 70 with the key (p1); a key above GM_CTL_SKILL_KEYS is refused (logged).
int SkillKeyLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
constexpr uint32_t GM_CTL_SKILL_KEY_MSG_SET = 70;

// Child 9: the use-pending animation, advancing with the per-frame update.
int SkillUsePendingProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// Child 7: the icon-download indicator. Create parameter: the icon's file id as the pointer
// value (0 is refused: no indicator state, logged). Every second it asks whether the icon has
// arrived; then it fades out over 1.5 s and the frame system destroys it.
int SkillIconLoadingProc(const FrameMsgHdr* hdr, void* p1, void* p2);
constexpr float GM_CTL_SKILL_LOADING_POLL = 1.0f;
constexpr float GM_CTL_SKILL_LOADING_FADE = 1.5f;
// Tests: the archive check (null puts the data archive back).
void GmCtlSkillEffectsSetArchiveCheck(bool (*exists)(uint32_t fileId));
