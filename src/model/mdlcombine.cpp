// Model combining: gathering the parts into material combinations, the pooled texture and
// material-file paths, the combined material tables, and what hangs on the skeleton (the
// reduced transforms, the merged action points, visibility lists, clouds and cloths).
#include "model/mdlcombine.h"

#include "os/path.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "gr/geoset.h"
#include "gr/texop.h"
#include "gr/vertex.h"
#include "model/mdlcombine_local.h"
#include "model/mdlpose.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace MdlCombine {

// Returning false lets a check end with "return Refuse(...)". Functions that return a pointer hand
// back null instead, and their callers read t->failed to tell a refusal from a material that was
// merely left out. Once failed is set, later reasons are not logged, so the log shows the first
// one.
bool Refuse(Table* t, const char* what) {
    if (!t->failed) {
        char16_t display[MODEL_PATH_CHARS];
        MdlDecompFileName(t->skeleton->m_name, display, MODEL_PATH_CHARS);
        LogMsg(LOG_ERROR, u"Model: cannot combine the parts of '%s': %S", display, what);
    }
    t->failed = true;
    return false;
}

// Usage 1 earns a transform its own matrix in CombineTransforms; usage 2, set there and in
// CombineActionPoints, keeps the transform without one. An existing mark is left as it is, so a 2
// would not rise to 1. Marking therefore has to be finished before CombineActionPoints runs.
bool MarkUsed(Table* t, uint32_t transform) {
    if (transform >= t->remap.size())
        return Refuse(t, "a part names a transform the skeleton lacks");
    if (!t->remap[transform].usage)
        t->remap[transform].usage = 1;
    return true;
}

} // namespace MdlCombine

using namespace MdlCombine;

namespace {

// Stands for "no path" both in a lookup that found nothing and in a stage without a texture. It
// cannot clash with a real texture index, because CombineMaterials refuses more than 0x80 pooled
// texture paths.
constexpr uint32_t COMBINE_NO_PATH = UINT32_MAX;
constexpr uint32_t COMBINE_TEX_NO_NAME = 0x200000; // a stage that draws without a texture
// The two top bits of a bone head's last word, which CombineTransforms carries over unchanged
// while it rebuilds the rest of that word.
constexpr uint32_t COMBINE_HIERARCHY_FLAGS = 0xC0000000;

// Rotates left by three bits, so the order of the stages counts in a combination's key: the same
// stages in another order usually give another key. For example, 0x80000001 becomes 0x0000000C,
// the top bit coming back in as bit 2.
uint32_t CombineRotl3(uint32_t h) {
    return h << 3 | h >> 29;
}

// A pool of paths without duplicates, compared without case; blit ids below 6 share the
// first path met for them.
struct CombinePaths {
    // Holds indexes into paths under a case-blind hash. It is a multimap because different paths
    // can share a hash, so Find still compares the strings. Paths are only appended, which keeps
    // an index valid once it has been handed out.
    std::unordered_multimap<uint32_t, uint32_t> byHash;
    std::vector<std::u16string> paths;
    int32_t blitCache[MDL_COMBINE_BLIT_IDS] = {-1, -1, -1, -1, -1, -1};
    bool blitUsed[MDL_COMBINE_BLIT_IDS] = {};

    // Returns the pool index of a path, adding the path if it is new. For a blit id that was met
    // before, the cached index comes back and the given path is not looked at.
    uint32_t Find(const char16_t* folder, const char16_t* path, uint8_t blit) {
        if (blit < MDL_COMBINE_BLIT_IDS && blitCache[blit] >= 0)
            return uint32_t(blitCache[blit]);
        char16_t full[MODEL_PATH_CHARS];
        // The folder is put in front only of a relative path that is not an archive file id. If
        // the join fails, the path is pooled as it was given.
        if (folder[0] && PathIsRelative(path) && !ExtractArchiveFileId(path, nullptr) &&
            PathJoin(full, folder, path, MODEL_PATH_CHARS))
            path = full;
        const uint32_t hash = StrHashI(path);
        uint32_t index = COMBINE_NO_PATH;
        auto range = byHash.equal_range(hash);
        for (auto it = range.first; it != range.second && index == COMBINE_NO_PATH; ++it)
            if (!StrCmpI(paths[it->second].c_str(), path))
                index = it->second;
        if (index == COMBINE_NO_PATH) {
            index = uint32_t(paths.size());
            paths.emplace_back(path);
            byHash.emplace(hash, index);
        }
        if (blit < MDL_COMBINE_BLIT_IDS)
            blitCache[blit] = int32_t(index);
        return index;
    }
};

// Working data of one combine. The three track lists describe the part being gathered and are
// refilled by CombineReadTracks for the next one, while the pools, the table and visTrackCount
// build up over the parts.
struct CombineState {
    Table t;
    CombinePaths texPaths, mtlPaths;
    const HANDLE* blitTextures = nullptr;
    uint32_t visTrackCount = 0;
    // Per part object: its visibility track + 1, 0 for none.
    std::vector<uint8_t> geosetTracks, cloudTracks, clothTracks;
};

const uint8_t* CombineChunk(const ModelGeometry* g) {
    return g->m_chunk.Ptr();
}

// Tells whether a stage wants a blit texture the caller did not supply. This matters only for
// geometry flagged as combined, and a null blitTextures array counts as having none of them.
bool CombineBlitMissing(const CombineState& s, uint32_t geometryFlags, uint8_t blit) {
    return (geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED) && blit < MDL_COMBINE_BLIT_IDS &&
           !(s.blitTextures && s.blitTextures[blit]);
}

// The path of a texture ref; false refuses the combine, true with COMBINE_NO_PATH for a
// stage that draws without a texture.
bool CombineTexturePath(CombineState* s, const ModelGeometry* part, const char16_t* folder,
                        uint8_t ref, uint32_t texFlags, uint8_t blit, uint32_t* index) {
    char16_t name[MODEL_PATH_CHARS];
    // The low seven bits of a ref are the index into the part's names. The top bit is not part of
    // the index; CombineMaterials copies it into the new ref.
    const unsigned at = ref & 0x7F;
    *index = COMBINE_NO_PATH;
    // An index past the names is accepted for a stage flagged as drawing without a texture, which
    // then keeps COMBINE_NO_PATH. Without that flag it refuses the combine.
    if (at >= part->m_textureNames.Count()) {
        if (texFlags & COMBINE_TEX_NO_NAME)
            return true;
        return Refuse(&s->t, "a texture ref is past the part's texture names");
    }
    if (MdlNameListGet(part->m_textureNames, at, name, MODEL_PATH_CHARS) >= MODEL_PATH_CHARS)
        return Refuse(&s->t, "a texture name is too long");
    *index = s->texPaths.Find(folder, name, blit);
    if (blit < MDL_COMBINE_BLIT_IDS)
        s->texPaths.blitUsed[blit] = true;
    return true;
}

// Settles whether two materials with the same key can share a combination. The key is a hash that
// leaves out many fields, among them the visibility track, so equal keys prove nothing. Raw refs
// are compared as well as pooled paths, so materials that reach one path through different refs
// stay apart.
bool CombineEqual(const ComboSet& a, const ComboSet& b) {
    if (a.mtlType != b.mtlType || a.visTrack != b.visTrack || a.texCount != b.texCount)
        return false;
    for (unsigned i = 0; i < a.texCount; ++i)
        if (a.texPathIndex[i] != b.texPathIndex[i] || a.texRefs[i] != b.texRefs[i])
            return false;
    const MdlGeometryFile& fa = a.part->m_file;
    const MdlGeometryFile& fb = b.part->m_file;
    if (a.mtlType == 0) {
        const MdlLayeredMtl& ma = fa.layered[a.mtlIndex];
        const MdlLayeredMtl& mb = fb.layered[b.mtlIndex];
        if (ma.flags != mb.flags || ma.sortFlags != mb.sortFlags ||
            ma.shaderKind != mb.shaderKind || ma.pixelShader != mb.pixelShader ||
            ma.animKey != mb.animKey)
            return false;
        // The stages are compared by content, since firstStage points into each part's own table
        // and can differ between equal materials. The texture counts were found equal above, so
        // one index serves both runs.
        for (unsigned i = 0; i < a.texCount; ++i) {
            const MdlStage& sa = fa.stages[ma.firstStage + i];
            const MdlStage& sb = fb.stages[mb.firstStage + i];
            if (sa.blitSlot != sb.blitSlot || sa.texFlags != sb.texFlags ||
                sa.texCoordSource != sb.texCoordSource || sa.transformKey != sb.transformKey ||
                sa.blendOp != sb.blendOp)
                return false;
        }
        return true;
    }
    const MdlBinaryMtl& ma = fa.binary[a.mtlIndex];
    const MdlBinaryMtl& mb = fb.binary[b.mtlIndex];
    if (ma.flags != mb.flags || ma.sortFlags != mb.sortFlags || ma.animKey != mb.animKey ||
        ma.fileIndex != mb.fileIndex || ma.uvAnimCount != mb.uvAnimCount ||
        ma.constCount != mb.constCount)
        return false;
    for (unsigned i = 0; i < a.texCount; ++i) {
        const MdlBinaryTex& ta = fa.binaryTexs[ma.firstTex + i];
        const MdlBinaryTex& tb = fb.binaryTexs[mb.firstTex + i];
        if (ta.blitSlot != tb.blitSlot || ta.flags != tb.flags)
            return false;
    }
    // The constant counts were found equal above, so ma.constCount bounds both runs. Keys and
    // values decide; the name offsets are left out because they count from the start of different
    // chunks.
    for (unsigned i = 0; i < ma.constCount; ++i) {
        const MdlBinaryConst& ca = fa.binaryConsts[ma.firstConst + i];
        const MdlBinaryConst& cb = fb.binaryConsts[mb.firstConst + i];
        if (ca.key != cb.key || ca.value != cb.value)
            return false;
    }
    return true;
}

// The first UV animation of each binary material: the runs follow the materials in order.
unsigned CombineFirstUvAnim(const MdlGeometryFile& f, unsigned mtl) {
    // A material stores only how many animations it has, so the start is the sum of the counts
    // before it. With counts 2, 0 and 3, the third material's run starts at 2.
    unsigned first = 0;
    for (unsigned i = 0; i < mtl; ++i)
        first += f.binary[i].uvAnimCount;
    return first;
}

// Call this after CombineEqual has returned true: the loop is bounded by a's animation count alone
// and reads b as a binary material too. Layered materials have no such runs and count as equal.
bool CombineUvAnimsEqual(const ComboSet& a, const ComboSet& b) {
    if (a.mtlType != 1)
        return true;
    const MdlGeometryFile& fa = a.part->m_file;
    const MdlGeometryFile& fb = b.part->m_file;
    const unsigned ua = CombineFirstUvAnim(fa, a.mtlIndex), ub = CombineFirstUvAnim(fb, b.mtlIndex);
    for (unsigned i = 0; i < fa.binary[a.mtlIndex].uvAnimCount; ++i)
        if (fa.binaryAnimKeys[ua + i] != fb.binaryAnimKeys[ub + i] ||
            fa.binaryAnimValues[ua + i] != fb.binaryAnimValues[ub + i])
            return false;
    return true;
}

// The combination of a part's material on a visibility track; null when the material is left
// out (a missing blit texture) or the data is refused (t.failed).
ComboSet* CombineGetComboSet(CombineState* s, const ModelGeometry* part, unsigned mtlIndex,
                             uint32_t geometryFlags, uint32_t visTrack) {
    Table* t = &s->t;
    const MdlGeometryFile& f = part->m_file;
    // The folder of the part's own file, against which relative texture and material file names
    // are resolved. It stays empty when the part is named by an archive file id or its directory
    // cannot be taken, and Find then uses names as they stand.
    char16_t folder[MODEL_PATH_CHARS] = {};
    if (!ExtractArchiveFileId(part->m_name, nullptr) &&
        !PathGetDir(folder, part->m_name, MODEL_PATH_CHARS))
        folder[0] = 0;
    auto combo = std::make_unique<ComboSet>();
    combo->part = part;
    combo->visTrack = visTrack;
    uint32_t h;
    // Material indexes run through the layered materials first and then the binary ones. With 3
    // layered materials, index 2 is the last layered one and index 4 is binary material 1.
    if (mtlIndex < f.layered.Count()) {
        const MdlLayeredMtl& m = f.layered[mtlIndex];
        if (m.stageCount >= MDL_COMBINE_MAX_STAGES) {
            Refuse(t, "a material has too many stages");
            return nullptr;
        }
        // The blit check covers the whole run of stages before any path is pooled. A material that
        // is left out therefore adds no path to the combined name lists.
        for (unsigned i = 0; i < m.stageCount; ++i)
            if (CombineBlitMissing(*s, geometryFlags, f.stages[m.firstStage + i].blitSlot))
                return nullptr;
        combo->mtlType = 0;
        combo->mtlIndex = mtlIndex;
        combo->texCount = m.stageCount;
        // The layered key mixes flags, shader kind, blend operations and texture flags. Paths are
        // not in it, so materials that differ only in textures meet in one bucket and CombineEqual
        // separates them.
        h = uint32_t(m.flags) | uint32_t(m.shaderKind) << 8;
        for (unsigned i = 0; i < m.stageCount; ++i) {
            const MdlStage& st = f.stages[m.firstStage + i];
            if (st.transformKey && !(st.texFlags & GR_TEXFLAG_TRANSFORM)) {
                Refuse(t, "a stage has a transform key without a transform");
                return nullptr;
            }
            if (!CombineTexturePath(s, part, folder, st.texRef, st.texFlags, st.blitSlot,
                                    &combo->texPathIndex[i]))
                return nullptr;
            combo->texRefs[i] = st.texRef;
            h = CombineRotl3(h ^ st.blendOp ^ st.texFlags);
        }
    } else {
        const unsigned b = mtlIndex - f.layered.Count();
        if (b >= f.binary.Count()) {
            Refuse(t, "a material index is past the part's materials");
            return nullptr;
        }
        const MdlBinaryMtl& m = f.binary[b];
        if (m.texCount > MDL_COMBINE_MAX_STAGES) {
            Refuse(t, "a material has too many textures");
            return nullptr;
        }
        // CombineUvAnimsEqual and CombineMaterials later index the animation tables by this run
        // without checking again, so a run past the end has to be refused here.
        if (CombineFirstUvAnim(f, b) + m.uvAnimCount > f.binaryAnimKeys.Count()) {
            Refuse(t, "a material's texture animations are past the part's table");
            return nullptr;
        }
        for (unsigned i = 0; i < m.texCount; ++i)
            if (CombineBlitMissing(*s, geometryFlags, f.binaryTexs[m.firstTex + i].blitSlot))
                return nullptr;
        combo->mtlType = 1;
        combo->mtlIndex = b;
        combo->texCount = m.texCount;
        char16_t name[MODEL_PATH_CHARS];
        if (m.fileIndex >= part->m_effectNames.Count() ||
            MdlNameListGet(part->m_effectNames, m.fileIndex, name, MODEL_PATH_CHARS) >=
                MODEL_PATH_CHARS) {
            Refuse(t, "a material file index is past the part's material files");
            return nullptr;
        }
        combo->hmatPathIndex = s->mtlPaths.Find(folder, name, MDL_BLIT_NONE);
        h = combo->hmatPathIndex;
        for (unsigned i = 0; i < m.texCount; ++i) {
            const MdlBinaryTex& tex = f.binaryTexs[m.firstTex + i];
            if (!CombineTexturePath(s, part, folder, tex.texRef, tex.flags, tex.blitSlot,
                                    &combo->texPathIndex[i]))
                return nullptr;
            combo->texRefs[i] = tex.texRef;
            h = CombineRotl3(h ^ combo->texPathIndex[i]);
        }
    }
    // Reuses an equal combination if there is one, which is how geosets, clouds and cloths from
    // different parts come to share a material. CombineEqual stands first because
    // CombineUvAnimsEqual relies on what it has checked.
    auto range = t->comboByKey.equal_range(h);
    for (auto it = range.first; it != range.second; ++it)
        if (CombineEqual(*it->second, *combo) && CombineUvAnimsEqual(*it->second, *combo))
            return it->second;
    // The combination lives on the heap behind a unique_ptr, so this raw pointer stays good when
    // the vector grows. The vector owns it; comboByKey and the callers only refer to it. Its place
    // in the vector, the order of first use, sets the order of the output tables.
    ComboSet* kept = combo.get();
    t->combos.push_back(std::move(combo));
    t->comboByKey.emplace(h, kept);
    return kept;
}

// Each part object's track + 1 from the part's visibility lists.
bool CombineReadTracks(CombineState* s, const ModelGeometry* part) {
    const MdlGeometryFile& f = part->m_file;
    s->geosetTracks.assign(f.geosets.Count(), 0);
    s->cloudTracks.assign(f.cloudCount, 0);
    s->clothTracks.assign(f.clothCount, 0);
    // Tracks are kept in bytes as number + 1, with 0 for none. The limit leaves at most 254
    // tracks, whose highest stored value is 254.
    if (f.visibilityTrackCount >= 255)
        return Refuse(&s->t, "a part has too many visibility tracks");
    // A list is a count followed by pairs of type and index. With two pairs, the types lie at
    // bytes 4 and 12 and the indexes at 8 and 16. An object named by several lists keeps the last
    // track.
    for (uint32_t track = 0; track < f.visibilityTrackCount; ++track) {
        const uint8_t* list = CombineChunk(part) + f.visibility[track];
        const uint32_t n = MdlLoad32(list);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t type = MdlLoad32(list + 4 + 8 * k);
            const uint32_t index = MdlLoad32(list + 8 + 8 * k);
            std::vector<uint8_t>* into = type == 0   ? &s->geosetTracks
                                         : type == 2 ? &s->cloudTracks
                                         : type == 4 ? &s->clothTracks
                                                     : nullptr;
            // Type 3 is an action point, which belongs to the skeleton rather than to the part, so
            // its index is not checked against the part's tables. CombineVisibility writes these
            // entries anew.
            if (type == 3)
                continue;
            // Type 1 has no list here, so after this message into is null and the check below
            // refuses the part.
            if (type == 1)
                LogMsg(LOG_ERROR, "unsupported visobject");
            if (!into || index >= into->size())
                return Refuse(&s->t, "a visibility list names an object the part lacks");
            (*into)[index] = uint8_t(track + 1);
        }
    }
    return true;
}

// Works out a cloth record's length from the counts in its 46-byte header, so the record can be
// copied whole. With flags 0x2, one texture set, v = 10, b = 1, lock = 2 and the other counts 0,
// the result is 46 + 20 * 10 + 4 * 3 = 258. CombineCloths walks the same layout, so the two must
// change together.
uint32_t CombineClothBytes(const uint8_t* h) {
    const uint64_t a = MdlLoad32(h), b = MdlLoad32(h + 4);
    const uint8_t flags = h[12];
    const uint64_t t = h[19], v = MdlLoad16(h + 20), p = MdlLoad32(h + 22);
    const uint64_t lock = MdlLoad32(h + 26), q = MdlLoad32(h + 30);
    const uint64_t soft = MdlLoad16(h + 34), rr = MdlLoad16(h + 36), u = MdlLoad16(h + 38);
    const uint64_t w = MdlLoad16(h + 40), z = MdlLoad32(h + 42);
    const uint64_t m = (flags & 0x40) ? v : lock;
    const uint64_t k = (flags & 0x2) ? 0 : v - w;
    return uint32_t(46 + (8 * t + 12) * v +
                    2 * (z + p + 9 * (k + 2 * q) + 2 * (a + b + m + soft + 2 * (rr + u))));
}

// Sorts one part's clouds, cloths and geosets into combinations. These keep pointers into the
// part's chunk and tables, so the parts must stay unchanged until the combine is over. True with a
// part word of 0 means the part was passed over because its signatures do not match.
bool CombineGatherPart(CombineState* s, const ModelGeometry* part, uint32_t* partWord) {
    Table* t = &s->t;
    ModelGeometry* out = t->combined;
    const MdlGeometryFile& f = part->m_file;
    *partWord = 0;
    // A part made for another skeleton contributes nothing; the others still combine.
    if (f.skeletonSignature != t->skeleton->m_file.skeletonSignature ||
        f.visibilitySignature != t->skeleton->m_file.visibilitySignature)
        return true;
    if (!CombineReadTracks(s, part))
        return false;
    *partWord = f.fileFlags;
    // Flags add up over the parts, and the value used for this part's blit checks already includes
    // its own flags and those of the parts before it.
    out->m_file.fileFlags |= f.fileFlags;
    out->m_geometryFlags |= part->m_geometryFlags;
    if (f.lightCount || f.lightningCount || f.streakSystemCount)
        return Refuse(t, "a part has lights, lightning or streaks");
    s->visTrackCount = std::max(s->visTrackCount, f.visibilityTrackCount);
    const uint32_t flags = out->m_geometryFlags & 0xFF;
    // The cloud block is five arrays laid end to end: cloud records, emitters, then planes, drags
    // and types per kind. With 2 clouds, 3 emitters and 2 kinds they start at 0, 176, 416, 448 and
    // 456.
    const uint8_t* block = CombineChunk(part) + f.clouds.offset;
    const uint8_t* emitters = block + 88 * size_t(f.cloudCount);
    const uint8_t* planes = emitters + 80 * size_t(f.emitterCount);
    const uint8_t* drags = planes + 16 * size_t(f.emitterKindCount);
    const uint8_t* types = drags + 4 * size_t(f.emitterKindCount);
    uint32_t emitter = 0, kind = 0;
    for (uint32_t c = 0; c < f.cloudCount; ++c) {
        const uint8_t* rec = block + 88 * size_t(c);
        ComboSet* combo = CombineGetComboSet(s, part, MdlLoad32(rec + 8), flags, s->cloudTracks[c]);
        if (t->failed)
            return false;
        if (combo)
            combo->clouds.push_back({part, rec, emitters + 80 * size_t(emitter),
                                     planes + 16 * size_t(kind), drags + 4 * size_t(kind),
                                     types + 4 * size_t(kind)});
        // The cursors move on even when the cloud was left out. A cloud's emitters and kinds are
        // found only by adding up the counts of the clouds before it, so skipping this would give
        // the next cloud the wrong ones.
        emitter += MdlLoad32(rec + 80);
        kind += MdlLoad32(rec + 84);
    }
    for (uint32_t c = 0; c < f.clothCount; ++c) {
        const uint8_t* rec = CombineChunk(part) + f.cloths[c];
        ComboSet* combo = CombineGetComboSet(s, part, MdlLoad32(rec + 8), flags, s->clothTracks[c]);
        if (t->failed)
            return false;
        if (combo)
            combo->cloths.push_back({part, f.cloths[c], CombineClothBytes(rec)});
    }
    for (unsigned g = 0; g < f.geosets.Count(); ++g) {
        const MdlGeoset& gs = f.geosets[g];
        ComboSet* combo = CombineGetComboSet(s, part, gs.material, flags, s->geosetTracks[g]);
        if (t->failed)
            return false;
        if (!combo)
            continue;
        // The first geoset fixes the vertex format of the combination, and later ones must match
        // it because their vertices are merged into one layout.
        if (combo->geosets.empty()) {
            const uint32_t need = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
            if ((gs.grFvf & need) != need || (gs.grFvf & GR_FVF_DIFFUSE))
                return Refuse(t, "a geoset lacks positions, groups or normals, or has colours");
            combo->fvf = gs.grFvf;
            combo->vertexSize = gs.vertexSize;
            // The texture coordinates come after 28 bytes and take 8 bytes a set, so a 44-byte
            // vertex has 2 sets.
            combo->texCoordCount = (gs.vertexSize - 28) / 8;
        } else if (combo->fvf != gs.grFvf) {
            return Refuse(t, "geosets of one material differ in vertex format");
        }
        combo->geosets.push_back({part, &gs, {}, {}});
        // Index counts are summed separately for the three index lists of a geoset, while the
        // vertices are counted once.
        for (int l = 0; l < 3; ++l)
            combo->indexCounts[l] += gs.indexCount[l];
        combo->vertexCount += gs.vertexCount;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// What hangs on the skeleton

struct CombineSkeletonOut {
    std::vector<uint8_t> actionPoints; // 24 bytes each, sorted by transform
    // Maps an emitter, numbered in gathering order, to its place in the sorted action points.
    // CombineClouds reads it with a running counter and so has to visit the emitters in the same
    // order.
    std::vector<uint32_t> emitterActPtMap;
    struct Bones {
        std::vector<uint8_t> heads; // 16 bytes each
        std::vector<uint32_t> keys; // key record offsets
    };
    Bones own;
    // Runs parallel to the skeleton's m_lineage, with an empty entry where that holds null, so one
    // index serves both.
    std::vector<Bones> lineage;
    uint32_t depth = 0;
    uint32_t matrixCount = 0;
};

// Turns the emitters into action points, merges them with the skeleton's own and sorts the lot by
// transform. The skeleton's points are left out when the geometry is flagged as combined. It must
// run before CombineTransforms, which needs the usage marks and the point counts made here.
bool CombineActionPoints(CombineState* s, CombineSkeletonOut* out) {
    Table* t = &s->t;
    const ModelSkeleton* skel = t->skeleton;
    const MdlSkeletonFile& sf = skel->m_file;
    struct Entry {
        uint8_t bytes[24];
        int32_t emitter; // gather index, -1 for an action point
    };
    std::vector<Entry> entries;
    if (!(t->combined->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED))
        for (uint32_t i = 0; i < sf.actionPointCount; ++i) {
            Entry e;
            std::memcpy(e.bytes, skel->m_chunk.Ptr() + sf.actionPoints.offset + 24 * i, 24);
            e.emitter = -1;
            entries.push_back(e);
        }
    int32_t emitter = 0;
    for (auto& c : t->combos)
        for (const PartCloud& cloud : c->clouds)
            for (uint32_t k = 0; k < MdlLoad32(cloud.record + 80); ++k) {
                const uint8_t* em = cloud.emitters + 80 * size_t(k);
                // An emitter starts with its transform followed by 12 bytes that an action point
                // holds at offset 4, so the two pieces swap places. The point's first word and its
                // visibility track stay 0, meaning no track.
                Entry e = {};
                std::memcpy(e.bytes + 4, em + 4, 12);
                std::memcpy(e.bytes + 16, em, 4);
                e.emitter = emitter++;
                entries.push_back(e);
            }
    for (Entry& e : entries) {
        const uint32_t x = MdlLoad32(e.bytes + 16);
        if (x >= t->remap.size())
            return Refuse(t, "an action point or emitter names a transform the skeleton lacks");
        // A transform that nothing else uses is kept for the sake of the point, but without a
        // matrix.
        if (!t->remap[x].usage)
            t->remap[x].usage = 2;
        ++t->remap[x].actionPtCount;
    }
    // Points of one transform must lie together, since a bone head stores just their number. The
    // stable sort keeps their order within a transform. Emitters 0, 1 and 2 on transforms 4, 1 and
    // 4 end up at places 1, 0 and 2, which is what the map below records.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return MdlLoad32(a.bytes + 16) < MdlLoad32(b.bytes + 16);
    });
    out->emitterActPtMap.assign(size_t(emitter), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        out->actionPoints.insert(out->actionPoints.end(), entries[i].bytes, entries[i].bytes + 24);
        if (entries[i].emitter >= 0)
            out->emitterActPtMap[size_t(entries[i].emitter)] = uint32_t(i);
    }
    return true;
}

// Drops the unused transforms and rewrites the hierarchy as pushes and pops on a matrix stack. A
// first pass from the end settles what is kept; a second from the start hands out the new numbers.
bool CombineTransforms(CombineState* s, CombineSkeletonOut* out) {
    Table* t = &s->t;
    const ModelSkeleton* skel = t->skeleton;
    const MdlSkeletonFile& sf = skel->m_file;
    const uint8_t* heads = skel->m_chunk.Ptr() + sf.boneHeads.offset;
    const uint32_t n = uint32_t(t->remap.size());
    // Parents come before their children, so walking backwards carries a mark up a whole chain in
    // one pass. If transform 5 is used and its parent is 2, whose parent is 0, then 5 marks 2, and
    // 2 marks 0 when its turn comes.
    for (uint32_t i = n; i-- > 0;) {
        TransformRemap& r = t->remap[i];
        const uint32_t parent = MdlLoad32(heads + 16 * i + 12) & 0xFF;
        // Parent numbers count from 1, with 0 for a root, so number p means transform p - 1. This
        // refuses a transform that names itself or a later one, which the backward walk would
        // miss.
        if (parent > i)
            return Refuse(t, "a transform's parent does not precede it");
        if (!r.usage) {
            r.matrix = -1;
            continue;
        }
        if (parent && !t->remap[parent - 1].usage)
            t->remap[parent - 1].usage = 2;
    }
    // Holds the numbers, counted from 1, of the transforms on the chain from the root to the one
    // last written.
    std::vector<uint32_t> stack;
    uint32_t matrices = 0, transforms = 0;
    for (uint32_t i = 0; i < n; ++i) {
        TransformRemap& r = t->remap[i];
        if (!r.usage) {
            r.newTransform = -1;
            continue;
        }
        const uint32_t src = MdlLoad32(heads + 16 * i + 12);
        const uint32_t parent = src & 0xFF;
        uint32_t bits = 0;
        // Matrix slots and transform numbers are counted separately: a transform kept only as a
        // parent or for its points takes a new number but no slot. Matrix numbers can therefore
        // run behind transform numbers.
        if (r.usage == 1) {
            r.matrix = int32_t(matrices++);
        } else {
            bits = MODEL_BONE_NO_SLOT;
            r.matrix = -1;
        }
        r.newTransform = int32_t(transforms++);
        size_t keep = 0;
        if (parent) {
            auto at = std::find(stack.begin(), stack.end(), parent);
            if (at == stack.end())
                return Refuse(t, "a transform's parent is not on the matrix stack");
            // Everything above the parent has to be popped before this transform is pushed. With
            // transforms 1, 2 under 1, 3 under 2 and 4 under 1, the stack is 1, 2, 3 when 4
            // arrives, so one entry is kept and two are popped.
            keep = size_t(at - stack.begin()) + 1;
        }
        const uint32_t pop = uint32_t(stack.size() - keep);
        // Both counts are packed into one word of the head, so values too large for their place
        // are refused rather than spilling into neighbouring bits.
        if (pop > MODEL_BONE_POP_MASK || r.actionPtCount >= 31)
            return Refuse(t, "a transform pops too far or carries too many action points");
        stack.resize(keep);
        // The rebuilt word no longer names the parent. Its low bits hold the number of pops, from
        // which the hierarchy follows as long as the heads stay in this order.
        const uint32_t flags = (src & COMBINE_HIERARCHY_FLAGS) | bits |
                               r.actionPtCount << MODEL_BONE_ACTION_SHIFT | pop;
        stack.push_back(i + 1);
        uint8_t head[16];
        std::memcpy(head, heads + 16 * i, 12);
        MdlStore32(head + 12, flags);
        out->own.heads.insert(out->own.heads.end(), head, head + 16);
        out->own.keys.push_back(sf.bones[i]);
    }
    if (stack.size() > 0xFF)
        return Refuse(t, "the matrix stack runs too deep");
    // This is what remains on the stack after the last transform, not the deepest point reached.
    // CombineCommitBones stores it in one byte, hence the limit above.
    out->depth = uint32_t(stack.size());
    out->matrixCount = matrices;
    // Lineage skeletons take the same heads and differ in their key records, so a single usage
    // table can thin them out. That works only if they have the same number of transforms.
    for (const ModelSkeleton* kin : skel->m_lineage) {
        CombineSkeletonOut::Bones bones;
        if (kin) {
            if (kin->m_file.boneCount != n)
                return Refuse(t, "a lineage skeleton has another transform count");
            bones.heads = out->own.heads;
            for (uint32_t i = 0; i < n; ++i)
                if (t->remap[i].usage)
                    bones.keys.push_back(kin->m_file.bones[i]);
        }
        out->lineage.push_back(std::move(bones));
    }
    return true;
}

// Deformer lists name transforms from 1; false for a number past the skeleton.
bool CombineCheckDeformers(CombineState* s, const ModelSkeleton* skel) {
    const MdlSkeletonFile& sf = skel->m_file;
    MdlReader r(skel->m_chunk.Ptr() + sf.deformers.offset, sf.deformers.bytes);
    for (uint32_t i = 0; i < sf.deformerCount; ++i) {
        uint32_t a, id, variant, count;
        if (!r.U32(&a) || !r.U32(&id) || !r.U32(&variant) || !r.U32(&count))
            return Refuse(&s->t, "a deformer list is cut off");
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t x;
            if (!r.U32(&x) || !x || x > s->t.remap.size())
                return Refuse(&s->t, "a deformer names a transform the skeleton lacks");
        }
    }
    return true;
}

// Renumbers the lists in place, so their length does not change. Numbers count from 1 on both
// sides, and a dropped transform, whose newTransform is -1, becomes 0. It must run once per
// skeleton, since a second pass would take new numbers for old ones.
void CombineRewriteDeformers(const Table& t, ModelSkeleton* skel) {
    const MdlSkeletonFile& sf = skel->m_file;
    uint8_t* p = skel->m_chunk.Ptr() + sf.deformers.offset;
    for (uint32_t i = 0; i < sf.deformerCount; ++i) {
        const uint32_t count = MdlLoad32(p + 12);
        p += 16;
        for (uint32_t k = 0; k < count; ++k, p += 4)
            MdlStore32(p, uint32_t(t.remap[MdlLoad32(p) - 1].newTransform + 1));
    }
}

// The new heads go to the end of the chunk and the old ones stay where they are. Nothing in the
// chunk moves, so the key record offsets in bones.keys still hold.
void CombineCommitBones(ModelSkeleton* skel, const CombineSkeletonOut::Bones& bones,
                        uint32_t depth) {
    MdlSkeletonFile& sf = skel->m_file;
    sf.boneHeads.offset = skel->m_chunk.Count();
    sf.boneHeads.bytes = uint32_t(bones.heads.size());
    skel->m_chunk.AddArray(bones.heads.data(), unsigned(bones.heads.size()));
    sf.bones.SetCount(0);
    sf.bones.AddArray(bones.keys.data(), unsigned(bones.keys.size()));
    sf.boneCount = uint32_t(bones.keys.size());
    sf.rootValue = int32_t(depth & 0xFF);
}

// Keeps the point tracks whose key a combined material still uses.
void CombineFilterPointTracks(ModelSkeleton* skel, const std::vector<uint32_t>& keys) {
    MdlSkeletonFile& sf = skel->m_file;
    // Fixed heads of 20 bytes come first, followed by one record of varying length per head in the
    // same order.
    const uint8_t* base = skel->m_chunk.Ptr() + sf.pointTracks.offset;
    std::vector<uint8_t> heads, records;
    const uint8_t* rec = base + 20 * size_t(sf.pointTrackCount);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < sf.pointTrackCount; ++i) {
        // A record is two 16-bit counts followed by 16 bytes for each item counted: counts of 2
        // and 1 give 4 + 16 * 3 = 52 bytes. The step at the end of the loop is taken for dropped
        // tracks too, as there is no other way to reach the next record.
        const size_t bytes = 4 + 16 * (size_t(MdlLoad16(rec)) + MdlLoad16(rec + 2));
        const uint32_t key = MdlLoad32(base + 20 * i + 16);
        if (key && std::find(keys.begin(), keys.end(), key) != keys.end()) {
            heads.insert(heads.end(), base + 20 * i, base + 20 * i + 20);
            records.insert(records.end(), rec, rec + bytes);
            ++kept;
        }
        rec += bytes;
    }
    // The kept heads and records are gathered in vectors first, because base and rec point into
    // the very chunk that is about to grow.
    heads.insert(heads.end(), records.begin(), records.end());
    sf.pointTracks.offset = skel->m_chunk.Count();
    sf.pointTracks.bytes = uint32_t(heads.size());
    skel->m_chunk.AddArray(heads.data(), unsigned(heads.size()));
    sf.pointTrackCount = kept;
}

// ---------------------------------------------------------------------------------------------
// Output tables of the combined geometry

uint32_t CombinePut(CArray<uint8_t>* chunk, const void* p, size_t bytes) {
    const uint32_t at = chunk->Count();
    chunk->AddArray(static_cast<const uint8_t*>(p), unsigned(bytes));
    return at;
}

// Writes the pool in the form MdlNameListParse reads: a 32-bit count, then the paths in pool order
// as 16-bit characters, with a zero after each. The single path "ab" takes 4 + 6 = 10 bytes. Pool
// order matters because the new texture refs and file indexes are pool indexes.
void CombineNameList(const CombinePaths& paths, CArray<uint8_t>* bytes, MdlNameList* list) {
    bytes->SetCount(0);
    uint8_t word[4];
    MdlStore32(word, uint32_t(paths.paths.size()));
    bytes->AddArray(word, 4);
    for (const std::u16string& p : paths.paths)
        for (size_t i = 0; i <= p.size(); ++i) {
            uint8_t c[2];
            MdlStore16(c, i < p.size() ? p[i] : 0);
            bytes->AddArray(c, 2);
        }
    MdlNameListParse(bytes->Ptr(), bytes->Count(), list);
}

bool CombineMaterials(CombineState* s, std::vector<uint32_t>* trackKeys) {
    Table* t = &s->t;
    MdlGeometryFile& out = t->combined->m_file;
    // Layered combinations are numbered before binary ones, matching the way CombineGetComboSet
    // splits a material index. Combinations of types 1, 0 and 1 get the numbers 1, 0 and 2.
    // CombineClouds and CombineCloths store these numbers, so they must come later.
    int32_t next = 0;
    for (int type = 0; type < 2; ++type)
        for (auto& c : t->combos)
            if (c->mtlType == uint32_t(type))
                c->comboIndex = next++;
    // The texture limit comes from the seven index bits of a ref, and the material file limit from
    // fileIndex being cut to a byte.
    if (next > 0xFFFF || s->texPaths.paths.size() > 0x80 || s->mtlPaths.paths.size() > 0x100)
        return Refuse(t, "the parts have too many materials, textures or material files");
    for (auto& c : t->combos) {
        if (c->mtlType != 0)
            continue;
        const MdlGeometryFile& f = c->part->m_file;
        MdlLayeredMtl m = f.layered[c->mtlIndex];
        const uint32_t first = m.firstStage;
        m.firstStage = out.stages.Count();
        for (unsigned i = 0; i < c->texCount; ++i) {
            MdlStage st = f.stages[first + i];
            // The pool index replaces the low seven bits and the ref's top bit is kept: ref 0x83
            // with pool index 5 becomes 0x85. A stage without a path keeps its ref as it was.
            if (c->texPathIndex[i] != COMBINE_NO_PATH)
                st.texRef = uint8_t(c->texPathIndex[i] | (c->texRefs[i] & ~0x7Fu));
            // The keys collected here and below tell CombineFilterPointTracks which of the
            // skeleton's point tracks are still wanted.
            if (st.transformKey)
                trackKeys->push_back(st.transformKey);
            out.stages.Add(st);
        }
        out.layered.Add(m);
    }
    for (auto& c : t->combos) {
        if (c->mtlType != 1)
            continue;
        const MdlGeometryFile& f = c->part->m_file;
        MdlBinaryMtl m = f.binary[c->mtlIndex];
        const uint32_t firstTex = m.firstTex, firstConst = m.firstConst;
        m.fileIndex = uint8_t(c->hmatPathIndex);
        m.firstTex = out.binaryTexs.Count();
        m.firstConst = out.binaryConsts.Count();
        for (unsigned i = 0; i < c->texCount; ++i) {
            MdlBinaryTex tex = f.binaryTexs[firstTex + i];
            if (c->texPathIndex[i] != COMBINE_NO_PATH)
                tex.texRef = uint8_t(c->texPathIndex[i] | (c->texRefs[i] & ~0x7Fu));
            out.binaryTexs.Add(tex);
        }
        for (unsigned i = 0; i < m.constCount; ++i) {
            MdlBinaryConst k = f.binaryConsts[firstConst + i];
            // The name is copied because nameOffset counts from the start of a chunk, and the
            // combined geometry has a chunk of its own.
            const char* name = reinterpret_cast<const char*>(c->part->m_chunk.Ptr() + k.nameOffset);
            k.nameOffset = CombinePut(&t->combined->m_chunk, name, std::strlen(name) + 1);
            out.binaryConsts.Add(k);
        }
        // The run's start is not stored in the material. Adding the animations in the same order
        // as the materials is what lets CombineFirstUvAnim find them in the combined tables too.
        const unsigned uv = CombineFirstUvAnim(f, c->mtlIndex);
        for (unsigned i = 0; i < m.uvAnimCount; ++i) {
            out.binaryAnimKeys.Add(f.binaryAnimKeys[uv + i]);
            out.binaryAnimValues.Add(f.binaryAnimValues[uv + i]);
            trackKeys->push_back(f.binaryAnimValues[uv + i]);
        }
        out.binary.Add(m);
    }
    return true;
}

// One list per visibility track: the skeleton's action points on it, then each combination's
// geoset, cloths and clouds.
bool CombineVisibility(CombineState* s) {
    Table* t = &s->t;
    ModelGeometry* g = t->combined;
    const ModelSkeleton* skel = t->skeleton;
    const MdlSkeletonFile& sf = skel->m_file;
    const bool ownPoints = !(g->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED);
    const uint8_t* ap = skel->m_chunk.Ptr() + sf.actionPoints.offset;
    // Checked before a list is written: a point on a track past the count would match no track in
    // the loop below and drop out without a word.
    if (ownPoints)
        for (uint32_t i = 0; i < sf.actionPointCount; ++i)
            if (MdlLoad32(ap + 24 * i + 20) > s->visTrackCount)
                return Refuse(t, "an action point names a visibility track past the count");
    for (uint32_t track = 1; track <= s->visTrackCount; ++track) {
        // The first word counts the pairs that follow, so geoset 2 alone on a track gives the
        // words 1, 0, 2. This is the layout CombineReadTracks reads.
        std::vector<uint32_t> words{0};
        auto entry = [&](uint32_t type, uint32_t index) {
            words.push_back(type);
            words.push_back(index);
            ++words[0];
        };
        if (ownPoints)
            for (uint32_t i = 0; i < sf.actionPointCount; ++i)
                if (MdlLoad32(ap + 24 * i) && MdlLoad32(ap + 24 * i + 20) == track)
                    entry(3, i);
        // The counters advance for objects on other tracks as well, because an entry holds the
        // object's number in the whole combined table. They follow the order of the combinations,
        // as CombineClouds and CombineCloths do; a change of order in one place must be made in
        // the others.
        uint32_t geosets = 0, cloths = 0, clouds = 0;
        for (auto& c : t->combos) {
            const bool on = c->visTrack == track;
            if (c->vertexCount) {
                if (on)
                    entry(0, geosets);
                ++geosets;
            }
            for (size_t i = 0; i < c->cloths.size(); ++i, ++cloths)
                if (on)
                    entry(4, cloths);
            for (size_t i = 0; i < c->clouds.size(); ++i, ++clouds)
                if (on)
                    entry(2, clouds);
        }
        std::vector<uint8_t> bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i)
            MdlStore32(bytes.data() + 4 * i, words[i]);
        g->m_file.visibility.Add(CombinePut(&g->m_chunk, bytes.data(), bytes.size()));
    }
    g->m_file.visibilityTrackCount = s->visTrackCount;
    return true;
}

// Rebuilds the five-array cloud block from the clouds of the combinations, in the layout
// CombineGatherPart reads. Without clouds it returns early and writes nothing. It needs the
// matrices from CombineTransforms and the numbers from CombineMaterials.
void CombineClouds(CombineState* s, const CombineSkeletonOut& sk) {
    Table* t = &s->t;
    ModelGeometry* g = t->combined;
    std::vector<uint8_t> clouds, planes, drags, types;
    struct Emitter {
        uint8_t bytes[80];
        uint8_t cloud;
    };
    std::vector<Emitter> emitters;
    uint32_t cloudNumber = 0, kinds = 0;
    size_t emitterIndex = 0;
    for (auto& c : t->combos)
        for (const PartCloud& cloud : c->clouds) {
            uint8_t rec[88];
            std::memcpy(rec, cloud.record, 88);
            const int32_t bone = int32_t(MdlLoad32(rec + 4));
            if (bone > 0)
                MdlStore32(rec + 4, uint32_t(t->remap[uint32_t(bone)].matrix));
            MdlStore32(rec + 8, uint32_t(c->comboIndex));
            clouds.insert(clouds.end(), rec, rec + 88);
            for (uint32_t k = 0; k < MdlLoad32(rec + 80); ++k) {
                Emitter e;
                std::memcpy(e.bytes, cloud.emitters + 80 * size_t(k), 80);
                // The emitter's transform has moved into its action point, so here it gets the
                // place of that point. The counter runs on across clouds, in the order in which
                // CombineActionPoints numbered the emitters.
                MdlStore32(e.bytes + 16, sk.emitterActPtMap[emitterIndex++]);
                e.cloud = uint8_t(cloudNumber);
                emitters.push_back(e);
            }
            const uint32_t n = MdlLoad32(rec + 84);
            planes.insert(planes.end(), cloud.planes, cloud.planes + 16 * size_t(n));
            drags.insert(drags.end(), cloud.drags, cloud.drags + 4 * size_t(n));
            types.insert(types.end(), cloud.types, cloud.types + 4 * size_t(n));
            kinds += n;
            ++cloudNumber;
        }
    if (!cloudNumber)
        return;
    // Sorting takes the emitters out of cloud order, which is why each one carries its cloud
    // number along for the emitterCloud table.
    std::stable_sort(emitters.begin(), emitters.end(),
                     [](const Emitter& a, const Emitter& b) { return a.bytes[16] < b.bytes[16]; });
    MdlGeometryFile& f = g->m_file;
    f.clouds.offset = CombinePut(&g->m_chunk, clouds.data(), clouds.size());
    f.emitterCloud.SetCount(0);
    f.emitterRecord.SetCount(0);
    for (const Emitter& e : emitters) {
        CombinePut(&g->m_chunk, e.bytes, 80);
        f.emitterRecord.Add(f.emitterCloud.Count());
        f.emitterCloud.Add(e.cloud);
    }
    CombinePut(&g->m_chunk, planes.data(), planes.size());
    CombinePut(&g->m_chunk, drags.data(), drags.size());
    CombinePut(&g->m_chunk, types.data(), types.size());
    // The length is measured from the start of the block, so nothing else may be put into the
    // chunk between the cloud records and the types.
    f.clouds.bytes = g->m_chunk.Count() - f.clouds.offset;
    f.cloudCount = cloudNumber;
    f.emitterCount = uint32_t(emitters.size());
    f.emitterKindCount = kinds;
}

// Copies the cloth records and changes the copies, so the parts keep their own numbers. The
// material becomes the combination's number, and transforms become the matrix slots set by
// CombineTransforms.
void CombineCloths(CombineState* s) {
    Table* t = &s->t;
    ModelGeometry* g = t->combined;
    for (auto& c : t->combos)
        for (size_t i = 0; i < c->cloths.size(); ++i) {
            const PartCloth& cloth = c->cloths[i];
            std::vector<uint8_t> rec(CombineChunk(cloth.part) + cloth.offset,
                                     CombineChunk(cloth.part) + cloth.offset + cloth.bytes);
            const uint32_t a = MdlLoad32(rec.data()), b = MdlLoad32(rec.data() + 4);
            MdlStore32(rec.data() + 8, uint32_t(c->comboIndex));
            uint8_t* bones = rec.data() + 46 + 4 * size_t(a);
            for (uint32_t k = 0; k < b; ++k)
                MdlStore32(bones + 4 * k, uint32_t(t->remap[MdlLoad32(bones + 4 * k)].matrix));
            const uint8_t flags = rec[12];
            const uint64_t texSets = rec[19], v = MdlLoad16(&rec[20]), p = MdlLoad32(&rec[22]);
            const uint64_t lock = MdlLoad32(&rec[26]), q = MdlLoad32(&rec[30]);
            const uint64_t m = (flags & 0x40) ? v : lock;
            // Skips to the 36-byte entries that start with a transform. With a = 0, b = 1, lock =
            // 2, one texture set, v = 10 and p = 6, they begin at 46 + 12 + 200 + 12 = 270. With
            // flag 0x40 set, v takes the place of lock, as in CombineClothBytes.
            const uint64_t at = 46 + 4 * (uint64_t(a) + b + m) + (8 * texSets + 12) * v + 2 * p;
            for (uint64_t k = 0; k < q; ++k) {
                uint8_t* w = rec.data() + at + 36 * k;
                MdlStore32(w, uint32_t(t->remap[MdlLoad32(w)].matrix));
            }
            g->m_file.cloths.Add(CombinePut(&g->m_chunk, rec.data(), rec.size()));
        }
    g->m_file.clothCount = g->m_file.cloths.Count();
    if (g->m_file.clothCount)
        g->m_file.sectionFlags |= 0x20;
}

// Runs the steps in the order their data needs, with the ones that can refuse ahead of the first
// write to the skeleton. Handles and bone tables go to the caller's objects, so the caller can
// close the handles after a refusal.
bool CombineRun(CombineState* s, unsigned partCount, const ModelGeometry* const* parts,
                uint32_t* outPartWords, CArray<HANDLE>* geosets, CombineSkeletonOut* sk) {
    Table* t = &s->t;
    ModelGeometry* g = t->combined;
    for (unsigned i = 0; i < partCount; ++i)
        if (!CombineGatherPart(s, parts[i], &outPartWords[i]))
            return false;
    // The remap is sized to the skeleton before any marking, as MarkUsed and the later checks take
    // its size as the number of transforms.
    t->remap.assign(t->skeleton->m_file.boneCount, TransformRemap{});
    if (!CombineSkinGroups(t) || !CombineVertexRuns(t))
        return false;
    CombineSeamSkinning(t);
    CombineNumberGroups(t);
    // Action points come before transforms because they mark transforms to keep and count the
    // points that go into the bone heads. The deformer lists are checked here too, while a refusal
    // still leaves the skeleton untouched.
    if (!CombineVisibility(s) || !CombineActionPoints(s, sk) || !CombineTransforms(s, sk) ||
        !CombineCheckDeformers(s, t->skeleton))
        return false;
    for (const ModelSkeleton* kin : t->skeleton->m_lineage)
        if (kin && !CombineCheckDeformers(s, kin))
            return false;
    CombineNameList(s->texPaths, &g->m_textureNameBytes, &g->m_textureNames);
    CombineNameList(s->mtlPaths, &g->m_effectNameBytes, &g->m_effectNames);
    std::vector<uint32_t> trackKeys;
    if (!CombineMaterials(s, &trackKeys) || !CombineCopyVertices(t))
        return false;
    CArray<MdlGeoset> records{8};
    if (!CombineCreateGeosets(t, geosets, &records, &g->m_chunk))
        return false;
    for (const MdlGeoset& r : records)
        g->m_file.geosets.Add(r);
    CombineClouds(s, *sk);
    CombineCloths(s);
    if (g->m_file.cloudCount || g->m_file.clothCount)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_HAS_EFFECTS;
    if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_NULL_BONE)
        g->m_file.boneCount = sk->matrixCount;

    // Everything checked: the skeleton copies take their new transforms.
    ModelSkeleton* skel = const_cast<ModelSkeleton*>(t->skeleton);
    CombineRewriteDeformers(*t, skel);
    CombineCommitBones(skel, sk->own, sk->depth);
    MdlSkeletonFile& sf = skel->m_file;
    sf.actionPoints.offset = skel->m_chunk.Count();
    sf.actionPoints.bytes = uint32_t(sk->actionPoints.size());
    skel->m_chunk.AddArray(sk->actionPoints.data(), unsigned(sk->actionPoints.size()));
    sf.actionPointCount = uint32_t(sk->actionPoints.size() / 24);
    CombineFilterPointTracks(skel, trackKeys);
    for (unsigned i = 0; i < skel->m_lineage.Count(); ++i)
        if (ModelSkeleton* kin = skel->m_lineage[i]) {
            CombineRewriteDeformers(*t, kin);
            CombineCommitBones(kin, sk->lineage[i], sk->depth);
        }
    return true;
}

} // namespace

// Combines the parts into an empty geometry and reduces the skeleton in place, so the caller
// should pass a skeleton it can give up to this combine. outPartWords needs room for partCount
// words; a skipped part gets 0, and after a refusal the words of parts not reached are unwritten.
bool MdlCombineGeometry(ModelGeometry* combined, unsigned partCount,
                        const ModelGeometry* const* parts, ModelSkeleton* skeleton,
                        const HANDLE* blitTextures, uint32_t* outPartWords) {
    ASSERTMSG(combined && skeleton && (parts || !partCount) && outPartWords, "geomPtrs");
    ASSERTMSG(!combined->m_file.geosets.Count() && !combined->m_grGeosets.Count(), "!m_geoCount");
    CombineState s;
    s.t.combined = combined;
    s.t.skeleton = skeleton;
    s.blitTextures = blitTextures;
    // The result takes the skeleton's signatures, the same values CombineGatherPart requires of a
    // part before it uses it.
    combined->m_file.skeletonSignature = skeleton->m_file.skeletonSignature;
    combined->m_file.visibilitySignature = skeleton->m_file.visibilitySignature;
    CArray<HANDLE> geosets{8};
    CombineSkeletonOut sk;
    if (!CombineRun(&s, partCount, parts, outPartWords, &geosets, &sk)) {
        // The handles have not been passed to combined yet, so Clear would not reach them and they
        // are closed here.
        for (HANDLE& h : geosets)
            HandleCloseSafe(h);
        // Read before Clear and put back afterwards, so the caller's choice of a combined geometry
        // outlasts a refusal while flags gathered from the parts do not.
        const uint32_t flags = combined->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED;
        combined->Clear();
        combined->m_textureNames.offsets.SetCount(0);
        combined->m_effectNames.offsets.SetCount(0);
        combined->m_geometryFlags = flags;
        return false;
    }
    // The handles pass to combined only after the whole run has succeeded, so a refused combine
    // does not leave it holding closed ones.
    for (HANDLE h : geosets)
        combined->m_grGeosets.Add(h);
    combined->m_loaded = true;
    return true;
}
