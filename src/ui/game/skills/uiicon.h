// Icon textures of items, player-versus-player items, unlocks and skills, kept in small caches so
// that windows showing many icons load each texture once and let old ones go.
#pragma once

#include "gr/texture.h"

#include <cstdint>
#include <vector>

constexpr uint32_t UI_ICON_ITEM_MAX = 54;
constexpr uint32_t UI_ICON_PVP_MAX = 54;
constexpr uint32_t UI_ICON_UNLOCK_MAX = 54;
constexpr uint32_t UI_ICON_SKILL_MAX = 64;
// Archive files of the skill overlays and of the placeholder icon.
constexpr uint32_t UI_ICON_OVERLAY_FILE = 104946;
constexpr uint32_t UI_ICON_PLACEHOLDER_FILE = 122685;
constexpr uint32_t UI_ICON_TEXTURE_FLAGS = 80;

enum : uint32_t {
    UI_MSG_ICON_RELEASED = 0x10000172, // param1: the item id
};

// A bounded cache of textures by key; the least recently used entry goes when a new key would
// exceed the maximum. A loader that fails leaves nothing cached, so the next lookup tries again.
class UiIconCache {
  public:
    // Loads the texture of a key; index and param are those of an indexed lookup (whose key is
    // then 0), else 0.
    using LoadProc = HGrTexture (*)(uint32_t key, uint32_t index, uint32_t param);

    constexpr UiIconCache(const char* name, uint32_t maximum, LoadProc load)
        : m_name(name), m_maximum(maximum), m_load(load) {}
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // The cached texture of a key, loaded when missing; borrowed. Null (logged) for key 0 or a
    // texture that cannot be loaded.
    HGrTexture Get(uint32_t key);
    // The same by index and icon parameter; every pair is an entry of its own (a single number
    // made of the two would let two pairs share an icon).
    HGrTexture GetIndexed(uint32_t index, uint32_t param);
    // Closes the entry of a key; false when it was not cached.
    bool Drop(uint32_t key);
    // Closes every entry.
    void Clear();

    uint32_t Count() const { return uint32_t(m_entries.size()); }
    // Cached keys, least recently used first; an indexed entry's is index << 32 | param.
    std::vector<uint64_t> Keys() const;

  private:
    struct Entry {
        uint64_t key;
        HGrTexture texture;
    };
    HGrTexture Lookup(uint64_t key, uint32_t plainKey, uint32_t index, uint32_t param);

    const char* m_name;
    uint32_t m_maximum;
    LoadProc m_load;
    std::vector<Entry> m_entries; // least recently used first
};

// New references that the caller closes; null (logged) for id 0 or an icon that cannot load.
HGrTexture UiIconGetItemIcon(uint32_t itemId);
HGrTexture UiIconGetPvpIcon(uint32_t pvpIndex, uint32_t iconParam);
HGrTexture UiIconGetUnlockIcon(uint32_t unlockIndex);
// The cached skill icon, borrowed; for the frame icons.
HGrTexture UiIconGetSkillIconBorrowed(uint32_t skillId);

// Drops the item icon of an id and tells every frame (UI_MSG_ICON_RELEASED), cached or not.
void UiIconRelease(uint32_t itemId);
// Drops the item icon of an id without telling anyone.
void UiIconFree(uint32_t itemId);
// Closes the skill overlays and the placeholder icon and empties the four caches.
void UiIconShutdown();

// Frame icons: 56 x 56 images whose second layer carries the overlays.
constexpr uint32_t UI_ICON_SIZE = 56;
constexpr uint32_t UI_ICON_OVERLAYS = 5;
enum : uint32_t {
    UI_ICON_FLAG_DIM = 0x1,         // the composed icon is darkened
    UI_ICON_FLAG_PLACEHOLDER = 0x4, // the placeholder instead of a skill's icon
    UI_ICON_FLAG_OVERLAY_3 = 0x8,
    UI_ICON_FLAG_OVERLAY_4 = 0x10,
};
// Makes the shared skill overlays (once; a second call keeps the first list).
void UiIconCreateSkillOverlays();
// An empty list of 56 x 56 icons; flags bit 0 asks for the compressed look. The count is a
// hint only: images are added as they are needed (FrameImageListNewImage).
HANDLE UiIconCreateImageList(uint32_t count, uint32_t flags);
// Puts an icon with its overlays at an image of the list: the placeholder (flag 4), the skill's
// icon, or an empty slot (skill 0). The image must be one the list handed out. False (logged)
// without a list or before the overlays are made.
bool UiIconSetFrameIcon(HANDLE imageList, uint32_t index, uint32_t skillId, uint32_t flags);
// Puts an art file's texture at an image of the list with the plain overlay.
bool UiIconSetLayerImage(HANDLE imageList, uint32_t index, const char16_t* fileName);
