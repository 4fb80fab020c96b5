#include "engine/gr/grreg.h"
#include "engine/gr/cloth.h"
#include "engine/gr/convreg.h"
#include "engine/gr/debugmode.h"
#include "engine/gr/device.h"
#include "engine/gr/dynset.h"
#include "engine/gr/geoset.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/light.h"
#include "engine/gr/material.h"
#include "engine/gr/materialfile.h"
#include "engine/gr/model.h"
#include "engine/gr/teximage.h"
#include "engine/gr/texop.h"
#include "engine/gr/texture.h"
#include "engine/gr/xform.h"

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
