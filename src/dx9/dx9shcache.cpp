/*
 * Stores shader programs once per distinct content and makes device shaders from them on first
 * use. A record goes through IDxShaderRecordCheck first, because the functions after it follow its
 * offsets without checking them. IDxShaderCacheAddData then returns an id and takes a reference,
 * and the two getters turn ids into device shaders with a list of constant bindings. A vertex
 * shader can also be generated from a light key and a vertex format when there is no stored
 * program. Each reference must be given back before the cache is destroyed.
 */
#include "dx9/dx9shcache.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9vsgen.h"
#include "gr/texop.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

enum : uint32_t {
    TOKEN_END = 0x0000FFFFu,
    // The low half of a comment token. Bits 16 to 30 hold the number of tokens that follow it.
    OP_COMMENT = 0xFFFEu,
    TOKEN_END_PADDING = 16, // an instruction's length field counts at most 15 tokens
    RECORD_HEADER = sizeof(DxShaderRecordHeader),
};

// Does no bounds check: the position must lie inside a record that has been checked.
uint32_t Field(const uint8_t* record, uint32_t at) {
    return ByteLoadLe32(record + at);
}
// The target of the self-relative offset field at `at`, as a byte position in the record.
int64_t Target(const uint8_t* record, uint32_t at) {
    // Offsets are signed and count from the field itself: a field at 12 holding 16 points to byte
    // 28. The 64-bit result lets a bad offset, such as -20 at the same place, come out as -8 so
    // that the check can refuse it.
    return int64_t(at) + int32_t(Field(record, at));
}

struct RecordView {
    uint32_t tokenCount;
    uint32_t tokens; // byte positions in the record
    uint32_t constCount;
    uint32_t registers;
    uint32_t names;
};

// Requires a checked record, since the targets are narrowed to 32 bits here. Without constants the
// two table offsets are not read, because the check does not look at them either.
RecordView View(const uint8_t* record) {
    RecordView v;
    v.tokenCount = Field(record, 8);
    v.tokens = uint32_t(Target(record, 12));
    v.constCount = Field(record, 16);
    v.registers = v.constCount ? uint32_t(Target(record, 20)) : 0;
    v.names = v.constCount ? uint32_t(Target(record, 24)) : 0;
    return v;
}

const char* Name(const uint8_t* record, const RecordView& v, uint32_t i) {
    // The names table holds offsets, each relative to its own entry, so the target has to be taken
    // from the position of entry i.
    const uint32_t at = v.names + 4 * i;
    return reinterpret_cast<const char*>(record + Target(record, at));
}

// One stored program, shared by whoever added the same content. The id is its index in
// m_shaderData. A vertex program keeps its device shader and bindings in a DxShaderCacheEntry and
// leaves those fields here unused.
struct DxShaderData {
    std::atomic<uint32_t> m_refCount{0};
    CArray<uint8_t> record;
    CArray<uint32_t> tokens; // aligned copy of the byte code
    uint32_t id = 0;
    bool isPixelShader = false;
    uint32_t hash = 0;
    CHashLink m_link;
    CArray<uint32_t> bindings; // pixel shaders: made with the shader
    ID9PixelShader* shader = nullptr;
    // Set at the first attempt, whether or not it succeeds, so a null shader with this set means
    // the device refused the program.
    bool created = false;
};

// A vertex shader together with the key it was made for. For a stored program only vertexShaderId
// counts and the other key fields stay zero; for a generated one the id is DX_SHADER_NONE.
struct DxShaderCacheEntry {
    uint32_t lightKey = 0;
    uint32_t fvf = 0;
    uint32_t vertexShaderId = DX_SHADER_NONE;
    uint32_t texGenCount = 0;
    uint32_t texGen[8] = {};
    CArray<uint32_t> bindings;
    ID9VertexShader* shader = nullptr;
    CHashLink m_link;
};

// A plain XOR, so the order of the texGen words does not matter and equal words cancel out. Such
// collisions are harmless, because SameKey decides.
uint32_t EntryHash(const DxShaderCacheEntry& key) {
    uint32_t h = key.vertexShaderId ^ key.fvf ^ key.lightKey;
    for (uint32_t i = 0; i < key.texGenCount; i++)
        h ^= key.texGen[i];
    return h;
}

// The counts are compared before the words, so memcmp reads just the part in use and the rest of
// texGen has no influence.
bool SameKey(const DxShaderCacheEntry& a, const DxShaderCacheEntry& b) {
    return a.vertexShaderId == b.vertexShaderId && a.fvf == b.fvf && a.lightKey == b.lightKey &&
           a.texGenCount == b.texGenCount &&
           memcmp(a.texGen, b.texGen, a.texGenCount * sizeof(uint32_t)) == 0;
}

uint32_t Hash(const void* data, size_t bytes) {
    HashRecord record;
    return HashBytes(&record, data, bytes);
}

// Hashes what the offsets lead to and not the offsets themselves, so equal programs with a
// different layout share one hash. It must cover nothing that DataEqual ignores, or equal records
// would miss each other. The factor 31 makes the order of the parts count.
uint32_t DataHash(const uint8_t* record) {
    const RecordView v = View(record);
    uint32_t h = HashKey32(&v.tokenCount);
    h = h * 31 + Hash(record + v.tokens, size_t(v.tokenCount) * 4);
    if (v.constCount) {
        h = h * 31 + Hash(record + v.registers, size_t(v.constCount) * 4);
        for (uint32_t i = 0; i < v.constCount; i++) {
            const char* name = Name(record, v, i);
            h = h * 31 + Hash(name, strlen(name) + 1);
        }
    }
    return h;
}

bool DataEqual(const uint8_t* a, const uint8_t* b) {
    const RecordView va = View(a), vb = View(b);
    // Equal counts are a precondition for what follows, as the sizes and the loop are taken from
    // the first record alone.
    if (va.tokenCount != vb.tokenCount || va.constCount != vb.constCount)
        return false;
    if (memcmp(a + va.tokens, b + vb.tokens, size_t(va.tokenCount) * 4) != 0)
        return false;
    if (va.constCount && memcmp(a + va.registers, b + vb.registers, size_t(va.constCount) * 4))
        return false;
    for (uint32_t i = 0; i < va.constCount; i++)
        if (strcmp(Name(a, va, i), Name(b, vb, i)) != 0)
            return false;
    return true;
}

// The entry must already be out of the table, and `last` must not point to it. The shader is null
// when its creation failed.
void DestroyEntry(DxShaderCacheEntry* entry) {
    if (entry->shader)
        entry->shader->Release();
    delete entry;
}

void DestroyData(DxShaderData* data) {
    if (data->shader)
        data->shader->Release();
    delete data;
}

} // namespace

struct DxShaderCache {
    // Scratch space for generated programs, cleared before each attempt and reused to spare
    // allocations.
    CArray<uint32_t> tokens{64};
    ID9Device* device = nullptr;
    CHashTable<DxShaderCacheEntry> entries;
    // The entry the last look-up found: draws in a row mostly ask for the same one. Dropped
    // with any entry that goes.
    DxShaderCacheEntry* last = nullptr;
    // Indexed by id. A null slot is an id waiting in freeIds.
    CArray<DxShaderData*> m_shaderData{64};
    CArray<uint32_t> freeIds{64};
    CHashTable<DxShaderData> pixelData;
    CHashTable<DxShaderData> vertexData;
};

bool IDxShaderRecordCheck(const uint8_t* record, size_t available) {
    if (!record || available < RECORD_HEADER)
        return false;
    // The length field leaves out the first eight bytes. The sum is 64-bit, so a length of
    // 0xFFFFFFFF cannot wrap round to a small end.
    const uint64_t end = uint64_t(Field(record, 4)) + 8;
    if (end > available || end < RECORD_HEADER)
        return false;
    // A run of `bytes` bytes at the target of the offset field `at`, inside the record.
    auto inside = [&](uint32_t at, uint64_t bytes, int64_t* where) {
        const int64_t target = Target(record, at);
        *where = target;
        // The sign is tested before the cast, because a negative target would turn into a huge
        // unsigned number.
        return target >= 0 && uint64_t(target) + bytes <= end;
    };
    const uint32_t tokenCount = Field(record, 8);
    int64_t tokens;
    // The shortest program is a version token and an end token.
    if (tokenCount < 2 || !inside(12, uint64_t(tokenCount) * 4, &tokens))
        return false;
    if (ByteLoadLe32(record + tokens + 4 * (tokenCount - 1)) != TOKEN_END)
        return false;
    // A reader that skips comments must not be sent past the last token.
    for (uint32_t i = 1; i < tokenCount; i++) {
        const uint32_t token = ByteLoadLe32(record + tokens + 4 * i);
        // The token after the comment must still exist. With 10 tokens, a comment at 3 of length 6
        // leads to 3 + 1 + 6 = 10 and is refused, while length 5 leads to 9, the end token. The
        // loop looks at each token and not just at instruction starts, so an operand with this low
        // half is held to the same rule.
        if ((token & 0xFFFF) == OP_COMMENT && i + 1 + ((token >> 16) & 0x7FFF) >= tokenCount)
            return false;
    }
    const uint32_t constCount = Field(record, 16);
    if (constCount) {
        int64_t registers, names;
        if (!inside(20, uint64_t(constCount) * 4, &registers) ||
            !inside(24, uint64_t(constCount) * 4, &names))
            return false;
        for (uint32_t i = 0; i < constCount; i++) {
            // The upper half is the size that IDxShaderCacheFillBindings passes to
            // GrMaterialConstFind; zero is refused.
            if (ByteLoadLe32(record + registers + 4 * i) < 0x10000)
                return false;
            int64_t name;
            // One byte is enough to prove that the name starts inside the record; the search below
            // proves that it ends there.
            if (!inside(uint32_t(names + 4 * i), 1, &name))
                return false;
            // strlen and strcmp run on these names later and would read past the record without a
            // terminator.
            if (!memchr(record + name, 0, size_t(end - uint64_t(name))))
                return false;
        }
    }
    return true;
}

// Takes no reference on the device, so the device must outlive the cache. Each table needs the
// offset of the link inside its element before it can be used.
DxShaderCache* IDxShaderCacheCreate(ID9Device* device) {
    DxShaderCache* cache = new DxShaderCache;
    cache->device = device;
    cache->entries.Initialize(LINK_OFFSET(DxShaderCacheEntry, m_link));
    cache->pixelData.Initialize(LINK_OFFSET(DxShaderData, m_link));
    cache->vertexData.Initialize(LINK_OFFSET(DxShaderData, m_link));
    return cache;
}

// Accepts null. The generated and stored vertex shaders go first, then the program data.
void IDxShaderCacheDestroy(DxShaderCache* cache) {
    if (!cache)
        return;
    cache->last = nullptr;
    while (DxShaderCacheEntry* entry = cache->entries.Head()) {
        cache->entries.Remove(entry);
        DestroyEntry(entry);
    }
    for (CHashTable<DxShaderData>* table : {&cache->pixelData, &cache->vertexData}) {
        while (DxShaderData* data = table->Head()) {
            // Data leaves its table with its last reference, so whatever is found here was never
            // released by its owner.
            ASSERTMSG(!data->m_refCount, "!m_refCount");
            table->Remove(data);
            DestroyData(data);
        }
    }
    delete cache;
}

// The record must have passed IDxShaderRecordCheck. The caller gets one reference, whether the
// content was new or already stored, and owes one release for the id.
uint32_t IDxShaderCacheAddData(DxShaderCache* cache, const uint8_t* record) {
    ASSERTMSG(record && Field(record, 8), "shader && shader->tokenCount");
    const RecordView v = View(record);
    // The first token is the version: its upper half is 0xFFFF for pixel shaders and 0xFFFE for
    // vertex shaders.
    const bool pixel = (Field(record, v.tokens) >> 16) == 0xFFFF;
    CHashTable<DxShaderData>& table = pixel ? cache->pixelData : cache->vertexData;
    const uint32_t hash = DataHash(record);
    DxShaderData* data = table.FindByHash(
        hash, [record](const DxShaderData* d) { return DataEqual(d->record.Ptr(), record); });
    if (!data) {
        data = new DxShaderData;
        const uint32_t bytes = Field(record, 4) + 8;
        // The whole record is copied, so the caller's bytes may go away after this call.
        data->record.Assign(record, bytes);
        // The device walks a program by its instructions until it meets an end token. A stored
        // program may end in the middle of an instruction, so end tokens follow the copy:
        // more than the longest instruction, so any walk stops inside the copy.
        data->tokens.SetCount(v.tokenCount + TOKEN_END_PADDING);
        memcpy(data->tokens.Ptr(), record + v.tokens, size_t(v.tokenCount) * 4);
        for (uint32_t i = 0; i < TOKEN_END_PADDING; i++)
            data->tokens[v.tokenCount + i] = TOKEN_END;
        data->isPixelShader = pixel;
        data->hash = hash;
        // Freed ids are used up before the array grows. With three slots and no free id the new id
        // is 3, and the array is extended to four.
        data->id = cache->freeIds.Count() ? cache->freeIds.Pop() : cache->m_shaderData.Count();
        if (data->id >= cache->m_shaderData.Count()) {
            const unsigned old = cache->m_shaderData.Count();
            cache->m_shaderData.SetCount(data->id + 1);
            for (unsigned i = old; i <= data->id; i++)
                cache->m_shaderData[i] = nullptr;
        }
        cache->m_shaderData[data->id] = data;
        table.Add(data, hash);
    }
    // New data starts at zero, so this one line counts the first owner as well as later ones.
    data->m_refCount.fetch_add(1);
    return data->id;
}

void IDxShaderCacheReleaseData(DxShaderCache* cache, uint32_t id) {
    DxShaderData* data = id < cache->m_shaderData.Count() ? cache->m_shaderData[id] : nullptr;
    ASSERTMSG(data, "ptr");
    // The id is given up while the data still exists. Its vertex entries have to go too, or a new
    // program given the same id would find the old shader under it.
    if (data->m_refCount.load() == 1) {
        cache->m_shaderData[id] = nullptr;
        cache->freeIds.Add(id);
        // A pixel shader hangs on the data itself and goes with it, so there are no entries to
        // look for.
        if (!data->isPixelShader) {
            for (DxShaderCacheEntry* entry = cache->entries.Head(); entry;) {
                // Read before the entry may be removed and deleted, as its link is gone
                // afterwards.
                DxShaderCacheEntry* next = cache->entries.Next(entry);
                if (entry->vertexShaderId == id) {
                    if (cache->last == entry)
                        cache->last = nullptr;
                    cache->entries.Remove(entry);
                    DestroyEntry(entry);
                }
                entry = next;
            }
        }
    }
    // Returns the count before the subtraction, so 1 means that this was the last reference.
    const uint32_t prevCount = data->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1) {
        (data->isPixelShader ? cache->pixelData : cache->vertexData).Remove(data);
        DestroyData(data);
    }
}

// Appends one pair of id and register word per constant and sorts just the new pairs by id. Pairs
// already in the array stay as they are.
void IDxShaderCacheFillBindings(const uint8_t* record, CArray<uint32_t>* bindings) {
    const RecordView v = View(record);
    const unsigned first = bindings->Count();
    // Only vertex programs get matrix rows filled by the draw code; a pixel program naming one
    // reads it as a material constant, so its register is never left holding a stale value.
    const bool pixel = (Field(record, v.tokens) >> 16) == 0xFFFF;
    for (uint32_t i = 0; i < v.constCount; i++) {
        const char* name = Name(record, v, i);
        const uint32_t reg = Field(record, v.registers + 4 * i);
        uint32_t id = IDxShaderFindConstant(name);
        if (pixel && id >= DX_CONST_ROW_FIRST)
            id = DX_CONST_BUILTIN_COUNT;
        // Names outside the built-in set are numbered after it, so one id tells both kinds apart:
        // material constant n becomes DX_CONST_BUILTIN_COUNT + n.
        if (id == DX_CONST_BUILTIN_COUNT)
            id = DX_CONST_BUILTIN_COUNT + GrMaterialConstFind(name, reg >> 16);
        bindings->Add(id);
        bindings->Add(reg);
    }
    struct Pair {
        uint32_t id, reg;
    };
    // Taken after the last Add, because growing the array can move it. Two neighbouring words are
    // read as one pair.
    Pair* pairs = reinterpret_cast<Pair*>(bindings->Ptr() + first);
    // The stable sort keeps constants with the same id in the order of the record.
    std::stable_sort(pairs, pairs + v.constCount,
                     [](const Pair& a, const Pair& b) { return a.id < b.id; });
}

// Looks in the last entry, then in the table, and creates the shader if both miss. The result can
// be null, and callers must expect that. The bindings belong to the entry and are valid as long as
// it exists.
ID9VertexShader* IDxShaderCacheGetVertexShader(DxShaderCache* cache,
                                               const CArray<uint32_t>** bindings,
                                               uint32_t vertexShaderId, uint32_t lightKey,
                                               uint32_t fvf, uint32_t texGenCount,
                                               const uint32_t* texGen, uint32_t boneCount) {
    DxShaderCacheEntry key;
    key.vertexShaderId = vertexShaderId;
    // For a stored program the light key and vertex format stay out of the key, so each
    // combination of them finds the same entry.
    if (vertexShaderId == DX_SHADER_NONE) {
        ASSERTMSG(texGenCount < 8, "texGenCount < arrsize(key.texGen)");
        key.lightKey = lightKey;
        key.fvf = fvf;
        key.texGenCount = texGenCount;
        if (texGenCount)
            memcpy(key.texGen, texGen, texGenCount * sizeof(uint32_t));
    }
    // Spares the hash for repeated draws. The full key is compared, so a stale match is not
    // possible.
    if (cache->last && SameKey(*cache->last, key)) {
        *bindings = &cache->last->bindings;
        return cache->last->shader;
    }
    const uint32_t hash = EntryHash(key);
    DxShaderCacheEntry* entry = cache->entries.FindByHash(
        hash, [&key](const DxShaderCacheEntry* e) { return SameKey(*e, key); });
    if (entry) {
        cache->last = entry;
        *bindings = &entry->bindings;
        return entry->shader;
    }
    entry = new DxShaderCacheEntry;
    entry->lightKey = key.lightKey;
    entry->fvf = key.fvf;
    entry->vertexShaderId = key.vertexShaderId;
    entry->texGenCount = key.texGenCount;
    memcpy(entry->texGen, key.texGen, sizeof(key.texGen));
    // The entry goes in before the shader is made, so a failure is remembered as well: the next
    // call finds the null shader and does not try again.
    cache->entries.Add(entry, hash);
    *bindings = &entry->bindings;

    if (vertexShaderId != DX_SHADER_NONE) {
        DxShaderData* data = vertexShaderId < cache->m_shaderData.Count()
                                 ? cache->m_shaderData[vertexShaderId]
                                 : nullptr;
        ASSERTMSG(data, "data");
        ASSERTMSG(!data->isPixelShader, "!vsData->isPixelShader");
        ASSERTMSG(data->id == vertexShaderId, "data->id == vertexShaderId");
        IDxShaderCacheFillBindings(data->record.Ptr(), &entry->bindings);
        // Stored programs come from material files: one the device refuses is logged and the
        // caller gets none, never a crash.
        const D9Result result =
            cache->device->CreateVertexShader(data->tokens.Ptr(), &entry->shader);
        if (D9Failed(result)) {
            LogMsg(LOG_ERROR, "Failed to create stored vertex shader %u, result = 0x%x.",
                   vertexShaderId, uint32_t(result));
            entry->shader = nullptr;
            // Without a shader there must be no bindings, or the caller would fill registers for
            // nothing.
            entry->bindings.Clear();
        }
        return entry->shader;
    }

    // Only this copy is simplified. The entry keeps the full light key, so the next request for it
    // finds the reduced shader at once.
    uint32_t working = lightKey;
    for (;;) {
        // Both lists are cleared for each attempt, as a refused program would otherwise leave its
        // tokens and bindings in front of the next one.
        cache->tokens.Clear();
        entry->bindings.Clear();
        IDxShaderGenerate(&cache->tokens, &entry->bindings, working, fvf, texGenCount, texGen,
                          boneCount);
        ID9VertexShader* shader = nullptr;
        // A generator that returns no tokens counts as a failure and leads to the same reduction.
        if (cache->tokens.Count() &&
            !D9Failed(cache->device->CreateVertexShader(cache->tokens.Ptr(), &shader))) {
            entry->shader = shader;
            break;
        }
        LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
        // Gives up point lights one by one, then directional lights, then haze. With two point
        // lights, one directional light and haze there are at most five attempts: the full key,
        // one point light, none, no directional light, no haze. The mask test before each
        // subtraction keeps a count from borrowing out of the neighbouring field.
        if (working & DX_LIGHTKEY_POINT_MASK) {
            working -= 1u << DX_LIGHTKEY_POINT_SHIFT;
        } else if (working & DX_LIGHTKEY_DIR_MASK) {
            working -= 1;
        } else if ((working & DX_LIGHTKEY_HAZE_MASK) >> DX_LIGHTKEY_HAZE_SHIFT != DX_HAZE_NONE) {
            working = (working & ~DX_LIGHTKEY_HAZE_MASK) | DX_HAZE_NONE << DX_LIGHTKEY_HAZE_SHIFT;
        } else {
            entry->bindings.Clear();
            break;
        }
    }
    return entry->shader;
}

// The id must belong to a stored pixel program. The shader and its bindings are made at the first
// call and returned unchanged after that.
ID9PixelShader* IDxShaderCacheGetPixelShader(DxShaderCache* cache,
                                             const CArray<uint32_t>** bindings,
                                             uint32_t pixelShaderId) {
    ASSERTMSG(pixelShaderId < cache->m_shaderData.Count(), "pixelShaderId < m_shaderData.Count()");
    DxShaderData* data = cache->m_shaderData[pixelShaderId];
    ASSERTMSG(data && data->id == pixelShaderId, "ptr->id == pixelShaderId");
    ASSERTMSG(data->isPixelShader, "ptr->isPixelShader");
    if (!data->created) {
        // Set before the attempt, so a program the device refuses is tried once and gives null
        // from then on. Its bindings are still filled.
        data->created = true;
        if (D9Failed(cache->device->CreatePixelShader(data->tokens.Ptr(), &data->shader)))
            data->shader = nullptr;
        IDxShaderCacheFillBindings(data->record.Ptr(), &data->bindings);
    }
    *bindings = &data->bindings;
    return data->shader;
}

// Counts occupied slots, since the length of the array includes the ids that were freed.
uint32_t IDxShaderCacheDataCount(const DxShaderCache* cache) {
    uint32_t n = 0;
    for (const DxShaderData* data : cache->m_shaderData)
        n += data != nullptr;
    return n;
}

// Walks the table, so the cost grows with its size. Entries whose shader could not be made are
// counted too.
uint32_t IDxShaderCacheEntryCount(const DxShaderCache* cache) {
    uint32_t n = 0;
    for (const DxShaderCacheEntry* e = cache->entries.Head(); e; e = cache->entries.Next(e))
        n++;
    return n;
}
