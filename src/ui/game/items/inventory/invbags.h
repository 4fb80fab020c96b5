// The bag bar: one item slot for each of the five carried bags and the trash. Clicking a place
// opens its bag in the inventory window; dropping a bag item on a place puts it into use there,
// exchanges two bags or stores an empty bag; dropping another item moves it into that bag.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t INV_BAGS_PLACES = 5;

enum : uint32_t {
    INV_BAGS_CHILD_TRASH = 5, // children 0 to 4 are the places
};
enum : uint32_t {
    INV_BAGS_MSG_SET_OPEN = 70, // p1 = the open bag slot, 21 for none
};
// Notifications to the inventory window.
enum : uint32_t {
    INV_BAGS_NOTIFY_OPEN = 6,   // p1 = bag slot
    INV_BAGS_NOTIFY_SPRING = 7, // p1 = bag slot
};

int InvBagsProc(const FrameMsgHdr* hdr, void* param1, void* param2);
