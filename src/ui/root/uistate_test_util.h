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
    static inline std::vector<std::string> calls;
    static inline uint32_t sceneState = UI_STATE_PREGAME_LOGIN;
    static inline uint32_t stateBit1 = 0, observer = 0, mapFlag = 0, mapFlags220 = 0;
    static inline uint32_t storedKey = 0, missionMap = 1, missionType = 0, constType = 0;
    static inline bool mapCreated = false, mapOpens = true;
    static inline int32_t districtLanguage = 0, districtTerritory = 0;
    static inline std::vector<UiReconnectParams> reconnects;
    static inline int32_t installTerritory = 0;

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
    static bool Called(const std::string& s) {
        return std::find(calls.begin(), calls.end(), s) != calls.end();
    }

    // Every screen: records its creation, destruction and class messages, and answers the
    // scene's state.
    static int Screen(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (!hdr->frameId)
            return FrameCallBaseProc(hdr, p1, p2);
        const uint32_t code = FrameGetCode(hdr->frameId);
        if (hdr->msgId == FRAME_MSG_CREATE) {
            Call("create " + std::to_string(code));
            const auto* params = *static_cast<const UiReconnectParams**>(p1);
            if ((code == UI_GAME_CHILD_RECONNECT || code == UI_GAME_CHILD_RECONNECT_ACCOUNT) &&
                params)
                reconnects.push_back(*params);
        } else if (hdr->msgId == FRAME_MSG_DESTROY) {
            Call("destroy " + std::to_string(code));
        } else if (hdr->msgId == PREGAME_MSG_GET_STATE && p2) {
            *static_cast<uint32_t*>(p2) = sceneState;
        } else if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
            Call("msg " + std::to_string(code) + ":" + std::to_string(hdr->msgId));
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

inline const UiGameSvcProcs* UiRecGameSvc() {
    using R = UiGameRec;
    static const UiGameSvcProcs s = {
        [] { R::Call("FriendInit"); },
        [] { R::Call("FriendTerm"); },
        [](uint32_t s) { R::Call("FriendSetMyStatus " + std::to_string(s)); },
        [] { R::Call("MissionCliGameInit"); },
        [] { R::Call("MissionCliGameTerm"); },
        [](const char16_t*) { R::Call("SetText64"); },
        []() -> const char16_t* { return u"a@b"; },
        [](const char16_t*) { R::Call("SetName20"); },
        [] { return R::stateBit1; },
        [] { return R::observer; },
        [] { return R::mapFlag; },
        [] { return R::mapFlags220; },
        [] { return R::missionMap; },
        [] { return R::missionType; },
        []() -> uint32_t { return 33; },
        [] { return R::districtLanguage; },
        [] { return R::districtTerritory; },
        [](uint32_t t, uint32_t m, int32_t ter, uint32_t d, int32_t l) {
            R::Call("Redirect " + std::to_string(t) + "," + std::to_string(m) + "," +
                    std::to_string(ter) + "," + std::to_string(d) + "," + std::to_string(l));
        },
        [](uint32_t type, const uint32_t k[4]) {
            R::Call("HandleCommand " + std::to_string(type) + "," + std::to_string(k[0]));
        },
        [] { return R::storedKey; },
        [] { R::Call("ClearStoredKey"); },
        [] { R::Call("LeaveGame"); },
        [](uint32_t keep) { R::Call("BeginRedirect " + std::to_string(keep)); },
        [] { R::Call("CancelRedirect"); },
        [] { R::Call("DisconnectGame"); },
        [] { return false; },
        [](const UiTravelRequest* r, uint32_t c) {
            R::Call("PartyByKey " + std::to_string(r->key[0]) + "," + std::to_string(c));
        },
        [](uint32_t m, int32_t, uint32_t, int32_t, uint32_t c) {
            R::Call("PartyToMission " + std::to_string(m) + "," + std::to_string(c));
        },
        [](uint32_t c) { R::Call("PartyReturn " + std::to_string(c)); },
        [](uint32_t) { return R::constType; },
        [](const char16_t*) { R::Call("ErrSetReportSender"); },
        [] { R::Call("GcLogout"); },
        [] { R::Call("ChatLogClear"); },
        [](uint32_t m) { R::Call("DownloadSetMode " + std::to_string(m)); },
        [] { R::Call("DownloadCancelAll"); },
        [] { R::Call("DownloadGetPendingCount"); },
        [](uint32_t) { R::Call("SndStopAll"); },
        [] { return R::mapCreated; },
        [](const char16_t*) {
            R::Call("MapCreate");
            R::mapCreated = R::mapOpens;
            return R::mapOpens;
        },
        [] {
            R::Call("MapDestroy");
            R::mapCreated = false;
        },
        [](uint32_t id) { R::Call("MapSetId " + std::to_string(id)); },
        [] { R::Call("AgentSetWorldRect"); },
        [] { R::Call("AvInitArt"); },
        [] { R::Call("AvFreeResources"); },
        [] { R::Call("CompositeSetPlayerNone"); },
        [] { R::Call("GrFontFlushAll"); },
        [] { R::Call("SkillImageCacheAddRef"); },
        [] { R::Call("SkillImageCacheRelease"); },
        [](uint32_t) { R::Call("SkillImageCacheTrim"); },
        [](uintptr_t, uintptr_t) { R::Call("UiSkillImageAddIcons"); },
        [] { R::Call("DistrictCountsPrune"); },
        [](uint32_t on) { R::Call("UiDnStatEnable " + std::to_string(on)); },
        [](uint32_t m, uint32_t) {
            R::Call("SendSummary " + std::to_string(m));
            return true;
        },
        [](uint32_t p, uint32_t v) {
            R::Call("PrefSetValue " + std::to_string(p) + "," + std::to_string(v));
        },
        [](uint32_t page) {
            R::Call("WebPage " + std::to_string(page));
            return true;
        },
        [] { R::Call("GuildCliReset"); },
        [] { R::Call("AccountLoadPrefs"); },
        [](int32_t t) { R::Call("InstallWriteTerritory " + std::to_string(t)); },
        [] { return R::installTerritory; },
    };
    return &s;
}

inline const UiScreenProcs* UiRecScreens() {
    using R = UiGameRec;
    static const UiScreenProcs s = {
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        R::Screen,
        [](uint32_t, uint32_t code, uint32_t kind, const void* record) -> uint32_t {
            uint32_t error = 0;
            if (record)
                memcpy(&error, record, sizeof(error));
            R::Call("ErrorShow " + std::to_string(code) + "," + std::to_string(kind) + "," +
                    std::to_string(error));
            return 0;
        },
        [](uint32_t, uint32_t code, uint32_t text) -> uint32_t {
            R::Call("ErrorMessageBox " + std::to_string(code) + "," + std::to_string(text));
            return 0;
        },
    };
    return &s;
}
