// The appearance doll of character creation: an invisible page that keeps the pre-game
// scene's character dressed. It forwards the appearance word and the equipped items to the
// scene, holds an item back until its model files are in the archive (fetching them in the
// background) and lists the slots still waiting on its download page.
// Create parameter: the creation context.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child code of the download page, and its class messages (p1: equipment slot).
enum : uint32_t {
    CR_DOLL_CHILD_DOWNLOAD = 0,
    CR_DOWNLOAD_MSG_ADD = 70,
    CR_DOWNLOAD_MSG_REMOVE = 71,
    CR_DOWNLOAD_MSG_GET_LISTED = 72, // p2: uint32_t*, the mask of equipment slots listed
    CR_DOWNLOAD_CHILD_TEXT = 0,
};
constexpr uint32_t CR_DOLL_EQUIP_SLOTS = 9;

int CrDollProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CrDownloadProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// What the doll calls. The defaults call the real services; tests install recording records.
// Only tests install their own. The default, `s_defaults` in `crdoll.cpp`, calls the real services.
struct CrDollProcs {
    // Whether every model file of an item is in the archive; missing ones are queued.
    bool (*ItemFilesReady)(uint32_t item);
    bool (*ItemValidate)(uint32_t item);
    void (*CompositeUpdate)();
    void (*ModelAdvanceTime)(float seconds);
    void (*TextureModificationLimit)(bool on);
};
const CrDollProcs& CrDollDefaults();
// Null puts the defaults back.
void CrDollInstall(const CrDollProcs* procs);
