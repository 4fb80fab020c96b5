/*
 * Holds the current OS procedure record in one constant-initialised object whose default record is
 * all null.
 */
#include "base/rtl/osprocs.h"

#include "base/rtl/upcall.h"

namespace {

constexpr BaseOsProcs s_baseOsDefaults = {};
constinit CUpcall<BaseOsProcs> s_baseOs(&s_baseOsDefaults);

} // namespace

void BaseOsInstall(const BaseOsProcs* procs) {
    s_baseOs.Install(procs);
}

const BaseOsProcs& BaseOsGet() {
    return s_baseOs.Get();
}
