// A small item world for the vendor page tests: item data, stacks, bags, equipment and gold
// that a test sets up, the transactions the pages send, and the services of the entries.
#pragma once

#include "base/rtl/array.h"
#include "controls/ctltext.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmgold.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnmerchant.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vnpagetest {

// The player's inventory id in this world. The inventory services accept only this one, and gold
// broadcasts carry it as their first word.
constexpr uint32_t VN_TEST_INVENTORY = 5;

// One recorded call of transact. It owns copies of the item and quantity arrays, so a test can
// compare it after the page's own arrays are gone. The comparison covers every field, including
// the empty sides.
struct Transaction {
    uint32_t kind, giveValue;
    std::vector<uint32_t> giveItems, giveQuantities;
    uint32_t recvValue;
    std::vector<uint32_t> recvItems, recvQuantities;
    bool operator==(const Transaction&) const = default;
};

// Everything the service tables below look up. An item or bag without an entry gets the "nothing"
// answer: null data, quantity 0, slot 9 or preference 0.
struct World {
    std::map<uint32_t, ItemData> data;
    std::map<uint32_t, uint32_t> quantity;
    std::set<uint32_t> detailed, marked;
    // Keyed by item, so an item has one slot at most, but two items may name the same slot.
    std::map<uint32_t, uint32_t> equipSlot; // item -> slot
    std::map<uint32_t, uint32_t> bagItem;   // bag -> its bag item
    std::map<uint32_t, std::vector<uint32_t>> bagItems;
    std::map<uint32_t, uint32_t> prefs;
    uint32_t gold = 0;
    // In the order the pages sent them.
    std::vector<Transaction> transactions;
};
// Inline, so all sources that include this header share the one world.
inline World s_world;

// Adds the item to the services only; it is in no bag until a test lists it in bagItems. Adding
// the same id again replaces its data and its stack.
inline void AddItem(uint32_t id, uint32_t value, uint32_t flags = 0, uint32_t type = 1,
                    uint32_t stack = 1) {
    s_world.data[id] = ItemData{1000 + id, uint8_t(type), 0, 0, value, flags};
    s_world.quantity[id] = stack;
}

// A null array gives an empty vector whatever the count says.
inline std::vector<uint32_t> Vec(uint32_t count, const uint32_t* p) {
    return p ? std::vector<uint32_t>(p, p + count) : std::vector<uint32_t>();
}

// The functions read s_world at the moment of the call, so a test can change gold or items without
// installing the table again.
inline const VnMerchantProcs s_merchantProcs = {
    .itemData = [](uint32_t id) -> const ItemData* {
        // The pointer leads into the map. It stays valid while other items are added, but not past
        // the reset of s_world.
        auto it = s_world.data.find(id);
        return it == s_world.data.end() ? nullptr : &it->second;
    },
    .itemQuantity =
        [](uint32_t id) { return s_world.quantity.count(id) ? s_world.quantity[id] : 0u; },
    .carriedGold = [] { return s_world.gold; },
    .itemDetailFlag = [](uint32_t id) { return s_world.detailed.count(id) != 0; },
    .itemEquipSlot =
        [](uint32_t id) { return s_world.equipSlot.count(id) ? s_world.equipSlot[id] : 9u; },
    .itemMark = [](uint32_t id) { return s_world.marked.count(id) != 0; },
    .itemName = [](uint32_t, uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .transact =
        [](uint32_t kind, uint32_t giveValue, uint32_t giveCount, const uint32_t* giveItems,
           const uint32_t* giveQuantities, uint32_t recvValue, uint32_t recvCount,
           const uint32_t* recvItems, const uint32_t* recvQuantities) {
            // Records the call and does nothing else: gold, stacks and bags stay as they were.
            // Missing quantity arrays are recorded as empty vectors, which sets them apart from
            // quantities of 1.
            s_world.transactions.push_back({kind, giveValue, Vec(giveCount, giveItems),
                                            Vec(giveQuantities ? giveCount : 0, giveQuantities),
                                            recvValue, Vec(recvCount, recvItems),
                                            Vec(recvQuantities ? recvCount : 0, recvQuantities)});
        },
};

inline const VnInventoryProcs s_inventoryProcs = {
    .playerInventory = [] { return VN_TEST_INVENTORY; },
    .equippedItem =
        [](uint32_t inventory, uint32_t slot) {
            // An inventory other than the player's has nothing equipped.
            if (inventory != VN_TEST_INVENTORY)
                return 0u;
            // The search runs in order of item id, so of two items in the same slot the lower id
            // is returned.
            for (const auto& [item, s] : s_world.equipSlot)
                if (s == slot)
                    return item;
            return 0u;
        },
    .bagItems =
        [](int32_t bag, uint32_t* ids, uint32_t maxIds) {
            // Looking up a bag that has no entry creates an empty list for it, which yields a
            // count of 0.
            const auto& items = s_world.bagItems[uint32_t(bag)];
            uint32_t n = 0;
            // Ids beyond maxIds are dropped, and the count returned is of those written, not of
            // those in the bag.
            for (uint32_t id : items)
                if (n < maxIds)
                    ids[n++] = id;
            return n;
        },
    .bagItem =
        [](int32_t bag) {
            return s_world.bagItem.count(uint32_t(bag)) ? s_world.bagItem[uint32_t(bag)] : 0u;
        },
    .itemType =
        [](uint32_t id) { return s_world.data.count(id) ? uint32_t(s_world.data[id].type) : 0u; },
    .itemName = [](uint32_t item, uint32_t, uint32_t) -> const char16_t* {
        // Static, because the caller gets a pointer into it. The next call overwrites the name.
        static std::u16string name;
        // The name ends in the last digit of the item id, so bag item 900 is called "bag 0".
        name = TextEncode(1, TEXT_PARAM_LITERAL1,
                          (u"bag " + std::u16string(1, char16_t(u'0' + item % 10))).c_str(), 0);
        return name.c_str();
    },
    .prefGetFlag =
        [](uint32_t pref) { return s_world.prefs.count(pref) ? s_world.prefs[pref] : 0u; },
    .prefSetFlag = [](uint32_t pref, uint32_t value) { s_world.prefs[pref] = value; },
};

// Fixed answers that do not look at s_world. An item a test marks or equips there changes what the
// merchant services say, not what the entries are told here.
inline const VnItemProcs s_entryProcs = {
    .ItemTestFlag4 = [](uint32_t) { return false; },
    .ItemGetEquipSlot = [](uint32_t) { return 9u; },
    .ItemGetMark = [](uint32_t) { return false; },
    .GetTooltipTextSimple =
        [](uint32_t, uint32_t, uint32_t, const char16_t** name, const char16_t** desc) {
            *name = u"";
            *desc = u"";
            return false;
        },
    .spinProc = nullptr,
};

// Finds no data, art or icons, so entries can be built without game files.
inline const GmCtlItemImageProcs s_imageProcs = {
    .ItemCliGetData = [](uint32_t) -> const ItemData* { return nullptr; },
    .ItemCliGetQuantity = [](uint32_t) { return 1u; },
    .PvpGetItem = [](uint32_t) -> const ConstItemPvpItem* { return nullptr; },
    .PvpGetUnlock = [](uint32_t) -> const ConstItemPvpUnlock* { return nullptr; },
    .CompositeGetItemGeometry = [](uint32_t id) { return id; },
    .ArchiveFileExists = [](uint32_t) { return false; },
    .PrefGetFlag = [](uint32_t) { return 0u; },
    .IconGet = [](uint32_t, uint32_t, uint32_t) -> HANDLE { return nullptr; },
    .TextureClose = [](HANDLE) {},
    .tooltips = {nullptr, nullptr, nullptr},
    .tooltipCounted = nullptr,
};

// Reads the same gold as the merchant services, so the two always agree.
inline const GmGoldShowProcs s_goldProcs = {
    .carriedGold = [] { return s_world.gold; },
    .storageGold = [] { return 0u; },
};

// Base fixture of the vendor page tests. It swaps in the service tables around each test, so a
// test only has to fill s_world.
class VnPageTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // A fresh world for each test; what a test adds must come after this.
        s_world = World{};
        ctltest::s_ctlNotes.clear();
        VnMerchantInstall(&s_merchantProcs);
        VnInventoryInstall(&s_inventoryProcs);
        VnItemSetProcs(&s_entryProcs);
        GmCtlItemImageInstall(&s_imageProcs);
        GmGoldShowInstall(&s_goldProcs);
    }
    void TearDown() override {
        // Null restores a table's defaults. The tables go back in the reverse order of SetUp,
        // before the base fixture is torn down.
        GmGoldShowInstall(nullptr);
        GmCtlItemImageInstall(nullptr);
        VnItemSetProcs(nullptr);
        VnInventoryInstall(nullptr);
        VnMerchantInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Sends the words as a plain array. A braced list as the second argument selects this
    // overload, because a template parameter cannot be deduced from braces.
    static void Broadcast(uint32_t msg, std::vector<uintptr_t> words) {
        FrameBroadcastMsg(msg, words.data(), nullptr);
    }
    // For messages whose parameter is a structure; the receivers see this local copy during the
    // broadcast.
    template <class Notice> static void Broadcast(uint32_t msg, Notice notice) {
        FrameBroadcastMsg(msg, &notice, nullptr);
    }
    // The gold number an entry's price display shows (amounts below 1,000), coded.
    static std::u16string EntryGold(uint32_t entry) {
        // Goes from the entry to its price display and from there to the text of the gold part.
        const uint32_t text = FrameGetChild(FrameGetChild(entry, VN_MERCHANT_ENTRY_CHILD_GOLD),
                                            GM_GOLD_SHOW_CHILD_GOLD);
        CArray<char16_t> coded(16);
        if (text)
            CtlTextGetCodedText(text, &coded);
        // An entry without a price display gives an empty string, so a comparison with GoldText
        // fails instead of crashing.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // The coded form expected from EntryGold, which lets tests compare codes and not printed text.
    static std::u16string GoldText(uint32_t amount) {
        return TextEncode(4, TEXT_PARAM_NUM1, amount, 0);
    }
    // A missing child counts as not enabled, so a false result does not prove that the button
    // exists.
    static bool Enabled(uint32_t page, uint32_t code) {
        const uint32_t c = FrameGetChild(page, code);
        return c && FrameIsEnabled(c);
    }
    static bool Shown(uint32_t page, uint32_t code) {
        const uint32_t c = FrameGetChild(page, code);
        return c && FrameIsShown(c);
    }
};

} // namespace vnpagetest
