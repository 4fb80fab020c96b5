// Model views: CtlDragModel shows a renderer model its owner built as a frame's content (the
// picture that follows the cursor while something is dragged); Ctl3dModel loads a model file
// and renders it, animated, through its own camera and one directional light.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

struct FrameModel;
template <class T> class CArray;

enum : uint32_t {
    CTL_DRAGMODEL_MSG_SET_MODEL = 70,
};

enum : uint32_t {
    CTL_3DMODEL_MSG_SET_EYE = 70,
    CTL_3DMODEL_MSG_SET_LIGHT = 71,
    CTL_3DMODEL_MSG_LOAD = 73,
    CTL_3DMODEL_MSG_PLAY_SEQUENCE = 74,
    CTL_3DMODEL_MSG_SET_TARGET = 75,
};

// p1 of CTL_3DMODEL_MSG_SET_LIGHT. Colours are three bytes in the low bytes of a word.
struct Ctl3dModelLight {
    uint32_t secondColor;
    float secondIntensity;
    float direction[3];
    uint32_t color;
    float intensity;
};
static_assert(sizeof(Ctl3dModelLight) == 28);

// p1 of CTL_3DMODEL_MSG_PLAY_SEQUENCE.
struct Ctl3dModelSequence {
    uint32_t modeFlags;
    uint32_t sequenceId;
};

int CtlDragModelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The picture that follows the cursor while gold or a start-menu icon is dragged: the image as
// a model (a new handle the caller closes; null when none can be made), and the floating drag
// frame showing it, held at the offset. The frame keeps its own reference; 0 when none is made.
HANDLE CtlDragModelFromImage(HANDLE imageList, uint32_t index, Coord2f size);
uint32_t CtlDragModelOpen(HANDLE model, Coord2f size, Coord2f offset);
int Ctl3dModelProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void Ctl3dModelSetEye(uint32_t frameId, const Coord3f& position);
void Ctl3dModelSetLight(uint32_t frameId, const Coord3f& direction, const uint8_t* color,
                        float intensity, const uint8_t* secondColor, float secondIntensity);
void Ctl3dModelLoad(uint32_t frameId, const char16_t* fileName);
void Ctl3dModelPlaySequence(uint32_t frameId, uint32_t sequenceId, uint32_t modeFlags);

// The models and the renderer that the views draw through (an upward call; the assembly
// installs the real services). Device calls go to the current device. The null
// implementation makes nothing, draws nothing and logs once.
// Installed by the assembly (`main/assembly.cpp`; the record in `main/modelview.cpp`); tests
// install their own. The default, `s_null` in `ctlmodelview.cpp`, fails each call and logs once.
struct CtlModelViewProcs {
    // A model of a file (null when it cannot be made); a sequence; the renderer models of the
    // model after advancing it by seconds, appended to the list.
    HANDLE (*modelCreate)(const char16_t* fileName, const Coord3f& position, uint32_t flags);
    void (*modelPlaySequence)(HANDLE model, uint32_t sequenceId, uint32_t modeFlags);
    void (*modelPrepareRender)(HANDLE model, float seconds, CArray<HANDLE>* renderList,
                               uint32_t flags);
    // A light zone for a count of lights; a light in it; its direction (through the world
    // matrix or as given) and second colour; switching it on and off.
    HANDLE (*lightZoneCreate)(uint32_t lightCount);
    HANDLE (*lightCreateInZone)(HANDLE zone, uint32_t color, float intensity);
    void (*lightSetDirection)(HANDLE light, const Coord3f& direction, bool useWorld);
    void (*lightSetSecondColor)(HANDLE light, uint32_t color, float intensity);
    void (*lightEnable)(HANDLE light, bool on);
    // The transform stacks (kind 0 world, 1 view, 2 the world matrix models take).
    void (*transformIdentity)(uint32_t kind);
    void (*transformPush)(uint32_t kind);
    void (*transformPop)(uint32_t kind, uint32_t count);
    void (*transformLookAt)(uint32_t kind, const Coord3f& eye, const Coord3f& target,
                            const Coord3f& up);
    // Renderer models.
    void (*grModelSetWorldTransform)(HANDLE grModel, uint32_t slot);
    void (*grModelSetTransformRefs)(uint32_t count, const HANDLE* grModels);
    void (*grModelSetLightZone)(uint32_t count, const HANDLE* grModels, HANDLE zone);
    // The current device.
    void (*deviceClear)(uint32_t flags, uint32_t color);
    void (*devicePushFog)();
    void (*deviceSetFog)(uint32_t color, float start, float end);
    void (*deviceSetHaze)(float start, float end);
    void (*deviceRenderModels)(uint32_t count, const HANDLE* grModels, uint32_t flags);
    void (*devicePopFog)();
    // A renderer model as a frame content model, one reference for the caller; null when it
    // cannot be shown.
    FrameModel* (*frameModelOf)(HANDLE grModel);
    // One image of a frame image list as a size.x by size.y renderer model, one reference for
    // the caller; null when it cannot be made.
    HANDLE (*imageModel)(HANDLE imageList, uint32_t index, Coord2f size);
};
void CtlModelViewInstall(const CtlModelViewProcs* procs);
