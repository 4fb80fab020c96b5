// Account server notices as application messages: hostile payloads of the contact answers,
// presence notices, whispers and chat results, delivered to the friend list, the chat edit
// state and the chat log as the event context delivers them.
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/frame/eventgr.h"
#include "engine/frame/frame.h"
#include "engine/frame/frame_seams.h"
#include "engine/text/coded.h"
#include "fuzz_appmsg.h"
#include "fuzz_input.h"
#include "qv/chat/chat.h"
#include "qv/chat/chatlog.h"
#include "qv/friend/friend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

qvfuzz::AppMsgHost s_appFuzzHost;
uint32_t s_appFuzzClock;

const char16_t* AppFuzzOwnName() {
    return u"Self";
}
void AppFuzzNoNames(ChatNameProc, void*) {}
bool AppFuzzNo(const char16_t*) {
    return false;
}
// Flag 85 (whispers from friends only) follows the clock so both roads are taken.
uint32_t AppFuzzFlag(uint32_t) {
    return s_appFuzzClock & 1;
}
uint32_t AppFuzzLevel() {
    return 0;
}
void AppFuzzSound(const char16_t*, uint32_t) {}
uint32_t AppFuzzClockMs() {
    return s_appFuzzClock;
}
uint64_t AppFuzzFileTime() {
    return s_appFuzzClock;
}
constexpr ChatProcs APP_FUZZ_PROCS = {
    AppFuzzOwnName, AppFuzzNoNames, AppFuzzNoNames, AppFuzzNo,      AppFuzzNo,
    AppFuzzFlag,    AppFuzzLevel,   AppFuzzSound,   AppFuzzClockMs, AppFuzzFileTime,
};

// The codes the friend list and the chat log read.
constexpr uint32_t APP_FUZZ_CODES[] = {38, 39, 40, 44, 45, 46, 47, 48, 49, 50};
constexpr uint32_t APP_FUZZ_RESULT = 46;
constexpr uint32_t APP_FUZZ_RELOGIN = 123; // starts a login: not for a fuzzer

void AppFuzzShutdown() {
    ChatTerm();
    FriendTerm();
    ChatSetProcs(nullptr);
    FriendSetRequestProcs(nullptr);
    s_appFuzzHost.Stop();
}

void AppFuzzStatusDropped(uint32_t) {}
void AppFuzzByName(const char16_t*, const char16_t*, uint32_t) {}
void AppFuzzByGuid(const uint8_t*, const char16_t*, uint32_t) {}
void AppFuzzRename(const uint8_t*, const char16_t*) {}
constexpr FriendRequestProcs APP_FUZZ_REQUESTS = {AppFuzzByName, AppFuzzByGuid, AppFuzzRename,
                                                  AppFuzzStatusDropped};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        s_appFuzzHost.Start();
        ChatSetProcs(&APP_FUZZ_PROCS);
        FriendSetRequestProcs(&APP_FUZZ_REQUESTS);
        FriendInit();
        ChatInit();
        ChatEditBeginUpdate();
        ChatLogEnableWhispers();
        std::atexit(AppFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input input(data, size);
    const uint32_t steer = input.U8();
    size_t bytes = 0;
    const uint8_t* rest = input.Rest(&bytes);
    // The first byte picks a code the handlers read, or any code when its top bit is set.
    const uint32_t code =
        (steer & 0x80) ? steer & 0x7F : APP_FUZZ_CODES[steer % (sizeof(APP_FUZZ_CODES) / 4)];
    const uint32_t claimed = (steer & 0x40) ? uint32_t(bytes) + (steer & 0x3F) : uint32_t(bytes);
    EventHdr hdr;
    std::vector<uint8_t> event = qvfuzz::AppMsgEvent(code, claimed, rest, bytes, &hdr);
    if (code == APP_FUZZ_RESULT && bytes >= 4) {
        uint32_t result;
        std::memcpy(&result, event.data() + sizeof(EventAppMsgPayload), 4);
        if (result == APP_FUZZ_RELOGIN)
            std::memset(event.data() + sizeof(EventAppMsgPayload), 0, 4);
    }
    s_appFuzzClock += 61000;
    FriendOnAppMessage(&hdr, event.data());
    ChatOnFriendChange(&hdr, event.data());
    ChatLogOnAppMessage(&hdr, event.data());
    FriendClear();
    return 0;
}
