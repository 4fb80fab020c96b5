/*
 * Keeps icon textures in four least-recently-used caches, each with its own loader and size limit.
 * A getter asks its cache for a key; on a miss the cache runs the loader and, when full, closes
 * its oldest texture to make room. The caches own the handles they store. Item, PvP and unlock
 * getters return a duplicate that outlives the cached one, while the skill getter lends the cached
 * handle itself.
 */
#include "qv/ui/uiicon.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/file.h"
#include "engine/frame/frame.h"
#include "engine/gr/texturefile.h"
#include "qv/composite/comptabard.h"
#include "qv/const/const.h"
#include "qv/ui/uiutil.h"

#include <algorithm>

HGrTexture UiIconCache::Get(uint32_t key) {
    if (!key) {
        LogMsg(LOG_ERROR, "UiIconCache %s: icon id 0", m_name);
        return nullptr;
    }
    return Lookup(key, key, 0, 0);
}

// Index and parameter are packed into one 64-bit key: index 2 with parameter 5 gives 0x200000005.
// As the index is never 0 here, such a key can't equal a plain 32-bit one.
HGrTexture UiIconCache::GetIndexed(uint32_t index, uint32_t param) {
    if (!index) {
        LogMsg(LOG_ERROR, "UiIconCache %s: icon index 0", m_name);
        return nullptr;
    }
    return Lookup(uint64_t(index) << 32 | param, 0, index, param);
}

HGrTexture UiIconCache::Lookup(uint64_t key, uint32_t plainKey, uint32_t index, uint32_t param) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [key](const Entry& e) { return e.key == key; });
    Entry entry;
    if (it != m_entries.end()) {
        // A hit is copied out, erased and appended again below, which keeps the entries ordered
        // from least to most recently used. The copy comes first because the iterator can't be
        // used after the erase.
        entry = *it;
        m_entries.erase(it);
    } else {
        // Loading comes before any eviction, so a failed load leaves the cache unchanged and the
        // next request tries again.
        entry = {key, m_load(plainKey, index, param)};
        if (!entry.texture) {
            LogMsg(LOG_ERROR, "UiIconCache %s: no icon for %u:%u:%u", m_name, plainKey, index,
                   param);
            return nullptr;
        }
        // With a maximum of 3 and keys 1, 2, 3 cached, asking for 4 closes the texture of 1 and
        // leaves 2, 3, 4.
        if (m_entries.size() >= m_maximum) {
            HandleClose(m_entries.front().texture);
            m_entries.erase(m_entries.begin());
        }
    }
    m_entries.push_back(entry);
    return entry.texture;
}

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
    // The third value is optional in the record; 0 stands in when there are fewer than three.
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
    // A skill whose icon file is 0 yields null, which the cache logs and doesn't store.
    return LoadFileTexture(UiSkillGetIconFile(key));
}

// Constant initialisation makes the caches usable even from other static initialisers.
constinit UiIconCache s_items("item", UI_ICON_ITEM_MAX, LoadItem);
constinit UiIconCache s_pvpItems("pvp item", UI_ICON_PVP_MAX, LoadPvp);
constinit UiIconCache s_unlocks("unlock", UI_ICON_UNLOCK_MAX, LoadUnlock);
constinit UiIconCache s_skills("skill", UI_ICON_SKILL_MAX, LoadSkill);

// The caller gets a handle of its own and must close it; the cache may close its handle at any
// later eviction.
HGrTexture NewRef(HGrTexture texture) {
    return texture ? HandleDuplicate(texture) : nullptr;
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

// The caller must not close this handle, and it can be closed by a later request for another skill
// that evicts it, so it shouldn't be kept.
HGrTexture UiIconGetSkillIconBorrowed(uint32_t skillId) {
    return s_skills.Get(skillId);
}

// The entry is dropped before the broadcast, so a frame that asks for the icon again while
// handling the message gets a fresh load and not the old texture.
void UiIconRelease(uint32_t itemId) {
    s_items.Drop(itemId);
    FrameBroadcastMsg(UI_MSG_ICON_RELEASED, reinterpret_cast<void*>(uintptr_t(itemId)), nullptr);
}

// Unlike UiIconRelease, this tells no frame that the icon has gone.
void UiIconFree(uint32_t itemId) {
    s_items.Drop(itemId);
}

void UiIconShutdown() {
    s_items.Clear();
    s_pvpItems.Clear();
    s_unlocks.Clear();
    s_skills.Clear();
}
