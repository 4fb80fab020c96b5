/*
 * Exercises the composite entry points end to end against a small catalogue that each test writes
 * in memory. A test adds its records to the fixture's writer, loads the built bytes and only then
 * makes calls, since a record added after the load is not in the parsed data. Results are checked
 * through return values, through the captured log lines and through the count of live composites.
 * The fixture compares that count at the end with the one from the start, so a reference that a
 * test forgets to let go shows up as a failure.
 */
#include "composite/compapi.h"

#include "model/mdlmodel.h"
#include "game/char/chcliapi.h"
#include "composite/composite_test_util.h"
#include "composite/data/compdata.h"
#include "game/item/itcli.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"
#include "tests/svc/svc_kit.h"

#include <string>
#include <vector>

namespace compapi_test {

using namespace comptest;
using svckit::Msg;

// Shared by the appearance words, the body and the item records, so that a player made from Word()
// finds its parts. The catalogue test uses 2 as the profession that must not match.
constexpr uint32_t PROFESSION = 1;

// Sets only profession and sex. Race stays 0, which is the race Body() writes for.
uint32_t Word(uint32_t sex) {
    return CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, PROFESSION) |
           CharCliAppearanceMake(COMPOSITE_APPEARANCE_SEX, sex);
}

// Copied into a vector so that one comparison checks both the contents and their order.
std::vector<uint32_t> Files(const CArray<uint32_t>& files) {
    return std::vector<uint32_t>(files.begin(), files.end());
}

class CompositeApiTest : public svckit::SvcTest {
  protected:
    // The error list is emptied before the handler goes in, and the live count is taken before a
    // test can create anything. The empty record gives even a test that adds none of its own a
    // catalogue to load.
    void SetUp() override {
        SvcTest::SetUp();
        const consttest::Bytes constants = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(constants.data(), uint32_t(constants.size())));
        s_errors.clear();
        ASSERT_TRUE(LogAddHandler(CaptureErrors));
        m_count = CompositeGetCount();
        m_writer.Record(0, 0, 0, {});
    }
    // The controlled player is let go and an update pass run before the count is compared, because
    // that player's reference would otherwise keep a composite alive. The catalogue and the
    // constants are unloaded only after that.
    void TearDown() override {
        LogRemoveHandler(CaptureErrors);
        CompositeTerm();
        CompositeUpdate();
        EXPECT_EQ(CompositeGetCount(), m_count);
        CompositeDataUnload();
        ConstUnload();
        SvcTest::TearDown();
    }
    // A body of both sexes for race 0 and the profession; the skeleton's files are given.
    void Body(std::map<uint32_t, uint32_t> skeleton = {{0, 1101}, {5, 1102}}) {
        // Key 0 is the skeleton for sex 0 and key 5 the one for sex 1. The default covers both,
        // and a test can pass just one to make the other sex fail.
        WriteBody(&m_writer, PROFESSION, std::move(skeleton));
    }
    // Call it after the last Record(). A failed assertion leaves only this helper, so the test
    // body would still go on.
    void Load() {
        const Bytes data = m_writer.Build();
        ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
    }
    // The item arrives as a service message, so the lookup runs on data stored the ordinary way.
    // The flags are the eighth of the nine fields; the ones a test does not need are 0.
    static void Item(uint32_t id, uint32_t fileId, uint32_t flags) {
        ASSERT_TRUE(
            svckit::Inject(Msg(0x162).U(id).U(fileId).U(0).U(0).U(0).U(0).U(0).U(flags).U(0)));
        ASSERT_NE(ItemCliGetData(id), nullptr);
    }

    CompDataWriter m_writer{1};
    // Composites alive before the test. Checks are written relative to it, such as m_count + 1 for
    // one live composite.
    uint32_t m_count = 0;
};

TEST_F(CompositeApiTest, CatalogueQueriesAnswerForEveryKindOfId) {
    const uint32_t chest = m_writer.Record(15, PROFESSION, 0, {{0, 1600}});
    const uint32_t torso = m_writer.Record(3, PROFESSION, 0, {{0, 1601}});
    const uint32_t broken = m_writer.Record(0, 0, 0, {});
    Load();
    // A record of type 0 answers 0, while id 0 and an id beyond the catalogue answer 20, so an
    // existing record can be told from none at all.
    struct Case {
        uint32_t id, type;
        bool item;
    } cases[] = {{0, 20, false},
                 {chest, 15, true},
                 {torso, 3, false},
                 {broken, 0, false},
                 {60000, 20, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CompositeGetType(c.id), c.type) << c.id;
        EXPECT_EQ(CompositeIsItemComposite(c.id), c.item) << c.id;
    }
    EXPECT_TRUE(CompositeIsOfTypeAndProfession(chest, PROFESSION, 15));
    EXPECT_FALSE(CompositeIsOfTypeAndProfession(chest, 2, 15));
    EXPECT_FALSE(CompositeIsOfTypeAndProfession(chest, PROFESSION, 3));
    // Zeros throughout must not match: id 0 has type 20, not 0.
    EXPECT_FALSE(CompositeIsOfTypeAndProfession(0, 0, 0));
}

TEST_F(CompositeApiTest, WithoutAComposite) {
    Load();
    // Calls on the controlled player do nothing while there is none.
    CompositeSetItem(nullptr, 5, 0, 0);
    CompositeReleaseTextures(nullptr);
    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    // Filled with a non-zero pattern first, so the zeros checked below can only come from the
    // call.
    std::fill(std::begin(summary), std::end(summary), 0xAAu);
    EXPECT_EQ(CompositeGetSummary(nullptr, summary), 0u);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(summary), std::end(summary)),
              std::vector<uint32_t>(COMPOSITE_SUMMARY_WORDS, 0));
    float scale = 7;
    // 0 tells the caller to create a new composite, which is also the answer when there is none to
    // change.
    EXPECT_EQ(CompositeSetAppearance(nullptr, Word(0), &scale), 0u);
    // Null handles answer nothing.
    EXPECT_EQ(CompositeGetModel(nullptr), nullptr);
    EXPECT_EQ(CompositeGetSlotItemId(nullptr, 0), 0u);
    EXPECT_EQ(CompositeGetItemClassFlags(nullptr, 0), 0u);
    EXPECT_EQ(CompositeGetSlotLinkModel(nullptr, 0), nullptr);
    // Nothing to build from: no handle.
    HModel model = nullptr;
    // No body was written, so there is nothing to assemble. The unchanged count below shows that
    // the failed attempt leaves no composite behind.
    EXPECT_EQ(CompositeCreatePlayer(0, 0, Word(0), {0, 0, 0}, &model, nullptr), nullptr);
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(CompositeGetCount(), m_count);
}

TEST_F(CompositeApiTest, HandlesAndTheControlledPlayerKeepTheCompositeAlive) {
    Body();
    Load();
    HModel model = nullptr;
    float scale = 0;
    HComposite handle = CompositeCreatePlayer(0, 0, Word(0), {0, 0, 0}, &model, &scale);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(handle->typeName, "HCompositePlayer");
    EXPECT_EQ(handle->accessKey, HANDLE_KEY('c', 'o', 'm', 'p'));
    // This is a separate handle to the same model, so both are closed, each once.
    HModel again = CompositeGetModel(handle);
    EXPECT_EQ(ModelGet(again), ModelGet(model));
    HandleClose(again);
    HandleClose(model);

    // A second handle, then the controlled player: each holds the composite.
    HComposite second = HandleDuplicate(handle);
    // The duplicate now holds the composite alone, hence a count of one more than at the start.
    HandleClose(handle);
    EXPECT_EQ(CompositeGetCount(), m_count + 1);
    // The controlled player takes a reference of its own. Once the second handle is closed it is
    // the only holder, and the null calls below reach the composite through it.
    CompositeSetPlayer(second);
    HandleClose(second);
    EXPECT_EQ(CompositeGetCount(), m_count + 1);

    uint32_t summary[COMPOSITE_SUMMARY_WORDS] = {};
    EXPECT_EQ(CompositeGetSummary(nullptr, summary), 1u);
    EXPECT_EQ(summary[0], Word(0));
    EXPECT_EQ(CompositeSetAppearance(nullptr, Word(0), &scale), 1u);
    EXPECT_EQ(CompositeSetAppearance(nullptr, Word(1), &scale), 0u); // another sex
    CompositeSetPlayer(nullptr);
    CompositeUpdate();
    EXPECT_EQ(CompositeGetCount(), m_count);
    EXPECT_EQ(CompositeGetSummary(nullptr, summary), 0u);

    // The end lets go of the controlled player.
    handle = CompositeCreatePlayer(0, 0, Word(0), {0, 0, 0}, nullptr, nullptr);
    CompositeSetPlayer(handle);
    HandleClose(handle);
    // The handle is already closed, so the count can drop back only if this call releases the
    // controlled player's reference.
    CompositeTerm();
    CompositeUpdate();
    EXPECT_EQ(CompositeGetCount(), m_count);
}

TEST_F(CompositeApiTest, BadSlotsAndTeamColoursAreRefusedWithALogLine) {
    Body();
    Load();
    HComposite handle = CompositeCreatePlayer(0, 0, Word(0), {0, 0, 0}, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    // Whatever creation logged is dropped, so that the total below counts the refused calls alone.
    s_errors.clear();
    // Slots run from 0 to 8, so COMPOSITE_EQUIP_SLOTS, which is 9, is the first bad one. The four
    // slot calls and the team colour call log one line each, which makes five.
    CompositeSetSlotItem(handle, COMPOSITE_EQUIP_SLOTS, 1, 0);
    EXPECT_EQ(CompositeGetSlotItemId(handle, COMPOSITE_EQUIP_SLOTS), 0u);
    EXPECT_EQ(CompositeGetSlotLinkModel(handle, 200), nullptr);
    EXPECT_EQ(CompositeGetItemClassFlags(handle, 9), 0u);
    CompositeSetTeamColor(handle, 0);
    EXPECT_EQ(s_errors.size(), 5u);
    EXPECT_TRUE(Logged("CompositeSetTeamColor(): team colour 0"));
    HandleClose(handle);
}

// A file of kind 10 wins for either sex: 1710 is chosen over 1700. Without one, kind 0 serves sex
// 0 and kind 5 serves sex 1, and this query does not fall back from one sex to the other.
TEST_F(CompositeApiTest, ItemGeometryFollowsTheModelFileThenThePlayersSex) {
    Body();
    const uint32_t standalone = m_writer.Record(15, PROFESSION, 0, {{0, 1700}, {10, 1710}});
    const uint32_t both = m_writer.Record(15, PROFESSION, 0, {{0, 1701}, {5, 1702}});
    const uint32_t sex1 = m_writer.Record(15, PROFESSION, 0, {{5, 1703}});
    const uint32_t torso = m_writer.Record(3, PROFESSION, 0, {{0, 1704}});
    Load();
    // Created directly rather than through a handle, so the test owns this reference and must
    // release it before the fixture counts composites.
    CICompositePlayer* woman =
        CICompositePlayer::Create(0, 0, Word(1), {0, 0, 0}, nullptr, nullptr);
    ASSERT_NE(woman, nullptr);
    struct Case {
        uint32_t id;
        bool sex1;
        uint32_t file;
        const char* logged;
    } cases[] = {
        {standalone, false, 1710, nullptr},   {standalone, true, 1710, nullptr},
        {both, false, 1701, nullptr},         {both, true, 1702, nullptr},
        {sex1, true, 1703, nullptr},          {sex1, false, 0, "does not have a geometry file."},
        {torso, false, 0, "is not an item."}, {0, false, 0, "is not an item."},
    };
    for (const Case& c : cases) {
        s_errors.clear();
        EXPECT_EQ(CompositeGetCompositeGeometry(c.id, c.sex1 ? woman : nullptr), c.file) << c.id;
        EXPECT_EQ(c.logged ? Logged(c.logged) : bool(CompositeQuiet()), true) << c.id;
    }
    // The controlled player's sex decides.
    EXPECT_EQ(CompositeGetItemGeometry(both), 1701u);
    HComposite handle = CompositeCreatePlayer(0, 0, Word(1), {0, 0, 0}, nullptr, nullptr);
    CompositeSetPlayer(handle);
    HandleClose(handle);
    EXPECT_EQ(CompositeGetItemGeometry(both), 1702u);
    woman->Release();
}

TEST_F(CompositeApiTest, ItemModelsFallBackToTheOtherSexThenToAPlaceholder) {
    // Only a sex-1 skeleton: items without a sex-1 geometry find no skeleton.
    Body({{5, 1102}});
    // The four item records fail or succeed at different steps: geometry for sex 1 only, geometry
    // for sex 0 whose skeleton is absent, a texture but no geometry, and a kind 10 file that needs
    // no skeleton.
    const uint32_t sex1 = m_writer.Record(15, PROFESSION, 0, {{5, 1703}});
    const uint32_t sex0 = m_writer.Record(15, PROFESSION, 0, {{0, 1701}});
    const uint32_t none = m_writer.Record(15, PROFESSION, 0, {{1, 1705}});
    const uint32_t standalone = m_writer.Record(15, PROFESSION, 0, {{10, 1710}});
    const uint32_t torso = m_writer.Record(3, PROFESSION, 0, {{0, 1704}});
    Load();
    // A model together with a log line means the placeholder was returned. Null is expected only
    // where the item itself is not a composite item.
    struct Case {
        uint32_t fileId, flags;
        bool model;
        const char* logged;
    } cases[] = {
        {sex1, ITEM_FLAG_COMPOSITE, true, nullptr}, // built for sex 1 for a sex-0 player
        {sex0, ITEM_FLAG_COMPOSITE, true, "Failed to find skeleton for composite item"},
        {none, ITEM_FLAG_COMPOSITE, true, "No geometry defined for composite id"},
        {standalone, ITEM_FLAG_COMPOSITE, true, nullptr},
        {torso, ITEM_FLAG_COMPOSITE, true, "is not an item."},
        {0x5000, 0, false, "is not a known composite item"},
    };
    uint32_t itemId = 0;
    for (const Case& c : cases) {
        // Each case gets a new item id, so no case reads data left by an earlier one.
        Item(++itemId, c.fileId, c.flags);
        s_errors.clear();
        HModel model = CompositeCreateItemModel(itemId, {1, 2, 3});
        EXPECT_EQ(model != nullptr, c.model) << c.fileId;
        EXPECT_EQ(c.logged ? Logged(c.logged) : bool(CompositeQuiet()), true) << c.fileId;
        // The last case yields null, hence the closing call that accepts it.
        HandleCloseSafe(model);
    }
    s_errors.clear();
    EXPECT_EQ(CompositeCreateItemModel(0, {0, 0, 0}), nullptr);
    EXPECT_TRUE(Logged("item 0 is not a known composite item"));
    // The cases used ids 1 to 6, so 999 was never delivered and is unknown.
    EXPECT_EQ(CompositeCreateItemModel(999, {0, 0, 0}), nullptr);
    EXPECT_TRUE(Logged("item 999 is not a known composite item"));
}

TEST_F(CompositeApiTest, DownloadListsLeaveOutDevelopmentRecordsAndUseCompanionFiles) {
    const uint32_t item = m_writer.Record(15, PROFESSION, 0, {{0, 100}, {1, 200}, {10, 300}});
    const uint32_t dev =
        m_writer.Record(15, PROFESSION, COMPOSITE_BIT_DEVELOPMENT, {{0, 400}, {2, 500}});
    const uint32_t torso = m_writer.Record(3, PROFESSION, 0, {{5, 600}, {6, 700}});
    Load();
    CArray<uint32_t> files;
    const uint32_t ids[] = {item, dev, torso, 60000};
    CompositeGetManifestFiles(4, ids, &files);
    // File ids come out as recorded, in the order of the ids passed. The torso's files are listed
    // although it is not an item composite; the development record and id 60000 add nothing.
    EXPECT_EQ(Files(files), std::vector<uint32_t>({100, 200, 300, 600, 700}));
    files.Clear();
    CompositeGetManifestFiles(0, nullptr, &files);
    EXPECT_EQ(files.Count(), 0u);
    // Kinds 1..4 and 6..9 are textures with a half-size companion at id + 1.
    CompositeGetDataFiles(&files);
    // Kind 1 turns 200 into 201 and kind 6 turns 700 into 701, while kinds 0, 5 and 10 keep their
    // ids. The development record is left out here too.
    EXPECT_EQ(Files(files), std::vector<uint32_t>({100, 201, 300, 600, 701}));
}

} // namespace compapi_test
