/*
 * Turns the raw chunks of a model file into checked descriptions, largely offsets and pointers
 * into the chunk, so the chunk must stay in memory while they are used. Each parser walks its
 * chunk front to back with an MdlReader whose cursor marks where the next section starts, so
 * sections have to be read in file order. The geometry and skeleton parsers first decode a header
 * of counts, then check the sections against them, and report the first failing section by its own
 * MDL_LOAD code. The material conversions translate stored bits into runtime values while the
 * geometry parser reads its materials.
 */
#include "model/mdlfile.h"

#include "base/rtl/err.h"
#include "gr/vertex.h"
#include "model/mdlfvf.h"
#include "model/mdlread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Small chunks

void MdlNameListParse(const void* chunk, uint32_t bytes, MdlNameList* list) {
    // Offsets count from the chunk start and the names are read in place. After a failure the list
    // holds no names, though data still points at the chunk.
    list->data = static_cast<const uint8_t*>(chunk);
    list->offsets.Clear();
    MdlReader r(chunk, bytes);
    uint32_t count;
    // A name takes at least its two-byte terminator, so a count that could not fit is refused
    // before the loop starts.
    if (!chunk || !r.U32(&count) || !r.Has(count, 2))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = uint32_t(r.cur - list->data);
        uint16_t ch;
        // The walk stops just past the zero unit, which is where the next name begins. A name cut
        // off by the end of the chunk discards the names already found.
        do {
            if (!r.U16(&ch)) {
                list->offsets.Clear();
                return;
            }
        } while (ch);
        list->offsets.Add(offset);
    }
}

// Copies a name, cut to fit, and returns its full length without the terminator, so capacity 0 can
// be used to measure. With capacity 4 and a six-unit name, three units and a zero are written and
// 6 is returned. The index is not checked, and the scan relies on the terminator that
// MdlNameListParse has already found.
unsigned MdlNameListGet(const MdlNameList& list, unsigned index, char16_t* dest,
                        unsigned capacity) {
    const uint8_t* p = list.data + list.offsets[index];
    unsigned length = 0;
    for (;; ++length, p += 2) {
        const char16_t ch = char16_t(MdlLoad16(p));
        if (!ch)
            break;
        if (capacity && length + 1 < capacity)
            dest[length] = ch;
    }
    if (capacity)
        dest[length < capacity ? length : capacity - 1] = 0;
    return length;
}

// A chunk that ends early may leave classFlags written, so out counts only when the result is
// true.
bool MdlParseClass(const void* chunk, uint32_t bytes, MdlClass* out) {
    MdlReader r(chunk, bytes);
    uint32_t version;
    if (!chunk || !r.U32(&version) || version != 1 || !r.U32(&out->classFlags) ||
        !r.U32(&out->classValue))
        return false;
    return true;
}

// Shared by the path point and collision chunks, which differ in version and in whether a count of
// zero is refused. On success out->records points into the chunk; on failure out is untouched.
static bool ParseRecords16(const void* chunk, uint32_t bytes, uint32_t version, bool nonzero,
                           MdlRecords16* out) {
    MdlReader r(chunk, bytes);
    uint32_t v, count;
    if (!chunk || !r.U32(&v) || v != version || !r.U32(&count) || (nonzero && !count))
        return false;
    const uint8_t* records = r.Take(count, 16);
    if (!records)
        return false;
    out->records = records;
    out->count = count;
    return true;
}

bool MdlParsePathPoints(const void* chunk, uint32_t bytes, MdlRecords16* out) {
    return ParseRecords16(chunk, bytes, 2, false, out);
}

bool MdlParseCollisionRecords(const void* chunk, uint32_t bytes, MdlRecords16* out) {
    return ParseRecords16(chunk, bytes, 1, true, out);
}

// Returns 0 for an unknown kind, which MdlParsePlanes takes as its signal to refuse; this works
// because the table entries are all nonzero.
uint32_t MdlPlaneKindToFlags(uint32_t kind) {
    static const uint32_t s_flags[] = {12, 13, 14, 4, 8};
    return kind < 5 ? s_flags[kind] : 0;
}

bool MdlParsePlanes(const void* chunk, uint32_t bytes, CArray<MdlPlaneSet>* sets) {
    sets->Clear();
    MdlReader r(chunk, bytes);
    uint32_t version, count;
    // Eight bytes is the smallest set, a kind and a plane count, so an impossible count fails here
    // and not in the loop.
    if (!chunk || !r.U32(&version) || version != 1 || !r.U32(&count) || !r.Has(count, 8))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        MdlPlaneSet set;
        if (!r.U32(&set.kind) || !r.U32(&set.planeCount))
            return false;
        // An unknown kind is bad data, not a broken program: the chunk is refused.
        set.flags = MdlPlaneKindToFlags(set.kind);
        set.planes = r.Take(set.planeCount, 16);
        if (!set.flags || !set.planes) {
            sets->Clear();
            return false;
        }
        sets->Add(set);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Material conversions

uint32_t MdlConvertTexFlags(uint32_t w) {
    // Bits without a row are dropped. Several rows move a bit, so stored and converted words must
    // not be mixed: stored 0x8 becomes 0x20, while stored 0x4 becomes 0x8.
    static const struct {
        uint32_t from, to;
    } s_map[] = {
        {0x1, 0x1},        {0x2, 0x2},         {0x4, 0x8},     {0x8, 0x20},      {0x10, 0x200000},
        {0x20, 0x40000},   {0x40, 0x800},      {0x80, 0x80},   {0x100, 0x100},   {0x200, 0x200},
        {0x400, 0x400},    {0x800, 0x10},      {0x1000, 0x40}, {0x2000, 0x4000}, {0x4000, 0x8000},
        {0x8000, 0x20000}, {0x10000, 0x80000},
    };
    uint32_t f = 0;
    for (const auto& m : s_map)
        if (w & m.from)
            f |= m.to;
    // When both bits of a pair are set they cancel and both are cleared. This must come before the
    // group test below, which looks at what is left.
    const uint32_t pairs[3][2] = {{0x1, 0x2}, {0x8, 0x20}, {0x10, 0x40}};
    for (const auto& p : pairs)
        if ((f & p[0]) && (f & p[1]))
            f &= ~(p[0] | p[1]);
    // The result holds bits from both 0x3 and 0x78 or from neither. Stored 0x5 maps to 0x9 and
    // stays; stored 0x7 maps to 0xB, loses its 0x1 and 0x2 as a pair, and the lone 0x8 is then
    // cleared, giving 0.
    if (!(f & 0x3))
        f &= ~0x7Bu;
    else if (!(f & 0x78))
        f &= ~0x3u;
    return f;
}

// Renumbers the op through the table, so stored 4 becomes 7. Values of 13 and up give 0, so a bad
// byte does not fail the load.
uint8_t MdlConvertBlendOp(uint32_t stored) {
    static const uint8_t s_ops[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
    return stored < 13 ? s_ops[stored] : 0;
}

// Drops the top bit, then folds kinds together: 5, 6 and 7 become 5, and 8 and 9 become 11. So
// 0x88 gives 11, and a value past 10 gives 0.
uint8_t MdlConvertShaderKind(uint8_t stored) {
    static const uint8_t s_kinds[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    const uint8_t k = stored & 0x7F;
    return k < 11 ? s_kinds[k] : 0;
}

// The low five bits pick the slot: 0 gives 6, 1 to 6 give 0 to 5, and larger values give
// MDL_BLIT_NONE. Bit 0x20 is masked off here; the callers read it separately as blitPaired.
uint8_t MdlConvertBlitSlot(uint8_t blitWord, uint8_t texRef) {
    static const uint8_t s_slots[7] = {6, 0, 1, 2, 3, 4, 5};
    const uint8_t m = blitWord & 0x1F;
    uint8_t slot = m < 7 ? s_slots[m] : MDL_BLIT_NONE;
    // Slot 5, stored as 6, holds only for a texture reference with its top bit set.
    if (slot == 5 && !(texRef & 0x80))
        slot = MDL_BLIT_NONE;
    return slot;
}

// Bits 0x2 and 0x4 each set their own flag and together add 0x40000 as well, so an input of 0x6
// yields 0xE0000.
uint32_t MdlMaterialRenderFlags(uint8_t f) {
    uint32_t r = 0;
    if (f & 0x1)
        r |= 0x80;
    if (f & 0x2)
        r |= 0x20000;
    if (f & 0x4)
        r |= 0x80000;
    if ((f & 0x6) == 0x6)
        r |= 0x40000;
    if (f & 0x8)
        r |= 0x40;
    return r;
}

// Bit 0x1 of the result is not set here: Layered adds it depending on texture flags and Binary
// adds it to each material. Clouds may later add 0x8.
uint32_t MdlMaterialSortFlags(uint8_t f) {
    uint32_t s = 0;
    if (f & 0x2)
        s |= 0x2;
    if (f & 0x10)
        s |= 0x4;
    if (f & 0x20)
        s |= 0x8;
    return s;
}

// A second has 100000 ticks and the fraction is cut toward zero, so 1.5 gives 150000. The first
// test is negated so that NaN enters it too, fails ticks < 0 and becomes 0.
int32_t MdlSecondsToTicks(float seconds) {
    const double ticks = double(seconds) * 100000.0;
    // Out-of-range or NaN times from a file clamp instead of overflowing the conversion.
    if (!(ticks > -2147483648.0))
        return ticks < 0 ? INT32_MIN : 0;
    if (ticks >= 2147483647.0)
        return INT32_MAX;
    return int32_t(ticks);
}

// ---------------------------------------------------------------------------------------------
// Geometry chunk

namespace {

struct GeoHeader {
    uint32_t sectionFlags, skeletonSignature, visibilitySignature;
    uint8_t layeredCount, binaryCount, layeredStageCount, binaryTexCount;
    uint16_t binaryConstCount, binaryAnimCount;
    uint32_t blitFlag, fileFlags;
    uint8_t lightCount, streakSystemCount, streakCount;
    uint32_t cloudBytes, cloudCount, emitterCount, emitterKindCount, geosetCount, visTrackCount;
    uint16_t collisionCount, collision2Count, lightAnimCount, lightningCount;
};

// Reads at fixed byte offsets up to h + 83, so the caller must supply at least 84 bytes. The
// version word at the start is left to MdlParseGeometry, which checks it beforehand.
GeoHeader DecodeGeoHeader(const uint8_t* h) {
    GeoHeader g;
    g.sectionFlags = MdlLoad32(h + 8);
    g.skeletonSignature = MdlLoad32(h + 12);
    g.visibilitySignature = MdlLoad32(h + 16);
    g.layeredCount = h[24];
    g.binaryCount = h[25];
    g.binaryConstCount = MdlLoad16(h + 26);
    g.layeredStageCount = h[28];
    g.binaryTexCount = h[29];
    g.binaryAnimCount = MdlLoad16(h + 30);
    g.blitFlag = MdlLoad32(h + 32);
    g.fileFlags = MdlLoad32(h + 36);
    g.lightCount = h[48];
    g.streakSystemCount = h[49];
    g.streakCount = h[50];
    g.cloudBytes = MdlLoad32(h + 52);
    g.cloudCount = MdlLoad32(h + 56);
    g.emitterCount = MdlLoad32(h + 60);
    g.emitterKindCount = MdlLoad32(h + 64);
    g.geosetCount = MdlLoad32(h + 68);
    g.visTrackCount = MdlLoad32(h + 72);
    g.collisionCount = MdlLoad16(h + 76);
    g.collision2Count = MdlLoad16(h + 78);
    g.lightAnimCount = MdlLoad16(h + 80);
    g.lightningCount = MdlLoad16(h + 82);
    return g;
}

// Walks one geometry chunk once. The section methods share the cursor m_r and the counts in m_h,
// each starts where the one before stopped, and each returns false at the first bad value, which
// can leave m_out partly filled. Clouds also edits materials that Layered and Binary have added.
class CGeoParser {
  public:
    CGeoParser(const uint8_t* base, uint32_t bytes, unsigned textureNames, MdlGeometryFile* out)
        : m_base(base), m_r(base, bytes), m_textureNames(textureNames), m_out(out) {}
    uint32_t Parse();

  private:
    uint32_t Offset() const { return uint32_t(m_r.cur - m_base); }
    // Keeps boneCount one above the highest bone named so far, so bone 4 raises it to 5. The value
    // 0xFFFFFFFF stands for no bone and needs its own branch, since adding 1 would wrap to 0; it
    // still asks for a count of at least 1.
    void NoteBone(uint32_t bone) {
        if (bone == 0xFFFFFFFF) {
            m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_NULL_BONE;
            if (m_out->boneCount < 1)
                m_out->boneCount = 1;
        } else if (bone + 1 > m_out->boneCount) {
            m_out->boneCount = bone + 1;
        }
    }
    // Material numbers run through the layered materials first, then the binary ones: with 3
    // layered, number 4 is binary[1].
    uint32_t MaterialTotal() const { return m_h.layeredCount + m_h.binaryCount; }
    bool Lights();
    bool LightAnims();
    bool Layered();
    bool Binary();
    bool Cloths();
    bool Lightning();
    bool Geosets();
    bool Collisions();
    bool Streaks();
    bool Visibility();
    bool Clouds();

    const uint8_t* m_base;
    MdlReader m_r;
    unsigned m_textureNames;
    MdlGeometryFile* m_out;
    // Zero until Parse decodes the header, so no section method may run before that.
    GeoHeader m_h{};
};

bool CGeoParser::Lights() {
    m_out->lights = {Offset(), uint32_t(m_h.lightCount) * 28};
    return m_r.Skip(m_h.lightCount, 28);
}

bool CGeoParser::LightAnims() {
    m_out->lightAnims.offset = Offset();
    for (uint32_t i = 0; i < m_h.lightAnimCount; ++i) {
        const uint8_t* head = m_r.Take(24);
        if (!head)
            return false;
        const uint32_t light = MdlLoad32(head);
        // The light is named from 1; a number past the lights would index outside them.
        if (light == 0 || light > m_h.lightCount)
            return false;
        // The head gives four counts for the arrays behind it, with entries of 7, 8, 8 and 8
        // bytes. The next head is found only by stepping over all four.
        if (!m_r.Skip(MdlLoad32(head + 8), 7) || !m_r.Skip(MdlLoad32(head + 12), 8) ||
            !m_r.Skip(MdlLoad32(head + 16), 8) || !m_r.Skip(MdlLoad32(head + 20), 8))
            return false;
    }
    m_out->lightAnims.bytes = Offset() - m_out->lightAnims.offset;
    return true;
}

bool CGeoParser::Layered() {
    const uint32_t n = m_h.layeredCount, stages = m_h.layeredStageCount;
    const uint8_t* mtls = m_r.Take(n, 8);
    if (!mtls)
        return false;
    // The last byte of each material is its stage count. The sum has to equal the header's count,
    // since the loop below indexes the per-stage arrays by a running number without further
    // checks.
    uint32_t stageSum = 0;
    for (uint32_t i = 0; i < n; ++i)
        stageSum += mtls[8 * i + 7];
    if (stageSum != stages)
        return false;
    // Stage data is stored as parallel arrays, one whole array after another. The blit array
    // exists only when blitFlag is set; taking it regardless would shift everything that follows.
    const uint8_t* texFlags = m_r.Take(stages, 2);
    const uint8_t* sources = m_r.Take(stages, 1);
    const uint8_t* keys = m_r.Take(stages, 4);
    const uint8_t* blends = m_r.Take(stages, 1);
    const uint8_t* refs = m_r.Take(stages, 1);
    const uint8_t* blits = m_h.blitFlag ? m_r.Take(stages, 1) : nullptr;
    if (!texFlags || !sources || !keys || !blends || !refs || (m_h.blitFlag && !blits))
        return false;
    uint32_t stage = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* m = mtls + 8 * i;
        MdlLayeredMtl mtl;
        mtl.flags = m[0];
        mtl.shaderKind = MdlConvertShaderKind(m[1]);
        mtl.animKey = MdlLoad32(m + 2);
        mtl.pixelShader = m[6];
        mtl.stageCount = m[7];
        // Stages are added in the same running order, so firstStage and stageCount select a
        // material's own stages: counts of 2 and 3 give starts 0 and 2.
        mtl.firstStage = stage;
        mtl.renderFlags = MdlMaterialRenderFlags(mtl.flags);
        mtl.sortFlags = MdlMaterialSortFlags(mtl.flags);
        if (mtl.pixelShader == 8)
            return false;
        uint32_t allTex = 0;
        for (uint32_t s = 0; s < mtl.stageCount; ++s, ++stage) {
            MdlStage st;
            st.texFlags = MdlConvertTexFlags(MdlLoad16(texFlags + 2 * stage));
            st.texCoordSource = int8_t(sources[stage]);
            st.transformKey = MdlLoad32(keys + 4 * stage);
            st.blendOp = MdlConvertBlendOp(blends[stage]);
            st.texRef = refs[stage];
            st.blitSlot = blits ? MdlConvertBlitSlot(blits[stage], st.texRef) : MDL_BLIT_NONE;
            st.blitPaired = blits ? blits[stage] & 0x20 : 0;
            if (st.texCoordSource < -3)
                return false;
            // The low seven bits index the texture names, except under flag 0x200000, where the
            // number is not checked.
            if ((st.texRef & 0x7F) >= m_textureNames && !(st.texFlags & 0x200000))
                return false;
            // A negative source without flag 0x800 must have a zero transformKey, and one such
            // stage is enough to reserve the projection transform for the whole model.
            if (st.texCoordSource < 0 && !(st.texFlags & 0x800)) {
                if (st.transformKey)
                    return false;
                m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
            }
            allTex |= st.texFlags;
            m_out->stages.Add(st);
        }
        // Tests the flags of all the stages together, so a single stage with 0x20 or 0x40 marks
        // the material.
        if (allTex & 0x60)
            mtl.sortFlags |= 0x1;
        m_out->layered.Add(mtl);
    }
    return true;
}

bool CGeoParser::Binary() {
    const uint32_t n = m_h.binaryCount, refs = m_h.binaryTexCount;
    const uint32_t consts = m_h.binaryConstCount, anims = m_h.binaryAnimCount;
    const uint8_t* mtls = m_r.Take(n, 9);
    // Each Take runs only if the one before it worked, so testing the last pointer covers the
    // whole chain.
    const uint8_t* texFlags = mtls ? m_r.Take(refs, 2) : nullptr;
    const uint8_t* texRefs = texFlags ? m_r.Take(refs, 1) : nullptr;
    const uint8_t* blits = texRefs && m_h.blitFlag ? m_r.Take(refs, 1) : nullptr;
    if (!texRefs || (m_h.blitFlag && !blits))
        return false;
    const uint8_t* constKeys = m_r.Take(consts, 4);
    const uint8_t* constValues = constKeys ? m_r.Take(consts, 4) : nullptr;
    if (!constValues)
        return false;
    for (uint32_t i = 0; i < consts; ++i) {
        // The offset is taken before the constant's zero-terminated bytes are walked, so it points
        // at the first of them. Their lengths are not stored, so this walk is what finds the start
        // of the next constant and, after the last, of the animation arrays.
        MdlBinaryConst c{MdlLoad32(constKeys + 4 * i), MdlLoad32(constValues + 4 * i), Offset()};
        while (true) {
            uint8_t ch;
            if (!m_r.U8(&ch))
                return false;
            if (!ch)
                break;
        }
        m_out->binaryConsts.Add(c);
    }
    const uint8_t* animKeys = m_r.Take(anims, 4);
    const uint8_t* animValues = animKeys ? m_r.Take(anims, 4) : nullptr;
    if (!animValues)
        return false;
    for (uint32_t i = 0; i < anims; ++i) {
        m_out->binaryAnimKeys.Add(MdlLoad32(animKeys + 4 * i));
        const uint32_t value = MdlLoad32(animValues + 4 * i);
        m_out->binaryAnimValues.Add(value);
        if (!value)
            m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }
    // Running totals give each material its range of textures and constants: texCount values of 2
    // and 1 give firstTex values of 0 and 2.
    uint32_t tex = 0, cst = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* m = mtls + 9 * i;
        MdlBinaryMtl mtl;
        mtl.flags = m[0];
        mtl.fileIndex = m[1];
        mtl.animKey = MdlLoad32(m + 2);
        mtl.texCount = m[6];
        mtl.constCount = m[7];
        mtl.uvAnimCount = m[8];
        mtl.firstTex = tex;
        mtl.firstConst = cst;
        mtl.renderFlags = MdlMaterialRenderFlags(mtl.flags);
        mtl.sortFlags = MdlMaterialSortFlags(mtl.flags) | 0x1;
        tex += mtl.texCount;
        cst += mtl.constCount;
        m_out->binary.Add(mtl);
    }
    // The materials' texture and constant ranges must cover exactly the stored arrays, or a
    // material would read past them.
    if (cst != consts || tex != refs)
        return false;
    for (uint32_t i = 0; i < refs; ++i) {
        MdlBinaryTex t;
        t.flags = MdlConvertTexFlags(texFlags[2 * i]);
        t.texRef = texRefs[i];
        t.blitSlot = blits ? MdlConvertBlitSlot(blits[i], t.texRef) : MDL_BLIT_NONE;
        t.blitPaired = blits ? blits[i] & 0x20 : 0;
        if ((t.texRef & 0x7F) >= m_textureNames && !(t.flags & 0x200000))
            return false;
        m_out->binaryTexs.Add(t);
    }
    return true;
}

bool CGeoParser::Cloths() {
    uint32_t reserved, count;
    if (!m_r.U32(&reserved) || !m_r.U32(&count) || !m_r.Has(count, 46))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Offset();
        const uint8_t* h = m_r.Take(46);
        if (!h)
            return false;
        // The counts are widened to 64 bits so that the size formula below cannot wrap to a small
        // number and slip past the bounds check.
        const uint64_t a = MdlLoad32(h), b = MdlLoad32(h + 4);
        const uint32_t material = MdlLoad32(h + 8);
        const uint8_t flags = h[12];
        const uint64_t t = h[19], v = MdlLoad16(h + 20), p = MdlLoad32(h + 22);
        const uint64_t lock = MdlLoad32(h + 26), q = MdlLoad32(h + 30);
        const uint64_t soft = MdlLoad16(h + 34), rr = MdlLoad16(h + 36), u = MdlLoad16(h + 38);
        const uint64_t w = MdlLoad16(h + 40), z = MdlLoad32(h + 42);
        // The check on lock also protects the v - lock just below, which would wrap if lock were
        // larger.
        if (material >= MaterialTotal() || lock > v)
            return false;
        if ((flags & 0x40) && soft != v - lock)
            return false;
        // Keeps v - w from wrapping when k is computed. With bit 0x2 set, k is 0 and w plays no
        // part.
        if (!(flags & 0x2) && w > v)
            return false;
        const uint64_t m = (flags & 0x40) ? v : lock;
        const uint64_t k = (flags & 0x2) ? 0 : v - w;
        // Byte size of everything behind the 46-byte header. With flags 0x40, t 1, v 4, lock 1,
        // soft 3, w 4 and the other counts 0, m is 4 and k is 0, so the size is 20 * 4 + 2 * 2 * 7
        // = 108.
        const uint64_t tail = (8 * t + 12) * v +
                              2 * (z + p + 9 * (k + 2 * q) + 2 * (a + b + m + soft + 2 * (rr + u)));
        if (!m_r.Skip(tail))
            return false;
        m_out->cloths.Add(offset);
    }
    m_out->clothCount = count;
    return true;
}

bool CGeoParser::Lightning() {
    const uint32_t n = m_h.lightningCount;
    m_out->lightning.offset = Offset();
    const uint8_t* systems = m_r.Take(n, 48);
    if (!systems)
        return false;
    // The sources of all systems are stored together, followed by all the targets, so the counts
    // are summed before skipping. A section without systems is refused as well, because both sums
    // stay 0.
    uint64_t sources = 0, targets = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* s = systems + 48 * i;
        if (MdlLoad32(s + 4) >= MaterialTotal())
            return false;
        sources += MdlLoad32(s + 40);
        targets += MdlLoad32(s + 44);
    }
    if (!sources || !targets || !m_r.Skip(sources, 24) || !m_r.Skip(targets, 16))
        return false;
    m_out->lightning.bytes = Offset() - m_out->lightning.offset;
    m_out->lightningCount = n;
    return true;
}

bool CGeoParser::Geosets() {
    for (uint32_t i = 0; i < m_h.geosetCount; ++i) {
        MdlGeoset g;
        g.offset = Offset();
        const uint8_t* h = m_r.Take(36);
        if (!h)
            return false;
        g.material = MdlLoad16(h);
        g.flags = MdlLoad16(h + 2);
        for (int l = 0; l < 3; ++l)
            g.indexCount[l] = MdlLoad32(h + 4 + 4 * l);
        g.vertexCount = MdlLoad32(h + 16);
        g.grFvf = MdlFvfToGrFvf(MdlLoad32(h + 20));
        g.vertexSize = GrFvfGetVertexSize(g.grFvf);
        g.groupCount = MdlLoad32(h + 24);
        g.boneCount = MdlLoad32(h + 28);
        g.seamCount = MdlLoad32(h + 32);
        // Levels 1 and 2 may be empty, but level 0 may not. The converted vertex format must have
        // bit 0x1.
        if (!g.indexCount[0] || !g.vertexCount || !g.groupCount || !g.boneCount ||
            g.material >= MaterialTotal() || !(g.grFvf & 0x1))
            return false;
        g.indexOffset[0] = Offset();
        if (!m_r.Skip(g.indexCount[0], 2))
            return false;
        // A level with the same index count as the level before it has no indices of its own and
        // shares that level's offset. Counts of 300, 300 and 120 store 600 bytes used by levels 0
        // and 1, then 240 bytes for level 2.
        for (int l = 1; l < 3; ++l) {
            g.indexOffset[l] = g.indexOffset[l - 1];
            if (g.indexCount[l] != g.indexCount[l - 1]) {
                g.indexOffset[l] = Offset();
                if (!m_r.Skip(g.indexCount[l], 2))
                    return false;
            }
        }
        g.vertexOffset = Offset();
        if (!m_r.Skip(g.vertexCount, g.vertexSize))
            return false;
        g.groupOffset = Offset();
        if (!m_r.Skip(g.groupCount, 4))
            return false;
        g.boneOffset = Offset();
        const uint8_t* bones = m_r.Take(g.boneCount, 4);
        if (!bones)
            return false;
        for (uint32_t b = 0; b < g.boneCount; ++b)
            NoteBone(MdlLoad32(bones + 4 * b));
        g.seamOffset = Offset();
        if (!m_r.Skip(g.seamCount, 12))
            return false;
        // Every index must name a vertex of the geoset.
        for (int l = 0; l < 3; ++l) {
            // These reads need no bounds test of their own, since the Skip calls above have shown
            // that the ranges lie inside the chunk.
            const uint8_t* idx = m_base + g.indexOffset[l];
            for (uint32_t k = 0; k < g.indexCount[l]; ++k)
                if (MdlLoad16(idx + 2 * k) >= g.vertexCount)
                    return false;
        }
        m_out->geosets.Add(g);
    }
    return true;
}

bool CGeoParser::Collisions() {
    for (uint32_t i = 0; i < m_h.collisionCount; ++i) {
        const uint32_t offset = Offset();
        uint32_t indices, vertices;
        if (!m_r.U32(&indices) || !m_r.U32(&vertices) || !indices || !vertices)
            return false;
        // The 16-bit indices come before the 12-byte vertices. Each index must be below the vertex
        // count, so a mesh that passes cannot point outside its own vertices.
        const uint8_t* idx = m_r.Take(indices, 2);
        if (!idx || !m_r.Skip(vertices, 12))
            return false;
        for (uint32_t k = 0; k < indices; ++k)
            if (MdlLoad16(idx + 2 * k) >= vertices)
                return false;
        m_out->collisions.Add(offset);
    }
    m_out->collisionCount = m_h.collisionCount;
    return true;
}

// Parse calls this only when there are streak systems. A streak count without systems is therefore
// not read and leaves m_out->streakCount as it was.
bool CGeoParser::Streaks() {
    const uint32_t systems = m_h.streakSystemCount, streaks = m_h.streakCount;
    m_out->streaks.offset = Offset();
    const uint8_t* sys = m_r.Take(systems, 16);
    const uint8_t* str = sys ? m_r.Take(streaks, 84) : nullptr;
    if (!str)
        return false;
    for (uint32_t i = 0; i < systems; ++i)
        NoteBone(MdlLoad32(sys + 16 * i + 8));
    // Each streak must name one of the systems read above.
    for (uint32_t i = 0; i < streaks; ++i)
        if (MdlLoad32(str + 84 * i + 4) >= systems)
            return false;
    m_out->streaks.bytes = Offset() - m_out->streaks.offset;
    m_out->streakSystemCount = systems;
    m_out->streakCount = streaks;
    return true;
}

bool CGeoParser::Visibility() {
    for (uint32_t i = 0; i < m_h.visTrackCount; ++i) {
        // Tracks differ in length, so each start is recorded; the Skip below is what finds the
        // next one.
        m_out->visibility.Add(Offset());
        uint32_t n;
        if (!m_r.U32(&n) || !m_r.Skip(n, 8))
            return false;
    }
    m_out->visibilityTrackCount = m_h.visTrackCount;
    return true;
}

bool CGeoParser::Clouds() {
    const uint64_t size = m_h.cloudBytes;
    // A size of zero means the section is absent, and the other cloud counts are then ignored.
    if (!size)
        return true;
    const uint64_t clouds = m_h.cloudCount, emitters = m_h.emitterCount,
                   kinds = m_h.emitterKindCount;
    // The three record arrays must fill the block exactly: 1 cloud, 2 emitters and 1 kind need 88
    // + 160 + 24 = 272 bytes.
    if (!clouds || !emitters || clouds * 88 + emitters * 80 + kinds * 24 != size)
        return false;
    m_out->clouds.offset = Offset();
    const uint8_t* block = m_r.Take(size);
    if (!block)
        return false;
    uint64_t emitter = 0, kind = 0;
    for (uint32_t c = 0; c < clouds; ++c) {
        const uint8_t* w = block + 88 * c;
        const uint32_t material = MdlLoad32(w + 8);
        const float scale = MdlLoadF32(w + 16);
        // The scale test is negated so that NaN is refused along with negative values.
        if (material >= MaterialTotal() || !(scale >= 0))
            return false;
        // When the word at byte 60 is zero, the four words at bytes 64 to 79 must be zero too.
        if (!MdlLoad32(w + 60))
            for (int k = 16; k <= 19; ++k)
                if (MdlLoad32(w + 4 * k))
                    return false;
        const uint64_t own = MdlLoad32(w + 80), ownKinds = MdlLoad32(w + 84);
        // Clouds claim emitters and kinds in consecutive runs, so the running totals must stay
        // within the header's counts. This also keeps the record reads in the sort below inside
        // the block.
        if (emitter + own > emitters || kind + ownKinds > kinds)
            return false;
        // A cloud's material draws particles: it sorts as one and its textures have no mips.
        if (material < m_h.layeredCount) {
            MdlLayeredMtl& mtl = m_out->layered[material];
            mtl.sortFlags |= 0x8;
            if (mtl.shaderKind == 0 || mtl.shaderKind == 11)
                mtl.shaderKind = 15;
        } else {
            m_out->binary[material - m_h.layeredCount].sortFlags |= 0x8;
        }
        // The narrowed cloud number is exact only up to 255; larger files are refused after the
        // loop, before these entries are used.
        for (uint64_t e = 0; e < own; ++e)
            m_out->emitterCloud.Add(uint8_t(c));
        emitter += own;
        kind += ownKinds;
        NoteBone(MdlLoad32(w + 4));
    }
    if (clouds > 256)
        return false; // the per-emitter cloud numbers are bytes
    const uint8_t* records = block + 88 * clouds;
    const uint32_t claimed = m_out->emitterCloud.Count();
    std::vector<uint32_t> order(claimed);
    for (uint32_t e = 0; e < claimed; ++e)
        order[e] = e;
    // Sorts emitters by byte 16 of their 80-byte records. Equal bytes keep file order, which needs
    // the stable sort: bytes 2, 0, 2 give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [records](uint32_t a, uint32_t b) {
        return records[80 * size_t(a) + 16] < records[80 * size_t(b) + 16];
    });
    CArray<uint8_t> fileCloud;
    // Rebuilds emitterCloud in sorted order beside emitterRecord, so entry i of both describes the
    // same emitter, and emitterRecord[i] is its record number in the file.
    fileCloud.Swap(m_out->emitterCloud);
    for (uint32_t e : order) {
        m_out->emitterCloud.Add(fileCloud[e]);
        m_out->emitterRecord.Add(e);
    }
    m_out->clouds.bytes = uint32_t(size);
    m_out->cloudCount = uint32_t(clouds);
    m_out->emitterCount = uint32_t(emitters);
    m_out->emitterKindCount = uint32_t(kinds);
    return true;
}

// Runs the sections in file order and turns the first failure into a result code. A section starts
// where the last one ended, so moving a call would make the later ones read the wrong bytes.
uint32_t CGeoParser::Parse() {
    const uint8_t* h = m_r.Take(MODEL_GEOMETRY_HEADER_BYTES);
    if (!h)
        return MDL_LOAD_HEADER;
    m_h = DecodeGeoHeader(h);
    m_out->sectionFlags = m_h.sectionFlags;
    m_out->skeletonSignature = m_h.skeletonSignature;
    m_out->visibilitySignature = m_h.visibilitySignature;
    m_out->fileFlags = m_h.fileFlags;
    m_out->blitArrays = m_h.blitFlag != 0;
    m_out->lightCount = m_h.lightCount;
    m_out->lightAnimCount = m_h.lightAnimCount;
    if (m_h.fileFlags & 0x1000)
        m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_FILE_0x1000;
    if (m_h.fileFlags & 0x10000)
        m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (m_h.fileFlags & 0x8000)
        m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (m_h.layeredCount == 255 || m_h.layeredStageCount > 127 || m_h.blitFlag > 7 ||
        (m_h.streakSystemCount && !m_h.streakCount))
        return MDL_LOAD_MATERIALS;
    if (m_h.geosetCount > MODEL_MAX_GEOSETS)
        return MDL_LOAD_GEOSETS;
    if (!Lights() || !LightAnims())
        return MDL_LOAD_LIGHTS;
    if (!Layered() || !Binary())
        return MDL_LOAD_MATERIALS;
    // Cloth and lightning are stored only when their section bit is set. Reading an absent one
    // would consume the bytes of the next section.
    if ((m_h.sectionFlags & 0x20) && !Cloths())
        return MDL_LOAD_CLOTHS;
    if ((m_h.sectionFlags & 0x80) && !Lightning())
        return MDL_LOAD_LIGHTNING;
    if (!Geosets() || !Collisions())
        return MDL_LOAD_GEOSETS;
    if (m_h.streakSystemCount && !Streaks())
        return MDL_LOAD_STREAKS;
    if (!Visibility())
        return MDL_LOAD_VISIBILITY;
    if (!Clouds())
        return MDL_LOAD_CLOUDS;
    // Leftover bytes mean that the counts and the data disagree, so the chunk is refused even
    // though each section parsed.
    if (!m_r.AtEnd())
        return MDL_LOAD_TRAILING;
    if (m_out->cloudCount || m_out->clothCount || m_out->lightningCount)
        m_out->geometryFlags |= MODEL_GEOMETRY_FLAG_HAS_EFFECTS;
    return MDL_LOAD_OK;
}

} // namespace

// Expects out to come in fresh, because the parser appends to its arrays, ORs into geometryFlags
// and only raises boneCount. After a result other than MDL_LOAD_OK it may be partly filled. Stored
// offsets count from the version word at the start of the chunk.
uint32_t MdlParseGeometry(const void* chunk, uint32_t bytes, unsigned textureNameCount,
                          MdlGeometryFile* out) {
    if (!chunk || bytes < 4 || MdlLoad32(static_cast<const uint8_t*>(chunk)) != MODEL_VERSION)
        return MDL_LOAD_VERSION;
    CGeoParser parser(static_cast<const uint8_t*>(chunk), bytes, textureNameCount, out);
    return parser.Parse();
}

// ---------------------------------------------------------------------------------------------
// Skeleton chunk

void MdlSkeletonDefaultBounds(MdlBound bounds[3]) {
    for (int i = 0; i < 3; ++i)
        bounds[i] = {36.0f, 72.0f, 0.0f};
}

namespace {

// Each record {u32 key, u32 n, n x perKey bytes} (perKey counted after the two words).
bool SkipCurves(MdlReader* r, uint32_t count, uint32_t perKey, MdlSection* section,
                const uint8_t* base) {
    // Each record carries its own n, so the section's size is known only after walking them all; a
    // failed walk leaves bytes unset.
    section->offset = uint32_t(r->cur - base);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key, n;
        if (!r->U32(&key) || !r->U32(&n) || !r->Skip(n, perKey))
            return false;
    }
    section->bytes = uint32_t(r->cur - base) - section->offset;
    return true;
}

} // namespace

uint32_t MdlParseSkeleton(const void* chunk, uint32_t bytes, MdlSkeletonFile* out) {
    const uint8_t* base = static_cast<const uint8_t*>(chunk);
    if (!chunk || bytes < 4 || MdlLoad32(base) != MODEL_VERSION)
        return MDL_LOAD_VERSION;
    MdlReader r(base, bytes);
    const uint8_t* h = r.Take(MODEL_SKELETON_HEADER_BYTES);
    if (!h)
        return MDL_LOAD_HEADER;
    // Measures from start to the cursor, so it must be called after the section has been stepped
    // over.
    auto mark = [&](MdlSection* s, const uint8_t* start) {
        s->offset = uint32_t(start - base);
        s->bytes = uint32_t(r.cur - start);
    };
    out->fileFlags = MdlLoad32(h + 8);
    out->skeletonFlags = 0;
    if (out->fileFlags & 0x1)
        out->skeletonFlags |= MODEL_SKELETON_FLAG_FILE_BIT0;
    if (out->fileFlags & 0x6)
        out->skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    out->skeletonSignature = MdlLoad32(h + 12);
    out->visibilitySignature = MdlLoad32(h + 16);
    const uint32_t boundCount = MdlLoad32(h + 20);
    const uint32_t seqCount = MdlLoad32(h + 24);
    out->classFlags = MdlLoad32(h + 28);
    out->impostorDistance = MdlLoadF32(h + 32);
    out->attachKey = MdlLoad32(h + 36);
    out->geometryScale = MdlLoadF32(h + 40);
    if (out->geometryScale == 0)
        out->geometryScale = 1.0f;
    out->boneCount = MdlLoad32(h + 44);
    out->rootValue = int32_t(MdlLoad32(h + 48));
    out->actionPointCount = MdlLoad32(h + 52);
    out->weightListCount = MdlLoad32(h + 56);
    out->eventCount = MdlLoad16(h + 60);
    out->keyTableCount = MdlLoad16(h + 62);
    out->soundEventCount = MdlLoad32(h + 64);
    out->soundLinkCount = MdlLoad32(h + 68);
    out->pointTrackCount = MdlLoad32(h + 72);
    out->materialCurveCount = MdlLoad16(h + 80);
    out->deformerCount = MdlLoad16(h + 82);
    const uint32_t scaleCurves = h[84], set2 = h[85], set3 = h[86], set4 = h[87];

    // 1. Bounds: slot j takes the next unused record when it names slot j, else the first.
    MdlSkeletonDefaultBounds(out->bounds);
    const uint8_t* bounds = r.Take(boundCount, 16);
    if (!bounds)
        return MDL_LOAD_BOUNDS;
    if (boundCount) {
        uint32_t next = 0;
        for (uint32_t j = 0; j < 3; ++j) {
            // The first record is the fallback for a slot without its own. With two records naming
            // slots 0 and 2, slot 0 takes the first, slot 1 falls back to the first, and slot 2
            // takes the second.
            const uint8_t* rec = bounds;
            if (next < boundCount && MdlLoad32(bounds + 16 * next) == j)
                rec = bounds + 16 * next++;
            out->bounds[j] = {MdlLoadF32(rec + 4), MdlLoadF32(rec + 8), MdlLoadF32(rec + 12)};
        }
    }
    // A file without its own impostor distance (or with one that is not a number) gets the
    // distance its size calls for.
    if (!(out->impostorDistance > 0) || !std::isfinite(out->impostorDistance))
        out->impostorDistance = MdlCalcDefaultDistance(out->bounds[0].radius, out->bounds[0].top);
    // 2. Action points.
    const uint8_t* start = r.cur;
    if (!r.Skip(out->actionPointCount, 24))
        return MDL_LOAD_ACTION_POINTS;
    mark(&out->actionPoints, start);
    // 3. Bones.
    if (!out->boneCount)
        return MDL_LOAD_BONES;
    start = r.cur;
    if (!r.Skip(out->boneCount, 16))
        return MDL_LOAD_BONES;
    mark(&out->boneHeads, start);
    // Each bone's record holds at least its three 16-bit counts, so this refuses an impossible
    // bone count before offsets are collected.
    if (!r.Has(out->boneCount, 6))
        return MDL_LOAD_BONES;
    out->bones.Clear();
    for (uint32_t i = 0; i < out->boneCount; ++i) {
        // Points at the bone's three counts, which MdlSkeletonIsAnimated reads again later. They
        // size runs of 16, 20 and 16 bytes per entry directly behind them.
        out->bones.Add(uint32_t(r.cur - base));
        uint16_t p, q, c;
        if (!r.U16(&p) || !r.U16(&q) || !r.U16(&c) || !r.Skip(p, 16) || !r.Skip(q, 20) ||
            !r.Skip(c, 16))
            return MDL_LOAD_BONES;
    }
    // 4. Weight lists.
    start = r.cur;
    for (uint32_t i = 0; i < out->weightListCount; ++i) {
        uint32_t a, n, b;
        if (!r.U32(&a) || !r.U32(&n) || !r.U32(&b) || !r.Skip(n, 4))
            return MDL_LOAD_WEIGHTS;
    }
    mark(&out->weights, start);
    // 5. Events.
    start = r.cur;
    if (!r.Skip(out->eventCount, 5))
        return MDL_LOAD_EVENTS;
    mark(&out->events, start);
    // 6. Sequences.
    if (!seqCount || !r.Has(seqCount, 23))
        return MDL_LOAD_SEQUENCES;
    out->sequences.Clear();
    for (uint32_t i = 0; i < seqCount; ++i) {
        // Needs no null test, because the Has check above has shown that all the 23-byte records
        // fit.
        const uint8_t* s = r.Take(23);
        MdlSequence seq;
        seq.source = s[0];
        seq.id = MdlLoad32(s + 1);
        seq.start = MdlLoad32(s + 5);
        seq.end = MdlLoad32(s + 9);
        // The check below lets endEvent equal eventCount, so it is one past the last event, and
        // equal values mean no events.
        seq.firstEvent = s[13];
        seq.endEvent = s[14];
        seq.loopStart = MdlLoad32(s + 15);
        seq.speed = MdlLoadF32(s + 19);
        // A sequence's events must lie inside the event table.
        if (seq.firstEvent > seq.endEvent || seq.endEvent > out->eventCount)
            return MDL_LOAD_SEQUENCES;
        out->sequences.Add(seq);
    }
    // 7. Deformer lists.
    start = r.cur;
    for (uint32_t i = 0; i < out->deformerCount; ++i) {
        uint32_t a, id, variant, n;
        if (!r.U32(&a) || !r.U32(&id) || !r.U32(&variant) || !r.U32(&n) || !r.Skip(n, 4))
            return MDL_LOAD_DEFORMERS;
    }
    mark(&out->deformers, start);
    // 8. Sound events and links.
    start = r.cur;
    if (!r.Skip(out->soundEventCount, 22) || !r.Skip(out->soundLinkCount, 12))
        return MDL_LOAD_SOUND_EVENTS;
    mark(&out->sounds, start);
    // 9. Point tracks.
    start = r.cur;
    // The 20-byte heads of all tracks come first, then one key list per track. The marked range
    // covers both parts.
    if (!r.Skip(out->pointTrackCount, 20) || !r.Has(out->pointTrackCount, 4))
        return MDL_LOAD_POINT_TRACKS;
    for (uint32_t i = 0; i < out->pointTrackCount; ++i) {
        uint16_t k0, k1;
        if (!r.U16(&k0) || !r.U16(&k1) || !r.Skip(uint64_t(k0) + k1, 16))
            return MDL_LOAD_POINT_TRACKS;
    }
    mark(&out->pointTracks, start);
    // 10-14. Curves.
    if (!SkipCurves(&r, out->materialCurveCount, 8, &out->materialCurves, base))
        return MDL_LOAD_MATERIAL_CURVES;
    // Entry size depends on the set: 8 bytes for the first three sets, 5 for curveSet3 and 20 for
    // curveSet4. A wrong size would misplace everything behind it.
    if (!SkipCurves(&r, scaleCurves, 8, &out->scaleCurves, base))
        return MDL_LOAD_SCALE_CURVES;
    if (!SkipCurves(&r, set2, 8, &out->curveSet2, base))
        return MDL_LOAD_CURVE_SET2;
    if (!SkipCurves(&r, set3, 5, &out->curveSet3, base))
        return MDL_LOAD_CURVE_SET3;
    if (!SkipCurves(&r, set4, 20, &out->curveSet4, base))
        return MDL_LOAD_CURVE_SET4;
    // 15. Key table.
    start = r.cur;
    if (!r.Skip(out->keyTableCount, 12))
        return MDL_LOAD_KEY_TABLE;
    mark(&out->keyTable, start);

    out->skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    // Must wait until the sections are parsed, because the test reads the counts, the sequences
    // and the first bone's offset from out.
    if (!MdlSkeletonIsAnimated(chunk, *out))
        out->skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    return MDL_LOAD_OK;
}

bool MdlSkeletonIsAnimated(const void* chunk, const MdlSkeletonFile& s) {
    // A still skeleton has exactly one sequence and one bone, no weight lists, material curves or
    // point tracks, and a rootValue of at least zero. The bone count test also ensures that
    // bones[0] exists for the read below.
    if (s.sequences.Count() != 1 || s.weightListCount || s.boneCount != 1 || s.rootValue < 0 ||
        s.materialCurveCount || s.pointTrackCount)
        return true;
    // The chunk must be the one s was parsed from, since the offset is relative to it. The lone
    // bone counts as animated when one of its three counts is nonzero.
    const uint8_t* bone = static_cast<const uint8_t*>(chunk) + s.bones[0];
    return MdlLoad16(bone) || MdlLoad16(bone + 2) || MdlLoad16(bone + 4);
}
