// The sound page of the options window: master and category volumes, output quality,
// background, 3-D, reverb and stereo behaviour, the device in use, the state of the outside
// music library and a button that restores the sound defaults. Every change acts at once on
// the sound system and is stored in its preference.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes.
enum : uint32_t {
    DLG_OPT_SOUND_HEADER = 0,
    DLG_OPT_SOUND_MASTER = 2,
    DLG_OPT_SOUND_MUSIC = 4,
    DLG_OPT_SOUND_BACKGROUND = 6,
    DLG_OPT_SOUND_EFFECT = 8,
    DLG_OPT_SOUND_DIALOG = 10,
    DLG_OPT_SOUND_UI = 12,
    DLG_OPT_SOUND_MUTE_IN_BACKGROUND = 13,
    DLG_OPT_SOUND_QUALITY = 17,
    DLG_OPT_SOUND_STEREO = 18,
    DLG_OPT_SOUND_DEVICE = 19,
    DLG_OPT_SOUND_HARDWARE_3D = 20,
    DLG_OPT_SOUND_EAX = 21,
    DLG_OPT_SOUND_DEFAULTS = 22,
    DLG_OPT_SOUND_MUSIC_LIB = 23,
};

// What the page reads from the sound system (its changes go through the UI's services).
// The defaults call the real operations.
// Only tests install their own. The default, `s_procsDefault` in `dlgoptsound.cpp`, calls the real
// services.
struct DlgOptSoundProcs {
    float (*SndGetVolume)(uint32_t category);
    int32_t (*SndGetQuality)();
    bool (*SndGetGlobalFocus)();
    bool (*SndGetHardware3d)();
    bool (*SndGetEax)();
    bool (*SndGetOptimizeStereo)();
    bool (*SndDeviceSupportsHardware3d)();
    bool (*SndDeviceSupportsEax)();
    uint32_t (*SndGetDeviceType)();
    uint32_t (*SndGetMusicLibStatus)();
    // Back to the default options on a new device.
    void (*SndRestartDevice)();
};
// Null puts the real operations back.
void DlgOptSoundInstall(const DlgOptSoundProcs* procs);

int DlgOptSoundProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The music library's state: an icon with a tip, or nothing for an unknown state.
int DlgOptMusicLibStatusProc(const FrameMsgHdr* hdr, void* param1, void* param2);
