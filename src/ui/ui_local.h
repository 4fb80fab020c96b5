// Preferences, device metrics and mode groups that the UI's start-up and root frame share.
#pragma once

#include "pref/pref.h"
#include "ui/root/uiservices.h"

#include <cstdint>

namespace Ui {

// Preferences the preference module's header does not name.
enum : uint32_t {
    PREF_VALUE_REFRESH = 13,
    PREF_VALUE_TEX_FILTER_MODE = 23,
    PREF_VALUE_WINDOW_POS_X = 30,
    PREF_VALUE_WINDOW_POS_Y = 31,
    PREF_VALUE_WINDOW_SIZE_X = 32,
    PREF_VALUE_WINDOW_SIZE_Y = 33,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    PREF_VALUE_SCREEN_BORDERLESS = 38,
    PREF_FLAG_RATING_NOTICE = 18,
    PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,
    PREF_FLAG_WINDOWED = 46,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_FLAG_WARN_URL_GENERIC = 67,
    PREF_FLAG_WARN_URL_WIKI = 68,
    PREF_FLAG_WINDOWED_FULLSCREEN = 83,
};

// Device metrics the UI passes through, and the two mode groups.
enum : uint32_t {
    METRIC_COLOR_BITS = 0,
    METRIC_GAMMA = 4,
    METRIC_MULTISAMPLE = 5,
    METRIC_WINDOW_X = 6,
    METRIC_WINDOW_Y = 7,
    METRIC_REFRESH = 8,
    METRIC_SHADER_QUALITY = 9,
    METRIC_WIDTH = 10,
    METRIC_HEIGHT = 11,
    METRIC_TEXTURE_FILTER = 12,
    METRIC_TEXTURE_LOD = 13,
    METRIC_VSYNC = 15,
    METRIC_BORDERLESS = 16,
    METRIC_PCI_DEVICE = 17,
    METRIC_PCI_VENDOR = 18,
    METRIC_DISPLAY_REFRESH = 22,
    MODE_FULLSCREEN = 0,
    MODE_WINDOWED = 2,
};

// Stores a value the device reported into a value preference, held to the preference's
// range: a window placed left of the screen or a size the device does not know (0) must not
// trip the preference's own range check.
inline void StoreDeviceValue(uint32_t pref, uint32_t value) {
    UiSys().PrefSetValue(pref, PrefClampValue(pref, value));
}

} // namespace Ui
