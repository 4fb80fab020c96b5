// A store world for tests: account masks and values, a store table of 100 records and a log
// of the store messages the cart broadcasts.
#pragma once

#include "controls/ctltext.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "const/consttext.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace storetest {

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
        static constexpr StoreCartProcs PROCS{
            .Broadcast =
                [](uint32_t msg, void* p1) {
                    uint32_t w[2] = {uint32_t(reinterpret_cast<uintptr_t>(p1)), 0};
                    if (msg == STORE_MSG_ITEM_COUNT || msg == STORE_MSG_ITEM_REPLACED)
                        memcpy(w, p1, sizeof w);
                    Current()->sent.push_back({msg, w[0], w[1]});
                },
            .GcGetAccountAccessA = [](uint32_t) { return Current()->a; },
            .GcGetAccountAccessB = [](uint32_t) { return Current()->b; },
            .GcGetAccountValue = [](uint16_t id) -> uint16_t {
                const auto it = Current()->values.find(id);
                return it == Current()->values.end() ? 0 : it->second;
            },
            .ConstStoreGet = [](uint32_t i) -> const ConstStoreItem* {
                return i < STORE_ITEMS ? &Current()->records[i] : nullptr;
            },
            .ConstStoreGetCategory =
                [](uint32_t category, uint32_t* first, uint32_t* end) {
                    *first = 0;
                    *end = category == 0 ? STORE_ITEMS : 0;
                    return category == 0;
                },
            .ConstStoreGetSorted = [](uint32_t position) -> const ConstStoreItem* {
                return position < STORE_ITEMS ? &Current()->records[position] : nullptr;
            },
            .GcGetHomeTerritory = [] { return Current()->territory; },
            .TextGetLanguage = [] { return Current()->language; },
        };
        StoreCartInstall(&PROCS);
    }
    ~StoreWorld() {
        StoreCartInstall(nullptr);
        Current() = nullptr;
    }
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
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->frame == frame)
                return &*it;
        return nullptr;
    }
};

// The coded text a text control was given.
inline std::u16string CodedTextOf(uint32_t frame) {
    CArray<char16_t> coded;
    CtlTextGetCodedText(frame, &coded);
    return coded.Count() ? std::u16string(&coded[0]) : std::u16string();
}

// Card prices of items, loaded as a catalogue would load them (every other price is 0).
struct CardPrice {
    uint32_t item;
    float price[NET_SHOP_CURS];
};
inline void LoadCardPrices(StoreCart* cart, std::initializer_list<CardPrice> prices) {
    StorePricesReset();
    StoreCatalog catalog{};
    for (const CardPrice& p : prices) {
        catalog.productIds[catalog.count] = StoreProductId(p.item);
        for (uint32_t c = 0; c < NET_SHOP_CURS; ++c)
            catalog.card[c][catalog.count] = p.price[c];
        ++catalog.count;
    }
    StoreCatalogLoad(catalog, cart);
}

// A store stand-in for the pages: a frame that answers the cart query with a cart and records
// the other store messages it is opened for, as {message, p1}.
struct CartHost {
    static inline StoreCart* s_cart;
    static inline std::vector<std::pair<uint32_t, uint32_t>> s_got;
    uint32_t frame = 0;

    void Open(StoreCart* cart, std::initializer_list<uint32_t> recorded) {
        s_cart = cart;
        s_got.clear();
        frame = FrameCreate(0, 0, 1, Proc, nullptr, nullptr);
        FrameRegisterMsg(frame, STORE_MSG_GET_CART);
        for (uint32_t msg : recorded)
            FrameRegisterMsg(frame, msg);
    }
    void Close() {
        if (frame)
            FrameDestroy(frame);
        frame = 0;
        s_cart = nullptr;
    }
    static int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == STORE_MSG_GET_CART) {
            if (p2)
                *static_cast<StoreCart**>(p2) = s_cart;
            return 0;
        }
        if (hdr->msgId >= STORE_MSG_ITEM_ADDED && hdr->msgId <= STORE_MSG_ACCOUNT_PAGE) {
            s_got.emplace_back(hdr->msgId, uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 0;
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

// A frame that holds a page under test in place of the store frame and records what its
// children tell it, as {code, notify id, p1}; with readsRecord set, p1 points to a record and
// its first word is kept instead.
struct PageHolder {
    struct Notice {
        uint32_t code, id;
        uintptr_t p1;
        bool operator==(const Notice&) const = default;
    };
    static inline std::vector<Notice> s_notices;
    static inline bool s_readsRecord;
    uint32_t frame = 0;

    void Open(uint32_t parent, bool readsRecord = false) {
        s_notices.clear();
        s_readsRecord = readsRecord;
        frame = FrameCreate(parent, 0, 40, Proc, nullptr, nullptr);
        FrameSetRect(frame, {0, 0}, {800, 600});
    }
    void Close() {
        if (FrameIsValid(frame))
            FrameDestroy(frame);
        frame = 0;
    }
    uint32_t Page(FrameProc proc, uint32_t code) const {
        const uint32_t page = FrameCreate(frame, 0, code, proc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {800, 600});
        return page;
    }
    // The last p1 of a notice id; -1 without one.
    static int64_t Last(uint32_t id) {
        for (auto it = s_notices.rbegin(); it != s_notices.rend(); ++it)
            if (it->id == id)
                return int64_t(it->p1);
        return -1;
    }
    static int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && p1) {
            const auto* n = static_cast<const FrameNotify*>(p1);
            if (n->notifyId >= FRAME_NOTIFY_EX) {
                uintptr_t value = reinterpret_cast<uintptr_t>(n->param1);
                if (s_readsRecord)
                    value = n->param1 ? *static_cast<const uint32_t*>(n->param1) : UINTPTR_MAX;
                s_notices.push_back({n->code, n->notifyId, value});
            }
        }
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

} // namespace storetest
