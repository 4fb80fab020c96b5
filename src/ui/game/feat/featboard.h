// The feat board: a floating window with the standings of one of the game's feats in three
// categories on tabbed pages, each a list of placed entries (place, score, text) whose tooltip
// names the members behind them. The standings are the mission service's feature lists, asked
// for again every 30 seconds while the board is open.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct MissionFeatureEntry;

constexpr uint32_t FEAT_NONE = 13; // feat index of no feat
constexpr uint32_t FEAT_CATEGORIES = 3;
constexpr uint32_t FEAT_NAMES = 8;

enum : uint32_t {
    UI_MSG_FEAT_BOARD = 0x10000042, // UiMsgCharFeatBoard
};

enum : uint32_t {
    FEAT_BOARD_CHILD_DESCRIPTION = 0,
    FEAT_BOARD_CHILD_PAGES = 1,
    FEAT_LIST_CHILD_HEADER = 0,
    FEAT_LIST_CHILD_LIST = 1,
    FEAT_ENTRY_CHILD_PLACE = 0,
    FEAT_ENTRY_CHILD_SCORE = 1,
    FEAT_ENTRY_CHILD_TEXT = 2,
    FEAT_ENTRY_CHILD_ICON = 3,
    FEAT_DETAIL_CHILD_MEDAL = 0,
    FEAT_DETAIL_CHILD_SUMMARY = 1,
    FEAT_DETAIL_CHILD_MAP = 2,
    FEAT_DETAIL_CHILD_NAME_FIRST = 3,    // name i (0-based) is child 3 + i
    FEAT_DETAIL_CHILD_BULLET_FIRST = 11, // the bullet before name i (i >= 1) is child 10 + i
};

enum : uint32_t {
    FEAT_LIST_MSG_ADD = 70, // p1: const MissionFeatureEntry*
    FEAT_LIST_MSG_CLEAR = 71,
};

// The parameter of an entry's detail tooltip.
struct FeatDetailParam {
    uint32_t feat;
    uint32_t category;
    uint32_t place;
};
static_assert(sizeof(FeatDetailParam) == 12);

int FeatBoardProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// One category's list; the create parameter is the category.
int FeatCycleListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// One placed entry; the create parameter is the MissionFeatureEntry.
int FeatEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The tooltip of an entry; the create parameter is a FeatDetailParam.
int FeatDetailProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Texts of a feat and of a category; 100298 (no text) for an index out of range.
uint32_t FeatDescriptionText(uint32_t feat);
uint32_t FeatCategoryTabText(uint32_t category);
uint32_t FeatCategoryTitleText(uint32_t category);

// The list frame of a category's page; 0 when the board has no such page.
uint32_t FeatBoardCycleList(uint32_t board, uint32_t category);

// What the board reads and asks; the defaults call the services, tests install their own.
// Null puts the defaults back.
// Only tests install their own. The default, `s_defaults` in `featboard.cpp`, calls the real
// services.
struct FeatBoardProcs {
    const MissionFeatureEntry* (*GetFeature)(uint32_t feat, uint32_t category, uint32_t index);
    void (*RequestFeature)(uint32_t feat, uint32_t category);
    bool (*AgentIsValid)(uint32_t agent);
    const char16_t* (*AgentName)(uint32_t agent); // coded; null for none
    uint32_t (*MapText)();                        // the current map's name text
};
void FeatBoardInstall(const FeatBoardProcs* procs);
const FeatBoardProcs& FeatBoardP();

// How the detail tooltip flows the member names over lines of a width: each name after the
// first follows the previous one with a bullet between them, or starts a new line, whose
// bullet is hidden, when it does not fit.
struct FeatNameFlow {
    float x[FEAT_NAMES];       // left of each name
    uint32_t line[FEAT_NAMES]; // its line, 0 first
    float bulletX[FEAT_NAMES]; // left of the bullet before name i (i >= 1)
    bool bulletShown[FEAT_NAMES];
    uint32_t lines;
};
void FeatDetailFlowNames(const float* widths, uint32_t count, float width, FeatNameFlow* out);
