/*
 * Runs the renderer's start-up: IGrLightSlotsInit and ImgPrecInit on every start, the module,
 * converter and cloth registrations only on the first, behind a process-wide flag. Shutdown leaves
 * the registrations in place.
 */
#include "gr/grreg.h"
#include "gr/cloth.h"
#include "gr/convreg.h"
#include "gr/debugmode.h"
#include "gr/grdevice.h"
#include "gr/dynset.h"
#include "gr/geoset.h"
#include "img/imgfmt.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/materialfile.h"
#include "gr/model.h"
#include "gr/teximage.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "gr/xform.h"

#include <atomic>

namespace {

std::atomic<bool> s_registered{false};

} // namespace

void IGrModulesInstall() {
    IGrTextureInstall();
    IGrTexOpInstall();
    IGrMaterialInstall();
    IGrDebugInstall();
    IGrMaterialFileInstall();
    IGrGeosetInstall();
    IGrTransformInstall();
    IGrLightInstall();
    IGrDynamicInstall();
    IGrModelInstall();
}

void GrRegister() {
    // exchange sets the flag and returns its old value in one step, so exactly one caller sees
    // false.
    if (s_registered.exchange(true))
        return;
    IGrModulesInstall();
    ConvRegisterBuiltIns();
    IGrClothInstall();
    GrImageConvRegister();
}

void GrStartup() {
    IGrLightSlotsInit();
    ImgPrecInit();
    GrRegister();
}

void GrShutdown() {
    IGrLightSlotsInit();
}
