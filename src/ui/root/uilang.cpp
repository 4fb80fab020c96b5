/*
 * Decides which languages may be chosen for text and speech, and passes a choice on to the parts
 * that use it. Two values are kept per use: the selected language, and a temporary one that covers
 * it while set. UiLanguageIsSelectable is the common gate; UiLanguageTrySet, the temporary
 * language and the language key ask it first, while UiLanguageSet itself checks just the range. A
 * selected language goes to preferences and servers, a temporary one no further than the text
 * system and the frames. Most outside calls run through a replaceable table of functions.
 */
#include "ui/root/uilang.h"

#include "os/install/install.h"
#include "os/survey.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "event/frame/frameapi.h"
#include "text/decode.h"
#include "text/strcache.h"
#include "const/consttext.h"
#include "net/download/download.h"
#include "text/lang/langtable.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclimanifest.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "pref/pref.h"
#include "ui/root/uistate.h"

namespace {

// Lies above UI_LANGUAGE_MAX, so the range check rejects it like any other bad language.
constexpr uint32_t NO_LANGUAGE = 0xFFFFFFFF;
constexpr uint32_t LANGUAGE_ENGLISH = 0;
// The language of the regions with their own service, and the one spoken there besides it.
constexpr uint32_t LANGUAGE_REGIONAL = 7;
constexpr uint32_t LANGUAGE_STORE_MAX = 10;
constexpr uint32_t LANGUAGE_STORE_REFUSED = 6;
constexpr uint32_t LANGUAGE_DEFAULT_MAX = 10;

constexpr uint32_t TEXT_DOWNLOAD_FLAGS = 16;
// The order the text system learns the languages' string files in.
constexpr uint32_t s_fileLanguages[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

// ---- The real operations ----

void SysUrlSetLanguage(uint32_t language) {
    UrlSetLanguage(int(language));
}
void SysFrameSetLanguage(uint32_t language, uint32_t flags) {
    FrameSetLanguage(language, flags);
}
// The registry is only named once the install texts are in.
int32_t SysInstallGetTerritory() {
    // The -1 matches neither 5 nor 6, so until the texts are set the log-in check treats the
    // installation as one outside the regional territories.
    return InstallStringsSet() ? InstallGetTerritory() : -1;
}
bool SysIsGameMaster() {
    return MissionCliIsGameMaster() != 0;
}
uint32_t SysOsGetUserLanguage() {
    const int language = OsGetUserLanguage();
    return language < 0 ? LANGUAGE_ENGLISH : uint32_t(language);
}
void SysTextSetDownloadFunc(uint32_t (*func)(uint32_t), uint32_t stringsPerFile) {
    TextSetDownloadFunc(func, stringsPerFile);
}
void SysTextSetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* paths) {
    TextSetLanguageFiles(language, count, paths);
}

constexpr UiLangProcs s_langDefaults = {
    .TextSetLanguage = TextSetLanguage,
    .GcSetLanguage = GcSetLanguage,
    .UrlSetLanguage = SysUrlSetLanguage,
    .MissionCliSendMsg9C = MissionCliSendMsg9C,
    .MissionCliSendMsg9D = MissionCliSendMsg9D,
    .FrameSetLanguage = SysFrameSetLanguage,
    .InstallGetTerritory = SysInstallGetTerritory,
    .GcGetHomeTerritory = GcGetHomeTerritory,
    .MissionCliIsGameMaster = SysIsGameMaster,
    .OsGetUserLanguage = SysOsGetUserLanguage,
    .TextSetDownloadFunc = SysTextSetDownloadFunc,
    .TextSetLanguageFiles = SysTextSetLanguageFiles,
    .ConstTextGetFileIds = ConstTextGetFileIds,
};
// constinit puts the default table in place before any dynamic initialiser can run.
constinit CUpcall<UiLangProcs> s_langProcs(&s_langDefaults);

const UiLangProcs& LangCalls() {
    return s_langProcs.Get();
}

// Both arrays are indexed by use. A further use needs its own NO_LANGUAGE in each list: an entry
// left out would start as 0, which is English.
struct UiLangState {
    uint32_t selected[LANGUAGE_USES] = {NO_LANGUAGE, NO_LANGUAGE};
    uint32_t temporary[LANGUAGE_USES] = {NO_LANGUAGE, NO_LANGUAGE};
};
UiLangState s_lang;

void AssertUse(uint32_t use) {
    ASSERTMSG(use < LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
}

bool IsSupported(uint32_t language, uint32_t use) {
    // The range test comes first, so NO_LANGUAGE and numbers past the last language never reach
    // the language tables.
    if (!UiLanguageIsValid(language))
        return false;
    return use == UI_LANGUAGE_TEXT ? LangIsSupported(language) : LangIsAudioLanguage(language);
}

bool IsRegionalTerritory(uint32_t territory) {
    return territory == 5 || territory == 6;
}

// The regions with their own service offer their language, and English speech besides.
bool IsRegionalChoice(uint32_t language, uint32_t use) {
    return language == LANGUAGE_REGIONAL ||
           (use == UI_LANGUAGE_AUDIO && language == LANGUAGE_ENGLISH);
}

// English keeps the current fonts, other languages do not.
uint32_t UiFlagsFor(uint32_t language) {
    return language == LANGUAGE_ENGLISH ? FRAME_LANGUAGE_FLAG | FRAME_LANGUAGE_KEEP_FONTS
                                        : uint32_t(FRAME_LANGUAGE_FLAG);
}

// Shows a text language for the moment, the choice staying as it is.
void ShowTextLanguage(uint32_t language, uint32_t frameFlags) {
    LangCalls().TextSetLanguage(language);
    LangCalls().FrameSetLanguage(language, frameFlags);
}

// A string file asked of the content download when the text system misses it.
uint32_t RequestTextFile(uint32_t fileId) {
    return DownloadRequestFiles(1, &fileId, TEXT_DOWNLOAD_FLAGS);
}

} // namespace

void UiLangInstall(const UiLangProcs* procs) {
    s_langProcs.Install(procs);
}
const UiLangProcs& UiLangDefaults() {
    return s_langProcs.Null();
}

// A range check and no more: 7 is valid, yet it can still be refused for having no texts.
bool UiLanguageIsValid(uint32_t language) {
    return language <= UI_LANGUAGE_MAX;
}

uint32_t UiLanguageGet(uint32_t use) {
    AssertUse(use);
    return s_lang.selected[use];
}

// Gives NO_LANGUAGE as long as neither a choice nor a temporary language was set.
uint32_t UiLanguageGetEffective(uint32_t use) {
    AssertUse(use);
    return s_lang.temporary[use] != NO_LANGUAGE ? s_lang.temporary[use] : s_lang.selected[use];
}

// Takes the system's language if it may be selected now, else the lowest selectable one from 0 to
// 10. With user language 7 refused and English allowed, the result is 0. If nothing is allowed the
// user's language comes back although it was refused, so callers still have to check the result.
uint32_t UiLanguageGetDefault() {
    const uint32_t user = LangCalls().OsGetUserLanguage();
    if (UiLanguageIsSelectable(user, UI_LANGUAGE_TEXT, nullptr))
        return user;
    for (uint32_t language = 0; language <= LANGUAGE_DEFAULT_MAX; ++language)
        if (UiLanguageIsSelectable(language, UI_LANGUAGE_TEXT, nullptr))
            return language;
    return user;
}

// The first matching branch decides, so the order matters. Missing support beats everything, even
// the game-master right; that right in turn skips the store and territory rules. The answer
// depends on the current screen and account and can change between calls.
bool UiLanguageIsSelectable(uint32_t language, uint32_t use, uint32_t* reason) {
    AssertUse(use);
    uint32_t why = UI_LANGUAGE_OK;
    bool selectable = false;
    const uint32_t state = UiPeer().UiGetState();
    if (!IsSupported(language, use)) {
        why = UI_LANGUAGE_REFUSED_UNKNOWN;
    } else if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        // Before log-in only the installation tells where the player is.
        const int32_t install = LangCalls().InstallGetTerritory();
        // A refusal here leaves the reason at UI_LANGUAGE_OK, so the return value is what tells
        // the outcome.
        selectable = (install != 5 && install != 6) || IsRegionalChoice(language, use);
    } else if (LangCalls().MissionCliIsGameMaster()) {
        selectable = true;
    } else if (state == UI_STATE_STORE &&
               (language > LANGUAGE_STORE_MAX || language == LANGUAGE_STORE_REFUSED)) {
        why = UI_LANGUAGE_REFUSED_STORE;
    } else if (!IsRegionalTerritory(LangCalls().GcGetHomeTerritory())) {
        selectable = language != LANGUAGE_REGIONAL;
        if (!selectable)
            why = UI_LANGUAGE_REFUSED_REGION;
    } else {
        selectable = IsRegionalChoice(language, use);
        if (!selectable)
            why = UI_LANGUAGE_REFUSED_TERRITORY;
    }
    // Written on success as well; callers that need no reason pass null.
    if (reason)
        *reason = why;
    return selectable;
}

// Does not ask whether the language is selectable; UiLanguageTrySet does that first.
void UiLanguageSet(uint32_t language, uint32_t use) {
    ASSERTMSG(UiLanguageIsValid(language), "ValidateLanguage(language)");
    AssertUse(use);
    // Repeating a choice tells nobody. The first choice always gets past this, even language 0,
    // because the field starts as NO_LANGUAGE.
    if (s_lang.selected[use] == language)
        return;
    // Both fields change before the calls below, so code that asks for the language during them
    // gets the new one. Clearing the temporary value lets the new choice show at once.
    s_lang.selected[use] = language;
    s_lang.temporary[use] = NO_LANGUAGE;
    const UiLangProcs& procs = LangCalls();
    if (use == UI_LANGUAGE_TEXT) {
        UiSys().PrefSetValue(PREF_VALUE_LANGUAGE, language);
        procs.TextSetLanguage(language);
        procs.GcSetLanguage(language);
        procs.UrlSetLanguage(language);
        procs.MissionCliSendMsg9C(language);
        procs.FrameSetLanguage(language, 0);
    } else {
        procs.MissionCliSendMsg9D(language);
        UiSys().PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language);
    }
}

bool UiLanguageTrySet(uint32_t language, uint32_t use, uint32_t* reason) {
    if (!UiLanguageIsSelectable(language, use, reason))
        return false;
    UiLanguageSet(language, use);
    return true;
}

void UiLanguageApplyDefault() {
    const uint32_t language = UiLanguageGetDefault();
    // The default can be a refused user language, and one above the valid range would trip the
    // assert in UiLanguageSet.
    if (!UiLanguageIsValid(language)) {
        LogMsg(LOG_ERROR, "UiLanguageApplyDefault: no usable language (%u)", language);
        return;
    }
    UiLanguageSet(language, UI_LANGUAGE_TEXT);
    // Speech follows the text language where that is spoken; otherwise the language table names a
    // substitute. Text 8 has no speech, so with a substitute of 4 the result is text 8 and audio
    // 4.
    const uint32_t audio =
        LangIsAudioLanguage(language) ? language : LangGetAudioLanguage(language);
    if (UiLanguageIsValid(audio))
        UiLanguageSet(audio, UI_LANGUAGE_AUDIO);
}

void UiLanguageSetTemporary(uint32_t primary, uint32_t alternate, uint32_t use) {
    ASSERTMSG(UiLanguageIsValid(primary), "ValidateLanguage(primary)");
    ASSERTMSG(UiLanguageIsValid(alternate), "ValidateLanguage(alternate)");
    AssertUse(use);
    const uint32_t effective = UiLanguageGetEffective(use);
    // Switches between the two: with 2 in effect, the pair 2 and 3 gives 3, and the same call
    // again gives 2. Passing one language twice asks for just that one and does nothing if it is
    // already in effect.
    const uint32_t target = primary == effective ? alternate : primary;
    if (target == effective || !UiLanguageIsSelectable(target, use, nullptr))
        return;
    s_lang.temporary[use] = target;
    // For audio the value is recorded and nobody is told.
    if (use == UI_LANGUAGE_TEXT)
        ShowTextLanguage(target, UiFlagsFor(target));
}

// Puts the default language into the temporary slot rather than emptying it. The same language is
// passed twice so that the call cannot switch away from it.
void UiLanguageResetTemporary() {
    const uint32_t language = UiLanguageGetDefault();
    if (UiLanguageIsValid(language))
        UiLanguageSetTemporary(language, language, UI_LANGUAGE_TEXT);
}

void UiLanguageInitFiles() {
    const UiLangProcs& procs = LangCalls();
    procs.TextSetDownloadFunc(RequestTextFile, TEXT_STRINGS_PER_FILE);
    for (uint32_t language : s_fileLanguages) {
        const uint32_t* ids = procs.ConstTextGetFileIds(language);
        if (!ids) {
            LogMsg(LOG_ERROR, "UiLanguageInitFiles: no string files for language %u", language);
            continue;
        }
        // A language with fewer files ends its list with 0; an id no path can name ends it too,
        // so that the files before it keep their places.
        char16_t paths[TEXT_FILES_PER_LANGUAGE][FILE_ID_PATH_CHARS];
        // Entries from count onwards stay unset, so count has to go along with the array. The
        // paths live on the stack and last for this pass of the loop.
        const char16_t* pointers[TEXT_FILES_PER_LANGUAGE];
        uint32_t count = 0;
        for (; count < TEXT_FILES_PER_LANGUAGE; ++count) {
            const uint32_t id = ids[count];
            if (!id)
                break;
            if (id > FILE_MAX_ENCODED_ID) {
                LogMsg(LOG_ERROR, "UiLanguageInitFiles: language %u file %u has bad id %u",
                       language, count, id);
                break;
            }
            FileIdToPath(id, paths[count]);
            pointers[count] = paths[count];
        }
        // Also called with a count of 0. A list of 600, a bad id and 601 registers one file, as
        // the files after the bad id are dropped.
        procs.TextSetLanguageFiles(language, count, pointers);
    }
}

void UiLanguageKeyDown() {
    const uint32_t effective = UiLanguageGetEffective(UI_LANGUAGE_TEXT);
    const uint32_t target =
        effective != LANGUAGE_ENGLISH ? LANGUAGE_ENGLISH : UiLanguageGetDefault();
    // With English selected and also the default, target equals effective and the key does
    // nothing.
    if (!UiLanguageIsValid(target) || target == effective ||
        !UiLanguageIsSelectable(target, UI_LANGUAGE_TEXT, nullptr))
        return;
    s_lang.temporary[UI_LANGUAGE_TEXT] = target;
    ShowTextLanguage(target, UiFlagsFor(target));
}

void UiLanguageKeyUp() {
    uint32_t& textTemporary = s_lang.temporary[UI_LANGUAGE_TEXT];
    const uint32_t text = s_lang.selected[UI_LANGUAGE_TEXT];
    // The temporary language stays if the selected one may not be shown now, which includes the
    // case where none was ever selected.
    if (textTemporary != NO_LANGUAGE && UiLanguageIsSelectable(text, UI_LANGUAGE_TEXT, nullptr)) {
        textTemporary = NO_LANGUAGE;
        ShowTextLanguage(text, FRAME_LANGUAGE_FLAG);
    }
    uint32_t& audioTemporary = s_lang.temporary[UI_LANGUAGE_AUDIO];
    // Audio ends independently of text and needs no calls, since none were made when it began.
    if (audioTemporary != NO_LANGUAGE &&
        UiLanguageIsSelectable(s_lang.selected[UI_LANGUAGE_AUDIO], UI_LANGUAGE_AUDIO, nullptr))
        audioTemporary = NO_LANGUAGE;
}

void UiLanguageForget() {
    // With the selected values back at NO_LANGUAGE, the next UiLanguageSet is not skipped as a
    // repeat, even for the same language. Nobody is told of the reset.
    s_lang = UiLangState();
}

void UiLanguageResetForTest() {
    UiLanguageForget();
}
