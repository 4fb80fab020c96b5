/*
 * Answers which languages have text and voice audio, how the choice list is ordered and which
 * string ids name the languages. The user's language comes through an installable hook with the OS
 * locale as fallback. The choice list is cached in s_lang and built on first use or by
 * LangInitialize, whereas the audio choice asks the hook each time it needs the user's language.
 */
#include "text/lang/langtable.h"

#include "os/survey.h"
#include "base/rtl/err.h"
#include "base/rtl/upcall.h"

namespace {

// Languages with string files, in choice-list order before the user's own moves to the front.
constexpr uint32_t s_textLanguages[LANG_ENUM_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};

constexpr uint32_t LANG_NAME_NONE = 100298;

// A negative answer from the OS layer becomes language 0.
uint32_t DefaultUserLanguage() {
    const int language = OsGetUserLanguage();
    return language < 0 ? 0 : uint32_t(language);
}

constexpr LangProcs s_localeLangProcs = {.userLanguage = DefaultUserLanguage};
constinit CUpcall<LangProcs> s_langProcs(&s_localeLangProcs);

struct LangState {
    bool built = false;
    uint32_t langEnumLUT[LANG_ENUM_COUNT] = {};
    uint32_t nameEnumLUT[LANG_ENUM_COUNT] = {};
};
LangState s_lang;

uint32_t UserLanguage() {
    LangUserLanguageProc userLanguage = s_langProcs.Get().userLanguage;
    return (userLanguage ? userLanguage : DefaultUserLanguage)();
}

void EnsureBuilt() {
    if (!s_lang.built)
        LangInitialize();
}

} // namespace

// Clearing the flag makes the next LangEnumToLanguage rebuild the list with the new hook.
void LangInstall(const LangProcs* procs) {
    s_langProcs.Install(procs);
    s_lang.built = false;
}

void LangInitialize() {
    uint32_t first = UserLanguage();
    bool listed = false;
    for (uint32_t language : s_textLanguages)
        listed |= language == first;
    // An unlisted language such as 13 must fall back to 0. Otherwise the loop below would skip
    // nothing and write 13 entries into an array of 12.
    if (!listed)
        first = 0;
    unsigned n = 0;
    s_lang.langEnumLUT[n++] = first;
    for (uint32_t language : s_textLanguages)
        if (language != first)
            s_lang.langEnumLUT[n++] = language;
    for (unsigned i = 0; i < LANG_ENUM_COUNT; ++i)
        s_lang.nameEnumLUT[i] = LangGetNameTextId(s_lang.langEnumLUT[i]);
    s_lang.built = true;
}

bool LangIsSupported(uint32_t language) {
    return language != 7;
}

bool LangIsAudioLanguage(uint32_t language) {
    return language <= 5 || language == 7;
}

// A language without voice audio gets the user's language if that has audio, else 0: for 8 with
// user language 3 the answer is 3.
uint32_t LangGetAudioLanguage(uint32_t language) {
    if (LangIsAudioLanguage(language))
        return language;
    const uint32_t user = UserLanguage();
    return LangIsAudioLanguage(user) ? user : 0;
}

uint32_t LangGetEnumCount() {
    return LANG_ENUM_COUNT;
}

uint32_t LangEnumToLanguage(uint32_t index) {
    ASSERTMSG(index < LANG_ENUM_COUNT, "index < arrsize(s_langEnumLUT)");
    EnsureBuilt();
    return s_lang.langEnumLUT[index];
}

uint32_t LangGetNameTextId(uint32_t language) {
    // Ids 0 to 7 have consecutive strings, so 7 gives 2563 + 7 = 2570.
    if (language <= 7)
        return 2563 + language;
    switch (language) {
    case 8:
        return 57795;
    case 9:
        return 44179;
    case 10:
        return 58781;
    case 17:
        return 2572;
    default:
        return LANG_NAME_NONE;
    }
}

uint32_t LangGetNameTextId2(uint32_t language) {
    if (language <= 8)
        return 57796 + language;
    switch (language) {
    case 9:
        return 57805;
    case 10:
        return 58782;
    case 17:
        return 57806;
    default:
        return LANG_NAME_NONE;
    }
}
