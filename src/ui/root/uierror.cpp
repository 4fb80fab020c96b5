/*
 * Turns error codes and the records of failed requests into coded message text and shows them in
 * boxes. UiErrorShow has UiErrorRecordMessage pick a formatter by the record's kind; it fills the
 * message and returns the code to display, and UiErrorBox chooses by that code between a plain
 * box, a question and the log-in prompt. ErrorMakeBox creates the box, replacing an earlier one
 * with the same child code, and the box's procedure creates the dialog inside it. When the player
 * answers, the procedure notifies the parent with 6 or 7 and destroys the box.
 */
#include "ui/root/uierror.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/account/actdlglogin.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"
#include "game/mission/msclitravel.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcgame.h"
#include "net/cli/gcrequest.h"
#include "os/netaddr.h"

#include <cstring>
#include <iterator>

namespace {

enum : uint32_t {
    TEXT_GENERIC = 1262,
    TEXT_UNKNOWN = 1272,
    TEXT_WITH_CODE = 1240,
    ERROR_TEXT_CONFIRM = 23,
    ERROR_TEXT_CANCEL = 24,
    BAN_NONE_TEXT = 1271,
    // The longest ban shown with its minutes. 525,540 seconds make exactly 8759 minutes; one
    // second more rounds up to 8760 and gets a permanent text.
    BAN_PERMANENT_MINUTES = 8759,
    // These two bits travel in the box's own styles until UiErrorBoxProc reads them at creation
    // and picks the dialog's styles from them.
    STYLE_BOX_NO_ICON = 0x1000,
    STYLE_BOX_WIDE = 0x2000,
    STYLE_BOX = 0xa0,
    STYLE_BOX_PLAIN = 0x80,
    DIALOG_STYLES_ICON = 0x188000,
    DIALOG_STYLES_NO_ICON = 0x108000,
    DIALOG_STYLE_WIDE = 0x400000,
    DIALOG_STYLES_ASK = 0x49000,
    // What the parent hears. 6 follows the plain box's OK and the cancel of the question or
    // prompt; 7 follows the question's OK or the prompt's log-in. The log-in dialog sends the same
    // two numbers to the prompt box with the opposite meaning.
    NOTIFY_PARENT_CONFIRMED = 6,
    NOTIFY_PARENT_DECLINED = 7,
    CODE_PROMPT = 14, // logged out: the credentials are asked for again
    CODE_ASK = 104,
    CODE_WIDE = 227,
    PROMPT_DIALOG_STYLES = 0x30,
    PROMPT_DIALOG_CODE = 0,
};

struct ErrorCodeText {
    uint32_t code;
    UiErrorText text;
};
// These codes share TEXT_GENERIC and are searched before s_codeTexts. No code stands in both
// lists; one added to both would get the generic text.
constexpr uint32_t s_genericCodes[] = {3,  4,  10, 13, 15, 16, 19, 20,  24,  40,
                                       42, 46, 48, 50, 56, 57, 72, 109, 127, 241};
// The second number of a pair, when not 0, is a text placed inside the first: code 128 shows text
// 81872 with text 81862 as its parameter.
constexpr ErrorCodeText s_codeTexts[] = {
    {5, {1258, 0}},        {6, {1255, 0}},    {7, {1257, 0}},        {9, {1283, 0}},
    {11, {1265, 0}},       {12, {1256, 0}},   {17, {1279, 0}},       {26, {1264, 0}},
    {34, {1302, 0}},       {35, {1282, 0}},   {41, {1266, 0}},       {43, {1267, 0}},
    {44, {1268, 0}},       {45, {1271, 0}},   {47, {1281, 0}},       {49, {1263, 0}},
    {58, {1253, 0}},       {93, {1284, 0}},   {94, {1299, 0}},       {95, {1300, 0}},
    {102, {1244, 0}},      {103, {1243, 0}},  {104, {1246, 0}},      {105, {1247, 0}},
    {107, {1254, 0}},      {116, {1288, 0}},  {119, {1250, 0}},      {120, {1248, 0}},
    {121, {1249, 0}},      {122, {1251, 0}},  {125, {1297, 0}},      {126, {1298, 0}},
    {128, {81872, 81862}}, {133, {1245, 0}},  {140, {1306, 0}},      {141, {1305, 0}},
    {164, {1259, 0}},      {165, {1260, 0}},  {167, {31413, 31412}}, {180, {61773, 0}},
    {181, {41983, 0}},     {186, {47358, 0}}, {207, {59815, 0}},     {223, {81475, 0}},
    {247, {99707, 0}},
};

struct ErrorBanEntry {
    uint32_t key; // ban kind, or minutes
    uint32_t text;
};
constexpr ErrorBanEntry s_permanentBans[] = {
    {4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
constexpr ErrorBanEntry s_timedBans[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};
constexpr uint32_t BAN_TIMED_DEFAULT = 1323, BAN_PERMANENT_DEFAULT = 1310;
// Kind 25 is the one timed ban whose text takes another text as well as the minutes, so
// UiErrorBanText handles it before the table. As a permanent ban it has no row and gets the
// default.
constexpr uint32_t BAN_KIND_NOTICE = 25, BAN_NOTICE_TEXT = 79423, BAN_NOTICE_PARAM = 81877;

// The kinds' own messages for codes that need nothing of the record but the code.
struct ErrorKindText {
    uint32_t kind, code;
    UiErrorText text;
};
// Searched before the general tables, so a row here overrides them for its kind: code 19 gives
// text 1289 for kind 29, but 1262 by code alone.
constexpr ErrorKindText s_kindTexts[] = {
    {14, 18, {1280, 0}},   {14, 32, {1261, 0}},       {14, 128, {81872, 81862}},
    {14, 224, {81871, 0}}, {14, 225, {81873, 81864}}, {14, 226, {82873, 0}},
    {14, 227, {89055, 0}}, {14, 249, {1272, 0}},      {16, 70, {1252, 0}},
    {18, 68, {1269, 0}},   {29, 19, {1289, 0}},       {29, 33, {1291, 0}},
};

// Web pages of the links a message may carry, by link number.
constexpr uint32_t s_linkPages[] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12};

uint32_t ErrorLookup(const ErrorBanEntry* table, size_t count, uint32_t key, uint32_t fallback) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].key == key)
            return table[i].text;
    return fallback;
}

uint32_t ErrorMakeBox(uint32_t frame, uint32_t childCode, FrameProc proc, uint32_t styles,
                      const char16_t* message) {
    // A frame holds at most one box per child code. A second error replaces the first instead of
    // stacking on it, and the replaced box sends its parent neither 6 nor 7 from here.
    if (const uint32_t old = FrameGetChild(frame, childCode))
        FrameDestroy(old);
    // Where a session ended up is read from the log.
    LogMsg(LOG_INFO, "UI: a message box is shown (child %u)", unsigned(childCode));
    // The text is lent for this call. Callers such as UiErrorBox pass the buffer of a local array
    // that is gone once they return, so a box must not keep the pointer.
    return FrameCreate(frame, styles, childCode, proc, const_cast<char16_t*>(message), nullptr);
}

uint32_t ErrorMakeDialog(uint32_t box, uint32_t styles, const void* createParam, FrameProc proc) {
    // A creation message's param1 points to the create parameter, which is itself the message
    // pointer, hence the double indirection. A null message becomes an empty string.
    const char16_t* message = *static_cast<const char16_t* const*>(createParam);
    const uint32_t dialog =
        FrameCreate(box, styles, 0, proc, const_cast<char16_t*>(message ? message : u""), nullptr);
    if (dialog)
        FrameAddClass(dialog, UiCtlDlgProc, 0);
    return dialog;
}

// Notifies first, because the notification is sent from the box and needs it alive. Afterwards the
// frame is gone, so callers return 0 at once instead of passing the message to the base procedure.
void ErrorFinish(uint32_t box, uint32_t notifyParent) {
    FrameNotifyParent(box, notifyParent, nullptr, nullptr);
    FrameDestroy(box);
}

} // namespace

void UiSetDialogText(uint32_t dialog, uint32_t msg, uint32_t text) {
    FrameSendMsg(dialog, msg, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
}

UiErrorText UiErrorTextForCode(uint32_t code) {
    for (uint32_t generic : s_genericCodes)
        if (generic == code)
            return {TEXT_GENERIC, 0};
    for (const ErrorCodeText& entry : s_codeTexts)
        if (entry.code == code)
            return entry.text;
    // Also the result for code 0, which UiErrorRecordMessage uses when it is given no record.
    return {TEXT_UNKNOWN, 0};
}

UiErrorText UiErrorTextForKind(uint32_t kind, uint32_t code) {
    for (const ErrorKindText& entry : s_kindTexts)
        if (entry.kind == kind && entry.code == code)
            return entry.text;
    return UiErrorTextForCode(code);
}

// Picks the text for a ban from the time left and the ban's kind. The minutes stay 0 for no ban
// and for a permanent one, and LoginMessage relies on that to tell whether the text takes a
// number. Part minutes round up: 1 second gives 1 minute, 61 seconds give 2.
UiErrorText UiErrorBanText(uint32_t seconds, uint32_t banKind, uint32_t* minutes) {
    *minutes = 0;
    if (seconds == 0)
        return {BAN_NONE_TEXT, 0};
    // In 64 bits: a ban of nearly 2^32 seconds must not wrap to a short one.
    const uint64_t m = (uint64_t(seconds) + 59) / 60;
    // With 32-bit arithmetic 4,294,967,295 + 59 would wrap to 58, and the longest ban would come
    // out as 0 minutes.
    if (m > BAN_PERMANENT_MINUTES)
        return {ErrorLookup(s_permanentBans, std::size(s_permanentBans), banKind,
                            BAN_PERMANENT_DEFAULT),
                0};
    *minutes = uint32_t(m < 1 ? 1 : m);
    if (banKind == BAN_KIND_NOTICE)
        return {BAN_NOTICE_TEXT, BAN_NOTICE_PARAM};
    return {ErrorLookup(s_timedBans, std::size(s_timedBans), banKind, BAN_TIMED_DEFAULT), 0};
}

namespace {

// The message followed by the code in three digits.
void ErrorWithCode(CArray<char16_t>* full, const char16_t* message, uint32_t code) {
    char16_t digits[16];
    // Three digits are the minimum, not a limit: 7 becomes 007, while a combined store code such
    // as 1751010 is printed whole. The buffer holds any 32-bit value.
    StrPrintf(digits, std::size(digits), u"%03u", code);
    TextBufferEncode(full, TEXT_WITH_CODE, TEXT_PARAM_CODED1, message, TEXT_PARAM_LITERAL1 + 1,
                     digits, 0);
}

void ErrorMessage(CArray<char16_t>* message, UiErrorText text) {
    if (text.param10)
        TextBufferEncode(message, text.text, TEXT_PARAM_CODED1, TextEncodeId(text.param10), 0);
    else
        TextBufferEncodeId(message, text.text);
}

} // namespace

// Some codes change the kind of box. Code 14 drops the message and opens the log-in prompt, 104
// asks a question and shows the message without the code, and 227 gets the wide box. The others
// get the plain box with the code after the message.
uint32_t UiErrorBox(uint32_t frame, uint32_t childCode, const char16_t* message, uint32_t code) {
    if (code == CODE_PROMPT)
        return UiErrorShowRetry(frame, childCode);
    if (code == CODE_ASK)
        return ErrorMakeBox(frame, childCode, UiErrorAskProc, STYLE_BOX, message);
    CArray<char16_t> full;
    ErrorWithCode(&full, message, code);
    const uint32_t styles = code == CODE_WIDE ? STYLE_BOX | STYLE_BOX_WIDE : STYLE_BOX;
    return ErrorMakeBox(frame, childCode, UiErrorBoxProc, styles, full.Ptr());
}

// The code's box is a plain child of the frame, not a pop-up, and never the wide one.
uint32_t UiErrorShowCode(uint32_t frame, uint32_t childCode, uint32_t code) {
    // Differs from UiErrorBox for two codes: 14 gets an ordinary message box here instead of the
    // prompt, and the question for 104 does show its code.
    CArray<char16_t> message, full;
    ErrorMessage(&message, UiErrorTextForCode(code));
    ErrorWithCode(&full, message.Ptr(), code);
    return ErrorMakeBox(frame, childCode, code == CODE_ASK ? UiErrorAskProc : UiErrorBoxProc,
                        STYLE_BOX_PLAIN, full.Ptr());
}

namespace {

enum : uint32_t {
    TEXT_REGION = 1295,
    TEXT_REGION_AT = 1296,
    TEXT_REGION_SUFFIX = 17,
    TEXT_NAME_LOGIN_REFUSED = 1277,
    TEXT_NAME_BLOCKED = 99708,
    TEXT_ADDRESS = 1241,
    TEXT_ADDRESSES = 38864,
    TEXT_CONNECTION_FLAGGED = 1290,
    CODE_REGION = 8,
    CODE_GAME_SERVER = 7,
    CODE_FLAGGED = 19,
    LOGIN_CODE_NAME = 21,
    LOGIN_CODE_BAN = 45,
    LOGIN_CODE_NAME_BLOCKED = 244,
    ADDRESS_CHARS = 32,
};

// TextBufferEncode takes pairs of parameter id and value, closed by a 0. The ids for coded text
// count up from TEXT_PARAM_CODED1, the first of them.
constexpr uint32_t PARAM_NAME = TEXT_PARAM_LITERAL1;
constexpr uint32_t PARAM_CODED_2 = TEXT_PARAM_CODED1 + 1;
constexpr uint32_t PARAM_CODED_3 = TEXT_PARAM_CODED1 + 2;

// An address counts as missing when all its bytes are 0; one nonzero byte anywhere makes it set.
bool AddressIsSet(const NetAddr& addr) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&addr);
    for (size_t i = 0; i < sizeof addr; ++i)
        if (bytes[i])
            return true;
    return false;
}

// An address as a coded string shown as it stands.
void AddressCoded(const NetAddr& addr, CArray<char16_t>* coded) {
    char16_t text[ADDRESS_CHARS];
    NetAddrToString(&addr, text, ADDRESS_CHARS, NETADDR_FORMAT_HOST_PORT);
    TextBufferAppendLiteral(coded, text);
}

// The server's address after the message; for code 7 also the game server's the mission
// client keeps, when it is another.
void ErrorAppendAddress(CArray<char16_t>* message, uint32_t code, const NetAddr* given) {
    // The slots fill in order. The given address comes first, and the game server's takes the
    // second slot, or the first when none was given. With code 7 and two equal addresses, one is
    // shown.
    CArray<char16_t> first, second;
    const bool hasGiven = given && AddressIsSet(*given);
    if (hasGiven)
        AddressCoded(*given, &first);
    if (code == CODE_GAME_SERVER) {
        NetAddr game;
        // The size is pinned because the address passes through a raw byte buffer here, and
        // because ConnectionMessage rebuilds one from six words of four bytes.
        static_assert(sizeof game == 24);
        uint8_t bytes[sizeof game];
        MissionCliGetGameInfo(bytes);
        memcpy(&game, bytes, sizeof game);
        if (AddressIsSet(game) && (!hasGiven || memcmp(&game, given, sizeof game) != 0))
            AddressCoded(game, hasGiven ? &second : &first);
    }
    // With no address to show, the message stays as it was.
    if (!first.Count())
        return;
    CArray<char16_t> full;
    if (second.Count())
        TextBufferEncode(&full, TEXT_ADDRESSES, TEXT_PARAM_CODED1, message->Ptr(), PARAM_CODED_2,
                         first.Ptr(), PARAM_CODED_3, second.Ptr(), 0);
    else
        TextBufferEncode(&full, TEXT_ADDRESS, TEXT_PARAM_CODED1, message->Ptr(), PARAM_CODED_2,
                         first.Ptr(), 0);
    // The old message is a parameter of the new one, so it can be cleared only after the encoding
    // is done.
    message->Clear();
    message->AddArray(full.Ptr(), full.Count());
}

// The name a record quotes, terminated whatever the server sent: a name that fills its field
// has no terminator and keeps every character.
template <size_t N> void NameOf(const char16_t (&field)[N], char16_t (&out)[N + 1]) {
    // The output has one element more than the field. If all N characters are used, the loop stops
    // at i = N and the terminator goes into that extra element.
    size_t i = 0;
    for (; i < N && field[i]; ++i)
        out[i] = field[i];
    out[i] = 0;
}

void RegionMessage(int32_t territory, CArray<char16_t>* message) {
    CArray<char16_t> region;
    TextBufferEncodeId(&region, UiTerritoryGetTextId(territory));
    TextBufferEncode(message, TEXT_REGION, TEXT_PARAM_CODED1, region.Ptr(), PARAM_CODED_2,
                     TextEncodeId(TEXT_REGION_SUFFIX), 0);
}

// Builds the log-in message in three layers: the text for the code, then the status words if there
// are any, then the server's address around the result. The returned code is the record's own, and
// UiErrorBox uses it to choose the box.
uint32_t LoginMessage(const GcLoginResult& result, CArray<char16_t>* message) {
    const uint32_t code = result.error;
    char16_t name[GC_ACCOUNT_NAME_CHARS + 1];
    NameOf(result.accountName, name);
    const bool hasAddress = AddressIsSet(result.addr);
    bool addressShown = false;
    switch (code) {
    case CODE_REGION: {
        if (hasAddress) {
            CArray<char16_t> region, address;
            TextBufferEncodeId(&region, UiTerritoryGetTextId(int32_t(result.homeTerritory)));
            AddressCoded(result.addr, &address);
            TextBufferEncode(message, TEXT_REGION_AT, TEXT_PARAM_CODED1, region.Ptr(),
                             PARAM_CODED_2, address.Ptr(), PARAM_CODED_3,
                             TextEncodeId(TEXT_REGION_SUFFIX), 0);
            // The region text already names the address, so the step at the end must not add it a
            // second time.
            addressShown = true;
        } else {
            RegionMessage(int32_t(result.homeTerritory), message);
        }
        break;
    }
    case LOGIN_CODE_NAME:
        TextBufferEncode(message, TEXT_NAME_LOGIN_REFUSED, PARAM_NAME, name, 0);
        break;
    case LOGIN_CODE_NAME_BLOCKED:
        TextBufferEncode(message, TEXT_NAME_BLOCKED, PARAM_NAME, name, 0);
        break;
    case LOGIN_CODE_BAN: {
        uint32_t minutes = 0;
        // The first value is the seconds left and the second the ban's kind. With 61 and 25 the
        // message is text 79423 with text 81877 and 2 minutes. A kind without an inner text takes
        // the minutes alone, and a permanent ban takes no parameter.
        const UiErrorText ban = UiErrorBanText(result.values27[0], result.values27[1], &minutes);
        if (ban.param10)
            TextBufferEncode(message, ban.text, TEXT_PARAM_CODED1, TextEncodeId(ban.param10),
                             TEXT_PARAM_NUM1, minutes, 0);
        else if (minutes)
            TextBufferEncode(message, ban.text, TEXT_PARAM_NUM1, minutes, 0);
        else
            TextBufferEncodeId(message, ban.text);
        break;
    }
    default:
        ErrorMessage(message, UiErrorTextForKind(UI_ERROR_KIND_LOGIN, code));
        break;
    }
    // The log-in library's own status words, when it failed.
    if (result.portalStatus[0]) {
        char16_t detail[64];
        // The first and last words are printed as signed 16-bit numbers, so 0xFFFF reads as -1;
        // the two between are unsigned.
        StrPrintf(detail, std::size(detail), u"\n\n[%d:%u:%u:%d]",
                  int(int16_t(result.portalStatus[0])), unsigned(result.portalStatus[1]),
                  unsigned(result.portalStatus[2]), int(int16_t(result.portalStatus[3])));
        TextBufferAppendLiteral(message, detail);
    }
    if (!addressShown)
        ErrorAppendAddress(message, code, &result.addr);
    return code;
}

// Store sub-codes: each inclusive range maps in order onto texts from its first.
struct StoreSubCodeRange {
    uint32_t first, last, text;
};
// The rows are not sorted but do not overlap, so the first match is the only one. Sub-code 1010
// lies in 1009 to 1021, one past its start, and gets text 39388 + 1 = 39389. A new row must keep
// clear of the others and needs consecutive texts.
constexpr StoreSubCodeRange s_storeSubCodes[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1131, 1131, 38529},
    {1023, 1032, 39401}, {1036, 1049, 39411}, {1051, 1071, 39425}, {1072, 1072, 40463},
    {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452}, {1083, 1087, 39372},
    {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833},
    {1129, 1129, 78168}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1189, 1189, 81086},
    {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340}, {1239, 1240, 81089},
    {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095},
    {1298, 1322, 81426}, {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087},
    {1340, 1346, 81466}, {1175, 1175, 58887}, {1187, 1187, 68153}, {1188, 1188, 77602},
};
constexpr uint32_t STORE_CODE_TEXTS[][2] = {{173, 40825}, {174, 41252}};
// The shown code joins both numbers: code 175 with sub-code 1010 becomes 1751010. The listed
// sub-codes stay below 10000, so the two parts remain readable.
constexpr uint32_t STORE_CODE_SUB_A = 175, STORE_CODE_SUB_B = 179, STORE_SUB_CODE_SCALE = 10000;

uint32_t StoreMessage(uint32_t kind, const uint32_t record[2], CArray<char16_t>* message) {
    const uint32_t code = record[0], sub = record[1];
    for (const auto& row : STORE_CODE_TEXTS)
        if (row[0] == code) {
            TextBufferEncodeId(message, row[1]);
            return code;
        }
    if (code == STORE_CODE_SUB_A || code == STORE_CODE_SUB_B)
        for (const StoreSubCodeRange& range : s_storeSubCodes)
            if (sub >= range.first && sub <= range.last) {
                TextBufferEncodeId(message, range.text + (sub - range.first));
                return code * STORE_SUB_CODE_SCALE + sub;
            }
    // Reached by other codes and by sub-codes in a gap between the ranges, such as 1050. The
    // sub-code is then left out, and the box shows just the code.
    ErrorMessage(message, UiErrorTextForKind(kind, code));
    return code;
}

// The names a rename refuses.
struct RenameRecord {
    // The record is copied whole into this layout, so the caller must supply both names even
    // though the message quotes only the first.
    uint32_t code;
    char16_t name[GC_CHAR_NAME_CHARS];
    char16_t oldName[GC_CHAR_NAME_CHARS];
};
struct ErrorNameText {
    uint32_t kind, code, text;
};
// The texts that quote a name. A pair of kind and code not listed here falls back to the kind's or
// code's ordinary text, without the name.
constexpr ErrorNameText s_nameTexts[] = {
    {UI_ERROR_KIND_RENAME, 25, 1273},        {UI_ERROR_KIND_RENAME, 29, 1274},
    {UI_ERROR_KIND_RENAME, 31, 1275},        {UI_ERROR_KIND_PAID_RENAME, 25, 1273},
    {UI_ERROR_KIND_PAID_RENAME, 29, 1274},   {UI_ERROR_KIND_PAID_RENAME, 31, 1275},
    {UI_ERROR_KIND_PAID_RENAME, 232, 88054}, {UI_ERROR_KIND_PAID_RENAME, 235, 87738},
    {UI_ERROR_KIND_EMAIL_CHANGE, 22, 1270},  {UI_ERROR_KIND_PASSWORD_RESET, 21, 1277},
    {UI_ERROR_KIND_PASSWORD_RESET, 67, 1278},
};

// The address requests' records: the address they name follows the code.
struct AddressRequestRecord {
    uint32_t code;
    char16_t name[GC_ACCOUNT_NAME_CHARS];
};

// Shared by records whose name fields differ in length: N comes from the field, and NameOf gets a
// buffer one character longer. The name goes in as a literal, so its characters are not read as
// coded text.
template <size_t N>
uint32_t NamedMessage(uint32_t kind, uint32_t code, const char16_t (&field)[N],
                      CArray<char16_t>* message) {
    char16_t name[N + 1];
    NameOf(field, name);
    for (const ErrorNameText& row : s_nameTexts)
        if (row.kind == kind && row.code == code) {
            TextBufferEncode(message, row.text, PARAM_NAME, name, 0);
            return code;
        }
    ErrorMessage(message, UiErrorTextForKind(kind, code));
    return code;
}

// A server's refusal names the server: its address follows the code.
struct ServerRecord {
    uint32_t code;
    NetAddr addr;
};
// Copying the record needs the address directly after the four-byte code; padding between them
// would shift it.
static_assert(offsetof(ServerRecord, addr) == 4);

uint32_t AddressedMessage(uint32_t kind, uint32_t code, const NetAddr& addr,
                          CArray<char16_t>* message) {
    ErrorMessage(message, UiErrorTextForKind(kind, code));
    ErrorAppendAddress(message, code, &addr);
    return code;
}

// This record is an array of pointer-sized words and not a packed structure. Word 0 is the code,
// words 1 to 6 hold four bytes of the address each, and word 7 is read only for code 19.
uint32_t ConnectionMessage(const uintptr_t* words, CArray<char16_t>* message) {
    const uint32_t code = uint32_t(words[0]);
    uint8_t bytes[sizeof(NetAddr)];
    for (uint32_t i = 0; i < 6; ++i) {
        // Only the low 32 bits count. Copying the array as it stands would mix in the upper halves
        // wherever a pointer has 64 bits.
        const uint32_t word = uint32_t(words[1 + i]);
        memcpy(bytes + 4 * i, &word, 4);
    }
    NetAddr addr;
    memcpy(&addr, bytes, sizeof addr);
    if (code == CODE_FLAGGED && words[7])
        TextBufferEncodeId(message, TEXT_CONNECTION_FLAGGED);
    else
        ErrorMessage(message, UiErrorTextForKind(UI_ERROR_KIND_CONNECTION, code));
    ErrorAppendAddress(message, code, &addr);
    return code;
}

} // namespace

// Chooses the formatter by kind and returns the code to show, which may be a combined store code.
// The record's size is not checked, so the kind must match what the pointer really refers to.
// Without a record the code is 0.
uint32_t UiErrorRecordMessage(uint32_t kind, const void* record, CArray<char16_t>* message) {
    message->Clear();
    if (record && kind == UI_ERROR_KIND_LOGIN)
        return LoginMessage(*static_cast<const GcLoginResult*>(record), message);
    if (record && kind == UI_ERROR_KIND_CONNECTION)
        return ConnectionMessage(static_cast<const uintptr_t*>(record), message);
    if (record && (kind == UI_ERROR_KIND_RENAME || kind == UI_ERROR_KIND_PAID_RENAME)) {
        RenameRecord rename;
        // Most kinds are copied into a local first, so the pointer needs no particular alignment.
        // The log-in and connection records are read in place and do need it.
        memcpy(&rename, record, sizeof rename);
        return NamedMessage(kind, rename.code, rename.name, message);
    }
    if (record && (kind == UI_ERROR_KIND_EMAIL_CHANGE || kind == UI_ERROR_KIND_PASSWORD_RESET)) {
        AddressRequestRecord request;
        memcpy(&request, record, sizeof request);
        return NamedMessage(kind, request.code, request.name, message);
    }
    if (record && kind == UI_ERROR_KIND_SERVER) {
        ServerRecord server;
        memcpy(&server, record, sizeof server);
        return AddressedMessage(kind, server.code, server.addr, message);
    }
    if (record && kind == UI_ERROR_KIND_TRAVEL) {
        GcTravelResult travel;
        memcpy(&travel, record, sizeof travel);
        return AddressedMessage(kind, travel.error, travel.addr, message);
    }
    if (record && (kind == UI_ERROR_KIND_STORE_ACCOUNT || kind == UI_ERROR_KIND_STORE_PURCHASE ||
                   kind == UI_ERROR_KIND_STORE_SUBTOTAL)) {
        uint32_t words[2];
        memcpy(words, record, sizeof words);
        return StoreMessage(kind, words, message);
    }
    if (record && kind == UI_ERROR_KIND_CHARACTER_NAME) {
        GcCharacterNameResult result;
        memcpy(&result, record, sizeof result);
        // Code 8 names a region. The log-in takes it from its own result, whereas this path asks
        // GcGetHomeTerritory for the account's.
        if (result.error == CODE_REGION)
            RegionMessage(int32_t(GcGetHomeTerritory()), message);
        else
            ErrorMessage(message, UiErrorTextForKind(kind, result.error));
        ErrorAppendAddress(message, result.error, &result.addr);
        return result.error;
    }
    // For the other kinds only the leading code is read, so four bytes are enough for a record.
    uint32_t code = 0;
    if (record)
        memcpy(&code, record, sizeof code);
    if (kind == UI_ERROR_KIND_CHARACTER_NAME && code == CODE_REGION)
        RegionMessage(int32_t(GcGetHomeTerritory()), message);
    else
        ErrorMessage(message, UiErrorTextForKind(kind, code));
    return code;
}

uint32_t UiErrorShow(uint32_t frame, uint32_t childCode, uint32_t kind, const void* record) {
    CArray<char16_t> message;
    const uint32_t code = UiErrorRecordMessage(kind, record, &message);
    return UiErrorBox(frame, childCode, message.Ptr(), code);
}

// For callers that hold a code but no record. The text carries no name or address, yet codes 14,
// 104 and 227 still change the box as they do in UiErrorBox.
uint32_t UiErrorShowKind(uint32_t frame, uint32_t childCode, uint32_t kind, uint32_t code) {
    CArray<char16_t> message;
    ErrorMessage(&message, UiErrorTextForKind(kind, code));
    return UiErrorBox(frame, childCode, message.Ptr(), code);
}

uint32_t UiErrorShowRetry(uint32_t frame, uint32_t childCode) {
    // The prompt has no message to show, and UiErrorPromptProc does not read the create parameter.
    return ErrorMakeBox(frame, childCode, UiErrorPromptProc, STYLE_BOX_PLAIN, nullptr);
}

uint32_t UiErrorShowMessageBox(uint32_t frame, uint32_t childCode, uint32_t text, bool noIcon,
                               bool wide) {
    CArray<char16_t> message;
    TextBufferEncodeId(&message, text);
    return UiErrorShowMessageBoxCoded(frame, childCode, message.Ptr(), noIcon, wide);
}

// Shows the message as given: no code is appended, and no code can turn the box into a question or
// a prompt.
uint32_t UiErrorShowMessageBoxCoded(uint32_t frame, uint32_t childCode, const char16_t* message,
                                    bool noIcon, bool wide) {
    uint32_t styles = noIcon ? STYLE_BOX | STYLE_BOX_NO_ICON : STYLE_BOX;
    if (wide)
        styles |= STYLE_BOX_WIDE;
    return ErrorMakeBox(frame, childCode, UiErrorBoxProc, styles, message);
}

int UiErrorBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    const uint32_t box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        uint32_t styles =
            hdr->styles & STYLE_BOX_NO_ICON ? DIALOG_STYLES_NO_ICON : DIALOG_STYLES_ICON;
        if (hdr->styles & STYLE_BOX_WIDE)
            styles |= DIALOG_STYLE_WIDE;
        // The game's message box: its buttons and message wear the game's skins.
        if (const uint32_t dialog = ErrorMakeDialog(box, styles, param1, DlgMsgButtonProc))
            UiSetDialogText(dialog, DLG_MSG_SET_OK_TEXT, ERROR_TEXT_CONFIRM);
        break;
    }
    case FRAME_MSG_ACTIVATE:
        // The dialog is child 0 of the box, so activating the box moves on to it when param1 is
        // not null. The base procedure still gets the message afterwards.
        if (param1)
            if (const uint32_t dialog = FrameGetChild(box, 0))
                FrameActivate(dialog);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(param1);
        if (!n)
            break;
        if (n->notifyId == DLG_MSG_NOTIFY_OK) {
            ErrorFinish(box, NOTIFY_PARENT_CONFIRMED);
            return 0;
        }
        if (n->notifyId == DLG_MSG_NOTIFY_LINK) {
            // The link number travels in the pointer itself and is not an address to follow.
            // Numbers 1 to 9 have a page, for example 1 opens page 17; 0 and anything higher are
            // logged. The box stays open either way.
            const uintptr_t link = reinterpret_cast<uintptr_t>(n->param1);
            if (link > 0 && link < std::size(s_linkPages))
                UiGameSvc().UiLaunchWebPage(s_linkPages[link]);
            else
                LogMsg(LOG_ERROR, "UI: error box link %u has no page", unsigned(link));
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

int UiErrorAskProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    const uint32_t box = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (const uint32_t dialog =
                ErrorMakeDialog(box, DIALOG_STYLES_ASK, param1, DlgMsgButtonProc)) {
            UiSetDialogText(dialog, DLG_MSG_SET_OK_TEXT, ERROR_TEXT_CONFIRM);
            UiSetDialogText(dialog, DLG_MSG_SET_CANCEL_TEXT, ERROR_TEXT_CANCEL);
        }
    } else if (hdr->msgId == FRAME_MSG_NOTIFY && param1) {
        const auto* n = static_cast<const FrameNotify*>(param1);
        if (n->notifyId == DLG_MSG_NOTIFY_OK) {
            // OK sends 7 and cancel sends 6, so a parent that treats 6 as closed without going on
            // can handle the question and the plain box alike.
            ErrorFinish(box, NOTIFY_PARENT_DECLINED);
            return 0;
        }
        if (n->notifyId == DLG_MSG_NOTIFY_CANCEL) {
            ErrorFinish(box, NOTIFY_PARENT_CONFIRMED);
            return 0;
        }
    }
    return FrameCallBaseProc(hdr, param1, param2);
}

int UiErrorPromptProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    const uint32_t box = hdr->frameId;
    // The log-in dialog is created directly and not through ErrorMakeDialog, which would pass on a
    // message. It too is child 0, and the checks below compare that code so that another child's 6
    // or 7 does not close the box.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (const uint32_t dialog = FrameCreate(box, PROMPT_DIALOG_STYLES, PROMPT_DIALOG_CODE,
                                                ActDlgAuthProc, nullptr, nullptr))
            FrameAddClass(dialog, UiCtlDlgProc, 0);
    } else if (hdr->msgId == FRAME_MSG_NOTIFY && param1) {
        // The prompt's log-in (6) answers the box's parent with 7, its cancel (7) with 6.
        const auto* n = static_cast<const FrameNotify*>(param1);
        if (n->code == PROMPT_DIALOG_CODE && n->notifyId == NOTIFY_PARENT_CONFIRMED) {
            ErrorFinish(box, NOTIFY_PARENT_DECLINED);
            return 0;
        }
        if (n->code == PROMPT_DIALOG_CODE && n->notifyId == NOTIFY_PARENT_DECLINED) {
            ErrorFinish(box, NOTIFY_PARENT_CONFIRMED);
            return 0;
        }
    }
    return FrameCallBaseProc(hdr, param1, param2);
}
