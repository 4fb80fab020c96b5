// Error boxes: a failed transaction or a connection error shown as a localised message in a
// box under a given frame, ending with the error code in three digits.
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"

#include <cstdint>

// A message text with at most one nested text as its parameter 10 (0 = none).
struct UiErrorText {
    uint32_t text;
    uint32_t param10;
};

// Sets a message dialog's text or button text (msg) to a text id.
void UiSetDialogText(uint32_t dialog, uint32_t msg, uint32_t text);

// The message of an error code alone.
UiErrorText UiErrorTextForCode(uint32_t code);
// The message of a transaction kind's error code, for the codes whose message needs nothing
// else of the error record; the others get the code's message.
UiErrorText UiErrorTextForKind(uint32_t kind, uint32_t code);
// The message of a ban of the given seconds and kind; *minutes gets its parameter 1 (0 when
// the text takes none).
UiErrorText UiErrorBanText(uint32_t seconds, uint32_t banKind, uint32_t* minutes);

// The error kinds whose records carry more than the code.
enum : uint32_t {
    UI_ERROR_KIND_LOGIN = 14, // a GcLoginResult
    // The account's address requests: {code, the address they name (64 characters), ...}.
    UI_ERROR_KIND_EMAIL_CHANGE = 16,
    UI_ERROR_KIND_PASSWORD_RESET = 18,
    UI_ERROR_KIND_SERVER = 22,     // {code, the server's address}
    UI_ERROR_KIND_CONNECTION = 29, // words {code, the server's address in six words, flag}
    UI_ERROR_KIND_TRAVEL = 30,     // a GcTravelResult
    // The character name's check, a GcCharacterNameResult; the region message is the home
    // territory's.
    UI_ERROR_KIND_CHARACTER_NAME = 35,
    // The renames: {code, the new name (20 characters), the old name}.
    UI_ERROR_KIND_RENAME = 37,
    UI_ERROR_KIND_PAID_RENAME = 203,
    // The store's answers: {code, sub-code}.
    UI_ERROR_KIND_STORE_ACCOUNT = 55,
    UI_ERROR_KIND_STORE_PURCHASE = 59,
    UI_ERROR_KIND_STORE_SUBTOTAL = 60,
};
// The message of a kind's error record and the code the box shows: for the log-in, the name
// it quotes, the region or ban message, the detail numbers and the server's address; for a
// connection's end, the flag's text and the address; for the renames and the address
// requests, the name they quote; for a server's refusal and a travel, the server's address;
// for the character name's check, the home territory's region message and the server's
// address; for the store, the sub-code's text (the box then shows code x 10000 + sub-code).
// Any other kind reads only the code; a null record is code 0.
uint32_t UiErrorRecordMessage(uint32_t kind, const void* record, CArray<char16_t>* message);
// That message in its box (UiErrorBox).
uint32_t UiErrorShow(uint32_t frame, uint32_t childCode, uint32_t kind, const void* record);

// Each makes a box as the frame's child of the given code; 0 when none was made.
uint32_t UiErrorShowCode(uint32_t frame, uint32_t childCode, uint32_t code);
uint32_t UiErrorShowKind(uint32_t frame, uint32_t childCode, uint32_t kind, uint32_t code);
uint32_t UiErrorShowMessageBox(uint32_t frame, uint32_t childCode, uint32_t text, bool noIcon,
                               bool wide);
// The same box for a coded message (a text id with its parameters).
uint32_t UiErrorShowMessageBoxCoded(uint32_t frame, uint32_t childCode, const char16_t* message,
                                    bool noIcon, bool wide);
// The account prompt box: the re-authentication dialog asks for the password again; the box
// notifies its parent with 7 after a log-in and 6 when the player cancels.
uint32_t UiErrorShowRetry(uint32_t frame, uint32_t childCode);
// The box for a coded message and its code: the message with the code in three digits (code
// 14, logged out, gives the account prompt box instead).
uint32_t UiErrorBox(uint32_t frame, uint32_t childCode, const char16_t* message, uint32_t code);

// The plain box: a message dialog with a confirm button; confirming notifies the parent with 6.
int UiErrorBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The asking box: confirm notifies the parent with 7, cancel with 6.
int UiErrorAskProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The account prompt box (see UiErrorShowRetry).
int UiErrorPromptProc(const FrameMsgHdr* hdr, void* param1, void* param2);
