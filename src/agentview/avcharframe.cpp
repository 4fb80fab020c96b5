/*
 * Carries out a character view's side duties on state kept in the view; the only mutable state
 * shared between views here is s_art, which must exist before AvCharCreateBar runs. The decision
 * functions work on plain values, while the functions taking a CCharView gather those values and
 * pass the results to graphics, sound and model services. Playing a voice may start a lip sync,
 * which AvCharVoiceAndLipSync advances or ends on later calls. The entry points at the end turn an
 * agent id into a view and forward to these functions.
 */
#include "agentview/avcharframe.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/dynset.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "map/mapquery.h"
#include "model/mdlmodel.h"
#include "model/mdlseq.h"
#include "agentview/avapi.h"
#include "agentview/avcharanim.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "agentview/avshadow.h"
#include "agentview/avsound.h"
#include "agentview/avstreak.h"
#include "game/char/chcliapi.h"
#include "composite/compapi.h"
#include "game/mission/mscliapi.h"
#include "pref/pref.h"

#include <cmath>

using IAgentView::CCharView;

namespace avcharframe {

constexpr uint32_t CF_ANIM_SCRIPTED_ONCE = 59;
// Position and two texture coordinate sets, in the order of the seven floats of AvCharBarVertex;
// the two must change together.
constexpr uint32_t BAR_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);
constexpr uint32_t BAR_TEXTURE = 95099;
constexpr uint32_t POINTER_TEXTURE = 104587;
constexpr uint32_t ART_TEX_OP = 7;
constexpr uint32_t ART_LAYER_FLAGS = 0x42;
constexpr uint32_t ART_MATERIAL_FLAGS = 0xC2;
constexpr float BAR_HALF_LENGTH = 13.5f;
constexpr float BAR_HALF_WIDTH = 1.5f;
// Share of the bar's length that one end cap takes: 27 / 63, about 0.43 units, and 252 / 63 = 4
// steps of 1/256 across the texture.
constexpr float BAR_CAP = 1.0f / 63.0f;
// Equals 28/128. A texture row is 32/128 high and Quad starts 2/128 into it, so 2/128 stays unused
// at both edges.
constexpr float BAR_TEXEL_ROW = 0.21875f;
constexpr float POINTER_HALF = 4.0f;
constexpr uint32_t BAR_HIGHLIGHT_FLAGS =
    IAgentView::AV_VIEW_HOVERED | IAgentView::AV_VIEW_SELECTED | IAgentView::AV_VIEW_AUTO_TARGET;
constexpr uint32_t MODEL_FLAG_NO_SHADOW = 0x20;
// Indexed by foot, which is why AvCharFootstep turns away a foot above 1.
constexpr uint32_t FOOT_POINTS[2] = {0x0932A411, 0x5F19F6F2};
constexpr float SPLASH_LEAD = 0.06f;
// These kinds are multiples of 4; the footstep sound takes the kind divided by 4, so 32 becomes 8.
constexpr uint32_t SURFACE_WATER = 32;
constexpr uint32_t SURFACE_DEEP_WATER = 36;
constexpr uint32_t SURFACE_GROUND = 4;
constexpr uint32_t SURFACE_UPPER = 12;
constexpr uint32_t FOOTSTEP_CLASS_PROFESSION_FLAGS = 0x2030;
constexpr uint32_t ARMOUR_SLOT_FEET = 3;
constexpr uint32_t ARMOUR_SLOT_LEGS = 2;
constexpr uint32_t LAYER_HOLD = 4;
constexpr uint32_t LAYER_ONCE = 12;

struct Art {
    HANDLE material = nullptr;
    HANDLE pointer = nullptr;
};
Art s_art;

// Four quads, (0, 2, 1, 1, 2, 3) each.
constexpr uint16_t BAR_INDEX_LIST[AV_CHAR_BAR_INDICES] = {
    0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15,
};

HANDLE TextureOfFile(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, 0);
}

// Returns null when there is no texture. The arrays hold two entries, both with the same texture,
// so `layers` must not exceed 2.
HANDLE MaterialOfFile(uint32_t fileId, uint32_t layers) {
    HANDLE texture = TextureOfFile(fileId);
    if (!texture)
        return nullptr;
    const HANDLE textures[2] = {texture, texture};
    const uint32_t ops[2] = {ART_TEX_OP, ART_TEX_OP};
    const uint32_t flags[2] = {ART_LAYER_FLAGS, ART_LAYER_FLAGS};
    HANDLE material =
        GrMaterialCreate(layers, textures, ops, flags, nullptr, nullptr, ART_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

// An 8 by 8 quad in the y-z plane, like the bar, so the same overhead transform fits both. It
// fills both texture coordinate sets because it shares the bar's vertex format, though its
// material has one layer.
HANDLE MakePointer() {
    HANDLE material = MaterialOfFile(POINTER_TEXTURE, 1);
    if (!material)
        return nullptr;
    const AvCharBarVertex quad[4] = {
        {0, -POINTER_HALF, -POINTER_HALF, 0, 0, 0, 0},
        {0, POINTER_HALF, -POINTER_HALF, 1, 0, 1, 0},
        {0, -POINTER_HALF, POINTER_HALF, 0, 1, 0, 1},
        {0, POINTER_HALF, POINTER_HALF, 1, 1, 1, 1},
    };
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HANDLE geoset = GrGeosetCreate(4, BAR_FVF, quad, 6, indices, 0);
    HANDLE model = geoset ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleClose(material);
    return model;
}

// Writes one slice of the bar. `a` is its start along the bar and `w` its width, as shares of the
// whole; `b` is its start in the first texture; r0 and r1 pick the rows of the two textures. The
// second texture follows `a` and so runs on unbroken across the slices, while `b` lets a slice
// come from elsewhere in the first.
void Quad(AvCharBarVertex* v, float a, float b, float w, float r0, float r1) {
    const float y0 = 2 * BAR_HALF_LENGTH * a - BAR_HALF_LENGTH;
    const float y1 = 2 * BAR_HALF_LENGTH * (a + w) - BAR_HALF_LENGTH;
    // Shares 0 to 1 map to 2/256 up to 254/256, and row 2 starts at (64 + 2) / 128, which keeps
    // the coordinates off the outer edges and the neighbouring rows.
    const float u0 = (252 * b + 2) / 256, u1 = (252 * a + 2) / 256;
    const float v0 = (32 * r0 + 2) / 128, v1 = (32 * r1 + 2) / 128;
    const float du = 252 * w / 256;
    // BAR_INDEX_LIST relies on this order: start top, start bottom, end top, end bottom. Positive
    // z is the top because the overhead transform negates z.
    v[0] = {0, y0, BAR_HALF_WIDTH, u0, v0, u1, v1};
    v[1] = {0, y0, -BAR_HALF_WIDTH, u0, v0 + BAR_TEXEL_ROW, u1, v1 + BAR_TEXEL_ROW};
    v[2] = {0, y1, BAR_HALF_WIDTH, u0 + du, v0, u1 + du, v1};
    v[3] = {0, y1, -BAR_HALF_WIDTH, u0 + du, v0 + BAR_TEXEL_ROW, u1 + du, v1 + BAR_TEXEL_ROW};
}

// The overhead model faces the camera at the height, scaled.
void PlaceOverhead(HANDLE model, const Coord3f& head, float height, float scale,
                   CArray<HANDLE>* models) {
    const Coord2f* dir = AvGetCameraDirection2d();
    float rows[3][4];
    AvCharOverheadRows(dir ? dir->x : 1, dir ? dir->y : 0, head, height, rows);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    if (scale != 1)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrModelSetTransformRef(model);
    models->Add(model);
}

void ReleaseShadow(CCharView* view) {
    if (view->m_shadow)
        AvShadowDestroy(view->m_shadow);
    view->m_shadow = nullptr;
}

bool IsPlaying(HSound sound) {
    return sound && SndIsPlaying(sound);
}

SndVec3 SoundPosition(const CCharView* view) {
    return {view->m_position.x, view->m_position.y, view->m_position.z};
}

} // namespace avcharframe

using namespace avcharframe;

// ---- decisions ----

void AvCharBarBuild(float f, bool highlighted, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]) {
    // A fraction that is not a number shows as empty rather than as garbage geometry.
    f = f >= 0 ? (f > 1 ? 1 : f) : 0;
    const float h = highlighted ? 1.0f : 0.0f;
    // Caps keep their full size while two of them fit; below that they split the fill. At 0.5 a
    // cap is 1/63 and the middle 0.5 - 2/63; at 0.02 a cap is 0.01 and the middle has no width.
    const float c = f >= 2 * BAR_CAP ? BAR_CAP : f / 2;
    Quad(out + 0, 0, 0, c, 2, h);
    Quad(out + 4, c, c, f - 2 * c, 2, h);
    // Placed where the fill ends, but read from the last `c` of the first texture, so the fill's
    // right end keeps its look as the fraction moves.
    Quad(out + 8, f - c, 1 - c, c, 2, h);
    Quad(out + 12, f, f, 1 - f, 3, h);
}

void AvCharOverheadRows(float cx, float cy, const Coord3f& head, float height, float rows[3][4]) {
    // Up is towards smaller z, hence the minus before the height: a head at z -100 and a height of
    // 16 give -116.
    const float r[3][4] = {
        {-cx, cy, 0, head.x},
        {-cy, -cx, 0, head.y},
        {0, 0, -1, head.z - height},
    };
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j)
            rows[i][j] = r[i][j];
}

float AvCharPointerHeight(float phase) {
    return AV_CHAR_POINTER_HEIGHT - AV_CHAR_POINTER_BOB * std::sin(phase);
}

bool AvCharShadowWanted(uint32_t modelFlags, uint32_t drawCount, float distance, uint32_t status,
                        bool highQuality) {
    const float limit = highQuality ? SHADOW_DISTANCE_HIGH : SHADOW_DISTANCE_LOW;
    return !(modelFlags & MODEL_FLAG_NO_SHADOW) && drawCount != 0 && distance < limit &&
           !(status & AV_CHAR_STATUS_SPECIAL_ANIMATION);
}

uint32_t AvCharFootstepSurface(bool wading, bool deep, uint32_t mapSurface, uint32_t plane) {
    // Wading wins over the map, and `deep` counts only while wading. A map answer of 0 leaves the
    // choice to the plane: 4 on plane 0, 12 on the others.
    if (wading)
        return deep ? SURFACE_DEEP_WATER : SURFACE_WATER;
    if (mapSurface)
        return mapSurface;
    return plane == 0 ? SURFACE_GROUND : SURFACE_UPPER;
}

uint32_t AvCharSplashFile(uint32_t surface) {
    switch (surface) {
    case 4:
        return 9167;
    case 24:
        return 74041;
    case 44:
        return 51367;
    case 48:
        return 153614;
    default:
        return 0;
    }
}

// ---- art and bar ----

bool AvCharCreateArt() {
    ASSERTMSG(!s_art.material && !s_art.pointer, "!s_material");
    s_art.material = MaterialOfFile(BAR_TEXTURE, 2);
    s_art.pointer = MakePointer();
    if (s_art.material && s_art.pointer)
        return true;
    // One of the two may exist; releasing both leaves the pair empty, as the assertion above needs
    // on a later try.
    AvCharReleaseArt();
    return false;
}

void AvCharReleaseArt() {
    s_art.material = HandleCloseSafe(s_art.material);
    s_art.pointer = HandleCloseSafe(s_art.pointer);
}

// Needs a successful AvCharCreateArt first. The geometry is the view's own because its vertices
// follow that view's fraction, while the material is shared. On failure the handles made so far
// stay in m_overheadBar.
bool AvCharCreateBar(CCharView* view) {
    ASSERTMSG(s_art.material, "s_material");
    ASSERTMSG(s_art.pointer, "s_modelPointer");
    IAgentView::OverheadBar& bar = view->m_overheadBar;
    bar.geometry = GrDynasetCreate(BAR_FVF, 0);
    if (!bar.geometry)
        return false;
    GrDynasetSetIndices(bar.geometry, AV_CHAR_BAR_INDICES, BAR_INDEX_LIST);
    HANDLE geometry = bar.geometry;
    HANDLE material = s_art.material;
    bar.barModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // One duplicate per view, because transform and colour are set on the model itself.
    bar.pointerModel = GrModelDuplicate(s_art.pointer);
    if (!bar.barModel || !bar.pointerModel)
        return false;
    AvCharBuildBar(view);
    return true;
}

void AvCharColourOverhead(CCharView* view) {
    const uint32_t colour = view->GetNameColour(false);
    if (view->m_overheadBar.barModel)
        GrModelSetSubmodelColor(view->m_overheadBar.barModel, 0, &colour);
    if (view->m_overheadBar.pointerModel)
        GrModelSetSubmodelColor(view->m_overheadBar.pointerModel, 0, &colour);
}

void AvCharBuildBar(CCharView* view) {
    IAgentView::OverheadBar& bar = view->m_overheadBar;
    if (!bar.geometry)
        return;
    auto* vertices =
        static_cast<AvCharBarVertex*>(GrDynasetLockVertices(bar.geometry, AV_CHAR_BAR_VERTICES));
    if (!vertices)
        return;
    AvCharBarBuild(bar.shown, bar.highlighted != 0, vertices);
    GrDynasetUnlockVertices(bar.geometry, {0, -BAR_HALF_LENGTH, -BAR_HALF_WIDTH},
                            {0, BAR_HALF_LENGTH, BAR_HALF_WIDTH});
}

void AvCharDrawBar(CCharView* view, const Coord3f& head, CArray<HANDLE>* models) {
    IAgentView::OverheadBar& bar = view->m_overheadBar;
    const uint32_t flags = view->Flags();
    const uint32_t highlighted = (flags & BAR_HIGHLIGHT_FLAGS) ? 1 : 0;
    // The highlight is baked into the vertices as a texture row, so a change needs a rebuild;
    // otherwise the existing vertices are reused.
    if (highlighted != bar.highlighted) {
        bar.highlighted = highlighted;
        AvCharBuildBar(view);
    }
    if (bar.barModel)
        PlaceOverhead(bar.barModel, head, AV_CHAR_BAR_HEIGHT,
                      highlighted ? AV_CHAR_BAR_HIGHLIGHT_SCALE : 1.0f, models);
    if ((flags & IAgentView::AV_VIEW_SELECTED) && bar.pointerModel)
        PlaceOverhead(bar.pointerModel, head, AvCharPointerHeight(AvCharGetBobPhase()),
                      AV_CHAR_POINTER_SCALE, models);
}

// ---- voice ----

void AvCharVoiceAndLipSync(CCharView* view) {
    // The voice and the lip sync hold separate handles, even to the same sound, so each is checked
    // and closed by itself.
    if (view->m_voiceSound) {
        if (SndIsPlaying(view->m_voiceSound))
            SndSetPosition(view->m_voiceSound, SoundPosition(view));
        else
            view->m_voiceSound = HandleCloseSafe(view->m_voiceSound);
    }
    if (!view->m_lipSyncSound)
        return;
    if (!SndIsPlaying(view->m_lipSyncSound)) {
        AvCharStopLipSync(view);
        return;
    }
    // The sound's level is the position in the mouth sequence, capped at 1: a level of 0.3 gives
    // 0.3, one of 1.4 gives 1.
    const float level = SndGetLevel(view->m_lipSyncSound);
    AvCharSetLayerPosition(view, AV_CHAR_LIP_SYNC_SEQUENCE, level < 1 ? level : 1);
}

void AvCharPlayVoice(CCharView* view, const char16_t* path, uint32_t flags) {
    if (view->m_voiceSound) {
        // One voice line at a time: the new one is not heard.
        if (SndIsPlaying(view->m_voiceSound))
            return;
        view->m_voiceSound = HandleCloseSafe(view->m_voiceSound);
    }
    flags &= ~AV_CHAR_VOICE_DROPPED;
    if (view->IsPlayer())
        flags |= AV_CHAR_VOICE_PLAYER;
    view->m_voiceSound = SndPlayAt(path, flags, SoundPosition(view), 0);
    if ((flags & AV_CHAR_VOICE_LIP_SYNC) && view->m_voiceSound)
        AvCharStartLipSync(view, view->m_voiceSound);
}

void AvCharStartLipSync(CCharView* view, HSound sound) {
    // Ends a running lip sync first, so the old handle is closed and its layer stopped before a
    // new one is added. A null sound therefore only stops the mouth.
    AvCharStopLipSync(view);
    ASSERTMSG(!view->m_lipSyncSound, "!m_lipSyncSound");
    if (!sound)
        return;
    view->m_lipSyncSound = HandleDuplicate(sound);
    if (view->Model())
        ModelAddSequenceLayer(view->Model(), AV_CHAR_LIP_SYNC_SEQUENCE, 1, 0);
}

// Stops the sound itself, not just the mouth. If the lip sync came from AvCharPlayVoice, that
// sound is the voice, whose own handle AvCharVoiceAndLipSync closes on a later call.
void AvCharStopLipSync(CCharView* view) {
    if (!view->m_lipSyncSound)
        return;
    if (IsPlaying(view->m_lipSyncSound))
        SndStop(view->m_lipSyncSound, 0);
    view->m_lipSyncSound = HandleCloseSafe(view->m_lipSyncSound);
    if (view->Model())
        ModelStopSequence(view->Model(), AV_CHAR_LIP_SYNC_SEQUENCE);
}

// ---- footsteps ----

void AvCharFootstep(CCharView* view, uint32_t foot) {
    if (foot > 1) {
        LogMsg(LOG_ERROR, "Character view %u: footstep of foot %u dropped",
               unsigned(view->AgentId()), unsigned(foot));
        return;
    }
    const AvCharProcs& procs = AvChar();
    const uint32_t flags = view->m_charFlags;
    const bool controlled = (flags & AV_CHAR_CONTROLLED) != 0;
    const AgentPoint ground = view->Point();
    const bool wading =
        (flags & AV_CHAR_IN_WATER) && MissionCliGetMissionId() != AV_CHAR_DRY_WATER_MISSION;
    const uint32_t surface =
        AvCharFootstepSurface(wading, (flags & AV_CHAR_DEEP) != 0,
                              wading ? 0 : MapQuerySurfaceType(ground), ground.plane);
    const Coord3f& p = view->m_position;
    if (controlled) {
        // Wading gives kind 32 or 36, which have no splash file, so a wading character makes no
        // splash.
        if (const uint32_t file = AvCharSplashFile(surface))
            procs.spawnGhostAt(view, file,
                               {p.x + SPLASH_LEAD * view->m_velocity.x,
                                p.y + SPLASH_LEAD * view->m_velocity.y, p.z});
    }
    HANDLE model = view->Model();
    // The class record is asked only when the visible data holds no profession and the class flags
    // allow it; without a record the profession stays 0.
    uint32_t profession = view->m_dataVisible.m_primary;
    if (!profession && (view->ClassFlags() & FOOTSTEP_CLASS_PROFESSION_FLAGS)) {
        const CharCliClassRecord* record = CharCliCharacterGetData(view->m_classId);
        profession = record ? record->primary : 0;
    }
    if (model)
        AvSoundPlayFootstep(model, foot, profession, surface / 4, p, controlled);
    AvSoundPlayStepCue(
        0, procs.materialMask(view, ARMOUR_SLOT_FEET) | procs.materialMask(view, ARMOUR_SLOT_LEGS),
        p, controlled);
    // The print goes to the foot's action point if the model was drawn and has one. Otherwise it
    // goes to the view's position, set again in case the lookup wrote to `point` before failing.
    Coord3f point = p;
    if (!(model && view->m_drawCount != 0 && AvGetActionPoint(model, FOOT_POINTS[foot], &point)))
        point = p;
    // Prints 0 and 1 are the two feet of the variant, 2 and 3 those of other characters.
    const uint32_t index = (flags & AV_CHAR_APPEARANCE_VARIANT) ? foot : foot + 2;
    procs.addFootprint(ground, point, view->m_direction, model ? ModelGetScale(model) : 1.0f,
                       index);
}

// ---- shadow and model ----

void AvCharStepShadowAndModel(CCharView* view, bool cull, float dt, CArray<HANDLE>* models) {
    HANDLE model = view->Model();
    if (cull || !model) {
        ReleaseShadow(view);
        // A culled model still gets its time step, but no list to be added to.
        if (model)
            ModelPrepareRender(model, dt, nullptr, 0);
        return;
    }
    const float distance = AvViewDistanceToCamera(view->m_position);
    const bool high = PrefGetEnum(PREF_ENUM_SHADOW_QUALITY) == SHADOW_QUALITY_HIGH;
    float step = dt;
    if (!AvCharShadowWanted(ModelGetFlags(model), view->m_drawCount, distance,
                            view->m_dataVisible.m_status, high)) {
        ReleaseShadow(view);
    } else {
        if (!view->m_shadow)
            view->m_shadow = AvShadowCreate(model, view->m_position,
                                            view->AgentId() == ManagerGetControlledAgent());
        // The step arrives scaled by the animation speed; the shadow takes both apart.
        const float speed = view->m_animScale == 0 ? 1.0f : view->m_animScale;
        // A dt of 0.2 at speed 2 is 0.1 of unscaled time. Speed 0 counts as 1, and a quotient that
        // overflows or is NaN becomes 0.
        float elapsed = dt / speed;
        if (!std::isfinite(elapsed))
            elapsed = 0;
        // When the update returns true the model's step below is 0, so the time already handed
        // over here is not applied again.
        if (view->m_shadow && AvShadowUpdate(view->m_shadow, model, view->m_position, view->m_plane,
                                             elapsed, speed, distance))
            step = 0;
    }
    ModelPrepareRender(model, step, models, 0);
}

// ---- trail and layers ----

void AvCharStartTrail(CCharView* view, uint32_t streakClass, float seconds) {
    // Written as a negation so that NaN seconds are refused as well.
    if (!(seconds > 0) || !(view->Flags() & IAgentView::AV_VIEW_PREPARED))
        return;
    HANDLE model = nullptr;
    // Without a main item the trail hangs on the body, otherwise on the model linked to slot 0.
    // The body handle is duplicated so that the one close at the end suits both branches.
    if (view->m_mainItemType == AV_CHAR_ITEM_TYPE_NONE)
        model = view->Model() ? HandleDuplicate(view->Model()) : nullptr;
    else if (view->m_composite)
        model = CompositeGetSlotLinkModel(view->m_composite, 0);
    if (!model)
        return;
    AvStreakCreate(streakClass, model, seconds, 1);
    HandleClose(model);
}

void AvCharPlayLayer(CCharView* view, uint32_t sequence, bool hold) {
    if (view->Model())
        ModelAddSequenceLayer(view->Model(), sequence, 1, hold ? LAYER_HOLD : LAYER_ONCE);
}

void AvCharStopLayer(CCharView* view, uint32_t sequence) {
    if (view->Model())
        ModelStopSequence(view->Model(), sequence);
}

void AvCharSetLayerPosition(CCharView* view, uint32_t sequence, float position) {
    if (CModel* model = view->Model() ? ModelGet(view->Model()) : nullptr)
        ModelSetSequencePosition(&model->m_anim, model->m_skel, sequence, position);
}

// ---- entry points ----

bool AvPlayLipSyncSound(uint32_t agent, const char16_t* path, uint32_t flags) {
    CCharView* view = AvGetCharView(agent);
    if (view && path)
        AvCharPlayVoice(view, path, flags);
    // True means that view and path exist, not that the line is heard: AvCharPlayVoice drops it
    // while another voice is playing.
    return view && path;
}

bool AvSetLipSyncSound(uint32_t agent, HSound sound) {
    CCharView* view = AvGetCharView(agent);
    if (view)
        AvCharStartLipSync(view, sound);
    return view != nullptr;
}

bool AvStopLipSyncSound(uint32_t agent) {
    CCharView* view = AvGetCharView(agent);
    if (view)
        AvCharStopLipSync(view);
    return view != nullptr;
}

bool AvPlaySequence(uint32_t agent, uint32_t sequence, bool hold) {
    CCharView* view = AvGetCharView(agent);
    if (view)
        AvCharPlayLayer(view, sequence, hold);
    return view != nullptr;
}

bool AvStopSequence(uint32_t agent, uint32_t sequence) {
    CCharView* view = AvGetCharView(agent);
    if (view)
        AvCharStopLayer(view, sequence);
    return view != nullptr;
}

bool AvPlaySequenceIndex(uint32_t agent, uint32_t index, float rate) {
    CCharView* view = AvGetCharView(agent);
    if (!view)
        return false;
    // The index comes from a script: one the model does not hold plays nothing.
    if (!view->m_model || !AvSeqHasIndex(view->m_model, index)) {
        LogMsg(LOG_ERROR, "Character view %u: no sequence of index %u to play",
               unsigned(agent), unsigned(index));
        // Still true, because the result only tells whether the agent has a character view.
        return true;
    }
    const float natural = AvSeqDuration(view->m_model, int(index));
    // The rate divides the length: a duration of 3 at rate 2 becomes 1.5. A zero, negative,
    // infinite or NaN rate gives an infinite length instead.
    const float length = std::isfinite(rate) && rate > 0 ? natural / rate : INFINITY;
    AvCharPlayAnimation(view, CF_ANIM_SCRIPTED_ONCE, 0, int32_t(index), length);
    return true;
}

bool AvSetSequencePosition(uint32_t agent, uint32_t sequence, float position) {
    CCharView* view = AvGetCharView(agent);
    if (view)
        AvCharSetLayerPosition(view, sequence, position);
    return view != nullptr;
}
