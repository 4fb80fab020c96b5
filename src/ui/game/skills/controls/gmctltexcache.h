// Textures of game-control icons by file id: one texture shared by every control that shows
// the same icon, counted by its holders. Unreferenced textures stay cached until the owner
// trims the least recently acquired ones or clears the cache.
#pragma once

#include "gr/texture.h"

#include <cstdint>
#include <list>
#include <unordered_map>

struct GmCtlTextureConversion {
    uint32_t format; // GR_FORMATS index
    uint32_t width, height;
};

// How the cache turns a file id into a texture; the default reads the data archive through the
// renderer. Tests put their own in.
// Installed by `ui/game/skills/controls/gmctlskimage.cpp`,
// `ui/game/skills/controls/gmctltexcache.cpp`, `ui/game/skills/controls/gmctltexcache.h`; tests
// install their own. No record is installed by default.
struct GmCtlTextureCacheProcs {
    HGrTexture (*Load)(uint32_t fileId);
    HGrTexture (*Convert)(HGrTexture loaded, const GmCtlTextureConversion& conversion);
};
const GmCtlTextureCacheProcs* GmCtlTextureCacheDefaultProcs();

constexpr uint32_t GM_CTL_TEXTURE_FLAGS = 0x30;

class GmCtlTextureCache {
  public:
    explicit GmCtlTextureCache(const GmCtlTextureCacheProcs* procs = nullptr);
    ~GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache&) = delete;
    GmCtlTextureCache& operator=(const GmCtlTextureCache&) = delete;

    // Frees every record; none may still be referenced.
    void Clear();
    // Null clears it; textures loaded earlier keep the format they were converted to.
    void SetConversion(const GmCtlTextureConversion* conversion);
    // One more reference; with `out` also a second handle (the caller closes it), and the
    // record becomes the most recently acquired.
    void Acquire(uint32_t fileId, HGrTexture* out);
    // A second handle of a referenced record, which becomes the most recently acquired.
    void Get(uint32_t fileId, HGrTexture* out);
    void Release(uint32_t fileId);
    // Loads without counting or reordering.
    void Preload(uint32_t fileId);
    // Frees unreferenced records, least recently acquired first, down to `maxCount` records.
    void Trim(uint32_t maxCount);

    uint32_t Count() const { return m_textureCount; }
    // Tests: the references of a record (0 when absent) and whether it is cached.
    uint32_t References(uint32_t fileId) const;
    bool Has(uint32_t fileId) const { return m_textureTable.count(fileId) != 0; }

  private:
    struct Record {
        uint32_t fileId;
        HGrTexture texture;
        uint32_t m_referenceCount;
    };
    using Order = std::list<Record>;

    Order::iterator FindOrCreate(uint32_t fileId);
    Order::iterator Find(uint32_t fileId, const char* op);
    void Free(Order::iterator it);

    const GmCtlTextureCacheProcs* m_procs;
    Order m_order; // head: least recently acquired
    std::unordered_map<uint32_t, Order::iterator> m_textureTable;
    uint32_t m_textureCount = 0;
    bool m_hasConversion = false;
    GmCtlTextureConversion m_conversion = {};
};
