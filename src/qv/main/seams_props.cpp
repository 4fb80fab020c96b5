/*
 * Connects the map's props to the model layer through two service tables. The bloat table reads a
 * model's collision file into outline vertices and a radius; the model table creates, places,
 * draws, queries and closes placed models. Props hold a model as a plain integer, which each
 * procedure casts back to a handle. Both tables have static storage, so the installed pointers
 * stay valid, and each is reset separately by installing null.
 */
#include "qv/main/seams_props.h"

#include "base/rtl/bytes.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/file.h"
#include "engine/gr/model.h"
#include "engine/gr/texturefile.h"
#include "engine/map/props/props.h"
#include "engine/model/mdlcollide.h"
#include "engine/model/mdlmodel.h"

namespace {

// The outline vertices (16-byte path points) and the radius of the first bound of kind 0, else
// of the last bound, of a model's collision data.
PropOutlineResult PropSeamReadOutline(const std::u16string& fileName,
                                      std::vector<PropOutlineVertex>* vertices, float* radius) {
    *radius = 0;
    // Only a name that is an archive reference is checked for existence, which lets a missing file
    // be told apart from a model without collision data. Any other name goes straight to the load.
    uint8_t stream = 0;
    if (const uint32_t fileId = ExtractArchiveFileId(fileName.c_str(), &stream)) {
        if (!FileHasDefaultArchive() || !ArchiveFileExists(nullptr, fileId, stream)) {
            LogMsg(LOG_ERROR, "Prop FileExists: %08x", fileId);
            return PROP_OUTLINE_MISSING_FILE;
        }
    }
    uint32_t error = 0;
    HFile file = ModelLoadCollisionData(fileName.c_str(), &error);
    if (!file)
        return PROP_OUTLINE_NONE;
    uint32_t classValue = 0, classFlags = 0;
    CArray<uint8_t> points, bounds;
    const bool read = ModelReadCollisionData(file, &classValue, &classFlags, &points, &bounds);
    // Closed before the result is tested, so a failed read does not leak the file.
    HandleClose(file);
    if (!read)
        return PROP_OUTLINE_NONE;
    // An incomplete record at the end is ignored: 40 bytes give vertices at offsets 0 and 16 and
    // leave the last 8 unread. Vertices are appended, so the caller's earlier entries stay.
    for (uint32_t at = 0; at + 16 <= points.Count(); at += 16) {
        const uint8_t* p = points.Ptr() + at;
        PropOutlineVertex v;
        v.pathMap = p[0];
        v.flags = p[1];
        v.pair = p[2];
        v.otherPathMap = p[3];
        v.x = ByteLoadLeF32(p + 4);
        v.y = ByteLoadLeF32(p + 8);
        v.z = ByteLoadLeF32(p + 12);
        vertices->push_back(v);
    }
    bool found = false;
    // The radius is stored before the kind is tested, which yields the fallback to the last bound.
    // Kinds 2, 0, 1 with radii 5, 7, 9 stop at 7; kinds 2, 1 with radii 5, 9 end at 9. With no
    // bounds it stays 0.
    for (uint32_t at = 0; !found && at + 16 <= bounds.Count(); at += 16) {
        *radius = ByteLoadLeF32(bounds.Ptr() + at + 4);
        found = ByteLoadLe32(bounds.Ptr() + at) == 0;
    }
    return PROP_OUTLINE_READ;
}

const PropBloatServices s_propBloatSeam = {PropSeamReadOutline};

// ---- Placed models ----

HModel PropSeamModel(uintptr_t h) {
    return static_cast<HModel>(reinterpret_cast<HANDLE>(h));
}

// The prop's model at its place: its texture name (an archive reference only: the name comes
// from the map file) as blit texture 3, create flag 0x40 for prop flag 0x08, the bounds of
// the first slot, and model flag 0x40 exempting it from fading. The prop's sequence, painter,
// visibility-mode effect, impostor distance and render mode have no data or call here yet.
uintptr_t PropSeamCreate(const Prop& prop, const std::u16string& fileName,
                         PropModelBounds* bounds) {
    // All six slots start null and only slot 3 is ever filled, so the clean-up loop has to skip
    // the empty ones.
    HGrTexture blit[6] = {};
    if (!prop.textureName.empty() && ExtractArchiveFileId(prop.textureName.c_str(), nullptr))
        blit[3] = GrTextureCreateFromFile(prop.textureName.c_str(), 0);
    HModel model =
        ModelCreate(fileName.c_str(), prop.position, (prop.flags & 0x08) ? 0x40 : 0, blit);
    // The local texture handles are closed whether or not the model was created, so this must stay
    // ahead of the early return.
    for (HGrTexture t : blit)
        if (t)
            HandleClose(t);
    // On failure the caller gets 0 and its bounds are not written.
    if (!model)
        return 0;
    ModelGetBounds(model, 0, &bounds->radius, &bounds->top, &bounds->bottom);
    bounds->noFade = (ModelGetFlags(model) & 0x40) != 0;
    ModelSetPositionAndUp(model, prop.position, prop.forward, prop.up);
    if (prop.scale != 1.0f)
        ModelSetScale(model, prop.scale);
    // The handle passes to the caller as an integer and has to be given back through
    // PropSeamClose.
    return reinterpret_cast<uintptr_t>(model);
}
void PropSeamClose(uintptr_t model) {
    HandleClose(reinterpret_cast<HANDLE>(model));
}
void PropSeamPrepare(uintptr_t model, float step, std::vector<uintptr_t>* grModels,
                     uint32_t flags) {
    // The render models are collected in a local list and then appended, so one vector can gather
    // those of several props.
    CArray<HGrModel> list;
    ModelPrepareRender(PropSeamModel(model), step, &list, flags);
    for (uint32_t i = 0; i < list.Count(); ++i)
        grModels->push_back(reinterpret_cast<uintptr_t>(list[i]));
}
bool PropSeamRay(uintptr_t model, const Coord3f& origin, const Coord3f& direction, float* distance,
                 uint32_t* layer) {
    return ModelIntersectRay(PropSeamModel(model), origin, direction, 0, distance, layer);
}
// Takes a renderer model, such as PropSeamPrepare hands out, not a placed model. Both are plain
// integers here, so the compiler cannot catch a mix-up.
bool PropSeamGrRay(uintptr_t grModel, const Coord3f& origin, const Coord3f& direction,
                   float* distance) {
    return GrModelIntersectRay(static_cast<HGrModel>(reinterpret_cast<HANDLE>(grModel)), origin,
                               direction, 0, distance, 0);
}
void PropSeamOpacity(uintptr_t model, uint32_t alpha) {
    ModelSetOpacity(PropSeamModel(model), alpha);
}
bool PropSeamHeight(uintptr_t model, const Coord3f& point, uint32_t layer, float limit,
                    float* height) {
    return ModelQueryHeight(PropSeamModel(model), point, layer, limit, height);
}
uint32_t PropSeamFlags(uintptr_t model) {
    return ModelGetFlags(PropSeamModel(model));
}

const PropModelServices s_propModelSeam = {PropSeamCreate, PropSeamClose, PropSeamPrepare,
                                           PropSeamRay,    PropSeamGrRay, PropSeamOpacity,
                                           PropSeamHeight, PropSeamFlags};

} // namespace

void InstallPropBloatServices() {
    PropsSetBloatServices(&s_propBloatSeam);
}
void InstallPropModelServices() {
    PropsSetModelServices(&s_propModelSeam);
}
void ResetPropModelServices() {
    PropsSetModelServices(nullptr);
}
const PropModelServices& PropModelSeam() {
    return s_propModelSeam;
}
const PropBloatServices& PropBloatSeam() {
    return s_propBloatSeam;
}
void ResetPropBloatServices() {
    PropsSetBloatServices(nullptr);
}
