/*
 * Loads a list of model files and reduces each to one render geoset, an index into a shared
 * texture list and a few flags. A first pass loads the geometry and drops files with no content; a
 * second checks that each model is simple enough, makes its geoset and finds or adds its texture.
 * The geometry is needed only during the call and is released at the end.
 */
#include "model/mdlcluster.h"

#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "gr/texturefile.h"
#include "model/mdlload.h"
#include "model/mdlmodel.h"

#include <memory>

namespace {

struct ClusterTexture {
    char16_t name[MODEL_PATH_CHARS];
    char16_t folder[MODEL_PATH_CHARS];
};

// Accepts one geoset with one material, layered or binary, whose stages all have
// texture-coordinate source 0. A layered material also needs at least one stage, no render flag
// other than 0x80, and a first stage with blend op 7 and no texture flag other than 0x40000.
bool ClusterIsSimple(const ModelGeometry* g) {
    const MdlGeometryFile& f = g->m_file;
    if (f.geosets.Count() != 1 || f.layered.Count() + f.binary.Count() != 1)
        return false;
    for (const MdlStage& st : f.stages)
        if (st.texCoordSource != 0)
            return false;
    if (f.layered.Count()) {
        const MdlLayeredMtl& m = f.layered[0];
        if (!m.stageCount || (m.renderFlags & ~0x80u))
            return false;
        const MdlStage& st = f.stages[m.firstStage];
        if ((st.texFlags & ~0x40000u) || st.blendOp != 7)
            return false;
    }
    return true;
}

} // namespace

void ModelCreateCluster(unsigned count, const char16_t* const* fileNames, HGrGeoset* geosets,
                        uint32_t* textureIndices, HGrTexture* textures, uint32_t* clusterFlags,
                        uint32_t* textureCount) {
    ASSERTMSG(count, "fileNameCount");
    ASSERTMSG(fileNames, "fileNames");
    ASSERTMSG(geosets, "geosets");
    ASSERTMSG(textureIndices, "textureIndices");
    ASSERTMSG(textures, "textures");
    ASSERTMSG(clusterFlags, "clusterFlags");
    ASSERTMSG(textureCount, "textureCount");
    // The slots start as null, and a null slot later means that this file gave no usable geometry.
    std::unique_ptr<ModelGeometry*[]> geoms(new ModelGeometry*[count]());
    for (unsigned i = 0; i < count; ++i) {
        // A file that cannot be opened is skipped before loading. The handle is not passed to the
        // loader, only held until it returns.
        HFile file = ModelOpenFile(fileNames[i], 1);
        if (!file)
            continue;
        ModelLoadFile(fileNames[i], &geoms[i], nullptr, nullptr);
        HandleClose(file);
        ModelGeometry* g = geoms[i];
        if (!g)
            continue;
        // Must be paired with a release: at once for an empty file, otherwise at the end of the
        // function.
        ModelAcquireData(g);
        const MdlGeometryFile& f = g->m_file;
        if (!f.geosets.Count() && !f.cloudCount && !f.clothCount && !f.lightningCount &&
            !f.streakSystemCount) {
            ModelReleaseData(g, true);
            geoms[i] = nullptr;
        }
    }
    std::unique_ptr<ClusterTexture[]> names(new ClusterTexture[count]);
    unsigned distinct = 0;
    for (unsigned i = 0; i < count; ++i) {
        ModelGeometry* g = geoms[i];
        if (!g) {
            geosets[i] = nullptr;
            textureIndices[i] = 0;
            continue;
        }
        if (!ClusterIsSimple(g)) {
            LogMsg(LOG_ERROR, u"Model: GetClusterInfo failed on '%s' %s", g->m_name,
                   u"(undefined)");
            textureIndices[i] = 0;
            continue;
        }
        // Only a notice; the model is still used.
        if (g->m_file.layered.Count() && !(g->m_file.layered[0].renderFlags & 0x80))
            LogMsg(LOG_INFO, u"ClusterModel '%s' doesn't use GR_MATERIAL_DISABLE_CULLING",
                   g->m_name);
        // Made before the texture lookup, so a model that fails here adds no texture.
        HGrGeoset geoset = ModelMakeRenderGeoset(g, 0, 0);
        if (!geoset) {
            LogMsg(LOG_ERROR, u"Model: GetClusterInfo failed on '%s' %s", g->m_name,
                   u"(geoset groups)");
            textureIndices[i] = 0;
            continue;
        }
        geosets[i] = geoset;
        ClusterTexture t = {};
        MdlNameListGet(g->m_textureNames, 0, t.name, MODEL_PATH_CHARS);
        // A relative texture name is tied to its model's folder, so equal names in different
        // folders stay separate textures. For other names the folder stays empty, and models
        // anywhere can share the texture.
        if (PathIsRelative(t.name) && !PathGetDir(t.folder, g->m_name, MODEL_PATH_CHARS))
            t.folder[0] = 0;
        unsigned index = 0;
        // Name and folder must both match, ignoring case. Models using textures A, B, A get
        // indices 0, 1, 0, and two textures are created.
        while (index < distinct && (StrCmpI(names[index].name, t.name) != 0 ||
                                    StrLen(names[index].folder) != StrLen(t.folder) ||
                                    StrCmpI(names[index].folder, t.folder) != 0))
            ++index;
        if (index == distinct) {
            names[distinct] = t;
            char16_t path[MODEL_PATH_CHARS];
            // Without a folder, or if the joined path fails, the bare name is used.
            if (!t.folder[0] || !PathJoin(path, t.folder, t.name, MODEL_PATH_CHARS))
                StrCopy(path, t.name, MODEL_PATH_CHARS);
            textures[distinct++] = GrTextureCreateFromFile(path, 2);
        }
        textureIndices[i] = index;
        uint32_t flags = 0;
        if (g->m_geometryFlags & MODEL_GEOMETRY_FLAG_FILE_0x1000)
            flags |= MODEL_CLUSTER_FLAG_FILE_0x1000;
        if (g->m_file.geosets[0].grFvf & 0x300)
            flags |= MODEL_CLUSTER_FLAG_VERTEX_EXTRA;
        clusterFlags[i] = flags;
    }
    *textureCount = distinct;
    // Clears the unused tail: with 3 files and 2 distinct textures, textures[2] becomes null.
    for (unsigned i = distinct; i < count; ++i)
        textures[i] = nullptr;
    for (unsigned i = 0; i < count; ++i)
        if (geoms[i]) {
            // Cluster geometry is not kept for models: it goes at once.
            ModelReleaseData(geoms[i], true);
        }
}
