/*
 * Gives start-up a replaceable table for the constant tables and their texts.
 */
#include "main/seams_const.h"

#include "base/rtl/upcall.h"
#include "const/const.h"
#include "const/consttext.h"

namespace {

// A wrapper lets the returned pointer convert to const void*; function pointers with different
// return types do not convert into each other.
const void* DefaultConstTextGetDefaultGroup() {
    return ConstTextGetDefaultGroup();
}

constexpr MainConstProcs s_defaults = {
    .ConstTxtEmbGetText = ConstTxtEmbGetText,
    .ConstTextGetDefaultGroup = DefaultConstTextGetDefaultGroup,
    .ConstLoadFromArchive = ConstLoadFromArchive,
};
constinit CUpcall<MainConstProcs> s_seam(&s_defaults);

} // namespace

const MainConstProcs& MainConst() {
    return s_seam.Get();
}
void MainSetConstProcs(const MainConstProcs* procs) {
    s_seam.Install(procs);
}
const MainConstProcs& MainConstDefaults() {
    return s_seam.Null();
}
