// Shared by the tests of the inventory, name, timer and market parts: the services' kit with the
// sample constant tables loaded, items, bags and inventories made straight in the item client's
// record, and coded texts rendered readably ("id{kind:value,kind:[nested]}", items joined by
// " + ") by a reader written from the coded-text format, apart from the encoder.
#pragma once

#include <string>
#include <vector>

#include "const/const.h"
#include "game/item/itinv.h"
#include "game/item/itinv_local.h"
#include "tests/const/const_writer.h"
#include "tests/svc/svc_kit.h"

namespace itemtest {

inline uint32_t ReadCodedValue(const char16_t*& p) {
    uint32_t v = 0;
    for (;;) {
        const char16_t w = *p++;
        v = v * 0x7F00 + (uint32_t(w & 0x7FFF) - 0x100);
        if (!(w & 0x8000))
            return v;
    }
}

inline std::string ReadCodedLiteral(const char16_t*& p) {
    std::string out = "'";
    while (*p != 1)
        out += char(*p++);
    ++p;
    return out + "'";
}

inline std::string RenderSequence(const char16_t*& p);

inline std::string RenderItem(const char16_t*& p) {
    std::string out = std::to_string(ReadCodedValue(p));
    if (*p & 0x8000)
        ReadCodedValue(p); // a key
    std::string params;
    while (*p > 3) {
        const uint32_t kind = uint32_t(*p++) - 0x100;
        params += (params.empty() ? "" : ",") + std::to_string(kind) + ":";
        if (kind >= 10 && kind <= 12)
            params += "[" + RenderSequence(p) + "]";
        else if (kind >= 7 && kind <= 9)
            params += ReadCodedLiteral(p);
        else
            params += std::to_string(ReadCodedValue(p));
    }
    return params.empty() ? out : out + "{" + params + "}";
}

inline std::string RenderSequence(const char16_t*& p) {
    std::string out;
    for (;;) {
        const char16_t w = *p;
        if (w == 0 || w == 1) {
            ++p;
            return out;
        }
        if (w == 2) {
            ++p;
            out += " + ";
            continue;
        }
        if (w == 3) {
            ++p;
            out += " + " + ReadCodedLiteral(p);
            continue;
        }
        out += RenderItem(p);
    }
}

inline std::string Render(const char16_t* coded) {
    if (!coded)
        return "none";
    const char16_t* p = coded;
    return RenderSequence(p);
}

inline uint32_t Code(uint32_t id, uint32_t d = 0, uint32_t b = 0) {
    return (id << 20) | ((d & 0x3FF) << 8) | (b & 0xFF);
}
constexpr uint32_t LINE_END = 0x80000;

// The kit with the sample constant tables: attribute names 2000 + id (ids 0..5), skill 1 named
// 1001 with effect text 1101 and values 10 and 40, item attribute texts 7, 8, 9, item
// descriptions 6000 and 6001, character terms 4000 + index (conditions from 4000, damage types
// 4009, their second names 4023, creature kinds 4041, slaying forms 4053).
class ItemFixture : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        ctx = ItemCliGetContext();
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        ConstUnload();
        SvcTest::TearDown();
    }

    ItemClient::CItem* MakeItem(uint32_t id, uint32_t type, uint32_t flags = 0) {
        bool existed = false;
        ItemGeneral general{id, 100 + id, type, 0, 0, 0, 0, flags, 10};
        return ItemUpdate(*ctx, general, &existed);
    }
    ItemClient::CInventory* MakeInventory(uint32_t id, bool foreign = false) {
        return InventoryCreate(*ctx, id, foreign);
    }
    ItemClient::CBag* MakeBag(uint32_t bagId, uint32_t type, uint32_t bagSlot, uint32_t slots) {
        ItemClient::CBag* bag = BagCreate(*ctx);
        bag->m_id = bagId;
        bag->m_bagType = type;
        bag->m_bagSlot = bagSlot;
        bag->m_items.assign(slots, nullptr);
        return bag;
    }
    static std::vector<std::vector<uintptr_t>> Payloads(uint32_t msg) {
        std::vector<std::vector<uintptr_t>> out;
        for (const svckit::Notice& n : svckit::NoticeRecorder::notices)
            if (n.id == msg)
                out.push_back(n.words);
        return out;
    }
    // Every watched notice in order as {id, words...}.
    static std::vector<std::vector<uintptr_t>> Trail() {
        std::vector<std::vector<uintptr_t>> out;
        for (const svckit::Notice& n : svckit::NoticeRecorder::notices) {
            std::vector<uintptr_t> row{n.id};
            row.insert(row.end(), n.words.begin(), n.words.end());
            out.push_back(row);
        }
        return out;
    }

    ItemCliContext* ctx = nullptr;
};

} // namespace itemtest
