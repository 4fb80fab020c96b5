// The bundle button: shown while the player's character carries a bundle (an object held in
// both hands); pressing it drops the bundle.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t GM_BUNDLE_CHILD_BUTTON = 0;
constexpr float GM_BUNDLE_FADE_SECONDS = 0.15f;

// The character service calls of the button. The defaults call the character client.
// Only tests install their own. The default, `s_bundleDefaults` in `gmbundle.cpp`, calls the real
// services.
struct GmBundleProcs {
    uint32_t (*controlledAgent)();
    uint32_t (*carriedBundle)(uint32_t agent); // 0 for none
    void (*dropBundle)();
};
void GmBundleInstall(const GmBundleProcs* procs); // null puts the defaults back

int GmBundleProc(const FrameMsgHdr* hdr, void* param1, void* param2);
