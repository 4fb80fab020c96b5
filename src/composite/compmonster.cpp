/*
 * Builds composites for characters that come from one model file, and gives the caller the
 * composite, a model handle of its own and the scale. An agent is first turned into a source
 * description, which is then made into a model with a skin, a colour shift and a scale; a simpler
 * entry point starts from bare file ids. Both ways end in Finish, which handles a failed model and
 * sets up ownership. Skins are shared through a cache keyed by class id, so the shift must be
 * applied before a skin is added to it. Calls for the sound switch go through a replaceable table.
 */
#include "composite/compmonster.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "model/mdlcompose.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "game/char/chcliapi.h"
#include "composite/comptex.h"
#include "game/mission/mscliapi.h"

#include <algorithm>

namespace {

constexpr float HUE_PER_STEP = 0.0628f; // 100 steps make about one turn
constexpr float PERCENT = 0.01f;
constexpr uint32_t RENDER_MODE_COMPOSITE = 1;
constexpr uint32_t CREATE_SPECIAL = 4;
constexpr uint32_t SOUND_SWITCH_SPECIAL = 0xD0997AE3;
constexpr uint32_t SKIN_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;

// The switch is one of the model's sound parameters, handed on to its sounds.
void ModelSetSoundSwitch(HModel model, uint32_t id, uint32_t value) {
    ModelSetSoundParam(model, id, int32_t(value));
}

constexpr CompositeMonsterProcs s_modelMonsterProcs = {.setSoundSwitch = ModelSetSoundSwitch};
const CompositeMonsterProcs* s_monsterProcs = &s_modelMonsterProcs;

// Takes one byte of the word as a signed value: 0xCE at shift 0 is 206 unsigned and becomes -50.
float SignedByte(uint32_t word, uint32_t shift) {
    return float(int8_t(uint8_t(word >> shift)));
}

// Takes over the created handle. On a null model the caller's model is nulled, but scale is left
// unwritten.
CICompositeMonster* Finish(HModel created, HModel* model, float* scale, float s) {
    if (!created) {
        LogMsg(LOG_ERROR, "Monster composite: no model");
        if (model)
            *model = nullptr;
        return nullptr;
    }
    if (s != 1.0f)
        ModelSetScale(created, s);
    if (scale)
        *scale = s;
    // The composite keeps the creation handle and starts with one reference for the caller. The
    // model handed out is a duplicate, so the caller closes it separately from releasing the
    // composite.
    auto* monster = new CICompositeMonster(created);
    monster->AddRef();
    if (model)
        *model = monster->DuplicateModel();
    return monster;
}

HModel CreateModel(const CompositeMonsterSource& source, const Coord3f& position,
                   const HGrTexture* blitTextures) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(source.modelFile, path);
    // The creation flag needs a map kind of 0, whereas the sound switch further down is set for
    // special models on any map.
    const uint32_t createFlags =
        source.flags & COMPOSITE_MONSTER_FLAG_SPECIAL && !source.mapKind ? CREATE_SPECIAL : 0;
    // Limits the count to the size of the source's geometry array, whatever the caller filled in.
    const uint32_t count = std::min(source.geometryCount, COMPOSITE_MONSTER_GEOMETRIES);
    HModel model = nullptr;
    // A geometry flag with no ids falls through to the plain model, as does a skeleton that could
    // not be created.
    if (source.flags & COMPOSITE_MONSTER_FLAG_GEOMETRY && count) {
        model = ModelCreateSkeleton(path, position, createFlags, blitTextures);
        if (model)
            ModelComposeGeometryByFileId(model, count, source.geometry, nullptr);
    }
    if (!model)
        model = ModelCreate(path, position, createFlags, blitTextures);
    if (model && source.flags & COMPOSITE_MONSTER_FLAG_SPECIAL)
        s_monsterProcs->setSoundSwitch(model, SOUND_SWITCH_SPECIAL, 1);
    if (model)
        ModelSetRenderMode(model, RENDER_MODE_COMPOSITE);
    return model;
}

} // namespace

// The shift is written even when the result is false, and is then neutral. In 0x00009C00 the
// second byte is -100, so saturation becomes 1 - 100 * 0.01 = 0, which is grey. The top byte holds
// the scale and is left out of the test.
bool CompositeMonsterGetShift(uint32_t appearance, ColorAdjust* shift) {
    *shift = {0, 1, SignedByte(appearance, 0) * HUE_PER_STEP,
              1 + SignedByte(appearance, 8) * PERCENT, 1 + SignedByte(appearance, 16) * PERCENT};
    return (appearance & 0xFFFFFF) != 0;
}

// The byte is unsigned, unlike the three colour bytes: 0x32 gives 0.5 and 0xFF gives 2.55.
float CompositeMonsterGetScale(uint32_t appearance) {
    const uint32_t percent = appearance >> 24;
    return percent ? float(percent) * PERCENT : 1.0f;
}

CICompositeMonster::CICompositeMonster(HModel model) {
    m_model = model;
}

HModel CICompositeMonster::DuplicateModel() const {
    return HandleDuplicate(m_model);
}

// A geometry id of 0, or a skeleton that cannot be made, leads to the plain model. The scale
// reported is 1 because no appearance word is involved.
CICompositeMonster* CompositeMonsterCreate(uint32_t modelFileId, uint32_t geometryFileId,
                                           const Coord3f& position, HModel* model, float* scale) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(modelFileId, path);
    HModel created = nullptr;
    if (geometryFileId) {
        created = ModelCreateSkeleton(path, position, 0, nullptr);
        if (created) {
            ModelComposeGeometryByFileId(created, 1, &geometryFileId, nullptr);
            ModelSetRenderMode(created, RENDER_MODE_COMPOSITE);
        }
    }
    if (!created) {
        created = ModelCreate(path, position, 0, nullptr);
        if (created)
            ModelSetRenderMode(created, RENDER_MODE_COMPOSITE);
    }
    return Finish(created, model, scale, 1.0f);
}

uint32_t CompositeGetAgentGeometry(uint32_t agentId, uint32_t ids[COMPOSITE_MONSTER_GEOMETRIES]) {
    uint32_t count = 0, index = 0, id = 0;
    // The count is tested before the next id is asked for, so the array cannot overrun. It also
    // means that a list of exactly eight ids counts as full and is logged.
    while (count < COMPOSITE_MONSTER_GEOMETRIES &&
           CharCliCharacterEnumCompositeData(agentId, &index, &id))
        ids[count++] = id;
    if (count == COMPOSITE_MONSTER_GEOMETRIES)
        LogMsg(LOG_INFO,
               "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the "
               "model geometry was truncated.",
               COMPOSITE_MONSTER_GEOMETRIES - 1);
    return count;
}

CICompositeMonster* CompositeMonsterCreateForAgent(uint32_t agentId, uint32_t classId,
                                                   const Coord3f& position, HModel* model,
                                                   float* scale) {
    // Class ids come from the server: one of neither kind is refused, not asserted.
    const uint32_t base = classId & CHAR_CLASS_BASE_MASK;
    const bool known = base == CHAR_CLASS_MONSTER_BASE || base == CHAR_CLASS_PLAYER_BASE;
    // The lookups are chained so that each runs only after the one before it succeeded; the single
    // check below then covers an unknown kind, a missing class, a missing model file and a missing
    // character.
    const CharCliClassRecord* classData = known ? CharCliCharacterGetData(classId) : nullptr;
    const CharCliClassRecord* character =
        classData ? CharCliAgentGetCharacterData(agentId) : nullptr;
    if (!classData || !classData->modelFile || !character) {
        LogMsg(LOG_ERROR, "Monster composite: agent %u or class 0x%08X unknown", agentId, classId);
        if (model)
            *model = nullptr;
        return nullptr;
    }
    CompositeMonsterSource source = {};
    source.classId = classId;
    source.modelFile = classData->modelFile;
    source.skinFile = classData->value;
    source.appearance = CharCliAgentGetScaleTint(agentId);
    source.flags = character->flags;
    source.mapKind = MissionCliGetMap();
    // Without the flag the count stays 0 from the initialiser, and CreateModel takes the plain
    // path.
    if (source.flags & COMPOSITE_MONSTER_FLAG_GEOMETRY)
        source.geometryCount = CompositeGetAgentGeometry(agentId, source.geometry);
    return CompositeCreateMonsterFrom(source, position, model, scale);
}

CICompositeMonster* CompositeCreateMonsterFrom(const CompositeMonsterSource& source,
                                               const Coord3f& position, HModel* model,
                                               float* scale) {
    ColorAdjust shift;
    const bool shiftWanted = CompositeMonsterGetShift(source.appearance, &shift);
    HGrTexture blitTextures[MODEL_NUM_TEX_BLITIDS] = {};
    // On a hit, this handle moves into the blit array and is closed there once. After that, cached
    // serves merely as a yes or no.
    HGrTexture cached = CompositeCacheFindSkin(source.classId);
    if (cached) {
        blitTextures[COMPOSITE_BLIT_SKIN] = cached;
    } else if (source.skinFile) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(source.skinFile, path);
        // The skin must be modifiable because the shift below recolours it in place.
        blitTextures[COMPOSITE_BLIT_SKIN] = GrTextureCreateFromFile(path, SKIN_TEXTURE_FLAGS);
    }
    HModel created = CreateModel(source, position, blitTextures);
    // The local handle is finished with once the model exists; the skin is fetched back from the
    // model below.
    HandleCloseSafe(blitTextures[COMPOSITE_BLIT_SKIN]);
    // A cached skin was shifted when it was first made.
    if (created && !cached && (shiftWanted || source.skinFile)) {
        HGrTexture skin = nullptr, paired = nullptr;
        ModelGetTexture(created, COMPOSITE_BLIT_SKIN, &skin, &paired);
        if (shiftWanted) {
            if (skin)
                GrTextureAdjustColor(skin, shift.offset, shift.scale, shift.hue, shift.saturation,
                                     shift.lightness);
            else
                LogMsg(LOG_ERROR,
                       "Monster class %u specifies a hue shift but model does not use "
                       "MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                       source.classId, source.modelFile);
        }
        // Added after the shift, so the class's next agent gets the finished colours and skips
        // this block. A shift without a skin file recolours and caches the skin the model itself
        // provides, if there is one.
        if (skin)
            CompositeCacheAddSkin(source.classId, skin);
        HandleCloseSafe(skin);
        HandleCloseSafe(paired);
    }
    // The scale comes from this agent's own appearance even when the skin came from the cache.
    return Finish(created, model, scale, CompositeMonsterGetScale(source.appearance));
}

// Stores the pointer, not a copy: the table has to live until another one is set. Null brings back
// the default.
void CompositeSetMonsterProcs(const CompositeMonsterProcs* procs) {
    s_monsterProcs = procs ? procs : &s_modelMonsterProcs;
}
