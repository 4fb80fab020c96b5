// Model preloading: the full form of a model file is read ahead of need and a hidden model of
// it is kept, so that its halves and renderer objects are ready when the game shows it. At
// most 32 such models stay, the least recently asked for going first.
#pragma once

#include <cstdint>

constexpr unsigned MODEL_PRELOAD_MAX = 32;

// True when there is nothing (more) to wait for, false while the read is pending.
bool ModelPreload(const char16_t* fileName);
// Completes pending preloads and trims the cache (once a frame, from ModelAdvanceTime).
void ModelPreloadUpdate();
void ModelPreloadClear();
unsigned ModelPreloadCount();
