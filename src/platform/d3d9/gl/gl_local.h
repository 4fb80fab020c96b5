// Private declarations of the drawing device: the GL entry points and the program generator.
#pragma once

#include "platform/d3d9/d3d9gl.h"
#include "platform/d3d9/d3d9vs.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace d9gl {

constexpr uint32_t SAMPLERS = 8;
constexpr uint32_t STAGES = 8;
constexpr uint32_t VS_CONSTANTS = 256;
constexpr uint32_t PS_CONSTANTS = 32;
constexpr uint32_t CLIP_PLANES = 6;

// Attribute locations of the fixed-function vertex stage (a program's own inputs use their
// register numbers instead).
enum : uint32_t {
    ATTR_POSITION = 0,
    ATTR_BLENDWEIGHT = 1,
    ATTR_DIFFUSE = 2,
    ATTR_SPECULAR = 3,
    ATTR_TEX0 = 4, // to ATTR_TEX0 + 7
    ATTR_NORMAL = 12,
    ATTR_COUNT = 16,
};

// One line to the host's log.
void GlLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
const D9GlHost& GlHost();

// The context: made once per process and current on one thread at a time. A device keeps it
// current on its thread for its life; with no device it belongs to no thread between calls, so
// that a probe on one thread leaves it free for a device made on another.
// Makes it current on the calling thread; false, with a log line, when it cannot be had here.
bool GlContextMake();
// The calling thread lets go of the context when no device lives.
void GlContextLetGo();
void GlContextDeviceAdded();
// The last device gone: its thread lets go of the context.
void GlContextDeviceRemoved();
void GlContextDrop();
bool GlContextExists();
// Whether the context can be had, leaving it where it was: true while a device holds it on
// another thread; else it is made current here and let go again.
bool GlContextProbe();
// Copies the renderer's name (cut to size); false without a context. A copy: another thread
// may drop the context meanwhile.
bool GlContextRenderer(char* out, size_t size);
// A GL context on a window from the host, current on the calling thread, for a device that
// draws into that window; 0 when the host makes none, or while a device draws off screen (the
// window's context would take the thread from it). While one lives, no off-screen context is
// made current: probes answer from what they know.
uintptr_t GlWindowContextMake(uintptr_t window);
void GlWindowContextDrop(uintptr_t context);
// The host's window-context calls, failing where it has none.
bool GlHostSwapInterval(int32_t interval);
bool GlHostSwap(uintptr_t window);
bool GlHostDrawableSize(uintptr_t window, uint32_t* width, uint32_t* height);
// Holds every other thread off the context's record, so that a probe cannot take the context
// in the middle of a device's making.
std::unique_lock<std::recursive_mutex> GlContextHold();

// What the fixed-function pixel stages need to be generated: one record per state set.
struct GlStageKey {
    uint8_t colorOp, colorArg[3], alphaOp, alphaArg[3], resultArg;
    uint8_t texture; // 0 none, 1 2-D, 2 cube
    uint8_t projected;
    uint8_t texIndex;
};
struct GlPixelKey {
    GlStageKey stages[STAGES];
    uint8_t fog;       // 0 off, 1 vertex, 2 exp, 3 exp2, 4 linear
    uint8_t alphaFunc; // 0: no alpha test, else the comparison 1..8
    uint8_t specular;  // the specular colour is added after the stages
    uint8_t pad;
};

// Fixed-function programs.
std::string GlFixedVertexSource();
std::string GlFixedPixelSource(const GlPixelKey& key);
// A vs_1_1 program as a GL vertex program; false (and the reason) when it does not validate.
bool GlVsTranslate(const uint32_t* tokens, size_t length, std::string* source, char* error,
                   size_t errorSize);
// A ps_1_x program as a GL pixel program, with the fog and alpha test of the key; false (and
// the reason) for a program it cannot take.
bool GlPsTranslate(const uint32_t* tokens, size_t maxTokens, const GlPixelKey& key,
                   std::string* source, char* error, size_t errorSize);
// Tokens of a pixel program up to and including its end token; 0 when it has none within
// maxTokens.
size_t GlPsLength(const uint32_t* tokens, size_t maxTokens);

} // namespace d9gl
