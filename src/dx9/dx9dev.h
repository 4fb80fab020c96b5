// The device context: the back end's record of one device, and the life of its Direct3D
// device (creation, reset, loss and recovery, the end of a frame).
#pragma once

#include "gr/grcmd.h"
#include "dx9/dx9buffer.h"
#include "dx9/dx9draw.h"
#include "dx9/dx9enum.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9shconst.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

// A cached vertex declaration of a Direct3D format word.
struct DxFvfDecl {
    uint32_t fvf;
    ID9VertexDeclaration* declaration;
};

struct DxDeviceContext {
    uint32_t clipPlanes;
    uint32_t ddiId;
    uint32_t depthDisabled;
    DxDeviceDesc desc;
    ID9Device* device;
    int32_t devLost;
    int32_t drawInBatch;
    uint32_t recreateRequested;
    uint32_t frameNumber;
    uint32_t texBudget;
    uint32_t texFrameBytes;
    int32_t inScene;
    uint32_t boneMatrixCount;
    uint32_t multiSampleQuality;
    uint32_t multiSampleType;
    int32_t shaderQuality;
    uint32_t softwareVertexProcessing;
    uint32_t hasStencil;
    uint32_t trilinear;
    ID9Surface* backBuffer;
    ID9Surface* savedDepthSurface;
    ID9Surface* targetDepthSurface;
    uint32_t targetDepthWidth;
    uint32_t targetDepthHeight;
    uint32_t depthFormat;
    uint32_t clipFrustum;
    uint32_t cursorTexture;
    int32_t cursorHotX;
    int32_t cursorHotY;
    uint32_t* cursorIcon; // the cursor's 32 x 32 ARGB picture, null none
    uintptr_t monitor;
    D9DisplayMode desktopMode;
    D9DisplayMode displayMode;
    uint64_t lastPresentTime; // milliseconds
    uint32_t frameInterval;   // milliseconds, 0 none
    uint32_t devMode;
    int32_t windowRect[4];   // client area: left, top, right, bottom
    int32_t frameMargins[4]; // how far the framed window reaches beyond it, per side
    int32_t workArea[4];     // the primary display's, as the desktop query read it
    uint32_t stickyKeys;     // the settings saved while the hot key is switched off
    bool stickyKeysSaved;
    uint32_t backBufferWidth; // of the back buffer's description, 0 without a device
    uint32_t backBufferHeight;
    ID9Surface* readBackSurface;
    uint32_t devRenderTarget;
    float viewport[4];
    uintptr_t devWindow;
    uint32_t pendingSettings;
    // Fog and haze as the draw code reads them.
    float fogColor[4];
    uint32_t fogColorWord;
    uint32_t fogEnabled;
    float hazeConst[4];
    uint32_t hazeEnabled;
    float fogConst[4];
    // User clip planes, four floats each.
    float* clipPlaneData;
    uint32_t clipPlaneCount;
    uint32_t clipPlaneAlloc;
    uint32_t readBackWidth;
    uint32_t readBackHeight;
    uint32_t readBackFormat;
    uint32_t backBufferMultiSample;
    DxFvfDecl* decls;
    uint32_t declCount;
    uint32_t declAlloc;
    // Dynamic and cached geometry, and what the draw code last bound.
    DxBufferAllocator* bufferAllocator;
    DxDrawState drawState;
    DxBatchState selected; // what draw batches keep between items
    // Device states as last set, the shader objects by material id and the vertex-shader cache.
    DxStateCache states;
    struct DxShaderTable* shaders;
    DxShaderCache* shaderCache;
    // Device copies of textures and what the samplers hold.
    struct DxTextureSet* textures;
    uint32_t texSupportedFormats;       // bit n: engine format n can be a texture
    uint32_t texSupportedRenderTargets; // bit n: ... a render-target texture
    uint32_t texSkipLevels;
    uint32_t texReducedCount;
    uint32_t texReduceFrame;
    uint32_t texBoundCount;
    int32_t texBound[SHADER_MAX_STAGES];
    struct DxPerfOverlay* perfOverlay;
    // What the vertex and pixel shaders last were, their constant registers as last sent, and
    // the light slots.
    ID9VertexShader* curVertexShader; // as last set, to skip repeats
    ID9PixelShader* curPixelShader;
    uint32_t curFvf;
    float vsConstCache[DX_VS_CONST_CACHED][4];
    float psConstCache[DX_PS_CONST_CACHED][4];
    DxLight lights[DX_LIGHT_SLOTS];
};

uint32_t DxCmdCreateDevice(DxDeviceContext* context, const DdiCmdCreateDevice* cmd);
uint32_t DxCmdDestroyDevice(DxDeviceContext* context);
uint32_t DxCmdResetDevice(DxDeviceContext* context);
uint32_t DxCmdEndFrame(DxDeviceContext* context, const DdiCmdEndFrame* cmd);
uint32_t DxCmdDisableCaps(DxDeviceContext* context, const DdiCmdDisableCaps* cmd);
uint32_t DxCmdPerfHud(DxDeviceContext* context, const DdiCmdPerfHud* cmd);

// DDI_CMD_GET_DESCRIPTION: the back end's own record.
struct DxCmdGetDescriptionRecord {
    DdiCmdHead head;
    uint32_t* flag;
    uint32_t chars;
    char16_t* text;
};
uint32_t DxCmdGetDescription(DxDeviceContext* context, const DxCmdGetDescriptionRecord* cmd);

// Opens the scene when it is not open: 0, or 2 when the device is lost.
uint32_t DxDeviceBeginScene(DxDeviceContext* context);
// Creates the device when there is none, else resets it: 1, or 0 with devLost set.
uint32_t DxDeviceReset(DxDeviceContext* context);
void DxDeviceRequestRecreate(DxDeviceContext* context);
void DxDeviceReleaseResources(DxDeviceContext* context, bool all);
void DxDeviceReleaseSurfaces(DxDeviceContext* context, bool all);
// Frees what the context owns; the dispatch calls it before freeing the record.
void DxDeviceFreeContext(DxDeviceContext* context);

// Process-wide state shared with the window and the settings update.
extern bool s_dxUpdating;
extern uint32_t s_dxDeviceWindowCount;

// Tests: the milliseconds clock and the sleep of the frame-rate cap.
// Only tests install their own.
struct DxClock {
    uint64_t (*nowMs)();
    void (*sleepMs)(uint32_t ms);
};
void DxSetClock(const DxClock* clock); // null restores the system clock
