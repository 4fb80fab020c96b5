// A store world for tests: account masks and values, a store table of 100 records and a log
// of the store messages the cart broadcasts.
#pragma once

#include "engine/frame/frame.h"
#include "engine/frame/frame_seams.h"
#include "qv/const/consttext.h"
#include "qv/ui/store/storecart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace storetest {

// Backs the store cart's procedures with plain fields that a test can change at any time. The
// procedures are captureless lambdas and reach the fields through Current(), so only one
// StoreWorld may exist at a time, and the cart has to be used within its lifetime.
struct StoreWorld {
    uint64_t a = 0, b = 0;
    std::map<uint16_t, uint16_t> values;
    ConstStoreItem records[STORE_ITEMS]{};
    uint32_t territory = 0, language = 0;
    struct Sent {
        uint32_t msg;
        uint32_t p1, p2; // the value, or the two words a record carries
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;

    static StoreWorld*& Current() {
        static StoreWorld* s_world;
        return s_world;
    }
    StoreWorld() {
        for (uint32_t i = 0; i < STORE_ITEMS; ++i) {
            records[i].id = i;
            SetMax(i, 1);
            records[i].value0 = 1; // edition
        }
        Current() = this;
        // Static, so the address handed to StoreCartInstall stays valid after the constructor
        // returns.
        static constexpr StoreCartProcs PROCS{
            [](uint32_t msg, void* p1) {
                // p1 is normally the value itself, cast to a pointer; only the two messages tested
                // below pass the address of two words, which then replace it.
                uint32_t w[2] = {uint32_t(reinterpret_cast<uintptr_t>(p1)), 0};
                if (msg == STORE_MSG_ITEM_COUNT || msg == STORE_MSG_ITEM_REPLACED)
                    memcpy(w, p1, sizeof w);
                Current()->sent.push_back({msg, w[0], w[1]});
            },
            [](uint32_t) { return Current()->a; },
            [](uint32_t) { return Current()->b; },
            [](uint16_t id) -> uint16_t {
                const auto it = Current()->values.find(id);
                return it == Current()->values.end() ? 0 : it->second;
            },
            [](uint32_t i) -> const ConstStoreItem* {
                return i < STORE_ITEMS ? &Current()->records[i] : nullptr;
            },
            [](uint32_t category, uint32_t* first, uint32_t* end) {
                *first = 0;
                *end = category == 0 ? STORE_ITEMS : 0;
                // Only category 0 has items: it spans all the records, and any other gives an
                // empty range and false.
                return category == 0;
            },
            [](uint32_t position) -> const ConstStoreItem* {
                return position < STORE_ITEMS ? &Current()->records[position] : nullptr;
            },
            [] { return Current()->territory; },
            [] { return Current()->language; },
        };
        StoreCartInstall(&PROCS);
    }
    ~StoreWorld() {
        // Uninstalled before Current() is cleared, as the lambdas dereference it without a check.
        StoreCartInstall(nullptr);
        Current() = nullptr;
    }
    // The maximum sits in bits 8 to 15 of category and the other bits are kept: 0x0105 with a
    // maximum of 3 becomes 0x0305. A value above 255 would spill into the higher bits.
    void SetMax(uint32_t item, uint32_t max) {
        records[item].category = (records[item].category & ~0xFF00u) | (max << 8);
    }
    void SetAllMax(uint32_t max) {
        for (uint32_t i = 0; i < STORE_ITEMS; ++i)
            SetMax(i, max);
    }
};

// Records the fades that frames start (the frame system of the UI tests runs none).
struct FadeSpy {
    struct Fade {
        uint32_t frame;
        float source, target, seconds;
        uint32_t flags;
    };
    std::vector<Fade> calls;
    void (*saved)(Frame*, float, float, float, uint32_t);

    static FadeSpy*& Current() {
        static FadeSpy* s_spy;
        return s_spy;
    }
    // The original seam is saved before it is replaced, and the destructor puts it back. The
    // replacement only records and does not call the original.
    FadeSpy() : saved(FrameSeamsGet().contentFade) {
        Current() = this;
        FrameSeamsGet().contentFade = [](Frame* f, float s, float t, float sec, uint32_t flags) {
            Current()->calls.push_back({IFrameGetId(f), s, t, sec, flags});
        };
    }
    ~FadeSpy() {
        FrameSeamsGet().contentFade = saved;
        Current() = nullptr;
    }
    // The last fade of a frame; null when it had none.
    const Fade* Last(uint32_t frame) const {
        // Walks backwards, as calls holds the oldest fade first. The result points into the
        // vector, so a later fade may invalidate it.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->frame == frame)
                return &*it;
        return nullptr;
    }
};

} // namespace storetest
