// The skill list's groupings: the group a skill falls in under each sort method, with the
// group's sort key and coded name. The list orders its groups by key, then by header text.
// Skill records come from the data archive: a sort method out of range or a skill without a
// record gives no group and is logged.
#pragma once

#include <cstdint>

struct ConstSkillData;

enum : uint32_t {
    SKILL_LIST_SORT_BY_ATTRIBUTE = 0,
    SKILL_LIST_SORT_BY_CHAPTER = 1,
    SKILL_LIST_SORT_BY_COST = 2,
    SKILL_LIST_SORT_BY_ELITE = 3,
    SKILL_LIST_SORT_BY_PROFESSION = 4,
    SKILL_LIST_SORT_BY_RECHARGE = 5,
    SKILL_LIST_SORT_BY_TYPE = 6,
    SKILL_LIST_SORT_BY_ACTIVATION = 7,
};

// The point of view of a grouping: whether there is a user agent, and its professions.
struct SkillListViewer {
    bool hasAgent;
    uint32_t primary, secondary;
};

struct SkillListGrouping {
    uint32_t code;
    uint32_t sortKey;
    const char16_t* name; // coded, in the text scratch buffers
};
// False (logged) for a sort method out of range.
bool SkillListGroupOf(uint32_t sortMethod, const ConstSkillData& skill,
                      const SkillListViewer& viewer, SkillListGrouping* out);

// The skill list control: its owner fills it with skill entries (SkillListEntry) and the list
// sorts them into groups by the grouping all lists share (value preference 17), shows them in
// the shared view mode (value preference 18), remembers expanded groups through the skill list
// context and shows the selected skill on a skill card below (none under style 0x1000).
enum : uint32_t {
    SKILL_LIST_MSG_CLEAR = 70,
    SKILL_LIST_MSG_ADD = 71,           // p1: const SkillListEntry*
    SKILL_LIST_MSG_REMOVE = 72,        // p1: skill id; removes one copy
    SKILL_LIST_MSG_IS_EMPTY = 73,      // p2: uint32_t* (out)
    SKILL_LIST_MSG_GET_SELECTED = 74,  // p2: SkillListEntry* (out), zero for none
    SKILL_LIST_MSG_GET_COPIES = 75,    // p1: skill id, p2: uint32_t* (out)
    SKILL_LIST_MSG_SELECT_SKILL = 76,  // p1: skill id; selects copy 0
    SKILL_LIST_MSG_SET_AGENT = 77,     // p1: agent id
    SKILL_LIST_MSG_SET_REFRESH = 78,   // p1: refresh mask
    SKILL_LIST_MSG_SET_PREF_TYPE = 79, // p1: preference type
    SKILL_LIST_MSG_SET_CAPTION = 80,   // p1: coded text
};
enum : uint32_t {
    SKILL_LIST_NOTIFY_DRAG_SIZE = 6,   // p2: Coord2f* (in/out), the entry's or the card's
    SKILL_LIST_NOTIFY_DRAG_PERMIT = 7, // p2: uint32_t* (in/out), the entry's or the card's
    SKILL_LIST_NOTIFY_SELECTION = 8,   // p1: const SkillListEntry* (zero: none)
};
enum : uint32_t {
    SKILL_LIST_STYLE_NO_CARD = 0x1000,
};
enum : uint32_t {
    SKILL_LIST_CHILD_GROUPS = 0,
    SKILL_LIST_CHILD_CODEX_BUTTON = 1, // on codex maps only
    SKILL_LIST_CHILD_SORT_BUTTON = 2,
    SKILL_LIST_CHILD_VIEW_BUTTON = 3,
    SKILL_LIST_CHILD_CARD = 4,
    SKILL_LIST_CHILD_CAPTION = 5,
};
constexpr float SKILL_LIST_CARD_HEIGHT = 145.0f;
constexpr float SKILL_LIST_MIN_GROUPS_HEIGHT = 60.0f;

struct FrameMsgHdr;
int SkillListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The group view's order: by sort key, then by header text; nonzero when b must stand first.
int SkillListGroupCompare(uint32_t groupA, uint32_t groupB);

// The menus above a list: the grouping (sort), the view mode and, on codex maps, the codex
// choice. Items in menu order, each a value with its icon and texts.
enum : uint32_t {
    SKILL_LIST_MENU_SORT = 3,
    SKILL_LIST_MENU_VIEW = 4,
    SKILL_LIST_MENU_CODEX = 5,
};
struct SkillListMenuItem {
    uint32_t value, icon, text, tooltip;
};
// The items of a menu mode; null with *count 0 for another mode (logged).
const SkillListMenuItem* SkillListMenuItems(uint32_t mode, uint32_t* count);
// The item of a value; false (logged) for a value the mode does not offer.
bool SkillListMenuItemOf(uint32_t mode, uint32_t value, SkillListMenuItem* out);

// Which image of the shared image lists draws an element of a menu button or item.
enum : uint32_t {
    SKILL_LIST_ART_BACKGROUND = 0, // art 293022, 24 x 24 images on 64 x 64, 3 images
    SKILL_LIST_ART_ICONS = 1,      // art 277156, 24 x 24 images on 256 x 128, 36 images
    SKILL_LIST_ART_HIGHLIGHT = 2,  // art 152636, one 32 x 32 image
};
// Element kinds: 1 and 2 the button face, 3 the hover highlight, 4 and 5 the icon.
struct SkillListIconImage {
    uint32_t list, image;
};
// False for an element kind that draws nothing.
bool SkillListIconImageOf(uint32_t kind, uint32_t icon, bool enabled, SkillListIconImage* out);

// The codex choice that a list on a codex map broadcasts: the deck's seed and count, the five
// chapter flags and the choice.
enum : uint32_t {
    UI_MSG_SKILL_LIST_CODEX_CHOICE = 0x1000018F, // p1: const SkillListCodexChoice*
};
struct SkillListCodexChoice {
    uint32_t seed, count;
    uint32_t chapters[5];
    uint32_t choice;
};
static_assert(sizeof(SkillListCodexChoice) == 32);
// The deck the codex choice describes lives in these preferences.
enum : uint32_t {
    SKILL_LIST_PREF_VALUE_SEALED_SEED = 34,
    SKILL_LIST_PREF_VALUE_SEALED_COUNT = 35,
    SKILL_LIST_PREF_FLAG_SEALED_C0 = 73, // 73 .. 77, one per chapter
};
constexpr uint32_t SKILL_LIST_SEALED_CHAPTERS = 5;
// The choice as the lists broadcast it: the deck from the preferences and the chosen value.
SkillListCodexChoice SkillListCodexChoiceOf(uint32_t choice);

// What the lists ask of the services. The default answers from the current mission.
// Only tests install their own. The default, `s_skcDefaults` in `gmctlsklist.cpp`, calls the real
// services.
struct SkillListProcs {
    bool (*codexMap)(); // the current map deals sealed decks from the codex
};
void SkillListInstall(const SkillListProcs* procs); // null puts the defaults back

// The icon of a menu button and of its menu's items (a picture toggle over the three image
// lists); its create parameter is the icon index.
int SkillListIconProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// A menu button: one icon that opens a menu of its mode's items. The mode and the shown value
// come from messages 72 (sort, p1 the method), 73 (view, p1 the mode) and 74 (codex); a chosen
// item is notified as 8 (sort) or 9 (view, codex) with the value in p1.
enum : uint32_t {
    SKILL_LIST_BUTTON_MSG_SORT = 72,
    SKILL_LIST_BUTTON_MSG_VIEW = 73,
    SKILL_LIST_BUTTON_MSG_CODEX = 74,
};
enum : uint32_t {
    SKILL_LIST_BUTTON_NOTIFY_SORT = 8,
    SKILL_LIST_BUTTON_NOTIFY_CHOICE = 9,
};
constexpr uint32_t SKILL_LIST_BUTTON_CHILD_DROP = 0;
int SkillListMenuButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2);
