/*
 * Serves the constant-text procedure record, with defaults that stand in for text data.
 */
#include "qv/main/seams_const.h"

#include "base/rtl/err.h"
#include "base/rtl/upcall.h"

namespace {

constexpr uint32_t TEXTEMBS = 72;

// No embedded texts yet: every text is empty, never null.
const char* DefaultConstTxtEmbGetText(uint32_t id) {
    // Valid ids are 0 to 71; 72 trips the assertion even though every id gets the same empty text.
    ASSERTMSG(id < TEXTEMBS, "textEmb < TEXTEMBS");
    return "";
}
const void* DefaultConstTextGetDefaultGroup() {
    return nullptr;
}

constexpr MainConstProcs s_defaults = {DefaultConstTxtEmbGetText, DefaultConstTextGetDefaultGroup};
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
