// The local preferences: one profile section in archive file 3, a key per preference named by
// the preference. Windows are not kept there.
#include "pref/pref.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "os/param/param.h"
#include "pref/pref_local.h"

namespace {

constexpr const char16_t* PREF_SECTION = u"Prefs";

// Loading and saving both get their path here, so they always mean the same archive file. The
// array parameter is really a pointer, so the compiler does not check that the caller's buffer
// holds FILE_ID_PATH_CHARS characters.
void LocalPath(char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(PREF_LOCAL_FILE_ID, path);
}

} // namespace

void PrefLoadLocal() {
    // Leaves before anything is opened: the preferences keep the values they have, and the stored
    // profile is not touched.
    if (ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        return;
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    LocalPath(path);
    // Without a readable profile the current values stand and nothing is logged. This exit has to
    // close the profile handle itself.
    if (!ProfileAddFile(profile, path)) {
        HandleClose(profile);
        return;
    }
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = s_flagInfo[pref];
        // The location is tested before the name is used, because flags kept elsewhere have a null
        // name.
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        // The current value is passed as the fallback, so a key missing from the profile leaves
        // the flag as it was.
        const uint32_t value =
            ProfileGetUnsigned(profile, PREF_SECTION, info.name, PrefGetFlag(pref));
        PrefStoreFlag(pref, value, false);
    }
    for (uint32_t pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo& info = s_enumInfo[pref];
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        // The number is a position in the table of choices. A missing key gives back the current
        // index; UiScale has 4 choices, so 3 is taken and 9 is refused.
        const uint32_t index =
            ProfileGetUnsigned(profile, PREF_SECTION, info.name, PrefGetEnumIndex(pref));
        // The file may have been edited: an index beyond the table keeps the current choice.
        if (index >= info.count) {
            LogMsg(LOG_ERROR, u"Pref: %s=%u is not a valid choice; ignored", info.name, index);
            continue;
        }
        PrefSetEnumIndex(pref, index, false);
    }
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = s_valueInfo[pref];
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        // The fallback is read in stored form because the result goes back through
        // PrefStoreValueFromStored.
        const uint32_t value =
            ProfileGetUnsigned(profile, PREF_SECTION, info.name, PrefGetValueStored(pref));
        PrefStoreValueFromStored(pref, value, false);
    }
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo& info = s_stringInfo[pref];
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        // The profile stays open until the last text has been stored.
        const char16_t* text =
            ProfileGetString(profile, PREF_SECTION, info.name, PrefGetString(pref));
        PrefStoreString(pref, text, false);
    }
    HandleClose(profile);
}

// Builds the profile from an empty one without reading the old file first. Keys go in by kind and
// then by id, flags first.
void PrefSaveLocal() {
    HProfile profile = ProfileCreate();
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = s_flagInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, PREF_SECTION, info.name, PrefGetFlag(pref) ? 1 : 0);
    }
    for (uint32_t pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo& info = s_enumInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, PREF_SECTION, info.name, PrefGetEnumIndex(pref));
    }
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = s_valueInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, PREF_SECTION, info.name, PrefGetValue(pref));
    }
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo& info = s_stringInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetString(profile, PREF_SECTION, info.name, PrefGetString(pref));
    }
    char16_t path[FILE_ID_PATH_CHARS];
    LocalPath(path);
    // Nothing is returned, so the log line is the only sign of a failed save.
    if (!ProfileSave(profile, path))
        LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
    HandleClose(profile);
}
