/*
 * Builds models whose geometry is put together at run time from several part files. A model is
 * first created from a skeleton file with a private copy of that skeleton and nothing to draw.
 * Composing then strips the render state, resets the copied skeleton from its parent, loads the
 * parts, combines them into the model's own geometry and rebuilds rigs and render data, in that
 * order. Linked children are set aside before the rebuild and put back by action point key after
 * it. A separate query reads sound names straight out of the skeleton chunk.
 */
#include "model/mdlcompose.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "model/mdlcombine.h"
#include "model/mdlread.h"
#include "model/mdlseq.h"
#include "model/mdlskelx.h"

#include <memory>

namespace {

void ComposeLog(const ModelSkeleton* s, const char16_t* what) {
    char16_t display[MODEL_PATH_CHARS];
    MdlDecompFileName(s->m_name, display, MODEL_PATH_CHARS);
    LogMsg(LOG_ERROR, u"Model: composite '%s' %s", display, what);
}

// A part worth combining holds something that draws.
bool ComposePartUsable(const ModelGeometry* g) {
    const MdlGeometryFile& f = g->m_file;
    return g->m_loaded && (f.cloudCount || f.clothCount || f.lightningCount ||
                           f.streakSystemCount || f.geosets.Count());
}

bool ComposeSkeletonUsable(const ModelSkeleton* s) {
    if (!s->SeqCount())
        return false;
    // One lineage entry that is missing or has no sequences rules out the whole skeleton, not just
    // that entry.
    for (const ModelSkeleton* kin : s->m_lineage)
        if (!kin || !kin->SeqCount())
            return false;
    return true;
}

struct ComposeChildren {
    uint32_t key;
    CModel* child;
};

} // namespace

HModel ModelCreateSkeleton(const char16_t* skelFileName, const Coord3f& position, uint32_t flags,
                           const HGrTexture* blitTextures) {
    ASSERTMSG(skelFileName, "skelFileName");
    ModelSkeleton* loaded = nullptr;
    // Only the skeleton half is asked for; the null arguments leave the other outputs unused.
    ModelLoadFile(skelFileName, nullptr, &loaded, nullptr);
    // The copy holds the loaded half as its parent.
    ModelSkeleton* derived = ModelDeriveSkeleton(loaded);
    HModel model = ModelCreateFromHalves(skelFileName, ModelCreateEmptyGeometry(), derived,
                                         position, flags | MODEL_CREATE_NO_IMPOSTOR, blitTextures);
    return model;
}

void ModelComposeGeometry(HModel model, unsigned geomCount, const char16_t* const* geomFileNames,
                          uint32_t* outPartWords) {
    ASSERTMSG(geomCount, "geomCount");
    ASSERTMSG(geomFileNames, "geomFileNames");
    CModel* m = ModelGet(model);
    ModelSkeleton* skel = m->m_skel;
    ASSERTMSG(skel->m_parent, "m_parent");
    // A skeleton with no sequences passes this test even without the flag, so a failed load gets
    // the later message about loading instead of this one.
    if (!(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) && skel->SeqCount()) {
        ComposeLog(skel, u"is not a composite skeleton: nothing composed");
        return;
    }
    // The render state goes first, because the geometry it was built from is cleared below.
    ModelReleaseRender(m);
    // Children move to the new action points by key.
    CArray<ComposeChildren> children{8};
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        for (CModel* c : m->m_attach[a].children)
            children.Add({m->m_rigs[0].actionPoints[a].key, c});
    for (unsigned a = 0; a < m->m_attachCount; ++a)
        m->m_attach[a].children.SetCount(0);

    // Starting again from the parent brings back transforms that an earlier composition dropped,
    // so a new set of parts can use them.
    ModelRederiveSkeleton(skel);
    ModelGeometry* g = m->m_geom;
    g->Clear();
    g->m_textureNames.offsets.SetCount(0);
    g->m_effectNames.offsets.SetCount(0);
    g->m_geometryFlags = (m->m_flags & 0x1) ? uint32_t(MODEL_GEOMETRY_FLAG_COMBINED) : 0u;

    std::unique_ptr<ModelGeometry*[]> parts(new ModelGeometry*[geomCount]);
    // The trailing parentheses zero the words, so a part that is never combined reports 0.
    std::unique_ptr<uint32_t[]> words(new uint32_t[geomCount]());
    bool usable = ComposeSkeletonUsable(skel);
    for (unsigned i = 0; i < geomCount; ++i) {
        parts[i] = nullptr;
        ModelLoadFile(geomFileNames[i], &parts[i], nullptr, nullptr);
        // Parts are loaded and acquired even after one has proved unusable, so the release loop
        // below matches one release to each acquire.
        ModelAcquireData(parts[i]);
        usable = usable && ComposePartUsable(parts[i]);
    }
    if (usable)
        MdlCombineGeometry(g, geomCount, parts.get(), skel, m->m_blitTexs, words.get());
    else
        ComposeLog(skel, u"has a part or a skeleton that did not load: nothing combined");
    for (unsigned i = 0; i < geomCount; ++i)
        ModelReleaseData(parts[i], false);
    if (outPartWords)
        for (unsigned i = 0; i < geomCount; ++i)
            outPartWords[i] = words[i];

    // The rigs come first because the loop over the saved children reads the new action point keys
    // from them.
    ModelBuildRigs(m);
    // The build may attach a child of its own before the old ones come back.
    m->m_childCount = 0;
    ModelBuildRender(m);
    for (const ComposeChildren& c : children) {
        unsigned a = 0;
        // Indices may have shifted in the rebuild, so the key is searched for again. With
        // duplicate keys the first action point gets the child.
        while (a < m->m_attachCount && m->m_rigs[0].actionPoints[a].key != c.key)
            ++a;
        if (a == m->m_attachCount) {
            // The action point is gone: the child is unlinked.
            c.child->m_flags = (c.child->m_flags & ~MODEL_FLAG_LINK_BITS) | MODEL_FLAG_CHANGED;
            // No attachment list holds the child any more, so it is released here.
            c.child->Release();
            continue;
        }
        m->m_attach[a].children.Add(c.child);
        ++m->m_childCount;
    }
    m->m_flags |= MODEL_FLAG_CHANGED;
}

void ModelComposeGeometryByFileId(HModel model, unsigned geomCount, const uint32_t* fileIds,
                                  uint32_t* outPartWords) {
    ASSERTMSG(geomCount, "geomCount");
    ASSERTMSG(fileIds, "fileIds");
    std::unique_ptr<char16_t[][FILE_ID_PATH_CHARS]> names(
        new char16_t[geomCount][FILE_ID_PATH_CHARS]);
    std::unique_ptr<const char16_t*[]> ptrs(new const char16_t*[geomCount]);
    // The pointers refer into the names block, so both arrays must live until the call below
    // returns.
    for (unsigned i = 0; i < geomCount; ++i) {
        FileIdToPath(fileIds[i], names[i]);
        ptrs[i] = names[i];
    }
    ModelComposeGeometry(model, geomCount, ptrs.get(), outPartWords);
}

void ModelGetSoundFiles(HModel model, uint32_t key, std::vector<std::u16string>* files) {
    const ModelSkeleton* s = ModelGet(model)->m_skel;
    const MdlSkeletonFile& f = s->m_file;
    if (!f.soundLinkCount)
        return;
    // The links follow the 22-byte sound events. Each link takes 12 bytes, with the name index at
    // byte 0 and the key at byte 8.
    const uint8_t* links = s->m_chunk.Ptr() + f.sounds.offset + 22 * size_t(f.soundEventCount);
    // The links are sorted by key: the first with the key, then every one after it.
    uint32_t lo = 0, hi = f.soundLinkCount;
    // With keys 5, 9, 9, 12 and key 9, mid runs 2, 1, 0 and lo ends at 1, the first 9. A key above
    // all of them leaves lo at the link count, and nothing is added.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (MdlLoad32(links + 12 * size_t(mid) + 8) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < f.soundLinkCount && MdlLoad32(links + 12 * size_t(i) + 8) == key;
         ++i) {
        const uint32_t name = MdlLoad32(links + 12 * size_t(i));
        char16_t buffer[MODEL_PATH_CHARS];
        // A name index past the list, or a name too long for the buffer, skips this link only;
        // later links of the same key are still read.
        if (name >= s->m_soundNames.Count() ||
            MdlNameListGet(s->m_soundNames, name, buffer, MODEL_PATH_CHARS) >= MODEL_PATH_CHARS) {
            LogMsg(LOG_ERROR, u"Model %s: a sound link names no sound file", s->m_name);
            continue;
        }
        files->emplace_back(buffer);
    }
}
