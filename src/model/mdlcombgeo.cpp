// The geometry pass of model combining: skin groups, welded seam vertices, the vertex buffer
// and the triangle lists of each combination, and its renderer geosets.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "gr/geoset.h"
#include "gr/vertex.h"
#include "model/mdlcombine_local.h"
#include "model/mdlfvf.h"
#include "model/mdlread.h"
#include "model/mdlskelx.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace MdlCombine {

namespace {

// Combined vertices hold position, group and normal first.
constexpr uint32_t COMBGEO_GROUP_OFFSET = 12;
// The position takes bytes 0 to 11 and the group word 12 to 15, so the normal starts at 16.
constexpr uint32_t COMBGEO_NORMAL_OFFSET = 16;

uint32_t CombGeoRotl3(uint32_t h) {
    return h << 3 | h >> 29;
}

const uint8_t* CombGeoChunk(const ModelGeometry* g) {
    return g->m_chunk.Ptr();
}

// A copy of one run; the table owns it.
CopyVertex* CombGeoNewCopy(Table* t, const uint8_t* first, uint32_t index, uint32_t count,
                           uint32_t geoset) {
    // Each copy is allocated on its own, so the raw pointers kept by groups and seam commands stay
    // valid while the vector grows. `first` points into the part's chunk, which must therefore
    // stay in place until CombineCopyVertices has run.
    t->copies.push_back(std::make_unique<CopyVertex>());
    CopyVertex* cv = t->copies.back().get();
    cv->first = first;
    cv->index = index;
    cv->vertexCount = count;
    cv->geoset = geoset;
    return cv;
}

bool CombGeoMarkGroup(Table* t, const GroupData* g) {
    for (uint32_t i = 0; i < g->transformCount; ++i)
        if (!MarkUsed(t, g->transforms[i]))
            return false;
    return true;
}

// The cloth record's stored groups: sizes after the head, then their transforms.
bool CombGeoClothGroups(Table* t, ComboSet* c, const PartCloth& cloth,
                        std::vector<GroupData*>* out) {
    // The head gives the number of groups (a) and of transforms over all groups (b). Sizes start
    // at byte 46 and the transform ids follow them: with a = 2 and b = 3, sizes fill bytes 46 to
    // 53 and ids 54 to 65.
    const uint8_t* rec = CombGeoChunk(cloth.part) + cloth.offset;
    const uint32_t a = MdlLoad32(rec), b = MdlLoad32(rec + 4);
    const uint8_t* sizes = rec + 46;
    const uint8_t* bones = sizes + 4 * size_t(a);
    uint32_t used = 0;
    for (uint32_t i = 0; i < a; ++i) {
        const uint32_t n = MdlLoad32(sizes + 4 * i);
        // `used` never exceeds b, so the subtraction cannot wrap, whereas used + n could for a
        // huge stored n.
        if (!n || n > MDL_COMBINE_MAX_TRANSFORM_IDS || n > b - used)
            return Refuse(t, "a cloth group has a bad transform count");
        uint32_t list[MDL_COMBINE_MAX_TRANSFORM_IDS];
        for (uint32_t k = 0; k < n; ++k) {
            list[k] = MdlLoad32(bones + 4 * (used + k));
            if (!MarkUsed(t, list[k]))
                return false;
        }
        used += n;
        GroupData* g = FindGroup(&c->groups, list, n);
        // Bit 2 says that a stored record refers to the group, bit 1 that vertex copies lie in it.
        // Either bit is enough for CombineNumberGroups to give the group an index.
        g->flags |= 2;
        out->push_back(g);
    }
    if (used != b)
        return Refuse(t, "a cloth's groups do not use up its transforms");
    // Attachment records: after the per-vertex words, the vertices and the mesh indices.
    const uint8_t flags = rec[12];
    const uint64_t texSets = rec[19], v = MdlLoad16(rec + 20), p = MdlLoad32(rec + 22);
    const uint64_t lock = MdlLoad32(rec + 26), q = MdlLoad32(rec + 30);
    // One word per vertex if flag 0x40 is set, otherwise as many as the count at byte 26 says.
    const uint64_t m = (flags & 0x40) ? v : lock;
    // Worked out in 64 bits so that large stored counts cannot wrap and slip past the length
    // check. With a = 1, b = 2, m = v = 10, one texture set and p = 6 the records start at 46 + 52
    // + 200 + 12 = 310.
    const uint64_t at = 46 + 4 * (uint64_t(a) + b + m) + (8 * texSets + 12) * v + 2 * p;
    if (at + 36 * q > cloth.bytes)
        return Refuse(t, "a cloth's attachment records lie past its end");
    for (uint64_t i = 0; i < q; ++i) {
        const uint32_t bone = MdlLoad32(rec + at + 36 * i);
        if (!MarkUsed(t, bone))
            return false;
        // Each attachment bone needs a group that holds just that one transform.
        FindGroup(&c->groups, &bone, 1)->flags |= 2;
    }
    return true;
}

// Unlike the cloth groups, these do not mark their transforms as used. That waits until
// CombineVertexRuns finds an ordinary run in the group, because CombineSeamSkinning goes by the
// usage.
bool CombGeoGeosetGroups(Table* t, ComboSet* c, PartGeoset* pg) {
    const uint8_t* base = CombGeoChunk(pg->part);
    const MdlGeoset& h = *pg->head;
    uint32_t used = 0;
    for (uint32_t i = 0; i < h.groupCount; ++i) {
        const uint32_t n = MdlLoad32(base + h.groupOffset + 4 * i);
        if (!n || n > MDL_COMBINE_MAX_TRANSFORM_IDS || n > h.boneCount - used)
            return Refuse(t, "a geoset group has a bad transform count");
        uint32_t list[MDL_COMBINE_MAX_TRANSFORM_IDS];
        for (uint32_t k = 0; k < n; ++k) {
            list[k] = MdlLoad32(base + h.boneOffset + 4 * (used + k));
            // Checked here because later steps index the remap table with these ids directly.
            if (list[k] >= t->remap.size())
                return Refuse(t, "a geoset names a transform the skeleton lacks");
        }
        used += n;
        GroupData* g = FindGroup(&c->groups, list, n);
        g->flags |= 2;
        // Kept in stored order, so the group word of a vertex indexes this list. Stored groups
        // with equal transforms share one entry.
        pg->groups.push_back(g);
    }
    if (used != h.boneCount)
        return Refuse(t, "a geoset's groups do not use up its transforms");
    return true;
}

bool CombGeoTexCoordsMatch(const ComboSet* c, const uint8_t* a, const uint8_t* b) {
    // Without texture coordinates there is nothing that could tell two seam vertices apart.
    if (!(c->fvf & GR_FVF_TEXCOORDS(8)))
        return true;
    return MdlFvfTexCoordsMatch(c->fvf, c->vertexSize, a, b);
}

// The table is keyed by the sum of the two keys, so pairs such as (1, 4) and (2, 3) land together
// and the full keys must be compared. The first vertex met for a pair fixes the position and
// normal that all its copies receive later.
SeamVertex* CombGeoFindSeam(Table* t, uint32_t key0, uint32_t key1, const uint8_t* vertex) {
    const uint32_t hash = key0 + key1;
    auto range = t->seamByKey.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key0 == key0 && it->second->key1 == key1)
            return it->second;
    t->seams.push_back(std::make_unique<SeamVertex>());
    SeamVertex* s = t->seams.back().get();
    s->key0 = key0;
    s->key1 = key1;
    std::memcpy(s->position, vertex, 12);
    std::memcpy(s->normal, vertex + COMBGEO_NORMAL_OFFSET, 12);
    t->seamByKey.emplace(hash, s);
    return s;
}

// Welds one seam vertex into its combination. If a copy with the same keys and matching texture
// coordinates exists there, the vertex joins that copy and gets no output vertex of its own;
// otherwise it starts a new one. Its group is recorded either way, so the skinning step sees the
// transforms of every contributor.
bool CombGeoSeamVertex(Table* t, ComboSet* c, PartGeoset* pg, uint32_t geoset, uint32_t v,
                       const uint8_t* vertex, GroupData* group, const uint8_t* seam) {
    SeamVertex* s = CombGeoFindSeam(t, MdlLoad32(seam + 4), MdlLoad32(seam + 8), vertex);
    CopyVertex* cv = CombGeoNewCopy(t, vertex, v, 1, geoset);
    s->groups.push_back(group);
    // Seams are shared by the whole table, but each combination has its own vertex buffer, so a
    // copy can be reused only within the same combination.
    for (SeamCopyCmd* cmd : s->cmds)
        if (cmd->combo == c && CombGeoTexCoordsMatch(c, cmd->cv->first, vertex)) {
            cmd->verts.push_back(cv);
            return true;
        }
    t->seamCmds.push_back(std::make_unique<SeamCopyCmd>());
    SeamCopyCmd* cmd = t->seamCmds.back().get();
    cmd->cv = cv;
    cmd->group = group;
    cmd->combo = c;
    s->cmds.push_back(cmd);
    cv->seamVert = s;
    group->copies.push_back(cv);
    group->flags |= 1;
    (void)pg;
    return true;
}

} // namespace

// Finds the group with these transforms in any order, so {7, 3} and {3, 7} are the same, or makes
// it. Repeated ids are kept: {3, 3} is not {3}. New groups are appended to `order`, which later
// decides both group numbers and vertex order.
GroupData* FindGroup(GroupTable* table, const uint32_t* transforms, uint32_t count) {
    ASSERTMSG(count && count <= MDL_COMBINE_MAX_TRANSFORM_IDS,
              "transformCount <= MAX_TRANSFORM_IDS");
    // At most four: an insertion sort.
    uint32_t sorted[MDL_COMBINE_MAX_TRANSFORM_IDS];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t k = i;
        for (; k && sorted[k - 1] > transforms[i]; --k)
            sorted[k] = sorted[k - 1];
        sorted[k] = transforms[i];
    }
    // Each id is XORed in and the result rotated left by 3: {1, 2} gives 8, then (8 ^ 2) rotated,
    // 80. Hashing the sorted list makes the order of the input irrelevant; the full comparison
    // below settles collisions.
    uint32_t h = 0;
    for (uint32_t i = 0; i < count; ++i)
        h = CombGeoRotl3(h ^ sorted[i]);
    auto range = table->byKey.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
        GroupData* g = it->second;
        if (g->transformCount == count && std::equal(sorted, sorted + count, g->transforms))
            return g;
    }
    table->order.push_back(std::make_unique<GroupData>());
    GroupData* g = table->order.back().get();
    g->transformCount = count;
    std::copy(sorted, sorted + count, g->transforms);
    table->byKey.emplace(h, g);
    table->transformTotal += count;
    return g;
}

// Must run before CombineVertexRuns, which looks up the group word of each vertex in the lists
// filled here. Cloth groups come first in each combination and so get the lower numbers.
bool CombineSkinGroups(Table* t) {
    for (auto& owned : t->combos) {
        ComboSet* c = owned.get();
        c->clothGroups.resize(c->cloths.size());
        for (size_t i = 0; i < c->cloths.size(); ++i)
            if (!CombGeoClothGroups(t, c, c->cloths[i], &c->clothGroups[i]))
                return false;
        for (PartGeoset& pg : c->geosets)
            if (!CombGeoGeosetGroups(t, c, &pg))
                return false;
        for (const PartCloud& cloud : c->clouds) {
            // Read as signed, so a stored 0xFFFFFFFF becomes -1 and, like 0, marks nothing.
            const int32_t bone = int32_t(MdlLoad32(cloud.record + 4));
            if (bone > 0 && !MarkUsed(t, uint32_t(bone)))
                return false;
        }
    }
    return true;
}

// Splits each geoset's vertices into runs that can be copied in one block, and single seam
// vertices that may be welded. Usage marks and seam contributors are complete only when this has
// gone through all combinations.
bool CombineVertexRuns(Table* t) {
    for (auto& owned : t->combos) {
        ComboSet* c = owned.get();
        for (uint32_t gi = 0; gi < c->geosets.size(); ++gi) {
            PartGeoset* pg = &c->geosets[gi];
            const MdlGeoset& h = *pg->head;
            const uint8_t* base = CombGeoChunk(pg->part);
            const uint8_t* verts = base + h.vertexOffset;
            const uint8_t* seams = base + h.seamOffset;
            // UINT32_MAX stands for a vertex with no output index yet; CombineCopyVertices fills
            // the map and refuses triangles that still meet the mark.
            pg->vertexMap.assign(h.vertexCount, UINT32_MAX);
            auto groupOf = [&](uint32_t v) {
                return MdlLoad32(verts + size_t(v) * h.vertexSize + COMBGEO_GROUP_OFFSET);
            };
            auto seamAt = [&](uint32_t s) { return MdlLoad32(seams + 12 * size_t(s)); };
            // s is a cursor into the seam entries and v into the vertices. Groups 0 0 1 1 1 with a
            // seam at vertex 3 give the run 0-1, the run 2, the seam vertex 3 and the run 4.
            uint32_t s = 0, v = 0;
            while (v < h.vertexCount) {
                const uint32_t group = groupOf(v);
                if (group >= pg->groups.size())
                    return Refuse(t, "a vertex names a group its geoset lacks");
                GroupData* g = pg->groups[group];
                const uint8_t* vertex = verts + size_t(v) * h.vertexSize;
                if (s < h.seamCount && seamAt(s) == v) {
                    if (!CombGeoSeamVertex(t, c, pg, gi, v, vertex, g, seams + 12 * size_t(s)))
                        return false;
                    ++s;
                    ++v;
                    continue;
                }
                uint32_t end = v + 1;
                while (end < h.vertexCount && groupOf(end) == group &&
                       !(s < h.seamCount && seamAt(s) == end))
                    ++end;
                // Only ordinary runs mark their transforms; a seam vertex leaves that to
                // CombineSeamSkinning.
                if (!CombGeoMarkGroup(t, g))
                    return false;
                g->copies.push_back(CombGeoNewCopy(t, vertex, v, end - v, gi));
                g->flags |= 1;
                v = end;
            }
            // The cursor advances only when its entry equals the current vertex. With entries 5, 2
            // the second is never met, so it is left over here, as are repeated entries and ones
            // past the last vertex.
            if (s != h.seamCount)
                return Refuse(t, "a geoset's seam entries are not in vertex order");
        }
    }
    return true;
}

// Gives the copies of a seam vertex one common set of transforms, so that they move together
// across parts and combinations. It needs the usage marks and contributor lists of every run, and
// must finish before groups are numbered.
void CombineSeamSkinning(Table* t) {
    for (auto& owned : t->seams) {
        SeamVertex* s = owned.get();
        uint32_t used[MDL_COMBINE_MAX_TRANSFORM_IDS];
        uint32_t n = 0;
        std::vector<uint32_t> extra; // left out, each said once
        for (const GroupData* g : s->groups)
            for (uint32_t i = 0; i < g->transformCount; ++i) {
                const uint32_t x = g->transforms[i];
                // Collects the distinct transforms already in use, in contributor order, up to the
                // limit. Groups {3, 5} and {5, 9} with 9 unused give {3, 5}.
                if (!t->remap[x].usage || std::find(used, used + n, x) != used + n ||
                    std::find(extra.begin(), extra.end(), x) != extra.end())
                    continue;
                if (n == MDL_COMBINE_MAX_TRANSFORM_IDS) {
                    LogMsg(LOG_ERROR, "too many seam groups for combine");
                    extra.push_back(x);
                    continue;
                }
                used[n++] = x;
            }
        // None of the transforms is in use elsewhere, so the copies stay in their own groups and
        // the transforms of those groups are marked now.
        if (!n) {
            for (const GroupData* g : s->groups)
                CombGeoMarkGroup(t, g);
            continue;
        }
        for (SeamCopyCmd* cmd : s->cmds) {
            // This can append a new group to the combination, which is why no index may have been
            // given out yet.
            GroupData* g = FindGroup(&cmd->combo->groups, used, n);
            if (g == cmd->group)
                continue;
            std::vector<CopyVertex*>& old = cmd->group->copies;
            // The copy changes groups rather than being duplicated, since a vertex belongs to
            // exactly one. An emptied group loses bit 1 but still gets an index if bit 2 is set.
            old.erase(std::find(old.begin(), old.end(), cmd->cv));
            if (old.empty())
                cmd->group->flags &= ~1u;
            g->copies.push_back(cmd->cv);
            g->flags |= 1;
            cmd->group = g;
        }
    }
}

// Numbers the flagged groups of each combination from 0 in creation order. CombineCreateGeosets
// walks the same list with the same test, so the two must stay in step.
void CombineNumberGroups(Table* t) {
    bool logged = false;
    for (auto& owned : t->combos) {
        int32_t next = 0;
        for (auto& g : owned->groups.order)
            if (g->flags)
                g->index = next++;
        // Logged once for the whole table; combining goes on.
        if (next > 256 && !logged) {
            char16_t display[MODEL_PATH_CHARS];
            MdlDecompFileName(t->skeleton->m_name, display, MODEL_PATH_CHARS);
            LogMsg(LOG_ERROR, u"Too many groups for '%s'", display);
            logged = true;
        }
    }
}

// Writes the vertex buffer group by group, then rebuilds the triangle lists through the old-to-new
// vertex map. Groups must be numbered by now, because their index is stored into each vertex.
bool CombineCopyVertices(Table* t) {
    for (auto& owned : t->combos) {
        ComboSet* c = owned.get();
        // Sized for the combination's vertex count up front; welded vertices take no space, so the
        // buffer is cut to what was written after the loop.
        c->verts.resize(size_t(c->vertexCount) * c->vertexSize);
        uint32_t out = 0;
        for (auto& g : c->groups.order)
            for (CopyVertex* cv : g->copies) {
                // Exactly 65536 vertices are still allowed, as the last one then has index 65535.
                if (out + cv->vertexCount > 65536)
                    return Refuse(t, "a combination has more vertices than 16-bit indices reach");
                PartGeoset& pg = c->geosets[cv->geoset];
                uint8_t* dst = c->verts.data() + size_t(out) * c->vertexSize;
                std::memcpy(dst, cv->first, size_t(cv->vertexCount) * c->vertexSize);
                for (uint32_t k = 0; k < cv->vertexCount; ++k) {
                    MdlStore32(dst + size_t(k) * c->vertexSize + COMBGEO_GROUP_OFFSET,
                               uint32_t(g->index));
                    // A run of three from old vertex 10, written when out is 40, maps 10, 11 and
                    // 12 to 40, 41 and 42.
                    pg.vertexMap[cv->index + k] = out + k;
                }
                if (cv->seamVert) {
                    // Every copy takes the position and normal of the first seam vertex met, so
                    // the edges of neighbouring parts coincide exactly. The vertices welded into
                    // this copy are then mapped to the same output index.
                    std::memcpy(dst, cv->seamVert->position, 12);
                    std::memcpy(dst + COMBGEO_NORMAL_OFFSET, cv->seamVert->normal, 12);
                    for (const SeamCopyCmd* cmd : cv->seamVert->cmds)
                        if (cmd->cv == cv)
                            for (const CopyVertex* w : cmd->verts)
                                c->geosets[w->geoset].vertexMap[w->index] = out;
                }
                out += cv->vertexCount;
            }
        c->verts.resize(size_t(out) * c->vertexSize);
        // Triangle lists: each level takes every geoset's list of that level, renumbered.
        for (unsigned level = 0; level < 3; ++level) {
            if (!c->indexCounts[level])
                continue;
            for (const PartGeoset& pg : c->geosets) {
                const uint8_t* idx = CombGeoChunk(pg.part) + pg.head->indexOffset[level];
                for (uint32_t k = 0; k < pg.head->indexCount[level]; ++k) {
                    const uint32_t mapped = pg.vertexMap[MdlLoad16(idx + 2 * k)];
                    if (mapped == UINT32_MAX)
                        return Refuse(t, "a triangle names a vertex no run copied");
                    c->tris[level].push_back(uint16_t(mapped));
                }
            }
        }
    }
    t->seamByKey.clear();
    return true;
}

// Each combination that has vertices adds three handles, one per level, and one record. With
// arrays that start empty, the handles of geosetNumber 2 are entries 6, 7 and 8.
bool CombineCreateGeosets(Table* t, CArray<HANDLE>* geosets, CArray<MdlGeoset>* records,
                          CArray<uint8_t>* chunk) {
    int32_t number = 0;
    for (auto& owned : t->combos) {
        ComboSet* c = owned.get();
        if (c->verts.empty())
            continue;
        c->geosetNumber = number++;
        std::vector<uint32_t> sizes, transforms;
        // Sizes follow the numbering of CombineNumberGroups, so a vertex's group word indexes
        // them. Skipping a different set of groups here would attach vertices to the wrong
        // transforms.
        for (auto& g : c->groups.order) {
            if (!g->flags)
                continue;
            sizes.push_back(g->transformCount);
            for (uint32_t i = 0; i < g->transformCount; ++i) {
                // Transform ids of the skeleton become matrix numbers here; a negative number
                // means the transform has no matrix.
                const int32_t matrix = t->remap[g->transforms[i]].matrix;
                if (matrix < 0)
                    return Refuse(t, "a geoset group names a transform that owns no matrix");
                transforms.push_back(uint32_t(matrix));
            }
        }
        const uint32_t vertexCount = uint32_t(c->verts.size() / c->vertexSize);
        HANDLE levels[3] = {};
        levels[0] = GrGeosetCreateGroups(vertexCount, c->fvf, c->verts.data(), c->indexCounts[0],
                                         c->tris[0].data(), uint32_t(sizes.size()), sizes.data(),
                                         uint32_t(transforms.size()), transforms.data(), 0);
        if (!levels[0])
            return Refuse(t, "the renderer refused a combined geoset");
        const uint32_t n1 = uint32_t(c->tris[1].size()), n2 = uint32_t(c->tris[2].size());
        // A level with as many indices as the level before shares that geoset's handle; otherwise
        // it is made from level 0 with its own index list.
        levels[1] = n1 == c->indexCounts[0]
                        ? HandleDuplicate(levels[0])
                        : GrGeosetDuplicate(levels[0], n1, c->tris[1].data(), 0);
        levels[2] = n2 == n1 ? HandleDuplicate(levels[1])
                             : GrGeosetDuplicate(levels[0], n2, c->tris[2].data(), 0);
        for (HANDLE h : levels)
            geosets->Add(h);

        // The same geoset in stored form, for whoever reads the geometry's records.
        MdlGeoset r = {};
        r.material = uint16_t(c->comboIndex);
        r.vertexCount = vertexCount;
        r.grFvf = c->fvf;
        r.vertexSize = c->vertexSize;
        // Appends a block and returns where it starts. Offsets are stored instead of pointers
        // because the chunk may move as it grows: with 100 bytes present, six indices go to offset
        // 100 and the next block to 112.
        auto put = [chunk](const void* p, size_t bytes) {
            const uint32_t at = chunk->Count();
            chunk->AddArray(static_cast<const uint8_t*>(p), unsigned(bytes));
            return at;
        };
        for (unsigned l = 0; l < 3; ++l) {
            r.indexCount[l] = uint32_t(c->tris[l].size());
            r.indexOffset[l] = put(c->tris[l].data(), c->tris[l].size() * 2);
        }
        r.vertexOffset = put(c->verts.data(), c->verts.size());
        r.groupCount = uint32_t(sizes.size());
        r.groupOffset = put(sizes.data(), sizes.size() * 4);
        r.boneCount = uint32_t(transforms.size());
        // These are the matrix numbers gathered above, not skeleton transform ids as in a part's
        // own geoset.
        r.boneOffset = put(transforms.data(), transforms.size() * 4);
        // The seam count stays 0, since the seams have already been welded; the offset merely
        // marks the end of this geoset's data.
        r.seamOffset = chunk->Count();
        records->Add(r);
    }
    return true;
}

} // namespace MdlCombine
