/*
 * Loads effect tables from a binary file and answers lookups by effect key. Loading reads the file
 * into the table's buffer, checks its offsets, converts layer operations and flags in place,
 * checks again, and only then creates the textures and publishes the data pointer. Lookups read
 * that buffer directly and repeat none of the bounds checks, so they depend on this order. A key
 * selects both a layered effect and a row of per-material entries, one for each column. Clearing a
 * table, which each initialization does first, ends the life of pointers handed out from it.
 */
#include "model/mdleffects.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/texturefile.h"
#include "model/mdlfile.h"
#include "model/mdlpath.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

namespace {

// Head fields.
enum : uint32_t {
    // Byte positions from the start of the file. Fields that lead to arrays hold signed offsets
    // measured from the field itself, not from the file start.
    H_MAGIC = 0,
    H_VERSION = 4,
    H_SIZE = 8,
    H_FLAGS = 12,
    H_KEY_COUNT = 16,
    H_KEYS = 20,
    H_EFFECTS = 28,
    H_COLUMN_COUNT = 32,
    H_COLUMNS = 36,
    H_ROWS = 40,
    H_CONST_NAMES = 48,
    H_TEX_COUNT = 52,
    H_TEXTURES = 56,
    H_COLOR_COUNT = 60,
    H_COLORS = 64,
    H_CONST_VALUES = 72,
};

// Layered effect fields.
enum : uint32_t {
    // The arrays run in parallel: element i of each one describes layer i, and all have the length
    // given by the count.
    E_FLAGS = 0,
    E_COUNT = 4,
    E_OPS = 8,
    E_KINDS = 12,
    E_INDICES = 16,
    E_LAYER_FLAGS = 20,
    E_COORDS = 24,
    E_BYTES = 28,
};

// Per-material entry fields.
enum : uint32_t {
    // This word is a file id when the head's file id flag is set, otherwise an offset to a UTF-16
    // name.
    M_FILE = 0,
    M_TEX_COUNT = 4,
    M_TEX_KINDS = 8,
    M_TEX_INDICES = 12,
    M_PARAM_COUNT = 16,
    M_PARAM_NAMES = 20,
    M_PARAM_KINDS = 24,
    M_PARAM_VALUES = 28,
};

// For a parameter of this kind the value word is an index into the table of four-float constants.
constexpr uint32_t PARAM_SHADER_CONSTANT = 3;

// The first table is filled from a file id and the second from a path.
ModelEffectsTable s_tables[2];

uint32_t Word(const uint8_t* p) {
    return MdlLoad32(p);
}

// A bounds checker over the whole file: every relative offset must land inside it with room
// for what it names.
class Checker {
  public:
    Checker(const uint8_t* data, uint32_t bytes) : m_base(data), m_bytes(bytes) {}

    // The target of the offset at position pos, with `need` bytes there; null when outside.
    const uint8_t* Rel(const uint8_t* field, uint64_t need) {
        // The field has to be inside the file before its offset can be read.
        if (!Inside(field, 4))
            return Fail("offset field outside the file");
        // The sum is made in 64 bits so that it cannot wrap. A field at 28 holding 100 leads to
        // 128; holding -40 it gives -12 and is refused.
        const int64_t at = int64_t(field - m_base) + int32_t(Word(field));
        if (at < 0 || uint64_t(at) + need > m_bytes)
            return Fail("offset outside the file");
        return m_base + at;
    }
    bool Inside(const uint8_t* p, uint64_t need) const {
        return p >= m_base && uint64_t(p - m_base) + need <= m_bytes;
    }
    // A zero-terminated string at the offset stored in field (UTF-16 when wide).
    bool String(const uint8_t* field, bool wide) {
        // Even an empty string needs room for its terminator.
        const uint8_t* s = Rel(field, wide ? 2 : 1);
        if (!s)
            return false;
        const unsigned unit = wide ? 2 : 1;
        // Steps by whole units, so in a wide string a zero low byte, or a zero pair straddling two
        // units, does not end it.
        for (const uint8_t* p = s; Inside(p, unit); p += unit)
            if (p[0] == 0 && (!wide || p[1] == 0))
                return true;
        Fail("unterminated name");
        return false;
    }
    const uint8_t* Fail(const char* what) {
        // One bad offset often leads to more, so only the first failure of a check is logged. The
        // null result also converts to false, which lets bool functions return it directly.
        if (!m_failed)
            LogMsg(LOG_ERROR, "Model effects: %s", what);
        m_failed = true;
        return nullptr;
    }

  private:
    const uint8_t* m_base;
    uint32_t m_bytes;
    bool m_failed = false;
};

bool CheckEffect(Checker* c, const uint8_t* e, uint32_t texCount, uint32_t colorCount) {
    // The caller has already checked that the fixed part of the record is inside the file.
    const uint32_t count = Word(e + E_COUNT);
    // Multiplying in 64 bits matters: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass as an empty array.
    const uint8_t* kinds = c->Rel(e + E_KINDS, 4ull * count);
    const uint8_t* indices = c->Rel(e + E_INDICES, 4ull * count);
    const uint8_t* coords = c->Rel(e + E_COORDS, 4ull * count);
    if (!c->Rel(e + E_OPS, 4ull * count) || !kinds || !indices || !coords ||
        !c->Rel(e + E_LAYER_FLAGS, 4ull * count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = Word(kinds + 4 * i), index = Word(indices + 4 * i);
        // Kinds above the last known one are refused, so the lookup has only colors, textures and
        // layers without a texture to handle.
        if (kind > MODEL_EFFECT_TEX_NONE)
            return c->Fail("unknown layer texture kind");
        if ((kind == MODEL_EFFECT_TEX_COLOR && index >= colorCount) ||
            (kind == MODEL_EFFECT_TEX_TEXTURE && index >= texCount))
            return c->Fail("layer texture index out of range");
        // Coordinate words are signed here: -3 passes and -4 does not.
        if (int32_t(Word(coords + 4 * i)) < -3)
            return c->Fail("bad layer coordinate word");
    }
    return true;
}

bool CheckEntry(Checker* c, const uint8_t* m, bool fileIds, uint32_t texCount, uint32_t* constNames,
                uint32_t* constValues) {
    if (!fileIds && !c->String(m + M_FILE, true))
        return false;
    const uint32_t n = Word(m + M_TEX_COUNT), params = Word(m + M_PARAM_COUNT);
    const uint8_t* kinds = c->Rel(m + M_TEX_KINDS, 4ull * n);
    const uint8_t* indices = c->Rel(m + M_TEX_INDICES, 4ull * n);
    const uint8_t* names = c->Rel(m + M_PARAM_NAMES, 4ull * params);
    const uint8_t* pkinds = c->Rel(m + M_PARAM_KINDS, 4ull * params);
    const uint8_t* values = c->Rel(m + M_PARAM_VALUES, 4ull * params);
    if (!kinds || !indices || !names || !pkinds || !values)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (Word(kinds + 4 * i) == MODEL_EFFECT_TEX_TEXTURE && Word(indices + 4 * i) >= texCount)
            return c->Fail("material texture index out of range");
    for (uint32_t i = 0; i < params; ++i) {
        const uint32_t name = Word(names + 4 * i);
        // The cap keeps the + 1 below from overflowing.
        if (name >= 0x100000)
            return c->Fail("constant name index out of range");
        // The table sizes are worked out from use, as the highest index seen in any entry plus
        // one. Entries that use names 2 and 5 require six names to be present.
        if (name + 1 > *constNames)
            *constNames = name + 1;
        // Parameters of other kinds carry a value that is not an index, so they do not enlarge the
        // constant table.
        if (Word(pkinds + 4 * i) == PARAM_SHADER_CONSTANT) {
            const uint32_t value = Word(values + 4 * i);
            if (value >= 0x100000)
                return c->Fail("constant value index out of range");
            if (value + 1 > *constValues)
                *constValues = value + 1;
        }
    }
    return true;
}

// The smallest texture the renderer takes is 4 x 4.
HGrTexture SolidTexture(uint32_t color) {
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    for (int i = 0; i < 16; ++i)
        std::memcpy(bits[0] + 4 * i, &color, 4);
    // The pixel memory passes to the texture with this flag, so it is not freed here.
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// Index of key in the sorted u32 list, or -1.
int FindWord(const uint8_t* list, uint32_t count, uint32_t key) {
    // The list must be in ascending unsigned order. The search gives the first position not below
    // the key, which still has to be compared for equality.
    const unsigned lo = MdlLowerBound(count, [&](unsigned i) { return Word(list + 4 * i) < key; });
    return lo < count && Word(list + 4 * lo) == key ? int(lo) : -1;
}

// The key's row in a loaded file, or -1 (also without a file).
int FindKey(const uint8_t* d, uint32_t key) {
    // A cleared table, or one whose load failed, has no data, so every key simply misses.
    return d ? FindWord(ModelEffectsRel(d + H_KEYS), Word(d + H_KEY_COUNT), key) : -1;
}

// The list holds offsets to names that must be sorted in the order of the same case-insensitive
// comparison, otherwise the search can pass over an entry that is there.
int FindName(const uint8_t* list, uint32_t count, const char16_t* name) {
    char16_t entry[260];
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // Names are UTF-16 at any byte alignment: copied out to compare.
        const uint8_t* p = ModelEffectsRel(list + 4 * mid);
        unsigned n = 0;
        // Stops at 259 characters to leave room for the terminator.
        for (; n + 1 < 260 && (p[2 * n] | p[2 * n + 1]); ++n)
            entry[n] = char16_t(MdlLoad16(p + 2 * n));
        entry[n] = 0;
        const int cmp = StrCmpI(entry, name);
        if (cmp == 0)
            return int(mid);
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

} // namespace

// Gives 1 with data pointing into the buffer, or 0 with data null. The pointer holds only as long
// as the buffer is neither resized nor emptied.
int ModelEffectsLoadFile(const char16_t* path, CArray<uint8_t>* buffer, const uint8_t** data) {
    ASSERTMSG(path, "filename");
    ASSERTMSG(buffer, "dataBuffer");
    ASSERTMSG(data, "data");
    *data = nullptr;
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
    if (!file)
        return 0;
    uint32_t bytes = 0;
    if (void* contents = FileLock(file, &bytes)) {
        // The contents are appended, so the buffer must be empty on entry or the head would be
        // read from older bytes.
        buffer->AddArray(static_cast<const uint8_t*>(contents), bytes);
        FileUnlock(file, contents);
    }
    HandleClose(file);
    const uint8_t* b = buffer->Ptr();
    // The length is tested first, because the other conditions read the first three words. The
    // stated size must be below the real one: a 100-byte file may state at most 99.
    if (buffer->Count() <= 12 || Word(b + H_MAGIC) != MODEL_EFFECTS_MAGIC ||
        Word(b + H_VERSION) != 1 || Word(b + H_SIZE) >= buffer->Count())
        return 0;
    *data = b;
    return 1;
}

// Walks the file from the head down to single entries, reading each structure only after its
// bounds are known. The constant tables come last because their needed length is only known once
// all entries have been seen.
bool ModelEffectsCheck(const uint8_t* d, uint32_t bytes) {
    Checker c(d, bytes);
    if (bytes < MODEL_EFFECTS_HEAD_BYTES)
        return c.Fail("file shorter than its head");
    const bool fileIds = Word(d + H_FLAGS) & MODEL_EFFECTS_FLAG_FILE_IDS;
    const uint32_t keys = Word(d + H_KEY_COUNT), columns = Word(d + H_COLUMN_COUNT);
    const uint32_t texCount = Word(d + H_TEX_COUNT), colorCount = Word(d + H_COLOR_COUNT);
    const uint8_t* effects = c.Rel(d + H_EFFECTS, 4ull * keys);
    const uint8_t* cols = c.Rel(d + H_COLUMNS, 4ull * columns);
    const uint8_t* rows = c.Rel(d + H_ROWS, 4ull * keys);
    const uint8_t* textures = c.Rel(d + H_TEXTURES, 4ull * texCount);
    if (!c.Rel(d + H_KEYS, 4ull * keys) || !effects || !cols || !rows || !textures ||
        !c.Rel(d + H_COLORS, 4ull * colorCount))
        return false;
    // With file ids the array holds the ids themselves, so there are no strings to follow.
    for (uint32_t i = 0; i < texCount && !fileIds; ++i)
        if (!c.String(textures + 4 * i, true))
            return false;
    for (uint32_t i = 0; i < columns && !fileIds; ++i)
        if (!c.String(cols + 4 * i, true))
            return false;
    uint32_t constNames = 0, constValues = 0;
    for (uint32_t k = 0; k < keys; ++k) {
        const uint8_t* e = c.Rel(effects + 4 * k, E_BYTES);
        if (!e || !CheckEffect(&c, e, texCount, colorCount))
            return false;
        // A row is one contiguous block with an entry for each column.
        const uint8_t* row = c.Rel(rows + 4 * k, uint64_t(MODEL_EFFECTS_ENTRY_BYTES) * columns);
        if (!row)
            return false;
        for (uint32_t j = 0; j < columns; ++j)
            if (!CheckEntry(&c, row + MODEL_EFFECTS_ENTRY_BYTES * j, fileIds, texCount, &constNames,
                            &constValues))
                return false;
    }
    // When no entry names a constant the offset is not looked at, and d merely stands in as a
    // non-null value.
    const uint8_t* names = constNames ? c.Rel(d + H_CONST_NAMES, 4ull * constNames) : d;
    // Each constant value is four floats, 16 bytes.
    if (!names || (constValues && !c.Rel(d + H_CONST_VALUES, 16ull * constValues)))
        return false;
    // Constant names are single-byte strings, unlike the file names.
    for (uint32_t i = 0; i < constNames; ++i)
        if (!c.String(names + 4 * i, false))
            return false;
    return true;
}

void ModelEffectsConvert(uint8_t* d) {
    // Indexed by the operation stored in the file; the value replaces it. Converted values are
    // themselves valid inputs, so running the conversion twice on one buffer would change them
    // again.
    static const uint8_t s_ops[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    // Every array is found before anything is rewritten: a hostile file may lay one effect's
    // arrays over another effect's fields, and rewriting those first would send the later
    // writes past what the check saw.
    struct Arrays {
        uint8_t* ops;
        uint8_t* flags;
        uint32_t count;
    };
    const uint32_t keys = Word(d + H_KEY_COUNT);
    const uint8_t* effects = ModelEffectsRel(d + H_EFFECTS);
    CArray<Arrays> arrays;
    arrays.SetCount(keys);
    for (uint32_t k = 0; k < keys; ++k) {
        const uint8_t* e = ModelEffectsRel(effects + 4 * k);
        arrays[k] = {const_cast<uint8_t*>(ModelEffectsRel(e + E_OPS)),
                     const_cast<uint8_t*>(ModelEffectsRel(e + E_LAYER_FLAGS)), Word(e + E_COUNT)};
    }
    for (const Arrays& a : arrays) {
        for (uint32_t i = 0; i < a.count; ++i) {
            const uint32_t op = Word(a.ops + 4 * i);
            // Operations past the end of the table become 0 instead of failing the load.
            MdlStore32(a.ops + 4 * i, op < 13 ? s_ops[op] : 0);
            MdlStore32(a.flags + 4 * i, MdlConvertTexFlags(Word(a.flags + 4 * i)));
        }
    }
    // Coordinate words: -1 to -3 name generated coordinates and stay; the check refused
    // anything lower.
}

bool ModelEffectsPrepare(uint8_t* data, uint32_t bytes) {
    if (!ModelEffectsCheck(data, bytes))
        return false;
    ModelEffectsConvert(data);
    // The conversion writes into the same bytes the first check read. If arrays overlap offsets or
    // counts those may now differ, so the result has to pass again before anyone relies on it.
    return ModelEffectsCheck(data, bytes);
}

ModelEffectsTable* ModelEffectsGetTable(unsigned which) {
    // Callers count the tables from 1.
    ASSERT(which == 1 || which == 2);
    return &s_tables[which - 1];
}

void ModelEffectsTableClear(ModelEffectsTable* table) {
    for (HGrTexture t : table->textures)
        HandleCloseSafe(t);
    for (HGrTexture t : table->colors)
        HandleCloseSafe(t);
    table->textures.SetCount(0);
    table->colors.SetCount(0);
    // This points into the buffer, so it is dropped before the buffer is emptied, and later
    // lookups find nothing.
    table->data = nullptr;
    table->buffer.SetCount(0);
}

bool ModelEffectsInitialize(ModelEffectsTable* table, const char16_t* path) {
    // Clearing first releases the old textures and leaves the buffer empty, as the append while
    // loading needs.
    ModelEffectsTableClear(table);
    const uint8_t* data = nullptr;
    if (!ModelEffectsLoadFile(path, &table->buffer, &data) ||
        !ModelEffectsPrepare(table->buffer.Ptr(), table->buffer.Count())) {
        char16_t display[260];
        MdlDecompFileName(path, display, 260);
        LogMsg(LOG_ERROR, u"ModelEffectsInitialize() failed on file '%s'", display);
        // The data pointer is still null here, so the failed table acts as an empty one.
        table->buffer.SetCount(0);
        return false;
    }
    // The preparation edits the bytes in place without resizing the buffer, so the pointer from
    // the load still holds.
    table->data = data;
    // Done before the loop below, which joins each texture name to the art root.
    ModelResetArtRoot();
    const bool fileIds = Word(data + H_FLAGS) & MODEL_EFFECTS_FLAG_FILE_IDS;
    const uint32_t texCount = Word(data + H_TEX_COUNT);
    const uint8_t* textures = ModelEffectsRel(data + H_TEXTURES);
    for (uint32_t i = 0; i < texCount; ++i) {
        char16_t texPath[260];
        if (fileIds) {
            FileIdToPath(Word(textures + 4 * i), texPath);
        } else {
            char16_t name[260], joined[260];
            const uint8_t* p = ModelEffectsRel(textures + 4 * i);
            unsigned n = 0;
            for (; n + 1 < 260 && (p[2 * n] | p[2 * n + 1]); ++n)
                name[n] = char16_t(MdlLoad16(p + 2 * n));
            name[n] = 0;
            // A path that does not fit is treated as empty rather than used cut short.
            if (!PathJoin(joined, ModelGetArtRoot(), name, 260))
                joined[0] = 0;
            ModelResolvePath(texPath, joined, 260);
        }
        // A texture without a path still takes a slot, as null. Layers refer to textures by
        // position, and skipping one would shift all that follow.
        table->textures.Add(texPath[0] ? GrTextureCreateFromFile(texPath, 0) : nullptr);
    }
    const uint32_t colorCount = Word(data + H_COLOR_COUNT);
    const uint8_t* colors = ModelEffectsRel(data + H_COLORS);
    // One small texture per color, in file order, so a color index selects its texture directly.
    for (uint32_t i = 0; i < colorCount; ++i)
        table->colors.Add(SolidTexture(Word(colors + 4 * i)));
    return true;
}

void ModelInitEffects(uint32_t fileId, const char16_t* path) {
    // Both tables are emptied even when only one source, or none, is given, so nothing remains
    // from an earlier call.
    ModelEffectsTableClear(&s_tables[0]);
    ModelEffectsTableClear(&s_tables[1]);
    if (fileId) {
        char16_t idPath[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, idPath);
        ModelEffectsInitialize(&s_tables[0], idPath);
    }
    if (path)
        ModelEffectsInitialize(&s_tables[1], path);
}

// Appends the effect's layers to those the caller already has and gives the effect record, or null
// with nothing changed when the key is unknown.
const uint8_t* ModelEffectFind(const ModelEffectsTable* table, uint32_t key,
                               ModelEffectLayers* layers, uint32_t transform,
                               uint32_t* modelFlags) {
    const uint8_t* d = table->data;
    const int k = FindKey(d, key);
    if (k < 0)
        return nullptr;
    const uint8_t* e = ModelEffectsRel(ModelEffectsRel(d + H_EFFECTS) + 4 * k);
    const uint32_t effectFlags = Word(e + E_FLAGS), count = Word(e + E_COUNT);
    const uint8_t* ops = ModelEffectsRel(e + E_OPS);
    const uint8_t* kinds = ModelEffectsRel(e + E_KINDS);
    const uint8_t* indices = ModelEffectsRel(e + E_INDICES);
    const uint8_t* flags = ModelEffectsRel(e + E_LAYER_FLAGS);
    const uint8_t* coords = ModelEffectsRel(e + E_COORDS);
    // The limit counts layers that were there before: with two slots left, a three-layer effect
    // loses its last one.
    for (uint32_t i = 0; i < count && layers->count < MODEL_MAX_LAYERS; ++i) {
        const unsigned at = layers->count++;
        const uint32_t kind = Word(kinds + 4 * i), index = Word(indices + 4 * i);
        // The indices were checked against the file's counts at load, and both lists have exactly
        // one element for each. The texture found may still be null.
        layers->textures[at] = kind == MODEL_EFFECT_TEX_COLOR     ? table->colors[index]
                               : kind == MODEL_EFFECT_TEX_TEXTURE ? table->textures[index]
                                                                  : nullptr;
        layers->ops[at] = Word(ops + 4 * i);
        layers->flags[at] = Word(flags + 4 * i);
        layers->coords[at] = int32_t(Word(coords + 4 * i));
        // The caller's transform is used only when the effect has this flag; otherwise the layer
        // gets 0.
        layers->transforms[at] = (effectFlags & 0x2) ? transform : 0;
    }
    // Bits are only added, so flags the caller set earlier survive.
    if (effectFlags & 0x1)
        *modelFlags |= 0x1000;
    if (effectFlags & 0x2)
        *modelFlags |= 0x800;
    return e;
}

// Finds the cell where the key's row meets the material's column, and gives null for an unknown
// key, an unknown material or an empty cell.
const uint8_t* ModelEffectFindMaterial(const ModelEffectsTable* table, uint32_t key,
                                       uint32_t fileId, const char16_t* name) {
    const uint8_t* d = table->data;
    const int k = FindKey(d, key);
    if (k < 0)
        return nullptr;
    const bool fileIds = Word(d + H_FLAGS) & MODEL_EFFECTS_FLAG_FILE_IDS;
    const uint8_t* cols = ModelEffectsRel(d + H_COLUMNS);
    const uint32_t columns = Word(d + H_COLUMN_COUNT);
    // The head flag decides which of the two identifiers counts. A table of ids ignores the name,
    // and a table of names ignores the id and misses when the name is null.
    const int j =
        fileIds ? FindWord(cols, columns, fileId) : (name ? FindName(cols, columns, name) : -1);
    if (j < 0)
        return nullptr;
    const uint8_t* row = ModelEffectsRel(ModelEffectsRel(d + H_ROWS) + 4 * k);
    // For row 2 and column 3, the row offset is read at byte 8 of the row array and the entry
    // starts three entry sizes into that row.
    const uint8_t* entry = row + MODEL_EFFECTS_ENTRY_BYTES * unsigned(j);
    // An id of 0, or a name whose first UTF-16 unit is zero, marks a cell with nothing in it.
    const bool empty =
        fileIds ? Word(entry + M_FILE) == 0
                : (ModelEffectsRel(entry + M_FILE)[0] | ModelEffectsRel(entry + M_FILE)[1]) == 0;
    return empty ? nullptr : entry;
}

bool ModelEffectsUseFileIds(const uint8_t* d) {
    return d && (Word(d + H_FLAGS) & MODEL_EFFECTS_FLAG_FILE_IDS);
}

void ModelEffectReadEntry(const uint8_t* d, const uint8_t* entry, ModelEffectEntry* out) {
    *out = ModelEffectEntry();
    // The file is given as an id or a name, and the other field keeps its default value.
    if (ModelEffectsUseFileIds(d)) {
        out->fileId = Word(entry + M_FILE);
    } else {
        // Names are UTF-16 at any byte alignment.
        const uint8_t* p = ModelEffectsRel(entry + M_FILE);
        unsigned n = 0;
        // The output name holds 259 characters and a terminator; anything longer is cut.
        for (; n + 1 < 260 && (p[2 * n] | p[2 * n + 1]); ++n)
            out->name[n] = char16_t(MdlLoad16(p + 2 * n));
        out->name[n] = 0;
    }
    out->texCount = Word(entry + M_TEX_COUNT);
    // The arrays are not copied. These pointers lead into the table's buffer and end with it.
    out->texKinds = ModelEffectsRel(entry + M_TEX_KINDS);
    out->texIndices = ModelEffectsRel(entry + M_TEX_INDICES);
    out->paramCount = Word(entry + M_PARAM_COUNT);
    out->paramNames = ModelEffectsRel(entry + M_PARAM_NAMES);
    out->paramKinds = ModelEffectsRel(entry + M_PARAM_KINDS);
    out->paramValues = ModelEffectsRel(entry + M_PARAM_VALUES);
}

// The index must come from a checked entry, since it is not tested here. The string stays in the
// file's memory.
const char* ModelEffectConstName(const uint8_t* d, uint32_t index) {
    return reinterpret_cast<const char*>(
        ModelEffectsRel(ModelEffectsRel(d + H_CONST_NAMES) + 4 * index));
}

void ModelEffectConstValue(const uint8_t* d, uint32_t index, float value[4]) {
    // The index counts whole 16-byte constants, not single floats.
    const uint8_t* v = ModelEffectsRel(d + H_CONST_VALUES) + 16 * size_t(index);
    for (unsigned i = 0; i < 4; ++i)
        value[i] = MdlLoadF32(v + 4 * i);
}

// Reads the flags without collecting layers, and leaves the output alone when the key is unknown.
bool ModelEffectKeyFlags(const ModelEffectsTable* table, uint32_t key, uint32_t* flags) {
    const int k = FindKey(table->data, key);
    if (k < 0)
        return false;
    *flags = Word(ModelEffectsRel(ModelEffectsRel(table->data + H_EFFECTS) + 4 * k) + E_FLAGS);
    return true;
}
