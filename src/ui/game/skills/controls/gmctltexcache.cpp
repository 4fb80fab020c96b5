/*
 * Keeps textures in a list ordered by acquisition, with a hash table from file id to list node, so
 * a lookup is direct and trimming walks from the oldest end. Acquire and Preload share
 * FindOrCreate, which loads on a miss and converts when a conversion is set; Get and Release go
 * through Find, which asserts that a referenced record exists. Records leave through Free, which
 * keeps list, table and count in step. The cache holds its own handle to a loaded texture and
 * hands out duplicates.
 */
#include "ui/game/skills/controls/gmctltexcache.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"

#include <cstdint>
#include <iterator>

namespace gmctltexcache {

HGrTexture LoadFromArchive(uint32_t fileId) {
    char16_t path[FILE_ID_STREAM_PATH_CHARS];
    FileIdStreamToPath(fileId, 0, path);
    return GrTextureCreateFromFile(path, GM_CTL_TEXTURE_FLAGS);
}

// Takes over `loaded`, so the caller goes on with the returned handle and not with the argument.
// When the target cannot be created the unconverted texture comes back; when the load failed, the
// result is a target with nothing copied into it.
HGrTexture ConvertTexture(HGrTexture loaded, const GmCtlTextureConversion& c) {
    HGrTexture converted =
        GrTextureCreateEmpty(c.format, Coord2u{c.width, c.height}, 0, GM_CTL_TEXTURE_FLAGS);
    if (!converted)
        return loaded;
    if (loaded)
        GrTextureCopy(converted, Coord2u{0, 0}, loaded, 0);
    HandleCloseSafe(loaded);
    return converted;
}

const GmCtlTextureCacheProcs s_defaultProcs = {
    .Load = LoadFromArchive,
    .Convert = ConvertTexture,
};

} // namespace gmctltexcache
using namespace gmctltexcache;

const GmCtlTextureCacheProcs* GmCtlTextureCacheDefaultProcs() {
    return &s_defaultProcs;
}

GmCtlTextureCache::GmCtlTextureCache(const GmCtlTextureCacheProcs* procs)
    : m_procs(procs ? procs : &s_defaultProcs) {
    m_textureTable.reserve(8);
}

GmCtlTextureCache::~GmCtlTextureCache() {
    // The owner clears first; whatever is left is still closed.
    while (!m_order.empty())
        Free(m_order.begin());
}

void GmCtlTextureCache::Clear() {
    while (!m_order.empty()) {
        ASSERTMSG(m_order.front().m_referenceCount == 0, "!record->m_referenceCount");
        Free(m_order.begin());
    }
    ASSERTMSG(m_textureCount == 0, "!m_textureCount");
    m_hasConversion = false;
    m_textureTable.clear();
}

void GmCtlTextureCache::SetConversion(const GmCtlTextureConversion* conversion) {
    m_hasConversion = conversion != nullptr;
    m_conversion = conversion ? *conversion : GmCtlTextureConversion{};
}

GmCtlTextureCache::Order::iterator GmCtlTextureCache::FindOrCreate(uint32_t fileId) {
    const auto found = m_textureTable.find(fileId);
    if (found != m_textureTable.end())
        return found->second;
    HGrTexture texture = m_procs->Load(fileId);
    if (m_hasConversion)
        texture = m_procs->Convert(texture, m_conversion);
    // A null texture from a failed load is recorded too, so later calls for this id find the
    // record and do not load again until it is freed.
    m_order.push_back(Record{fileId, texture, 0});
    const Order::iterator it = std::prev(m_order.end());
    m_textureTable.emplace(fileId, it);
    ++m_textureCount;
    return it;
}

GmCtlTextureCache::Order::iterator GmCtlTextureCache::Find(uint32_t fileId, const char* op) {
    const auto found = m_textureTable.find(fileId);
    ASSERTMSG(found != m_textureTable.end(), op);
    ASSERTMSG(found->second->m_referenceCount != 0, "record->m_referenceCount");
    return found->second;
}

void GmCtlTextureCache::Free(Order::iterator it) {
    HandleCloseSafe(it->texture);
    // The id is read from the record, so the table entry has to go before the list node.
    m_textureTable.erase(it->fileId);
    m_order.erase(it);
    --m_textureCount;
}

void GmCtlTextureCache::Acquire(uint32_t fileId, HGrTexture* out) {
    const Order::iterator it = FindOrCreate(fileId);
    ++it->m_referenceCount;
    if (!out)
        return;
    *out = it->texture ? HandleDuplicate(it->texture) : nullptr;
    // splice relinks the node without moving it in memory, so the iterator kept in m_textureTable
    // stays valid.
    m_order.splice(m_order.end(), m_order, it);
}

void GmCtlTextureCache::Get(uint32_t fileId, HGrTexture* out) {
    ASSERTMSG(out, "texture");
    const Order::iterator it = Find(fileId, "GmCtlTextureCache::Get: record");
    *out = it->texture ? HandleDuplicate(it->texture) : nullptr;
    m_order.splice(m_order.end(), m_order, it);
}

void GmCtlTextureCache::Release(uint32_t fileId) {
    --Find(fileId, "GmCtlTextureCache::Release: record")->m_referenceCount;
}

void GmCtlTextureCache::Preload(uint32_t fileId) {
    FindOrCreate(fileId);
}

void GmCtlTextureCache::Trim(uint32_t maxCount) {
    if (m_textureCount <= maxCount)
        return;
    // The early return keeps this subtraction from wrapping. Referenced records are passed over
    // below, so more than `maxCount` may remain: with 5 records, 4 of them referenced, and a limit
    // of 2, one is freed and 4 stay.
    uint32_t toFree = m_textureCount - maxCount;
    for (Order::iterator it = m_order.begin(); it != m_order.end() && toFree != 0;) {
        // Free erases the node, so its successor is taken first.
        const Order::iterator next = std::next(it);
        if (it->m_referenceCount == 0) {
            Free(it);
            --toFree;
        }
        it = next;
    }
}

uint32_t GmCtlTextureCache::References(uint32_t fileId) const {
    const auto found = m_textureTable.find(fileId);
    return found == m_textureTable.end() ? 0 : found->second->m_referenceCount;
}
