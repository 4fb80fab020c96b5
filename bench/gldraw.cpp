// A frame of textured, lit draw batches against a hand-written GL loop making the same draws in
// the same context: each batch binds one of eight textures, sets a transform of four constants
// and draws two triangles with a program that lights its vertices. Ours twice: through the
// drawing device alone (a vs_1_1 program), and through the whole path, the renderer core's
// models, the back end and the drawing device (a frame of 1,000 submodels with lit materials,
// their vertex shaders generated). Before any timing each side draws one frame that is checked:
// no GL error, every batch drawn, and for the device pair the same picture to the pixel (the
// plain side keeps the device's pixel centres). A side that drew nothing or raised an error
// fails the benchmark and the program. Prints the ratios after the runs.
#include "platform/d3d9/d3d9gl.h"

#include "bench_ratio.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9ddi.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/perf.h"
#include "gr/render.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/vertex.h"
#include "gr/xform.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BATCHES = 1000;
constexpr uint32_t TEXTURES = 8;
constexpr uint32_t SIDE = 256;

struct Vertex {
    float pos[3];
    float normal[3];
    float uv[2];
};

uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF) {
    return 0x80000000u | (type << 28) | (mask << 16) | reg;
}
uint32_t Src(uint32_t type, uint32_t reg) {
    return 0x80000000u | (type << 28) | (0xE4u << 16) | reg;
}

// m4x4 oPos, v0, c0; dp3 r0, v1, c4; max r0, r0, c5; mul oD0, r0, c6; mov oT0, v2
const uint32_t PROGRAM[] = {
    0xFFFE0101u, 31,        0x80000000u, Dst(1, 0),      31,        0x80000003u,
    Dst(1, 1),   31,        0x80000005u, Dst(1, 2),      20,        Dst(4, 0),
    Src(1, 0),   Src(2, 0), 8,           Dst(0, 0),      Src(1, 1), Src(2, 4),
    11,          Dst(0, 0), Src(0, 0),   Src(2, 5),      5,         Dst(5, 0),
    Src(0, 0),   Src(2, 6), 1,           Dst(6, 0, 0x3), Src(1, 2), 0x0000FFFFu};

const char* const PLAIN_VERTEX = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform vec4 c[7];
out vec4 vColor;
out vec2 vUv;
void main() {
    vec4 p = vec4(dot(aPos, c[0]), dot(aPos, c[1]), dot(aPos, c[2]), dot(aPos, c[3]));
    vColor = max(vec4(dot(aNormal, c[4].xyz)), c[5]) * c[6];
    vUv = aUv;
    // The device's pixel centres: half a pixel up and left of GL's on the 256-pixel target.
    gl_Position = vec4(p.x + p.w / 256.0, -p.y + p.w / 256.0, 2.0 * p.z - p.w, p.w);
}
)";
const char* const PLAIN_PIXEL = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
out vec4 oColor;
uniform sampler2D uTex;
void main() { oColor = texture(uTex, vUv) * vColor; }
)";

std::vector<Vertex> Geometry() {
    std::vector<Vertex> v;
    for (uint32_t i = 0; i < BATCHES; i++) {
        const float x = -1.0f + 2.0f * float(i % 40) / 40.0f;
        const float y = -1.0f + 2.0f * float(i / 40) / 25.0f;
        const float s = 0.03f;
        const Vertex quad[6] = {
            {{x, y, 0.5f}, {0, 0, 1}, {0, 0}},         {{x + s, y, 0.5f}, {0, 0, 1}, {1, 0}},
            {{x, y + s, 0.5f}, {0, 0, 1}, {0, 1}},     {{x + s, y, 0.5f}, {0, 0, 1}, {1, 0}},
            {{x + s, y + s, 0.5f}, {0, 0, 1}, {1, 1}}, {{x, y + s, 0.5f}, {0, 0, 1}, {0, 1}}};
        v.insert(v.end(), quad, quad + 6);
    }
    return v;
}

void Transform(uint32_t batch, float out[7][4]) {
    memset(out, 0, sizeof(float) * 28);
    const float shift = float(batch % 3) * 0.001f;
    out[0][0] = 1.0f;
    out[0][3] = shift;
    out[1][1] = 1.0f;
    out[2][2] = 1.0f;
    out[3][3] = 1.0f;
    out[4][2] = 1.0f;
    out[6][0] = out[6][1] = out[6][2] = out[6][3] = 1.0f;
}

// A run that checked its work and found it wrong fails the program, not only the benchmark.
bool s_failed = false;
void Fail(benchmark::State& state, const std::string& why) {
    std::fprintf(stderr, "bench_gldraw: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
    s_failed = true;
}

// Every GL error raised since the last call, as text; empty when none.
std::string GlErrors() {
    std::string errors;
    for (int i = 0; i < 16; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        char text[16];
        std::snprintf(text, sizeof text, " 0x%04x", unsigned(error));
        errors += text;
    }
    return errors;
}

using Picture = std::vector<uint32_t>;

// The bound framebuffer's SIDE x SIDE picture, alpha dropped (the device's target has none).
Picture ReadPicture() {
    Picture picture(SIDE * SIDE);
    glReadPixels(0, 0, SIDE, SIDE, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
    for (uint32_t& pixel : picture)
        pixel &= 0xFFFFFFu;
    return picture;
}

uint32_t LitPixels(const Picture& picture) {
    uint32_t lit = 0;
    for (uint32_t pixel : picture)
        lit += pixel != 0;
    return lit;
}

struct DeviceScene {
    ID9Object* d3d = nullptr;
    ID9Device* dev = nullptr;
    ID9VertexBuffer* vb = nullptr;
    ID9VertexDeclaration* decl = nullptr;
    ID9VertexShader* vs = nullptr;
    ID9Texture* textures[TEXTURES] = {};

    bool Make() {
        d3d = D9GlCreate();
        if (!d3d)
            return false;
        D9PresentParams params = {};
        params.backBufferWidth = SIDE;
        params.backBufferHeight = SIDE;
        params.backBufferFormat = D9_FMT_X8R8G8B8;
        if (D9Failed(d3d->CreateDevice(0, D9_DEVTYPE_HAL, 0, 0, &params, &dev)))
            return false;
        const std::vector<Vertex> v = Geometry();
        dev->CreateVertexBuffer(uint32_t(v.size() * sizeof(Vertex)), 0, 0, D9_POOL_MANAGED, &vb);
        void* bits = nullptr;
        vb->Lock(0, 0, &bits, 0);
        memcpy(bits, v.data(), v.size() * sizeof(Vertex));
        vb->Unlock();
        const D9VertexElement elements[] = {
            {0, 0, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_POSITION, 0},
            {0, 12, D9_DECLTYPE_FLOAT3, 0, D9_DECLUSAGE_NORMAL, 0},
            {0, 24, D9_DECLTYPE_FLOAT2, 0, D9_DECLUSAGE_TEXCOORD, 0},
            D9_DECL_END};
        dev->CreateVertexDeclaration(elements, &decl);
        if (D9Failed(dev->CreateVertexShader(PROGRAM, &vs)))
            return false;
        for (uint32_t t = 0; t < TEXTURES; t++) {
            dev->CreateTexture(16, 16, 1, 0, D9_FMT_A8R8G8B8, D9_POOL_MANAGED, &textures[t]);
            D9LockedRect locked;
            textures[t]->LockRect(0, &locked, nullptr, 0);
            for (uint32_t i = 0; i < 16 * 16; i++)
                static_cast<uint32_t*>(locked.bits)[i] = 0xFF000000u | (t * 0x1F2F3Fu) | i;
            textures[t]->UnlockRect(0);
        }
        dev->SetRenderState(D9_RS_CULLMODE, 1);
        dev->SetVertexDeclaration(decl);
        dev->SetVertexShader(vs);
        dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        return true;
    }
    void Frame() {
        dev->Clear(D9_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        dev->BeginScene();
        float constants[7][4];
        for (uint32_t i = 0; i < BATCHES; i++) {
            dev->SetTexture(0, textures[i % TEXTURES]);
            Transform(i, constants);
            dev->SetVertexShaderConstantF(0, &constants[0][0], 7);
            dev->DrawPrimitive(D9_PT_TRIANGLELIST, i * 6, 2);
        }
        dev->EndScene();
        glFinish();
    }
    ~DeviceScene() {
        if (dev) {
            dev->SetTexture(0, nullptr);
            dev->SetVertexShader(nullptr);
            dev->SetVertexDeclaration(nullptr);
            dev->SetStreamSource(0, nullptr, 0, 0);
        }
        for (ID9Texture* t : textures)
            if (t)
                t->Release();
        if (vs)
            vs->Release();
        if (decl)
            decl->Release();
        if (vb)
            vb->Release();
        if (dev)
            dev->Release();
        if (d3d)
            d3d->Release();
    }
};

GLuint PlainShader(GLenum kind, const char* text) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE ? shader : 0;
}

// The same draws with GL called directly: one program, one vertex array, no state tracking.
struct PlainScene {
    GLuint fbo = 0, target = 0, program = 0, vao = 0, vbo = 0, ibo = 0, textures[TEXTURES] = {};
    GLint constants = -1;
    bool readBack = false; // the picture read back as a present does
    bool byTexture =
        false; // indexed, the draws of each texture together, as the renderer makes them
    std::vector<uint32_t> picture = std::vector<uint32_t>(SIDE * SIDE);

    // Empty when the scene is ready to draw; else why not.
    std::string Make() {
        GlErrors();
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIDE, SIDE, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return "the plain target is not complete";
        const GLuint vertex = PlainShader(GL_VERTEX_SHADER, PLAIN_VERTEX);
        const GLuint pixel = PlainShader(GL_FRAGMENT_SHADER, PLAIN_PIXEL);
        if (!vertex || !pixel)
            return "a plain shader did not compile";
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, pixel);
        glLinkProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(pixel);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
            return "the plain program did not link";
        constants = glGetUniformLocation(program, "c");
        if (constants < 0)
            return "the plain program has no constants";
        const std::vector<Vertex> v = Geometry();
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex)), v.data(),
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(24));
        for (GLuint a = 0; a < 3; a++)
            glEnableVertexAttribArray(a);
        // Indexed, as the renderer draws its geosets.
        std::vector<uint16_t> indices(v.size());
        for (size_t i = 0; i < indices.size(); i++)
            indices[i] = uint16_t(i);
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(),
                     GL_STATIC_DRAW);
        glGenTextures(TEXTURES, textures);
        std::vector<uint32_t> texels(16 * 16);
        for (uint32_t t = 0; t < TEXTURES; t++) {
            for (uint32_t i = 0; i < 16 * 16; i++)
                texels[i] = 0xFF000000u | (t * 0x1F2F3Fu) | i;
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        const std::string errors = GlErrors();
        return errors.empty() ? "" : "GL errors making the plain scene:" + errors;
    }
    void Frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, SIDE, SIDE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glActiveTexture(GL_TEXTURE0);
        glBindSampler(0, 0);
        float c[7][4];
        if (!byTexture) {
            for (uint32_t i = 0; i < BATCHES; i++) {
                glBindTexture(GL_TEXTURE_2D, textures[i % TEXTURES]);
                Transform(i, c);
                glUniform4fv(constants, 7, &c[0][0]);
                glDrawArrays(GL_TRIANGLES, GLint(i * 6), 6);
            }
        } else {
            for (uint32_t t = 0; t < TEXTURES; t++) {
                glBindTexture(GL_TEXTURE_2D, textures[t]);
                for (uint32_t i = t; i < BATCHES; i += TEXTURES) {
                    Transform(i, c);
                    glUniform4fv(constants, 7, &c[0][0]);
                    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT,
                                   reinterpret_cast<void*>(uintptr_t(i) * 6 * 2));
                }
            }
        }
        if (readBack)
            glReadPixels(0, 0, SIDE, SIDE, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
        glFinish();
    }
    ~PlainScene() {
        glDeleteTextures(TEXTURES, textures);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ibo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
    }
};

// The device's picture of one frame (its target stays bound after the frame).
Picture DevicePicture(DeviceScene& scene) {
    scene.Frame();
    return ReadPicture();
}
Picture PlainPicture(PlainScene& scene) {
    scene.Frame();
    glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo);
    return ReadPicture();
}

// Before any timing: one frame on each side, which must raise no GL error and give the same
// picture with every batch in it. Empty when so; else what differed.
std::string CheckSameWork(DeviceScene& device, PlainScene& plain, Picture* reference) {
    GlErrors();
    *reference = DevicePicture(device);
    std::string errors = GlErrors();
    if (!errors.empty())
        return "the device's frame raised GL errors:" + errors;
    const Picture mine = PlainPicture(plain);
    errors = GlErrors();
    if (!errors.empty())
        return "the plain frame raised GL errors:" + errors;
    // 1,000 quads of about 4 x 4 pixels each.
    const uint32_t lit = LitPixels(*reference);
    if (lit < BATCHES * 8)
        return "the device drew next to nothing (" + std::to_string(lit) + " pixels)";
    if (LitPixels(mine) < BATCHES * 8)
        return "the plain side drew next to nothing (" + std::to_string(LitPixels(mine)) +
               " pixels)";
    uint32_t differ = 0;
    for (size_t i = 0; i < mine.size(); ++i)
        differ += mine[i] != (*reference)[i];
    if (differ)
        return "the pictures differ in " + std::to_string(differ) + " pixels";
    return "";
}

// Makes the plain scene and checks that it draws what the device draws; the reason when not.
std::string MakeAndCheck(DeviceScene& device, PlainScene* plain, Picture* reference) {
    std::string why = plain->Make();
    if (why.empty())
        why = CheckSameWork(device, *plain, reference);
    return why;
}

void FrameDevice(benchmark::State& state) {
    // The check's device, whose state the plain frame changes behind its back, is not the one
    // timed: that one starts after the check and must draw the same picture.
    DeviceScene checked;
    if (!checked.Make()) {
        state.SkipWithError("no GL device here");
        return;
    }
    Picture reference;
    {
        PlainScene plain;
        if (const std::string why = MakeAndCheck(checked, &plain, &reference); !why.empty()) {
            Fail(state, why);
            return;
        }
    }
    DeviceScene scene;
    if (!scene.Make() || DevicePicture(scene) != reference || !GlErrors().empty()) {
        Fail(state, "the timed device does not draw the checked picture");
        return;
    }
    for (auto _ : state)
        scene.Frame();
    if (ReadPicture() != reference)
        Fail(state, "the device's last timed frame differs");
    state.SetItemsProcessed(state.iterations() * BATCHES);
}
BENCHMARK(FrameDevice)->Unit(benchmark::kMillisecond);

void FramePlainGl(benchmark::State& state) {
    // A live device keeps the GL context current on this thread: without one the plain calls
    // would go to no context and do nothing.
    DeviceScene holder;
    if (!holder.Make()) {
        state.SkipWithError("no GL context here");
        return;
    }
    PlainScene scene;
    Picture reference;
    if (const std::string why = MakeAndCheck(holder, &scene, &reference); !why.empty()) {
        Fail(state, why);
        return;
    }
    for (auto _ : state)
        scene.Frame();
    if (PlainPicture(scene) != reference || !GlErrors().empty())
        Fail(state, "the plain side's timed frames differ");
    state.SetItemsProcessed(state.iterations() * BATCHES);
}
BENCHMARK(FramePlainGl)->Unit(benchmark::kMillisecond);

// The whole path: the renderer core culls, sorts and batches 1,000 submodels of ten models
// (two triangles each, eight lit materials of one texture each), the back end draws the
// batches with generated vertex shaders on the drawing device, and the frame ends with a
// present that reads the picture back. Its peer makes the same draws as the renderer makes them
// (indexed, in its order: eight texture binds) and reads the picture back too.
constexpr uint32_t MODELS = 10;
constexpr uint32_t SUBMODELS = BATCHES / MODELS;
constexpr uint32_t POSITIONS = 20;

// The renderer's frame starts with this colour; no drawn quad has it.
constexpr uint32_t CLEAR = 0xFF404040u;

// The device window presents into nothing; the pixels drawn in the last picture (those not of
// the clear colour) are counted.
uint32_t s_presentedLit = 0;
bool SilentPresent(uintptr_t, const uint8_t* pixels, uint32_t width, uint32_t height,
                   uint32_t pitch) {
    s_presentedLit = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels + size_t(y) * pitch + 3 * x;
            s_presentedLit += p[0] != 0x40 || p[1] != 0x40 || p[2] != 0x40;
        }
    return true;
}
void SilentLog(const char*) {}
bool NoScreen(uint32_t*, uint32_t*) {
    return false;
}
constexpr D9GlHost SILENT_HOST = {.log = SilentLog,
                                  .present = SilentPresent,
                                  .screen = NoScreen,
                                  .contextCreate = nullptr,
                                  .contextDestroy = nullptr,
                                  .swapInterval = nullptr,
                                  .swap = nullptr,
                                  .drawableSize = nullptr};

struct RendererScene {
    HGrDevice device = nullptr;
    std::vector<HANDLE> textures, materials, geosets;
    std::vector<HGrModel> models;
    HGrLight light = nullptr;
    bool pushed = false;
    bool missing = false; // this machine lacks what the scene needs (not a fault)

    // Empty when the scene is drawn with GL; else why not.
    const char* Make() {
        // The back end draws with GL only into a window that reaches a screen: SDL's.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!WndBackendBuilt(WND_BACKEND_SDL) || !WndInit(WND_BACKEND_SDL))
            return missing = true, "no SDL window stand-in here";
        D9GlSetHost(&SILENT_HOST);
        GrRegister();
        DxInstall();
        device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        if (!device)
            return "no renderer device";
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, SIDE);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, SIDE);
        if (!GrDeviceValidate(device))
            return "the back end made no device";
        D9AdapterIdentifier id;
        if (!DxBindGet() || D9Failed(DxBindGet()->GetAdapterIdentifier(0, &id)) ||
            strncmp(id.description, "OpenGL", 6) != 0)
            return missing = true, "the back end does not draw with GL here";
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 1000, 1,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{1, 0, 0}, Coord3f{0, 0, 1});
        for (uint32_t t = 0; t < TEXTURES; ++t) {
            uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
            auto* texels = reinterpret_cast<uint32_t*>(bits[0]);
            for (uint32_t i = 0; i < 16 * 16; i++)
                texels[i] = 0xFF000000u | (t * 0x1F2F3Fu) | i;
            textures.push_back(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {16, 16}, 1,
                                               GR_TEXTURE_TRANSFER_OWNERSHIP));
            const uint32_t op = GR_TEXOP_LOAD;
            const uint32_t flags =
                GR_TEXFLAG_LIT_COLOR | GR_TEXFLAG_MODULATE_ARG; // texture x light
            const int32_t array = 0;
            materials.push_back(
                GrMaterialCreate(1, &textures.back(), &op, &flags, &array, nullptr, 0, 2));
        }
        // One light along the view, so that the lit quads show.
        const uint32_t white = 0xFFFFFFFFu;
        light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &white, 1);
        GrLightSetDirection(light, Coord3f{1, 0, 0}, true);
        GrLightEnable(light);
        constexpr uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
        for (uint32_t g = 0; g < POSITIONS; ++g) {
            const float x = 10.0f + float(g), y = float(g % 5) - 2, s = 0.5f;
            const Vertex v[4] = {{{x, y, -s}, {-1, 0, 0}, {0, 0}},
                                 {{x, y + s, -s}, {-1, 0, 0}, {1, 0}},
                                 {{x, y, s}, {-1, 0, 0}, {0, 1}},
                                 {{x, y + s, s}, {-1, 0, 0}, {1, 1}}};
            // Front faces towards the camera, whose up (+z) mirrors the picture.
            const uint16_t i[6] = {0, 2, 1, 2, 3, 1};
            geosets.push_back(GrGeosetCreate(4, fvf, v, 6, i, 0));
        }
        for (uint32_t m = 0; m < MODELS; ++m) {
            std::vector<HANDLE> geo(SUBMODELS);
            std::vector<HGrMaterial> mat(SUBMODELS);
            for (uint32_t s = 0; s < SUBMODELS; ++s) {
                geo[s] = geosets[(m + s) % POSITIONS];
                mat[s] = materials[(m * 7 + s) % TEXTURES];
            }
            HGrModel model = GrModelCreate(SUBMODELS, geo.data(), mat.data(), nullptr, nullptr);
            GrModelSetTransformRef(model);
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{float(m % 10) * 0.01f, 0, 0});
            GrModelSetWorldTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD);
            models.push_back(model);
        }
        // Every submodel is drawn once a frame.
        Frame();
        GrPerfReset();
        Frame();
        const uint64_t draws = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME);
        if (draws != BATCHES) {
            std::fprintf(stderr, "renderer frame: %llu draw calls, not %u (%u queued)\n",
                         static_cast<unsigned long long>(draws), BATCHES,
                         GrPerfGetCounter(GR_COUNTER_SUBMODELS_QUEUED, GR_PERIOD_LAST_FRAME));
            return "the renderer did not draw every submodel";
        }
        if (s_presentedLit == 0)
            return "the renderer's frame presented an empty picture";
        if (const std::string errors = GlErrors(); !errors.empty()) {
            std::fprintf(stderr, "renderer frame: GL errors%s\n", errors.c_str());
            return "the renderer's frame raised GL errors";
        }
        return nullptr;
    }
    static void Camera() {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 1000, 1,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{1, 0, 0}, Coord3f{0, 0, 1});
    }
    void Frame() {
        // The camera is set and taken for the models every frame, as a game does.
        Camera();
        // Cleared as a game's frame is, as the peer's is, to a colour no quad has.
        GrDeviceClear(device, 3, &CLEAR);
        GrModelSetTransformRefs(MODELS, models.data());
        GrDeviceRenderModels(device, MODELS, models.data(), 0);
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
        glFinish();
    }
    ~RendererScene() {
        for (HANDLE h : models)
            HandleClose(h);
        for (HANDLE h : geosets)
            HandleClose(h);
        for (HANDLE h : materials)
            HandleClose(h);
        for (HANDLE h : textures)
            HandleClose(h);
        if (light)
            HandleClose(light);
        if (device)
            HandleClose(device);
        if (pushed)
            for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind)
                GrTransformPop(kind, 1);
        GrDdiSetEntry(GR_INTERFACE_D3D9, nullptr);
        DxBindUnload();
        D9GlSetHost(nullptr);
        WndShutdown();
    }
};

// The renderer's frame and its peer draw different pictures (a perspective camera on models
// against flat quads); each side is checked to draw all of its 1,000 batches without a GL error
// before timing, the renderer by its draw-call counter and a lit present, the peer by the
// picture of the same quads as the device pair.
void FrameRenderer(benchmark::State& state) {
    RendererScene scene;
    if (const char* why = scene.Make()) {
        if (scene.missing)
            state.SkipWithError(why);
        else
            Fail(state, why);
        return;
    }
    for (auto _ : state)
        scene.Frame();
    if (s_presentedLit == 0 || !GlErrors().empty())
        Fail(state, "the renderer's timed frames drew nothing or raised GL errors");
    state.SetItemsProcessed(state.iterations() * BATCHES);
}
BENCHMARK(FrameRenderer)->Unit(benchmark::kMillisecond);

void FramePlainGlSorted(benchmark::State& state) {
    DeviceScene holder;
    if (!holder.Make()) {
        state.SkipWithError("no GL context here");
        return;
    }
    PlainScene scene;
    scene.readBack = true;
    scene.byTexture = true;
    Picture reference;
    if (const std::string why = MakeAndCheck(holder, &scene, &reference); !why.empty()) {
        Fail(state, why);
        return;
    }
    for (auto _ : state)
        scene.Frame();
    Picture last = scene.picture;
    for (uint32_t& pixel : last)
        pixel &= 0xFFFFFFu;
    if (last != reference || !GlErrors().empty())
        Fail(state, "the plain side's timed frames differ");
    state.SetItemsProcessed(state.iterations() * BATCHES);
}
BENCHMARK(FramePlainGlSorted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    if (const auto ratio = reporter.Find("FrameDevice", "FramePlainGl"))
        benchratio::Report("FrameDevice", "FramePlainGl", *ratio);
    if (const auto ratio = reporter.Find("FrameRenderer", "FramePlainGlSorted"))
        benchratio::Report("FrameRenderer", "FramePlainGlSorted", *ratio);
    benchmark::Shutdown();
    return s_failed ? 1 : 0;
}
