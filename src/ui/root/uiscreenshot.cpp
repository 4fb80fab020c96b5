/*
 * Takes a screenshot in two steps and puts the player's settings back afterwards. UiScreenshotArm
 * hides the cursor and, unless told to keep it, the interface, then records the quality settings
 * in s_shot and raises them. UiScreenshotTake picks a file name, reads back the back buffer,
 * writes the image, reports a saved picture in the chat and restores what was recorded. A frame
 * has to be drawn between the two calls for the changes to show in the picture.
 */
#include "ui/root/uiscreenshot.h"

#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "gr/devframe.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "map/map.h"
#include "model/mdlplace.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "game/comm/commcli.h"
#include "os/param/param.h"
#include "ui/root/uiservices.h"

#include <algorithm>
#include <bitset>
#include <iterator>

namespace {

enum : uint32_t {
    SHOT_MAP_PREF_REFLECTIONS = 1,
    SHOT_MAP_PREF_TERRAIN = 2,
    SHOT_AV_PREF_SHADOWS = 0,
    SHOT_QUALITY = 3,
    SHOT_METRIC_WIDTH = 10,
    SHOT_METRIC_HEIGHT = 11,
    SHOT_METRIC_TEXTURE_LOD = 13,
    SHOT_MODE_FULLSCREEN = 0,
    SHOT_MODE_WINDOWED = 2,
    SHOT_CHAT_CHANNEL_SHOT = 10,
    SHOT_TEXT_SHOT_SAVED = 1862,
    SHOT_TEXT_SHOT_FAILED = 1863,
    // Three digits give 0 to 999; this also sizes the set of used numbers. 0 is never handed out.
    SHOT_NUMBERS = 1000,
};

// What UiScreenshotArm leaves for UiScreenshotTake; the values mean something only while
// waitComplete is set.
struct ShotModule {
    bool waitComplete;
    // Set only when arming hid the interface, so that a shot with keepUi does not resume views it
    // never suspended.
    bool uiHidden;
    bool shadowsKnown; // the shadow preference was read, so it may be raised and restored
    uint32_t reflections, terrain, shadows, textureLod;
};
ShotModule s_shot;

// The models' switch counts: the shot's one off and one on leave other users' holds alone.
void ShotImpostorsEnable(bool on) {
    ModelDisableImpostors(on ? 0 : 1);
}

bool ShotDefReadBack(Coord2u size, void* bits) {
    return UiSys().GrDeviceIsCreated() &&
           GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, &size, bits);
}
bool ShotDefSave(const char16_t* path, const uint8_t* const* bits, uint32_t format, Coord2u size) {
    return GrImageSaveFile(path, bits, nullptr, format, size, 1);
}

// Turns the AV_PREF_NONE answer into false and then leaves *value untouched, so the caller has to
// initialise it.
bool ShotDefAvPrefGet(uint32_t pref, uint32_t* value) {
    const uint32_t got = AvPrefGet(pref);
    if (got == AV_PREF_NONE)
        return false;
    *value = got;
    return true;
}

constexpr UiShotProcs s_shotDefaults = {
    .MapGetPref = MapGetPref,
    .AvPrefGet = ShotDefAvPrefGet,
    .ImpostorsEnable = ShotImpostorsEnable,
    .UserDataPath = InstallGetUserDataPath,
    .ReadBackBuffer = ShotDefReadBack,
    .SaveImage = ShotDefSave,
    .DisplayCoded = CommCliDisplayCoded,
};
constinit CUpcall<UiShotProcs> s_shotProcs(&s_shotDefaults);

const UiShotProcs& ShotSvc() {
    return s_shotProcs.Get();
}

// The number in a name "qvNNN.ext"; false when the three characters are not digits.
bool ShotNumber(const char16_t* path, uint32_t* number) {
    const char16_t* name = PathGetFileName(path);
    const char16_t* ext = PathGetExtension(name);
    // Keeps ext - 3 from pointing before the name. In "qv007.jpg" the extension starts at index 5,
    // so indices 2 to 4 are read and give 7.
    if (ext - name <= 2)
        return false;
    uint32_t n = 0;
    for (const char16_t* c = ext - 3; c < ext; ++c) {
        if (*c < u'0' || *c > u'9')
            return false;
        n = n * 10 + uint32_t(*c - u'0');
    }
    *number = n;
    return true;
}

// A shadow preference that could not be read is left as it is: restoring a guessed value would
// overwrite the player's own.
void ShotSetQuality(uint32_t reflections, uint32_t terrain, uint32_t shadows, uint32_t textureLod) {
    const UiSysProcs& sys = UiSys();
    sys.MapSetPref(SHOT_MAP_PREF_TERRAIN, terrain);
    sys.MapSetPref(SHOT_MAP_PREF_REFLECTIONS, reflections);
    if (s_shot.shadowsKnown)
        UiPeer().AvPrefSet(SHOT_AV_PREF_SHADOWS, shadows);
    sys.GrDeviceSetModeMetric(nullptr, SHOT_MODE_FULLSCREEN, SHOT_METRIC_TEXTURE_LOD, textureLod);
    sys.GrDeviceSetModeMetric(nullptr, SHOT_MODE_WINDOWED, SHOT_METRIC_TEXTURE_LOD, textureLod);
    sys.MapApplyTerrainPrefs();
}

} // namespace

void UiShotInstall(const UiShotProcs* procs) {
    s_shotProcs.Install(procs);
}
const UiShotProcs& UiShotDefaults() {
    return s_shotDefaults;
}
// Only forgets the record; settings raised by an armed shot are not put back.
void UiScreenshotResetForTest() {
    s_shot = {};
}

void UiScreenshotArm(bool keepUi) {
    // Arming again before the shot is taken would record the raised values as the player's own:
    // terrain 1 becomes 3, and the restore would then write 3.
    if (s_shot.waitComplete)
        return;
    if (!keepUi) {
        s_shot.uiHidden = true;
        FrameShowUi(false);
        UiPeer().AvSuspendViews();
    }
    FrameShowCursor(0);
    ShotSvc().ImpostorsEnable(false);
    s_shot.reflections = ShotSvc().MapGetPref(SHOT_MAP_PREF_REFLECTIONS);
    s_shot.terrain = ShotSvc().MapGetPref(SHOT_MAP_PREF_TERRAIN);
    s_shot.shadows = 0;
    s_shot.shadowsKnown = ShotSvc().AvPrefGet(SHOT_AV_PREF_SHADOWS, &s_shot.shadows);
    s_shot.textureLod = UiSys().GrDeviceGetMetric(nullptr, SHOT_METRIC_TEXTURE_LOD);
    // Shadows are only ever raised: 2 becomes 3, while 4 stays 4.
    ShotSetQuality(SHOT_QUALITY, SHOT_QUALITY, std::max<uint32_t>(s_shot.shadows, SHOT_QUALITY), 0);
    s_shot.waitComplete = true;
}

void UiScreenshotTake() {
    // Without arming, the restore below would write zeros or an earlier shot's values over the
    // player's settings.
    ASSERTMSG(s_shot.waitComplete, "s_waitComplete");
    char16_t path[PATH_MAX_CHARS];
    if (!UiScreenshotPath(PATH_MAX_CHARS, path)) {
        ShotSvc().DisplayCoded(SHOT_CHAT_CHANNEL_SHOT, TextEncodeId(SHOT_TEXT_SHOT_FAILED));
    } else if (UiScreenshotSave(PATH_MAX_CHARS, path)) {
        ShotSvc().DisplayCoded(SHOT_CHAT_CHANNEL_SHOT,
                               TextEncode(SHOT_TEXT_SHOT_SAVED, TEXT_PARAM_LITERAL1, path, 0));
    }
    // From here on everything is restored whether or not a picture was written.
    if (s_shot.uiHidden) {
        s_shot.uiHidden = false;
        FrameShowUi(true);
        UiPeer().AvResumeViews();
    }
    FrameShowCursor(1);
    ShotSvc().ImpostorsEnable(true);
    ShotSetQuality(s_shot.reflections, s_shot.terrain, s_shot.shadows, s_shot.textureLod);
    s_shot.waitComplete = false;
}

// Builds the path of the next picture and creates the folder if needed. The file itself is not
// created, so a number counts as taken only once a picture has been saved under it.
bool UiScreenshotPath(unsigned pathChars, char16_t* path) {
    char16_t data[PATH_MAX_CHARS] = {};
    ShotSvc().UserDataPath(data, PATH_MAX_CHARS);
    data[PATH_MAX_CHARS - 1] = 0;
    char16_t folder[PATH_MAX_CHARS];
    if (!PathMake(folder, PATH_MAX_CHARS, data, u"Screens", nullptr))
        return false;
    if (PathCreateDirectory(folder, PATH_CREATE_PARENTS) != PATH_CREATE_OK) {
        LogMsg(LOG_ERROR, "Screenshots: cannot make the folder for screenshots");
        return false;
    }
    // The open extension makes .jpg and .bmp pictures share one sequence of numbers.
    char16_t pattern[PATH_MAX_CHARS];
    if (!PathMake(pattern, PATH_MAX_CHARS, folder, u"qv???.???", nullptr))
        return false;
    CArray<PathFoundFile> files;
    PathFindFiles(&files, pattern, PATH_FIND_FILES);
    uint32_t largest = 0;
    std::bitset<SHOT_NUMBERS> used;
    for (unsigned i = 0; i < files.Count(); ++i) {
        uint32_t n = 0;
        if (!ShotNumber(files[i].path, &n))
            continue;
        largest = std::max(largest, n);
        // In range, as three digits cannot exceed 999.
        used.set(n);
    }
    // Gaps are left alone until 999 exists: 3 and 7 give 8, and an empty folder gives 1. With 999
    // present the lowest unused number from 1 is taken.
    uint32_t number = largest + 1;
    if (number >= SHOT_NUMBERS) {
        number = 1;
        while (number < SHOT_NUMBERS && used.test(number))
            ++number;
        if (number >= SHOT_NUMBERS) {
            LogMsg(LOG_ERROR, "Screenshots: every number from 1 to 999 is taken");
            return false;
        }
    }
    char16_t name[16];
    StrPrintf(name, std::size(name), u"qv%03u.jpg", number);
    return PathMake(path, pathChars, folder, name, nullptr);
}

// Writes the back buffer to path, falling back to a bitmap when the BMP flag is set or the first
// save fails. In that case the caller's path is changed to end in .bmp.
bool UiScreenshotSave(unsigned pathChars, char16_t* path) {
    const Coord2u size = {UiSys().GrDeviceGetMetric(nullptr, SHOT_METRIC_WIDTH),
                          UiSys().GrDeviceGetMetric(nullptr, SHOT_METRIC_HEIGHT)};
    if (!size.x || !size.y)
        return false;
    uint8_t** src = GrImageAlloc(GR_FORMAT_ARGB8888, size, 1, nullptr);
    ASSERTMSG(src, "srcBits");
    ASSERTMSG(src[0], "srcBits[0]");
    bool saved = false;
    if (!ShotSvc().ReadBackBuffer(size, src[0])) {
        LogMsg(LOG_ERROR, "Screenshots: the picture could not be read back");
    } else if (!ParamGetFlag(PARAM_FLAG_BMP) &&
               ShotSvc().SaveImage(path, src, GR_FORMAT_XRGB8888, size)) {
        saved = true;
    } else {
        char16_t* ext = PathGetExtension(path);
        const unsigned used = unsigned(ext - path);
        // Room for ".bmp" and its terminator: an extension starting at index 20 needs a buffer of
        // 25 characters. With less, nothing is written and the result is false.
        if (used + 5 <= pathChars) {
            StrCopy(ext, u".bmp", pathChars - used);
            uint8_t** dst = GrImageAlloc(GR_FORMAT_RGB888, size, 1, nullptr);
            ASSERTMSG(dst, "dstBits");
            ASSERTMSG(dst[0], "dstBits[0]");
            GrImageBlt(dst, nullptr, GR_FORMAT_RGB888, src, nullptr, GR_FORMAT_ARGB8888, size, 1,
                       0);
            saved = ShotSvc().SaveImage(path, dst, GR_FORMAT_RGB888, size);
            GrImageFree(dst);
        }
    }
    // Reached on success and failure alike, so the source picture is freed either way.
    GrImageFree(src);
    return saved;
}
