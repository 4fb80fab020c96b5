// The vote window: the player votes about another player for one of six reasons, picked with
// radio buttons that show the reason's description; the reason picked last is remembered.
#pragma once

#include "event/frame/frame.h"
#include "game/char/chclinote.h"

#include <cstdint>

enum : uint32_t {
    GM_VOTE_CHILD_REASON_FIRST = 0, // 0..5: the reason buttons
    GM_VOTE_CHILD_CANCEL = 6,
    GM_VOTE_CHILD_VOTE = 7,
    GM_VOTE_CHILD_IMAGE = 8,
    GM_VOTE_CHILD_DESCRIPTION = 9,
    GM_VOTE_CHILD_TITLE = 10,
};
constexpr uint32_t GM_VOTE_BUTTONS = 6;
constexpr uint32_t GM_VOTE_REASON_LEECH = 3;
constexpr uint32_t GM_VOTE_NAME_CHARS = 32;     // the vote message's name, terminator included
constexpr uint32_t GM_VOTE_REASON_FALLBACK = 2; // when the remembered one cannot be picked

// Create parameter: the character service's notice (UiMsgCharNotice6D) as the game screen hands
// it on; a non-zero value allows the leech reason, the name is the player voted about.

// The reason, caption and description of each button.
struct GmVoteButton {
    uint32_t reason;
    uint32_t caption;
    uint32_t description;
};
const GmVoteButton& GmVoteButtonAt(uint32_t index); // index < GM_VOTE_BUTTONS
// The button of a reason; GM_VOTE_BUTTONS for a reason that has none.
uint32_t GmVoteButtonOfReason(uint32_t reason);

// The remembered reason (value preference "Vote") and the vote itself.
// Only tests install their own. The default, `s_voteDefaults` in `gmvote.cpp`, calls the real
// services.
struct GmVoteProcs {
    uint32_t (*getReason)();
    void (*setReason)(uint32_t reason);
    void (*sendVote)(const char16_t* name, uint32_t reason);
};
void GmVoteInstall(const GmVoteProcs* procs); // null puts the defaults back

int GmVoteProc(const FrameMsgHdr* hdr, void* param1, void* param2);
