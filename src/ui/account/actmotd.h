// The message-of-the-day panel of the log-in screen and which announcements it shows: sections
// of the message file whose flag lists match the player's region and language, dated event
// announcements whose window holds the present moment, and the entries of the two weekly
// rotations. Each announcement is a collapsible entry of the panel's list; the panel stays
// invisible while none applies.
#pragma once

#include "base/util/profile.h"
#include "event/frame/frame.h"

#include <cstdint>

// Text ids of one announcement's header and body.
struct ActMotdTexts {
    uint32_t header;
    uint32_t body;
};
constexpr uint32_t ACT_MOTD_DATED = 14;
constexpr uint32_t ACT_MOTD_TOKEN_CHARS = 256;

// ORs the flags of a blank- or tab-separated token list (quotes group) into *flags; false at
// the first token the table does not know, whose text (cut to badChars) goes to badToken.
// A null or empty list gives 0.
bool ActMotdParseFlags(const char16_t* list, uint32_t* flags, char16_t* badToken,
                       uint32_t badChars);
// The player's mask: a territory bit (-1 counts as 0) and a language bit; a value outside the
// known territories or languages adds no bit.
uint32_t ActMotdMask(int32_t territory, uint32_t language);
// All exact flags in the mask, and one of the partial flags when there are any.
bool ActMotdAccepts(uint32_t exact, uint32_t partial, uint32_t mask);
// The dated announcements whose window holds the moment (seconds since 1970, the clock's
// year), in table order; their count (at most max).
uint32_t ActMotdDated(int64_t now, ActMotdTexts* out, uint32_t max);
// The rotations' entry for their current key; false when the key has none.
bool ActMotdRotationA(uint32_t key, ActMotdTexts* out);
bool ActMotdRotationB(uint32_t key, ActMotdTexts* out);

// ---- the panel

enum : uint32_t {
    ACT_MOTD_CHILD_ANNOUNCE = 0,
    ACT_MOTD_CHILD_LIST = 1,
};
enum : uint32_t {
    ACT_MOTD_ENTRY_CHILD_BUTTON = 0,
    ACT_MOTD_ENTRY_CHILD_HEADER = 1,
    ACT_MOTD_ENTRY_CHILD_BODY = 2,
};
// The archive file of the announcements, a profile.
constexpr uint32_t ACT_MOTD_FILE = 10;
// A text id that stands for the entry's literal text.
constexpr uint32_t ACT_MOTD_LITERAL = 100298;
constexpr uint32_t ACT_MOTD_URL_CHARS = 256;

// What the panel reads and does beside the log-in services; tests install their own.
// Only tests install their own. The default, `DEFAULTS` in `actmotd.cpp`, calls the real services.
struct ActMotdProcs {
    // GcGetAuthStatus: 0 and the reported territory, or -1 while no session is ready.
    uint32_t (*AuthStatus)(uint32_t* territory);
    // The message file as a profile; null when it cannot be added.
    HProfile (*OpenFile)();
    // Seconds since 1970.
    int64_t (*Now)();
    uint32_t (*RotationA)();
    uint32_t (*RotationB)();
    void (*PlayClick)();
    // A non-empty address.
    void (*LaunchUrl)(const char16_t* url);
};
// Null puts the defaults back.
void ActMotdInstall(const ActMotdProcs* procs);

// The create parameter of an entry: literal texts are used where the text id is
// ACT_MOTD_LITERAL; valid during the create call only.
struct ActMotdEntry {
    const char16_t* header;
    const char16_t* body;
    uint32_t headerId;
    uint32_t bodyId;
    bool expanded;
};

// The panel (no create parameter); it builds its list again on a language change and on the
// application messages 10 (territory) and 51 (new announcements).
int ActMotdProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ActMotdEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
