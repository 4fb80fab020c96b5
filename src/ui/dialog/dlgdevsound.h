// The game master's sound tuning dialog: four sliders set the 3-D distance model of the sound
// device at once, and a table of per-category attenuation sliders keeps values for later
// tuning. The values live for the whole process, so reopening the dialog shows the last ones;
// nothing is stored in the preferences.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t DLG_DEV_SOUND_CATEGORIES = 23;

// Child codes: each row is a label, a slider and a value text, in that order.
enum : uint32_t {
    DLG_DEV_SOUND_ROLLOFF = 1,
    DLG_DEV_SOUND_MINIMUM = 4,
    DLG_DEV_SOUND_MAXIMUM = 7,
    DLG_DEV_SOUND_DISTANCE = 10,
    DLG_DEV_SOUND_DEF_MIN_TEXT = 12,
    DLG_DEV_SOUND_DEF_MAX_TEXT = 13,
    DLG_DEV_SOUND_CATEGORY_FIRST = 15, // category j's slider is 15 + 3 j
};
constexpr uint32_t DLG_DEV_SOUND_CONTROLS = 83;

struct DlgDevSoundState {
    uint32_t rolloff;  // x 100
    uint32_t minimum;  // percent of the default distance
    uint32_t maximum;  // percent of the default distance
    uint32_t distance; // feet
    int32_t attenuation[DLG_DEV_SOUND_CATEGORIES];
};
const DlgDevSoundState& DlgDevSoundGetState();
// The values a process starts with.
void DlgDevSoundResetForTest();
const char16_t* DlgDevSoundCategoryName(uint32_t category);

// What the dialog tells the sound system; the default calls the real operation.
// Only tests install their own. The default, `s_procsDefault` in `dlgdevsound.cpp`, calls the real
// services.
struct DlgDevSoundProcs {
    void (*SndSet3dSettings)(float rolloff, float minFactor, float maxFactor, float distance);
};
// Null puts the real operation back.
void DlgDevSoundInstall(const DlgDevSoundProcs* procs);

// Created with style 0x20 and dressed by the opener with the game dialog class.
int DlgDevSoundProc(const FrameMsgHdr* hdr, void* param1, void* param2);
