/*
 * Holds one program-wide record of function pointers through which the log-in screens reach
 * preferences, account services and follow-up dialogs, plus helpers for message boxes and column
 * layout. The live record starts as a copy of a constant default table, and installing another
 * overwrites it in place, so a reference taken earlier sees the new pointers. Small adapters stand
 * in the table where a service's signature or failure result differs from what the record
 * promises.
 */
#include "ui/account/actservices.h"

#include "os/install/install.h"
#include "os/path.h"
#include "os/survey.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "sound/snd.h"
#include "text/coded.h"
#include "text/decode.h"
#include "net/diaglib/diag.h"
#include "game/char/chcliapi.h"
#include "game/chat/chat.h"
#include "game/friend/friend.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcportal.h"
#include "net/cli/gcrequest.h"
#include "os/param/param.h"
#include "pref/pref.h"
#include "ui/account/actctlchangeemail.h"
#include "ui/account/actdlgchooseacct.h"
#include "ui/account/actdlgeula.h"
#include "ui/account/actdlgvalidationerror.h"
#include "ui/account/actmatrixcard.h"
#include "ui/account/actmotd.h"
#include "ui/root/uierror.h"
#include "ui/root/uiservices.h"
#include "ui/root/uiutil.h"

#include <atomic>

namespace {
namespace actservices {

// Rows index the flag array directly, so 0 to 7 are valid and ActServicesMissingDialog ignores
// larger ones.
constexpr uint32_t MISSING_ROWS = 8;
std::atomic<bool> s_dialogMiss[MISSING_ROWS];

// The message box's frame styles: a pop-up of the error boxes, optionally wide.
constexpr uint32_t MESSAGE_STYLES = 0xa0;
constexpr uint32_t MESSAGE_STYLE_WIDE = 0x2000;

// The registry is only named once the install texts are in.
int32_t InstalledTerritory() {
    return InstallStringsSet() ? InstallGetTerritory() : -1;
}
int32_t AuthTerritory() {
    uint32_t territory = 0;
    // A nonzero status discards the territory even if one was written, so 0 can still be returned
    // as a real answer while -1 means unknown.
    if (GcGetAuthStatus(&territory) != 0)
        return -1;
    return int32_t(territory);
}
// The peer is looked up at each call, so the constant table needs only this function's address and
// no peer when it is built.
void ChapterAccess() {
    UiPeer().MissionCliResetChapterAccess();
}
void Broadcast(uint32_t msg) {
    FrameBroadcastMsg(msg, nullptr, nullptr);
}
// The diagnostic's dialog runs until the player closes it; the sounds would go on meanwhile.
constexpr uint32_t NET_DIAG_SOUND_FADE_MS = 100;
void NetDiagRun(uint32_t) {
    // The sounds stop before the path is known, so they also end when no report folder is found
    // and no dialog runs.
    SndStopAll(NET_DIAG_SOUND_FADE_MS);
    char16_t path[PATH_MAX_CHARS];
    if (!ActNetDiagPath(path, PATH_MAX_CHARS)) {
        LogMsg(LOG_ERROR, "UI: no folder for the network diagnostic's report; nothing runs");
        return;
    }
    DiagRunDialog(path);
}
// The own player's name in this map, shown without its bracketed suffix: the name the server
// gave the player when it sent one, else the character name of the own player's entry.
bool OwnName(char16_t* name, uint32_t count) {
    if (!name || !count)
        return false;
    const char16_t* own = CharCliGetOwnName();
    if (!own || !own[0]) {
        const uint32_t player = MissionCliGetPlayerId();
        // The fallback needs a nonzero id with none of the class mask's bits set; any other id
        // yields null and ends in false below.
        own =
            player && !(player & CHAR_CLASS_BASE_MASK) ? CharCliPlayerGetCharName(player) : nullptr;
    }
    if (!own || !own[0])
        return false;
    ChatCopyName(name, own, count);
    // The copy is tested and not the source, since a name left empty by the copying counts as no
    // name.
    return name[0] != 0;
}

// Designated initializers must keep the field order of ActProcs, and a field left out here would
// silently be null.
constexpr ActProcs DEFAULTS = {
    .PrefGetFlag = PrefGetFlag,
    .PrefSetFlag = PrefSetFlag,
    .PrefGetString = PrefGetString,
    .PrefSetString = PrefSetString,
    .ParamGetString = ParamGetString,
    .TextGetLanguage = TextGetLanguage,
    .OsGetUserLanguage = OsGetUserLanguage,
    .OsGetCountryGroup = OsGetCountryGroup,
    .InstallGetTerritory = InstalledTerritory,
    .AuthGetTerritory = AuthTerritory,
    .GcGetHomeTerritory = GcGetHomeTerritory,
    .GcLogin = GcLogin,
    .GcLogout = GcLogout,
    .GcCancelRequests = GcCancelRequests,
    .GcSetAccountEmail = GcSetAccountEmail,
    .GcGetAccountName = GcGetAccountName,
    .GcAuthCommand38 = GcAuthCommand38,
    .FriendClear = FriendClear,
    .MissionCliResetChapterAccess = ChapterAccess,
    .UiLaunchUrl = UiLaunchUrl,
    .UiBroadcast = Broadcast,
    .GcFriendLogin = GcFriendLogin,
    .PlayerGetOwnName = OwnName,
    .NetDiagRun = NetDiagRun,
    .EulaGetVersion = ActEulaGetVersion,
    .eulaProc = ActDlgEulaProc,
    .matrixCardProc = ActDlgMatrixCardProc,
    .renameProc = ActCtlChangeEmailProc,
    .validationErrorProc = ActDlgValidationErrorProc,
    .chooseAccountProc = ActDlgChooseAcctProc,
    .secondaryAuthProc = ActDlgSecondaryAuthProc,
    .motdProc = ActMotdProc,
    .GcResendValidation = GcResendValidation,
    .GcAccountChangeEmail = GcAccountChangeEmail,
};
// The replaceable copy; DEFAULTS stays constant so that a null install can restore it.
ActProcs s_procs = DEFAULTS;

} // namespace actservices
} // namespace

const ActProcs& ActServices() {
    return actservices::s_procs;
}

bool ActNetDiagPath(char16_t* path, uint32_t chars) {
    char16_t folder[PATH_MAX_CHARS];
    InstallGetUserDataPath(folder, PATH_MAX_CHARS);
    // The data folder comes back created; an empty one means there is no home to write to.
    if (!folder[0] || !PathMake(path, chars, folder, DiagGetLogFileName(), nullptr)) {
        // Clears whatever a failed PathMake left behind. It writes one character regardless of
        // `chars`, so the buffer must hold at least one.
        path[0] = 0;
        return false;
    }
    return true;
}

// The record is copied whole, so the caller's may go away afterwards. Nothing is merged: a null
// member replaces the default too.
void ActServicesInstall(const ActProcs* procs) {
    actservices::s_procs = procs ? *procs : actservices::DEFAULTS;
}

const ActProcs& ActServicesDefaults() {
    return actservices::DEFAULTS;
}

void ActServicesMissingDialog(uint32_t row) {
    using namespace actservices;
    // The range test must come first, because row 8 would already index past the flags.
    if (row < MISSING_ROWS && UpcallFirstMiss(&s_dialogMiss[row]))
        LogMissingService("UI: log-in step %u has no dialog yet; the step cannot be shown", row);
}

uint32_t ActShowMessage(uint32_t frame, uint32_t code, uint32_t text, const char16_t* str1,
                        const char16_t* str2, bool wide) {
    using namespace actservices;
    if (const uint32_t old = FrameGetChild(frame, code))
        FrameDestroy(old);
    // The arguments are pairs of tag and string closed by a 0. A null str1 still fills the first
    // pair, so that str2 keeps the second tag.
    const char16_t* coded = str2 ? TextEncode(text, TEXT_PARAM_LITERAL1, str1 ? str1 : u"",
                                              TEXT_PARAM_LITERAL1 + 1u, str2, 0u)
                                 : TextEncode(text, TEXT_PARAM_LITERAL1, str1 ? str1 : u"", 0u);
    return FrameCreate(frame, wide ? MESSAGE_STYLES | MESSAGE_STYLE_WIDE : MESSAGE_STYLES, code,
                       UiErrorBoxProc, const_cast<char16_t*>(coded), nullptr);
}

// Heights count upwards, so the column starts at size.y and descends. With height 200, line height
// 10, and a first part 30 high with a gap of 1.5, that part sits at 170 and the next one starts
// down from 155.
void ActStackDown(uint32_t frame, Coord2f size, const ActStackPart* parts, uint32_t count) {
    const float line = FrameGetTextHeight(frame);
    float top = size.y;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t child = FrameGetChild(frame, parts[i].code);
        // A missing child skips its gap as well as its height.
        if (!child)
            continue;
        Coord2f part = FrameMeasure(child, Coord2f{size.x, 0});
        // Only the width is replaced; the height stays the one measured for the offered width.
        if (parts[i].fullWidth)
            part.x = size.x;
        top -= part.y;
        FrameSetRect(child, Coord2f{0, top}, part);
        top -= parts[i].gapLines * line;
    }
}
