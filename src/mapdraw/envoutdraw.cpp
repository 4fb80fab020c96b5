/*
 * Hands an environment's results on to the renderer, the screen effect and the models, using
 * update stamps to tell what is new. The stamps are compared only for equality, so several updates
 * between two looks go out as one, with the latest values.
 */
#include "mapdraw/envoutdraw.h"

#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "map/environment/env.h"
#include "model/mdlplace.h"
#include "model/postproc/postprocstate.h"

// The updates whose parts were given last.
struct EnvOutputDrawing {
    // Starting at 0 makes an environment whose stamps are still 0 count as already given.
    uint64_t updates = 0, fogUpdate = 0, hazeUpdate = 0, windUpdate = 0;
};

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

} // namespace

void EnvOutputDraw(MapEnvironment* env) {
    if (!env)
        return;
    const EnvOutput& out = env->output;
    EnvOutputDrawing* d = out.drawing;
    if (!d) {
        d = env->output.drawing = new EnvOutputDrawing;
        // A blend that never leaves the base does not move the fog and haze stamps, so only this
        // sends them.
        if (out.initialised) {
            EnvOutDrawFog(out.initFog.color, out.initFog.start, out.initFog.end);
            EnvOutDrawHaze(out.initHazeStart, out.initHazeEnd);
        }
    }
    // Looking twice at one update must stop here, or PostProcUpdate would step the effect by the
    // same seconds again.
    if (d->updates == out.updates)
        return;
    PostProcSetBaseLevel(out.screenLevel, 0);
    PostProcSetEnvColor(out.screenAmount, out.screenColor, out.screenSaturation);
    PostProcUpdate(out.seconds);
    if (d->fogUpdate != out.fogUpdate)
        EnvOutDrawFog(out.fog.color, out.fog.start, out.fog.end);
    if (d->hazeUpdate != out.hazeUpdate)
        EnvOutDrawHaze(out.hazeStart, out.hazeEnd);
    if (d->windUpdate != out.windUpdate)
        ModelSetWind(out.wind);
    // Copied after the comparisons; any earlier and no difference would be seen.
    d->updates = out.updates;
    d->fogUpdate = out.fogUpdate, d->hazeUpdate = out.hazeUpdate, d->windUpdate = out.windUpdate;
}

void EnvOutputDrawRelease(EnvOutputDrawing* drawing) {
    const uint32_t black = 0;
    EnvOutDrawFog(black, 0, 0);
    EnvOutDrawHaze(0, 0);
    PostProcResetEffects();
    delete drawing;
}
