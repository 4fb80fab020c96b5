/*
 * Supplies icon textures to the interface and draws skill icons into frame image lists. Four
 * caches, for items, PvP items, unlocks and skills, load a texture on first use and hold a limited
 * number of them. An image list cell is built from an icon and an overlay layer with frame, elite
 * and other marks. UiIconCreateSkillOverlays must run before cells are filled, otherwise the calls
 * log an error and return false. UiIconShutdown releases the overlays, the placeholder and the
 * caches.
 */
#include "ui/game/skills/uiicon.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameimagelist.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "composite/comptabard.h"
#include "const/const.h"
#include "ui/root/uiutil.h"

#include <algorithm>

// The id serves both as cache key and as the plain key for the loader. Id 0 is refused before it
// reaches the cache.
HGrTexture UiIconCache::Get(uint32_t key) {
    if (!key) {
        LogMsg(LOG_ERROR, "UiIconCache %s: icon id 0", m_name);
        return nullptr;
    }
    return Lookup(key, key, 0, 0);
}

HGrTexture UiIconCache::GetIndexed(uint32_t index, uint32_t param) {
    if (!index) {
        LogMsg(LOG_ERROR, "UiIconCache %s: icon index 0", m_name);
        return nullptr;
    }
    // Packs both numbers into one key, index above and param below: index 3 with param 5 gives
    // 0x300000005. The cast comes before the shift because a 32-bit value cannot be shifted by 32.
    return Lookup(uint64_t(index) << 32 | param, 0, index, param);
}

// Keeps the entries ordered from least to most recently used. With room for three, A, B, C and a
// new request for A give B, C, A, and loading D then closes B. The cache owns the returned
// texture, which lasts only until its entry is pushed out, dropped or cleared.
HGrTexture UiIconCache::Lookup(uint64_t key, uint32_t plainKey, uint32_t index, uint32_t param) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [key](const Entry& e) { return e.key == key; });
    Entry entry;
    if (it != m_entries.end()) {
        entry = *it;
        m_entries.erase(it);
    } else {
        // Loads before making room, so a failed load costs no cached icon. Failures are not
        // stored, and the next request tries again.
        entry = {key, m_load(plainKey, index, param)};
        if (!entry.texture) {
            LogMsg(LOG_ERROR, "UiIconCache %s: no icon for %u:%u:%u", m_name, plainKey, index,
                   param);
            return nullptr;
        }
        if (m_entries.size() >= m_maximum) {
            HandleClose(m_entries.front().texture);
            m_entries.erase(m_entries.begin());
        }
    }
    m_entries.push_back(entry);
    return entry.texture;
}

// Compares the whole key, so it finds entries made by Get. Those made by GetIndexed have a nonzero
// upper half and cannot match. Returns false if the icon is not cached.
bool UiIconCache::Drop(uint32_t key) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [key](const Entry& e) { return e.key == key; });
    if (it == m_entries.end())
        return false;
    HandleClose(it->texture);
    m_entries.erase(it);
    return true;
}

void UiIconCache::Clear() {
    for (const Entry& e : m_entries)
        HandleClose(e.texture);
    m_entries.clear();
}

// Keys in order of use, the next one to be pushed out first.
std::vector<uint64_t> UiIconCache::Keys() const {
    std::vector<uint64_t> keys;
    for (const Entry& e : m_entries)
        keys.push_back(e.key);
    return keys;
}

namespace {

HGrTexture LoadFileTexture(uint32_t fileId) {
    if (!fileId)
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, UI_ICON_TEXTURE_FLAGS);
}

HGrTexture LoadItem(uint32_t key, uint32_t, uint32_t) {
    return CompositeLoadItemUiTexture(key);
}

HGrTexture LoadPvp(uint32_t, uint32_t index, uint32_t param) {
    const ConstItemPvpItem* item = ConstItemPvpGetItem(index);
    if (!item)
        return nullptr;
    // The third value is read only if the item has at least three; otherwise 0 is passed on.
    const uint32_t third = item->values && item->valueCount > 2 ? item->values[2] : 0;
    return CompositeLoadFileUiTextureEx(item->file, item->flags, param, third);
}

HGrTexture LoadUnlock(uint32_t key, uint32_t, uint32_t) {
    const ConstItemPvpUnlock* unlock = ConstItemPvpGetUnlock(key);
    if (!unlock)
        return nullptr;
    return CompositeLoadFileUiTexture(unlock->file, unlock->flags);
}

HGrTexture LoadSkill(uint32_t key, uint32_t, uint32_t) {
    return LoadFileTexture(UiSkillGetIconFile(key));
}

// constinit has the caches set up at compile time, so they do not depend on the start-up order of
// other statics.
constinit UiIconCache s_items("item", UI_ICON_ITEM_MAX, LoadItem);
constinit UiIconCache s_pvpItems("pvp item", UI_ICON_PVP_MAX, LoadPvp);
constinit UiIconCache s_unlocks("unlock", UI_ICON_UNLOCK_MAX, LoadUnlock);
constinit UiIconCache s_skills("skill", UI_ICON_SKILL_MAX, LoadSkill);

// Gives the caller a handle of its own, which stays valid when the cache closes its entry. The
// caller has to close it.
HGrTexture NewRef(HGrTexture texture) {
    return texture ? HandleDuplicate(texture) : nullptr;
}

// ---- Frame icons ----

constexpr uint32_t OVERLAY_ART_W = 256, OVERLAY_ART_H = 128;
constexpr uint32_t OVERLAY_TEX_OP = 7, OVERLAY_TEX_FLAGS = 18;
constexpr uint32_t SKILL_OFFSET = 4;
// Blit flags of the overlay layer: 2 replaces it, 3 blends onto it.
constexpr uint32_t LAYER_REPLACE = 2, LAYER_BLEND = 3;
enum : uint32_t {
    OVERLAY_FRAME = 0,
    OVERLAY_EMPTY = 1,
    OVERLAY_ELITE = 2,
    OVERLAY_3 = 3,
    OVERLAY_4 = 4,
};
// The dimmed look.
constexpr float DIM_ADJUST[5] = {0, 1, 0, 0.25f, 1};

HANDLE s_overlaysSkills;
HGrTexture s_placeholder;
bool s_placeholderFailed; // logged once; not read again until the icons shut down

// Textures that go into frame image lists come from the frame system's renderer.
HGrTexture LoadFrameTexture(const char16_t* path) {
    return FrameRendererGet().grTextureLoad(path, UI_ICON_TEXTURE_FLAGS);
}

// Loads the placeholder on first need and keeps it until shutdown. After a failure the flag stops
// further attempts, so the error is logged once and not for each cell.
HGrTexture Placeholder() {
    if (!s_placeholder && !s_placeholderFailed) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(UI_ICON_PLACEHOLDER_FILE, path);
        s_placeholder = LoadFrameTexture(path);
        s_placeholderFailed = !s_placeholder;
        if (s_placeholderFailed)
            LogMsg(LOG_ERROR, "UiIcon: the placeholder icon cannot be loaded");
    }
    return s_placeholder;
}

// Common precondition of the calls that fill a cell: a list to draw into and overlays to draw
// from. The call name goes into the log.
bool ImageOk(HANDLE list, const char* call) {
    if (!list) {
        LogMsg(LOG_ERROR, "%s: no image list", call);
        return false;
    }
    if (!s_overlaysSkills) {
        LogMsg(LOG_ERROR, "%s: the skill overlays are not made", call);
        return false;
    }
    return true;
}

void Overlay(HANDLE list, uint32_t index, uint32_t overlay, uint32_t layerFlags) {
    FrameImageListCopy(list, index, s_overlaysSkills, overlay, layerFlags);
}

// Works on a texture copy of the cell: copy out, change the colour, write back, release the copy.
// The cell must therefore hold its image already. If the copy fails, the cell stays as it was.
void Dim(HANDLE list, uint32_t index) {
    Coord2f dims{0, 0}, pos{0, 0};
    HANDLE texture = FrameImageListCopyImageToTexture(list, index, &dims, &pos);
    if (!texture)
        return;
    GrTextureAdjustColor(texture, DIM_ADJUST[0], DIM_ADJUST[1], DIM_ADJUST[2], DIM_ADJUST[3],
                         DIM_ADJUST[4]);
    FrameImageListSetImage(list, index, texture, Coord2u{0, 0}, 0, 0);
    FrameRendererGet().grTextureRelease(texture);
}

// Places a full icon-sized source area at the same offset in x and y, so offset 4 starts it at 4,
// 4.
void PutTexture(HANDLE list, uint32_t index, HGrTexture texture, uint32_t offset) {
    const Rect2u whole{0, 0, UI_ICON_SIZE, UI_ICON_SIZE};
    FrameImageListUpdateImage(list, index, Coord2u{offset, offset}, texture, whole, 0, 0);
}

} // namespace

HGrTexture UiIconGetItemIcon(uint32_t itemId) {
    return NewRef(s_items.Get(itemId));
}

HGrTexture UiIconGetPvpIcon(uint32_t pvpIndex, uint32_t iconParam) {
    return NewRef(s_pvpItems.GetIndexed(pvpIndex, iconParam));
}

HGrTexture UiIconGetUnlockIcon(uint32_t unlockIndex) {
    return NewRef(s_unlocks.Get(unlockIndex));
}

// Returns the cache's own handle. The caller must not close it, and a later skill lookup may push
// it out.
HGrTexture UiIconGetSkillIconBorrowed(uint32_t skillId) {
    return s_skills.Get(skillId);
}

void UiIconRelease(uint32_t itemId) {
    // Dropped before the broadcast, so a listener that asks for the icon again loads it anew. The
    // broadcast goes out even if the icon was not cached.
    s_items.Drop(itemId);
    FrameBroadcastMsg(UI_MSG_ICON_RELEASED, reinterpret_cast<void*>(uintptr_t(itemId)), nullptr);
}

// Drops the cached icon without telling the frames.
void UiIconFree(uint32_t itemId) {
    s_items.Drop(itemId);
}

void UiIconCreateSkillOverlays() {
    if (s_overlaysSkills) {
        LogMsg(LOG_ERROR, "UiIconCreateSkillOverlays: the overlays exist already");
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_ICON_OVERLAY_FILE, path);
    s_overlaysSkills =
        FrameImageListCreate(FRAME_GR_FORMAT_ARGB8888, OVERLAY_TEX_OP, OVERLAY_TEX_FLAGS,
                             Coord2u{UI_ICON_SIZE, UI_ICON_SIZE},
                             Coord2u{OVERLAY_ART_W, OVERLAY_ART_H}, path, UI_ICON_OVERLAYS);
}

// The count is not used. Bit 0 of the flags chooses between the two list formats; the overlay
// layer is added in either case.
HANDLE UiIconCreateImageList(uint32_t /*count*/, uint32_t flags) {
    const Coord2u dims{UI_ICON_SIZE, UI_ICON_SIZE};
    const bool compressed = flags & 1;
    HANDLE list = compressed ? FrameImageListCreateEmpty(15, 7, 18, dims)
                             : FrameImageListCreateEmpty(21, 0, 0x100000, dims);
    if (!list)
        return nullptr;
    FrameImageListAddLayer(list, FRAME_GR_FORMAT_ARGB8888, 7, compressed ? 18 : 0);
    FrameImageListSetUserValues(list, 2, 0);
    return list;
}

// Fills one cell. The placeholder flag wins over the skill id, and skill 0 without that flag gives
// the empty overlay. An icon that fails to load still gets its frame, and the result is still
// true.
bool UiIconSetFrameIcon(HANDLE imageList, uint32_t index, uint32_t skillId, uint32_t flags) {
    if (!ImageOk(imageList, "UiIconSetFrameIcon"))
        return false;
    if (flags & UI_ICON_FLAG_PLACEHOLDER) {
        if (HGrTexture placeholder = Placeholder())
            PutTexture(imageList, index, placeholder, 0);
        Overlay(imageList, index, OVERLAY_FRAME, LAYER_REPLACE);
    } else if (skillId) {
        if (HGrTexture icon = s_skills.Get(skillId))
            PutTexture(imageList, index, icon, SKILL_OFFSET);
        // Replacing comes first because it clears what an earlier icon left in the layer. The
        // marks after it blend on top: an elite skill gets the frame, then the elite mark, then
        // overlays 4 and 3 if asked for.
        Overlay(imageList, index, OVERLAY_FRAME, LAYER_REPLACE);
        const ConstSkillData* skill = ConstSkillGet(skillId);
        if (skill && (skill->flags & SKILLFLAG_ELITE))
            Overlay(imageList, index, OVERLAY_ELITE, LAYER_BLEND);
    } else {
        Overlay(imageList, index, OVERLAY_EMPTY, LAYER_REPLACE);
    }
    if (flags & UI_ICON_FLAG_OVERLAY_4)
        Overlay(imageList, index, OVERLAY_4, LAYER_BLEND);
    if (flags & UI_ICON_FLAG_OVERLAY_3)
        Overlay(imageList, index, OVERLAY_3, LAYER_BLEND);
    if (flags & UI_ICON_FLAG_DIM)
        Dim(imageList, index);
    return true;
}

// Fills a cell from a file by name, outside the caches. If the texture cannot be loaded, the frame
// overlay is still drawn and the result is true.
bool UiIconSetLayerImage(HANDLE imageList, uint32_t index, const char16_t* fileName) {
    if (!fileName || !fileName[0]) {
        LogMsg(LOG_ERROR, "UiIconSetLayerImage: no file name");
        return false;
    }
    if (!ImageOk(imageList, "UiIconSetLayerImage"))
        return false;
    HGrTexture texture = LoadFrameTexture(fileName);
    if (texture) {
        PutTexture(imageList, index, texture, 0);
        // This texture belongs to the function and is released as soon as it has been put into the
        // list.
        FrameRendererGet().grTextureRelease(texture);
    } else {
        LogMsg(LOG_ERROR, "UiIconSetLayerImage: the texture cannot be loaded");
    }
    Overlay(imageList, index, OVERLAY_FRAME, LAYER_REPLACE);
    return true;
}

void UiIconShutdown() {
    if (s_overlaysSkills)
        HandleClose(s_overlaysSkills);
    // Pointers and the failure flag are reset so that the overlays can be made and the placeholder
    // tried again after a shutdown.
    s_overlaysSkills = nullptr;
    if (s_placeholder)
        FrameRendererGet().grTextureRelease(s_placeholder);
    s_placeholder = nullptr;
    s_placeholderFailed = false;
    s_items.Clear();
    s_pvpItems.Clear();
    s_unlocks.Clear();
    s_skills.Clear();
}
