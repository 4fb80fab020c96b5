/*
 * Draws guild tabards from a cache of painted materials that frames showing the same design share.
 * A request and the frame's styles become a key, Acquire turns the key into a counted id, and a
 * control holds one id until it shows another design or is destroyed. Painting waits for the first
 * draw, when Material builds the entry's material and hands out a duplicate handle that the draw
 * closes again. The guild, painting and material calls of this path go through a table that
 * UiTabardInstall can replace. UiTabardCtlProc adds following the player's own guild to what
 * UiTabardProc does.
 */
#include "ui/game/guild/controls/uictltabard.h"

#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "gr/grdevice.h"
#include "gr/material.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "composite/comptabard.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlinstance.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

// ShowOwnGuild copies one type into the other byte by byte. This checks the size alone, not the
// order of the fields, so the two must be changed together.
static_assert(sizeof(GuildTabard) == sizeof(CompositeTabard));

namespace {
namespace uictltabard {

// ---- Services ----

HANDLE LoadTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}
void Unpack(HANDLE texture) {
    GrTextureUnpack(texture, true);
}
// Pass 0 lays the painted cape down blended by its alpha; pass 1 modulates the overlay over it.
HANDLE PassMaterial(HANDLE painted, HANDLE overlay, uint32_t materialFlags) {
    const uint32_t bufferOps[2] = {GR_TEXOP_BLEND_ALPHA, GR_TEXOP_MODULATE};
    const uint32_t stageCounts[2] = {1, 1};
    const uint32_t stageArgs[2] = {132626, 132626};
    const HGrTexture textures[2] = {painted, overlay};
    const uint32_t colorOps[2] = {9, 9}, alphaOps[2] = {9, 9}, texFlags[2] = {0, 0};
    HGrMaterial material =
        GrMaterialCreatePasses(2, bufferOps, stageCounts, 2, stageArgs, textures, colorOps,
                               alphaOps, texFlags, nullptr, nullptr, materialFlags, 0);
    // A material the device cannot draw is closed and answered as null, which makes the caller
    // fall back to plain layers.
    if (material && !GrDeviceValidateMaterial(nullptr, material)) {
        HandleClose(material);
        return nullptr;
    }
    return material;
}
HANDLE LayerMaterial(uint32_t count, const HANDLE* textures, uint32_t materialFlags) {
    const uint32_t ops[2] = {GR_TEXOP_BLEND_ALPHA, GR_TEXOP_MODULATE};
    const uint32_t flags[2] = {0, 0};
    // The arrays above hold two elements, so two textures are the limit. With one, just the alpha
    // blend applies.
    if (count == 0 || count > 2)
        return nullptr;
    return GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr, materialFlags, 0);
}
bool Apply(HANDLE texture, uint32_t resolution, const CompositeTabard* tabard, uint32_t team) {
    return CompositeApplyTabard(texture, resolution, tabard, team);
}
constexpr UiTabardProcs s_defaults = {
    .GuildGetTabard = GuildCliGetTabard,
    .CreateTabardTexture = CompositeCreateTabardTexture,
    .ApplyTabard = Apply,
    .TextureUnpack = Unpack,
    .TextureLoad = LoadTexture,
    .MaterialCreatePasses = PassMaterial,
    .MaterialCreateLayers = LayerMaterial,
    .HandleClose = HandleClose,
    .HandleDuplicate = HandleDuplicate,
};
// Initialised at compile time, so the table can be used by code that runs during start-up.
constinit CUpcall<UiTabardProcs> s_procs(&s_defaults);
const UiTabardProcs& Svc() {
    return s_procs.Get();
}

// The bit of LAYER_TABARD, 1 << 5 = 0x20; change the two together.
constexpr uint32_t CONTENT_MASK = 0x20;
constexpr unsigned LAYER_TABARD = 5;
constexpr uint32_t MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t OVERLAY_FILE = 107270;
constexpr uint32_t OVERLAY_TEXTURE_FLAGS = 16;
constexpr float MEASURE_WIDTH_MAX = 64;
constexpr uint32_t ALL_MOUSE_FLAGS = 0xFFFFFFFFu;

// ---- The cache ----

struct KeyHash {
    // Hashes the raw words of the key, so unused ones must hold a fixed value. UiTabardMakeKey
    // starts from a zeroed key for this reason.
    size_t operator()(const UiTabardKey& key) const {
        HashRecord record{};
        return HashBytes(&record, key.words, sizeof key.words);
    }
};
// One design in use. The material stays null until the first draw, so a control that is never
// drawn costs no painting.
struct Entry {
    UiTabardKey key;
    uint32_t refCount = 0;
    HANDLE material = nullptr;
    bool failed = false; // the material could not be made; logged once
};
// A key leads through ids to an index in refs, and that index is the tabard id. The entries are
// held by pointer, so an Entry* stays valid when the vector grows. Freed indexes wait in freed for
// reuse.
struct Cache {
    std::unordered_map<UiTabardKey, uint32_t, KeyHash> ids;
    std::vector<std::unique_ptr<Entry>> refs; // index 0 stays empty: ids start at 1
    std::vector<uint32_t> freed;
    Cache() { refs.emplace_back(); }
};
Cache& TheCache() {
    static Cache cache;
    return cache;
}
// Answers null for id 0, for a freed id and for one past the end, so callers can use it as a
// validity test.
Entry* EntryOf(uint32_t id) {
    Cache& c = TheCache();
    return id < c.refs.size() ? c.refs[id].get() : nullptr;
}

// Finds or adds the entry for a key and takes one reference, which the caller must give back with
// Release. A new entry starts at 0 and is raised to 1 by the same line that serves a found one.
uint32_t Acquire(const UiTabardKey& key) {
    Cache& c = TheCache();
    auto it = c.ids.find(key);
    uint32_t id = 0;
    if (it != c.ids.end()) {
        id = it->second;
    } else {
        auto entry = std::make_unique<Entry>();
        entry->key = key;
        // A freed slot is used first: with ids 1, 2 and 3 given out and 2 released for good, the
        // next new design becomes 2. An id kept after its Release may therefore mean another
        // design.
        if (!c.freed.empty()) {
            id = c.freed.back();
            c.freed.pop_back();
            c.refs[id] = std::move(entry);
        } else {
            id = uint32_t(c.refs.size());
            c.refs.push_back(std::move(entry));
        }
        c.ids.emplace(key, id);
    }
    ++c.refs[id]->refCount;
    return id;
}

// Gives back one reference; the last one removes the entry and closes its material.
void Release(uint32_t id) {
    Entry* entry = EntryOf(id);
    ASSERTMSG(entry, "m_idMgr.Validate(tabardId)");
    ASSERTMSG(entry->refCount > 0, "m_refCount");
    if (--entry->refCount)
        return;
    Cache& c = TheCache();
    // Moving the entry out empties the slot, so EntryOf answers null for this id from here on,
    // while owned keeps the key and the material alive for the lines below.
    std::unique_ptr<Entry> owned = std::move(c.refs[id]);
    c.freed.push_back(id);
    c.ids.erase(owned->key);
    if (owned->material)
        Svc().HandleClose(owned->material);
}

// A new reference to the entry's material, made on first use; null (logged once per design)
// when it cannot be made.
HANDLE Material(Entry* entry) {
    const UiTabardProcs& svc = Svc();
    if (entry->material)
        return svc.HandleDuplicate(entry->material);
    // A failure is remembered as long as the entry lives, so a redraw does not try and log again.
    // Once the last reference is gone, a new Acquire starts afresh.
    if (entry->failed)
        return nullptr;
    const uint32_t flags = entry->key.words[1];
    // Resolution 0 is the full one, 1 the other; texture creation and painting must get the same
    // value.
    const uint32_t resolution = (flags & UI_TABARD_KEY_FULL_RES) ? 0 : 1;
    HANDLE painted = svc.CreateTabardTexture(resolution);
    if (!painted) {
        LogMsg(LOG_ERROR, "Tabard: no texture to paint team %u into", entry->key.words[0]);
        entry->failed = true;
        return nullptr;
    }
    // The design's bytes start at word 2, after the team and the flags, where UiTabardMakeKey put
    // them.
    CompositeTabard tabard;
    std::memcpy(&tabard, &entry->key.words[2], sizeof tabard);
    // A design the painter refuses shows what it painted (it logs why).
    svc.ApplyTabard(painted, resolution, (flags & UI_TABARD_KEY_NO_TABARD) ? nullptr : &tabard,
                    entry->key.words[0]);
    // Must follow the painting, since it works on what has been painted into the texture.
    svc.TextureUnpack(painted);
    HANDLE textures[2] = {painted, nullptr};
    uint32_t count = 1;
    HANDLE material = nullptr;
    if (flags & UI_TABARD_KEY_OVERLAY) {
        textures[1] = svc.TextureLoad(OVERLAY_FILE, OVERLAY_TEXTURE_FLAGS);
        // The count becomes 2 only with a loaded overlay, so the layer call and the closing loop
        // below never touch a null second texture.
        if (textures[1]) {
            count = 2;
            material = svc.MaterialCreatePasses(painted, textures[1], MATERIAL_FLAGS);
        } else {
            LogMsg(LOG_ERROR, "Tabard: no overlay art %u; the tabard is drawn without it",
                   OVERLAY_FILE);
        }
    }
    // Reached without a material in three cases: no overlay wanted, no overlay art, or two passes
    // refused. In the last case both textures are still layered.
    if (!material)
        material = svc.MaterialCreateLayers(count, textures, MATERIAL_FLAGS);
    // Runs on success and on failure alike, and before the failure return, so the texture handles
    // do not leak. The material has to hold the textures by itself from here.
    for (uint32_t i = 0; i < count; ++i)
        svc.HandleClose(textures[i]);
    if (!material) {
        LogMsg(LOG_ERROR, "Tabard: no material for team %u; nothing is drawn", entry->key.words[0]);
        entry->failed = true;
        return nullptr;
    }
    // The cache keeps the original handle until the last Release; the caller gets a duplicate that
    // it must close.
    entry->material = material;
    return svc.HandleDuplicate(material);
}

// ---- The control ----

class CTabard : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t id = FrameId();
        // The own-guild style goes before the creation record, which is then ignored. With
        // neither, the control stays empty until a request is set.
        if (FrameTestStyles(id, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameRegisterMsg(id, UI_MSG_GUILD_SRV137);
            ShowOwnGuild();
        } else if (const auto* request = static_cast<const UiTabardRequest*>(record[0])) {
            Set(*request);
        }
        FrameSetMouseFlags(id, 0, ALL_MOUSE_FLAGS);
    }
    void OnDestroy() override {
        if (m_tabardId)
            Release(m_tabardId);
        // Cleared so that the same reference cannot be released twice.
        m_tabardId = 0;
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        *m->result = UiTabardMeasure(Coord2f{m->w, m->h});
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        // The first pass through here with a new design is what paints it.
        if ((p->layerMask & CONTENT_MASK) && m_tabardId)
            Draw(p->size);
    }

    // Switches the control to a request's design. The request is needed only during the call,
    // since the key copies the tabard's bytes; a caller may therefore pass a local one.
    void Set(const UiTabardRequest& request) {
        const uint32_t id = FrameId();
        uint32_t styles = 0;
        if (FrameTestStyles(id, UI_TABARD_STYLE_FULL_RES))
            styles |= UI_TABARD_STYLE_FULL_RES;
        if (FrameTestStyles(id, UI_TABARD_STYLE_OVERLAY))
            styles |= UI_TABARD_STYLE_OVERLAY;
        // Acquire before releasing, so a design shown again keeps its material.
        const uint32_t tabardId = Acquire(UiTabardMakeKey(request, styles));
        if (m_tabardId)
            Release(m_tabardId);
        m_tabardId = tabardId;
        // The material is chosen while drawing, so without this the frame would go on showing the
        // old design.
        FrameInvalidateContent(id);
    }
    // When the guild service has no tabard to give, the design shown so far stays.
    void ShowOwnGuild() {
        if (const GuildTabard* own = Svc().GuildGetTabard(0)) {
            CompositeTabard tabard;
            std::memcpy(&tabard, own, sizeof tabard);
            Set(UiTabardRequest{0, &tabard});
        }
    }

  private:
    void Draw(Coord2f size) {
        Entry* entry = EntryOf(m_tabardId);
        HANDLE material = entry ? Material(entry) : nullptr;
        if (!material)
            return;
        const uint32_t id = FrameId();
        FrameModel* model = nullptr;
        FrameSetLayerModel(id, UiTabardRect(size), material, Coord2f{1, 1}, Coord2f{0, 0},
                           LAYER_TABARD, &model);
        // Closes the duplicate from Material before the model is tested, so both ways out drop it.
        // The cached original is not affected.
        Svc().HandleClose(material);
        if (!model)
            return;
        // The painted texture lies wide (2 to 1): a quarter turn stands the tabard upright.
        const float turn[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
        const FrameRendererProcs& gr = FrameRendererGet();
        gr.modelSetTextureTransform(model, 0, turn);
        // FrameSetLayerModel handed this model out through its last argument, and it is given back
        // here once the turn is set.
        gr.modelRelease(model);
    }

    // The id this control holds one reference to; 0 means none.
    uint32_t m_tabardId = 0;
};

} // namespace uictltabard
} // namespace

// Builds the cache key: the team in word 0, the flags in word 1, the design from word 2 on.
// Requests that should share a material must give equal words, so whatever changes the painted
// result has to be part of the key.
UiTabardKey UiTabardMakeKey(const UiTabardRequest& request, uint32_t frameStyles) {
    UiTabardKey key{};
    key.words[0] = request.teamColorId;
    uint32_t flags = 0;
    // Keeps a request without a tabard apart from one whose design is all zeros; the remaining
    // words would be the same for both.
    if (!request.tabard)
        flags |= UI_TABARD_KEY_NO_TABARD;
    if (frameStyles & UI_TABARD_STYLE_FULL_RES)
        flags |= UI_TABARD_KEY_FULL_RES;
    if (frameStyles & UI_TABARD_STYLE_OVERLAY)
        flags |= UI_TABARD_KEY_OVERLAY;
    key.words[1] = flags;
    if (request.tabard)
        std::memcpy(&key.words[2], request.tabard, sizeof(CompositeTabard));
    return key;
}

// The largest upright rect, half as wide as high, centred in the area. An area of 100 by 100 gives
// x 25 to 75 at full height; one of 40 by 200 has a = 0.2 and sy = 0.4, so it gives the full width
// and y 60 to 140.
Rect2f UiTabardRect(Coord2f size) {
    const float w = size.x, h = size.y;
    // Written as negations so that a NaN size also ends in the empty rect, as does a zero or
    // negative one.
    if (!(w > 0) || !(h > 0))
        return Rect2f{0, 0, 0, 0};
    const float a = w / h;
    float sx = 1, sy = 2 * a;
    if (a > 0.5f)
        sx = 0.5f / a, sy = 1;
    const float x0 = w * (1 - sx) / 2, y0 = h * (1 - sy) / 2;
    return Rect2f{x0, y0, x0 + w * sx, y0 + h * sy};
}

// Keeps the same 1 to 2 shape and is at most 64 by 128. With 200 by 100 available, 64 would need a
// height of 128, so the width shrinks to 100 / 128 * 64 = 50.
Coord2f UiTabardMeasure(Coord2f available) {
    float w = std::min(available.x, uictltabard::MEASURE_WIDTH_MAX);
    float h = 2 * w;
    if (h > available.y) {
        w = h > 0 ? available.y / h * w : 0;
        h = available.y;
    }
    return Coord2f{w, h};
}

// Answers 0 for a key not in the cache, which is never a real id. Takes no reference, so the id
// can lapse with the next Release.
uint32_t UiTabardCacheIdOf(const UiTabardKey& key) {
    const auto& ids = uictltabard::TheCache().ids;
    auto it = ids.find(key);
    return it == ids.end() ? 0 : it->second;
}
uint32_t UiTabardCacheRefCount(uint32_t tabardId) {
    const auto* entry = uictltabard::EntryOf(tabardId);
    return entry ? entry->refCount : 0;
}
uint32_t UiTabardCacheEntries() {
    // Counts the keys, not refs, because refs also holds the empty slot 0 and the freed ones.
    return uint32_t(uictltabard::TheCache().ids.size());
}

// Cached materials outlive the change of table: one made through the old table is closed through
// the table in place at its last Release.
void UiTabardInstall(const UiTabardProcs* procs) {
    uictltabard::s_procs.Install(procs);
}

int UiTabardProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using uictltabard::CTabard;
    // The instance must exist before GetInstance can be used. A message sent without one goes on
    // to UiCtlProc.
    if (hdr->msgId == UI_TABARD_MSG_SET && hdr->param && *hdr->param) {
        // A null request counts as handled and leaves the shown design as it is.
        if (p1)
            static_cast<CTabard*>(CUiCtl::GetInstance(hdr))
                ->Set(*static_cast<const UiTabardRequest*>(p1));
        return 1;
    }
    return UiCtlProc<CTabard>(hdr, p1, p2);
}

// Class init and term are answered here without reaching UiTabardProc. A frame with the own-guild
// style needs this procedure, because UiTabardProc has no case for the guild message that OnCreate
// registers.
int UiTabardCtlProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using uictltabard::CTabard;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM:
        return 0;
    case UI_MSG_GUILD_SRV137:
        if (hdr->param && *hdr->param)
            static_cast<CTabard*>(CUiCtl::GetInstance(hdr))->ShowOwnGuild();
        return 0;
    default:
        return UiTabardProc(hdr, p1, p2);
    }
}
