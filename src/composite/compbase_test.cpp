/*
 * Drives the composite base class through item announcements, slot changes and update passes, and
 * checks which hooks it calls and which links it marks. Items are injected as server messages, put
 * into slots with SetSlotItem and worked off by CompositeUpdate, which serves a queue the
 * composites share. TestComposite logs the calls a slot change sets off, so tests compare their
 * order as well as their content. LinkingComposite answers the offer of an item model, so linking
 * can be seen to succeed or be refused. The fixture loads the constants first and ends by checking
 * that no composite is left over.
 */
#include "composite/compbase.h"

#include "model/mdlmodel.h"
#include "composite/composite_test_util.h"
#include "composite/comptex.h"
#include "game/item/itcli.h"
#include "tests/const/const_writer.h"
#include "tests/svc/svc_kit.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using svckit::Msg;

// Records the operations the slots call, with the slot's file id and dye where one is set.
class TestComposite : public CIComposite {
  public:
    explicit TestComposite(uint32_t profession) : m_profession(profession) {}
    uint32_t GetProfession() const override { return m_profession; }
    void OnItemSet(uint32_t slot) override {
        // The base has already filled the slot when it calls this, so the entry shows the file and
        // dye in effect, such as a costume's piece instead of the worn item.
        const CompositeSlotItem& d = GetSlotItemData(slot);
        calls.push_back("set " + std::to_string(slot) + " " + std::to_string(d.fileId) + " " +
                        std::to_string(d.dye));
        CIComposite::OnItemSet(slot);
    }
    void RemoveItem(uint32_t slot) override {
        calls.push_back("remove " + std::to_string(slot));
        CIComposite::RemoveItem(slot);
    }
    bool Update() override {
        // The base pass runs each time but its result is dropped: the return value comes from
        // updatesLeft alone. With 2 the first pass leaves 1 and returns false, the second leaves 0
        // and returns true; with 0 every pass returns true.
        CIComposite::Update();
        return updatesLeft == 0 || --updatesLeft == 0;
    }
    void OnSlotColorChanged(uint32_t slot) override {
        calls.push_back("color " + std::to_string(slot) + " " +
                        std::to_string(GetSlotItemData(slot).dye));
        CIComposite::OnSlotColorChanged(slot);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
    uint32_t updatesLeft = 0; // passes before the update reports it is done

  private:
    uint32_t m_profession;
};

// A composite with a character model of its own, which may refuse the item models offered.
class LinkingComposite : public CIComposite {
  public:
    LinkingComposite(HModel model, bool accept) : m_accept(accept) { m_model = model; }
    bool AcceptLinkedModel(HModel) override {
        ++offered;
        return m_accept;
    }
    uint32_t offered = 0;

  private:
    bool m_accept;
};

// Fixture that loads the sample constants and holds each test to leaving as many composites as it
// found, with none queued.
class CompositeBaseTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        const consttest::Bytes constants = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        m_count = CompositeGetCount();
    }
    void TearDown() override {
        // Lets composites still queued at the end of a test finish. The counts are read only
        // afterwards, and the constants stay loaded until then.
        CompositeUpdate();
        EXPECT_EQ(CompositeGetQueuedCount(), 0u);
        EXPECT_EQ(CompositeGetCount(), m_count);
        ConstUnload();
        SvcTest::TearDown();
    }
    // An item as the server announces it.
    static void Item(uint32_t id, uint32_t fileId, uint32_t type, uint32_t dye = 0) {
        // An ASSERT in a helper leaves only the helper, not the test that called it. The first
        // three values are id, file and type, the fifth is the dye.
        ASSERT_TRUE(
            svckit::Inject(Msg(0x162).U(id).U(fileId).U(type).U(0).U(dye).U(0).U(0).U(0).U(0)));
        ASSERT_NE(ItemCliGetData(id), nullptr);
    }

    uint32_t m_count = 0;
};

TEST_F(CompositeBaseTest, ItemTypesChooseTheirLinksAndHeightsTheirScale) {
    // links is a bit mask with bit n for link n: type 16 gives 4, which is link 2, and type 32
    // gives 3, so one item fills links 0 and 1. Types 0 and 3 get no link.
    struct Case {
        uint32_t type, links;
    } types[] = {{5, 1}, {35, 1}, {1, 2}, {42, 2}, {16, 4}, {24, 8}, {32, 3}, {0, 0}, {3, 0}};
    for (const Case& c : types)
        EXPECT_EQ(CompositeLinksOfItemType(c.type), c.links) << c.type;
    // A usable geometry scale other than 1 is passed through, as 1.5 is even at height 30. At 1,
    // the height top - bottom times the model scale decides: below 48 gives 0.8, 48 to 96 gives 1,
    // above 96 gives 1.2. So 40 x 2 = 80 yields 1 and 50 x 2 = 100 yields 1.2.
    struct Scale {
        float geometry, top, bottom, model, expected;
    } scales[] = {
        {1, 60, 0, 1, 1},    {1, 30, 0, 1, 0.8f}, {1, 120, 0, 1, 1.2f},   {1, 48, 0, 1, 1},
        {1, 96, 0, 1, 1},    {1, 47, 0, 1, 0.8f}, {1, 97, 0, 1, 1.2f},    {1, 40, 0, 2, 1},
        {1, 50, 0, 2, 1.2f}, {1, 90, 10, 1, 1},   {1.5f, 30, 0, 1, 1.5f},
        // From damaged model files: scales the model system refuses, a height of no number.
        {-2, 60, 0, 1, 1},   {20000, 60, 0, 1, 1}, {NAN, 60, 0, 1, 1},    {1, NAN, 0, 1, 1},
        {1, INFINITY, 0, 1, 1.2f},
    };
    for (const Scale& s : scales)
        EXPECT_FLOAT_EQ(CompositeLinkScale(s.geometry, s.top, s.bottom, s.model), s.expected)
            << s.top - s.bottom << " x " << s.model;
}

TEST_F(CompositeBaseTest, LinkedItemsMarkTheirLinksAndTheUpdatePassConsumesThem) {
    Item(1, 0x5000, 32);
    Item(2, 0x5001, 16);
    auto* composite = new TestComposite(COMPOSITE_NO_PROFESSION);
    composite->AddRef();
    composite->SetSlotItem(0, 1, 0);
    EXPECT_EQ(composite->GetLinkSlot(0), 0u);
    EXPECT_EQ(composite->GetLinkSlot(1), 0u);
    EXPECT_EQ(composite->GetLinkInvalid(), 3u);
    EXPECT_TRUE(composite->IsQueued());
    CompositeUpdate();
    EXPECT_FALSE(composite->IsQueued());
    EXPECT_EQ(composite->GetLinkInvalid(), 0u);
    // Nothing in the archive: the links stay empty.
    EXPECT_EQ(composite->GetSlotLinkModel(0), nullptr);

    composite->SetSlotItem(1, 2, 0);
    EXPECT_EQ(composite->GetLinkSlot(2), 1u);
    // This pass uses up the mark of link 2; without it the mask read after the dye change would
    // hold that bit as well.
    CompositeUpdate();
    // A new dye rebuilds only the links showing its slot.
    composite->SetSlotItem(0, 1, 0x44);
    EXPECT_EQ(composite->GetLinkInvalid(), 3u);
    CompositeUpdate();
    composite->SetSlotItem(0, 0, 0);
    EXPECT_EQ(composite->GetLinkSlot(0), COMPOSITE_LINK_NO_SLOT);
    EXPECT_EQ(composite->GetLinkSlot(1), COMPOSITE_LINK_NO_SLOT);
    EXPECT_EQ(composite->GetLinkSlot(2), 1u);
    // Files are logged in decimal: 0x5000 is 20480, and the dye 0x44 is 68. The dye change shows
    // up as a colour call, not as a second set.
    EXPECT_EQ(composite->Take(), (std::vector<std::string>{"set 0 20480 0", "set 1 20481 0",
                                                           "color 0 68", "remove 0"}));
    composite->Release();
}

TEST_F(CompositeBaseTest, ItemModelsInTheArchiveAreLinkedScaledAndDyed) {
    // The file holds no model: the model system stands an empty one in, 72 units tall, without
    // an armour texture to dye. So is the character's model, whose scale makes it 36 or 144
    // units tall.
    comptest::ScratchArchive::Write(0x5000, {1, 2, 3, 4});
    Item(1, 0x5000, 16, ITEM_COLOR_IDENTITY); // link 2
    Item(2, 0x5001, 24, 0x1234);              // link 3; its file is not in the archive
    Item(3, 0x5000, 5, 0x1234);               // link 0, dyed
    // The heights are 72 x 0.5 = 36, below 48, so 0.8, and 72 x 2 = 144, above 96, so 1.2. In the
    // last case the models are refused and no link is made.
    struct Case {
        bool accept;
        float characterScale, linkScale;
    } cases[] = {{true, 0.5f, 0.8f}, {true, 2.0f, 1.2f}, {false, 1.0f, 0}};
    for (const Case& c : cases) {
        // Emptied for each case, or the last one, which expects no message, would find that of an
        // earlier case.
        svckit::LogCapture::lines.clear();
        HModel model = ModelCreate(u"character.mdl", {0, 0, 0}, 0, nullptr);
        ModelSetScale(model, c.characterScale);
        LinkingComposite composite(model, c.accept);
        for (uint32_t slot = 0; slot < 3; ++slot)
            composite.SetSlotItem(slot, slot + 1, 0);
        CompositeUpdate();
        // Two offers for three items: the file of item 2 is not in the archive, so there is no
        // model to offer.
        EXPECT_EQ(composite.offered, 2u) << c.characterScale;
        HModel links[3];
        for (uint32_t slot = 0; slot < 3; ++slot)
            links[slot] = composite.GetSlotLinkModel(slot);
        EXPECT_EQ(links[1], nullptr) << c.characterScale;
        for (HModel link : {links[0], links[2]}) {
            EXPECT_EQ(link != nullptr, c.accept) << c.characterScale;
            if (link) {
                EXPECT_FLOAT_EQ(ModelGetScale(link), c.linkScale);
            }
        }
        EXPECT_EQ(svckit::LogCapture::Has("uses a model file 5000that does not define an armor "
                                          "texture."),
                  c.accept)
            << c.characterScale;
        for (HModel link : links)
            HandleCloseSafe(link);
    }
}

TEST_F(CompositeBaseTest, DyesOverrideTheItemsOwnAndOnlyAChangeIsReported) {
    Item(1, 0x5000, 5, 0x12);
    TestComposite composite(COMPOSITE_NO_PROFESSION);
    // Dye 0 means the item's own dye, 0x12 or 18 in the log; another value overrides it and sets
    // the custom colour flag.
    composite.SetSlotItem(0, 1, 0);
    composite.SetSlotItem(0, 1, 0); // the same: nothing
    composite.SetSlotItem(0, 1, 0x34);
    EXPECT_TRUE(composite.GetSlotItemData(0).flags & COMPOSITE_ITEM_CUSTOM_COLOR);
    composite.SetSlotItem(0, 1, 0); // back to the item's own
    EXPECT_FALSE(composite.GetSlotItemData(0).flags & COMPOSITE_ITEM_CUSTOM_COLOR);
    composite.SetSlotItem(0, 99, 0); // unknown to the item service: emptied
    EXPECT_EQ(composite.GetSlotItemId(0), 0u);
    EXPECT_EQ(composite.Take(),
              (std::vector<std::string>{"set 0 20480 18", "color 0 52", "color 0 18", "remove 0"}));
    EXPECT_TRUE(svckit::LogCapture::Has("item 99 is unknown"));
}

TEST_F(CompositeBaseTest, ABodyCostumeStandsInForTheBodyPiecesWithItsDye) {
    // Body costume set 1: key part 100, parts 100 + 10 x (profession - 1) + part.
    Item(10, 0x6000, 5);
    Item(11, 0x6001, 5);
    Item(12, 100, 5, 0x77);
    TestComposite composite(2);
    composite.SetSlotItem(5, 10, 0);
    composite.SetSlotItem(3, 11, 0);
    composite.Take();

    composite.SetSlotItem(COMPOSITE_SLOT_BODY_COSTUME, 12, 0);
    // For profession 2 the pieces start at 100 + 10 x 1 = 110 and go to slots 5, 3, 6 and 2 in
    // that order. Only 5 and 3 held items, so only they are removed first; 119 is the costume's
    // dye 0x77.
    EXPECT_EQ(composite.Take(),
              (std::vector<std::string>{"set 7 100 119", "remove 5", "set 5 110 119", "remove 3",
                                        "set 3 111 119", "set 6 112 119", "set 2 113 119"}));
    EXPECT_EQ(composite.GetSubstitute(6), 112u);
    EXPECT_EQ(composite.GetSlotItemData(5).flags & COMPOSITE_ITEM_SUBSTITUTED,
              COMPOSITE_ITEM_SUBSTITUTED);

    // The costume's new dye reaches its stand-ins.
    ASSERT_TRUE(svckit::Inject(Msg(0x162).U(12).U(100).U(5).U(0).U(0x55).U(0).U(0).U(0).U(0)));
    CompositeRefreshItem(12);
    EXPECT_EQ(composite.Take(), (std::vector<std::string>{"color 5 85", "color 3 85", "color 6 85",
                                                          "color 2 85", "color 7 85"}));

    // Taken off: the slots show their own items again.
    composite.SetSlotItem(COMPOSITE_SLOT_BODY_COSTUME, 0, 0);
    // The slots' own items were remembered under the pieces, so 5 and 3 return to 0x6000 = 24576
    // and 0x6001 = 24577, while 6 and 2 end empty.
    EXPECT_EQ(composite.Take(),
              (std::vector<std::string>{"remove 7", "remove 5", "set 5 24576 0", "remove 3",
                                        "set 3 24577 0", "remove 6", "remove 2"}));
    for (uint32_t slot : {2u, 3u, 5u, 6u})
        EXPECT_EQ(composite.GetSubstitute(slot), 0u) << slot;
}

TEST_F(CompositeBaseTest, ABodyCostumeRefreshesTheHeadUnlessTheServerTurnsThatOff) {
    // Head 20 under head costume 21 (hat 501 for profession 2); body costume 12 (key part 100).
    Item(20, 0x7000, 5);
    Item(21, 500, 5, 0x21);
    Item(12, 100, 5, 0x77);
    struct Case {
        uint32_t fix;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"set 7 100 119", "set 5 110 119", "set 3 111 119", "set 6 112 119", "set 2 113 119",
             "remove 4", "set 4 501 33"}},
        {0, {"set 7 100 119", "set 5 110 119", "set 3 111 119", "set 6 112 119", "set 2 113 119"}},
    };
    // With the setting at 1 the head slot is removed and set again last, still to hat 501 rather
    // than to head 20; at 0 it is left alone.
    for (const Case& c : cases) {
        ASSERT_TRUE(svckit::Inject(Msg(0x18c).Str(u"CostumeRefreshFix").U(c.fix)));
        TestComposite composite(2);
        composite.SetSlotItem(COMPOSITE_SLOT_HEAD, 20, 0);
        composite.SetSlotItem(COMPOSITE_SLOT_HEAD_COSTUME, 21, 0);
        composite.Take();
        composite.SetSlotItem(COMPOSITE_SLOT_BODY_COSTUME, 12, 0);
        EXPECT_EQ(composite.Take(), c.calls) << c.fix;
    }
}

TEST_F(CompositeBaseTest, AHeadCostumeStandsInForTheHeadAndMonstersIgnoreCostumes) {
    // Head costume set 1: key 500, hat 500 + profession - 1.
    Item(20, 0x7000, 5);
    Item(21, 500, 5, 0x21);
    TestComposite player(3);
    player.SetSlotItem(COMPOSITE_SLOT_HEAD, 20, 0);
    player.SetSlotItem(COMPOSITE_SLOT_HEAD_COSTUME, 21, 0);
    EXPECT_EQ(player.Take(), (std::vector<std::string>{"set 4 28672 0", "set 8 500 33", "remove 4",
                                                       "set 4 502 33"}));

    // Without a profession no piece is chosen: the costume fills its own slot 8 and the head keeps
    // its item.
    TestComposite monster(COMPOSITE_NO_PROFESSION);
    monster.SetSlotItem(COMPOSITE_SLOT_HEAD, 20, 0);
    monster.SetSlotItem(COMPOSITE_SLOT_HEAD_COSTUME, 21, 0);
    EXPECT_EQ(monster.Take(), (std::vector<std::string>{"set 4 28672 0", "set 8 500 33"}));
    EXPECT_EQ(monster.GetSubstitute(COMPOSITE_SLOT_HEAD), 0u);
}

TEST_F(CompositeBaseTest, UnfinishedCompositesStayQueuedAndTheLastOneEmptiesTheCache) {
    Item(1, 0x5000, 5);
    TestComposite* slow = new TestComposite(COMPOSITE_NO_PROFESSION);
    TestComposite* quick = new TestComposite(COMPOSITE_NO_PROFESSION);
    slow->AddRef();
    quick->AddRef();
    slow->updatesLeft = 2;
    slow->SetSlotItem(0, 1, 0);
    quick->SetSlotItem(0, 1, 0);
    EXPECT_EQ(CompositeGetQueuedCount(), 2u);
    CompositeUpdate();
    EXPECT_TRUE(slow->IsQueued());
    EXPECT_FALSE(quick->IsQueued());
    CompositeUpdate();
    EXPECT_EQ(CompositeGetQueuedCount(), 0u);

    // A missing file still gets a cached stand-in texture.
    HGrTexture texture = CompositeCacheGetTexture(0x5100, COMPOSITE_CACHE_FULL, nullptr);
    // The test's handle is closed first, so the entry counted next is held by the cache alone. It
    // outlives quick and goes only when slow, the last composite, is released.
    HandleCloseSafe(texture);
    EXPECT_EQ(CompositeCacheGetCount(), 1u);
    quick->Release();
    EXPECT_EQ(CompositeCacheGetCount(), 1u);
    slow->Release();
    EXPECT_EQ(CompositeCacheGetCount(), 0u);
}

} // namespace
