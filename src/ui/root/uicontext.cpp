/*
 * Owns the single UI context and ties the district counts and the in-game context to its lifetime:
 * both are created, reset on an account change and destroyed along with it through the UiPeer
 * services.
 */
#include "ui/root/uicontext.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/time.h"
#include "ui/root/uiservices.h"

#include <cstring>

namespace {

UiContext* s_context;

} // namespace

void UiContextCreate() {
    // A second create without a destroy between them is a caller's error, while a second destroy
    // is harmless.
    ASSERTMSG(!s_context, "!s_context");
    s_context = MemAllocT<UiContext>(1, 0, MEM_HERE);
    std::memset(s_context->accountKey, 0, sizeof s_context->accountKey);
    s_context->startMinute = TimeGetMinutes();
    s_context->lastNoticeMinute = s_context->startMinute;
    UiPeer().DistrictCountsCreate();
    UiPeer().GmContextCreate();
}

void UiContextDestroy() {
    if (!s_context)
        return;
    UiPeer().DistrictCountsDestroy();
    UiPeer().GmContextDestroy();
    MemFree(s_context);
    s_context = nullptr;
}

UiContext* UiContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

bool UiContextExists() {
    return s_context != nullptr;
}

void UiContextSetAccount(const uint32_t key[4]) {
    UiContext* context = UiContextGet();
    // Returning early keeps the counts and the play-time clock when the same account is set again.
    if (std::memcmp(context->accountKey, key, sizeof context->accountKey) == 0)
        return;
    UiPeer().DistrictCountsReset();
    UiPeer().GmContextReset();
    std::memcpy(context->accountKey, key, sizeof context->accountKey);
    context->startMinute = TimeGetMinutes();
    context->lastNoticeMinute = context->startMinute;
}
