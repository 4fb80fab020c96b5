// The checking device's controls for tests: the adapters it offers, scripted failures, the
// lost-device cycle, the call log and a view of the device's state.
#pragma once

#include "platform/d3d9/d3d9.h"

// One entry point of the interface each, for the log and the failure scripts.
enum D9Call : uint32_t {
    D9_CALL_CREATE,
    D9_CALL_GET_ADAPTER_IDENTIFIER,
    D9_CALL_GET_DEVICE_CAPS,
    D9_CALL_ENUM_ADAPTER_MODES,
    D9_CALL_GET_ADAPTER_DISPLAY_MODE,
    D9_CALL_CHECK_DEVICE_FORMAT,
    D9_CALL_CHECK_DEPTH_STENCIL_MATCH,
    D9_CALL_CHECK_MULTISAMPLE,
    D9_CALL_CREATE_DEVICE,
    D9_CALL_TEST_COOPERATIVE_LEVEL,
    D9_CALL_RESET,
    D9_CALL_PRESENT,
    D9_CALL_BEGIN_SCENE,
    D9_CALL_END_SCENE,
    D9_CALL_CLEAR,
    D9_CALL_EVICT_MANAGED,
    D9_CALL_GET_DISPLAY_MODE,
    D9_CALL_SET_DIALOG_BOX_MODE,
    D9_CALL_SET_GAMMA_RAMP,
    D9_CALL_GET_GAMMA_RAMP,
    D9_CALL_SET_VIEWPORT,
    D9_CALL_SET_CLIP_PLANE,
    D9_CALL_SET_MATERIAL,
    D9_CALL_SET_RENDER_STATE,
    D9_CALL_SET_SAMPLER_STATE,
    D9_CALL_SET_TEXTURE_STAGE_STATE,
    D9_CALL_SET_TEXTURE,
    D9_CALL_CREATE_TEXTURE,
    D9_CALL_CREATE_CUBE_TEXTURE,
    D9_CALL_CREATE_VERTEX_BUFFER,
    D9_CALL_CREATE_INDEX_BUFFER,
    D9_CALL_CREATE_RENDER_TARGET,
    D9_CALL_CREATE_DEPTH_STENCIL,
    D9_CALL_CREATE_OFFSCREEN_PLAIN,
    D9_CALL_UPDATE_TEXTURE,
    D9_CALL_GET_BACK_BUFFER,
    D9_CALL_GET_DEPTH_STENCIL,
    D9_CALL_SET_RENDER_TARGET,
    D9_CALL_SET_DEPTH_STENCIL,
    D9_CALL_STRETCH_RECT,
    D9_CALL_GET_RENDER_TARGET_DATA,
    D9_CALL_CREATE_VERTEX_DECLARATION,
    D9_CALL_SET_VERTEX_DECLARATION,
    D9_CALL_SET_FVF,
    D9_CALL_SET_STREAM_SOURCE,
    D9_CALL_SET_INDICES,
    D9_CALL_CREATE_VERTEX_SHADER,
    D9_CALL_SET_VERTEX_SHADER,
    D9_CALL_CREATE_PIXEL_SHADER,
    D9_CALL_SET_PIXEL_SHADER,
    D9_CALL_SET_VS_CONSTANT,
    D9_CALL_SET_PS_CONSTANT,
    D9_CALL_DRAW_PRIMITIVE,
    D9_CALL_DRAW_INDEXED_PRIMITIVE,
    D9_CALL_DRAW_PRIMITIVE_UP,
    D9_CALL_LOCK, // buffers, texture levels, cube faces and surfaces
    D9_CALL_UNLOCK,
    D9_CALL_ADD_DIRTY_RECT,
    D9_CALL_GET_SURFACE_LEVEL,
    D9_CALL_GET_DESC,
    D9_CALL_SET_LOD,
    D9_CALL_COUNT
};

// Names for messages: "CreateTexture" and the like.
const char* D9CallName(uint32_t call);

// One logged call: the device's serial number (0 for calls on the object), up to six
// arguments as the call took them (pointers left out) and the result.
struct D9CallRecord {
    uint32_t call;
    uint32_t device;
    uint32_t args[6];
    D9Result result;
};

// --- Configuration ------------------------------------------------------------------------

enum : uint32_t {
    D9_CHECK_FORMAT_TEXTURE = 0x1,
    D9_CHECK_FORMAT_CUBE = 0x2,
    D9_CHECK_FORMAT_RENDERTARGET = 0x4,
    D9_CHECK_FORMAT_DEPTH = 0x8,
    D9_CHECK_FORMATS = 32,
    D9_CHECK_MODES = 16,
};

struct D9CheckFormat {
    uint32_t format;
    uint32_t uses; // D9_CHECK_FORMAT_*
};

struct D9CheckAdapter {
    D9AdapterIdentifier identifier;
    D9Caps caps;
    D9DisplayMode desktop;
    D9DisplayMode modes[D9_CHECK_MODES]; // full-screen modes, all X8R8G8B8
    uint32_t modeCount;
    D9CheckFormat formats[D9_CHECK_FORMATS];
    uint32_t formatCount;
    uint32_t multiSampleMask;   // bit n: n samples work (n = 2..16)
    uint32_t nonMaskableLevels; // quality levels of non-maskable multisampling, 0 for none
    uint32_t videoMemory;       // bytes the default pool may hold; 0 for no limit
};

// Fills a capable HAL adapter: vertex shaders 1.1 with 256 constants, pixel shaders 1.4,
// eight stages, six clip planes, 1024 x 768 X8R8G8B8 desktop, the common texture formats,
// D24S8 and D16, 2x and 4x multisampling.
void D9CheckDefaultAdapter(D9CheckAdapter* adapter);

// Back to one default adapter, platform available, no scripts, empty log. Every device and
// resource must have been released (the count of live objects is 0), else a fatal assertion.
void D9CheckReset();
void D9CheckSetAvailable(bool available);
void D9CheckClearAdapters();
void D9CheckAddAdapter(const D9CheckAdapter* adapter);
// The adapter's record, to change in place; null past the last.
D9CheckAdapter* D9CheckGetAdapter(uint32_t adapter);

// --- Scripted failures --------------------------------------------------------------------

// The nth call of the kind from now (1: the next) and the times - 1 after it fail with the
// result. Answering D9_ERR_DEVICELOST on a device call also loses that device.
void D9CheckFailCall(uint32_t call, uint32_t nth, D9Result result, uint32_t times = 1);
// Loses the device now: Present answers D9_ERR_DEVICELOST, TestCooperativeLevel and Reset
// answer D9_ERR_DEVICELOST until D9CheckAllowReset; then TestCooperativeLevel answers
// D9_ERR_DEVICENOTRESET and Reset can bring the device back.
void D9CheckLoseDevice(ID9Device* device);
void D9CheckAllowReset(ID9Device* device);

// --- Call log -----------------------------------------------------------------------------

uint32_t D9CheckLogCount();
const D9CallRecord* D9CheckLogAt(uint32_t index);
void D9CheckLogClear();
// Calls of one kind since the log was cleared.
uint32_t D9CheckCallCount(uint32_t call);
// Turns logging off and on (it is on after D9CheckReset); counting continues.
void D9CheckLogEnable(bool enable);

// --- Device state -------------------------------------------------------------------------

uint32_t D9CheckLiveObjects(); // objects of every kind not yet freed
uint32_t D9CheckDeviceSerial(ID9Device* device);
bool D9CheckIsLost(ID9Device* device);
bool D9CheckInScene(ID9Device* device);
uint32_t D9CheckFrames(ID9Device* device); // successful presents
uint32_t D9CheckRenderState(ID9Device* device, uint32_t state);
uint32_t D9CheckSamplerState(ID9Device* device, uint32_t sampler, uint32_t state);
uint32_t D9CheckTextureStageState(ID9Device* device, uint32_t stage, uint32_t state);
ID9BaseTexture* D9CheckTexture(ID9Device* device, uint32_t sampler);
const float* D9CheckVsConstant(ID9Device* device, uint32_t reg); // four floats
const float* D9CheckPsConstant(ID9Device* device, uint32_t reg);
ID9VertexShader* D9CheckVertexShader(ID9Device* device);
ID9PixelShader* D9CheckPixelShader(ID9Device* device);
uint32_t D9CheckFvf(ID9Device* device);
ID9VertexDeclaration* D9CheckDeclaration(ID9Device* device);
// The elements of a declaration, the end marker left out.
const D9VertexElement* D9CheckDeclarationElements(ID9VertexDeclaration* declaration,
                                                  unsigned* count);
ID9Surface* D9CheckRenderTarget(ID9Device* device);
ID9Surface* D9CheckDepthStencil(ID9Device* device);
D9PresentParams D9CheckPresentParams(ID9Device* device);
uint32_t D9CheckBehaviour(ID9Device* device);
D9Viewport D9CheckViewport(ID9Device* device);
uint32_t D9CheckLod(ID9BaseTexture* texture);
// Stream 0 as bound (null when none), with its offset and stride.
ID9VertexBuffer* D9CheckStream(ID9Device* device, uint32_t* offset, uint32_t* stride);
ID9IndexBuffer* D9CheckIndices(ID9Device* device);
// A buffer's bytes as they stand, without a lock or a log entry.
const uint8_t* D9CheckVertexData(ID9VertexBuffer* buffer, uint32_t* size);
const uint8_t* D9CheckIndexData(ID9IndexBuffer* buffer, uint32_t* size);

// Called after every draw the device accepted, with the draw's log record, while the state
// it drew with is still set (null turns it off).
using D9CheckDrawProc = void (*)(ID9Device* device, const D9CallRecord* draw, void* context);
void D9CheckSetDrawProc(D9CheckDrawProc proc, void* context);
// The byte code a shader was made from (its token count through count).
const uint32_t* D9CheckShaderTokens(ID9VertexShader* shader, uint32_t* count);
