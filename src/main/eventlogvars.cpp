/*
 * Copies two environment variables into string parameters, converting each from UTF-8 to UTF-16
 * and checking its length first.
 */
#include "main/eventlogvars.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "os/param/param.h"

#include <cstdlib>
#include <cstring>

namespace {

void Apply(const char* variable, uint32_t param) {
    const char* value = std::getenv(variable);
    if (!value || !value[0])
        return;
    // Converted into room for more than a parameter holds, so that a long name shows.
    char16_t name[PARAM_STRING_CHARS * 2];
    // UTF-16 never needs more units than UTF-8 has bytes, so testing the byte count first keeps
    // the conversion inside the buffer.
    if (std::strlen(value) >= sizeof name / sizeof name[0] ||
        StrFromUtf8(name, value, sizeof name / sizeof name[0]) >= PARAM_STRING_CHARS) {
        LogMsg(LOG_ERROR, "%s names a file longer than %u characters; not used", variable,
               PARAM_STRING_CHARS - 1);
        return;
    }
    ParamSetString(param, name);
    LogMsg(LOG_INFO, "%s: %S", variable, name);
}

} // namespace

void MainEventLogVarsApply() {
    // Each variable stands alone: a refused record name still lets playback be set.
    Apply(MAIN_RECORD_ENV, PARAM_STRING_RECORD);
    Apply(MAIN_PLAYBACK_ENV, PARAM_STRING_PLAYBACK);
}
