// A collector's page of the vendor window: the collector wants a number of items of one kind
// (the trophy) and offers a choice of rewards for them. The page shows the collector's words,
// the trophy with the number wanted and still missing, and the rewards; the player picks one
// and hands over the trophies, smallest matching stacks first. A collector without a trophy
// gives the chosen reward for nothing.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    VN_COLLECT_CHILD_NEEDED = 0,
    VN_COLLECT_CHILD_MISSING = 1,
    VN_COLLECT_CHILD_TEXT = 2,
    VN_COLLECT_CHILD_TROPHY = 3,
    VN_COLLECT_CHILD_LIST = 4,
    VN_COLLECT_CHILD_DETAIL = 5,
    VN_COLLECT_CHILD_COLLECT = 6,
    VN_COLLECT_CHILD_EXIT = 7,
    VN_COLLECT_CHILD_BOX = 8,
};

// A stack of trophies and what is taken from it.
struct VnCollectTake {
    uint32_t itemId;
    uint32_t quantity;
};
// What is still missing of the needed count with the stacks held.
uint32_t VnCollectMissing(uint32_t needed, const std::vector<uint32_t>& stacks);
// The hand-over of the needed count, smallest stacks first; false when the stacks fall short.
bool VnCollectHandOver(uint32_t needed, const std::vector<uint32_t>& stacks,
                       std::vector<VnCollectTake>* take);

// What the page asks the game besides what the merchant pages ask; the defaults are the real
// services.
// Only tests install their own. The default, `s_defaults` in `vncollect.cpp`, calls the real
// services.
struct VnCollectProcs {
    bool (*itemDef)(uint32_t itemId, uint32_t* def);
    bool (*itemDefAlt)(uint32_t itemId, uint32_t* def); // the loot definition
    uint32_t (*playerInventory)();
    void (*listItems)(uint32_t inventoryId, uint32_t max, uint32_t* ids, uint32_t* count);
};
void VnCollectInstall(const VnCollectProcs* procs); // null puts the defaults back

int VnCollectPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
