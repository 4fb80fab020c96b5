#include "qv/main/seams_envout.h"

#include "engine/gr/devframe.h"
#include "engine/gr/device.h"
#include "engine/map/environment/env.h"
#include "engine/model/mdlplace.h"
#include "engine/services/postproc/postprocstate.h"

namespace {

// Without a device there is nothing to fog; the renderer would stop on the missing device.
void EnvOutSeamFog(uint32_t color, float start, float end) {
    if (GrDeviceIsCreated())
        GrDeviceSetFog(nullptr, &color, start, end);
}
void EnvOutSeamHaze(float start, float end) {
    if (GrDeviceIsCreated())
        GrDeviceSetHaze(nullptr, start, end);
}

constexpr EnvOutputServices s_envOutSeam = {
    EnvOutSeamFog,  EnvOutSeamHaze,       PostProcSetBaseLevel, PostProcSetEnvColor,
    PostProcUpdate, PostProcResetEffects, ModelSetWind,
};

} // namespace

void InstallEnvOutputServices() {
    EnvSetOutputServices(&s_envOutSeam);
}
void ResetEnvOutputServices() {
    EnvSetOutputServices(nullptr);
}
