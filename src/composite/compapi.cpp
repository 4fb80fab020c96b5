/*
 * Puts players' and monsters' composites behind handles, builds models for single items and
 * answers questions about composite records. A handle owns a small object that owns one reference
 * to the composite; calls resolve the handle, cast to the player type where they need it, and
 * forward to the composite. The controlled player is shared state with a reference of its own:
 * some calls use it when their handle is null, others ignore a null handle. Item models and
 * geometry queries also take the sex from it. CompositeInit loads the record data, and
 * CompositeTerm clears the cache and lets the controlled player go.
 */
#include "composite/compapi.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "model/mdlcompose.h"
#include "model/mdlmodel.h"
#include "game/char/chcliapi.h"
#include "composite/compmonster.h"
#include "composite/data/compdata.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/item/itcli.h"

#include <algorithm>
#include <utility>

namespace {

// One value serves the blit texture, the component and the final blit in BuildItemModel; change it
// for all three together.
constexpr uint32_t ITEM_MODEL_RESOLUTION = 1;
constexpr uint32_t ITEM_MODEL_FLAGS = 256;
constexpr uint32_t ITEM_BLIT_TEXTURE_FLAGS = 64;

// A handle's object: holds one reference to the composite while any handle names it.
class CCompositeRef : public CRefObject {
  public:
    // Adds no reference of its own: it takes over the caller's, which the destructor releases. The
    // composite must not be null, which MakeHandle checks beforehand.
    explicit CCompositeRef(CIComposite* composite) : m_composite(composite) {}
    ~CCompositeRef() override { m_composite->Release(); }
    CIComposite* Get() const { return m_composite; }

  private:
    CIComposite* m_composite;
};

// Null when there is none. Any composite can be stored, but users cast it with AsPlayer, so one
// that is not a player counts as no player.
CIComposite* s_controlledPlayer;

// Takes over the creation reference.
HComposite MakeHandle(CIComposite* composite, const char* typeName) {
    // A failed creation thus reaches the caller as a null handle.
    if (!composite)
        return nullptr;
    return HandleCreate(new CCompositeRef(composite), typeName, COMPOSITE_HANDLE_KEY, nullptr,
                        nullptr);
}

// The pointer is borrowed: no reference is added, so a caller that keeps it needs its own AddRef,
// as in CompositeSetPlayer.
CIComposite* Resolve(HComposite handle) {
    if (!handle)
        return nullptr;
    return HandleGetObjectT<CCompositeRef>(handle, COMPOSITE_HANDLE_KEY)->Get();
}
// Only a null handle selects the controlled player. A handle to a monster stays a monster, and
// AsPlayer then turns it into null.
CIComposite* ResolveOrControlled(HComposite handle) {
    return handle ? Resolve(handle) : s_controlledPlayer;
}
// A dynamic_cast of null gives null, so callers can pass on a resolve result unchecked.
CICompositePlayer* AsPlayer(CIComposite* composite) {
    return dynamic_cast<CICompositePlayer*>(composite);
}

bool ValidSlot(uint32_t slot, const char* caller) {
    if (slot < COMPOSITE_EQUIP_SLOTS)
        return true;
    LogMsg(LOG_ERROR, "%s(): equipment slot %u out of range", caller, slot);
    return false;
}

// Null for an unknown id and also for a record whose type lies outside the item range, such as a
// skeleton. The range includes COMPOSITE_TYPE_ITEM_FIRST and ends before COMPOSITE_TYPES.
const CompositeRecord* ItemRecord(uint32_t id) {
    const CompositeRecord* record = CompositeDataGetItem(id);
    if (!record)
        return nullptr;
    const uint32_t type = CompositeRecordType(*record);
    return type >= COMPOSITE_TYPE_ITEM_FIRST && type < COMPOSITE_TYPES ? record : nullptr;
}

// Any value other than 1 selects the sex 0 file.
uint32_t ItemGeometryKind(uint32_t sex) {
    return sex == 1 ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0;
}

void PathOf(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

HModel FallbackModel() {
    return ModelCreateFromFile(u"", {0, 0, 0});
}

// Either loads the record's ready-made model, or assembles one: skeleton of the item's profession,
// then the item's geometry, then its textures blitted on with the dye. Returns null after logging
// when the record, geometry or skeleton is missing; the caller supplies the fallback.
HModel BuildItemModel(const CICompositePlayer* player, uint32_t compositeId, const ItemData& item,
                      const Coord3f& position) {
    const CompositeRecord* record = ItemRecord(compositeId);
    if (!record) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.",
               compositeId);
        return nullptr;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    // A ready-made model wins, and then neither sex nor dye is looked at.
    if (const uint32_t model = record->file[COMPOSITE_FILE_MODEL]) {
        PathOf(model, path);
        return ModelCreateFromFile(path, {0, 0, 0});
    }
    uint32_t sex = player ? player->GetSex() : 0;
    uint32_t geometry = record->file[ItemGeometryKind(sex)];
    if (!geometry) {
        // Sex itself is switched, not just the file, because the skeleton and the component below
        // must match the geometry used. With sex 1 and only a sex 0 file, everything from here on
        // is built for sex 0.
        sex = sex == 1 ? 0 : 1;
        geometry = record->file[ItemGeometryKind(sex)];
    }
    if (!geometry) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
               compositeId);
        return nullptr;
    }
    const uint32_t profession = CompositeRecordProfession(*record);
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    // Chapters count from 1 and races from 0, so chapter 3 gives race 2. Chapter 0 stays at race
    // 0, since subtracting would wrap around to 4294967295.
    const uint32_t race = chapter ? chapter - 1 : 0;
    uint32_t count = 0;
    const uint16_t* skeletons =
        CompositeDataGetIds(COMPOSITE_TYPE_SKELETON, race, profession, &count);
    const CompositeRecord* skeleton =
        skeletons && count ? CompositeDataGetItem(skeletons[0]) : nullptr;
    // The first skeleton listed is used. There is no switch to the other sex here, because the
    // geometry has already settled it.
    const uint32_t skeletonFile = skeleton ? skeleton->file[ItemGeometryKind(sex)] : 0;
    if (!skeletonFile) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", compositeId);
        return nullptr;
    }
    // Entries other than the armor texture stay null.
    HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
    blit[COMPOSITE_BLIT_ARMOR] = CompositeCreateBlitTexture(
        COMPOSITE_BLIT_ARMOR, ITEM_MODEL_RESOLUTION, ITEM_BLIT_TEXTURE_FLAGS);
    PathOf(skeletonFile, path);
    HModel model = ModelCreateSkeleton(path, position, ITEM_MODEL_FLAGS, blit);
    // Closed before the null check, so the failure path gives up this handle too.
    HandleCloseSafe(blit[COMPOSITE_BLIT_ARMOR]);
    if (!model) {
        LogMsg(LOG_ERROR, "Composite: no model for the skeleton of composite item %u", compositeId);
        return nullptr;
    }
    // Reuses the buffer of the skeleton's path, which is no longer needed once the skeleton model
    // has been created.
    PathOf(geometry, path);
    const char16_t* parts[] = {path};
    ModelComposeGeometry(model, 1, parts, nullptr);

    CompositeComponent component;
    component.Set(compositeId, sex, ITEM_MODEL_RESOLUTION, nullptr);
    // An identity colour leaves the component without a tint.
    if (!ConstItemColorIsIdentity(item.dye, item.flags)) {
        ColorAdjust tint = COLOR_ADJUST_NEUTRAL;
        ConstItemColorUnpack(item.dye, item.flags, item.variant, &tint);
        component.SetTintBoth(tint);
    }
    const uint32_t c = ConstCompositeGetComponent(CompositeRecordType(*record));
    // An item type without a component keeps its geometry but gets no textures blitted.
    if (c < COMPOSITE_COMPONENTS)
        component.Blit(model, profession, sex, c, ITEM_MODEL_RESOLUTION);
    return model;
}

} // namespace

void CompositeInit() {
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
}

void CompositeTerm() {
    CompositeCacheClear();
    // The pointer is cleared before the release, so code that runs during the release no longer
    // finds a controlled player.
    if (CIComposite* player = std::exchange(s_controlledPlayer, nullptr))
        player->Release();
}

// The handle's type name differs from that of monsters, but the key is the same, so Resolve
// accepts both kinds.
HComposite CompositeCreatePlayer(uint32_t creationFlags, uint32_t resolution, uint32_t appearance,
                                 const Coord3f& position, HModel* model, float* scale) {
    return MakeHandle(
        CICompositePlayer::Create(creationFlags, resolution, appearance, position, model, scale),
        "HCompositePlayer");
}

HComposite CompositeCreateMonster(uint32_t modelFileId, uint32_t geometryFileId,
                                  const Coord3f& position, HModel* model, float* scale) {
    return MakeHandle(CompositeMonsterCreate(modelFileId, geometryFileId, position, model, scale),
                      "HComposite");
}

HComposite CompositeCreateMonsterForAgent(uint32_t agentId, uint32_t classId,
                                          const Coord3f& position, HModel* model, float* scale) {
    return MakeHandle(CompositeMonsterCreateForAgent(agentId, classId, position, model, scale),
                      "HComposite");
}

// For an item flagged as composite, fileId holds a composite id. An unknown or unflagged item
// gives null, whereas a known one whose model cannot be built gives the fallback model.
HModel CompositeCreateItemModel(uint32_t itemId, const Coord3f& position) {
    const ItemData* item = itemId ? ItemCliGetData(itemId) : nullptr;
    if (!item || !(item->flags & ITEM_FLAG_COMPOSITE)) {
        LogMsg(LOG_ERROR, "CompositeCreateItemModel(): item %u is not a known composite item",
               itemId);
        return nullptr;
    }
    HModel model = BuildItemModel(AsPlayer(s_controlledPlayer), item->fileId, *item, position);
    return model ? model : FallbackModel();
}

void CompositeForgetItem(uint32_t) {}

// Returns a duplicate, which the caller has to close; null when the composite has no model.
HModel CompositeGetModel(HComposite composite) {
    CIComposite* c = Resolve(composite);
    return c && c->GetModel() ? HandleDuplicate(c->GetModel()) : nullptr;
}

// A null handle clears the controlled player. The new reference is taken before the old one is
// released, so setting the same composite again cannot drop its last reference. The composite then
// outlives its handle.
void CompositeSetPlayer(HComposite composite) {
    CIComposite* c = Resolve(composite);
    if (c)
        c->AddRef();
    if (CIComposite* previous = std::exchange(s_controlledPlayer, c))
        previous->Release();
}

// Returns 1 when the player reports success, and 0 both when it does not and when there is no
// player. Without a player, scale is left untouched.
uint32_t CompositeSetAppearance(HComposite composite, uint32_t appearance, float* scale) {
    CICompositePlayer* player = AsPlayer(ResolveOrControlled(composite));
    if (!player) {
        LogMsg(LOG_ERROR, "CompositeSetAppearance(): no player composite");
        return 0;
    }
    // A local value lets callers pass a null scale, and they read 1.0 if the player writes none.
    float s = 1.0f;
    const bool kept = player->SetAppearance(appearance, &s);
    if (scale)
        *scale = s;
    return kept ? 1 : 0;
}

// Does not fall back to the controlled player. With a null handle the slot is not even checked, so
// nothing is logged.
void CompositeSetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t dye) {
    CIComposite* c = Resolve(composite);
    if (c && ValidSlot(slot, "CompositeSetSlotItem"))
        c->SetSlotItem(slot, itemId, dye);
}

// Composite id 0 is ignored. A non-zero dyeExtra also sets the custom colour flag; 0 means there
// is no extra colour.
void CompositeSetItem(HComposite composite, uint32_t compositeId, uint32_t dye, uint32_t dyeExtra) {
    CICompositePlayer* player = AsPlayer(ResolveOrControlled(composite));
    if (!player || !compositeId)
        return;
    player->SetItem(compositeId, dye, dyeExtra ? uint32_t(COMPOSITE_ITEM_CUSTOM_COLOR) : 0u,
                    dyeExtra);
}

uint32_t CompositeGetSlotItemId(HComposite composite, uint32_t slot) {
    CIComposite* c = Resolve(composite);
    return c && ValidSlot(slot, "CompositeGetSlotItemId") ? c->GetSlotItemId(slot) : 0;
}

// Passes on the handle as the composite returns it; unlike CompositeGetModel, no duplicate is made
// here.
HModel CompositeGetSlotLinkModel(HComposite composite, uint32_t equipSlot) {
    CIComposite* c = Resolve(composite);
    return c && ValidSlot(equipSlot, "CompositeGetSlotLinkModel") ? c->GetSlotLinkModel(equipSlot)
                                                                  : nullptr;
}

// 0 can mean no composite, a bad slot or simply no flags.
uint32_t CompositeGetItemClassFlags(HComposite composite, uint32_t equipSlot) {
    CIComposite* c = Resolve(composite);
    return c && ValidSlot(equipSlot, "CompositeGetItemClassFlags") ? c->GetItemClassFlags(equipSlot)
                                                                   : 0;
}

void CompositeApplyParts(HComposite composite, uint16_t baseSet, uint16_t baseClear,
                         uint16_t itemSet, uint16_t itemClear) {
    if (CICompositePlayer* player = AsPlayer(Resolve(composite)))
        player->SetShownMasks(baseSet, baseClear, itemSet, itemClear);
}

void CompositeReleaseTextures(HComposite composite) {
    if (CICompositePlayer* player = AsPlayer(ResolveOrControlled(composite)))
        player->ReleaseItemTextures();
}

// Colour 0 is refused here, while CompositeSetTabard passes it on. Both end in the same player
// method, and the null tabard marks a plain team colour.
void CompositeSetTeamColor(HComposite composite, uint32_t teamColorId) {
    if (!teamColorId) {
        LogMsg(LOG_ERROR, "CompositeSetTeamColor(): team colour 0");
        return;
    }
    if (CICompositePlayer* player = AsPlayer(Resolve(composite)))
        player->SetTeamColorOrTabard(teamColorId, nullptr);
}

void CompositeSetTabard(HComposite composite, const CompositeTabard* tabard, uint32_t teamColorId) {
    if (CICompositePlayer* player = AsPlayer(Resolve(composite)))
        player->SetTeamColorOrTabard(teamColorId, tabard);
}

void CompositeClearEmblem(HComposite composite) {
    if (CICompositePlayer* player = AsPlayer(Resolve(composite)))
        player->ClearEmblem();
}

uint32_t CompositeGetSummary(HComposite composite, uint32_t summary[COMPOSITE_SUMMARY_WORDS]) {
    if (!summary)
        return 0;
    const CICompositePlayer* player = AsPlayer(ResolveOrControlled(composite));
    if (!player) {
        // The words are cleared even though 0 is returned, so the caller does not read leftovers.
        std::fill(summary, summary + COMPOSITE_SUMMARY_WORDS, 0u);
        return 0;
    }
    player->GetSummary(summary);
    return 1;
}

// Does nothing unless the composite has a model and the agent's class record carries the geometry
// flag. Agent id 0 is not looked up.
void CompositeSetAgentGeometry(HComposite composite, uint32_t agentId) {
    CIComposite* c = Resolve(composite);
    const CharCliClassRecord* character = agentId ? CharCliAgentGetCharacterData(agentId) : nullptr;
    if (!c || !c->GetModel() || !character || !(character->flags & COMPOSITE_MONSTER_FLAG_GEOMETRY))
        return;
    uint32_t ids[COMPOSITE_MONSTER_GEOMETRIES];
    // With no geometry for the agent, the model keeps what it has.
    const uint32_t count = CompositeGetAgentGeometry(agentId, ids);
    if (count)
        ModelComposeGeometryByFileId(c->GetModel(), count, ids, nullptr);
}

const uint16_t* CompositeGetBaseParts(uint32_t type, uint32_t race, uint32_t profession,
                                      uint32_t* count) {
    return CompositeDataGetIds(type, race, profession, count);
}

// Prefers the model file as BuildItemModel does, but does not try the other sex: an item with only
// a sex 0 file gives 0 for a player of sex 1.
uint32_t CompositeGetCompositeGeometry(uint32_t compositeId, const CICompositePlayer* player) {
    const CompositeRecord* record = ItemRecord(compositeId);
    if (!record) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
               compositeId);
        return 0;
    }
    uint32_t file = record->file[COMPOSITE_FILE_MODEL];
    if (!file)
        file = record->file[ItemGeometryKind(player ? player->GetSex() : 0)];
    if (!file)
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a "
               "geometry file.",
               compositeId);
    return file;
}

uint32_t CompositeGetItemGeometry(uint32_t compositeId) {
    return CompositeGetCompositeGeometry(compositeId, AsPlayer(s_controlledPlayer));
}

// Looks at records of any type, not just items; an unknown id gives COMPOSITE_TYPE_NONE.
uint32_t CompositeGetType(uint32_t id) {
    const CompositeRecord* record = CompositeDataGetItem(id);
    return record ? CompositeRecordType(*record) : COMPOSITE_TYPE_NONE;
}

bool CompositeIsItemComposite(uint32_t id) {
    return ItemRecord(id) != nullptr;
}

bool CompositeIsOfTypeAndProfession(uint32_t id, uint32_t profession, uint32_t type) {
    const CompositeRecord* record = CompositeDataGetItem(id);
    return record && CompositeRecordType(*record) == type &&
           CompositeRecordProfession(*record) == profession;
}

// Appends to files without clearing it, and a file shared by two records is added twice. Ids may
// be null when count is 0.
void CompositeGetManifestFiles(uint32_t count, const uint32_t* ids, CArray<uint32_t>* files) {
    if (!files || (count && !ids))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // Only a log line: the files of a known record that is not an item are still added below.
        if (!CompositeIsItemComposite(ids[i]))
            LogMsg(LOG_INFO, "Non-item composite %u requested for manifest", ids[i]);
        const CompositeRecord* record = CompositeDataGetItem(ids[i]);
        // Unknown ids and development records contribute nothing.
        if (!record || record->bits & COMPOSITE_BIT_DEVELOPMENT)
            continue;
        for (uint32_t file : record->file)
            if (file)
                files->Add(file);
    }
}

void CompositeGetDataFiles(CArray<uint32_t>* files) {
    if (!files)
        return;
    uint32_t count = 0;
    const CompositeRecord* records = CompositeDataGetItems(&count);
    // Record 0 is skipped, so a count of 5 covers ids 1 to 4. A null table ends the loop at once.
    for (uint32_t id = 1; records && id < count; ++id) {
        const CompositeRecord& record = records[id];
        if (record.bits & COMPOSITE_BIT_DEVELOPMENT)
            continue;
        // A kind with the file flag set adds the id one higher, 1001 for a stored 1000.
        // CompositeGetManifestFiles adds the stored id unchanged.
        for (uint32_t kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind)
            if (const uint32_t file = record.file[kind])
                files->Add(CompositeDataGetFileFlag(kind) ? file + 1 : file);
    }
}
