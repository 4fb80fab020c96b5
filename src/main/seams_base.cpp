/*
 * Gives start-up a replaceable table for the URL language and file paths.
 */
#include "main/seams_base.h"

#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "base/util/url.h"

namespace {

int32_t DefaultUrlSetLanguage(int32_t language) {
    return UrlSetLanguage(language);
}

// An array parameter is only a pointer to the compiler, so the header's path[3] checks nothing;
// this stops the build if the length changes.
static_assert(FILE_ID_PATH_CHARS == 3, "the seam's path holds an encoded id and its end");

constexpr MainBaseProcs s_defaults = {
    .UrlSetLanguage = DefaultUrlSetLanguage,
    .FileIdToPath = FileIdToPath,
};
constinit CUpcall<MainBaseProcs> s_seam(&s_defaults);

} // namespace

const MainBaseProcs& MainBase() {
    return s_seam.Get();
}
void MainSetBaseProcs(const MainBaseProcs* procs) {
    s_seam.Install(procs);
}
const MainBaseProcs& MainBaseDefaults() {
    return s_seam.Null();
}
