// Three small dialogs through which the player gains skills: capturing one skill of a capture
// offer, placing a newly gained skill on the skill bar, and learning a skill from a tome. The
// capture and place dialogs always answer the server: a choice, or the refusal when closed.
// Offers, skill ids and agents come from the services: a missing or malformed offer makes an
// empty dialog that can only refuse, and skill ids out of range are skipped.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

class CBitArray;
struct CharCliClassRecord;
struct ConstSkillData;

enum : uint32_t {
    GM_SKILL_CAPTURE_CHILD_ACCEPT = 0,
    GM_SKILL_CAPTURE_CHILD_CANCEL = 1,
    GM_SKILL_CAPTURE_CHILD_BOSSES = 2,
    GM_SKILL_CAPTURE_CHILD_LIST = 3,
    GM_SKILL_CAPTURE_CHILD_HEADER = 4,
    GM_SKILL_CAPTURE_CHILD_STATUS = 5,
};
enum : uint32_t {
    GM_SKILL_PLACE_CHILD_TITLE = 0,
    GM_SKILL_PLACE_CHILD_LEARNED = 1,
    GM_SKILL_PLACE_CHILD_INFO = 2,
    GM_SKILL_PLACE_CHILD_NO_ROOM = 3,
    GM_SKILL_PLACE_CHILD_LATER = 4,
    GM_SKILL_PLACE_CHILD_EQUIP = 5,
    GM_SKILL_PLACE_CHILD_CANCEL = 6,
    GM_SKILL_PLACE_CHILD_BORDER = 7,
    GM_SKILL_PLACE_CHILD_MARKER = 8,
    GM_SKILL_PLACE_CHILD_SLOT0 = 9, // 9 .. 16, the eight hot keys
};
enum : uint32_t {
    GM_SKILL_TOME_CHILD_LEARN = 0,
    GM_SKILL_TOME_CHILD_CANCEL = 1,
    GM_SKILL_TOME_CHILD_LIST = 2,
    GM_SKILL_TOME_CHILD_TEXT = 3,
};

// The texts the dialogs show.
enum : uint32_t {
    GM_SKILL_CAPTURE_TEXT_HEADER = 861,
    GM_SKILL_CAPTURE_TEXT_ACCEPT = 863,
    GM_SKILL_CAPTURE_TEXT_CANCEL = 864,
    GM_SKILL_CAPTURE_TEXT_CHOOSE = 865,
    GM_SKILL_CAPTURE_TEXT_ALL_KNOWN = 866,
    GM_SKILL_CAPTURE_TEXT_NONE = 867,
    GM_SKILL_CAPTURE_TEXT_LIST_TWO = 868, // %str1% primary, %str2% secondary profession
    GM_SKILL_CAPTURE_TEXT_LIST_ONE = 869, // %str1% primary profession
};

// Create parameters, as the game screen hands on the character service's notices. Capture:
// UiMsgCharLists, list 1 the bosses and list 0 the skills. Place: UiMsgCharAgentBit. Tome:
// UiMsgItemTome.

// What the dialogs ask of the services, and the controls they make.
// Only tests install their own. The default, `s_dlgDefaults` in `gmskilldlgs.cpp`, calls the real
// services.
struct GmSkillDlgProcs {
    uint32_t (*controlled)();
    uint32_t (*ownPlayer)();
    const CharCliClassRecord* (*playerData)(uint32_t player);
    const char16_t* (*agentName)(uint32_t agent); // coded
    uint32_t (*professionName)(uint32_t profession); // text id
    uint32_t (*unlockState)(uint32_t skill);        // nonzero: the character knows it
    void (*barSlot)(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
    const CBitArray* (*unlockData)();               // the account's unlocked skills
    const ConstSkillData* (*skill)(uint32_t skill); // null for an unknown skill
    void (*captureDecline)();
    void (*captureSkill)(uint32_t skill);
    void (*sendPlace)(uint32_t slot); // UINT32_MAX: none
    bool (*tomeLearn)(uint32_t item, uint32_t skill);
    FrameProc listProc, slotProc, imageProc, cardProc;
};
void GmSkillDlgInstall(const GmSkillDlgProcs* procs); // null puts the defaults back

int DlgSkillCaptureProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int DlgSkillPlaceProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int SkillPlaceSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int SkillTomeProc(const FrameMsgHdr* hdr, void* p1, void* p2);
