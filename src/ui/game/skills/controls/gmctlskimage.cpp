/*
 * Draws one skill as an icon with a border and runs the child frames that show its states.
 * SkillImageProc is the way in: class messages build and drop the art and texture cache shared by
 * the icons, and control messages change a SkillImageState or create, feed and destroy children. A
 * new skill or tint merely discards the icon material, which is rebuilt from the cache at the next
 * content update or model request. When a competing state comes or goes, OverlayPriority decides
 * which children stay visible. Changes of skill, agent, target or weapon recompute the requirement
 * marks. The cache is reference counted and must be held before icons can load.
 */
#include "ui/game/skills/controls/gmctlskimage.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "ui/game/skills/controls/gmctlskeffects.h"
#include "ui/game/skills/controls/gmctlskmarks.h"
#include "ui/game/skills/controls/gmctltexcache.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiservices.h"
#include "ui/root/uiutil.h"

#include <cstdint>

namespace gmctlskimage {

// ---- Services ----

bool ImgFileInArchive(uint32_t fileId) {
    return ArchiveFileExists(nullptr, fileId, 0);
}
uint32_t ImgDeviceCaps() {
    return UiSys().GrDeviceGetMetric(nullptr, 19);
}
uint32_t ImgAllegiance(uint32_t agent) {
    return AvGetAllegiance(agent);
}
uint32_t ImgStatusKind(uint32_t agent) {
    return AvGetStatusKind(agent);
}
bool ImgObserver() {
    return MissionCliIsObserver() != 0;
}
// Reads equipment slot 0, the same slot IsRequirementMsg watches. An empty slot or an item without
// data gives false and leaves *itemType untouched.
bool ImgWeaponType(uint32_t inventory, uint32_t* itemType) {
    uint32_t state = 0;
    const uint32_t item = ItemCliGetEquippedItem(inventory, 0, &state);
    const ItemData* data = item ? ItemCliGetData(item) : nullptr;
    if (!data)
        return false;
    *itemType = data->type;
    return true;
}

constexpr GmCtlSkillImageProcs s_imageDefaults = {
    .SkillGet = ConstSkillGet,
    .IconFile = UiSkillGetIconFile,
    .FileInArchive = ImgFileInArchive,
    .DeviceCaps = ImgDeviceCaps,
    .ControlledAgent = CharCliAgentGetControlled,
    .Target = AvSelectGetTarget,
    .Validate = AvValidate,
    .Allegiance = ImgAllegiance,
    .StatusKind = ImgStatusKind,
    .AgentFlags = AvGetAgentFlags,
    .Observer = ImgObserver,
    .AgentInventory = GmAgentGetInventory,
    .WeaponType = ImgWeaponType,
};
// The table in use, reached through ImgSvc() at each call, so a table installed later takes effect
// at once.
const GmCtlSkillImageProcs* s_imageProcs = &s_imageDefaults;
const GmCtlSkillImageProcs& ImgSvc() {
    return *s_imageProcs;
}

// Skill 0 stands for no skill and yields null without a lookup, so callers must handle a null
// record.
const ConstSkillData* SkillRecord(uint32_t skill) {
    return skill ? ImgSvc().SkillGet(skill) : nullptr;
}

// ---- Class-wide resources ----

constexpr uint32_t SKI_FALLBACK_COLOR = 0xC0404040;
constexpr uint32_t SKI_FRAMES_TEXTURE_FLAGS = 16;
// The icon and its frames blend over what lies below, clamped, tinted by the constant colour.
constexpr uint32_t SKI_ICON_OP = 7;
constexpr uint32_t SKI_ICON_LAYER_FLAGS = 0x19A;
constexpr uint32_t SKI_ICON_MATERIAL_FLAGS = 994;
constexpr uint32_t SKI_DESATURATED_TINT = 0xFF8C8C8C;
constexpr uint32_t SKI_CAPS_DXT_OK = 0x8000;
constexpr uint32_t SKI_CAPS_DXT_SLOW = 0x200;
constexpr GmCtlTextureConversion SKI_ICON_CONVERSION = {15, 64, 64}; // DXT1

// Exists exactly while s_iconCacheRefs is above 0. Code that can run without a holder tests this
// pointer first.
GmCtlTextureCache* s_iconCache = nullptr;
uint32_t s_iconCacheRefs = 0;
// Read at the moment the cache is created; changing it later does not affect a cache that already
// exists.
const GmCtlTextureCacheProcs* s_iconCacheProcs = nullptr;

// Art shared by the icons of the class. `ready` keeps a repeated class init from loading it twice,
// and resetting the struct at class term allows a fresh load.
struct IconClassArt {
    bool ready = false;
    HANDLE fallback = nullptr;
    HANDLE frames = nullptr;
    HANDLE framesMaterial = nullptr;
};
IconClassArt s_iconArt;

// Builds one layer with the icon, or two with the solid colour texture as the second when
// desaturated. If that solid texture could not be made, the plain single layer is used. The caller
// owns the result and frees it with ReleaseIconMaterial.
HANDLE IconMaterial(HANDLE texture, bool desaturated) {
    const FrameRendererProcs& gr = FrameRendererGet();
    if (!texture)
        return nullptr;
    const HANDLE textures[2] = {texture, s_iconArt.fallback};
    const uint32_t ops[2] = {SKI_ICON_OP, SKI_ICON_OP};
    const uint32_t flags[2] = {SKI_ICON_LAYER_FLAGS, SKI_ICON_LAYER_FLAGS};
    const unsigned count = desaturated && s_iconArt.fallback ? 2 : 1;
    return gr.grMaterialCreateLayers(count, textures, ops, flags, SKI_ICON_MATERIAL_FLAGS, 0);
}

// Clearing the handle makes a second call harmless, and it is also the signal for
// BuildIconMaterial to build again.
void ReleaseIconMaterial(HANDLE* material) {
    if (*material)
        FrameRendererGet().grMaterialRelease(*material);
    *material = nullptr;
}

// Takes a cache reference on each call, before the `ready` test, because IconClassTerm gives one
// back on each call. The cache must exist before the conversion is set and the empty icon acquired
// below.
void IconClassInit() {
    SkillImageCacheAddRef();
    if (s_iconArt.ready)
        return;
    s_iconArt.ready = true;
    const FrameRendererProcs& gr = FrameRendererGet();
    s_iconArt.fallback = gr.grTextureCreateSolid(SKI_FALLBACK_COLOR);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_CTL_SKILL_FRAMES_ART, path);
    s_iconArt.frames = gr.grTextureLoad(path, SKI_FRAMES_TEXTURE_FLAGS);
    if (s_iconArt.frames)
        s_iconArt.framesMaterial = gr.grMaterialCreate(
            s_iconArt.frames, SKI_ICON_OP, SKI_ICON_LAYER_FLAGS, SKI_ICON_MATERIAL_FLAGS, 0);
    const uint32_t caps = ImgSvc().DeviceCaps();
    // Icons are converted unless the device reports 0x8000 without 0x200. Caps of 0x8000 skip the
    // conversion, while 0x8200 and 0 both set it. It is set ahead of the first Acquire.
    if (!((caps & SKI_CAPS_DXT_OK) && !(caps & SKI_CAPS_DXT_SLOW)))
        s_iconCache->SetConversion(&SKI_ICON_CONVERSION);
    s_iconCache->Acquire(GM_CTL_SKILL_EMPTY_ICON, nullptr);
}

// Frees in dependency order: the empty icon goes back while the cache still exists, the frames
// material goes before its texture, and the cache reference is dropped last because that may
// delete the cache.
void IconClassTerm() {
    if (s_iconArt.ready) {
        const FrameRendererProcs& gr = FrameRendererGet();
        if (s_iconArt.fallback)
            gr.grTextureRelease(s_iconArt.fallback);
        if (s_iconCache)
            s_iconCache->Release(GM_CTL_SKILL_EMPTY_ICON);
        ReleaseIconMaterial(&s_iconArt.framesMaterial);
        if (s_iconArt.frames)
            gr.grTextureRelease(s_iconArt.frames);
        s_iconArt = IconClassArt{};
    }
    SkillImageCacheRelease();
}

// ---- Children ----

struct OverlayDef {
    FrameProc proc;
    int32_t layer;
};
// Indexed by child code, so the order of the rows matters: row 6 is the key label and row 12 the
// recharge clock. The layer numbers 0 to 14 are each used once, which gives the children a fixed
// stacking.
const OverlayDef OVERLAYS[GM_CTL_SKILL_CHILDREN] = {
    {SkillHotkeyFlagProc, 8},  {SkillAdrenalineProc, 3},   {SkillCaptureEffectProc, 14},
    {SkillDurationBarProc, 2}, {SkillUnavailableProc, 11}, {SkillSelectedProc, 12},
    {SkillKeyLabelProc, 10},   {SkillIconLoadingProc, 0},  {SkillHoverProc, 13},
    {SkillUsePendingProc, 6},  {SkillActiveHotkeyProc, 9}, {SkillReadyProc, 7},
    {SkillRechargeProc, 4},    {SkillRequirementsProc, 1}, {SkillDropTargetProc, 5},
};

// Whether a child frame exists is the record that its state is on; no separate flags mirror it.
// Returns 0 when there is none.
uint32_t OverlayChild(uint32_t frameId, uint32_t code) {
    return FrameGetChild(frameId, code);
}

// Does not look for an existing child with the same code; EnsureOverlay or the caller does that.
// `param` reaches the child as its create parameter, and 0 is returned if creation fails.
uint32_t CreateOverlay(uint32_t frameId, uint32_t code, void* param = nullptr) {
    const uint32_t styles = code == GM_CTL_SKILL_CHILD_KEY_LABEL ? 0x100 : 0x80;
    const uint32_t child = FrameCreate(frameId, styles, code, OVERLAYS[code].proc, param, nullptr);
    if (!child)
        return 0;
    // The capture child is left out of this call and keeps the mouse flags it was created with.
    if (code != GM_CTL_SKILL_CHILD_CAPTURE)
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    FrameSetLayer(child, OVERLAYS[code].layer);
    return child;
}

// `created` reports that the child was missing beforehand, and it is true even if creating it then
// failed. Callers therefore also test the returned id before sending to it.
uint32_t EnsureOverlay(uint32_t frameId, uint32_t code, bool* created = nullptr) {
    uint32_t child = OverlayChild(frameId, code);
    if (created)
        *created = !child;
    if (!child)
        child = CreateOverlay(frameId, code);
    return child;
}

// The result says whether there was something to remove, which lets callers skip OverlayPriority
// when nothing changed.
bool DestroyOverlay(uint32_t frameId, uint32_t code) {
    const uint32_t child = OverlayChild(frameId, code);
    if (child)
        FrameDestroy(child);
    return child != 0;
}

// On or off: true when the child came or went.
bool ToggleOverlay(uint32_t frameId, uint32_t code, bool on) {
    if (on) {
        bool created = false;
        EnsureOverlay(frameId, code, &created);
        return created;
    }
    return DestroyOverlay(frameId, code);
}

// ---- The control ----

struct SkillImageState final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnDestroy() override;

    uint32_t m_frameId = 0;
    bool m_desaturated = false;
    // Null means not built or stale. BuildIconMaterial fills it on demand.
    HANDLE m_material = nullptr;
    uint32_t m_skillId = 0;
    // While this is nonzero and the cache exists, the control owes the cache one Release for it.
    // SetIconSkill and OnDestroy pay that back.
    uint32_t m_skillIconFileId = 0;
    bool m_readyGlowEnabled = false;
    // 0 means no agent, which turns off both the combo and the weapon checks.
    uint32_t m_agentId = 0;
};

bool HasStyle(uint32_t frameId, uint32_t style) {
    return FrameTestStyles(frameId, style) != 0;
}

void MarkIconStale(SkillImageState* s) {
    ReleaseIconMaterial(&s->m_material);
    FrameInvalidateContentLayers(s->m_frameId, 1u << GM_CTL_SKILL_ICON_CONTENT_LAYER);
}

// Does nothing while a material exists, so it can be called freely before drawing. If the cache
// has no texture to give, the material stays null and the next call tries again.
void BuildIconMaterial(SkillImageState* s) {
    if (s->m_material || !s_iconCache)
        return;
    // The empty icon stays referenced from class init to class term.
    const uint32_t fileId = s->m_skillIconFileId ? s->m_skillIconFileId : GM_CTL_SKILL_EMPTY_ICON;
    HGrTexture texture = nullptr;
    s_iconCache->Get(fileId, &texture);
    s->m_material = IconMaterial(texture, s->m_desaturated);
    HandleCloseSafe(texture);
}

// Reads which children exist, asks GmCtlSkillImageOverlays who wins, then shows or hides them.
// Losers are hidden, not destroyed, so a clock or fill keeps its child and can reappear when the
// stronger state ends. Call it after one of these children is created or destroyed, or when the
// failed mark or the glow request changes.
void OverlayPriority(SkillImageState* s) {
    const uint32_t id = s->m_frameId;
    const uint32_t unavailable = OverlayChild(id, GM_CTL_SKILL_CHILD_UNAVAILABLE);
    const uint32_t recharge = OverlayChild(id, GM_CTL_SKILL_CHILD_RECHARGE);
    const uint32_t pending = OverlayChild(id, GM_CTL_SKILL_CHILD_USE_PENDING);
    const uint32_t adrenaline = OverlayChild(id, GM_CTL_SKILL_CHILD_ADRENALINE);
    const uint32_t marks = OverlayChild(id, GM_CTL_SKILL_CHILD_REQUIREMENTS);
    // Stays 0 when there is no marks child, so missing marks never count as a failure.
    uint32_t failed = 0;
    if (marks)
        FrameSendMsg(marks, GM_CTL_SKILL_REQ_MSG_GET_FAILED, &failed, nullptr);
    const GmCtlSkillOverlayShown shown =
        GmCtlSkillImageOverlays({unavailable != 0, recharge != 0, pending != 0, adrenaline != 0,
                                 failed != 0, s->m_readyGlowEnabled});
    if (unavailable)
        FrameShow(unavailable, true);
    if (recharge)
        FrameShow(recharge, shown.recharge);
    if (pending)
        FrameShow(pending, shown.usePending);
    if (adrenaline)
        FrameShow(adrenaline, shown.adrenaline);
    // The glow is decided from m_readyGlowEnabled and not from its child's presence, so destroying
    // the child here does not lose the request.
    ToggleOverlay(id, GM_CTL_SKILL_CHILD_READY, shown.readyGlow);
}

// Recomputes the marks and makes the child match: no marks at all removes it, otherwise it is
// created if needed and sent the four values. Priorities are worked out again when the child was
// removed or reports a change.
void RequirementUpdate(SkillImageState* s) {
    const GmCtlSkillRequirements r = GmCtlSkillImageRequirements(
        s->m_skillId, s->m_agentId,
        HasStyle(s->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS));
    if (r.provided == GM_CTL_SKILL_NO_LINK && r.required == GM_CTL_SKILL_NO_LINK &&
        r.weapon == GM_CTL_SKILL_NO_WEAPON) {
        if (DestroyOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_REQUIREMENTS))
            OverlayPriority(s);
        return;
    }
    const uint32_t child = EnsureOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_REQUIREMENTS);
    if (!child)
        return;
    // The order of these four words is the layout the child's set message receives.
    uint32_t marks[4] = {r.provided, r.required, r.weapon, r.failed};
    uint32_t changed = 0;
    FrameSendMsg(child, GM_CTL_SKILL_REQ_MSG_SET, marks, &changed);
    if (changed)
        OverlayPriority(s);
}

// Switches the icon to another skill. A value outside the table is refused and the present skill
// stays; the same skill again does nothing, so no cache reference is taken twice.
void SetIconSkill(SkillImageState* s, uint32_t skill) {
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "Skill icon %u: skill %u not below %u", s->m_frameId, skill, SKILLS);
        return;
    }
    if (skill == s->m_skillId)
        return;
    s->m_skillId = skill;
    MarkIconStale(s);
    // The loading child was created with the old icon's file id. UpdateIconContent makes a new one
    // if the new icon has not arrived either.
    DestroyOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_LOADING);
    // The old reference has to go back before the field is overwritten, since the id is the sole
    // record of what was acquired.
    if (s->m_skillIconFileId && s_iconCache)
        s_iconCache->Release(s->m_skillIconFileId);
    s->m_skillIconFileId = 0;
    // With skill 0, no cache or no icon file the id remains 0. No Release is then owed, and
    // BuildIconMaterial falls back to the empty icon.
    if (skill && s_iconCache) {
        s->m_skillIconFileId = ImgSvc().IconFile(skill);
        if (s->m_skillIconFileId)
            s_iconCache->Acquire(s->m_skillIconFileId, nullptr);
        else
            LogMsg(LOG_ERROR, "Skill icon %u: skill %u has no icon", s->m_frameId, skill);
    }
    // A running duration bar is recoloured at once because its colour depends on the skill's type.
    // Its times are left alone.
    if (const uint32_t bar = OverlayChild(s->m_frameId, GM_CTL_SKILL_CHILD_DURATION)) {
        uint32_t color = GmCtlSkillImageTypeColor(
            SkillRecord(skill), HasStyle(s->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES));
        FrameSendMsg(bar, GM_CTL_SKILL_DURATION_MSG_SET_COLOR, &color, nullptr);
    }
    RequirementUpdate(s);
}

bool OnOff(void* p1) {
    return p1 != nullptr;
}

// {a, b} words or floats behind p1; a null pointer reads as zeros.
template <class T> void ReadPair(void* p1, T out[2]) {
    out[0] = out[1] = T(0);
    if (p1) {
        out[0] = static_cast<const T*>(p1)[0];
        out[1] = static_cast<const T*>(p1)[1];
    }
}

// Takes {current, needed}. At or above the needed amount there is nothing to fill and the child
// goes; a null p1 reads as {0, 0} and ends there too. Past that test v[1] is at least 1, so the
// division is sound: {2, 8} sends 0.25.
void SetAdrenalineFill(SkillImageState* s, void* p1) {
    uint32_t v[2];
    ReadPair(p1, v);
    if (v[0] >= v[1]) {
        if (DestroyOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_ADRENALINE))
            OverlayPriority(s);
        return;
    }
    bool created = false;
    const uint32_t child = EnsureOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_ADRENALINE, &created);
    // Priorities depend on the child's existence and not on its level, so later level changes skip
    // this.
    if (created)
        OverlayPriority(s);
    float fraction = float(v[0]) / float(v[1]);
    if (child)
        FrameSendMsg(child, GM_CTL_SKILL_ADRENALINE_MSG_SET_FRACTION, &fraction, nullptr);
}

// Takes {remaining, total} seconds. The bar does not compete with other states, so OverlayPriority
// is not called when it comes or goes.
void SetDurationBar(SkillImageState* s, void* p1) {
    float t[2];
    ReadPair(p1, t);
    // Written as a negated comparison so that a NaN removes the bar as well as zero and negative
    // times. Infinity passes and is handed to the child.
    if (!(t[0] > 0.0f)) {
        DestroyOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_DURATION);
        return;
    }
    const uint32_t child = EnsureOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_DURATION);
    if (!child)
        return;
    uint32_t color = GmCtlSkillImageTypeColor(
        SkillRecord(s->m_skillId), HasStyle(s->m_frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES));
    FrameSendMsg(child, GM_CTL_SKILL_DURATION_MSG_SET_COLOR, &color, nullptr);
    FrameSendMsg(child, GM_CTL_SKILL_DURATION_MSG_SET_TIMES, t, nullptr);
}

// Takes {remaining, total} seconds. Time left creates or updates the clock, and none left removes
// it. The clock may also end through its own notification, which SkillImageProc handles.
void SetRechargeClock(SkillImageState* s, void* p1) {
    float t[2];
    ReadPair(p1, t);
    if (!(t[0] > 0.0f)) {
        if (DestroyOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_RECHARGE))
            OverlayPriority(s);
        return;
    }
    bool created = false;
    const uint32_t child = EnsureOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_RECHARGE, &created);
    if (created)
        OverlayPriority(s);
    if (child)
        FrameSendMsg(child, GM_CTL_SKILL_RECHARGE_MSG_SET, t, nullptr);
}

// GM_CTL_SKILL_KEYS (117) means no key and removes the label. A larger value is refused and leaves
// the present label as it was.
void SetKeyLabel(SkillImageState* s, uintptr_t key) {
    if (key > GM_CTL_SKILL_KEYS) {
        LogMsg(LOG_ERROR, "Skill icon %u: key %zu above %u", s->m_frameId, size_t(key),
               GM_CTL_SKILL_KEYS);
        return;
    }
    if (key == GM_CTL_SKILL_KEYS) {
        DestroyOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_KEY_LABEL);
        return;
    }
    if (const uint32_t child = EnsureOverlay(s->m_frameId, GM_CTL_SKILL_CHILD_KEY_LABEL)) {
        FrameSendMsg(child, GM_CTL_SKILL_KEY_MSG_SET, reinterpret_cast<void*>(key), nullptr);
        // PlaceIconKeyLabel runs when a rect change arrives, so a label added later needs a new
        // layout to be requested.
        FrameInvalidateLayout(s->m_frameId);
    }
}

void PlaceIconKeyLabel(uint32_t frameId, Coord2f size) {
    const uint32_t label = OverlayChild(frameId, GM_CTL_SKILL_CHILD_KEY_LABEL);
    if (!label)
        return;
    Rect2f margins = {0, 0, size.x, size.y};
    FrameMarginsParams params = {};
    FrameLayoutInMargins(label, 9, &margins, &params);
}

// Builds what the icon layer shows: first the icon, then the border over the same rectangle. The
// border is added even when no icon material could be made.
void UpdateIconContent(SkillImageState* s, const FrameUpdateContentParams& u) {
    const uint32_t id = s->m_frameId;
    if (u.layerMask & (1u << GM_CTL_SKILL_ICON_CONTENT_LAYER)) {
        BuildIconMaterial(s);
        const bool typeFrames = HasStyle(id, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
        if (s->m_material) {
            FrameModel* icon = nullptr;
            // Size 0.875 from offset 0.0625 trims a sixteenth off each side. On a 64 pixel icon
            // that leaves the middle 56 pixels, from 4 to 60.
            FrameSetLayerModel(id, u.clientRect, s->m_material, Coord2f{0.875f, 0.875f},
                               Coord2f{0.0625f, 0.0625f}, GM_CTL_SKILL_ICON_CONTENT_LAYER, &icon);
            if (icon && s->m_desaturated)
                FrameRendererGet().modelSetColor(icon, SKI_DESATURATED_TINT);
            // The pointer came back with a reference for this function, which is given up once the
            // tint is set.
            if (icon)
                FrameRendererGet().modelRelease(icon);
        }
        if (s_iconArt.framesMaterial) {
            float uv[4];
            GmCtlSkillImageCellUv(GmCtlSkillImageBorderCell(SkillRecord(s->m_skillId), typeFrames),
                                  uv);
            // uv holds {left, bottom, right, top}, so the size is (right - left, bottom - top) and
            // the origin is (left, top).
            FrameSetLayerModel(id, u.clientRect, s_iconArt.framesMaterial,
                               Coord2f{uv[2] - uv[0], uv[1] - uv[3]}, Coord2f{uv[0], uv[3]},
                               GM_CTL_SKILL_ICON_CONTENT_LAYER, nullptr);
        }
    }
    // Runs on each content update, not just when the icon layer is asked for. The child test is
    // needed because CreateOverlay would otherwise be called again while the indicator is still
    // up.
    if (s->m_skillIconFileId && !ImgSvc().FileInArchive(s->m_skillIconFileId) &&
        !OverlayChild(id, GM_CTL_SKILL_CHILD_LOADING))
        CreateOverlay(id, GM_CTL_SKILL_CHILD_LOADING,
                      reinterpret_cast<void*>(uintptr_t(s->m_skillIconFileId)));
}

void GetIconModel(SkillImageState* s, void* p2) {
    if (!p2) {
        LogMsg(LOG_ERROR, "Skill icon %u: no model record", s->m_frameId);
        return;
    }
    // The record is filled with defaults first, so a caller sees a null model if no material can
    // be built.
    auto* out = static_cast<GmCtlSkillImageModel*>(p2);
    *out = GmCtlSkillImageModel{nullptr, 0, 0, 1.0f, 1.0f};
    BuildIconMaterial(s);
    // The caller's own model: it may place, tint or release it without touching another's.
    if (s->m_material)
        out->model = SkillImageCreateQuadModel(Rect2f{0, 0, 1.0f, 1.0f}, s->m_material,
                                               Coord2f{0.0625f, 0.0625f}, Coord2f{0.875f, 0.875f});
}

// One list serves both registering and unregistering. A message added here also needs a case in
// IsRequirementMsg, or it will be ignored.
constexpr uint32_t SKI_REQUIREMENT_MSGS[] = {UI_MSG_AGENT_STATE_FLAGS, UI_MSG_AGENT_STATUS_KIND,
                                             UI_MSG_AGENT_TARGET_CHANGED, UI_MSG_ITEM_SLOT_STATE,
                                             UI_MSG_ITEM_UNEQUIPPED};

// Whether a UI message can change what the requirement marks show.
bool IsRequirementMsg(const SkillImageState& s, uint32_t msgId, const uintptr_t* w) {
    switch (msgId) {
    case UI_MSG_AGENT_STATE_FLAGS:
        // The marks depend on the flags of the current target alone, so other agents' changes are
        // skipped.
        return w && reinterpret_cast<const UiMsgAgentStateFlags*>(w)->agent == ImgSvc().Target();
    case UI_MSG_AGENT_STATUS_KIND:
    case UI_MSG_AGENT_TARGET_CHANGED:
        return true;
    case UI_MSG_ITEM_SLOT_STATE: {
        const auto* m = reinterpret_cast<const UiMsgItemSlotState*>(w);
        // Slot 0 is the one ImgWeaponType reads, so changes in other slots cannot alter the weapon
        // mark.
        return m && s.m_agentId && m->inventory == ImgSvc().AgentInventory(s.m_agentId) &&
               m->slot == 0;
    }
    case UI_MSG_ITEM_UNEQUIPPED: {
        const auto* m = reinterpret_cast<const UiMsgItemUnequipped*>(w);
        return m && s.m_agentId && m->inventory == ImgSvc().AgentInventory(s.m_agentId) &&
               m->slot == 0;
    }
    default:
        return false;
    }
}

} // namespace gmctlskimage
using namespace gmctlskimage;

// Keeps the pointer, not a copy, so the table must stay alive while installed. Null brings the
// default services back.
void GmCtlSkillImageInstall(const GmCtlSkillImageProcs* procs) {
    s_imageProcs = procs ? procs : &s_imageDefaults;
}

// Cells come in pairs, with the odd one for skills that have flag 0x4. Type 6 with profession 10
// and that flag gives 10 + 1 = 11; the same type with another profession and no flag gives 2. No
// skill gives 8.
uint32_t GmCtlSkillImageBorderCell(const ConstSkillData* skill, bool typeFrames) {
    if (!skill)
        return 8;
    const uint32_t elite = (skill->flags & 0x4) ? 1 : 0;
    if (!typeFrames)
        return 8 + elite;
    switch (skill->type) {
    case 4:
        return 4 + elite;
    case 6:
        return (skill->profession == 10 ? 10 : 2) + elite;
    case 8:
        return 0 + elite;
    default:
        return 6 + elite;
    }
}

// Uses the same type and profession split as GmCtlSkillImageBorderCell, so bar and border agree;
// change both together. No skill gives opaque white.
uint32_t GmCtlSkillImageTypeColor(const ConstSkillData* skill, bool typeFrames) {
    if (!skill)
        return 0xFFFFFFFF;
    if (!typeFrames)
        return 0xFFC3C1BB;
    switch (skill->type) {
    case 4:
        return 0xFFE93DB5;
    case 6:
        return skill->profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
    case 8:
        return 0xFFDFB13E;
    default:
        return 0xFF4E9C49;
    }
}

// Turns a 56 pixel cell of the 256 pixel frames texture into {left, bottom, right, top}. The edges
// move inward by half a texel, 1/512, so filtering does not pick up the neighbouring cell. Cell 1
// at (56, 56) spans 56/256 + 1/512 = 0.2207 to 112/256 - 1/512 = 0.4355 both ways.
void GmCtlSkillImageCellUv(uint32_t cell, float uv[4]) {
    static constexpr uint16_t ORIGIN[GM_CTL_SKILL_BORDER_CELLS][2] = {
        {0, 56},  {56, 56}, {112, 56}, {168, 56}, {0, 112},   {56, 112},
        {112, 0}, {168, 0}, {0, 0},    {56, 0},   {112, 112}, {168, 112},
    };
    if (cell >= GM_CTL_SKILL_BORDER_CELLS)
        cell = 8;
    const float x = ORIGIN[cell][0], y = ORIGIN[cell][1];
    constexpr float HALF = 1.0f / 512;
    uv[0] = x / 256 + HALF;
    uv[1] = (y + 56) / 256 - HALF;
    uv[2] = (x + 56) / 256 - HALF;
    uv[3] = y / 256 + HALF;
}

// Works out what the skill provides and what it needs from the target and the weapon. With `warn`,
// a need is reported only when it is unmet, and `failed` is set. Without it, the required link is
// reported whether met or not, while weapon and `failed` keep their empty values. An unknown skill
// returns no marks.
GmCtlSkillRequirements GmCtlSkillImageRequirements(uint32_t skillId, uint32_t agentId, bool warn) {
    GmCtlSkillRequirements r = {GM_CTL_SKILL_NO_LINK, GM_CTL_SKILL_NO_LINK, GM_CTL_SKILL_NO_WEAPON,
                                0};
    const ConstSkillData* skill = skillId && skillId < SKILLS ? SkillRecord(skillId) : nullptr;
    if (!skill)
        return r;
    switch (skill->comboState) {
    case 1:
        r.provided = 1;
        break;
    case 2:
        r.provided = 2;
        break;
    case 3:
        r.provided = 0;
        break;
    default:
        // Without a combo state of 1 to 3 the skill's type decides; 6 is GM_CTL_SKILL_NO_LINK.
        r.provided = skill->type == 4 ? 4 : skill->type == 6 ? 3 : skill->type == 25 ? 5 : 6;
        break;
    }

    bool comboFailed = false;
    uint32_t required = GM_CTL_SKILL_NO_LINK;
    // Target() is the player's own selection, so the check makes sense just for the controlled
    // agent. For others the required link stays none and cannot fail.
    if (agentId && agentId == ImgSvc().ControlledAgent()) {
        const uint32_t needs = skill->requirement & 0x1F;
        // Stays 0 without a valid target of allegiance 2 or 3, so a skill that needs something
        // then fails.
        uint32_t met = 0;
        const uint32_t target = ImgSvc().Target();
        if (target && ImgSvc().Validate(target)) {
            const uint32_t allegiance = ImgSvc().Allegiance(target);
            if (allegiance == 2 || allegiance == 3) {
                switch (ImgSvc().StatusKind(target)) {
                case 3:
                    met |= 0x1;
                    break;
                case 1:
                    met |= 0x2;
                    break;
                case 2:
                    met |= 0x4;
                    break;
                default:
                    break;
                }
                const uint32_t flags = ImgSvc().AgentFlags(target);
                if (flags & 0x80)
                    met |= 0x8;
                if (flags & 0x800)
                    met |= 0x10;
            }
        }
        // There is room for one mark, so the first needed bit in this order picks it: needs of
        // 0x12 give link 1, because 0x2 comes before 0x10.
        static constexpr uint32_t ORDER[][2] = {{0x2, 1}, {0x4, 2}, {0x1, 0}, {0x8, 3}, {0x10, 4}};
        for (const auto& o : ORDER) {
            if (needs & o[0]) {
                required = o[1];
                break;
            }
        }
        // The check covers all the needed bits, not just the one that chose the mark.
        comboFailed = (needs & ~met) != 0;
    }

    bool weaponFailed = false;
    uint32_t weapon = GM_CTL_SKILL_NO_WEAPON;
    const uint32_t word = skill->attackCompat;
    if (agentId && word) {
        static constexpr uint32_t BITS[][2] = {{0x1, 0},  {0x2, 1},  {0x8, 2}, {0x10, 3},
                                               {0x20, 6}, {0x40, 7}, {0x80, 8}};
        // The two groups are tested before single bits, since a group would otherwise match its
        // first member. 0x46 gives 5, but 0x42 lacks 0x4 and falls through to bit 0x2, which gives
        // 1. A word with both groups gives 4.
        if ((word & 0xB9) == 0xB9) {
            weapon = 4;
        } else if ((word & 0x46) == 0x46) {
            weapon = 5;
        } else {
            for (const auto& b : BITS) {
                if (word & b[0]) {
                    weapon = b[1];
                    break;
                }
            }
        }
        if (weapon != GM_CTL_SKILL_NO_WEAPON && !ImgSvc().Observer()) {
            // `bit` stays 0 for no inventory, no weapon or an item type not listed, and the
            // requirement then fails. Item type 26 sets 0x4, which satisfies a word of 0x46 but
            // not one of 0x1.
            uint32_t itemType = 0, bit = 0;
            const uint32_t inventory = ImgSvc().AgentInventory(agentId);
            if (inventory && ImgSvc().WeaponType(inventory, &itemType)) {
                switch (itemType) {
                case 2:
                    bit = 0x1;
                    break;
                case 5:
                    bit = 0x2;
                    break;
                case 15:
                    bit = 0x10;
                    break;
                case 22:
                case 26:
                    bit = 0x4;
                    break;
                case 27:
                    bit = 0x80;
                    break;
                case 32:
                    bit = 0x8;
                    break;
                case 35:
                    bit = 0x20;
                    break;
                case 36:
                    bit = 0x40;
                    break;
                default:
                    break;
                }
            }
            weaponFailed = (word & bit) == 0;
        }
    }

    if (warn) {
        r.required = comboFailed ? required : GM_CTL_SKILL_NO_LINK;
        r.weapon = weaponFailed ? weapon : GM_CTL_SKILL_NO_WEAPON;
        r.failed = (comboFailed || weaponFailed) ? 1 : 0;
    } else {
        r.required = required;
    }
    return r;
}

// Settles the competing states from strongest to weakest, noting in `mask` those that count: 0x2
// unavailable, 0x8 recharge, 0x4 use pending, 0x1 adrenaline, 0x10 failed requirements. A state
// that loses adds no bit, so it does not block the ones after it.
GmCtlSkillOverlayShown GmCtlSkillImageOverlays(const GmCtlSkillOverlayState& state) {
    GmCtlSkillOverlayShown shown = {};
    uint32_t mask = state.unavailable ? 0x2 : 0;
    if (state.recharge) {
        shown.recharge = mask == 0;
        if (shown.recharge)
            mask = 0x8;
    }
    if (state.usePending) {
        shown.usePending = mask == 0;
        if (shown.usePending)
            mask = 0x4;
    }
    if (state.adrenaline) {
        // 0x6 covers unavailable and use pending; a recharge does not hide the fill. With
        // recharge, use pending and adrenaline all on, the clock takes 0x8, pending is hidden, the
        // fill shows, and the mask of 0x9 stops the glow.
        shown.adrenaline = (mask & 0x6) == 0;
        if (shown.adrenaline)
            mask |= 0x1;
    }
    if (state.requirementsFailed)
        mask |= 0x10;
    shown.readyGlow = state.readyGlow && mask == 0;
    return shown;
}

// Returns a new model that the caller must release, or null without a material. Its quad is two
// triangles sharing the edge between corners 1 and 2.
FrameModel* SkillImageCreateQuadModel(const Rect2f& rect, HANDLE material, Coord2f texPos,
                                      Coord2f texSize) {
    if (!material) {
        LogMsg(LOG_ERROR, "Skill icon quad: no material");
        return nullptr;
    }
    const float u = texPos.x, v = texPos.y, w = texSize.x, h = texSize.y;
    // Texture v runs against y: y0 gets v + h and y1 gets v, so the image's top row lies along y1.
    const FrameModelVertex vertices[4] = {
        {rect.x0, rect.y0, 0, u, v + h},
        {rect.x1, rect.y0, 0, u + w, v + h},
        {rect.x0, rect.y1, 0, u, v},
        {rect.x1, rect.y1, 0, u + w, v},
    };
    static constexpr uint16_t INDICES[6] = {0, 2, 1, 1, 2, 3};
    return FrameRendererGet().grModelCreate(vertices, 4, INDICES, 6, material,
                                            GM_CTL_SKILL_ICON_RENDER_LAYER, 0);
}

// The first holder creates the cache; each call needs one matching SkillImageCacheRelease.
void SkillImageCacheAddRef() {
    if (s_iconCacheRefs++ == 0)
        s_iconCache = new GmCtlTextureCache(s_iconCacheProcs);
}

// The last release empties and deletes the cache. A call too many is logged and ignored, because
// the unsigned count would otherwise wrap and the cache would never be created again.
void SkillImageCacheRelease() {
    if (s_iconCacheRefs == 0) {
        LogMsg(LOG_ERROR, "Skill icon cache: released without a reference");
        return;
    }
    if (--s_iconCacheRefs == 0) {
        s_iconCache->Clear();
        delete s_iconCache;
        s_iconCache = nullptr;
    }
}

void SkillImageCacheTrim(uint32_t maxCount) {
    if (!s_iconCache) {
        LogMsg(LOG_ERROR, "Skill icon cache: trimmed while nobody holds it");
        return;
    }
    s_iconCache->Trim(maxCount);
}

// Preloads icons into a cache that someone already holds; it takes no reference to the cache
// itself. A count of 0 returns quietly, and zero file ids in the list are skipped.
void SkillImageAddIcons(uint32_t count, const uint32_t* fileIds) {
    if (!count)
        return;
    if (!s_iconCache || !fileIds) {
        LogMsg(LOG_ERROR, "Skill icon cache: %u icons to preload without %s", count,
               s_iconCache ? "a list" : "the cache");
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (fileIds[i])
            s_iconCache->Preload(fileIds[i]);
}

// Lends the pointer without adding a reference: null when nobody holds the cache, and dangling
// once the last holder lets go.
GmCtlTextureCache* SkillImageCacheGet() {
    return s_iconCache;
}

// Must be called before the first SkillImageCacheAddRef to matter for that cache. The pointer is
// kept, not copied.
void SkillImageCacheSetProcs(const GmCtlTextureCacheProcs* procs) {
    s_iconCacheProcs = procs;
}

void SkillImageState::OnCreate(void* const*) {
    // Has to come first, as RequirementUpdate reads the style and finds children through
    // m_frameId.
    m_frameId = FrameId();
    RequirementUpdate(this);
    if (HasStyle(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
        for (uint32_t msg : SKI_REQUIREMENT_MSGS)
            FrameRegisterMsg(m_frameId, msg);
}

void SkillImageState::OnDestroy() {
    // The same style test as in OnCreate, so the style must not change in between or registrations
    // and removals would no longer match.
    if (HasStyle(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
        for (uint32_t msg : SKI_REQUIREMENT_MSGS)
            FrameUnregisterMsg(m_frameId, msg);
    ReleaseIconMaterial(&m_material);
    if (m_skillIconFileId && s_iconCache)
        s_iconCache->Release(m_skillIconFileId);
}

// Works in three stages: class messages, which concern shared art and no instance; frames without
// a state yet, which go straight to UiCtlProc; then the control's own messages. Those answer 0
// once handled, and what is not consumed ends in UiCtlProc.
int SkillImageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IconClassInit();
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        IconClassTerm();
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    SkillImageState* s = GmCtlFind<SkillImageState>(hdr);
    if (!s)
        return UiCtlProc<SkillImageState>(hdr, p1, p2);
    const uint32_t id = hdr->frameId;
    switch (hdr->msgId) {
    case GM_CTL_SKILL_IMAGE_MSG_CAPTURE:
        CreateOverlay(id, GM_CTL_SKILL_CHILD_CAPTURE);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_GET_MODEL:
        GetIconModel(s, p2);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_AGENT: {
        const uint32_t agent = uint32_t(reinterpret_cast<uintptr_t>(p1));
        if (agent != s->m_agentId) {
            s->m_agentId = agent;
            RequirementUpdate(s);
        }
        return 0;
    }
    case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE:
        SetAdrenalineFill(s, p1);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DECAY:
        if (!p1) {
            LogMsg(LOG_ERROR, "Skill icon %u: no decay time", id);
            return 0;
        }
        // The run-down belongs to an existing fill. Without one the time is dropped, not stored
        // for a later fill.
        if (const uint32_t child = OverlayChild(id, GM_CTL_SKILL_CHILD_ADRENALINE))
            FrameSendMsg(child, GM_CTL_SKILL_ADRENALINE_MSG_SET_DECAY, p1, nullptr);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG:
        ToggleOverlay(id, GM_CTL_SKILL_CHILD_HOTKEY_FLAG, OnOff(p1));
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED:
        if (OnOff(p1) != s->m_desaturated) {
            s->m_desaturated = OnOff(p1);
            MarkIconStale(s);
        }
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DURATION:
        SetDurationBar(s, p1);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE:
        // Unavailable and use pending take part in the priorities, so a change reruns them.
        // Selected, hover, the hotkey marks and the drop target do not and are simply toggled.
        if (ToggleOverlay(id, GM_CTL_SKILL_CHILD_UNAVAILABLE, OnOff(p1)))
            OverlayPriority(s);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED:
        ToggleOverlay(id, GM_CTL_SKILL_CHILD_SELECTED, OnOff(p1));
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_KEY:
        SetKeyLabel(s, reinterpret_cast<uintptr_t>(p1));
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_HOVER:
        ToggleOverlay(id, GM_CTL_SKILL_CHILD_HOVER, OnOff(p1));
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_USE_PENDING:
        if (ToggleOverlay(id, GM_CTL_SKILL_CHILD_USE_PENDING, OnOff(p1)))
            OverlayPriority(s);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_HOTKEY:
        ToggleOverlay(id, GM_CTL_SKILL_CHILD_ACTIVE_HOTKEY, OnOff(p1));
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE:
        SetRechargeClock(s, p1);
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET:
        ToggleOverlay(id, GM_CTL_SKILL_CHILD_DROP_TARGET, OnOff(p1));
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_READY_GLOW:
        if (OnOff(p1) != s->m_readyGlowEnabled) {
            s->m_readyGlowEnabled = OnOff(p1);
            OverlayPriority(s);
        }
        return 0;
    case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL: {
        const uintptr_t skill = reinterpret_cast<uintptr_t>(p1);
        // Compared at pointer width before narrowing: on a 64-bit build 0x100000001 would
        // otherwise turn into skill 1. Too large a value becomes SKILLS, which SetIconSkill
        // refuses and logs.
        SetIconSkill(s, skill >= SKILLS ? SKILLS : uint32_t(skill));
        return 0;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base runs before the icon's models are added, and its result is what the frame
        // system gets back.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        if (p1)
            UpdateIconContent(s, *static_cast<const FrameUpdateContentParams*>(p1));
        return result;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            PlaceIconKeyLabel(id, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_NOTIFY:
        if (p1) {
            const auto* n = static_cast<const FrameNotify*>(p1);
            // For a notification `code` is the child's code, so this matches the recharge clock
            // reporting that it is done. Its child goes, and states it was hiding can show again.
            // Other notifications pass on.
            if (n->code == GM_CTL_SKILL_CHILD_RECHARGE &&
                n->notifyId == GM_CTL_SKILL_RECHARGE_NOTIFY_DONE) {
                DestroyOverlay(id, GM_CTL_SKILL_CHILD_RECHARGE);
                OverlayPriority(s);
                return 0;
            }
        }
        break;
    default:
        // Of the messages from 0x10000000 up, those that can alter the marks are consumed here.
        // The style test mirrors the registration in OnCreate.
        if (hdr->msgId >= 0x10000000u &&
            FrameTestStyles(id, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) &&
            IsRequirementMsg(*s, hdr->msgId, static_cast<const uintptr_t*>(p1))) {
            RequirementUpdate(s);
            return 0;
        }
        break;
    }
    return UiCtlProc<SkillImageState>(hdr, p1, p2);
}
