// The hero list of the unlock hero page: the heroes in a scrolling single-selection list and,
// below it when there is room, the details panel of the selected hero with its model, name,
// profession and description.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    VN_HERO_LIST_MSG_ADD = 70,      // p1: const CharCliHeroData*
    VN_HERO_LIST_MSG_GET_DEF = 71,  // p1: hero id, p2: VnHeroDef*; false when not listed
    VN_HERO_LIST_MSG_UNLOCKED = 72, // p1: hero id
};
enum : uint32_t {
    VN_HERO_LIST_NOTIFY_DOUBLE = 6,
    VN_HERO_LIST_NOTIFY_SELECTION = 7, // p1: hero id, 0 for none
};
enum : uint32_t {
    VN_HERO_LIST_CHILD_PANE = 0,
    VN_HERO_LIST_CHILD_VIEW = 1,
};

enum : uint32_t {
    VN_HERO_PANE_MSG_CLEAR = 70,
    VN_HERO_PANE_MSG_SHOW = 71, // p1: const VnHeroDef*
};
enum : uint32_t {
    VN_HERO_PANE_CHILD_DOLL = 0,
    VN_HERO_PANE_CHILD_NAME = 1,
    VN_HERO_PANE_CHILD_PROFESSION = 2,
    VN_HERO_PANE_CHILD_DESCRIPTION = 3,
};
constexpr float VN_HERO_PANE_MAX_H = 150;

int VnUnlockHeroListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int HeroDetailPaneProc(const FrameMsgHdr* hdr, void* param1, void* param2);
