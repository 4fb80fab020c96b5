#include "mapdraw/envoutdraw.h"

#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "map/environment/env.h"
#include "model/mdlplace.h"
#include "model/postproc/postprocstate.h"

namespace {

// Without a device there is nothing to fog; the renderer would stop on the missing device.
void EnvOutDrawFog(uint32_t color, float start, float end) {
    if (GrDeviceIsCreated())
        GrDeviceSetFog(nullptr, &color, start, end);
}
void EnvOutDrawHaze(float start, float end) {
    if (GrDeviceIsCreated())
        GrDeviceSetHaze(nullptr, start, end);
}

constexpr EnvOutputServices s_envOutDraw = {
    .setFog = EnvOutDrawFog,
    .setHaze = EnvOutDrawHaze,
    .setScreenBaseLevel = PostProcSetBaseLevel,
    .setScreenEnvColor = PostProcSetEnvColor,
    .updateScreen = PostProcUpdate,
    .resetScreen = PostProcResetEffects,
    .setWind = ModelSetWind,
};

} // namespace

void InstallEnvOutputServices() {
    EnvSetOutputServices(&s_envOutDraw);
}
void ResetEnvOutputServices() {
    EnvSetOutputServices(nullptr);
}
