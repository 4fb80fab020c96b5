// The licence-agreement dialog: the agreement of the account's territory in the text language,
// one list line per measured text line, and the buttons that accept or decline it. Accepting
// hands the agreement's version to the parent, which tells the authentication server.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ACT_EULA_CHILD_TITLE = 0,
    ACT_EULA_CHILD_TEXT = 1,
    ACT_EULA_CHILD_ACCEPT = 2,
    ACT_EULA_CHILD_DECLINE = 3,
};
// Notifications to the parent.
enum : uint32_t {
    ACT_EULA_NOTIFY_ACCEPTED = 6, // p1: the agreement's version
    ACT_EULA_NOTIFY_DECLINED = 7,
};
constexpr uint32_t ACT_EULA_TERRITORIES = 7;
// Text languages with an agreement file of their own; the others read language 0's.
constexpr uint32_t ACT_EULA_LANGUAGES = 11;

// Create parameter: the territory number (a word).
int ActDlgEulaProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The agreement version of a territory; 0 when it needs none or has no record.
uint32_t ActEulaGetVersion(uint32_t territory);
// The archive file id of a territory's agreement text in a text language; 0 when none.
uint32_t ActEulaGetFile(uint32_t territory, uint32_t language);
// The shown text of a locked agreement file (UTF-16 text of `bytes` bytes, a leading 0xFEFF
// mark skipped) and its character count; null (count 0) when it holds no text.
const char16_t* ActEulaShownText(const char16_t* locked, uint32_t bytes, uint32_t* chars);
