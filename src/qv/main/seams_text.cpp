/*
 * Hands out the main program's text procedures through a replaceable table, whose default entry
 * logs the number of strings and leaves their data unread.
 */
#include "qv/main/seams_text.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"

namespace {

void DefaultTextSetEncryptedStrings(uint32_t count, const void*) {
    LogMsg(LOG_DEBUG, "TextSetEncryptedStrings(%u): no text system yet", count);
}

constexpr MainTextProcs s_defaults = {DefaultTextSetEncryptedStrings};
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
