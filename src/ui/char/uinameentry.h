// The name entry control: an edit box for a character name, guild name or guild tag with a
// chooser of the naming convention (when the home territory offers more than one) and one
// line per naming rule that shows, while the player types, whether the text meets it. The
// rejected characters are marked in the edit box.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    NAME_CREATOR_CHARACTER = 0,
    NAME_CREATOR_GUILD = 1,
    NAME_CREATOR_GUILD_TAG = 2,
};
constexpr uint32_t NAME_CREATOR_TYPES = 3;

// Class messages of UiNameCreatorProc. Its create parameter points to a u32 creator type.
enum : uint32_t {
    NAMECREATOR_MSG_GET_TEXT = 70,        // p1: count of characters, p2: destination
    NAMECREATOR_MSG_GET_TEXT_LENGTH = 71, // p2: out u32
    NAMECREATOR_MSG_IS_VALID = 72,        // p2: out u32
};
// Sent to the parent after every check the player caused (text or naming convention changed).
constexpr uint32_t NAMECREATOR_NOTIFY_CHANGED = 6;

// Child codes of the control.
enum : uint32_t {
    NAMECREATOR_CHILD_MODE = 0,
    NAMECREATOR_CHILD_EDIT = 1,
    NAMECREATOR_CHILD_HINT = 2,
    NAMECREATOR_CHILD_MODE_LABEL = 3,
    NAMECREATOR_CHILD_SUMMARY = 4,
    NAMECREATOR_CHILD_RULES = 5, // rule check c is child 5 + c
    CHILD_RULES_CHECK_TERM = 11,
};
constexpr uint32_t RULE_CHECKS = 6;

int UiNameCreatorProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// A rule line. Create parameter: points to a UiNameRuleLineCreate.
struct UiNameRuleLineCreate {
    uint32_t rulesCheck;
    uint32_t creatorType;
};
enum : uint32_t {
    NAMERULE_MSG_SET_MODE = 70, // p1: the mode, at most NAME_MODES (not yet set)
    NAMERULE_MSG_SET_MET = 71,  // p1: met or not
};
int UiNameRuleLineProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The text id a rule line shows for its check, creator type, mode and met flag.
uint32_t UiNameRuleTextId(uint32_t rulesCheck, uint32_t creatorType, uint32_t nameMode, bool met);
// The checks a mode's rule flags show, in order; returns their count (at most RULE_CHECKS).
uint32_t UiNameRuleChecks(uint32_t ruleFlags, uint32_t checks[RULE_CHECKS]);

// What the control asks beside it; the default calls the account service. Null puts it back.
// Only tests install their own. The default, `DEFAULT_PROCS` in `uinameentry.cpp`, calls the real
// services.
struct UiNameEntryProcs {
    uint32_t (*GcGetHomeTerritory)();
};
void UiNameEntryInstall(const UiNameEntryProcs* procs);
