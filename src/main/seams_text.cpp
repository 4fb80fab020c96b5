#include "main/seams_text.h"

#include "base/rtl/upcall.h"
#include "text/coded.h"

namespace {

// The table of protected strings comes from the game constants; without them no string is
// marked protected.
void DefaultTextSetEncryptedStrings(uint32_t count, const void* bits) {
    TextSetEncryptedStrings(count, static_cast<const uint8_t*>(bits));
}

constexpr MainTextProcs s_defaults = {.TextSetEncryptedStrings = DefaultTextSetEncryptedStrings};
constinit CUpcall<MainTextProcs> s_seam(&s_defaults);

} // namespace

const MainTextProcs& MainText() {
    return s_seam.Get();
}
void MainSetTextProcs(const MainTextProcs* procs) {
    s_seam.Install(procs);
}
const MainTextProcs& MainTextDefaults() {
    return s_seam.Null();
}
