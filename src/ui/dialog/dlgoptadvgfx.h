// The advanced panel of the graphics page: the settings the page's quality slider sets as a
// bundle, one by one, plus the frame-rate cap, full-screen gamma, vertical sync and a button
// that picks values suited to the device. Every change acts at once and is stored; settings
// that can reset the device are pushed only when they changed.
#pragma once

#include "event/frame/frame.h"
#include "pref/pref.h"

#include <cstdint>

// Child codes.
enum : uint32_t {
    DLG_OPT_ADV_HEADER = 0,
    DLG_OPT_ADV_FORCE_FILTERING = 8,
    DLG_OPT_ADV_POST_PROCESS = 9,
    DLG_OPT_ADV_VSYNC = 10,
    DLG_OPT_ADV_PLAYER_RESOLUTION = 11,
    DLG_OPT_ADV_NO_LOD = 12,
    DLG_OPT_ADV_INTERFACE = 13,
    DLG_OPT_ADV_AUTO_DETECT = 14,
    DLG_OPT_ADV_TERRAIN = 15,
    DLG_OPT_ADV_REFLECTIONS = 16,
    DLG_OPT_ADV_TEXTURE = 17,
    DLG_OPT_ADV_SHADOWS = 18,
    DLG_OPT_ADV_SHADER = 19,
    DLG_OPT_ADV_FPS = 20,
    DLG_OPT_ADV_GAMMA = 21,
};
enum : uint32_t {
    DLG_OPT_ADV_MSG_LOAD = 70,    // the controls read the running state again
    DLG_OPT_ADV_NOTIFY_CHANGED = 6, // to the graphics page after every change
};

// What both graphics pages read beside the UI's services. The defaults call the real
// operations; an agent-view preference that does not exist answers DLG_OPT_AV_PREF_UNKNOWN
// (logged; no list shows a choice for it).
constexpr uint32_t DLG_OPT_AV_PREF_UNKNOWN = 0xFFFFFFFFu;
// Only tests install their own. The default, `s_procsDefault` in `dlgoptadvgfx.cpp`, calls the real
// services.
struct DlgOptGfxProcs {
    uint32_t (*MapGetPref)(uint32_t pref);
    uint32_t (*AvPrefGet)(uint32_t pref);
    int32_t (*PostProcIsInitialized)();
    // The renderer's lower layer: 1 for the Direct3D 9 layer.
    int32_t (*GrDeviceGetInterface)();
    void (*PrefGetDisplayDefaults)(bool useDevice, PrefDisplayDefaults* defaults);
};
// Null puts the defaults back.
void DlgOptGfxInstall(const DlgOptGfxProcs* procs);
const DlgOptGfxProcs& DlgOptGfx();

// Slider position (0..1000) and the device's gamma in 16.16 fixed point (0 meaning 1.0).
uint32_t DlgOptGammaToMetric(int32_t position);
int32_t DlgOptGammaFromMetric(uint32_t metric);

int DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* param1, void* param2);
