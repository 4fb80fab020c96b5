// What the log-in screens call below and beside them, in one record. The defaults call the
// preferences, the command line, the account and authentication services and the character
// service. Tests install recording records.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Only tests install their own. The default, `DEFAULTS` in `actservices.cpp`, calls the real
// services.
struct ActProcs {
    // Preferences and command line.
    uint32_t (*PrefGetFlag)(uint32_t pref);
    void (*PrefSetFlag)(uint32_t pref, uint32_t value);
    const char16_t* (*PrefGetString)(uint32_t pref);
    void (*PrefSetString)(uint32_t pref, const char16_t* text);
    // Null or empty when the option was not given.
    const char16_t* (*ParamGetString)(uint32_t param);
    // Languages and territories; -1 where unknown.
    uint32_t (*TextGetLanguage)();
    int32_t (*OsGetUserLanguage)();
    int32_t (*OsGetCountryGroup)();
    int32_t (*InstallGetTerritory)();
    // The territory the authentication server reported; -1 while its connection is not usable.
    int32_t (*AuthGetTerritory)();
    uint32_t (*GcGetHomeTerritory)();
    // The account service.
    void (*GcLogin)(const char16_t* account, const char16_t* password,
                    const char16_t* characterName, const char16_t* securityName);
    void (*GcLogout)();
    void (*GcCancelRequests)(uint32_t kind);
    void (*GcSetAccountEmail)(const char16_t* name);
    void (*GcGetAccountName)(char16_t* buffer, uint32_t count);
    uint32_t (*GcAuthCommand38)(uint32_t value);
    void (*FriendClear)();
    void (*MissionCliResetChapterAccess)();
    void (*UiLaunchUrl)(uint32_t urlId);
    void (*UiBroadcast)(uint32_t msg);
    // Sends the security card's answer as the friend log-in's name; its result comes as
    // application message 191. False
    // when the answer cannot be sent (empty, or longer than the request carries): nothing
    // went out and no result will come.
    bool (*GcFriendLogin)(const char16_t* answer);
    // The own player's name in the current map, without a suffix in brackets; false when there
    // is none.
    bool (*PlayerGetOwnName)(char16_t* name, uint32_t count);
    // Stops the sounds and runs the network diagnostic's dialog, its report in the user's data
    // folder.
    void (*NetDiagRun)(uint32_t parent);
    // The current agreement version of a territory (0: none needed).
    uint32_t (*EulaGetVersion)(uint32_t territory);
    // The dialogs that can follow a log-in, by their row in the log-in frame's table; null
    // makes no dialog.
    FrameProc eulaProc;
    FrameProc matrixCardProc;
    FrameProc renameProc;
    FrameProc validationErrorProc;
    FrameProc chooseAccountProc;
    FrameProc secondaryAuthProc;
    FrameProc motdProc;
    // Requests of the address dialogs; their results come as application messages 17 and 16.
    void (*GcResendValidation)();
    void (*GcAccountChangeEmail)(const char16_t* address, const char16_t* password);
};

const ActProcs& ActServices();
// Null puts the defaults back.
void ActServicesInstall(const ActProcs* procs);
const ActProcs& ActServicesDefaults();
// Where the network diagnostic writes its report: the user's data folder; false (and an empty
// path) when there is none or the path does not fit.
bool ActNetDiagPath(char16_t* path, uint32_t chars);
// A message box (child code under frame) with a text that takes up to two literal strings;
// its acknowledgement notifies the frame with 6. 0 when none was made.
uint32_t ActShowMessage(uint32_t frame, uint32_t code, uint32_t text, const char16_t* str1,
                        const char16_t* str2, bool wide);
// Logs once per dialog row (0..7, 7 the message-of-the-day panel) that it has no owner yet.
void ActServicesMissingDialog(uint32_t row);

// One part of a column laid out from the top down: its child code, the gap below it in text
// lines, and whether it takes the whole width (else the width it measures).
struct ActStackPart {
    uint32_t code;
    float gapLines;
    bool fullWidth;
};
// Places the parts from the top of a client area of the given size down; missing children
// take no room.
void ActStackDown(uint32_t frame, Coord2f size, const ActStackPart* parts, uint32_t count);
