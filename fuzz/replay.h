// The targets of the replay program: each target's entry under its own name.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReplayTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
};
extern const FuzzReplayTarget FUZZ_REPLAY_TARGETS[];
extern const size_t FUZZ_REPLAY_TARGET_COUNT;
