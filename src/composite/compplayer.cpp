#include "composite/compplayer.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/cubetex.h"
#include "map/map.h"
#include "mapdraw/cubemapdraw.h"
#include "model/mdlcompose.h"
#include "model/mdlmodel.h"
#include "game/char/chcliapi.h"
#include "composite/data/compdata.h"
#include "const/constchar.h"

namespace {

constexpr float s_scaleBase[COMPOSITE_PLAYER_PROFESSIONS] = {
    1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
constexpr float SCALE_SPREAD = 0.08f;
constexpr float SCALE_SEX1_DROP = 0.06f;
constexpr uint32_t BLIT_TEXTURE_FLAGS = 64;
constexpr uint32_t BLIT_CUBE = 4;
constexpr uint32_t MODEL_FLAGS = 256, MODEL_FLAGS_ALT = 272;
constexpr uint32_t BASE_HAIR = 2;
// Components 0..2 paint one region of the skin texture in every layout.
constexpr uint16_t HEAD_TEXTURE_BITS = 0x7;

// Base components 3..6 and their data types.
constexpr uint32_t s_bodyType[][2] = {{3, 3}, {4, 5}, {5, 6}, {6, 4}};

uint32_t SkeletonType(uint32_t creationFlags) {
    return creationFlags & COMPOSITE_CREATE_ALT_SKELETON ? COMPOSITE_TYPE_SKELETON_ALT
                                                         : COMPOSITE_TYPE_SKELETON;
}
uint32_t GeometryKind(uint32_t sex) {
    return sex == 1 ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0;
}
uint32_t FaceType(uint32_t sex) {
    return sex == 1 ? COMPOSITE_TYPE_FACE_SEX1 : COMPOSITE_TYPE_FACE_SEX0;
}
uint32_t HairType(uint32_t sex) {
    return sex == 1 ? COMPOSITE_TYPE_HAIR_SEX1 : COMPOSITE_TYPE_HAIR_SEX0;
}

// The geometry for a sex of the first id of a type; 0 when there is none.
uint32_t FirstGeometry(uint32_t type, const CompositePlayerAssets& a, uint32_t* firstId) {
    uint32_t count = 0;
    const uint16_t* ids = CompositeDataGetIds(type, a.race, a.profession, &count);
    if (!ids || !count)
        return 0;
    if (firstId)
        *firstId = ids[0];
    const CompositeRecord* record = CompositeDataGetItem(ids[0]);
    return record ? record->file[GeometryKind(a.sex)] : 0;
}

bool HasList(uint32_t type, const CompositePlayerAssets& a) {
    uint32_t count = 0;
    return CompositeDataGetIds(type, a.race, a.profession, &count) && count;
}

void LogAssets(const char* what, const CompositePlayerAssets& a) {
    LogMsg(LOG_INFO, "Composite: %s [race %u, sex %u, profession %u]", what, a.race, a.sex,
           a.profession);
}

// The entry (index mod count) of a colour list; false without a list.
bool PickColor(const ConstItemColor5* colors, uint32_t count, uint32_t index,
               ConstItemColor5* color) {
    if (!colors || !count)
        return false;
    *color = colors[index % count];
    return true;
}

} // namespace

float CompositePlayerScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    const float base = s_scaleBase[profession % COMPOSITE_PLAYER_PROFESSIONS];
    float low = base - SCALE_SPREAD, high = base + SCALE_SPREAD;
    if (sex == 1) {
        low -= SCALE_SEX1_DROP;
        high -= SCALE_SEX1_DROP;
    }
    const uint32_t nibble = CharCliAppearanceGet(COMPOSITE_APPEARANCE_HEIGHT, appearance) & 0xF;
    const int32_t height = nibble >= 8 ? int32_t(nibble) - 16 : int32_t(nibble);
    return low + float(height + 8) * (high - low) / 15.0f;
}

bool CompositePlayerHasAssets(const CompositePlayerAssets& a, uint32_t creationFlags, bool log) {
    const char* missing = nullptr;
    uint32_t count = 0;
    if (!FirstGeometry(SkeletonType(creationFlags), a, nullptr))
        missing = "Missing skeleton";
    else if (!HasList(FaceType(a.sex), a))
        missing = "Missing face";
    else if (!HasList(HairType(a.sex), a))
        missing = "Missing hair";
    else if (!ConstColorSkinGet(a.race, a.sex, a.profession, &count) || !count)
        missing = "Missing skin color";
    else if (!ConstColorHairGet(a.race, a.sex, a.profession, &count) || !count)
        missing = "Missing hair color";
    else
        for (uint32_t type : {3u, 4u, 5u, 6u}) {
            if (!HasList(type, a)) {
                missing = "Missing base composite";
                break;
            }
            if (!FirstGeometry(type, a, nullptr)) {
                missing = "Missing base geometry";
                break;
            }
        }
    if (missing && log)
        LogAssets(missing, a);
    return !missing;
}

bool CompositePlayerFindAssets(uint32_t appearance, uint32_t creationFlags,
                               CompositePlayerAssets* found) {
    // The word comes from the server. A value out of range has no assets: it is logged as
    // missing and the search starts from it reduced into range, so that the search ends and
    // whatever it finds is logged as a substitute.
    const CompositePlayerAssets wanted = {
        CharCliAppearanceGet(COMPOSITE_APPEARANCE_RACE, appearance),
        CharCliAppearanceGet(COMPOSITE_APPEARANCE_SEX, appearance),
        CharCliAppearanceGet(COMPOSITE_APPEARANCE_PROFESSION, appearance)};
    const CompositePlayerAssets start = {wanted.race % COMPOSITE_PLAYER_RACES,
                                         wanted.sex % COMPOSITE_PLAYER_SEXES,
                                         wanted.profession % COMPOSITE_PLAYER_PROFESSIONS};
    const bool inRange = start.race == wanted.race && start.sex == wanted.sex &&
                         start.profession == wanted.profession;
    if (!inRange)
        LogAssets("Out of range", wanted);
    CompositePlayerAssets a = start;
    for (bool first = inRange;; first = false) {
        if (CompositePlayerHasAssets(a, creationFlags, first)) {
            if (!first)
                LogAssets("Substituting", a);
            *found = a;
            return true;
        }
        a.race = (a.race + 1) % COMPOSITE_PLAYER_RACES;
        if (a.race != start.race)
            continue;
        a.sex ^= 1;
        if (a.sex != start.sex)
            continue;
        a.profession = (a.profession + 1) % COMPOSITE_PLAYER_PROFESSIONS;
        if (a.profession == start.profession) {
            LogMsg(LOG_ERROR, "Failed to find any composite assets");
            return false;
        }
    }
}

CICompositePlayer::CICompositePlayer(uint32_t creationFlags, uint32_t resolution,
                                     uint32_t appearance, const CompositePlayerAssets& assets)
    : m_appearance(appearance), m_creationFlags(creationFlags), m_profession(assets.profession),
      m_resolution(resolution), m_race(assets.race), m_sex(assets.sex) {}

CICompositePlayer* CICompositePlayer::Create(uint32_t creationFlags, uint32_t resolution,
                                             uint32_t appearance, const Coord3f& position,
                                             HModel* model, float* scale) {
    if (model)
        *model = nullptr;
    CompositePlayerAssets assets;
    if (!CompositePlayerFindAssets(appearance, creationFlags, &assets))
        return nullptr;
    auto* player = new CICompositePlayer(creationFlags, resolution, appearance, assets);
    player->AddRef();
    if (!player->Build(position, model, scale)) {
        player->Release();
        return nullptr;
    }
    return player;
}

bool CICompositePlayer::Build(const Coord3f& position, HModel* model, float* scale) {
    const CompositePlayerAssets assets = {m_race, m_sex, m_profession};
    uint32_t skeletonId = 0;
    const uint32_t skeletonFile = FirstGeometry(SkeletonType(m_creationFlags), assets, &skeletonId);
    // Only a texture level's size depends on it: anything but half is full.
    m_resolution = m_resolution == 1 ? 1 : 0;

    HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
    for (uint32_t id : {COMPOSITE_BLIT_ARMOR, COMPOSITE_BLIT_EMBLEM, COMPOSITE_BLIT_SKIN})
        blit[id] = CompositeCreateBlitTexture(id, m_resolution, BLIT_TEXTURE_FLAGS);
    // Character screens show composites with no map loaded: the file's cube stands in.
    if (MapGetCurrent())
        blit[BLIT_CUBE] = reinterpret_cast<HGrTexture>(MapGetCubeMapTexture(1));
    if (!blit[BLIT_CUBE]) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(COMPOSITE_CUBE_FILE_ID, path);
        blit[BLIT_CUBE] = GrTextureCubeCreateFromFile(path, 0);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(skeletonFile, path);
    m_model = ModelCreateSkeleton(
        path, position,
        m_creationFlags & COMPOSITE_CREATE_MODEL_272 ? MODEL_FLAGS_ALT : MODEL_FLAGS, blit);
    for (HGrTexture& t : blit)
        t = HandleCloseSafe(t);
    if (!m_model) {
        LogMsg(LOG_ERROR, "Player composite: no model for skeleton %u (file %u)", skeletonId,
               skeletonFile);
        return false;
    }
    const float s = CompositePlayerScale(m_appearance, m_sex, m_profession);
    ModelSetScale(m_model, s);
    if (scale)
        *scale = s;
    if (model)
        *model = HandleDuplicate(m_model);
    SetBaseComponents();
    MarkDirty();
    return true;
}

CICompositePlayer::~CICompositePlayer() {
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        m_componentBase[i].Clear();
        m_componentItem[i].Clear();
    }
}

uint32_t CICompositePlayer::ChooseFace(uint32_t appearance) const {
    // Face choices run on through the races' lists; one beyond them all is the own race's.
    const uint32_t choice = CharCliAppearanceGet(COMPOSITE_APPEARANCE_FACE, appearance);
    uint32_t f = choice, race = m_race, rest = choice;
    // Without a profession there are no counts to ask for.
    for (uint32_t r = 0; m_profession && r < COMPOSITE_PLAYER_RACES; ++r) {
        const uint32_t n =
            ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, r, m_profession, m_sex);
        if (rest < n) {
            race = r;
            f = rest;
            break;
        }
        rest -= n;
    }
    uint32_t count = 0;
    const uint16_t* ids = CompositeDataGetIds(FaceType(m_sex), race, m_profession, &count);
    return ids && count ? ids[f % count] : 0;
}

uint32_t CICompositePlayer::ChooseHairStyle(uint32_t appearance) const {
    uint32_t index = 0, race = m_race;
    ConstCharGetAppearanceDefaults(
        CharCliAppearanceGet(COMPOSITE_APPEARANCE_HAIR_STYLE, appearance), m_profession, &index,
        &race, m_sex);
    uint32_t count = 0;
    const uint16_t* ids = CompositeDataGetIds(HairType(m_sex), race, m_profession, &count);
    return ids && count ? ids[index % count] : 0;
}

bool CICompositePlayer::ChooseHairColor(uint32_t appearance, ConstItemColor5* color) const {
    uint32_t index = 0, race = m_race, count = 0;
    ConstCharGetDefaultAppearance(CharCliAppearanceGet(COMPOSITE_APPEARANCE_HAIR_COLOR, appearance),
                                  m_profession, &index, &race);
    return PickColor(ConstColorHairGet(race, m_sex, m_profession, &count), count, index, color);
}

bool CICompositePlayer::ChooseSkinColor(uint32_t appearance, ConstItemColor5* color) const {
    uint32_t index = 0, race = m_race, count = 0;
    ConstCharResolveAppearance(CharCliAppearanceGet(COMPOSITE_APPEARANCE_SKIN_COLOR, appearance),
                               m_profession, &index, &race);
    return PickColor(ConstColorSkinGet(race, m_sex, m_profession, &count), count, index, color);
}

void CICompositePlayer::SetBase(uint32_t component, uint32_t id) {
    if (!id) {
        m_componentBase[component].Clear();
        return;
    }
    bool pending = false;
    m_componentBase[component].Set(id, m_sex, m_resolution, &pending);
    if (pending)
        m_pending |= 1u << component;
}

void CICompositePlayer::SetBaseComponents() {
    ConstItemColor5 skin = {}, hair = {};
    const bool hasSkin = ChooseSkinColor(m_appearance, &skin);
    const bool hasHair = ChooseHairColor(m_appearance, &hair);

    SetBase(0, ChooseFace(m_appearance));
    if (hasSkin)
        m_componentBase[0].SetTintB(skin);
    if (hasHair)
        m_componentBase[0].SetTintA(hair);
    SetBase(BASE_HAIR, ChooseHairStyle(m_appearance));
    if (hasHair)
        m_componentBase[BASE_HAIR].SetTintA(hair);
    const CompositePlayerAssets assets = {m_race, m_sex, m_profession};
    for (const auto& [component, type] : s_bodyType) {
        uint32_t id = 0;
        FirstGeometry(type, assets, &id);
        SetBase(component, id);
        if (hasSkin)
            m_componentBase[component].SetTintB(skin);
    }
}

bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    *scale = ModelGetScale(m_model);
    uint32_t changed = 0;
    for (uint32_t slot = 0; slot < COMPOSITE_APPEARANCE_SLOTS; ++slot)
        if (CharCliAppearanceGet(slot, appearance) != CharCliAppearanceGet(slot, m_appearance))
            changed |= 1u << slot;
    if (!changed)
        return true;
    if (changed & (1u << COMPOSITE_APPEARANCE_PROFESSION | 1u << COMPOSITE_APPEARANCE_RACE |
                   1u << COMPOSITE_APPEARANCE_SEX))
        return false;

    *scale = CompositePlayerScale(appearance, m_sex, m_profession);
    if (changed & 1u << COMPOSITE_APPEARANCE_HEIGHT)
        ModelSetScale(m_model, *scale);
    ConstItemColor5 skin = {}, hair = {};
    const bool hasSkin = ChooseSkinColor(appearance, &skin);
    const bool hasHair = ChooseHairColor(appearance, &hair);
    if (changed & 1u << COMPOSITE_APPEARANCE_SKIN_COLOR) {
        if (hasSkin)
            for (uint32_t i : {0u, 3u, 4u, 5u, 6u})
                m_componentBase[i].SetTintB(skin);
        m_textureDirty = 0xFFFF;
    }
    if (changed & (1u << COMPOSITE_APPEARANCE_FACE | 1u << COMPOSITE_APPEARANCE_HAIR_COLOR |
                   1u << COMPOSITE_APPEARANCE_SKIN_COLOR)) {
        SetBase(0, ChooseFace(appearance));
        if (hasHair)
            m_componentBase[0].SetTintA(hair);
        if (hasSkin)
            m_componentBase[0].SetTintB(skin);
        m_textureDirty |= 1u << 0;
        if (changed & 1u << COMPOSITE_APPEARANCE_FACE)
            m_geometryDirty |= 1u << 0;
    }
    if (changed & (1u << COMPOSITE_APPEARANCE_HAIR_COLOR | 1u << COMPOSITE_APPEARANCE_HAIR_STYLE)) {
        SetBase(BASE_HAIR, ChooseHairStyle(appearance));
        if (hasHair)
            m_componentBase[BASE_HAIR].SetTintA(hair);
        m_textureDirty |= 1u << BASE_HAIR;
        if (changed & 1u << COMPOSITE_APPEARANCE_HAIR_STYLE)
            m_geometryDirty |= 1u << BASE_HAIR;
    }
    m_appearance = appearance;
    if (m_textureDirty)
        MarkDirty();
    return true;
}

bool CICompositePlayer::Update() {
    if (m_textureDirty & HEAD_TEXTURE_BITS)
        m_textureDirty |= HEAD_TEXTURE_BITS;
    CIComposite::Update();

    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        if (!(m_pending >> i & 1))
            continue;
        bool basePending = false, itemPending = false;
        m_componentBase[i].Refresh(&basePending);
        m_componentItem[i].Refresh(&itemPending);
        if (!basePending && !itemPending) {
            m_pending &= ~(1u << i);
            m_geometryDirty |= 1u << i;
            m_textureDirty |= 1u << i;
        }
    }
    if (!m_geometryDirty && !m_textureDirty)
        return !m_pending;

    uint32_t list[COMPOSITE_PLAYER_GEOMETRIES];
    uint32_t count = 0;
    for (uint8_t& index : m_componentClassIndex)
        index = COMPOSITE_NO_CLASS_INDEX;
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const CompositeComponent& base = m_componentBase[i];
        const CompositeComponent& item = m_componentItem[i];
        const bool baseOn = m_baseShown >> i & 1 && base.GetId();
        const bool itemOn = m_itemShown >> i & 1 && item.GetId();
        bool overlay = false;
        const uint32_t itemGeometry = itemOn ? item.GetGeometry(&overlay) : 0;
        const bool paint = m_textureDirty >> i & 1;
        if (baseOn) {
            bool baseOverlay = false;
            const uint32_t geometry = base.GetGeometry(&baseOverlay);
            if (geometry && !(itemOn && itemGeometry && !overlay))
                list[count++] = geometry;
            if (paint)
                base.Blit(m_model, m_profession, m_sex, i, m_resolution);
        }
        if (itemOn) {
            if (itemGeometry) {
                m_componentClassIndex[i] = uint8_t(count);
                list[count++] = itemGeometry;
            }
            if (paint)
                item.Blit(m_model, m_profession, m_sex, i, m_resolution);
        }
    }
    if (count && m_geometryDirty)
        ModelComposeGeometryByFileId(m_model, count, list, m_geometryClassFlags);
    m_geometryDirty = 0;
    m_textureDirty = 0;
    return !m_pending;
}

bool CICompositePlayer::AcceptLinkedModel(HModel model) {
    return !(m_creationFlags & COMPOSITE_CREATE_LINK_LOADED) || ModelIsLoaded(model);
}
