// The calls that the frame core makes into the event layer and the frame parts built in other
// files (focus, mouse, non-client, content, text, forms, anchors, fonts): one mutable record
// with neutral defaults (the event layer's and the frame API's own are real), so that tests
// drive the core directly and FrameSystemInstall wires the parts. The calls up into the
// renderer, the device cursor and the text layer are separate families below.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct Frame;
struct EventMousePayload;
struct FrameModel; // a model of the model part; reference counted by it
// A vertex of a frame model: position and one texture coordinate pair.
struct FrameModelVertex {
    float x, y, z;
    float u, v;
};
// A vertex of a dynamic frame model: position, colour (0xAARRGGBB) and one texture
// coordinate pair.
struct FrameDynasetVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// 16-bit indices reach this many vertices; six indices a vertex leave room for any mesh.
constexpr unsigned FRAME_DYNASET_MAX_VERTICES = 0x10000;
constexpr unsigned FRAME_DYNASET_MAX_INDICES = 6 * FRAME_DYNASET_MAX_VERTICES;
template <class T> class CArray;
using FrameProc = int (*)(const struct FrameMsgHdr* hdr, void* param1, void* param2);

// The parts of a frame record that other modules own, in the order they are told of state
// changes and torn down.
enum FramePart : unsigned {
    FRAME_PART_CACHE,
    FRAME_PART_CONTENT,
    FRAME_PART_CURSOR,
    FRAME_PART_KEY,
    FRAME_PART_MOUSE,
    FRAME_PART_TEXT,
    FRAME_PART_TOOLTIP,
    FRAME_PART_NONCLIENT,
    FRAME_PARTS
};

struct FramePartHooks {
    // The class stack was built (content, key and mouse are called, in that order).
    void (*onClasses)(Frame* frame);
    // The state word changed: its new value and the changed bits.
    void (*onState)(Frame* frame, uint32_t state, uint32_t changed);
    // The frame is being torn down.
    void (*teardown)(Frame* frame);
};

struct FrameSeams {
    FramePartHooks parts[FRAME_PARTS];

    // Event layer. The defaults act on the calling thread's event context (FrameOnEvent at
    // priority 0, the window size, playback, the shutdown callback) and do nothing outside one.
    void (*registerHandler)(uint32_t eventId); // a frame-system handler, priority 0
    bool (*getDisplaySize)(Coord2u* pixels);   // false when no display size is known
    bool (*isPlayback)();
    void (*preparePlaybackCapture)(HANDLE device); // the device FrameInit was given
    void (*setShutdownCallback)(void (*proc)());

    // Render cache: the draw list must be built again.
    void (*markRenderListDirty)();

    // Content part: the layout's rect events (0 client size, 1 moved, 2 outer size, 3 same).
    void (*contentOnLayout)(Frame* frame, unsigned event);

    // Forms: the frame's control line. Each returns false when the frame has no form.
    bool (*formSize)(Frame* frame, Coord2f parentSize, Coord2f* size);
    bool (*formPlace)(Frame* frame, Coord2f parentTopLeft, Coord2f parentSize, Coord2f size,
                      Coord2f* pos);
    bool (*formDefSize)(Frame* frame, Coord2f* size);
    bool (*formMinSize)(Frame* frame, Coord2u* size);

    // Layout by anchors: lay out the anchored children; their extent (size holds the available
    // client size on entry; false when the frame has no anchors).
    void (*layoutAnchoredChildren)(Frame* frame, Coord2f clientSize);
    bool (*anchoredExtent)(Frame* frame, Coord2f* size);

    // Fonts: the font scale factor of the current UI size.
    float (*fontScale)();

    // Render cache: the frames drawn this tick, bottom first.
    void (*collectDrawOrder)(CArray<Frame*>* frames);

    // Non-client area: clear the frame's highlighted elements; a mouse press (34), move (42)
    // or release (44) for the frame's non-client area with the element under the mouse.
    void (*nonclientClear)(Frame* frame);
    void (*nonclientMouse)(Frame* frame, uint32_t msgId, const EventMousePayload* record,
                           int element);

    // Frame API: turn the frame system's own mouse capture off (default: the real one).
    void (*mouseCaptureOff)();

    // Cursors: the mouse moved; take the cursor of the hover frame (or none); a drag ended.
    void (*cursorSetPos)(const EventMousePayload* record);
    void (*cursorFromFrame)(Frame* frame);
    void (*cursorUpdate)();

    // Tooltips: the frame under the mouse, or null.
    void (*tooltipUnderMouse)(Frame* frame);

    // Event layer: the frame system's handlers leave the calling thread's context.
    void (*unregisterHandler)(uint32_t eventId);

    // Render cache: draw the frame tree.
    void (*drawTree)(float elapsed);
    // Screen capture: write a playback screenshot when capturing is on.
    void (*captureFrame)();

    // Fonts: take a language, release the fonts for reloading, take a size step; the line
    // height of a text style's font.
    void (*fontSetLanguage)(uint32_t language);
    void (*fontCacheRelease)();
    void (*fontSetStep)(int step);
    float (*textStyleHeight)(uint32_t style);
    // Text: the models of a text in a text style and a colour (alpha 0: the style's own;
    // models null: measure only). False when nothing can be built; extent receives the rect
    // the text takes.
    bool (*textBuild)(uint32_t style, const char16_t* text, const Rect2f& rect, uint32_t flags,
                      uint32_t color, CArray<FrameModel*>* models, Rect2f* extent);

    // Models: a quad with a material over a texture rect (null material: a flat colour);
    // a model of the part imgPos .. imgPos + imgDims of an art file with its texture operation
    // and flags, the whole art as a 3 x 3 grid when insets are given; the cache.
    FrameModel* (*modelQuad)(const Rect2f& rect, HANDLE material, Coord2f uvOrigin, Coord2f uvSize,
                             uint32_t color);
    FrameModel* (*modelArt)(const Rect2f& rect, const char16_t* artFilename, Coord2u artDims,
                            Coord2u imgPos, Coord2u imgDims, uint32_t texOp, uint32_t texFlags,
                            const Rect2f* insets);
    void (*modelCacheClear)();

    // Content layers: put models on a layer (the layer adds its own references); mark layers
    // for rebuilding; opacity and fades; advance the fades.
    void (*contentAddModels)(Frame* frame, unsigned layer, unsigned count,
                             FrameModel* const* models);
    void (*contentInvalidate)(Frame* frame, uint32_t mask);
    void (*contentFade)(Frame* frame, float source, float target, float seconds, uint32_t flag);
    void (*contentSetOpacity)(Frame* frame, float opacity);
    float (*contentGetOpacity)(Frame* frame);
    void (*contentAdvance)(float elapsed);

    // Image lists: the material and texture rect of one image (null when there is none).
    HANDLE (*imageListGetImage)(HANDLE imgList, uint32_t image, Coord2f* texDims, Coord2f* texPos);

    // Cursors.
    void (*cursorSetTexture)(Frame* frame, HANDLE texture);
    void (*cursorSetFile)(Frame* frame, const char16_t* filename, const Coord2i* hotspot);
    void (*cursorSetSys)(Frame* frame, uint32_t cursor);
    void (*cursorSetSysArt)(uint32_t cursor, const char16_t* filename, Coord2i hotspot);
    void (*cursorClear)(Frame* frame);
    void (*cursorShow)(uint32_t show);
    void (*cursorAdvance)(float elapsed);
    void (*cursorDraw)(float elapsed);
    void (*cursorRefresh)();

    // Tooltips.
    void (*tooltipSet)(Frame* frame, uint32_t flags, FrameProc proc, const void* createParam,
                       uint32_t createBytes);
    void (*tooltipSetPlacement)(Frame* frame, uint32_t flags, uint32_t value, Coord2f offset);
    void (*tooltipClear)(Frame* frame);
    bool (*tooltipHas)(Frame* frame);
    void (*tooltipRemove)();

    // Forms.
    bool (*formLoadFile)(const char16_t* filename);
    void (*formApply)(Frame* frame, const char16_t* formName);
    void (*formCreate)(Frame* frame, const char16_t* formName, const uint32_t defSize[2],
                       uint32_t controlCount, const void* controls);

    // Layout by anchors.
    void (*addAnchor)(Frame* frame, uint32_t code, uint32_t flags, uint32_t relCode);

    // Non-client area: the coded title and hotkey label; their decoded texts; the texts
    // refreshed for a new language.
    void (*nonclientSetTitle)(Frame* frame, const char16_t* encoded);
    void (*nonclientSetHotkeyLabel)(Frame* frame, const char16_t* encoded);
    const char16_t* (*nonclientGetTitle)(Frame* frame);
    const char16_t* (*nonclientGetHotkeyLabel)(Frame* frame);
    void (*nonclientRefreshTexts)();
    // Non-client area: the frame selects a system cursor while the mouse is over its borders.
    void (*cursorSetSystem)(uint32_t cursor);

    // Cursors: the part's start with each frame record (the root first).
    void (*cursorInit)(Frame* frame);

    // Render cache: the part's start with each frame record; the command list must be built
    // again (a content layer changed).
    void (*cacheInit)(Frame* frame);
    void (*cacheDropCommands)();
};

// ---- Upward calls: the renderer, the device cursor, fonts and text ----
// Each family is one const record installed by the program's assembly (tests install their
// own). Its null implementation fails every call (false, null, zero, nothing done) and logs
// once; ...Install(nullptr) puts it back.

// The renderer: the device, textures, materials, models and dynamic models.
// Installed by the assembly (`main/assembly.cpp`; the record in `main/seams_framegr.cpp`); tests
// install their own. The default, `s_nullRenderer` in `frame_seams.cpp`, fails each call and logs
// once.
struct FrameRendererProcs {
    // The device FrameInit was given is usable; the projection; the perspective's field of view.
    bool (*grDeviceValidate)(HANDLE device);
    void (*grSetPerspective)(float fov, float zFar, float aspect, uint32_t type);
    float (*grCalcPerspective)(float fov, float aspect);
    // The current display mode (false when none is known); the display's mode metrics; a
    // clear of the back buffer; the end of the device frame; the device's viewport, normalised
    // to the screen.
    bool (*grDisplayMode)(Coord2u* size);
    uint32_t (*grGetModeMetric)(unsigned index);
    void (*grSetModeMetric)(unsigned index, uint32_t value);
    void (*grClear)(HANDLE device, uint32_t flags, uint32_t color);
    void (*grEndFrame)(HANDLE device);
    void (*grSetViewport)(HANDLE device, const Rect2f& normalized);
    // Textures from data, copied, cloned, loaded from a file (null when it cannot be), of one
    // colour, released; a blit of a source rect onto a texture.
    HANDLE(*grTextureCreate)
    (uint32_t format, unsigned width, unsigned height, uint32_t flags, const void* data);
    bool (*grTextureCopy)(HANDLE dst, HANDLE src, uint32_t flags);
    HANDLE (*grTextureClone)(HANDLE src);
    HANDLE (*grTextureLoad)(const char16_t* filename, uint32_t flags);
    HANDLE (*grTextureCreateSolid)(uint32_t color);
    void (*grTextureRelease)(HANDLE texture);
    bool (*grTextureBlt)(HANDLE dst, Coord2u dstPos, HANDLE src, const Rect2u& srcRect,
                         uint32_t value, uint32_t flags);
    // A one-layer material over a texture; a material with one texture layer per texture
    // given; a release.
    HANDLE(*grMaterialCreate)
    (HANDLE texture, uint32_t textureOp, uint32_t flags, uint32_t materialFlags,
     uint32_t sortOrder);
    HANDLE(*grMaterialCreateLayers)
    (unsigned count, const HANDLE* textures, const uint32_t* ops, const uint32_t* flags,
     uint32_t materialFlags, uint32_t sortOrder);
    void (*grMaterialRelease)(HANDLE material);
    // A model of one submodel over a triangle list (the model keeps its own reference to the
    // material), on a render layer with a debug id and an identity world transform; null when
    // it cannot be made.
    FrameModel* (*grModelCreate)(const FrameModelVertex* vertices, unsigned vertexCount,
                                 const uint16_t* indices, unsigned indexCount, HANDLE material,
                                 uint32_t renderLayer, uint32_t debugId);
    // Model references; a submodel's material; the world translation; the place on the
    // screen (UI units); alpha (0-255); shown or hidden; bound to a viewport transform (the
    // viewport rect in UI units; the view translated by origin); drawing.
    void (*modelAddRef)(FrameModel* model);
    void (*modelRelease)(FrameModel* model);
    void (*modelSetMaterial)(FrameModel* model, unsigned submodel, HANDLE material);
    void (*modelSetWorldTranslation)(FrameModel* model, Coord3f offset);
    void (*modelPlaceOnScreen)(FrameModel* model, Coord2f screenPos);
    void (*modelSetAlpha)(FrameModel* model, uint32_t alpha);
    void (*modelShow)(FrameModel* model, bool show);
    void (*modelBindViewport)(FrameModel* model, const Rect2f& viewport, Coord2f origin);
    void (*grRenderModels)(HANDLE device, FrameModel* const* models, unsigned count,
                           uint32_t flags);
    // The colour (0xAARRGGBB) every vertex of the model is tinted with.
    void (*modelSetColor)(FrameModel* model, uint32_t color);
    // A texture-transform slot of the model: a 3 x 4 matrix, row by row.
    void (*modelSetTextureTransform)(FrameModel* model, uint32_t slot, const float matrix[12]);
    // The model's world transform: a 3 x 4 matrix, row by row.
    void (*modelSetWorldMatrix)(FrameModel* model, const float matrix[12]);
    // A model of one submodel over a dynamic vertex set (FrameDynasetVertex, 16-bit indices),
    // empty until filled, on a render layer with a debug id and an identity world transform;
    // null when it cannot be made. Its geometry changes in place: refilling it needs no content
    // rebuild, the next render draws the latest fill.
    FrameModel* (*grDynasetModelCreate)(HANDLE material, uint32_t renderLayer, uint32_t debugId);
    // Replaces the dynamic model's geometry with a copy of the one given, bounded by min..max.
    // False, with nothing changed, when the model has no dynamic set or the geometry does not
    // fit (FrameDynasetGeometryFits).
    bool (*modelSetDynaset)(FrameModel* model, const FrameDynasetVertex* vertices,
                            unsigned vertexCount, const uint16_t* indices, unsigned indexCount,
                            Coord3f min, Coord3f max);
    // The renderer model behind a frame model, for a control that places and draws it in its
    // own scene: a second handle the caller closes; null when there is none.
    HANDLE (*modelGrHandle)(FrameModel* model);
};

// Whether a fill of a dynamic frame model fits: nothing at all, or up to
// FRAME_DYNASET_MAX_VERTICES vertices with whole triangles of up to FRAME_DYNASET_MAX_INDICES
// indices. Callers size their fills with it; the renderer refuses what does not fit.
bool FrameDynasetFits(unsigned vertexCount, unsigned indexCount);
// The same, and the arrays are there and every index lies within the vertices.
bool FrameDynasetGeometryFits(const FrameDynasetVertex* vertices, unsigned vertexCount,
                              const uint16_t* indices, unsigned indexCount);

// The device cursor: the display's flags (FRAME_DISPLAY_...); the device cursor (null
// texture: none).
// Installed by the assembly (`main/assembly.cpp`; the record in `main/seams_framegr.cpp`); tests
// install their own. The default, `s_nullCursor` in `frame_seams.cpp`, fails each call and logs
// once.
struct FrameDeviceCursorProcs {
    uint32_t (*grDeviceQueryDisplay)(HANDLE device);
    void (*grDeviceSetCursor)(HANDLE device, HANDLE texture, Coord2u hot);
};

// Fonts and text.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `s_nullFontText` in `frame_seams.cpp`, fails each call and logs once.
struct FrameFontTextProcs {
    // The default font; a font of the given extents; a character range [first, last] served
    // by a font file; a font's metrics (metric 1 is its height in pixels).
    HANDLE (*grFontCreateDefault)();
    HANDLE (*grFontCreate)(uint32_t flags, Coord2u extents);
    void (*grFontSetCharRange)(HANDLE font, uint32_t first, uint32_t last,
                               const char16_t* filename);
    void (*grFontGetMetrics)(HANDLE font, uint32_t metrics[4]);
    // How many of count characters fit in maxWidth UI units and their width; a model of one
    // line of text at an origin.
    void (*grFontMeasureText)(HANDLE font, const char16_t* text, uint32_t count, float maxWidth,
                              uint32_t* chars, float* width);
    FrameModel* (*grFontBuildText)(HANDLE font, const char16_t* text, uint32_t chars, float height,
                                   Coord3f origin, const Rect2f& rect, uint32_t color,
                                   uint32_t fontFlags);
    // Decode a coded text; done runs later (or at once) with param and the display text. A
    // cancel drops the pending decodes of that procedure and param.
    void (*textDecode)(const char16_t* coded, void (*done)(uintptr_t param, const char16_t* text),
                       uintptr_t param);
    void (*textCancelDecodes)(void (*done)(uintptr_t param, const char16_t* text), uintptr_t param);
};

void FrameRendererInstall(const FrameRendererProcs* procs);
void FrameDeviceCursorInstall(const FrameDeviceCursorProcs* procs);
void FrameFontTextInstall(const FrameFontTextProcs* procs);
const FrameRendererProcs& FrameRendererGet();
const FrameDeviceCursorProcs& FrameDeviceCursorGet();
const FrameFontTextProcs& FrameFontTextGet();

// The checking stand-ins, for headless runs and tests: host textures, a device that logs what
// it is asked (FrameGrLogGet), fonts whose characters are their extents wide, texts shown as
// they are coded. The assembly builds its records on them for what the renderer lacks.
const FrameRendererProcs* FrameHostRenderer();
const FrameDeviceCursorProcs* FrameHostDeviceCursor();
const FrameFontTextProcs* FrameHostFontText();

// The installed part wiring; changes take effect at the next call.
FrameSeams& FrameSeamsGet();
// Puts the part wiring back to its defaults and every upward family to its null
// implementation.
void FrameSeamsReset();
// The same, then the checking stand-ins in every upward family (tests, headless runs).
void FrameSeamsResetHost();

// What the default renderer seams were asked, for tests and headless runs.
struct FrameGrLog {
    unsigned validateCalls;
    HANDLE lastValidated;
    bool validateResult; // what the default validation answers
    unsigned perspectiveCalls;
    float lastFov, lastZFar, lastAspect;
    uint32_t lastType;
    unsigned renderListDirty;
    unsigned clears;
    uint32_t lastClearFlags, lastClearColor;
    unsigned endFrames;
    uint32_t modeMetric[8];
    // Cursors: device cursor sets, materials alive, the software model's last transforms and
    // draws.
    unsigned cursorSets;
    HANDLE lastCursorTexture;
    Coord2u lastCursorHot;
    int materials;
    unsigned lastMaterialLayers;
    Coord3f lastWorldTranslation;
    Coord2f lastScreenPos;
    unsigned modelDraws;
    unsigned drawCalls; // grRenderModels calls
    unsigned viewports;
    int fonts; // fonts alive
    // Dynamic models made; fills taken and refused; the geometry and bounds of the last fill
    // taken (its first vertices and indices).
    unsigned dynasetModels, dynasetFills, dynasetRefusals;
    unsigned lastDynasetVertexCount, lastDynasetIndexCount;
    FrameDynasetVertex lastDynasetVertices[16];
    uint16_t lastDynasetIndices[24];
    Coord3f lastDynasetMin, lastDynasetMax;
    // The geometry of the last model made.
    unsigned lastVertexCount, lastIndexCount;
    float lastVertices[16][5]; // x, y, z, u, v
    uint16_t lastIndices[54];
    uint32_t lastRenderLayer, lastDebugId;
    HANDLE lastModelMaterial;
    unsigned charRanges;
    Rect2f lastViewport;
    unsigned modelColorSets;
    uint32_t lastModelColor;
    unsigned textureTransforms;
    uint32_t lastTransformSlot;
    unsigned worldMatrices;
    float lastWorldMatrix[12];
    float lastTransform[12];
};
FrameGrLog& FrameGrLogGet();
