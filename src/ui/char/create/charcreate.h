// The character-creation root: the frame the UI state machine makes for character creation.
// It owns the creation context, shows the pages of the current creation state, sends the
// create request and, once the server made the character, makes it the current one and hands
// it to the state machine (notification 8), which enters the game with it.
// Create parameter: two words {PvP flag, frame id of the pre-game scene}.
#pragma once

#include "event/frame/frame.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/root/uistate.h"

#include <cstdint>

struct GcCharacter;

// Child codes: the page table (0..14), then the root's own boxes.
enum : uint32_t {
    CHARCREATE_CHILD_APPEARANCE = 0,
    CHARCREATE_CHILD_BODY_SCALE = 1,
    CHARCREATE_CHILD_CAMERA_HELP = 2,
    CHARCREATE_CHILD_CHAPTER = 3,
    CHARCREATE_CHILD_DOLL = 4,
    CHARCREATE_CHILD_ITEM_COLOR = 5,
    CHARCREATE_CHILD_NAME = 6,
    CHARCREATE_CHILD_PROFESSION = 7,
    CHARCREATE_CHILD_SEX = 8,
    CHARCREATE_CHILD_STATE = 9,
    CHARCREATE_CHILD_STATE_CANCEL = 10,
    CHARCREATE_CHILD_STATE_CREATE = 11,
    CHARCREATE_CHILD_STATE_NEXT = 12,
    CHARCREATE_CHILD_STATE_PREV = 13,
    CHARCREATE_CHILD_STATE_TITLE = 14,
    CHARCREATE_PAGES = 15,
    CHARCREATE_CHILD_WAIT = 16,
    CHARCREATE_CHILD_CREATE_ERROR = 17,
    CHARCREATE_CHILD_SELECT_ERROR = 18,
};
// The pages whose classes live apart (codes 0..8).
constexpr uint32_t CHARCREATE_PAGE_CLASSES = 9;

// Notifications to the parent.
enum : uint32_t {
    CHARCREATE_NOTIFY_LEAVE = 6,   // the parent logs out
    CHARCREATE_NOTIFY_CANCEL = 7,  // the player went back to the character list
    CHARCREATE_NOTIFY_CREATED = 8, // p1: UiPlayRequest of the new character
};

// Queries the root answers: p1 points to a UiMsgQuestion (uistate.h) whose answer gets 1 when
// the creation was cancelled, or while the new character's selection is pending.
enum : uint32_t {
    UI_MSG_CHAR_CREATE_CANCELLED = UI_MSG_CREATE_CLOSING,
    UI_MSG_CHAR_CREATE_PENDING = UI_MSG_MAP_LEFT_HANDLED,
    // {agent, primary, secondary}
    UI_MSG_AGENT_PROFESSION = UI_MSG_CHAR_PROFESSIONS,
};

// Characters of a name, the terminator included.
constexpr uint32_t CHARCREATE_NAME_CHARS = 20;
constexpr uint32_t NET_CHARACTER_SUMMARY_MAX = 64;
constexpr uint32_t CHARCREATE_MAP_NONE = 877;

// The new character as the server reported it.
struct CharCreateCreated {
    uint32_t key[4];
    char16_t name[CHARCREATE_NAME_CHARS];
    uint32_t mapId;
    uint32_t summaryBytes;
    uint8_t summary[NET_CHARACTER_SUMMARY_MAX];
};

// Reads the mission service's notice of a created character. False, with *out untouched, for a
// missing notice, a name missing or without its terminator in its field, or a summary that is
// missing or longer than NET_CHARACTER_SUMMARY_MAX.
bool CharCreateDecodeCreated(const UiMsgMissionSrv18E* notice, CharCreateCreated* out);

// Reads the result word of the new character's selection (application message 35): false
// for a missing payload or one shorter than the word.
bool CharCreateDecodeSelection(const void* data, uint32_t bytes, uint32_t* result);

int CharCreateProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// What the root calls. The defaults call the real services; tests install recording records.
// Only tests install their own. The default is `s_defaults` in `charcreate.cpp`.
struct CharCreateProcs {
    void (*PlaySound)(uint32_t fileId);
    bool (*GetCharacter)(uint32_t index, GcCharacter* entry);
    const char16_t* (*PrefGetString)(uint32_t pref);
    void (*PrefSetString)(uint32_t pref, const char16_t* text);
    // Client message 0x92 {name, appearance word, 0}.
    void (*SendCreate)(const char16_t* name, const uint8_t value[8]);
    void (*CharacterNameRequest)(const char16_t* name);
    // The agent of the character being created; 0 for none.
    uint32_t (*CreationAgent)();
    uint32_t (*ErrorShowCode)(uint32_t frame, uint32_t childCode, uint32_t code);
    uint32_t (*ErrorShow)(uint32_t frame, uint32_t childCode, uint32_t kind, const void* record);
    // The skill icons' overlay images, made when creation starts; UiIconShutdown frees them.
    void (*IconCreateOverlays)();
    void (*IconShutdown)();
    void (*CompositeTerm)();
    // The classes of pages 0..8; a null class makes no page.
    FrameProc pages[CHARCREATE_PAGE_CLASSES];
};
const CharCreateProcs& CharCreateDefaults();
// Null puts the defaults back.
void CharCreateInstall(const CharCreateProcs* procs);
