/*
 * Starts and stops the user interface on top of a graphics device, and caps the rate at which the
 * event loop ticks. UiStartup copies the login record into a module-wide state, picks a display
 * mode, checks the graphics card, then starts the frame system and feeds it languages,
 * preferences, sound, fonts, text styles and forms. Device, window and sound calls go through the
 * UiSys table rather than directly. Flags in the shared state record which steps have run, so that
 * UiShutdown can undo a start that stopped halfway. The copied record stays readable through
 * UiGetLoginRecord until shutdown wipes it.
 */
#include "ui/root/uiapi.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlmarkup.h"
#include "event/event.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/framefont.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "gr/grdevice.h"
#include "const/constkey.h"
#include "const/consttext.h"
#include "os/param/param.h"
#include "pref/pref.h"
#include "ui/ui_local.h"
#include "ui/root/uicontext.h"
#include "ui/game/skills/uiicon.h"
#include "ui/root/uigmapi.h"
#include "ui/root/uilang.h"
#include "ui/root/uiroot.h"
#include "ui/root/uiservices.h"

#include <cstring>
#include <strings.h>

namespace {

using namespace Ui;

constexpr uint32_t EVENT_DRIVER_ERROR = 8;
constexpr uint32_t SAFE_WIDTH = 800;
constexpr uint32_t SAFE_HEIGHT = 600;
// The preferred full-screen mode is both looked up and requested at this depth; the fallback list
// has depths of its own.
constexpr uint32_t MODE_DEPTH = 24;
constexpr uint32_t DISPLAY_MODES_MAX = 4096; // a driver that never stops listing modes
constexpr uint32_t LANGUAGES = 11;
// These limits are also the dimensions of the table of seen fonts in LoadFonts, so a row must be
// checked against them before it indexes that table. FONT_INDEXES bounds the font number of a text
// style too.
constexpr uint32_t FONT_LANGUAGES = 9, FONT_STEPS = 3, FONT_INDEXES = 8;
// Counts the terminating zero, so the longest name that fits has 63 characters.
constexpr uint32_t FONT_NAME_CHARS = 64;
constexpr uint32_t TEXT_STYLE_IDS = 0x10000;

// ---- Hardware tables ----

struct UiHwRange {
    uint32_t vendor;
    // Both ends are included: a single device has first equal to last, and 0x7120 to 0x712a
    // matches eleven ids.
    uint32_t first, last;
};
// A match here warns on each start, whatever device id was saved before.
constexpr UiHwRange s_alwaysWarn[] = {
    {0x10de, 0x20, 0x20}, {0x10de, 0x28, 0x2d},     {0x10de, 0x2e, 0x2f},
    {0x10de, 0xa0, 0xa0}, {0x5333, 0x8a26, 0x8a26}, {0x5333, 0x8d04, 0x8d04},
};
// Consulted only when the device id differs from the saved one, so an unchanged card is not
// reported again.
constexpr UiHwRange s_warnOnce[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4c59, 0x4c5a}, {0x1002, 0x4c57, 0x4c57},
    {0x1002, 0x5159, 0x515a}, {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157},
    {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712a}, {0x8086, 0x1132, 0x1132},
    {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10de, 0x100, 0x10f},   {0x10de, 0x110, 0x11f},   {0x10de, 0x150, 0x15f},
};
constexpr uint32_t s_knownVendors[] = {0x1002, 0x10de, 0x8086};

// The row count is deduced from the array, so rows can be added to either table without a count to
// update.
template <size_t N> bool InTable(const UiHwRange (&table)[N], uint32_t vendor, uint32_t id) {
    for (const UiHwRange& range : table)
        if (range.vendor == vendor && id >= range.first && id <= range.last)
            return true;
    return false;
}

// ---- Module state ----

struct UiApiState {
    // A copy, so the caller's record need not outlive UiStartup.
    UiLoginRecord record;
    // This flag and the next two are set right after their step succeeds and cleared by
    // UiShutdown, which skips the matching teardown when they are false.
    bool markupImage;
    bool driverHandler;
    bool frameStarted;
};
UiApiState s_api;

// ---- Device-mode selection ----

// One offered {width, height, depth, refresh}; kept sorted and without duplicates.
struct UiDisplayMode {
    uint32_t width, height, depth, refresh;
};

// Orders by width, then height, depth and refresh rate. Two modes are equal when neither is less
// than the other, which is how ModeTableAdd spots a duplicate.
bool ModeLess(const UiDisplayMode& a, const UiDisplayMode& b) {
    if (a.width != b.width)
        return a.width < b.width;
    if (a.height != b.height)
        return a.height < b.height;
    if (a.depth != b.depth)
        return a.depth < b.depth;
    return a.refresh < b.refresh;
}

// Insertion into a sorted table. With 800x600 and 1024x768 listed at 60 Hz, adding 800x600 at 75
// Hz moves the position from 2 down to 1, and 1024x768 shifts up to make room.
void ModeTableAdd(CArray<UiDisplayMode>* table, const UiDisplayMode& mode) {
    unsigned at = table->Count();
    // Walks back from the end past each larger entry. Afterwards the entry before the position is
    // less than or equal to the new mode, so one more comparison tells whether it is a duplicate.
    while (at > 0 && ModeLess(mode, (*table)[at - 1]))
        --at;
    if (at > 0 && !ModeLess((*table)[at - 1], mode))
        return; // already listed
    // Grows the table by one; the value stored at the end is overwritten by the shift unless the
    // new mode belongs there.
    table->Add(mode);
    // Runs from the end downwards so that no entry is overwritten before it has been copied.
    for (unsigned i = table->Count() - 1; i > at; --i)
        (*table)[i] = (*table)[i - 1];
    (*table)[at] = mode;
}

// Whether the size and depth are offered; *hasRefresh whether with that refresh rate too.
bool ModeTableFind(const CArray<UiDisplayMode>& table, uint32_t width, uint32_t height,
                   uint32_t depth, uint32_t refresh, bool* hasRefresh) {
    // The scan goes on after a match, because the same size and depth can be listed several times
    // with different refresh rates.
    bool found = false;
    *hasRefresh = false;
    for (const UiDisplayMode& mode : table)
        if (mode.width == width && mode.height == height && mode.depth == depth) {
            found = true;
            if (mode.refresh == refresh)
                *hasRefresh = true;
        }
    return found;
}

// For settings that should be the same in a window and in full screen; sizes and positions are set
// for one group at a time instead.
void SetBothGroups(HGrDevice device, uint32_t metric, uint32_t value) {
    UiSys().GrDeviceSetModeMetric(device, MODE_WINDOWED, metric, value);
    UiSys().GrDeviceSetModeMetric(device, MODE_FULLSCREEN, metric, value);
}

// Last resort when the preferred modes fail. Goes from the largest mode to the smallest and stops
// at the first the device validates, leaving it set; false means that even 640x480 was refused.
bool TryFallbackModes(HGrDevice device) {
    static constexpr UiDisplayMode s_fallback[] = {
        {1024, 768, 32, 0}, {1024, 768, 16, 0}, {800, 600, 32, 0},
        {800, 600, 16, 0},  {640, 480, 16, 0},
    };
    const UiSysProcs& sys = UiSys();
    // Multisampling is switched off and the refresh rate zeroed once, before the loop, so that
    // neither leftover preference can make each candidate fail.
    SetBothGroups(device, METRIC_MULTISAMPLE, 0);
    sys.GrDeviceSetMode(device, MODE_FULLSCREEN);
    sys.GrDeviceSetModeMetric(device, MODE_FULLSCREEN, METRIC_REFRESH, 0);
    for (const UiDisplayMode& mode : s_fallback) {
        sys.GrDeviceSetModeMetric(device, MODE_FULLSCREEN, METRIC_WIDTH, mode.width);
        sys.GrDeviceSetModeMetric(device, MODE_FULLSCREEN, METRIC_HEIGHT, mode.height);
        sys.GrDeviceSetModeMetric(device, MODE_FULLSCREEN, METRIC_COLOR_BITS, mode.depth);
        if (sys.GrDeviceValidate(device))
            return true;
    }
    return false;
}

// ---- Start-up steps ----

void CloseDevice(HGrDevice* device) {
    // Clearing the caller's handle makes a second call do nothing, so error paths may call this
    // without checking.
    if (*device)
        UiSys().HandleClose(*device);
    *device = nullptr;
}

// Stays registered from the hardware check until UiShutdown. The message is shown before the event
// context is closed.
void OnDriverError(const EventHdr*, const void*) {
    UiSys().AlertRunModal(ConstTxtEmbGetText(UI_TEXT_DRIVER_ERROR), UI_ALERT_DRIVER_ERROR);
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    UiSys().EventContextClose();
}

// The language module's choice for one use, falling back to the first language it accepts.
void ChooseLanguage(uint32_t use, uint32_t preferred) {
    // The preferred language is tried first, then 0 to 10 in order. When none is accepted the
    // failure is only logged and the start goes on.
    if (UiLanguageTrySet(preferred, use, nullptr))
        return;
    for (uint32_t language = 0; language < LANGUAGES; ++language)
        if (UiLanguageTrySet(language, use, nullptr))
            return;
    LogMsg(LOG_ERROR, "UiStartup: no language accepted for use %u", use);
}

// A name stored in the constant file as one character per word; false when it does not fit.
bool ConstListName(const ConstWordList& list, char16_t* name, unsigned chars) {
    uint32_t count = 0;
    const uint32_t* words = ConstFontGetList(list, &count);
    // An empty or absent list is a valid empty name, not an error.
    if (!words || !count) {
        name[0] = 0;
        return true;
    }
    // Equality is refused as well, since one place is needed for the terminating zero.
    if (count >= chars)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // A zero would cut the name short and a word above 0xFFFF does not fit in one char16_t.
        // After a failure the buffer may hold an unterminated part of the name, so callers must
        // not read it.
        if (words[i] == 0 || words[i] > 0xFFFF)
            return false;
        name[i] = char16_t(words[i]);
    }
    name[count] = 0;
    return true;
}

void LoadFonts() {
    // The frame system asserts on a font defined twice: a constant file that repeats one
    // has its later rows skipped.
    bool seen[FONT_LANGUAGES][FONT_STEPS][FONT_INDEXES] = {};
    uint32_t rangeWords = 0;
    const uint32_t* defaults = ConstFontGetDefaults(&rangeWords);
    for (uint32_t index = 0; index < CONST_FONTS; ++index) {
        const ConstFontData* font = ConstFontGet(index);
        if (!font)
            continue;
        const uint32_t language = font->code[0], step = font->code[1], slot = font->code[2];
        // The first three codes are checked before the lookup in the seen table, which relies on
        // the order of evaluation of the || chain to stay within bounds.
        if (language >= FONT_LANGUAGES || step >= FONT_STEPS || slot >= FONT_INDEXES ||
            font->code[3] > 1 || !font->size[1] || seen[language][step][slot]) {
            LogMsg(LOG_ERROR, "UiStartup: font row %u is not usable", index);
            continue;
        }
        char16_t names[CONST_FONT_LISTS][FONT_NAME_CHARS];
        const char16_t* namePtrs[CONST_FONT_LISTS];
        FrameCharRange ranges[CONST_FONT_LISTS];
        bool ok = true;
        for (uint32_t i = 0; i < CONST_FONT_LISTS && ok; ++i) {
            ok = ConstListName(font->list[i], names[i], FONT_NAME_CHARS);
            namePtrs[i] = names[i];
            // The defaults are pairs of first and last character, one pair per list. With 5 words,
            // lists 0 and 1 get words 0-1 and 2-3, while list 2 would need word 5 and gets an
            // empty pair.
            ranges[i] = 2 * i + 1 < rangeWords
                            ? FrameCharRange{defaults[2 * i], defaults[2 * i + 1]}
                            : FrameCharRange{0, 0};
        }
        // The loop above stops at the first bad name and leaves the later pointers unset, so the
        // row has to be dropped here before they are used.
        if (!ok) {
            LogMsg(LOG_ERROR, "UiStartup: font row %u has a bad file name", index);
            continue;
        }
        // Marked only once the names have proved good, so a bad row does not block a later row for
        // the same language, step and index.
        seen[language][step][slot] = true;
        FrameLoadFonts(language, step, slot, font->code[3], Coord2u{font->size[0], font->size[1]},
                       CONST_FONT_LISTS, namePtrs, ranges);
    }
}

void DefineTextStyles() {
    for (uint32_t index = 0; index < CONST_TEXT_STYLES; ++index) {
        const ConstTextStyle* style = ConstTxtStyleGet(index);
        if (!style)
            continue;
        // The frame system asserts on a style id past its table, and a font past the eight
        // would grow its font table to that index when first drawn.
        if (style->id >= TEXT_STYLE_IDS || style->value >= FONT_INDEXES) {
            LogMsg(LOG_ERROR, "UiStartup: text style row %u is not usable", index);
            continue;
        }
        char16_t tag[FONT_NAME_CHARS];
        // A bad tag does not cost the style: it is defined without one, just as for an empty list.
        if (!ConstListName(style->list, tag, FONT_NAME_CHARS))
            tag[0] = 0;
        // Stored as red, green, blue; the frame system takes 0xAARRGGBB (bytes blue, green,
        // red, alpha).
        const uint32_t color = 0xFF000000u | (style->level[0] & 0xFF) << 16 |
                               (style->level[1] & 0xFF) << 8 | (style->level[2] & 0xFF);
        FrameTextStyleDefine(style->id, style->value, style->flags, color, tag[0] ? tag : nullptr);
    }
}

void ApplyMarkupImage() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_FILE_MARKUP_IMAGE, path);
    const float cell[2] = {16, 16}, origin[2] = {0, 0}, scale[2] = {0, 3.0f};
    CtlTextMlSetBulletImage(path, cell, origin, cell, scale);
    s_api.markupImage = true;
}

// The record holds volumes as percentages and the sound calls take fractions, so 75 becomes 0.75.
void ApplySound(const UiLoginRecord& r) {
    const UiSysProcs& sys = UiSys();
    sys.SndSetMasterVolume(float(r.VolMaster) / 100.0f);
    // Music, background, effects, dialogue, interface.
    const uint32_t volumes[5][2] = {
        {3, r.VolMusic}, {0, r.VolBackground}, {1, r.VolEffect}, {4, r.VolDialog}, {2, r.VolUi}};
    for (const auto& v : volumes)
        sys.SndSetVolume(v[0], float(v[1]) / 100.0f);
    sys.SndSetQuality(r.SoundQuality);
    sys.SndSetOptimizeStereo(r.SoundOptimizeStereo != 0);
    sys.SndSetHardware3d(r.SoundHardware3d != 0);
    sys.SndSetEax(r.SoundEax != 0);
    sys.SndSetGlobalFocus(r.SoundGlobalFocus != 0);
}

} // namespace

bool UiHardwareAlwaysWarns(uint32_t vendor, uint32_t deviceId) {
    return InTable(s_alwaysWarn, vendor, deviceId);
}

bool UiHardwareWarnsOnce(uint32_t vendor, uint32_t deviceId) {
    return InTable(s_warnOnce, vendor, deviceId);
}

// Returns true when the start may go on. False means either that the user declined or that the
// device failed to validate after the question.
bool UiCheckHardware(HGrDevice device) {
    const UiSysProcs& sys = UiSys();
    // PCI device ids are 16 bits; the preference keeps no more.
    const uint32_t deviceId = sys.GrDeviceGetMetric(device, METRIC_PCI_DEVICE) & 0xFFFF;
    const uint32_t vendor = sys.GrDeviceGetMetric(device, METRIC_PCI_VENDOR);
    bool warn = UiHardwareAlwaysWarns(vendor, deviceId);
    // The id is saved before the question is asked, so even a refusal counts as having been
    // warned. Vendor 0x8086 with id 0x2562 warns the first time and passes the next, as long as
    // the saved id is unchanged.
    if (!warn && deviceId != PrefGetValue(PREF_VALUE_LAST_DEVICE)) {
        UiSys().PrefSetValue(PREF_VALUE_LAST_DEVICE, deviceId);
        bool known = false;
        for (uint32_t v : s_knownVendors)
            known = known || v == vendor;
        // A new card from a vendor outside the short list warns even though no table names it.
        warn = !known || UiHardwareWarnsOnce(vendor, deviceId);
    }
    if (!warn)
        return true;
    // The window stays minimized while the question is open and after a refusal; a yes restores it
    // and the device is validated again.
    const uintptr_t window = sys.GrDeviceGetWindow(device);
    sys.OsWindowMinimize(window);
    if (!sys.AlertRunModalChoice(ConstTxtEmbGetText(UI_TEXT_UNSUPPORTED_HARDWARE),
                                 ConstTxtEmbGetText(UI_TEXT_CONTINUE_QUESTION),
                                 UI_ALERT_UNSUPPORTED_HARDWARE))
        return false;
    sys.OsWindowRestore(window);
    return sys.GrDeviceValidate(device);
}

// Tries full screen, then a window, then the fallback list. On false the handle may still be open,
// and the caller has to close it.
bool UiSelectDisplayMode(bool safeStart, HGrDevice* device) {
    const UiSysProcs& sys = UiSys();
    *device = sys.GrDeviceCreate();
    if (!*device)
        return false;
    HGrDevice dev = *device;

    CArray<UiDisplayMode> table;
    UiDisplayMode mode = {};
    for (uint32_t index = 0; index < DISPLAY_MODES_MAX; ++index) {
        if (!sys.GrDeviceEnumDisplayModes(index, &mode.width, &mode.height, &mode.depth,
                                          &mode.refresh))
            break;
        ModeTableAdd(&table, mode);
    }

    uint32_t width = PrefGetValue(PREF_VALUE_SCREEN_SIZE_X);
    uint32_t height = PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y);
    uint32_t refresh = PrefGetValue(PREF_VALUE_REFRESH);
    bool hasRefresh = false;
    // An unlisted size drops to 800x600, while a listed size with an unlisted refresh rate keeps
    // the size and sends 0 as the rate. A safe start skips the lookup, so the saved size is not
    // considered.
    if (safeStart || !ModeTableFind(table, width, height, MODE_DEPTH, refresh, &hasRefresh)) {
        width = SAFE_WIDTH;
        height = SAFE_HEIGHT;
        refresh = 0;
    } else if (!hasRefresh) {
        refresh = 0;
    }
    table.Reallocate(0, 0);

    // The windowed group takes its preferences as saved; a safe start replaces just the
    // full-screen size and rate.
    sys.GrDeviceSetModeMetric(dev, MODE_WINDOWED, METRIC_WINDOW_X,
                              PrefGetValue(PREF_VALUE_WINDOW_POS_X));
    sys.GrDeviceSetModeMetric(dev, MODE_WINDOWED, METRIC_WINDOW_Y,
                              PrefGetValue(PREF_VALUE_WINDOW_POS_Y));
    sys.GrDeviceSetModeMetric(dev, MODE_WINDOWED, METRIC_WIDTH,
                              PrefGetValue(PREF_VALUE_WINDOW_SIZE_X));
    sys.GrDeviceSetModeMetric(dev, MODE_WINDOWED, METRIC_HEIGHT,
                              PrefGetValue(PREF_VALUE_WINDOW_SIZE_Y));
    sys.GrDeviceSetModeMetric(dev, MODE_FULLSCREEN, METRIC_WIDTH, width);
    sys.GrDeviceSetModeMetric(dev, MODE_FULLSCREEN, METRIC_HEIGHT, height);
    sys.GrDeviceSetModeMetric(dev, MODE_FULLSCREEN, METRIC_REFRESH, refresh);
    sys.GrDeviceSetModeMetric(dev, MODE_FULLSCREEN, METRIC_COLOR_BITS, MODE_DEPTH);
    SetBothGroups(dev, METRIC_GAMMA, PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA));
    SetBothGroups(dev, METRIC_VSYNC, PrefGetFlag(PREF_FLAG_VERTICAL_SYNC));
    SetBothGroups(dev, METRIC_MULTISAMPLE, uint32_t(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE)));
    SetBothGroups(dev, METRIC_SHADER_QUALITY, uint32_t(PrefGetEnum(PREF_ENUM_SHADER_QUALITY)));
    SetBothGroups(dev, METRIC_TEXTURE_FILTER, PrefGetValue(PREF_VALUE_TEX_FILTER_MODE));
    sys.GrDeviceSetTitle(dev, u"Quillvane");

    // The MCE flag forces a full-screen attempt over both windowed settings. If validation fails,
    // control falls through to the windowed attempt instead of giving up.
    if (ParamGetFlag(PARAM_FLAG_MCE) ||
        (!PrefGetFlag(PREF_FLAG_WINDOWED) && !ParamGetFlag(PARAM_FLAG_WINDOWED))) {
        sys.GrDeviceSetMode(dev, MODE_FULLSCREEN);
        if (sys.GrDeviceValidate(dev))
            return true;
    }

    // An earlier version kept borderless windows in a flag of its own.
    if (PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
        // Done before the borderless preference is read below, so it takes effect on this same
        // start. Clearing the old flag keeps it from overwriting a later choice.
        UiSys().PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
        UiSys().PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    sys.GrDeviceSetModeMetric(dev, MODE_WINDOWED, METRIC_BORDERLESS,
                              PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS));
    sys.GrDeviceSetMode(dev, MODE_WINDOWED);
    if (sys.GrDeviceValidate(dev))
        return true;

    return TryFallbackModes(dev);
}

// Returns 1 on success and 0 after closing the event context. The caller's handle is null on
// return either way. A failed start leaves the UI context in place for UiShutdown to destroy.
uint32_t UiStartup(HGrDevice* device, const UiLoginRecord* record) {
    ASSERTMSG(device && record, "record");
    const UiSysProcs& sys = UiSys();
    const UiPeerProcs& peer = UiPeer();
    *device = nullptr;

    UiContextCreate();
    std::memcpy(&s_api.record, record, sizeof s_api.record);
    const UiLoginRecord& r = s_api.record;

    if (!UiSelectDisplayMode(r.modifiersHeld != 0, device)) {
        sys.AlertRunModal(ConstTxtEmbGetText(UI_TEXT_NO_3D_OUTPUT), UI_ALERT_NO_3D_OUTPUT);
        // Needed because the selection can fail with the device already created.
        CloseDevice(device);
        sys.EventContextClose();
        return 0;
    }
    if (!UiCheckHardware(*device)) {
        CloseDevice(device);
        sys.EventContextClose();
        return 0;
    }

    sys.EventRegisterHandler(EVENT_DRIVER_ERROR, OnDriverError);
    s_api.driverHandler = true;

    // From here on a null device in the calls below means this one, which is why the texture
    // detail can be set after the handle is closed.
    sys.GrDeviceSetDefault(*device);
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        sys.GrDeviceSetDisabledCaps(*device, UI_NOSHADERS_CAPS);
    sys.FrameInit(*device);
    s_api.frameStarted = true;

    const uint32_t language = PrefGetValue(PREF_VALUE_LANGUAGE);
    ChooseLanguage(UI_LANGUAGE_TEXT, language);
    // Matching audio follows the text preference, not the language the text ended up with: if text
    // refuses the preferred language and falls back, audio still tries the preferred one first.
    ChooseLanguage(UI_LANGUAGE_AUDIO, PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT)
                                          ? language
                                          : PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO));
    UiLanguageInitFiles();

    FrameSetUiSize(PrefGetEnum(PREF_ENUM_UI_SCALE));
    // Must come before the handle is closed, since the window is read from it.
    sys.SndSetWindow(sys.GrDeviceGetWindow(*device));
    // The frame system and the default device keep the device from here on.
    CloseDevice(device);

    if (ParamGetFlag(PARAM_FLAG_NOUI)) {
        FrameShowUi(false);
        peer.AvSuspendViews();
    }

    FrameSetKeyRemapTable(CONST_ENGINE_KEYS, ConstKeyGetDefaultMap());

    if (r.PostProcess)
        sys.PostProcInitCaps();
    sys.MapSetPref(1, uint32_t(r.Reflections));
    sys.MapSetPref(2, uint32_t(r.TerrainQuality));
    sys.MapSetPref(3, r.NoLod ? 1 : 0);
    sys.MapApplyTerrainPrefs();
    UiSetCameraFov(float(PrefGetValue(PREF_VALUE_CAMERA_FOV)));
    // Stored as a percentage, so 150 gives a speed factor of 1.5.
    UiSetCameraRotationSpeed(float(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED)) / 100.0f);
    peer.AvPrefSet(0, uint32_t(r.ShadowQuality));

    ApplySound(r);

    sys.GrDeviceSetModeMetric(nullptr, MODE_WINDOWED, METRIC_TEXTURE_LOD, r.TextureLod);
    sys.GrDeviceSetModeMetric(nullptr, MODE_FULLSCREEN, METRIC_TEXTURE_LOD, r.TextureLod);
    sys.ModelImpostorsCreate();
    sys.ModelInitEffects(UI_FILE_MODEL_EFFECTS);

    LoadFonts();
    DefineTextStyles();
    ApplyMarkupImage();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_FILE_FORMS, path);
    // A missing form file is logged but does not fail the start.
    if (!FrameLoadFormFile(path))
        LogMsg(LOG_ERROR, "UiStartup: the form file is missing or damaged");
    return 1;
}

// Also works after a failed start: steps guarded by a flag are skipped if they never ran, and the
// flags are cleared so that a second call does not repeat them.
void UiShutdown() {
    const UiSysProcs& sys = UiSys();
    if (s_api.markupImage) {
        const float zero[2] = {};
        CtlTextMlSetBulletImage(nullptr, zero, zero, zero, zero);
        s_api.markupImage = false;
    }
    if (s_api.driverHandler) {
        sys.EventUnregisterHandler(EVENT_DRIVER_ERROR, OnDriverError);
        s_api.driverHandler = false;
    }
    sys.SndSetWindow(0);
    UiIconShutdown();
    sys.PostProcRelease();
    sys.ModelImpostorsRelease();
    // After a failed start the frame system never ran.
    if (s_api.frameStarted)
        sys.FrameShutdown();
    s_api.frameStarted = false;
    UiContextDestroy();
    UiLanguageForget();
    // The record holds the password given on the command line.
    explicit_bzero(&s_api.record, sizeof s_api.record);
}

// Needs the frame system, so it belongs after a successful UiStartup.
void UiCreateRoot() {
    const uint32_t root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    FrameApplyForm(root, u"SCREEN");
}

// Combines the requested rate, the command line, the preference and the display's refresh rate
// into one tick rate. A request of 0 means no wish of its own and starts from UI_FPS_MAX.
void UiApplyFrameRateLimit(uint32_t requestedRate) {
    const UiSysProcs& sys = UiSys();
    uint32_t r = requestedRate ? requestedRate : UI_FPS_MAX;
    const bool haveDevice = sys.GrDeviceIsCreated();
    // Without a device, or when the device reports 0, a default refresh rate stands in, so the
    // comparisons below never work with 0.
    uint32_t refresh = haveDevice ? sys.GrDeviceGetMetric(nullptr, METRIC_DISPLAY_REFRESH) : 0;
    if (!refresh)
        refresh = UI_FPS_DEFAULT_REFRESH;

    bool clamp = true;
    const uint32_t fps = ParamGetValue(PARAM_VALUE_FPS);
    // A rate on the command line replaces the preference altogether, but can only lower the
    // request: 90 requested with 50 given yields 50.
    if (fps) {
        r = r < fps ? r : fps;
    } else {
        switch (PrefGetEnum(PREF_ENUM_FPS_LIMIT)) {
        case 1:
            // A fixed limit that takes effect skips the range clamp, so UI_FPS_MIN cannot raise it
            // again. A request already below 30 is kept and still clamped.
            if (r >= 30) {
                r = 30;
                clamp = false;
            }
            break;
        case 2:
            if (r >= 60) {
                r = 60;
                clamp = false;
            }
            break;
        case 3:
            // Caps at the display's rate but leaves the clamp on, so the result is still held
            // within the minimum and maximum.
            r = r < refresh ? r : refresh;
            break;
        default:
            break;
        }
    }
    if (clamp) {
        if (r == 0 || r > UI_FPS_MAX)
            r = UI_FPS_MAX;
        else if (r < UI_FPS_MIN)
            r = UI_FPS_MIN;
    }
    // With vertical sync the frames would be paced by the display alone. Not every driver
    // waits for the display in its present, and then an unpaced loop would draw as fast as it
    // can: the refresh rate stays the cap, which a present that does wait never reaches first.
    if (haveDevice && r >= refresh && sys.GrDeviceGetMetric(nullptr, METRIC_VSYNC))
        r = refresh;
    sys.EventSetTickRate(r);
}

// Points into module state, so the pointer stays valid, but the contents are zeroed by UiShutdown.
const UiLoginRecord* UiGetLoginRecord() {
    return &s_api.record;
}

// Clears the flags without undoing the steps they stand for, so a later UiShutdown would skip the
// teardown they guard.
void UiApiResetForTest() {
    explicit_bzero(&s_api, sizeof s_api);
}
