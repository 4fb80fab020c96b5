// Fixture of the log-in screens' tests: the game control fixture with texts, and a recording
// service record whose preferences, options, languages and territories the tests set.
#pragma once

#include "ui/account/actservices.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace acttest {

// Holds both sides of the fake services: what the tests set for the code to read, and what the
// code handed over for the tests to check. SetUp assigns a fresh ActState, so the initial values
// here are what each test starts from.
struct ActState {
    // Read with operator[], so a preference that was not set reads 0 and is added to the map.
    // PrefSetFlag writes the same map, so a later read sees the new value.
    std::map<uint32_t, uint32_t> flags;
    std::map<uint32_t, std::u16string> prefStrings;
    std::map<uint32_t, std::u16string> params;
    uint32_t language = 0;
    int32_t userLanguage = 0;
    int32_t countryGroup = 0;
    int32_t installTerritory = 0;
    int32_t authTerritory = -1;
    uint32_t homeTerritory = 0;
    uint32_t eulaVersion = 0;
    std::u16string accountName, ownName;
    // One entry per recorded call, in call order. Plain getters and PrefSetString leave no entry,
    // and a few entries are shorter than the service's name, such as "ResetChapterAccess" and
    // "Broadcast 5".
    std::vector<std::string> calls;
    // The last log-in: account, password, character and security names.
    std::u16string loginAccount, loginPassword, loginCharacter, loginSecurity;
    std::u16string accountEmail, cardAnswer;
    std::u16string newAddress, newPassword;
    uint32_t command38 = 0;
    uint32_t cancelKind = 0;
    bool refuseCard = false; // the card's answer cannot be sent
};
// One object for all files that include this header. The services are plain function pointers
// without captures, so they need it at this scope.
inline ActState s_act;

// The pointer leads into the string itself and ends when that string changes or s_act is reset.
inline const char16_t* Str(const std::u16string& s) {
    return s.c_str();
}
// Copies the text, because the caller's buffer may not last: the address change wipes its password
// right after the call. Null and empty text both come out empty, so a test cannot tell them apart.
inline std::u16string Own(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Fills one static record and returns a reference to it. A second call overwrites the record, so
// whoever still holds the reference sees the new dialogs. The same proc stands in for all seven
// dialogs.
inline const ActProcs& RecordingProcs(FrameProc dialogs = nullptr) {
    static ActProcs procs;
    procs = ActProcs{
        .PrefGetFlag = [](uint32_t pref) { return s_act.flags[pref]; },
        .PrefSetFlag =
            [](uint32_t pref, uint32_t value) {
                s_act.flags[pref] = value;
                // Builds an entry such as "PrefSetFlag 12 1". Called compares whole strings, so
                // the spacing and order matter to the tests.
                s_act.calls.push_back("PrefSetFlag " + std::to_string(pref) + " " +
                                      std::to_string(value));
            },
        .PrefGetString = [](uint32_t pref) { return Str(s_act.prefStrings[pref]); },
        .PrefSetString = [](uint32_t pref,
                            const char16_t* text) { s_act.prefStrings[pref] = Own(text); },
        .ParamGetString = [](uint32_t param) { return Str(s_act.params[param]); },
        .TextGetLanguage = [] { return s_act.language; },
        .OsGetUserLanguage = [] { return s_act.userLanguage; },
        .OsGetCountryGroup = [] { return s_act.countryGroup; },
        .InstallGetTerritory = [] { return s_act.installTerritory; },
        .AuthGetTerritory = [] { return s_act.authTerritory; },
        .GcGetHomeTerritory = [] { return s_act.homeTerritory; },
        .GcLogin =
            [](const char16_t* a, const char16_t* p, const char16_t* c, const char16_t* s) {
                s_act.loginAccount = Own(a);
                s_act.loginPassword = Own(p);
                s_act.loginCharacter = Own(c);
                s_act.loginSecurity = Own(s);
                s_act.calls.push_back("GcLogin");
            },
        .GcLogout = [] { s_act.calls.push_back("GcLogout"); },
        .GcCancelRequests =
            [](uint32_t kind) {
                s_act.cancelKind = kind;
                s_act.calls.push_back("GcCancelRequests");
            },
        .GcSetAccountEmail =
            [](const char16_t* name) {
                s_act.accountEmail = Own(name);
                s_act.calls.push_back("GcSetAccountEmail");
            },
        .GcGetAccountName =
            [](char16_t* buffer, uint32_t count) {
                // With no room at all nothing is written, not even the terminator.
                if (!count)
                    return;
                uint32_t i = 0;
                // Leaves one unit for the terminator: with a count of 4, "abcdef" is cut to "abc"
                // and the zero goes to index 3.
                for (; i + 1 < count && i < s_act.accountName.size(); ++i)
                    buffer[i] = s_act.accountName[i];
                buffer[i] = 0;
            },
        .GcAuthCommand38 = [](uint32_t value) -> uint32_t {
            s_act.command38 = value;
            s_act.calls.push_back("GcAuthCommand38");
            return 0;
        },
        .FriendClear = [] { s_act.calls.push_back("FriendClear"); },
        .MissionCliResetChapterAccess = [] { s_act.calls.push_back("ResetChapterAccess"); },
        .UiLaunchUrl =
            [](uint32_t url) { s_act.calls.push_back("UiLaunchUrl " + std::to_string(url)); },
        .UiBroadcast =
            [](uint32_t msg) { s_act.calls.push_back("Broadcast " + std::to_string(msg)); },
        .GcFriendLogin =
            [](const char16_t* answer) {
                // The answer and the call are recorded before the result is decided, so a refused
                // card still shows up in both.
                s_act.cardAnswer = Own(answer);
                s_act.calls.push_back("GcFriendLogin");
                return !s_act.refuseCard;
            },
        .PlayerGetOwnName =
            [](char16_t* name, uint32_t count) {
                // Without a name, or without room, the buffer is left untouched and the result is
                // false.
                if (s_act.ownName.empty() || !count)
                    return false;
                uint32_t i = 0;
                for (; i + 1 < count && i < s_act.ownName.size(); ++i)
                    name[i] = s_act.ownName[i];
                name[i] = 0;
                return true;
            },
        .NetDiagRun = [](uint32_t) { s_act.calls.push_back("NetDiagRun"); },
        .EulaGetVersion = [](uint32_t) { return s_act.eulaVersion; },
        .eulaProc = dialogs,
        .matrixCardProc = dialogs,
        .renameProc = dialogs,
        .validationErrorProc = dialogs,
        .chooseAccountProc = dialogs,
        .secondaryAuthProc = dialogs,
        .motdProc = dialogs,
        .GcResendValidation = [] { s_act.calls.push_back("GcResendValidation"); },
        .GcAccountChangeEmail =
            [](const char16_t* address, const char16_t* password) {
                s_act.newAddress = Own(address);
                s_act.newPassword = Own(password);
                s_act.calls.push_back("GcAccountChangeEmail");
            },
    };
    return procs;
}

// A dialog's parent that keeps what each notification carried while it was valid: the text of
// p1 for the notification s_textNotify, nothing for the others.
struct Heard {
    uint32_t id;
    std::u16string text;
};
inline std::vector<Heard> s_heard;
inline uint32_t s_textNotify = 0;
inline int HearingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Ids below FRAME_NOTIFY_EX are not recorded but still reach the base proc below.
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_heard.push_back({n.notifyId, n.param1 && n.notifyId == s_textNotify
                                               ? Own(static_cast<const char16_t*>(n.param1))
                                               : std::u16string()});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Installs the recording services for each test and removes them afterwards.
class ActTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Clears what the test before left behind, ahead of installing the services that read it.
        s_act = ActState{};
        s_heard.clear();
        s_textNotify = 0;
        // DialogProc is asked here and not in a constructor, so a derived fixture's override takes
        // effect.
        ActServicesInstall(&RecordingProcs(DialogProc()));
    }
    void TearDown() override {
        ActServicesInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    virtual FrameProc DialogProc() { return nullptr; }
    // True when an entry equals the text exactly, arguments included. It tells neither how often
    // nor in what order; for that, read s_act.calls.
    bool Called(const std::string& call) const {
        for (const auto& c : s_act.calls)
            if (c == call)
                return true;
        return false;
    }
};

} // namespace acttest
