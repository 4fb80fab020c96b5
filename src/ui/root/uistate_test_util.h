// Recording records of the UI state machine's services and screens: every call and every
// screen's creation, destruction and class message is written down, and the answers come
// from the fields the tests set.
#pragma once

#include "event/frame/frame.h"
#include "const/const.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// What the state machine called and what its screens saw.
struct UiGameRec {
    // Calls in the order they happened. An entry is a name, then a space and the recorded
    // arguments joined by commas if there are any. Being static, the log carries over from one
    // test to the next until Reset.
    static inline std::vector<std::string> calls;
    // Screen answers PREGAME_MSG_GET_STATE with this, whichever child is asked.
    static inline uint32_t sceneState = UI_STATE_PREGAME_LOGIN;
    // The recording services read these answers at the moment of the call, so a test may change
    // them after installing the record.
    static inline uint32_t stateBit1 = 0, observer = 0, mapFlag = 0, mapFlags220 = 0;
    static inline uint32_t storedKey = 0, missionMap = 1, missionType = 0, constType = 0;
    // mapCreated follows MapCreate and MapDestroy. mapOpens decides whether the next MapCreate
    // succeeds.
    static inline bool mapCreated = false, mapOpens = true;
    static inline int32_t districtLanguage = 0, districtTerritory = 0;
    // Copies of the reconnect dialogs' create parameters, in creation order, so they can be
    // checked after the sender's record is gone.
    static inline std::vector<UiReconnectParams> reconnects;
    static inline int32_t installTerritory = 0;

    // Repeats the initial values of the fields above. A field added there has to be added here
    // too, or its value leaks into the next test. The installed service and screen records are
    // left as they are.
    static void Reset() {
        calls.clear();
        reconnects.clear();
        sceneState = UI_STATE_PREGAME_LOGIN;
        stateBit1 = observer = mapFlag = mapFlags220 = storedKey = missionType = constType = 0;
        missionMap = 1;
        mapCreated = false;
        mapOpens = true;
        districtLanguage = districtTerritory = 0;
        installTerritory = 0;
    }
    static void Call(std::string s) { calls.push_back(std::move(s)); }
    // Compares whole entries, so "create 1" does not match "create 15", and recorded arguments
    // must be part of the text, as in "FriendSetMyStatus 1". It tells nothing about order or
    // repeats; read calls for those.
    static bool Called(const std::string& s) {
        return std::find(calls.begin(), calls.end(), s) != calls.end();
    }

    // Every screen: records its creation, destruction and class messages, and answers the
    // scene's state.
    static int Screen(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // Without a frame there is no child code to record, so the message goes straight to the
        // base procedure.
        if (!hdr->frameId)
            return FrameCallBaseProc(hdr, p1, p2);
        const uint32_t code = FrameGetCode(hdr->frameId);
        if (hdr->msgId == FRAME_MSG_CREATE) {
            Call("create " + std::to_string(code));
            // On creation p1 points to the create parameter's pointer, hence the double
            // indirection. The type is right only for the two reconnect codes, so the inner
            // pointer is not followed for other screens.
            const auto* params = *static_cast<const UiReconnectParams**>(p1);
            if ((code == UI_GAME_CHILD_RECONNECT || code == UI_GAME_CHILD_RECONNECT_ACCOUNT) &&
                params)
                reconnects.push_back(*params);
        } else if (hdr->msgId == FRAME_MSG_DESTROY) {
            Call("destroy " + std::to_string(code));
        } else if (hdr->msgId == PREGAME_MSG_GET_STATE && p2) {
            *static_cast<uint32_t*>(p2) = sceneState;
        } else if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
            // Reached only by what the branches above did not take: a state query with an answer
            // slot leaves no entry, while one with a null p2 is logged here. UI messages, from
            // 0x10000000 up, are left out. Message 80 logged for child 5 reads "msg 5:80".
            Call("msg " + std::to_string(code) + ":" + std::to_string(hdr->msgId));
        }
        // Recorded messages go on to the base procedure as well, and its result is what the sender
        // gets.
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

inline const UiGameSvcProcs* UiRecGameSvc() {
    using R = UiGameRec;
    // One record for the whole program, so the returned pointer stays valid however long it is
    // installed. The entries capture nothing, as plain function pointers require, and keep their
    // state in UiGameRec. Entries that only answer a question leave no log line. Some logged names
    // are shorter than the member's, such as "LeaveGame" and "SetText64", and some arguments are
    // dropped, such as the fade time of SndStopAll.
    static const UiGameSvcProcs s = {
        .FriendInit = [] { R::Call("FriendInit"); },
        .FriendTerm = [] { R::Call("FriendTerm"); },
        .FriendSetMyStatus = [](uint32_t s) { R::Call("FriendSetMyStatus " + std::to_string(s)); },
        .MissionCliGameInit = [] { R::Call("MissionCliGameInit"); },
        .MissionCliGameTerm = [] { R::Call("MissionCliGameTerm"); },
        .MissionCliSetText64 = [](const char16_t*) { R::Call("SetText64"); },
        .MissionCliGetText64 = []() -> const char16_t* { return u"a@b"; },
        .MissionCliSetName20 = [](const char16_t*) { R::Call("SetName20"); },
        .MissionCliTestStateBit1 = [] { return R::stateBit1; },
        .MissionCliIsObserver = [] { return R::observer; },
        .MissionCliGetMapFlag = [] { return R::mapFlag; },
        .MissionCliTestMapFlags220 = [] { return R::mapFlags220; },
        .MissionCliGetMap = [] { return R::missionMap; },
        .MissionCliGetMissionType = [] { return R::missionType; },
        .MissionCliGetHomeMissionId = []() -> uint32_t { return 33; },
        .MissionCliGetDistrictLanguage = [] { return R::districtLanguage; },
        .MissionCliGetDistrictTerritory = [] { return R::districtTerritory; },
        .MissionCliRedirect =
            [](uint32_t t, uint32_t m, int32_t ter, uint32_t d, int32_t l) {
                // Order is game type, mission, territory, district, language, with the district
                // before the language, unlike UiTravelToDistrict. A call with 2, 33, -3, 0, -1
                // reads "Redirect 2,33,-3,0,-1".
                R::Call("Redirect " + std::to_string(t) + "," + std::to_string(m) + "," +
                        std::to_string(ter) + "," + std::to_string(d) + "," + std::to_string(l));
            },
        .MissionCliHandleCommand =
            [](uint32_t type, const uint32_t k[4]) {
                // Only the first word of the arguments is logged, so tests need keys that differ
                // in that word.
                R::Call("HandleCommand " + std::to_string(type) + "," + std::to_string(k[0]));
            },
        .MissionCliMatchesStoredKey = [] { return R::storedKey; },
        .MissionCliClearStoredKey = [] { R::Call("ClearStoredKey"); },
        .MissionCliLeaveGame = [] { R::Call("LeaveGame"); },
        .MissionCliBeginRedirect =
            [](uint32_t keep) { R::Call("BeginRedirect " + std::to_string(keep)); },
        .MissionCliCancelRedirect = [] { R::Call("CancelRedirect"); },
        .MissionCliDisconnectGame = [] { R::Call("DisconnectGame"); },
        .MissionCliEndGame = [](uint32_t error) { R::Call("EndGame " + std::to_string(error)); },
        .MissionCliHasRedirectTarget = [] { return false; },
        .PartyCliSendTravelByKey =
            [](const UiTravelRequest* r, uint32_t c) {
                // The key's first word and the confirm flag stand for the whole request; its other
                // fields are not logged.
                R::Call("PartyByKey " + std::to_string(r->key[0]) + "," + std::to_string(c));
            },
        .PartyCliSendTravelToMission =
            [](uint32_t m, int32_t, uint32_t, int32_t, uint32_t c) {
                // Territory, district and language are not logged, so a test cannot check them
                // through this entry.
                R::Call("PartyToMission " + std::to_string(m) + "," + std::to_string(c));
            },
        .PartyCliSendTravelReturn = [](uint32_t c) { R::Call("PartyReturn " + std::to_string(c)); },
        .ConstMissionType = [](uint32_t) { return R::constType; },
        .ErrSetReportSender = [](const char16_t*) { R::Call("ErrSetReportSender"); },
        .GcLogout = [] { R::Call("GcLogout"); },
        .ChatLogClear = [] { R::Call("ChatLogClear"); },
        .DownloadSetMode = [](uint32_t m) { R::Call("DownloadSetMode " + std::to_string(m)); },
        .DownloadCancelAll = [] { R::Call("DownloadCancelAll"); },
        .DownloadGetPendingCount = [] { R::Call("DownloadGetPendingCount"); },
        .SndStopAll = [](uint32_t) { R::Call("SndStopAll"); },
        .MapIsCreated = [] { return R::mapCreated; },
        .MapCreate =
            [](const char16_t*) {
                // Logged before the outcome is known, so a failed opening leaves an entry too.
                R::Call("MapCreate");
                // A failed opening also clears the flag if a map was there before, so MapIsCreated
                // then answers false.
                R::mapCreated = R::mapOpens;
                return R::mapOpens;
            },
        .MapDestroy =
            [] {
                R::Call("MapDestroy");
                R::mapCreated = false;
            },
        .MapSetId = [](uint32_t id) { R::Call("MapSetId " + std::to_string(id)); },
        .AgentSetWorldRect = [] { R::Call("AgentSetWorldRect"); },
        .AvInitArt = [] { R::Call("AvInitArt"); },
        .AvFreeResources = [] { R::Call("AvFreeResources"); },
        .CompositeSetPlayerNone = [] { R::Call("CompositeSetPlayerNone"); },
        .GrFontFlushAll = [] { R::Call("GrFontFlushAll"); },
        .SkillImageCacheAddRef = [] { R::Call("SkillImageCacheAddRef"); },
        .SkillImageCacheRelease = [] { R::Call("SkillImageCacheRelease"); },
        .SkillImageCacheTrim = [](uint32_t) { R::Call("SkillImageCacheTrim"); },
        .UiSkillImageAddIcons = [](uintptr_t, const uint32_t*) { R::Call("UiSkillImageAddIcons"); },
        .DistrictCountsPrune = [] { R::Call("DistrictCountsPrune"); },
        .UiDnStatEnable = [](uint32_t on) { R::Call("UiDnStatEnable " + std::to_string(on)); },
        .SendCharacterSummary =
            [](uint32_t m, uint32_t) {
                // The second argument is dropped, and the answer is as if a controlled character
                // existed.
                R::Call("SendSummary " + std::to_string(m));
                return true;
            },
        .PrefSetValue =
            [](uint32_t p, uint32_t v) {
                // The value is unsigned here, so a negative one shows wrapped: territory -2 stored
                // under preference 4 reads "PrefSetValue 4,4294967294".
                R::Call("PrefSetValue " + std::to_string(p) + "," + std::to_string(v));
            },
        .UiLaunchWebPage =
            [](uint32_t page) {
                R::Call("WebPage " + std::to_string(page));
                return true;
            },
        .GuildCliReset = [] { R::Call("GuildCliReset"); },
        .AccountLoadPrefs = [] { R::Call("AccountLoadPrefs"); },
        .InstallWriteTerritory =
            [](int32_t t) { R::Call("InstallWriteTerritory " + std::to_string(t)); },
        .InstallGetTerritory = [] { return R::installTerritory; },
    };
    return &s;
}

inline const UiScreenProcs* UiRecScreens() {
    using R = UiGameRec;
    // All screens share one procedure, so the log tells them apart by the child code of their
    // frame, not by the entry that made them.
    static const UiScreenProcs s = {
        .loading = R::Screen,
        .accountPage = R::Screen,
        .accountEdit = R::Screen,
        .charCreate = R::Screen,
        .store = R::Screen,
        .pregame = R::Screen,
        .gameView = R::Screen,
        .accountNotice = R::Screen,
        .netCancel = R::Screen,
        .reconnect = R::Screen,
        .messageBox = R::Screen,
        .questionBox = R::Screen,
        .ErrorShow = [](uint32_t, uint32_t code, uint32_t kind, const void* record) -> uint32_t {
            // The log shows the record's first four bytes as the error, or 0 when there is no
            // record. A non-null record must therefore hold at least four bytes.
            uint32_t error = 0;
            if (record)
                memcpy(&error, record, sizeof(error));
            R::Call("ErrorShow " + std::to_string(code) + "," + std::to_string(kind) + "," +
                    std::to_string(error));
            // 0 says that no box was made, so tests find error boxes in the log and not among the
            // Game frame's children.
            return 0;
        },
        .ErrorShowMessageBox = [](uint32_t, uint32_t code, uint32_t text) -> uint32_t {
            // Logged as "ErrorMessageBox", without the "Show" of the member's name.
            R::Call("ErrorMessageBox " + std::to_string(code) + "," + std::to_string(text));
            return 0;
        },
    };
    return &s;
}
