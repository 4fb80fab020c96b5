/*
 * Drives the character preview against an in-memory composite layer and model engine and checks
 * what it asks of them. The fixture installs the fake call table before each test and puts the
 * defaults back afterwards. The fakes log calls or keep their last arguments in shared globals,
 * while tests steer their answers through other globals such as acceptInPlace and randoms. That
 * state lasts for a whole test, so a test that loops over cases has to restore what it changed
 * itself. Handles from Make stay in a map until closed, and teardown fails the test that leaves
 * one there.
 */
#include "ui/char/uichmodel.h"

#include "game/char/chcliapi.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A composite layer and model engine in memory: handles are numbers, calls are recorded, and
// every handle made or duplicated must be closed exactly once.
namespace fake {

HANDLE H(uintptr_t n) {
    return reinterpret_cast<HANDLE>(n);
}
uintptr_t N(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

std::vector<std::string> calls;
std::map<uintptr_t, int> open; // handle -> references held by the preview
// Starts above the fixed numbers 1 and 2 that Prepare lists, so a made handle never equals one of
// them.
uintptr_t next = 100;
bool acceptInPlace = false;    // the composite takes a new word in place
bool createFails = false;      // no character can be made
bool loaded = true;            // models are loaded
unsigned sequences = 3;        // sequences carrying any id
// Random wraps round at the end of this list, so one value serves any number of draws; the list
// must not be empty, because its size is the divisor.
std::vector<uint32_t> randoms; // the random values handed out, in turn
unsigned randomAt = 0;
std::vector<uint32_t> foundIds; // ids looked for
// ~0u marks that nothing has played since Reset; 0 would not do, as it is an index one test
// expects.
uint32_t played = ~0u, playFlags = 0;
// Both -1 here and 999 for the opacity lie outside what the tests expect, so a call that was never
// made shows up.
float preparedAt = -1, scale = 2.0f, extent = 0;
uint32_t opacity = 999;
std::map<uint32_t, float> heightScales; // height field -> scale reported
std::vector<uint32_t> items;            // composite items {id, colour, extra}
int linkResult = 0;
uintptr_t player = 0;

// Each call takes a new number, so a duplicate is a separate entry from its source and needs a
// close of its own.
HANDLE Make() {
    const uintptr_t n = next++;
    open[n] = 1;
    return H(n);
}
void Reset() {
    calls.clear();
    open.clear();
    next = 100;
    acceptInPlace = createFails = false;
    loaded = true;
    sequences = 3;
    randoms = {0};
    randomAt = 0;
    foundIds.clear();
    played = ~0u;
    playFlags = 0;
    preparedAt = -1;
    scale = 2.0f;
    extent = 0;
    opacity = 999;
    heightScales.clear();
    items.clear();
    linkResult = 0;
    player = 0;
}

// A failure leaves *model unwritten. On success the composite and the model are two entries in
// open, and the preview has to close both.
HComposite CreatePlayer(uint32_t, const Coord3f&, HModel* model) {
    calls.push_back("create");
    if (createFails)
        return nullptr;
    HComposite c = Make();
    *model = Make();
    return c;
}
uint32_t QueryModel(HComposite, uint32_t word, float* s) {
    // The height comes back out of the word's field 5, so a test can give each height its own
    // scale through heightScales; a height without an entry reports 1.
    const uint32_t height = CharCliAppearanceGet(5, word);
    if (s)
        *s = heightScales.count(height) ? heightScales[height] : 1.0f;
    return acceptInPlace;
}
void SetPlayer(HComposite c) {
    player = N(c);
}
void SetItem(HComposite, uint32_t id, uint32_t color, uint32_t extra) {
    items.insert(items.end(), {id, color, extra});
}
void ReleaseTextures(HComposite) {
    calls.push_back("release textures");
}
void EquipSlot(HComposite, HModel, const uint32_t items[UI_CHAR_MODEL_EQUIP_SLOTS], uint32_t slot) {
    calls.push_back("equip " + std::to_string(slot) + " " + std::to_string(items[slot]));
}
HModel ModelCreate(uint32_t) {
    return Make();
}
bool IsLoaded(HModel) {
    return loaded;
}
uint32_t LinkId(HModel) {
    return 7;
}
// The result comes from the test: 0 means attached, and anything else lets it play a refused link.
int Link(HModel, uint32_t, HModel) {
    calls.push_back("link");
    return linkResult;
}
void Unlink(HModel, uint32_t, HModel) {
    calls.push_back("unlink");
}
void SetPosition(HModel, const Coord3f&, const Coord3f&) {
    calls.push_back("position");
}
// Matching sequences start at index 10, so with three of them a random pick lands on 10, 11 or 12,
// which cannot be confused with a bare offset. With none, both outputs are 0.
void FindSequences(HModel, uint32_t id, unsigned* count, unsigned* first) {
    foundIds.push_back(id);
    *count = sequences;
    *first = sequences ? 10 : 0;
}
float Duration(HModel, unsigned) {
    return 2.0f;
}
void Play(HModel, unsigned index, uint32_t flags) {
    played = index;
    playFlags = flags;
}
// The two listed numbers do not come from Make and are not in open, so closing either of them
// directly would fail in Close.
void Prepare(HModel, float seconds, CArray<HGrModel>* list) {
    preparedAt = seconds;
    if (list) {
        list->Add(H(1));
        list->Add(H(2));
    }
}
void SetOpacity(HModel, uint32_t value) {
    opacity = value;
}
// Only positions is written, which lets a test pass null for the directions.
void LinkPoints(HModel, uint32_t, CArray<Coord3f>* positions, CArray<Coord3f>*) {
    positions->Add(Coord3f{1, 2, 3});
}
float GetScale(HModel) {
    return scale;
}
void AddVariant(HModel, uint32_t id) {
    calls.push_back("add variant " + std::to_string(id));
}
void RemoveVariant(HModel, uint32_t id) {
    calls.push_back("remove variant " + std::to_string(id));
}
float Height(unsigned, const HGrModel*) {
    return extent;
}
HANDLE Duplicate(HANDLE) {
    return Make();
}
// The failed assertion returns from this function, so erase is never reached with the end
// iterator. A second close of the same handle ends up here too, since the first removed its entry.
void Close(HANDLE h) {
    auto it = open.find(N(h));
    ASSERT_NE(it, open.end()) << "closing " << N(h) << " that is not open";
    open.erase(it);
}
uint32_t Random() {
    const uint32_t r = randoms[randomAt % randoms.size()];
    ++randomAt;
    return r;
}
// Dye choices run upward from 20 here, so 22 is choice 2 and 14 is below every choice.
uint32_t ColorChoice(uint32_t index) {
    return 20 + index;
}
// The digits of the result tell chapter, profession and type apart: chapter 2, profession 6, type
// 3 gives 2063. Type 2 has no item, yet its companion is still written, so the caller must go by
// the result.
uint32_t Starter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* companion) {
    *companion = 50 + type;
    return type == 2 ? 0 : chapter * 1000 + profession * 10 + type;
}

// Designated initializers have to follow the order of the struct's fields, and a field left out
// would be a null pointer that crashes when called.
constexpr UiCharModelSysProcs procs = {
    .CompositeCreatePlayer = CreatePlayer,
    .CompositeQueryModel = QueryModel,
    .CompositeSetPlayer = SetPlayer,
    .CompositeSetItem = SetItem,
    .CompositeReleaseTextures = ReleaseTextures,
    .EquipSlot = EquipSlot,
    .ModelCreate = ModelCreate,
    .ModelIsLoaded = IsLoaded,
    .ModelGetLinkId = LinkId,
    .ModelLink = Link,
    .ModelUnlink = Unlink,
    .ModelSetPosition = SetPosition,
    .ModelFindSequences = FindSequences,
    .ModelGetSequenceDuration = Duration,
    .ModelPlaySequenceIndex = Play,
    .ModelPrepareRender = Prepare,
    .ModelSetOpacity = SetOpacity,
    .ModelGetLinkPoints = LinkPoints,
    .ModelGetScale = GetScale,
    .ModelAddMaterialVariant = AddVariant,
    .ModelRemoveMaterialVariant = RemoveVariant,
    .ModelsGetHeight = Height,
    .HandleDuplicate = Duplicate,
    .HandleClose = Close,
    .Random = Random,
    .ItemColorGetChoice = ColorChoice,
    .ItemGetStarter = Starter,
};

} // namespace fake

// Gives each test reset fakes and a leak check.
class UiCharModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        UiCharModelSysInstall(&fake::procs);
    }
    // Runs after the test body has destroyed its local previews, so their destructors still close
    // handles through the fake table.
    void TearDown() override {
        UiCharModelSysInstall(nullptr);
        EXPECT_TRUE(fake::open.empty()) << fake::open.size() << " handles left open";
    }
    // Field 3 carries the profession and field 5 the height; a negative height is converted to
    // unsigned before it is packed.
    static uint32_t Word(uint32_t profession, int32_t height) {
        return CharCliAppearanceMake(3, profession) | CharCliAppearanceMake(5, uint32_t(height));
    }
};

// Creation gives one reference and UiCharModelAddRef a second, so the first release must leave the
// handles open and only the second may free them, drop the current preview and take the composite
// from the player.
TEST_F(UiCharModelTest, ReleasingTheLastReferenceFreesEverything) {
    UiCharModel* preview = UiCharModelCreate();
    UiCharModelAddRef(preview);
    preview->SetAppearance(Word(2, 0));
    preview->Link(0x1234);
    preview->Update(0.1f, nullptr);
    preview->MakeCurrent();
    EXPECT_EQ(UiCharModel::GetCurrent(), preview);
    EXPECT_EQ(fake::player, fake::N(preview->GetComposite()));
    UiCharModelRelease(preview);
    EXPECT_FALSE(fake::open.empty());
    UiCharModelRelease(preview);
    EXPECT_EQ(UiCharModel::GetCurrent(), nullptr);
    EXPECT_EQ(fake::player, 0u);
    // Closes are not logged, so this says the linked model was detached after every other logged
    // call.
    EXPECT_EQ(fake::calls.back(), "unlink");
}

TEST_F(UiCharModelTest, AppearanceKeepsTheCompositeWhenItTakesTheWordInPlace) {
    UiCharModel preview;
    preview.SetAppearance(Word(2, 0));
    EXPECT_EQ(fake::playFlags, 0u);
    const HComposite composite = preview.GetComposite();
    const HModel model = preview.GetModel();
    preview.Update(0.25f, nullptr);

    fake::acceptInPlace = true;
    preview.SetAppearance(Word(2, 3));
    EXPECT_EQ(preview.GetComposite(), composite);
    EXPECT_EQ(preview.GetModel(), model);
    EXPECT_EQ(preview.GetAppearance(), Word(2, 3));
    EXPECT_FLOAT_EQ(preview.GetAnimTime(), 0.25f); // not restarted

    // A new profession needs a new composite; the new model continues the animation.
    fake::acceptInPlace = false;
    preview.SetAppearance(Word(4, 3));
    EXPECT_NE(preview.GetComposite(), composite);
    // The first model was played with flags 0; the replacement gets 2.
    EXPECT_EQ(fake::playFlags, 2u);
    EXPECT_EQ(fake::calls.back(), "position");
    // The collected renderer models belonged to the old model, so they go with it and stay gone
    // until the next update.
    EXPECT_EQ(preview.GetCollectedCount(), 0u);
    preview.Update(0, nullptr);
}

// The word is not taken in place here, so the second call makes a new composite. Without the
// handover the player would keep the handle of the replaced one.
TEST_F(UiCharModelTest, CurrentPreviewHandsItsNewCompositeToThePlayer) {
    UiCharModel preview;
    preview.SetAppearance(Word(2, 0));
    preview.MakeCurrent();
    preview.SetAppearance(Word(5, 0));
    EXPECT_EQ(fake::player, fake::N(preview.GetComposite()));
}

// Two draws are made: one for the id, one for the sequence carrying it. In the first case 4 % 3 =
// 1 picks 0xB and 5 % 3 = 2 picks index 10 + 2 = 12. An empty list takes no draw for the id, so
// the single 1 gives 10 + 1 = 11. With no sequence found the index stays 0 and no remainder by
// zero is taken.
TEST_F(UiCharModelTest, RandomSequencesComeFromTheListOrTheFirstIdleId) {
    const struct {
        const char* what;
        std::vector<uint32_t> list;
        unsigned found;
        std::vector<uint32_t> randoms;
        uint32_t id;
        uint32_t index;
    } cases[] = {
        {"picked from the list", {0xA, 0xB, 0xC}, 3, {4, 5}, 0xB, 12},
        {"an empty list falls back", {}, 3, {1}, 0x8985FC38, 11},
        {"no sequence carries the id", {0xA}, 0, {0}, 0xA, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiCharModel preview;
        preview.SetAppearance(Word(2, 0));
        UiCharModelSetSequence(&preview, 3, uint32_t(c.list.size()), c.list.data());
        // Drops the lookups made by SetAppearance, so the count below covers the one call under
        // test.
        fake::foundIds.clear();
        fake::sequences = c.found;
        fake::randoms = c.randoms;
        fake::randomAt = 0;
        preview.PlayRandomSequence(3, 0);
        ASSERT_EQ(fake::foundIds.size(), 1u);
        EXPECT_EQ(fake::foundIds[0], c.id);
        EXPECT_EQ(fake::played, c.index);
        // Reset runs once per test, not per case, so the next preview would otherwise find no
        // sequences when it is set up.
        fake::sequences = 3;
    }
}

// A step of 0.1 s moves the opacity by 0.4: 1.0 becomes 0.6, passed on as 0.6 * 255 = 153, then
// 0.2 as 51. The third step would reach -0.2 and is held at 0, where nothing is collected any
// more.
TEST_F(UiCharModelTest, FadesAtFourPerSecondAndStopsCollectingWhenGone) {
    UiCharModel preview;
    preview.SetAppearance(Word(2, 0));
    preview.m_targetOpacity = 0.0f;
    CArray<HGrModel> out;
    const struct {
        float elapsed, opacity;
        uint32_t value;
        unsigned collected;
    } steps[] = {
        {0.1f, 0.6f, 153, 2},
        {0.1f, 0.2f, 51, 2},
        {0.1f, 0.0f, 0, 0}, // not past the target
        {0.1f, 0.0f, 0, 0},
    };
    for (const auto& s : steps) {
        out.Clear();
        preview.Update(s.elapsed, &out);
        EXPECT_NEAR(preview.GetOpacity(), s.opacity, 1e-5);
        EXPECT_EQ(fake::opacity, s.value);
        EXPECT_EQ(out.Count(), s.collected);
        EXPECT_EQ(preview.GetCollectedCount(), s.collected);
    }
    // Time runs on while the preview is invisible: four steps of 0.1 s.
    EXPECT_NEAR(preview.GetAnimTime(), 0.4f, 1e-5);
    preview.m_targetOpacity = 1.0f;
    preview.Update(1.0f, &out);
    EXPECT_EQ(fake::opacity, 255u);
}

// 149 leaves 49, and 49 % of 2 s is 0.98 s. The 0.5 s passed to that same update is not added; the
// next update adds its own and reaches 1.48 s.
TEST_F(UiCharModelTest, InvalidateStartsWithinTheFirstHalfOfTheSequence) {
    UiCharModel preview;
    preview.SetAppearance(Word(2, 0)); // duration 2 s
    fake::randoms = {149};             // 49 % of the sequence
    fake::randomAt = 0;
    UiCharModelInvalidate(&preview);
    preview.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(fake::preparedAt, 0.98f);
    preview.Update(0.5f, nullptr);
    EXPECT_FLOAT_EQ(fake::preparedAt, 1.48f);
}

TEST_F(UiCharModelTest, HeightRangeScalesTheExtremesByTheDrawnHeight) {
    UiCharModel preview;
    float height = -1;
    EXPECT_EQ(preview.GetHeightRange(&height).x, 0.0f); // nothing made yet
    EXPECT_EQ(height, 0.0f);
    preview.SetAppearance(Word(2, 2));
    EXPECT_EQ(preview.GetHeightRange(&height).y, 0.0f); // nothing drawn yet
    // Collects the renderer models; before that there is nothing whose height could be measured.
    preview.Update(0, nullptr);
    fake::heightScales = {{8, 0.5f}, {7, 1.5f}}; // -8 is 8 in four bits
    fake::extent = 100.0f;
    fake::scale = 2.0f;
    const Coord2f range = preview.GetHeightRange(&height);
    // The drawn height of 100 belongs to scale 2, so the shortest setting gives 100 * 0.5 / 2 = 25
    // and the tallest 100 * 1.5 / 2 = 75.
    EXPECT_FLOAT_EQ(range.x, 25.0f);
    EXPECT_FLOAT_EQ(range.y, 75.0f);
    EXPECT_FLOAT_EQ(height, 100.0f);
    fake::scale = 0.0f; // a model without scale measures nothing rather than infinity
    EXPECT_EQ(preview.GetHeightRange(&height).y, 0.0f);
}

TEST_F(UiCharModelTest, StarterItemsUseADyeChoice) {
    const struct { uint32_t color, expected; } cases[] = {{22, 22}, {14, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        UiCharModel preview;
        preview.SetAppearance(Word(6, 0));
        fake::items.clear();
        fake::randoms = {11};
        fake::randomAt = 0;
        UiCharModelEquipDefaultSet(&preview, 2, c.color);
        // Triples of item, colour and companion for chapter 2 and profession 6. Type 2 has no item
        // and so adds no triple, though its companion was filled in. Colour 14 is no choice, and
        // the random 11 then selects 23.
        const std::vector<uint32_t> expected = {2060, c.expected, 50,         2061, c.expected,
                                                51,   2063,       c.expected, 53};
        EXPECT_EQ(fake::items, expected);
    }
}

TEST_F(UiCharModelTest, LinkAndHighlightAndItems) {
    UiCharModel preview;
    preview.SetAppearance(Word(2, 0));
    fake::linkResult = 3; // no link point: not attached, and released
    preview.Link(0x10);
    EXPECT_FALSE(preview.HasLinked());
    // A model that is not loaded is not attached either, and the teardown check requires its
    // handle to be closed.
    fake::loaded = false;
    preview.Link(0x10);
    EXPECT_FALSE(preview.HasLinked());
    fake::loaded = true;
    fake::linkResult = 0;
    UiCharModelLink(&preview, 0x11);
    EXPECT_TRUE(preview.HasLinked());
    // The model made for the refused link must be closed as well, or teardown finds it open.
    UiCharModelLink(&preview, 0x12); // a second one is not attached
    preview.m_highlight = true;
    UiCharModelApplyVariant(&preview);
    EXPECT_EQ(fake::calls.back(), "add variant 4");
    preview.m_highlight = false;
    UiCharModelApplyVariant(&preview);
    EXPECT_EQ(fake::calls.back(), "remove variant 4");
    UiCharModelSetItem(&preview, 555, 3);
    EXPECT_EQ(fake::calls.back(), "equip 3 555");
    UiCharModelSetItem(&preview, 555, 9); // past the slots: ignored
    EXPECT_EQ(fake::calls.back(), "equip 3 555");
    CArray<Coord3f> positions;
    UiCharModelGetLinkPoints(&preview, 36543, &positions, nullptr);
    EXPECT_EQ(positions.Count(), 1u);
    UiCharModelClearItems(&preview);
    EXPECT_EQ(fake::calls.back(), "release textures");
}

// Character files that make no character leave an empty preview that every call accepts.
TEST_F(UiCharModelTest, PreviewWithoutACharacterDoesNothing) {
    UiCharModel* preview = UiCharModelCreate();
    preview->SetAppearance(Word(2, 0));
    // The preview already has a character, so this is a failed replacement: the old composite and
    // model must go, and the player must not keep the old composite.
    fake::createFails = true;
    preview->MakeCurrent();
    UiCharModelSetAppearance(preview, Word(5, 0));
    EXPECT_EQ(preview->GetComposite(), nullptr);
    EXPECT_EQ(preview->GetModel(), nullptr);
    EXPECT_EQ(fake::player, 0u);
    CArray<HGrModel> out;
    UiCharModelAdvance(preview, 0.1f, &out);
    UiCharModelSetItem(preview, 1, 0);
    UiCharModelApplyComposite(preview, 1, 2, 3);
    UiCharModelLink(preview, 4);
    UiCharModelClearItems(preview);
    UiCharModelEquipDefaultSet(preview, 1, 14);
    // Starting at -1 shows whether each output was really written.
    float h = -1, r1 = -1, r2 = -1;
    UiCharModelMeasure(preview, &h, &r1, &r2);
    EXPECT_EQ(h + r1 + r2, 0.0f);
    // Without a model the scale is 1, not 0.
    EXPECT_EQ(UiCharModelGetScale(preview), 1.0f);
    EXPECT_EQ(out.Count(), 0u);
    UiCharModelRelease(preview);
    UiCharModelMeasure(nullptr, &h, &r1, &r2);
    EXPECT_EQ(h + r1 + r2, 0.0f);
}

} // namespace
