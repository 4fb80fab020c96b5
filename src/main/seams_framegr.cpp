/*
 * Implements the frame system's renderer and device-cursor tables on top of the graphics layer.
 * Arguments are checked here first, and a refused call ends in null, false or no action, in many
 * cases with a log line. A FrameModel pointer really points to a FrameGrModel record: Wrap makes
 * it, Record checks it on the way back in, and the last ModelRelease frees it. Model placement
 * works through the renderer's current matrices: push, set, store in the model, pop, so the
 * caller's matrices come back unchanged.
 */
#include "main/seams_framegr.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "gr/devframe.h"
#include "gr/dynset.h"
#include "gr/grdevice.h"
#include "gr/geoset.h"
#include "gr/idmgr.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/prim.h"
#include "gr/render.h"
#include "gr/texjob.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "text/font.h"

#include <new>

namespace {

// ---- Frame models: one renderer model handle, counted by the frame system's references ----

constexpr uint32_t FRAME_GR_MODEL_TAG = HANDLE_KEY('f', 'g', 'm', 'd');
// Texture-transform slots a frame model may fill: a slot comes from a caller, and a large one
// would only grow the model's array with slots no material reads.
constexpr uint32_t FRAME_GR_TEXTURE_SLOTS = 8;
// Layers of an image list's page material, with room to spare.
constexpr unsigned FRAME_GR_MATERIAL_LAYERS = 8;

// The record behind the opaque FrameModel pointer. It owns one reference to the model handle and,
// for a dynamic model, one to the vertex set; both are closed when refs reaches 0.
struct FrameGrModel {
    // Record compares this with FRAME_GR_MODEL_TAG before another field is used; ModelRelease
    // zeroes it before the memory goes back.
    uint32_t tag;
    // Starts at 1, which belongs to whoever called the creating function.
    uint32_t refs;
    HGrModel handle;
    HGrDynaset dynaset; // the dynamic models' vertex set, filled in place; else null
};
// Records alive now: Wrap adds one, the last ModelRelease takes one off.
unsigned s_frameGrModels;

// The renderer sees vertices as raw memory described only by the FVF word, so struct and word must
// agree. An extra member or padding would shift each vertex after the first.
static_assert(sizeof(FrameModelVertex) == 5 * sizeof(float), "position and one uv pair");
constexpr uint32_t FRAME_GR_VERTEX_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
static_assert(sizeof(FrameDynasetVertex) == 6 * sizeof(float), "position, colour, one uv pair");
constexpr uint32_t FRAME_GR_DYNASET_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

// Takes over the caller's references to handle and dynaset instead of duplicating them, so the
// caller must not close them afterwards.
FrameModel* Wrap(HGrModel handle, HGrDynaset dynaset = nullptr) {
    auto* rec = new (MemAlloc(sizeof(FrameGrModel), 0, MEM_HERE))
        FrameGrModel{FRAME_GR_MODEL_TAG, 1, handle, dynaset};
    ++s_frameGrModels;
    return reinterpret_cast<FrameModel*>(rec);
}

// Null for none (a model that was never made is quietly nothing).
FrameGrModel* Record(FrameModel* model) {
    auto* rec = reinterpret_cast<FrameGrModel*>(model);
    if (!rec)
        return nullptr;
    if (rec->tag != FRAME_GR_MODEL_TAG) {
        LogMsg(LOG_ERROR, "Frame renderer: not a frame model (%p)", static_cast<void*>(model));
        return nullptr;
    }
    return rec;
}

// The handle is borrowed: the record still owns it, so it must not be closed by the caller.
// GrHandle gives out one that the receiver owns.
HGrModel Handle(FrameModel* model) {
    FrameGrModel* rec = Record(model);
    return rec ? rec->handle : nullptr;
}

void ModelAddRef(FrameModel* model) {
    if (FrameGrModel* rec = Record(model))
        ++rec->refs;
}

void ModelRelease(FrameModel* model) {
    FrameGrModel* rec = Record(model);
    if (!rec)
        return;
    // With two references the count drops to 1 and the model stays; the next release brings it to
    // 0 and goes on to the teardown.
    if (--rec->refs)
        return;
    HandleClose(rec->handle);
    if (rec->dynaset)
        HandleClose(rec->dynaset);
    rec->tag = 0;
    MemFree(rec);
    --s_frameGrModels;
}

// ---- Transforms ----

// Loads the 3 x 4 matrix (row by row) as the current matrix of a kind.
void LoadRows(uint32_t kind, const float matrix[12]) {
    // The multiply works on the matrix already loaded, so starting from identity makes the result
    // the given matrix alone. The three rows of four floats begin at elements 0, 4 and 8.
    GrTransformIdentity(kind);
    GrTransformMultiply(kind, matrix, matrix + 4, matrix + 8);
}

// Stores the world matrix that is current at the call, so callers set it first and pop only
// afterwards.
void StoreWorld(HGrModel handle) {
    GrModelSetWorldTransform(handle, 0);
}

// Gives a new model a known starting place, so that its position does not depend on the world
// matrix its creator happened to have loaded.
void IdentityWorld(HGrModel handle) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    StoreWorld(handle);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// The projection maps the viewport rect (UI units) onto the whole clip space and the view
// moves content coordinates to the screen; the device viewport then puts that clip space on
// the viewport's part of the screen. A viewport with no area (a frame clipped away) gets a
// unit rect so that the matrices stay finite; nothing of it is drawn.
void BindViewport(FrameModel* model, const Rect2f& viewport, Coord2f origin) {
    HGrModel handle = Handle(model);
    if (!handle)
        return;
    Rect2f view = viewport;
    // The test is negated so that an edge that is not a number also takes the unit rect. A rect of
    // (10, 20, 10, 50) has no width and becomes (10, 20, 11, 21).
    if (!(view.x1 > view.x0 && view.y1 > view.y0))
        view = Rect2f{view.x0, view.y0, view.x0 + 1, view.y0 + 1};
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, view, 2);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, Coord3f{origin.x, origin.y, 1});
    // The model picks up the projection and view that are current here, so this comes after both
    // are set and before either is popped.
    GrModelSetTransformRef(handle);
    GrTransformPop(GR_TRANSFORM_VIEW);
    GrTransformPop(GR_TRANSFORM_PROJECTION);
}

// Uses the whole screen as the viewport, so only screenPos shifts the content. On a screen of 1024
// x 768 the rect is (0, 0, 1024, 768).
void PlaceOnScreen(FrameModel* model, Coord2f screenPos) {
    const Coord2f screen = FrameGetScreenSize();
    BindViewport(model, Rect2f{0, 0, screen.x, screen.y}, screenPos);
}

// The offset replaces the model's earlier world matrix and does not add to it: after offsets of 5
// and then 3 along x, the model stands at 3.
void SetWorldTranslation(FrameModel* model, Coord3f offset) {
    HGrModel handle = Handle(model);
    if (!handle)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, offset);
    StoreWorld(handle);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

// Writes the same world matrix as SetWorldTranslation, so the later of the two calls wins.
void SetWorldMatrix(FrameModel* model, const float matrix[12]) {
    HGrModel handle = Handle(model);
    if (!handle || !matrix)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    LoadRows(GR_TRANSFORM_WORLD, matrix);
    StoreWorld(handle);
    GrTransformPop(GR_TRANSFORM_WORLD);
}

void SetTextureTransform(FrameModel* model, uint32_t slot, const float matrix[12]) {
    HGrModel handle = Handle(model);
    if (!handle || !matrix)
        return;
    // Slots 0 to 7 pass. The test comes before the push, so a refusal leaves the matrix stack
    // balanced.
    if (slot >= FRAME_GR_TEXTURE_SLOTS) {
        LogMsg(LOG_ERROR, "Frame renderer: texture transform slot %u refused", slot);
        return;
    }
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    LoadRows(GR_TRANSFORM_TEXTURE, matrix);
    GrModelSetTextureTransform(handle, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE);
}

// ---- Model state ----

void SetAlpha(FrameModel* model, uint32_t alpha) {
    // The clamp comes before the narrowing to 8 bits: 300 becomes 255, where a bare cast would
    // give 44.
    if (HGrModel handle = Handle(model))
        GrModelSetAlpha(handle, uint8_t(alpha > 255 ? 255 : alpha));
}

void Show(FrameModel* model, bool show) {
    if (HGrModel handle = Handle(model))
        GrModelShow(handle, show ? 1 : 0);
}

void SetColor(FrameModel* model, uint32_t color) {
    if (HGrModel handle = Handle(model))
        GrModelSetColor(handle, &color);
}

void SetMaterial(FrameModel* model, unsigned submodel, HANDLE material) {
    HGrModel handle = Handle(model);
    if (!handle)
        return;
    // The submodel count is read from the model itself, because a model wrapped by
    // FrameGrSeamModelOf was built elsewhere and need not have just one. With one submodel only
    // index 0 passes.
    if (!material || submodel >= IGrModelFromHandle(handle)->m_submodel.Count()) {
        LogMsg(LOG_ERROR, "Frame renderer: material %p for submodel %u refused",
               static_cast<void*>(material), submodel);
        return;
    }
    GrModelSetMaterial(handle, submodel, material);
}

// ---- Textures ----

bool FormatFits(uint32_t format) {
    // The range test runs first, so only formats below GR_FORMATS are classified; paletted ones
    // are then turned away.
    return format < GR_FORMATS && !(ImgFmtClassify(format) & IMG_FMT_PALETTED);
}

// The sides may differ, but each must be a power of two and at least 4: 4 x 256 passes, 2 x 64 and
// 100 x 64 do not.
bool DimsFit(unsigned width, unsigned height) {
    return width >= 4 && height >= 4 && MathIsPow2(width) && MathIsPow2(height);
}

// The frame system keeps its own bits and never hands them over; the back end's own bits are
// not a caller's to ask for.
constexpr uint32_t FRAME_GR_TEXTURE_FLAGS_DROPPED =
    GR_TEXTURE_TRANSFER_OWNERSHIP | DDI_TEXTURE_RENDER_TARGET | DDI_TEXTURE_TRANSFER_DEVICE;

HANDLE TextureCreate(uint32_t format, unsigned width, unsigned height, uint32_t flags,
                     const void* data) {
    if (!FormatFits(format) || !DimsFit(width, height)) {
        LogMsg(LOG_ERROR, "Frame renderer: texture of format %u, %u x %u refused", format, width,
               height);
        return nullptr;
    }
    // Unwanted bits are cleared, not refused: the texture is still made with the flags that
    // remain.
    flags &= ~FRAME_GR_TEXTURE_FLAGS_DROPPED;
    const Coord2u dims{width, height};
    if (!data)
        return GrTextureCreateEmpty(format, dims, 0, flags);
    // Copied by the renderer: one level, the rest made from it.
    uint8_t* level = static_cast<uint8_t*>(const_cast<void*>(data));
    // The renderer takes an array of level pointers; the address of this one pointer serves as an
    // array of one, which matches the count of 1.
    return GrTextureCreate(&level, format, dims, 1, flags);
}

CIGrIdObject* TextureObject(HANDLE texture) {
    return texture ? HandleGetObjectT<CIGrIdObject>(texture, GR_KEY_TEXTURE) : nullptr;
}

// A 2-D texture the renderer lets blits write into.
bool Writable(CIGrIdObject* texture) {
    if (DdiTextureGetType(texture->m_id) != DDI_TEXTURE_2D)
        return false;
    Coord2u dims;
    uint32_t levels, flags;
    DdiTextureGetUploadInfo(texture->m_id, &dims, &levels, &flags);
    // Only this bit of the upload info decides; the size and level count are fetched because the
    // same call fills them.
    return flags & GR_TEXTURE_ENABLE_MODIFICATION;
}

// The shared gate of TextureCopy and TextureBlt. Both sides must be 2-D textures, but only the
// destination has to allow modification. Objects are compared, not handles, so two handles to one
// texture are refused as well.
bool BltFits(HANDLE dst, HANDLE src) {
    CIGrIdObject* d = TextureObject(dst);
    CIGrIdObject* s = TextureObject(src);
    if (!d || !s || d == s || !Writable(d) || DdiTextureGetType(s->m_id) != DDI_TEXTURE_2D) {
        LogMsg(LOG_ERROR, "Frame renderer: texture blit %p <- %p refused", static_cast<void*>(dst),
               static_cast<void*>(src));
        return false;
    }
    return true;
}

bool TextureCopy(HANDLE dst, HANDLE src, uint32_t flags) {
    if (!BltFits(dst, src))
        return false;
    GrTextureCopy(dst, Coord2u{0, 0}, src, flags);
    return true;
}

bool TextureBlt(HANDLE dst, Coord2u dstPos, HANDLE src, const Rect2u& srcRect, uint32_t value,
                uint32_t flags) {
    if (!BltFits(dst, src))
        return false;
    GrTextureBlt(dst, dstPos, src, srcRect, value, flags);
    return true;
}

HANDLE TextureClone(HANDLE src) {
    if (!src) {
        LogMsg(LOG_ERROR, "Frame renderer: no texture to clone");
        return nullptr;
    }
    return GrTextureClone(src);
}

HANDLE TextureLoad(const char16_t* filename, uint32_t flags) {
    // Unlike the other refusals, an absent or empty name is not logged: it simply means no
    // texture.
    if (!filename || !*filename)
        return nullptr;
    return GrTextureCreateFromFile(filename, flags & ~FRAME_GR_TEXTURE_FLAGS_DROPPED);
}

HANDLE TextureSolid(uint32_t color) {
    return GrTextureCreateSolidColor(&color);
}

// Serves as the release of both textures and materials in the table, since each is a plain handle.
// Null is accepted, so the result of a refused creation can be passed in too.
void Close(HANDLE handle) {
    if (handle)
        HandleClose(handle);
}

// ---- Materials ----

// What the renderer would assert on: no layer, a missing texture, an operation it does not
// know (after the last plain load, one of the effects), a sort order past its groups, flags
// it refuses.
bool MaterialFits(unsigned count, const HANDLE* textures, const uint32_t* ops,
                  const uint32_t* flags, uint32_t sortOrder) {
    // The count is tested before the loops use it: with 0 layers, count - 1 would wrap round to
    // the largest unsigned value.
    if (!count || count > FRAME_GR_MATERIAL_LAYERS || !textures || !ops || !flags ||
        sortOrder >= GR_SORTS)
        return false;
    // Becomes the index of the last plain load above layer 0, or stays 0 if there is none. For
    // four layers with a load at 0 and 2 only, the search runs 3, 2 and stops with first = 2.
    unsigned first = 0;
    for (unsigned i = count - 1; i > 0; --i) {
        if (ops[i] == GR_TEXOP_LOAD) {
            first = i;
            break;
        }
    }
    for (unsigned i = 0; i < count; ++i) {
        if (!textures[i] || ops[i] >= GR_TEXOPS)
            return false;
        // Effects are accepted up to and including layer first and refused after it. With first =
        // 2, an effect at layer 1 passes and one at layer 3 does not.
        if (i > first && ops[i] >= GR_TEXOP_FIRST_EFFECT)
            return false;
    }
    // Flags are checked from layer first onwards only: with four layers and first = 2, that is two
    // entries starting at flags[2].
    return !IGrTexFlagsFault(count - first, flags + first);
}

HANDLE MaterialLayers(unsigned count, const HANDLE* textures, const uint32_t* ops,
                      const uint32_t* flags, uint32_t materialFlags, uint32_t sortOrder) {
    if (!MaterialFits(count, textures, ops, flags, sortOrder)) {
        LogMsg(LOG_ERROR, "Frame renderer: material of %u layers, sort order %u refused", count,
               sortOrder);
        return nullptr;
    }
    return GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr, materialFlags,
                            sortOrder);
}

// The addresses of the parameters serve as arrays of one, so a single-layer material goes through
// the same checks as a layered one.
HANDLE MaterialCreate(HANDLE texture, uint32_t textureOp, uint32_t flags, uint32_t materialFlags,
                      uint32_t sortOrder) {
    return MaterialLayers(1, &texture, &textureOp, &flags, materialFlags, sortOrder);
}

// ---- Models and drawing ----

bool GeometryFits(const FrameModelVertex* vertices, unsigned vertexCount, const uint16_t* indices,
                  unsigned indexCount) {
    // A 16-bit index reaches vertices 0 to 65535, hence the limit of 0x10000. Indices come in
    // threes, one triangle each: 6 pass, 7 do not.
    if (!vertices || !indices || !vertexCount || !indexCount || vertexCount > 0x10000 ||
        indexCount % 3)
        return false;
    for (unsigned i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

FrameModel* ModelCreate(const FrameModelVertex* vertices, unsigned vertexCount,
                        const uint16_t* indices, unsigned indexCount, HANDLE material,
                        uint32_t renderLayer, uint32_t debugId) {
    // Everything is checked before anything is created, so a refusal has nothing to undo. Layers
    // run from 0 to 31.
    if (!material || !GeometryFits(vertices, vertexCount, indices, indexCount) ||
        renderLayer >= 32) {
        LogMsg(LOG_ERROR,
               "Frame renderer: model of %u vertices, %u indices, material %p, layer %u refused",
               vertexCount, indexCount, static_cast<void*>(material), renderLayer);
        return nullptr;
    }
    HGrGeoset geoset =
        GrGeosetCreate(vertexCount, FRAME_GR_VERTEX_FVF, vertices, indexCount, indices, 0);
    if (!geoset) {
        LogMsg(LOG_ERROR, "Frame renderer: no geoset for a model of %u vertices", vertexCount);
        return nullptr;
    }
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Closed before the model is tested, so that success and failure both let go of this
    // reference. DynasetModelCreate keeps its vertex set instead, because SetDynaset fills it
    // later.
    HandleClose(geoset);
    if (!model) {
        LogMsg(LOG_ERROR, "Frame renderer: the renderer made no model");
        return nullptr;
    }
    GrModelSetDebugId(model, debugId);
    GrModelSetLayer(model, renderLayer);
    IdentityWorld(model);
    return Wrap(model);
}

// Makes a dynamic model that has no geometry yet; SetDynaset supplies it and may be called again
// to replace it.
FrameModel* DynasetModelCreate(HANDLE material, uint32_t renderLayer, uint32_t debugId) {
    if (!material || renderLayer >= 32) {
        LogMsg(LOG_ERROR, "Frame renderer: dynamic model of material %p, layer %u refused",
               static_cast<void*>(material), renderLayer);
        return nullptr;
    }
    HGrDynaset dynaset = GrDynasetCreate(FRAME_GR_DYNASET_FVF, 0);
    if (!dynaset) {
        LogMsg(LOG_ERROR, "Frame renderer: no vertex set for a dynamic model");
        return nullptr;
    }
    HGrModel model = GrModelCreate(1, &dynaset, &material, nullptr, nullptr);
    if (!model) {
        // No record exists yet to own the vertex set, so it has to be closed here; on success Wrap
        // takes it over.
        HandleClose(dynaset);
        LogMsg(LOG_ERROR, "Frame renderer: the renderer made no dynamic model");
        return nullptr;
    }
    GrModelSetDebugId(model, debugId);
    GrModelSetLayer(model, renderLayer);
    IdentityWorld(model);
    return Wrap(model, dynaset);
}

bool SetDynaset(FrameModel* model, const FrameDynasetVertex* vertices, unsigned vertexCount,
                const uint16_t* indices, unsigned indexCount, Coord3f min, Coord3f max) {
    FrameGrModel* rec = Record(model);
    // Models from ModelCreate, FrameGrSeamBuildText and FrameGrSeamModelOf have no vertex set and
    // are refused here, as is null.
    if (!rec || !rec->dynaset) {
        LogMsg(LOG_ERROR, "Frame renderer: %p is not a dynamic model", static_cast<void*>(model));
        return false;
    }
    // Checked before the first lock, so refused geometry leaves the previous fill in place.
    if (!FrameDynasetGeometryFits(vertices, vertexCount, indices, indexCount)) {
        LogMsg(LOG_ERROR, "Frame renderer: dynamic geometry of %u vertices, %u indices refused",
               vertexCount, indexCount);
        return false;
    }
    // Every lock is unlocked, empty or not, or the next fill's lock fails.
    void* v = GrDynasetLockVertices(rec->dynaset, vertexCount);
    // An empty fill is allowed: it locks and unlocks with a count of 0 and skips the copy.
    if (vertexCount)
        MemCopy(v, vertices, size_t(vertexCount) * sizeof(FrameDynasetVertex));
    // The bounds are the caller's and are passed on as given; they are not worked out from the
    // vertices.
    GrDynasetUnlockVertices(rec->dynaset, min, max);
    uint16_t* i = GrDynasetLockIndices(rec->dynaset, indexCount);
    if (indexCount)
        MemCopy(i, indices, size_t(indexCount) * sizeof(uint16_t));
    GrDynasetUnlockIndices(rec->dynaset);
    return true;
}

// Returns a duplicate that the caller must close; it is separate from the handle that ModelRelease
// closes.
HANDLE GrHandle(FrameModel* model) {
    HGrModel handle = Handle(model);
    return handle ? HandleDuplicate(handle) : nullptr;
}

void RenderModels(HANDLE device, FrameModel* const* models, unsigned count, uint32_t flags) {
    if (!models || !count || !GrDeviceIsCreated())
        return;
    // Called for every UI draw of a frame: the list is kept from call to call rather than
    // allocated each time (the renderer only queues the handles; it never calls back here).
    static thread_local CArray<HGrModel> t_handles;
    // The list still holds the handles of the previous call, and those models may have been
    // released since.
    t_handles.Clear();
    // Null and foreign entries are skipped and the rest keep their order: of three models with a
    // null in the middle, the first and third are drawn.
    for (unsigned i = 0; i < count; ++i)
        if (HGrModel handle = Handle(models[i]))
            t_handles.Add(handle);
    if (t_handles.Count())
        GrDeviceRenderModels(device, t_handles.Count(), t_handles.Ptr(), flags);
}

// ---- The device ----

void SetPerspective(float fov, float zFar, float aspect, uint32_t type) {
    // The comparisons are negated so that a value that is not a number is refused along with zero
    // and negative ones.
    if (!(fov > 0) || !(zFar > 0) || !(aspect > 0) || type > GR_PERSPECTIVE_VERTICAL) {
        LogMsg(LOG_ERROR, "Frame renderer: perspective refused");
        return;
    }
    // There is no push or pop here, unlike in the model functions: the new projection is meant to
    // stay current after the return.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, zFar, aspect, type);
}

// The frame asks for a field of view measured on a 4:3 screen; the renderer measures it the
// way the perspective type says, so it passes unchanged.
float CalcPerspective(float fov, float) {
    return fov;
}

// The single place that decides whether there is a device; the mode functions below turn its null
// into false, 0 or no action.
HANDLE Device() {
    return GrDeviceIsCreated() ? EventGrGetDevice() : nullptr;
}

bool DisplayMode(Coord2u* size) {
    HANDLE device = Device();
    if (!device || !size)
        return false;
    // Asks for the mode now in use, whereas GetModeMetric and SetModeMetric address mode 0.
    const uint32_t mode = GrDeviceGetMode(device);
    size->x = GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH);
    size->y = GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT);
    // A zero side counts as failure, but size has been written by then, so callers must go by the
    // result.
    return size->x && size->y;
}

// A result of 0 also means no device or an unknown index, so it cannot be told apart from a metric
// that is 0.
uint32_t GetModeMetric(unsigned index) {
    HANDLE device = Device();
    return device && index < GR_METRICS ? GrDeviceGetModeMetric(device, 0, index) : 0;
}

void SetModeMetric(unsigned index, uint32_t value) {
    if (HANDLE device = Device(); device && index < GR_METRICS)
        GrDeviceSetModeMetric(device, 0, index, value);
}

bool Validate(HANDLE device) {
    return device && GrDeviceValidate(device);
}

void Clear(HANDLE device, uint32_t flags, uint32_t color) {
    if (device)
        GrDeviceClear(device, flags, &color);
}

void EndFrame(HANDLE device) {
    if (device)
        GrDeviceEndFrame(device);
}

void SetViewport(HANDLE device, const Rect2f& r) {
    if (!device)
        return;
    // Edges are fractions from 0 to 1: (0.5, 0, 1, 1) is the right half. An empty rect passes,
    // since equal edges are allowed; an edge that is not a number fails its comparison and is
    // refused.
    if (!(r.x0 >= 0 && r.y0 >= 0 && r.x1 >= r.x0 && r.y1 >= r.y0 && r.x1 <= 1 && r.y1 <= 1)) {
        LogMsg(LOG_ERROR, "Frame renderer: viewport (%f, %f, %f, %f) refused", double(r.x0),
               double(r.y0), double(r.x1), double(r.y1));
        return;
    }
    GrDeviceSetViewport(device, r);
}

// ---- The device cursor ----

uint32_t QueryDisplay(HANDLE device) {
    // Without a device the choice of interface is left to the renderer, so the question can be
    // asked before one exists.
    const int32_t face = device ? GrDeviceGetInterface(device) : GR_INTERFACE_CHOOSE;
    uint32_t flags = 0;
    // A failed query answers 0, the same as a display with no flags set.
    return GrDeviceQueryDisplay(face, 0, 0, nullptr, &flags, nullptr) ? flags : 0;
}

void SetCursor(HANDLE device, HANDLE texture, Coord2u hot) {
    if (!device)
        return;
    // The coordinates are unsigned, so a negative spot converted by a caller arrives as a huge
    // number and is refused here too. A null texture is passed on.
    if (hot.x >= GR_CURSOR_DIM || hot.y >= GR_CURSOR_DIM) {
        LogMsg(LOG_ERROR, "Frame renderer: cursor hot spot (%u, %u) refused", hot.x, hot.y);
        return;
    }
    GrDeviceSetCursor(device, texture, Coord2i{int32_t(hot.x), int32_t(hot.y)});
}

// Entries must keep the declaration order of FrameRendererProcs; one that is left out would be
// null.
constexpr FrameRendererProcs s_renderer = {
    .grDeviceValidate = Validate,
    .grSetPerspective = SetPerspective,
    .grCalcPerspective = CalcPerspective,
    .grDisplayMode = DisplayMode,
    .grGetModeMetric = GetModeMetric,
    .grSetModeMetric = SetModeMetric,
    .grClear = Clear,
    .grEndFrame = EndFrame,
    .grSetViewport = SetViewport,
    .grTextureCreate = TextureCreate,
    .grTextureCopy = TextureCopy,
    .grTextureClone = TextureClone,
    .grTextureLoad = TextureLoad,
    .grTextureCreateSolid = TextureSolid,
    .grTextureRelease = Close,
    .grTextureBlt = TextureBlt,
    .grMaterialCreate = MaterialCreate,
    .grMaterialCreateLayers = MaterialLayers,
    .grMaterialRelease = Close,
    .grModelCreate = ModelCreate,
    .modelAddRef = ModelAddRef,
    .modelRelease = ModelRelease,
    .modelSetMaterial = SetMaterial,
    .modelSetWorldTranslation = SetWorldTranslation,
    .modelPlaceOnScreen = PlaceOnScreen,
    .modelSetAlpha = SetAlpha,
    .modelShow = Show,
    .modelBindViewport = BindViewport,
    .grRenderModels = RenderModels,
    .modelSetColor = SetColor,
    .modelSetTextureTransform = SetTextureTransform,
    .modelSetWorldMatrix = SetWorldMatrix,
    .grDynasetModelCreate = DynasetModelCreate,
    .modelSetDynaset = SetDynaset,
    .modelGrHandle = GrHandle,
};

constexpr FrameDeviceCursorProcs s_cursor = {
    .grDeviceQueryDisplay = QueryDisplay,
    .grDeviceSetCursor = SetCursor,
};

} // namespace

// The table is constant and lives as long as the program, so the pointer may be kept and must not
// be freed.
const FrameRendererProcs* FrameGrSeamRenderer() {
    return &s_renderer;
}

const FrameDeviceCursorProcs* FrameGrSeamDeviceCursor() {
    return &s_cursor;
}

FrameModel* FrameGrSeamBuildText(HANDLE font, const char16_t* text, uint32_t chars, float height,
                                 Coord3f origin, const Rect2f& rect, uint32_t color,
                                 uint32_t fontFlags) {
    // The height test is negated so that a value that is not a number is refused as well.
    if (!font || !text || !(height > 0)) {
        LogMsg(LOG_ERROR, "Frame renderer: text model refused (font %p, height %f)",
               static_cast<void*>(font), double(height));
        return nullptr;
    }
    const float position[3] = {origin.x, origin.y, origin.z};
    const float clip[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    HANDLE model = GrFontBuildModel(font, text, chars, height, position, clip, color, fontFlags);
    // Wrap takes over the new model's handle. The model gets no layer, debug id or identity world
    // matrix here, unlike one from ModelCreate. A null from the font code is passed on without a
    // log line.
    return model ? Wrap(model) : nullptr;
}

// The record gets a duplicate, so its last release closes only that one; the caller still owns
// grModel and closes it separately.
FrameModel* FrameGrSeamModelOf(HANDLE grModel) {
    HANDLE second = grModel ? HandleDuplicate(grModel) : nullptr;
    return second ? Wrap(second) : nullptr;
}

// Counts records, not renderer models: wrapping one renderer model twice adds 2.
unsigned FrameGrSeamModelCount() {
    return s_frameGrModels;
}
