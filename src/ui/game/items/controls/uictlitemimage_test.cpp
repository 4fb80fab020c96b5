/*
 * Checks the item image through its messages, its drawn art and its tooltips, with maps standing
 * in for the game's item tables and archive. The fixture installs that fake service table before
 * each of its tests and puts the defaults back afterwards, checking that each icon texture handed
 * out was closed. The plain tests cover the badge, digit and tint functions by value tables. The
 * others create a control, send it messages or draw it, and compare the recorded art, renderer
 * calls, loader child or composed tooltip words.
 */
#include "ui/game/items/controls/uictlitemimage.h"

#include "base/rtl/prop.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/framecursor.h"
#include "event/frame/frametooltip.h"
#include "text/coded.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "gr/texop.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/items/gmtipitem.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
namespace uiitemimagetest {

using uiskintest::Art;

// Keyed by item id. Map nodes do not move, so a pointer handed out by GetItem stays good while
// other items are added.
std::map<uint32_t, ItemData> s_items;
std::map<uint32_t, uint32_t> s_quantity;
std::map<uint32_t, ConstItemPvpItem> s_pvpItems;
// The file ids that count as present; leaving one out makes its item wait for a loader.
std::set<uint32_t> s_archive;
bool s_showRarity = true;
int s_icons = 0; // icon textures handed out and not closed
int s_asked = 0; // icon textures asked for

// Null for an unknown id, which ItemFile takes as an item the tables do not know.
const ItemData* GetItem(uint32_t id) {
    auto it = s_items.find(id);
    return it == s_items.end() ? nullptr : &it->second;
}
const ConstItemPvpItem* GetPvp(uint32_t id) {
    auto it = s_pvpItems.find(id);
    return it == s_pvpItems.end() ? nullptr : &it->second;
}
// Every service is replaced, so no test reads game data unless it installs another table. With the
// tooltip procs null, slots made from this table have no tooltip.
constexpr GmCtlItemImageProcs s_procs = {
    .ItemCliGetData = GetItem,
    .ItemCliGetQuantity = [](uint32_t id) { return s_quantity.count(id) ? s_quantity[id] : 1u; },
    .PvpGetItem = GetPvp,
    .PvpGetUnlock = [](uint32_t) -> const ConstItemPvpUnlock* { return nullptr; },
    .CompositeGetItemGeometry = [](uint32_t id) { return id + 1; },
    .ArchiveFileExists = [](uint32_t file) { return s_archive.count(file) != 0; },
    .PrefGetFlag = [](uint32_t pref) { return uint32_t(pref == 88 && s_showRarity); },
    .IconGet = [](uint32_t, uint32_t, uint32_t) -> HANDLE {
        // Two counters, since they answer different questions: s_icons falls again on close and
        // shows leaks, s_asked only grows and shows whether the icon was wanted.
        ++s_icons;
        ++s_asked;
        return IFrameHostTextureCreate(0, 64, 64, 0, nullptr);
    },
    .TextureClose =
        [](HANDLE texture) {
            --s_icons;
            HandleClose(texture);
        },
    .tooltips = {nullptr, nullptr, nullptr},
    .tooltipCounted = nullptr,
};

class GmCtlItemImageTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // Item 7 carries flag 0x10, which tints it green; item 8 has no flags and stays white.
        // Both files, 500 and 600, start in the archive, so no loader appears by default.
        s_items = {{7, ItemData{500, 0, 0, 0, 0, 0x10}}, {8, ItemData{600, 0, 0, 0, 0, 0}}};
        s_quantity.clear();
        s_pvpItems.clear();
        s_archive = {500, 600};
        s_showRarity = true;
        s_icons = 0;
        GmCtlItemImageInstall(&s_procs);
    }
    void TearDown() override {
        // A texture that DrawIcon failed to close leaves this above 0, and a double close takes it
        // below.
        EXPECT_EQ(s_icons, 0);
        // Null brings the default services back, as the tooltip test relies on too.
        GmCtlItemImageInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Creates an image from a full create record. The code goes up with each call, so several
    // controls in one test do not share one.
    uint32_t Image(uint32_t style, uint32_t itemId, uint32_t type = GM_CTL_ITEM_TYPE_ITEM) {
        const GmCtlItemImageCreate create = {style, 0, itemId, type};
        return Ctl(GmCtlItemImageProc, 0, 0, 0, 90, 90, &create, ++m_code);
    }
    uint32_t m_code = 10;
};

TEST(GmCtlItemImage, HotkeyBadgeCells) {
    // Both ends of each range, and the keys just outside them: 43 is the last with a badge, 44 has
    // none.
    const std::pair<uint32_t, int32_t> cases[] = {
        {49, 0},  {57, 8},  {96, 0},  {104, 8}, {48, 9}, {95, 9},
        {32, 10}, {43, 21}, {44, -1}, {58, -1}, {0, -1}, {105, -1},
    };
    for (const auto& [key, cell] : cases)
        EXPECT_EQ(GmCtlItemImageHotkeyCell(key), cell) << key;
}

TEST(GmCtlItemImage, StackDigits) {
    // Covers the hidden counts 0 and 1, zeros inside and at the end of a number, and the cap at
    // 9999.
    const std::pair<uint32_t, std::vector<uint32_t>> cases[] = {
        {0, {}},
        {1, {}},
        {2, {2}},
        {10, {1, 0}},
        {250, {2, 5, 0}},
        {105, {1, 0, 5}},
        {1000, {1, 0, 0, 0}},
        {1001, {1, 0, 0, 1}},
        // A quantity from the server past four digits is shown as the largest that fits.
        {123456, {9, 9, 9, 9}},
    };
    for (const auto& [count, want] : cases) {
        uint32_t digits[4] = {};
        const unsigned n = GmCtlItemImageDigits(count, digits);
        EXPECT_EQ(std::vector<uint32_t>(digits, digits + n), want) << count;
    }
}

TEST(GmCtlItemImage, RarityTints) {
    // 0x420010 has two rarity flags and shows which is tested first; 0x10000000 alone must stay
    // white.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x10, 0xFF00FF00},    {0x10000010, 0xFFED1C24}, {0x400000, 0xFFAF78FF},
        {0x20000, 0xFFFFD232}, {0x420010, 0xFF00FF00},   {0x10000000, 0xFFFFFFFF},
        {0, 0xFFFFFFFF},
    };
    for (const auto& [flags, color] : cases)
        EXPECT_EQ(GmCtlItemImageRarityColor(flags), color) << std::hex << flags;
}

// The frame art drawn for a slot 57.6 high (the quads come out in units of 64).
TEST_F(GmCtlItemImageTest, DrawsTheFramesMarksAndDigitsOfTheItem) {
    const Rect2f frame{0, 0, 47, 64};
    // Cells lie two to a row: cell 3 starts at (52, 64). The rarity colour is set on the
    // background alone, so the other art expects colour 0.
    auto back = [&](uint32_t cell, uint32_t color) {
        return Art{108152, frame, 1, color, 7, 0x99A, {(cell % 2) * 52, (cell / 2) * 64, 52, 64}};
    };
    auto fore = [&](uint32_t cell) {
        return Art{108154, frame, 4, 0, 7, 0x99A, {(cell % 2) * 52, (cell / 2) * 64, 52, 64}};
    };
    // Digits stand 12 apart and 20 wide, and the art has six cells to a row: digit 5 is at (100,
    // 0), digit 7 at (20, 20).
    auto digit = [](unsigned slot, uint32_t d) {
        const float x = float(12 * slot);
        return Art{107278, Rect2f{x, 40, x + 20, 60},           6, 0, 7,
                   0x99A,  {(d % 6) * 20, (d / 6) * 20, 20, 20}};
    };
    // Five badge cells to a row, so cell 9 is the fifth of the second row, at (4 * 24, 24) = (96,
    // 24).
    const Art badge9{143031, Rect2f{22, -2, 54, 30}, 5, 0, 7, 0x99A, {96, 24, 24, 24}};
    struct Case {
        const char* name;
        uint32_t style, item, hotkey, quantity;
        bool rarity;
        std::vector<Art> art;
    };
    // The art is listed in the order Draw makes its calls, not by layer, so the foreground on
    // layer 4 comes before the placeholder icon on layer 2. Most cases hide the background with
    // 0x2 to keep the lists short.
    const Case cases[] = {
        {"empty slot", 0, 0, 0, 1, true, {back(0, 0xFFFFFFFF), fore(0)}},
        {"rare item tinted", 0, 7, 0, 1, true, {back(0, 0xFF00FF00), fore(0)}},
        {"tint only while wanted", 0, 7, 0, 1, false, {back(0, 0xFFFFFFFF), fore(0)}},
        {"tint only on background 0", 0x1000, 7, 0, 1, true, {back(2, 0xFFFFFFFF), fore(0)}},
        {"image 3", 0x4, 8, 0, 1, true, {back(3, 0xFFFFFFFF), fore(3)}},
        {"faded", 0x8, 8, 0, 1, true, {back(0, 0xFFFFFFFF), fore(2)}},
        {"foreground 1, no background", 0x801, 8, 0, 1, true, {fore(1)}},
        {"keypad 0 badge", 0x2, 8, 95, 1, true, {fore(0), badge9}},
        {"stack of 1000",
         0x2 | 0x20,
         8,
         0,
         1000,
         true,
         {fore(0), digit(0, 1), digit(1, 0), digit(2, 0), digit(3, 0)}},
        {"stack of 1", 0x2 | 0x20, 8, 0, 1, true, {fore(0)}},
        {"mark B wins",
         0x2 | 0xC0,
         8,
         0,
         1,
         true,
         {fore(0), Art{337391, Rect2f{20, 0, 52, 32}, 5, 0, 7, 0x19A, {}}}},
        {"mark A",
         0x2 | 0x40,
         8,
         0,
         1,
         true,
         {fore(0), Art{107278, Rect2f{28, 4, 48, 24}, 5, 0, 7, 0x19A, {80, 20, 20, 20}}}},
        {"placeholder icon",
         0x2 | 0x200,
         8,
         0,
         1,
         true,
         {fore(0), Art{197730, Rect2f{0, 0, 52, 64}, 2, 0, 7, 0x19A, {}}}},
    };
    for (const Case& c : cases) {
        s_showRarity = c.rarity;
        // The count of 1000 comes in as the item's quantity, because an override above 250 would
        // assert.
        s_quantity[c.item] = c.quantity;
        const uint32_t id = Image(c.style, c.item);
        FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_HOTKEY, reinterpret_cast<void*>(uintptr_t(c.hotkey)),
                     nullptr);
        // Reset for each case. The item's own icon is not in the art lists, so this count is what
        // shows it was drawn.
        s_asked = 0;
        EXPECT_EQ(DrawArt(id, 0x20, 51.2f, 57.6f), c.art) << c.name;
        // Each is a layer the renderer takes: a plain blend with flags that keep its rules.
        for (const Art& a : c.art) {
            EXPECT_LT(a.texOp, GR_TEXOP_FIRST_EFFECT) << c.name;
            EXPECT_EQ(IGrTexFlagsFault(1, &a.texFlags), nullptr) << c.name;
        }
        // The item's own icon, unless the placeholder stands in for it.
        EXPECT_EQ(s_asked, c.item && !(c.style & 0x200) ? 1 : 0) << c.name;
        FrameDestroy(id);
    }
}

// The item's own icon blends over the frame with the clamped, constant-coloured layer the
// renderer accepts (a layer flag word in the operation's place is refused: no icon shows).
TEST_F(GmCtlItemImageTest, TheIconMaterialBlendsTheItemsPicture) {
    // The blend operation and the two flag words are all plain integers, so a mix-up would
    // compile; recording them by name catches it.
    struct Call {
        uint32_t op, flags, materialFlags, sortOrder;
        bool operator==(const Call&) const = default;
    };
    // Static, because the hook below must be a captureless lambda to convert to a function
    // pointer, and such a lambda can still reach static locals.
    static std::vector<Call> s_calls;
    static decltype(FrameRendererProcs::grMaterialCreate) s_create;
    s_calls.clear();
    FrameRendererProcs& r = frametest::TestRenderer();
    s_create = r.grMaterialCreate;
    r.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags, uint32_t materialFlags,
                            uint32_t sortOrder) {
        // Records the words, then passes the call on, so drawing goes ahead with a real material
        // from the test renderer.
        s_calls.push_back({op, flags, materialFlags, sortOrder});
        return s_create(texture, op, flags, materialFlags, sortOrder);
    };
    const uint32_t id = Image(0x2, 8);
    DrawArt(id, 0x20, 51.2f, 57.6f);
    // Put back before the check, so the hook does not stay in the shared renderer.
    r.grMaterialCreate = s_create;
    // Exactly one material for one draw: the alpha blend, the icon's layer flags, its material
    // flags and sort order 0.
    EXPECT_EQ(s_calls, (std::vector<Call>{{7, 0x19A, 0x3E2, 0}}));
    FrameDestroy(id);
}

TEST_F(GmCtlItemImageTest, StackCountOverridesAndItemChanges) {
    // Differs from the fake's default of 1, so reading 40 proves the count came from the item
    // service.
    s_quantity[8] = 40;
    const uint32_t id = Image(0, 8);
    EXPECT_EQ(FrameSendMsg(id, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr), 8);
    EXPECT_EQ(FrameSendMsg(id, GM_CTL_ITEM_MSG_GET_STACK, nullptr, nullptr), 40);
    // 250 is the largest override allowed; 251 below must assert. Taking the override away brings
    // back the 40.
    FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_STACK, reinterpret_cast<void*>(uintptr_t(250)), nullptr);
    EXPECT_EQ(FrameSendMsg(id, GM_CTL_ITEM_MSG_GET_STACK, nullptr, nullptr), 250);
    FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_STACK,
                 reinterpret_cast<void*>(uintptr_t(GM_CTL_ITEM_NO_OVERRIDE)), nullptr);
    EXPECT_EQ(FrameSendMsg(id, GM_CTL_ITEM_MSG_GET_STACK, nullptr, nullptr), 40);
    // The death test runs its statement in a child process, so the control here goes on unchanged.
    EXPECT_DEATH(FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_STACK,
                              reinterpret_cast<void*>(uintptr_t(251)), nullptr),
                 "count <= ITEM_STACK_SIZE_MAX");
    // A PvP item without a file, and an unknown type, clear the item.
    s_pvpItems[3] = ConstItemPvpItem{0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
    // File 900 is not in the archive, yet the item is kept: SetItem clears a PvP item for having
    // no file, not for a file still to come.
    s_pvpItems[4] = ConstItemPvpItem{900, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
    struct Case {
        GmCtlItemImageItem item;
        int shown;
    };
    // Type 77 and GM_CTL_ITEM_TYPES both end as "no type" and clear the id. The last case shows
    // that a cleared slot takes a new item.
    const Case cases[] = {
        {{0, 3, GM_CTL_ITEM_TYPE_PVP_ITEM}, 0}, {{0, 4, GM_CTL_ITEM_TYPE_PVP_ITEM}, 4},
        {{0, 9, GM_CTL_ITEM_TYPES}, 0},         {{0, 8, 77}, 0},
        {{0, 7, GM_CTL_ITEM_TYPE_ITEM}, 7},
    };
    for (const Case& c : cases) {
        GmCtlItemImageItem item = c.item;
        FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_ITEM, &item, nullptr);
        EXPECT_EQ(FrameSendMsg(id, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr), c.shown)
            << c.item.itemId;
    }
    // The size asked for is what the control measures.
    const Coord2f size{48, 52};
    FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_SIZE, const_cast<Coord2f*>(&size), nullptr);
    // The room offered, 200 by 200, must not affect the answer.
    EXPECT_EQ(Measure(id, 200, 200), size);
}

TEST_F(GmCtlItemImageTest, LoaderWaitsForTheIconFileAndGoesWithTheItem) {
    // Emptied before the first draw, because Draw is what decides whether a loader is needed.
    s_archive.clear();
    const uint32_t id = Image(0, 8);
    DrawArt(id, 0x20, 90, 90);
    const uint32_t loader = FrameGetChild(id, GM_CTL_ITEM_CHILD_LOADER);
    ASSERT_NE(loader, 0u);
    // It shows the placeholder while it waits.
    EXPECT_EQ(DrawArt(loader, 0x1, 56, 56),
              (std::vector<Art>{{257172, Rect2f{0, 0, 56, 56}, 0, 0, 7, 0, {0, 0, 56, 56}}}));
    // Drawn again while it waits: no second loader.
    DrawArt(id, 0x20, 90, 90);
    EXPECT_EQ(FrameGetChild(id, GM_CTL_ITEM_CHILD_LOADER), loader);
    // Each poll before the file arrives changes nothing; the one after tells the image.
    FrameMsgTimer tick{0, 0.1f};
    uiskintest::s_invalidations = 0;
    Deliver(loader, FRAME_MSG_TIMER, &tick, nullptr);
    EXPECT_EQ(uiskintest::s_invalidations, 0);
    // The file of item 8, the one this loader was created for.
    s_archive.insert(600);
    Deliver(loader, FRAME_MSG_TIMER, &tick, nullptr);
    // The loader's notice reached the parent, which invalidated its content.
    EXPECT_GT(uiskintest::s_invalidations, 0);
    // A file in the archive: nothing to wait for.
    const uint32_t ready = Image(0, 8);
    DrawArt(ready, 0x20, 90, 90);
    EXPECT_EQ(FrameGetChild(ready, GM_CTL_ITEM_CHILD_LOADER), 0u);
    // Another item takes the loader away.
    GmCtlItemImageItem item = {0, 7, GM_CTL_ITEM_TYPE_ITEM};
    // File 500 is missing as well, but a new loader would come only with the next draw, so none is
    // there right after the message.
    FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_ITEM, &item, nullptr);
    EXPECT_EQ(FrameGetChild(id, GM_CTL_ITEM_CHILD_LOADER), 0u);
}

// What the item tooltips were asked to compose: which service, and the words it got.
std::vector<std::vector<uint32_t>> s_composed;
// Each service notes its number and its arguments, then reports no text. What matters is the words
// each tooltip passes on, not what it shows.
const GmTipItemProcs s_tipProcs = {
    .GetTooltipText =
        [](uint32_t item, uint32_t flags, uint32_t quantity, uint32_t value, const char16_t** name,
           const char16_t** desc) {
            s_composed.push_back({0, item, flags, quantity, value});
            *name = *desc = nullptr;
            return false;
        },
    .GetPvpItemName =
        [](uint32_t kind, uint32_t flags, const char16_t** name, const char16_t** desc) {
            s_composed.push_back({1, kind, flags});
            *name = *desc = nullptr;
            return false;
        },
    .UnlockGet =
        [](uint32_t unlock, uint32_t flags, const char16_t** name, uintptr_t* value) {
            s_composed.push_back({2, unlock, flags});
            *name = nullptr;
            *value = 0;
            return false;
        },
    .GetElementName = [](uint32_t) -> const char16_t* { return nullptr; },
    .GetElement = [](uint32_t) -> const ConstItemElement* { return nullptr; },
    .GetQuantity = [](uint32_t) { return 0u; },
    .GetName = [](uint32_t, uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .GetItemInventory = [](uint32_t) { return 0u; },
    .InventoryGetAgent = [](uint32_t) { return 0u; },
    .IsAgentKnown = [](uint32_t) { return false; },
    .GetLevel = [](uint32_t) { return 0u; },
};

// Every kind of item hands its tooltip the record that tooltip reads: the id, then the flags
// for every part of the text; a stack count shown in place of the item's own goes where the
// item's quantity is composed.
TEST_F(GmCtlItemImageTest, TooltipsGetTheRecordsTheItemTooltipsRead) {
    // Looks at the default table first: an item made with it must carry the real tooltip proc and
    // a record of the matching size.
    GmCtlItemImageInstall(nullptr);
    const uint32_t real = Image(0, 7);
    const FrameTipRecord* record = IFrameTipRecord(IFrameFromId(real));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->proc, GmTipItemProc);
    EXPECT_EQ(record->createBytes, sizeof(GmTipItemCreate));
    FrameDestroy(real);

    // Keeps the fake item data but uses the real tooltip procs, so the records are read by the
    // code that reads them in the game.
    GmCtlItemImageProcs procs = s_procs;
    procs.tooltips[GM_CTL_ITEM_TYPE_ITEM] = GmTipItemProc;
    procs.tooltips[GM_CTL_ITEM_TYPE_PVP_ITEM] = GmTipItemPvpProc;
    procs.tooltips[GM_CTL_ITEM_TYPE_PVP_UNLOCK] = GmTipItemUnlockProc;
    procs.tooltipCounted = GmTipItemKindProc;
    GmCtlItemImageInstall(&procs);
    GmTipItemSetProcs(&s_tipProcs);
    s_pvpItems[4] = ConstItemPvpItem{900, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
    struct Case {
        uint32_t type, id, count;
        std::vector<uint32_t> composed;
    } cases[] = {
        {GM_CTL_ITEM_TYPE_ITEM, 7, GM_CTL_ITEM_NO_OVERRIDE, {0, 7, 255, 0, 0}},
        {GM_CTL_ITEM_TYPE_ITEM, 7, 25, {0, 7, 255, 25, 0}},
        {GM_CTL_ITEM_TYPE_PVP_ITEM, 4, GM_CTL_ITEM_NO_OVERRIDE, {1, 4, 255}},
        {GM_CTL_ITEM_TYPE_PVP_UNLOCK, 5, GM_CTL_ITEM_NO_OVERRIDE, {2, 5, 255}},
    };
    for (const Case& c : cases) {
        const uint32_t id = Image(0, c.id, c.type);
        // Sent for all types: setting the stack runs SetTooltip again, and an inventory item with
        // a count switches to the counted proc.
        FrameSendMsg(id, GM_CTL_ITEM_MSG_SET_STACK, reinterpret_cast<void*>(uintptr_t(c.count)),
                     nullptr);
        // Cleared right before the tip opens, so only the calls made by opening it are compared.
        s_composed.clear();
        IFrameTipActivate(IFrameFromId(id));
        EXPECT_NE(IFrameTipFrameId(), 0u) << c.type << " " << c.count;
        EXPECT_EQ(s_composed, (std::vector<std::vector<uint32_t>>{c.composed}))
            << c.type << " " << c.count;
        // Closes the tip, so the next case opens its own.
        IFrameTipActivate(nullptr);
    }
    GmTipItemSetProcs(nullptr);
}

} // namespace uiitemimagetest
} // namespace
