// A small item world for the item windows' tests: items with their data, stacks, places and
// use kinds, the player's and heroes' inventories, and a log of the requests sent.
#pragma once

#include "event/frame/frame_local.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitemhelpers.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace gmitemtest {

// One item of the world; the defaults give a single piece that is not worn, sits in no bag slot
// and can't be used. Inventory 0 is neither the player's (1) nor the hero's (2) in GmItemWorld, so
// a test about ownership has to set it.
struct FakeItem {
    ItemData data{};
    uint32_t quantity = 1;
    uint32_t equipSlot = INV_EQUIP_NONE;
    uint32_t bagSlot = INV_BAG_NONE; // a bag item in use: its bag slot
    uint32_t held = 0;               // and how many items its bag holds
    uint32_t inventory = 0;
    bool canUse = false;
    uint32_t useKind = 0;
    // This default and the two below equal what s_itemProcs answers for an unknown id, so a test
    // can't tell the two cases apart by them.
    uint32_t modifier603 = 46;
    uint32_t modifier606 = INV_TOOL_NONE;
    uint32_t formula = ITEM_FORMULAS;
};

constexpr uint32_t GM_TEST_TEXT_GOLD = 4242; // the gold text of the tests

// The state is inline, so every source file of a test program that includes this header shares one
// copy. A map keeps its elements in place as others are added, so pointers from Find and the data
// lookup last until the item is erased or the map is cleared.
inline std::map<uint32_t, FakeItem> s_items;
inline std::vector<std::string> s_sent;
inline std::map<uint32_t, uint32_t> s_heroInventory;          // agent -> inventory
inline std::vector<std::pair<uint32_t, uint32_t>> s_combines; // base, component
inline uint32_t s_controlled = 0;
inline uint32_t s_playerInventory = 0;

// Adds one formatted request to the log; text beyond 127 characters is cut off.
inline void Sent(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_sent.push_back(line);
}
inline const FakeItem* Find(uint32_t id) {
    auto it = s_items.find(id);
    return it == s_items.end() ? nullptr : &it->second;
}
// Creates the item or reuses the one with this id. On reuse the type and flags are overwritten and
// the other fields keep their values. The type is stored in 8 bits, so 256 would become 0.
inline FakeItem& Item(uint32_t id, uint32_t type, uint32_t flags = 0) {
    FakeItem& item = s_items[id];
    item.data.type = uint8_t(type);
    item.data.flags = flags;
    return item;
}

// The item service as lambdas over the state above. Lookups give a neutral answer for an unknown
// id. Requests move or change nothing: they log a line, and those with a result report success. A
// line is a short code and then arguments in call order, so moving stack 7 to bag 2, cell 5 logs
// "79 7 2 5"; a test that compares lines depends on this exact format.
inline const GmItemProcs s_itemProcs = {
    .validate = [](uint32_t id) { return Find(id) != nullptr; },
    .data = [](uint32_t id) { return Find(id) ? &Find(id)->data : nullptr; },
    .quantity = [](uint32_t id) { return Find(id) ? Find(id)->quantity : 0u; },
    .equipSlot = [](uint32_t id) { return Find(id) ? Find(id)->equipSlot : INV_EQUIP_NONE; },
    .bagItemSlot =
        [](uint32_t id, uint32_t* bag, uint32_t* held) {
            const FakeItem* item = Find(id);
            *bag = item ? item->bagSlot : INV_BAG_NONE;
            *held = item ? item->held : 0;
        },
    .itemInventory = [](uint32_t id) { return Find(id) ? Find(id)->inventory : 0u; },
    .playerInventory = [] { return s_playerInventory; },
    .bagSlotId = [](int32_t bag) { return uint32_t(1000 + bag); },
    .moveStack =
        [](uint32_t id, int32_t bag, uint32_t cell) {
            // The bag is signed, hence %d: a negative bag is logged as such and not as a huge
            // number.
            Sent("79 %u %d %u", id, bag, cell);
            return true;
        },
    .movePart =
        [](uint32_t id, uint32_t n, int32_t bag, uint32_t cell) {
            Sent("7C %u %u %d %u", id, n, bag, cell);
            return true;
        },
    .unequipBag =
        [](uint32_t id, int32_t bag, uint32_t cell) {
            Sent("84 %u %d %u", id, bag, cell);
            return true;
        },
    .controlledAgent = [] { return s_controlled; },
    .heroInventory =
        [](uint32_t agent) {
            auto it = s_heroInventory.find(agent);
            return it == s_heroInventory.end() ? 0u : it->second;
        },
    .heroOfInventory =
        [](uint32_t inventory) {
            // Searches the agent map by its value. Agents come in ascending order, so if two
            // shared an inventory the lower id would be the answer; 0 means no hero owns it.
            for (const auto& [agent, inv] : s_heroInventory)
                if (inv == inventory)
                    return agent;
            return 0u;
        },
    .useOnOwn = [](uint32_t id) { Sent("37 %u", id); },
    .useOnHero = [](uint32_t agent, uint32_t id) { Sent("38 %u %u", agent, id); },
    .unequipOwn = [](uint32_t slot, uint32_t bag,
                     uint32_t cell) { Sent("56 %u %u %u", slot, bag, cell); },
    .unequipHero = [](uint32_t agent, uint32_t slot, uint32_t bag,
                      uint32_t cell) { Sent("57 %u %u %u %u", agent, slot, bag, cell); },
    .canUse = [](uint32_t id) { return Find(id) && Find(id)->canUse; },
    .useKind = [](uint32_t id) { return Find(id) ? Find(id)->useKind : 0u; },
    .typeEquipSlot =
        [](uint32_t type) { return type == 24 ? 2u : INV_EQUIP_NONE; }, // 24: armour in these tests
    .canCombine =
        [](uint32_t base, uint32_t component) {
            // The pair is ordered: listing {1, 2} lets component 2 go onto base 1, but not the
            // reverse.
            for (const auto& c : s_combines)
                if (c.first == base && c.second == component)
                    return true;
            return false;
        },
    .formula = [](uint32_t id) { return Find(id) ? Find(id)->formula : ITEM_FORMULAS; },
    .modifier603 = [](uint32_t id) { return Find(id) ? Find(id)->modifier603 : 46u; },
    .modifier606 = [](uint32_t id) { return Find(id) ? Find(id)->modifier606 : INV_TOOL_NONE; },
    .mixDye =
        [](uint32_t target, uint32_t count, const uint32_t* dyes) {
            // Logs the count but just the first dye, and reads no dye when the count is 0. Dyes 5
            // and 6 on target 9 give "71 9 2 5".
            Sent("71 %u %u %u", target, count, count ? dyes[0] : 0);
            return true;
        },
    .applyItem =
        [](uint32_t source, uint32_t target) {
            Sent("73 %u %u", source, target);
            return true;
        },
    .moveToInventory =
        [](uint32_t kit, uint32_t inventory, uint32_t target) {
            Sent("7E %u %u %u", kit, inventory, target);
            return true;
        },
    .playSound = [](uint32_t sound) { Sent("sound %u", sound); },
    .formatGold = [](uint32_t amount,
                     uint32_t) { return TextEncode(GM_TEST_TEXT_GOLD, 1, amount, 0); },
};

// The item image control's view of the world: data and icons of its items, nothing else.
inline const GmCtlItemImageProcs s_itemImageProcs = {
    .ItemCliGetData = [](uint32_t id) { return Find(id) ? &Find(id)->data : nullptr; },
    .ItemCliGetQuantity = [](uint32_t) { return 1u; },
    .PvpGetItem = [](uint32_t) -> const ConstItemPvpItem* { return nullptr; },
    .PvpGetUnlock = [](uint32_t) -> const ConstItemPvpUnlock* { return nullptr; },
    .CompositeGetItemGeometry = [](uint32_t id) { return id + 1; },
    .ArchiveFileExists = [](uint32_t) { return false; },
    .PrefGetFlag = [](uint32_t) { return 0u; },
    .IconGet = [](uint32_t, uint32_t, uint32_t) -> HANDLE { return nullptr; },
    .TextureClose = [](HANDLE texture) { HandleClose(texture); },
    .tooltips = {nullptr, nullptr, nullptr},
    .tooltipCounted = nullptr,
};

// Asks a drop target about an item drag and drops it when answered; returns the answer.
inline int DragItemOnto(uint32_t target, uint32_t kind, uint32_t item, uint32_t modifiers = 0) {
    // Lives on the stack, which is enough because both sends finish before this function returns.
    InvItemDrag data = {kind, item};
    // A value other than 0 and 1, so a returned -1 shows that the target wrote no answer.
    int answer = -1;
    FrameMsgDrag d{};
    d.dragFlags = kind;
    d.data = &data;
    d.acceptedOut = &answer;
    d.modifiers = modifiers;
    IFrameSend(IFrameFromId(target), FRAME_MSG_DRAG_OVER, &d, nullptr);
    // An answer of 0 is the one case in which no drop is sent.
    if (answer) {
        // The same message is reused for the drop. The answer goes in as accepted, and the out
        // pointer is cleared so that the drop can't overwrite the answer returned below.
        d.accepted = answer;
        d.acceptedOut = nullptr;
        IFrameSend(IFrameFromId(target), FRAME_MSG_DROP, &d, nullptr);
    }
    return answer;
}

// Installs the world with the player (agent 50, inventory 1) and a hero (agent 60, inventory 2).
class GmItemWorld {
  public:
    // The state outlives each test, so it is reset here and not in the destructor. Items and
    // combinations must therefore be added after the world is constructed, or they are lost.
    GmItemWorld() {
        s_items.clear();
        s_sent.clear();
        s_combines.clear();
        s_heroInventory = {{60, 2}};
        s_controlled = 50;
        s_playerInventory = 1;
        GmItemInstall(&s_itemProcs);
    }
    // Takes the procedures out again; the items and the log stay as they are until the next world
    // is made.
    ~GmItemWorld() { GmItemInstall(nullptr); }
    static std::vector<std::string> TakeSent() {
        std::vector<std::string> sent;
        // The swap empties the log as it is read, so a second call returns just the requests sent
        // since the first.
        sent.swap(s_sent);
        return sent;
    }
};

} // namespace gmitemtest
