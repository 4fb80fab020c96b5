// The log-in frame: the first screen of the pre-game scene. It owns the log-in dialog and every
// dialog that can follow a log-in attempt, decides which further step the account must pass
// once the credentials are accepted (e-mail validation, licence agreement, security card) and
// finally tells its parent that the log-in is complete.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    DLG_EULA = 0,
    DLG_LOGIN = 1,
    DLG_MATRIX_CARD = 2,
    DLG_RENAME = 3,
    DLG_VALIDATION_ERROR = 4,
    DLG_CHOOSE_ACCOUNT = 5,
    DLG_SECONDARY_AUTH = 6,
};
constexpr uint32_t DIALOGS = 7;
// A dialog's child code is its number plus this.
constexpr uint32_t ACTFR_DIALOG_CODE_FIRST = 10;

enum : uint32_t {
    ACTFR_CHILD_BOTTOM_BAR = 0,
    ACTFR_CHILD_HIDE_UI = 1,
    ACTFR_CHILD_RATING = 2,
    ACTFR_CHILD_RATING_REASON = 3,
    ACTFR_CHILD_MOTD = 4,
    ACTFR_CHILD_OPTIONS = 5,
    ACTFR_CHILD_ERROR_CONTINUE = 6, // acknowledging it continues the log-in
    ACTFR_CHILD_ERROR_ABANDON = 7,  // acknowledging it abandons the log-in
    ACTFR_CHILD_MESSAGE = 8,
    ACTFR_CHILD_RATING_TEXT = 9,
};

// Notifications to the parent.
enum : uint32_t {
    ACTFR_NOTIFY_LOGGED_IN = 6, // p1: points to a word holding the GcLoginResult's address
    ACTFR_NOTIFY_PASSED = 8,
};

// Create parameter: handed on unchanged to the log-in dialog.
int ActFrLoginProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Hands the password text to the log-in dialog, which logs in with it.
void ActFrLoginAutoFill(uint32_t loginFrame, const char16_t* password);

// Opens a dialog of the table as the frame's child; the frame id, 0 when none was made.
uint32_t ActFrOpenDialog(uint32_t frame, uint32_t dialog, uint32_t styles, void* createParam);

// The logo by text and user language: its art height (256 or 128) and how far its upper edge
// is moved up.
struct ActLogo {
    float height;
    float offset;
};
ActLogo ActFrLogoFor(uint32_t textLanguage, int32_t userLanguage);

// Record of a changed address (notify 6 of the change-of-address dialog).
struct ActAddressChange {
    uint32_t error;
    char16_t oldAddress[64];
    char16_t newAddress[64];
};
