// The party entry of a party roster: a whole party in the invitation lists, shown by its
// leader's name with its member count and a tooltip that lists the members. Incoming and
// outgoing invitations differ only in their member type.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    PARTY_ENTRY_STYLE_INCOMING = 0x8000,
};
enum : uint32_t {
    PARTY_ENTRY_CHILD_NAME = 0,
    PARTY_ENTRY_CHILD_SELECTION = 1,
    PARTY_ENTRY_CHILD_COUNT = 2,
};
constexpr uint32_t PT_PARTY_ENTRY_COLOR = 0xFFF0F0F0;
constexpr uint32_t PT_PARTY_ENTRY_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t UI_MSG_TARGET_CHANGED = 0x10000020; // p1 = UiMsgAgentTargetChanged*

// The member tooltip of a party, coded, into text: false (text empty) for a party of one.
bool PtPartyMembersText(uint32_t party, CArray<char16_t>* text);

// Create value: PtInviteCreateValue(party id).
int PtPartyEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
