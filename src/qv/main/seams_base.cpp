#include "qv/main/seams_base.h"

#include "base/rtl/err.h"
#include "base/services/url.h"
#include "qv/main/seams.h"

namespace {

int32_t DefaultUrlSetLanguage(int32_t language) {
    return UrlSetLanguage(language);
}

// Two characters of 256 or more carry the id; the third is the terminator for stream 0.
void DefaultFileIdToPath(uint32_t fileId, char16_t path[3]) {
    ASSERTMSG(fileId, "fileId");
    path[0] = char16_t((fileId - 1) % 65280 + 256);
    path[1] = char16_t((fileId - 1) / 65280 + 256);
    path[2] = 0;
}

constexpr MainBaseProcs s_defaults = {DefaultUrlSetLanguage, DefaultFileIdToPath};
constinit CMainSeam<MainBaseProcs> s_seam(&s_defaults);

} // namespace

const MainBaseProcs& MainBase() {
    return s_seam.Get();
}
void MainSetBaseProcs(const MainBaseProcs* procs) {
    s_seam.Set(procs);
}
const MainBaseProcs& MainBaseDefaults() {
    return s_seam.Defaults();
}
