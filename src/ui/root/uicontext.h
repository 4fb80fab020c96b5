// The UI context: one per process, from UI start-up to shutdown. It keeps the key of the
// logged-in account and the minutes from which the play-time notices count.
#pragma once

#include <cstdint>

struct UiContext {
    uint32_t accountKey[4]; // all zero until an account logs in
    uint32_t startMinute;   // when the context was made or the account last changed
    uint32_t lastNoticeMinute;
};

void UiContextCreate();
// Nothing when there is no context.
void UiContextDestroy();
UiContext* UiContextGet();
bool UiContextExists();
// A different key resets the district counts and the in-game context and restarts the clock;
// the same key changes nothing.
void UiContextSetAccount(const uint32_t key[4]);
