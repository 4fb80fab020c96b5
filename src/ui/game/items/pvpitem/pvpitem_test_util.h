// A small world for the PvP item windows' tests: PvP item and upgrade records, the account's
// unlocks, equipped items, equipment lists and a log of the creation requests, on the
// item windows' world (player agent 50 with inventory 1, hero agent 60 with inventory 2).
#pragma once

#include "base/rtl/array.h"
#include "controls/ctl_test_util.h"
#include "controls/dialog/dlgmsg.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/controls/uictlcolorpick.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitem_test_util.h"
#include "ui/game/agents/gmposseroster.h"
#include "ui/game/items/pvpitem/pvpitemint.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pvpitemtest {

constexpr uint32_t PLAYER = 50, HERO = 60, PLAYER_INV = 1, HERO_INV = 2;
// Text ids are the base plus the index, so index 5 has the name 7005 and the description 8005. PvP
// items, unlocks and equipped items share these ranges.
constexpr uint32_t NAME_BASE = 7000, DESC_BASE = 8000;

// The state behind the fakes below. It starts with a PvP character and loaded unlock data but
// without records, so a test adds just what it needs.
struct PvpWorld {
    std::map<uint32_t, ConstItemPvpItem> items;
    std::map<uint32_t, ConstItemPvpUnlock> unlocks;
    CBitArray unlocked;
    bool loaded = true;
    bool pvp = true;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> equipped; // {inventory, slot} -> item
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> limits;   // PvP item -> {attribute, level}
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> attribs;  // {agent, attribute} -> level
    // An inventory without an entry here counts as having no equipment list yet.
    std::map<uint32_t, ItemEquipSpecBlock> specs;               // inventory -> equipment list
    uint32_t primary = 1, heroProfession = 2;
    // The agent PvpRosterProc reports; a test changes it to act as if another party member were
    // picked.
    uint32_t rosterAgent = PLAYER;
    std::vector<std::string> requests;
};
// Set by the fixture for the length of a test. The helpers and fakes use it unchecked, so they may
// run only between SetUp and TearDown.
inline PvpWorld* s_pvp = nullptr;

// Adds or replaces a record with one call. The returned reference stays valid while other records
// are added, because map nodes do not move.
inline ConstItemPvpItem& PvpItemRecord(uint32_t index, uint32_t type, uint32_t profession = 11,
                                       uint32_t mask = 1) {
    ConstItemPvpItem& r = s_pvp->items[index];
    // Fields of an earlier record under the same index are wiped, so only the values set below and
    // later changes by the test remain.
    r = ConstItemPvpItem{};
    r.file = 1;
    r.itemType = type;
    r.profession = profession;
    r.flags = mask;
    return r;
}
// Works like PvpItemRecord for upgrades; the kind becomes the flags that tell the upgrade lists
// apart.
inline ConstItemPvpUnlock& PvpUnlockRecord(uint32_t index, uint32_t type, uint32_t kind,
                                           uint32_t sortKey, uint32_t profession = 11) {
    ConstItemPvpUnlock& r = s_pvp->unlocks[index];
    r = ConstItemPvpUnlock{};
    r.file = 1;
    r.itemType = type;
    r.flags = kind;
    r.sortKey = sortKey;
    r.profession = profession;
    return r;
}

// The equip slots of the item types of these tests.
inline uint32_t PvpTypeSlot(uint32_t type) {
    switch (type) {
    case 12:
    case 24:
    case 39:
        return 1;
    // From here to type 4 the mapping mirrors PvpSlotDefaultItemType: type 16 gives slot 4, and
    // slot 4 gives type 16 back.
    case 16:
        return 4;
    case 7:
        return 2;
    case 13:
        return 6;
    case 19:
        return 3;
    case 4:
        return 5;
    case 2:
    case 5:
    case 15:
    case 22:
    case 26:
    case 27:
    case 28:
    case 32:
    case 35:
    case 36:
        return 0;
    default:
        // Types not listed get a slot that no page of the window uses.
        return 9;
    }
}

// Replaces the roster with a frame that answers only the question for the current agent and leaves
// the rest to its base class.
inline int PvpRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == POSSE_ROSTER_MSG_GET_AGENT && p1) {
        *static_cast<uint32_t*>(p1) = s_pvp->rosterAgent;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The entries are lambdas without captures, as plain function pointers require, and so reach the
// world through s_pvp.
inline const PvpItemProcs s_pvpProcs = {
    .item = [](uint32_t i) -> const ConstItemPvpItem* {
        // A find, not an index operator, so asking for an unknown record gives null and does not
        // create one.
        auto it = s_pvp->items.find(i);
        return it == s_pvp->items.end() ? nullptr : &it->second;
    },
    .unlock = [](uint32_t i) -> const ConstItemPvpUnlock* {
        auto it = s_pvp->unlocks.find(i);
        return it == s_pvp->unlocks.end() ? nullptr : &it->second;
    },
    .unlockData = []() -> const CBitArray* { return &s_pvp->unlocked; },
    .unlockDataLoaded = [] { return s_pvp->loaded; },
    .unlockText =
        [](uint32_t unlock, uint32_t, const char16_t** name, uintptr_t* value) {
            *name = TextEncodeId(NAME_BASE + unlock);
            *value = reinterpret_cast<uintptr_t>(TextEncodeId(DESC_BASE + unlock));
            // Texts succeed for any index, even one without a record.
            return true;
        },
    .itemText =
        [](uint32_t index, uint32_t, const char16_t** name, const char16_t** description) {
            *name = TextEncodeId(NAME_BASE + index);
            *description = TextEncodeId(DESC_BASE + index);
            return true;
        },
    .equippedText =
        [](uint32_t item, uint32_t, uint32_t, const char16_t** name, const char16_t** description) {
            *name = TextEncodeId(NAME_BASE + item);
            *description = TextEncodeId(DESC_BASE + item);
            return true;
        },
    .itemLimits =
        [](uint32_t index, uint32_t* attribute, uint32_t* level) {
            auto it = s_pvp->limits.find(index);
            // Without limits the outputs are left untouched, and the caller has to go by the
            // result.
            if (it == s_pvp->limits.end())
                return false;
            *attribute = it->second.first;
            *level = it->second.second;
            return true;
        },
    .attribLevel =
        [](uint32_t agent, uint32_t attribute) {
            auto it = s_pvp->attribs.find({agent, attribute});
            return it == s_pvp->attribs.end() ? 0u : it->second;
        },
    .equippedItem =
        [](uint32_t inventory, uint32_t slot) {
            auto it = s_pvp->equipped.find({inventory, slot});
            return it == s_pvp->equipped.end() ? 0u : it->second;
        },
    .typeTextId = [](uint32_t type, uint32_t) { return type == 99 ? 100298u : 900 + type; },
    .isPvpCharacter = [] { return s_pvp->pvp; },
    .primaryProfession = [](uint32_t) { return s_pvp->primary; },
    .heroProfession = [](uint32_t agent) { return agent == HERO ? s_pvp->heroProfession : 11u; },
    .clearEquipSpec =
        [](uint32_t inventory) {
            // Removes the list and logs the call, so a test can check that the window asked for
            // it.
            s_pvp->specs.erase(inventory);
            gmitemtest::Sent("spec? %u", inventory);
        },
    .hasEquipSpec = [](uint32_t inventory) { return s_pvp->specs.count(inventory) != 0; },
    .equipSpec =
        [](uint32_t inventory, ItemEquipSpecBlock* out) {
            // A missing list yields an empty block as well as false, so the output is defined
            // either way.
            auto it = s_pvp->specs.find(inventory);
            *out = it == s_pvp->specs.end() ? ItemEquipSpecBlock{} : it->second;
            return it != s_pvp->specs.end();
        },
    .setPvpItem =
        [](uint32_t inventory, uint32_t index, uint32_t count, const uint32_t* upgrades,
           uint32_t color, uint32_t slot, uint32_t placement) {
            // Writes the request as text for easy comparison. Inventory 1, item 5, upgrades 10 and
            // 11, colour 3, slot 0 and placement 2 give "1 item 5 up 10 11 color 3 slot 0 place
            // 2".
            std::string r = std::to_string(inventory) + " item " + std::to_string(index) + " up";
            for (uint32_t i = 0; i < count; ++i)
                r += " " + std::to_string(upgrades[i]);
            r += " color " + std::to_string(color) + " slot " + std::to_string(slot) + " place " +
                 std::to_string(placement);
            s_pvp->requests.push_back(r);
            return true;
        },
    .roster = PvpRosterProc,
};

// A non-null marker for code that only tests or passes on a handle. It names no real object, which
// is why HandleClose below does nothing.
inline HANDLE PvpToken() {
    return reinterpret_cast<HANDLE>(uintptr_t(1));
}
inline const GmCtlColorPickProcs s_pvpColorProcs = {
    .GuildColor = [](uint32_t, ColorAdjust*) { return true; },
    .ItemColor = [](uint32_t, ColorAdjust*) { return true; },
    .FrameImagesCreate = [] { return PvpToken(); },
    .ColorImagesCreate = [] { return PvpToken(); },
    .NewImage = [](HANDLE) { return 0u; },
    .MaskTexture = [](HANDLE) { return PvpToken(); },
    .TintedTexture = [](HANDLE, const ColorAdjust&) { return PvpToken(); },
    .UpdateImage = [](HANDLE, uint32_t, HANDLE) {},
    .ShowImage = [](uint32_t, const Rect2f&, HANDLE, uint32_t, unsigned) {},
    .HandleClose = [](HANDLE) {},
};

// The fixture: the world installed, the item image and colour picker on fakes.
class PvpItemTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // The world is in place before the tables that read it are installed.
        s_pvp = &m_pvp;
        // The table is copied before its slot function is replaced, so the shared table keeps its
        // own for other tests.
        m_itemProcs = gmitemtest::s_itemProcs;
        m_itemProcs.typeEquipSlot = PvpTypeSlot;
        GmItemInstall(&m_itemProcs);
        GmCtlItemImageInstall(&gmitemtest::s_itemImageProcs);
        GmCtlColorPickInstall(&s_pvpColorProcs);
        PvpItemInstall(&s_pvpProcs);
    }
    void TearDown() override {
        // The windows go first, while the fakes and the world still exist, since frames may call
        // them during destruction.
        FrameDestroy(m_parent);
        PvpItemInstall(nullptr);
        GmCtlColorPickInstall(nullptr);
        GmCtlItemImageInstall(nullptr);
        GmItemInstall(nullptr);
        s_pvp = nullptr;
        UiCtlTextSkinTest::TearDown();
    }
    // Members of the fixture, and so new for each test; nothing carries over from the one before.
    PvpWorld m_pvp;
    gmitemtest::GmItemWorld m_world;
    // Must outlive the installation, because the address of this member is what SetUp passes on.
    GmItemProcs m_itemProcs{};
};

} // namespace pvpitemtest
