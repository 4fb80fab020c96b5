/*
 * Decides which start menu items are shown and which can be chosen, and makes, places and removes
 * the icons pinned to the game screen. One table holds a record per item; the getters read it, and
 * the rule checks test its bits against the mission, map and observer state. Those questions go
 * through a replaceable table of functions, which the tests swap. A pinned icon's place lives in
 * the item's window preference: placing or removing an icon writes it, and restoring one reads it
 * back.
 */
#include "ui/game/hud/gmstartmenubase.h"

#include "base/rtl/err.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "pref/pref.h"
#include "ui/game/hud/gmstartmenu.h"

#include <cmath>

namespace gmstartmenubase {

// Rule bits: the first group decides whether an item is shown, the second whether it can be
// chosen. Each group is tested in this order and stops at the first failure.
enum : uint32_t {
    SMB_RULE_STATE_BIT2 = 0x1,
    SMB_RULE_STATE_BIT2_OR_GM = 0x2,
    SMB_RULE_GAME_MAP = 0x10,
    SMB_RULE_OUTPOST = 0x200,
    SMB_RULE_OBSERVER = 0x100,
    SMB_RULE_NOT_OBSERVER = 0x80,
    SMB_RULE_GAME_MAP_FLAG = 0x800,
    SMB_RULE_IN_OUTPOST = 0x400,
    SMB_RULE_ENABLED_NOT_OBSERVER = 0x40,
    SMB_RULE_NOT_TYPE_4 = 0x4,
    SMB_RULE_NOT_FLAG_80000 = 0x1000,
    SMB_RULE_SCORES = 0x2000,
    SMB_RULE_NOT_KIND_5_GAME = 0x8,
};
constexpr uint32_t SHOWN_RULES[] = {SMB_RULE_STATE_BIT2, SMB_RULE_STATE_BIT2_OR_GM, SMB_RULE_GAME_MAP,
                                    SMB_RULE_OUTPOST,    SMB_RULE_OBSERVER,         SMB_RULE_NOT_OBSERVER};
constexpr uint32_t ENABLED_RULES[] = {SMB_RULE_GAME_MAP_FLAG,       SMB_RULE_IN_OUTPOST, SMB_RULE_ENABLED_NOT_OBSERVER,
                                      SMB_RULE_NOT_TYPE_4,          SMB_RULE_NOT_FLAG_80000, SMB_RULE_SCORES,
                                      SMB_RULE_NOT_KIND_5_GAME};

constexpr uint32_t SMB_MISSION_FLAG_40000 = 0x40000;
constexpr uint32_t SMB_MISSION_FLAG_80000 = 0x80000;
constexpr uint32_t SMB_MISSION_TYPE_4 = 4;
constexpr uint32_t SMB_TEXT_DECK_KIND_5 = 78943;
constexpr uint32_t SMB_ITEM_DECK = 2;
constexpr uint32_t SMB_MENU_DIVIDER = START_MENU_ITEMS;
constexpr uint32_t SMB_ICON_STYLES = 0;

// The rules field mixes bits of both groups: 0x480 for item 10 is 0x80 | 0x400, so the item is
// shown while not observing and can be chosen only in an outpost.
struct MenuItemRecord {
    uint32_t controlKey;
    uint32_t textId;
    uint32_t windowPref;
    uint32_t iconImage;
    uint32_t rules;
};
// The index is the item number, so the order of the records must not change. Items 10 and 11 share
// control key 194 and preference 45, and items 13 and 14 share key 191 and preference 47. Their
// rules never show both of a pair together, but a pin stored for one also counts for the other.
constexpr MenuItemRecord s_menuItems[START_MENU_ITEMS] = {
    {184, 843, 35, 2, 0x48},     {138, 844, 36, 0, 0x48},      {143, 35893, 37, 3, 0x40},
    {135, 846, 38, 9, 0},        {185, 847, 39, 8, 0},         {186, 848, 40, 7, 0},
    {228, 69098, 41, 17, 0},     {139, 849, 42, 1, 0x48},      {140, 850, 43, 6, 0},
    {182, 851, 44, 12, 0x4},     {194, 852, 45, 14, 0x480},    {194, 853, 45, 15, 0x100},
    {141, 854, 46, 11, 0},       {191, 855, 47, 13, 0x10},     {191, 47732, 47, 13, 0x1200},
    {142, 856, 49, 5, 0x40},     {189, 1151, 50, 10, 0x2000},
};
// Each of the 17 items stands here once, beside three dividers, which fills the 20 rows. The list
// takes no account of the rules: an item that is hidden now keeps its place.
constexpr uint32_t s_menuRows[GM_START_MENU_ROWS] = {3,  12, 6,  SMB_MENU_DIVIDER, 16, 13, 14, 5, 4,  SMB_MENU_DIVIDER,
                                                 10, 11, 9,  8,       SMB_MENU_DIVIDER, 15, 2, 0, 7, 1};

// One call from cursor 0 is enough, since a single entry settles the answer; its kind is not used.
bool DefHasScores() {
    uint32_t cursor = 0, kind = 0;
    return CharCliScoreEnum(&cursor, &kind);
}

constexpr GmStartMenuProcs s_menuDefaults = {
    .MissionTestStateBit2 = MissionCliTestStateBit2,
    .MissionIsGameMaster = MissionCliIsGameMaster,
    .MissionGetMapKind = MissionCliGetMap,
    .MissionIsObserver = MissionCliIsObserver,
    .MissionGetFlags = MissionCliGetMissionFlags,
    .MissionGetType = MissionCliGetMissionType,
    .MissionIsKind5 = MissionCliIsMissionKind5,
    .HasScores = DefHasScores,
    .PartyGetOwnPartyId = PartyCliGetOwnPartyId,
    .PrefGetWindow = PrefGetWindow,
    .PrefSetWindow = PrefSetWindow,
    .EnumOsKeys = FrameEnumOsKeys,
};
// constinit has this object initialised at compile time, so even a static initialiser elsewhere
// finds the defaults in place.
constinit CUpcall<GmStartMenuProcs> s_menuProcs(&s_menuDefaults);

const GmStartMenuProcs& MenuSvc() {
    return s_menuProcs.Get();
}

// An item out of range trips the assertion and, should execution go on, gets record 0, so the
// table is not read past its end.
const MenuItemRecord& MenuItemOf(uint32_t item) {
    ASSERT(item < START_MENU_ITEMS);
    return s_menuItems[item < START_MENU_ITEMS ? item : 0];
}

bool MenuInGameMap() {
    return MenuSvc().MissionGetMapKind() == MISSION_MAP_GAME;
}

// Takes a single bit, not a mask: a value that matches no case, such as two bits together, counts
// as holding.
bool RuleHolds(uint32_t rule) {
    const GmStartMenuProcs& p = MenuSvc();
    switch (rule) {
    case SMB_RULE_STATE_BIT2:
        return p.MissionTestStateBit2() != 0;
    case SMB_RULE_STATE_BIT2_OR_GM:
        return p.MissionTestStateBit2() != 0 || p.MissionIsGameMaster() != 0;
    case SMB_RULE_GAME_MAP:
        return MenuInGameMap();
    case SMB_RULE_OUTPOST:
    case SMB_RULE_IN_OUTPOST:
        return p.MissionGetMapKind() == MISSION_MAP_OUTPOST;
    case SMB_RULE_OBSERVER:
        return p.MissionIsObserver() != 0;
    case SMB_RULE_NOT_OBSERVER:
    case SMB_RULE_ENABLED_NOT_OBSERVER:
        return p.MissionIsObserver() == 0;
    case SMB_RULE_GAME_MAP_FLAG:
        return MenuInGameMap() && (p.MissionGetFlags() & SMB_MISSION_FLAG_40000);
    case SMB_RULE_NOT_TYPE_4:
        return p.MissionGetType() != SMB_MISSION_TYPE_4;
    case SMB_RULE_NOT_FLAG_80000:
        return !(p.MissionGetFlags() & SMB_MISSION_FLAG_80000);
    // Either condition is enough: flag 0x40000, which counts only in a game map, or an entry in
    // the score table, which counts anywhere.
    case SMB_RULE_SCORES:
        return (MenuInGameMap() && (p.MissionGetFlags() & SMB_MISSION_FLAG_40000)) || p.HasScores();
    // Fails only for kind 5 inside a game map; in an outpost the mission kind does not matter.
    case SMB_RULE_NOT_KIND_5_GAME:
        return !(MenuInGameMap() && p.MissionIsKind5());
    default:
        return true;
    }
}

// Bits outside the given list are ignored, so one rules value serves both lists: 0x480 tests 0x80
// with SHOWN_RULES and 0x400 with ENABLED_RULES. Rules of 0 pass both.
template <size_t N> bool RulesHold(uint32_t rules, const uint32_t (&order)[N]) {
    for (uint32_t rule : order)
        if ((rules & rule) && !RuleHolds(rule))
            return false;
    return true;
}

// The item's window preference; a preference layer that cannot answer leaves the record as it
// is, which then says that no icon is pinned.
PrefWindow ItemWindow(uint32_t item) {
    PrefWindow window = {START_MENU_PREF_NOT_PLACED, 0, 0, 0, 0};
    MenuSvc().PrefGetWindow(GmStartMenuGetItemWindowPref(item), &window);
    return window;
}

// An older child with the same code is destroyed first, so placing an icon again replaces it. The
// item number itself travels in the creation parameter, cast to a pointer that must not be
// dereferenced.
uint32_t CreateMenuIcon(uint32_t item, uint32_t parent, uint32_t code) {
    if (const uint32_t old = FrameGetChild(parent, code))
        FrameDestroy(old);
    return FrameCreate(parent, SMB_ICON_STYLES, code, GmStartMenuIconProc,
                       reinterpret_cast<void*>(uintptr_t(item)), nullptr);
}

// The preference flags of a frame position's anchors: the inverse of the preference layer's
// own conversion, so a stored icon comes back where it was.
uint32_t PrefFlagsOf(uint32_t anchorFlags) {
    uint32_t flags = START_MENU_PREF_WRITTEN;
    for (uint32_t bit : {uint32_t(PREF_WINDOW_FORM), uint32_t(PREF_WINDOW_LEFT),
                         uint32_t(PREF_WINDOW_BOTTOM), uint32_t(PREF_WINDOW_RIGHT),
                         uint32_t(PREF_WINDOW_TOP)}) {
        // Each preference bit is converted alone to learn which anchor flags it stands for, and is
        // kept when the frame has one of them. The mapping thus follows the preference layer
        // without a second copy of it here.
        const PrefWindow single = {bit, 0, 0, 0, 0};
        FramePosition position = {};
        PrefGetWindowPosition(&single, &position);
        if (anchorFlags & position.anchorFlags)
            flags |= bit;
    }
    return flags;
}

// The anchor of one axis: low edge, high edge, or none when the centre is nearer than both.
uint32_t AxisAnchor(float pos, float size, float parent, uint32_t low, uint32_t high) {
    // For a box 24 wide at 770 in a parent 800 wide, toLow is 770, toHigh is |794 - 800| = 6 and
    // toCentre is |782 - 400| = 382, so the high edge wins. The absolute values let a box that
    // sticks out of the parent count by its distance too.
    const float toLow = std::fabs(pos);
    const float toHigh = std::fabs(pos + size - parent);
    const float toCentre = std::fabs(pos + size / 2 - parent / 2);
    // Equal distances choose the low edge.
    const uint32_t anchor = toHigh < toLow ? high : low;
    const float nearer = toHigh < toLow ? toHigh : toLow;
    // The centre must be strictly nearer: at 194 in the same parent both distances are 194, and
    // the low edge is kept.
    return toCentre < nearer ? 0 : anchor;
}

} // namespace gmstartmenubase

using namespace gmstartmenubase;

void GmStartMenuInstall(const GmStartMenuProcs* procs) {
    s_menuProcs.Install(procs);
}
const GmStartMenuProcs& GmStartMenuSvc() {
    return MenuSvc();
}

uint32_t GmStartMenuGetItemWindowPref(uint32_t item) {
    return MenuItemOf(item).windowPref;
}

uint32_t GmStartMenuGetItemIconImage(uint32_t item) {
    return MenuItemOf(item).iconImage;
}

const char16_t* GmStartMenuGetItemText(uint32_t item) {
    const MenuItemRecord& it = MenuItemOf(item);
    // The other label depends on the mission kind alone, whatever the map, unlike the rule that
    // disables items for kind 5.
    if (item == SMB_ITEM_DECK && MenuSvc().MissionIsKind5())
        return TextEncodeId(SMB_TEXT_DECK_KIND_5);
    return TextEncodeId(it.textId);
}

bool GmStartMenuIsItemShown(uint32_t item) {
    return RulesHold(MenuItemOf(item).rules, SHOWN_RULES);
}

// Says nothing about visibility: item 13 passes in an outpost, where it is not shown.
// GmStartMenuIsItemAvailable joins the two checks.
bool GmStartMenuIsItemEnabled(uint32_t item) {
    return RulesHold(MenuItemOf(item).rules, ENABLED_RULES);
}

bool GmStartMenuIsItemAvailable(uint32_t item) {
    if (!GmStartMenuIsItemShown(item) || !GmStartMenuIsItemEnabled(item))
        return false;
    // Party search has a condition outside the rule bits: without a party of one's own it stays
    // visible but is not available.
    return item != START_MENU_ITEM_PARTY_SEARCH || MenuSvc().PartyGetOwnPartyId() != 0;
}

// Either output may be null when the caller does not need it.
void GmStartMenuGetItemKey(uint32_t item, uint32_t* controlKey, uint32_t* osKey) {
    const MenuItemRecord& it = MenuItemOf(item);
    if (controlKey)
        *controlKey = it.controlKey;
    if (osKey) {
        // The enumeration starts at index 0 and is asked once, which yields the first bound key.
        unsigned index = 0;
        uint32_t key = 0;
        *osKey = MenuSvc().EnumOsKeys(it.controlKey, &index, &key) ? key : START_MENU_NO_OS_KEY;
    }
}

// Each call scans from item 0 and skips as many matches as the cursor counts. With key 194 a
// cursor of 0 gives item 10, then 1 gives item 11, then 2 gives START_MENU_ITEMS and stays 2. The
// caller must start a new search at 0.
uint32_t GmStartMenuFindItemByKey(uint32_t controlKey, uint32_t* cursor) {
    ASSERT(cursor);
    uint32_t seen = 0;
    for (uint32_t item = 0; item < START_MENU_ITEMS; ++item) {
        if (s_menuItems[item].controlKey != controlKey)
            continue;
        if (seen++ == *cursor) {
            ++*cursor;
            return item;
        }
    }
    return START_MENU_ITEMS;
}

// One available item is enough to let the key through. A key that belongs to no item is not
// blocked, because `belongs` stays false.
bool GmStartMenuIsKeyBlocked(uint32_t controlKey) {
    uint32_t cursor = 0;
    bool belongs = false;
    for (uint32_t item; (item = GmStartMenuFindItemByKey(controlKey, &cursor)) < START_MENU_ITEMS;) {
        belongs = true;
        if (GmStartMenuIsItemAvailable(item))
            return false;
    }
    return belongs;
}

uint32_t GmStartMenuGetRow(uint32_t row) {
    ASSERT(row < GM_START_MENU_ROWS);
    // A row out of range reads as a divider, which no caller can mistake for an item.
    return row < GM_START_MENU_ROWS ? s_menuRows[row] : SMB_MENU_DIVIDER;
}

bool GmStartMenuIsIconPlaced(uint32_t item) {
    return !(ItemWindow(item).flags & START_MENU_PREF_NOT_PLACED);
}

// Makes the icon whether or not the preference says it is pinned, so the caller must ask
// GmStartMenuIsIconPlaced first. The preference is read, not written.
uint32_t GmStartMenuRestoreIcon(uint32_t item, uint32_t parent, uint32_t code) {
    const uint32_t icon = CreateMenuIcon(item, parent, code);
    if (!icon)
        return 0;
    GmStartMenuSetIconPosition(icon, ItemWindow(item));
    return icon;
}

void GmStartMenuSetIconPosition(uint32_t icon, const PrefWindow& window) {
    FramePosition position = {};
    PrefGetWindowPosition(&window, &position);
    FrameSetPosition(icon, &position);
}

// For a 24 by 24 box at (388, 10) in an 800 by 600 parent, the x axis is centred and gets no
// anchor, while y is 10 from the bottom and gets FRAME_ANCHOR_BOTTOM.
uint32_t GmStartMenuAnchorsFor(Coord2f point, Coord2f size, Coord2f parentSize) {
    return AxisAnchor(point.x, size.x, parentSize.x, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT) |
           AxisAnchor(point.y, size.y, parentSize.y, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
}

// Returns the new icon, or 0 when it cannot be created; the preference is then left as it was.
uint32_t GmStartMenuPlaceIcon(uint32_t item, uint32_t parent, uint32_t code, Coord2f point) {
    const uint32_t icon = CreateMenuIcon(item, parent, code);
    if (!icon)
        return 0;
    Coord2f parentSize;
    FrameGetRect(parent, nullptr, &parentSize, nullptr, nullptr);
    // The anchors depend on the icon's size, so the frame has to exist and be measured before it
    // can be placed.
    const Coord2f size = FrameMeasure(icon, parentSize);
    FrameSetRectAnchored(icon, point, size, GmStartMenuAnchorsFor(point, size, parentSize));
    FramePosition position = {};
    // The position is read back from the frame because the preference stores its anchored form,
    // not the drop point.
    FrameGetPosition(icon, &position);
    const PrefWindow window = {PrefFlagsOf(position.anchorFlags), position.left,
                               position.bottom, position.right, position.top};
    MenuSvc().PrefSetWindow(GmStartMenuGetItemWindowPref(item), &window);
    return icon;
}

// The preference is written even when no icon frame exists. The zeros overwrite the old place, so
// a removed icon does not remember where it was.
void GmStartMenuRemoveIcon(uint32_t item, uint32_t parent, uint32_t code) {
    if (const uint32_t icon = FrameGetChild(parent, code))
        FrameDestroy(icon);
    const PrefWindow window = {START_MENU_PREF_WRITTEN | START_MENU_PREF_NOT_PLACED, 0, 0, 0, 0};
    MenuSvc().PrefSetWindow(GmStartMenuGetItemWindowPref(item), &window);
}
