// Account server notices as application messages: hostile payloads of the contact answers,
// presence notices, whispers and chat results, delivered to the friend list, the chat edit
// state and the chat log as the event context delivers them.
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "event/event.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "text/coded.h"
#include "fuzz_appmsg.h"
#include "fuzz_input.h"
#include "game/chat/chat.h"
#include "game/chat/chatlog.h"
#include "game/friend/friend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class AppFuzzDevice : public CRefObject {};

HANDLE s_appFuzzDevice;
PropContext* s_appFuzzContext;
// Milliseconds, moved on by each input and never set back, so time only goes forward until the
// counter wraps.
uint32_t s_appFuzzClock;

const char16_t* AppFuzzOwnName() {
    return u"Self";
}
// Never calls the callback, so the party and the guild have no members.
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
    .ownName = AppFuzzOwnName,
    .enumPartyNames = AppFuzzNoNames,
    .enumGuildMembers = AppFuzzNoNames,
    .isInOwnParty = AppFuzzNo,
    .isTradePartner = AppFuzzNo,
    .getFlag = AppFuzzFlag,
    .getFilterLevel = AppFuzzLevel,
    .playSound = AppFuzzSound,
    .clockMs = AppFuzzClockMs,
    .fileTime = AppFuzzFileTime,
};

// The codes the friend list and the chat log read.
constexpr uint32_t APP_FUZZ_CODES[] = {38, 39, 40, 44, 45, 46, 47, 48, 49, 50};
constexpr uint32_t APP_FUZZ_RESULT = 46;
// Swapped for 0 before delivery.
constexpr uint32_t APP_FUZZ_RELOGIN = 123; // starts a login: not for a fuzzer

void AppFuzzShutdown() {
    // Chat and friends end while their procs and context are still installed. The device handle is
    // closed only after the frame system and the event layer have let go of it.
    ChatTerm();
    FriendTerm();
    ChatSetProcs(nullptr);
    FriendSetRequestProcs(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(s_appFuzzContext);
    FrameShutdown();
    if (EventGrGetDevice())
        EventGrRelease();
    HandleClose(s_appFuzzDevice);
    FrameSeamsResetHost();
}

// These stubs drop what the friend list asks for, so an input cannot send a request.
void AppFuzzStatusDropped(uint32_t) {}
void AppFuzzByName(const char16_t*, const char16_t*, uint32_t) {}
void AppFuzzByGuid(const uint8_t*, const char16_t*, uint32_t) {}
void AppFuzzRename(const uint8_t*, const char16_t*) {}
constexpr FriendRequestProcs APP_FUZZ_REQUESTS = {
    .requestByName = AppFuzzByName,
    .requestByGuid = AppFuzzByGuid,
    .rename = AppFuzzRename,
    .sendStatus = AppFuzzStatusDropped,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The setup runs once per process, on the first input; later inputs reuse the same frame
    // system, context, chat and friend state.
    static const bool s_ready = [] {
        FrameSeamsResetHost();
        s_appFuzzDevice = HandleCreate(new AppFuzzDevice, "HGrDevice",
                                       HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
        FrameInit(s_appFuzzDevice);
        EventRegister();
        TextRegister();
        // The context is made current and both proc tables are installed before FriendInit and
        // ChatInit, so these already find them.
        s_appFuzzContext = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_appFuzzContext);
        ChatSetProcs(&APP_FUZZ_PROCS);
        FriendSetRequestProcs(&APP_FUZZ_REQUESTS);
        FriendInit();
        ChatInit();
        ChatEditBeginUpdate();
        ChatLogEnableWhispers();
        // Registered last, so the shutdown runs only once everything it takes down has been set
        // up.
        std::atexit(AppFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input input(data, size);
    qvfuzz::AppMsgEvent event = qvfuzz::AppMsgEvent::FromInput(
        input, APP_FUZZ_CODES, sizeof(APP_FUZZ_CODES) / sizeof(APP_FUZZ_CODES[0]));
    // The length check comes first because the result code is read from the first four payload
    // bytes.
    if (event.Code() == APP_FUZZ_RESULT && event.PayloadBytes() >= 4) {
        uint32_t result;
        std::memcpy(&result, event.Payload(), 4);
        // Only the code is overwritten; the length and the rest of the payload still reach the
        // handlers as the input gave them.
        if (result == APP_FUZZ_RELOGIN)
            std::memset(event.Payload(), 0, 4);
    }
    // A step of 61 seconds, so consecutive inputs never share a time. The 32-bit counter wraps
    // after about 70,000 inputs.
    s_appFuzzClock += 61000;
    // All three get the same event, the friend list first, so the chat side runs after the friend
    // list has handled the notice.
    FriendOnAppMessage(&event.hdr, event.data.data());
    ChatOnFriendChange(&event.hdr, event.data.data());
    ChatLogOnAppMessage(&event.hdr, event.data.data());
    // Empties the friend list so that contacts do not pile up over inputs. Nothing here resets the
    // chat edit state or the log, so those carry over.
    FriendClear();
    return 0;
}
