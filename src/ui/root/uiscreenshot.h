// Screenshots: the screenshot key arms a shot that raises the picture quality for one frame
// (and, with Shift, hides the UI); when that frame has been drawn the picture is saved as the
// next numbered JPEG file ("qv001.jpg" to "qv999.jpg") in the "Screens" folder of the user's
// data folder, and the settings go back.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

// Nothing while a shot is waiting.
void UiScreenshotArm(bool keepUi);
// At the end of the drawn frame of an armed shot.
void UiScreenshotTake();
// The next free file name; false when the folder cannot be made or every number is used.
bool UiScreenshotPath(unsigned pathChars, char16_t* path);
// Saves the back buffer to the path, or beside it as ".bmp" (the path is changed) when bitmaps
// are asked for or the JPEG could not be written.
bool UiScreenshotSave(unsigned pathChars, char16_t* path);

// What screenshots call that the UI's service records do not offer; the defaults are the real
// operations (the agent views' preferences and the models' impostor switch among them).
// Only tests install their own. The default, `s_shotDefaults` in `uiscreenshot.cpp`, calls the real
// services.
struct UiShotProcs {
    uint32_t (*MapGetPref)(uint32_t pref);
    // False when the preference could not be read: the shot then leaves it alone.
    bool (*AvPrefGet)(uint32_t pref, uint32_t* value);
    void (*ImpostorsEnable)(bool on);
    void (*UserDataPath)(char16_t* path, unsigned chars);
    // Reads the back buffer as ARGB 8888 of the given size; false when nothing was read.
    bool (*ReadBackBuffer)(Coord2u size, void* bits);
    bool (*SaveImage)(const char16_t* path, const uint8_t* const* bits, uint32_t format,
                      Coord2u size);
    void (*DisplayCoded)(uint32_t channel, const char16_t* coded);
};
// Null puts the defaults back.
void UiShotInstall(const UiShotProcs* procs);
const UiShotProcs& UiShotDefaults();
// Forgets an armed shot.
void UiScreenshotResetForTest();
