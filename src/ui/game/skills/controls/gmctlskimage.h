// The skill icon: one skill's icon in a border that tells its type, under a stack of state
// overlays (recharge, adrenaline, pending use, key label, requirement marks, highlights). The
// owner drives it by frame messages; only the requirement marks are worked out here, from the
// character, agent-view and item services. Icon textures are shared through one cache that
// the game UI root also holds. Skill ids, keys and figures come from data and services: one
// out of range is refused and logged.
#pragma once

#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

class GmCtlTextureCache;
struct ConstSkillData;
struct GmCtlTextureCacheProcs;

enum : uint32_t {
    GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES = 0x1000,
    GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000,
};

enum : uint32_t {
    GM_CTL_SKILL_IMAGE_MSG_CAPTURE = 70,           // plays the capture flourish once
    GM_CTL_SKILL_IMAGE_MSG_GET_MODEL = 71,         // p2: GmCtlSkillImageModel* (out)
    GM_CTL_SKILL_IMAGE_MSG_SET_AGENT = 72,         // p1: agent id
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE = 73,    // p1: const uint32_t[2] {current, required}
    GM_CTL_SKILL_IMAGE_MSG_SET_DECAY = 74,         // p1: const float* seconds
    GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG = 75,   // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED = 76,   // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_DURATION = 77,      // p1: const float[2] {remaining, total}
    GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE = 78,   // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED = 79,      // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_KEY = 80,           // p1: control key, GM_CTL_SKILL_KEYS for none
    GM_CTL_SKILL_IMAGE_MSG_SET_HOVER = 81,         // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_USE_PENDING = 82,   // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_HOTKEY = 83, // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE = 84,      // p1: const float[2] {remaining, total}
    GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET = 85,   // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_READY_GLOW = 86,    // p1: bool
    GM_CTL_SKILL_IMAGE_MSG_SET_SKILL = 87,         // p1: skill id, 0 for none
};

// The overlay children by child code.
enum : uint32_t {
    GM_CTL_SKILL_CHILD_HOTKEY_FLAG = 0,
    GM_CTL_SKILL_CHILD_ADRENALINE = 1,
    GM_CTL_SKILL_CHILD_CAPTURE = 2,
    GM_CTL_SKILL_CHILD_DURATION = 3,
    GM_CTL_SKILL_CHILD_UNAVAILABLE = 4,
    GM_CTL_SKILL_CHILD_SELECTED = 5,
    GM_CTL_SKILL_CHILD_KEY_LABEL = 6,
    GM_CTL_SKILL_CHILD_LOADING = 7,
    GM_CTL_SKILL_CHILD_HOVER = 8,
    GM_CTL_SKILL_CHILD_USE_PENDING = 9,
    GM_CTL_SKILL_CHILD_ACTIVE_HOTKEY = 10,
    GM_CTL_SKILL_CHILD_READY = 11,
    GM_CTL_SKILL_CHILD_RECHARGE = 12,
    GM_CTL_SKILL_CHILD_REQUIREMENTS = 13,
    GM_CTL_SKILL_CHILD_DROP_TARGET = 14,
    GM_CTL_SKILL_CHILDREN = 15,
};

constexpr uint32_t GM_CTL_SKILL_FRAMES_ART = 265556; // 256 x 256, twelve 56 x 56 cells
constexpr uint32_t GM_CTL_SKILL_EMPTY_ICON = 265559;
constexpr uint32_t GM_CTL_SKILL_ICONS_KEPT = 100; // what a trim keeps
constexpr uint32_t GM_CTL_SKILL_BORDER_CELLS = 12;
constexpr uint32_t GM_CTL_SKILL_ICON_RENDER_LAYER = 6;
constexpr unsigned GM_CTL_SKILL_ICON_CONTENT_LAYER = 5;

// p2 of GM_CTL_SKILL_IMAGE_MSG_GET_MODEL: a new icon model of the caller's own (the caller
// releases it, null when none could be made) and the unit rect it covers.
struct GmCtlSkillImageModel {
    FrameModel* model;
    float x0, y0, x1, y1;
};

// The border cell and the type colour of a skill record (null: no skill).
uint32_t GmCtlSkillImageBorderCell(const ConstSkillData* skill, bool typeFrames);
uint32_t GmCtlSkillImageTypeColor(const ConstSkillData* skill, bool typeFrames);
// A border cell's texture rect on the frames art {u0, v0, u1, v1}: v0 at the quad's lower
// edge. A cell out of range gives cell 8's.
void GmCtlSkillImageCellUv(uint32_t cell, float uv[4]);

// The requirement marks a skill shows for an agent, as the requirement child takes them.
struct GmCtlSkillRequirements {
    uint32_t provided; // GM_CTL_SKILL_NO_LINK for none
    uint32_t required; // GM_CTL_SKILL_NO_LINK for none
    uint32_t weapon;   // GM_CTL_SKILL_NO_WEAPON for none
    uint32_t failed;
    bool operator==(const GmCtlSkillRequirements&) const = default;
};
GmCtlSkillRequirements GmCtlSkillImageRequirements(uint32_t skillId, uint32_t agentId, bool warn);

// Which overlays show, by which are present (the clock, the pending animation and the
// adrenaline fill give way to what blocks them; the ready glow only shows unblocked).
struct GmCtlSkillOverlayState {
    bool unavailable, recharge, usePending, adrenaline, requirementsFailed, readyGlow;
};
struct GmCtlSkillOverlayShown {
    bool recharge, usePending, adrenaline, readyGlow;
};
GmCtlSkillOverlayShown GmCtlSkillImageOverlays(const GmCtlSkillOverlayState& state);

int SkillImageProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The shared icon cache: the game UI root holds one reference while its game frame lives,
// preloads icons it is told of and trims on state changes. Misuse (a release without a
// reference, a trim or preload without the cache) is refused and logged.
void SkillImageCacheAddRef();
void SkillImageCacheRelease();
void SkillImageCacheTrim(uint32_t maxCount);
void SkillImageAddIcons(uint32_t count, const uint32_t* fileIds);
// Tests: the cache (null while nobody holds it) and how new caches load textures (null puts
// the archive loader back).
GmCtlTextureCache* SkillImageCacheGet();
void SkillImageCacheSetProcs(const GmCtlTextureCacheProcs* procs);

// A one-quad model on render layer 6 over rect with the texture part {u, v, w, h}; the caller
// owns it. Null for a null material (logged) or when the renderer cannot make it.
FrameModel* SkillImageCreateQuadModel(const Rect2f& rect, HANDLE material, Coord2f texPos,
                                      Coord2f texSize);

// What the control asks of the services. The defaults call them.
// Only tests install their own. The default, `s_imageDefaults` in `gmctlskimage.cpp`, calls the
// real services.
struct GmCtlSkillImageProcs {
    const ConstSkillData* (*SkillGet)(uint32_t skill); // null for no record
    uint32_t (*IconFile)(uint32_t skill);              // 0 for none
    bool (*FileInArchive)(uint32_t fileId);
    uint32_t (*DeviceCaps)();
    uint32_t (*ControlledAgent)();
    uint32_t (*Target)();
    bool (*Validate)(uint32_t agent);
    uint32_t (*Allegiance)(uint32_t agent);
    uint32_t (*StatusKind)(uint32_t agent);
    uint32_t (*AgentFlags)(uint32_t agent);
    bool (*Observer)();
    uint32_t (*AgentInventory)(uint32_t agent);
    // The item type in equip slot 0 of an inventory; false for an empty slot.
    bool (*WeaponType)(uint32_t inventory, uint32_t* itemType);
};
void GmCtlSkillImageInstall(const GmCtlSkillImageProcs* procs); // null puts the defaults back
