/*
 * Checks the frame API by swapping the parts below it for recorders and reading back what they
 * recorded. The fixture runs the shared frame setup, then puts the fakes into the seam table and
 * the renderer table. API calls and hand-made event headers then leave models, layer puts and call
 * names in file-level lists, which the tests compare with expected values. Those lists are globals
 * because the seams and the message hook are plain function pointers, so the lambdas stored there
 * cannot capture. Lists that the fixture does not empty are cleared by the tests that use them.
 */
#include "event/frame/frameapi.h"

#include "base/rtl/array.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameinput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace frametest;

namespace {

// Recording stand-ins for the model and content parts: models are counted objects, a layer
// keeps what it is given.
struct FakeModel {
    // Starts at 1 for the creator. AddRef and Release only change this number and do not free the
    // object, so a test can still read the count after the API has released its own reference.
    int refs;
    Rect2f rect;
    HANDLE material;
    uint32_t color;
    std::string art;
    bool grid;
    // Holds a copy of the insets only when grid is true; a plain art part arrives with a null
    // insets pointer and leaves this at zero.
    Rect2f insets;
    Coord2u pos, size;
    uint32_t texOp, texFlags;
};
// Owns each fake that NewModel makes. TearDown frees them from here, whatever their reference
// counts say.
std::vector<FakeModel*> s_models;
// One call of the content seam, not the present content of a layer: two puts to the same layer
// give two records. The model pointers are borrowed from s_models.
struct LayerPut {
    uint32_t frame;
    unsigned layer;
    std::vector<FakeModel*> models;
};
std::vector<LayerPut> s_puts;

// Stands for the creation of a real model, so the one reference it starts with belongs to whoever
// asked for the model and must be handed on or released by them.
FakeModel* NewModel() {
    auto* m =
        new FakeModel{1, {0, 0, 0, 0}, nullptr, 0, "", false, {0, 0, 0, 0}, {0, 0}, {0, 0}, 0, 0};
    s_models.push_back(m);
    return m;
}
// The texture size and origin are dropped, so the tests using this fake can't see them. TextBuild
// and some tests also call it directly to get a counted model.
FrameModel* Quad(const Rect2f& rect, HANDLE material, Coord2f, Coord2f, uint32_t color) {
    FakeModel* m = NewModel();
    m->rect = rect;
    m->material = material;
    m->color = color;
    return reinterpret_cast<FrameModel*>(m);
}
// The first unnamed size is the dimensions of the whole art, which are not kept; pos and size are
// the part to draw. Null insets mean a plain part, other insets mean the 3 x 3 grid.
FrameModel* Art(const Rect2f& rect, const char16_t* file, Coord2u, Coord2u pos, Coord2u size,
                uint32_t texOp, uint32_t texFlags, const Rect2f* insets) {
    FakeModel* m = NewModel();
    m->rect = rect;
    m->pos = pos;
    m->size = size;
    m->texOp = texOp;
    m->texFlags = texFlags;
    // Narrowing each unit to char keeps the name readable in a std::string comparison; it is exact
    // only for ASCII names such as those used here.
    for (; *file; ++file)
        m->art += char(*file);
    m->grid = insets != nullptr;
    if (insets)
        m->insets = *insets;
    return reinterpret_cast<FrameModel*>(m);
}
// Undoes the cast made in Quad and Art. It is valid only for models that came from those two; the
// bare addresses used elsewhere as start values must not be passed in.
FakeModel* Of(FrameModel* model) {
    return reinterpret_cast<FakeModel*>(model);
}
void AddRef(FrameModel* model) {
    ++Of(model)->refs;
}
void Release(FrameModel* model) {
    --Of(model)->refs;
}
// Takes one reference for the layer on each model, as the tests on reference counts expect of a
// layer. With a count of 0 the array is not read, so it may be null, and an empty put is still
// recorded.
void AddModels(Frame* frame, unsigned layer, unsigned count, FrameModel* const* models) {
    LayerPut put{IFrameGetId(frame), layer, {}};
    for (unsigned i = 0; i < count; ++i) {
        AddRef(models[i]);
        put.models.push_back(Of(models[i]));
    }
    s_puts.push_back(put);
}
// The colour given to the latest text build. It is kept apart because the fake stores the
// character, not this colour, in the model's own colour field.
uint32_t s_textColor;
// Builds one model per character and claims 7 units of width for each and 12 of height, so "abcd"
// covers 28 x 12 and an empty text covers 0 x 0. A null models list is accepted and only measures.
// The extent is written without a check, so the API has to supply one even when its own caller
// gave none.
bool TextBuild(uint32_t, const char16_t* text, const Rect2f& rect, uint32_t, uint32_t color,
               CArray<FrameModel*>* models, Rect2f* extent) {
    s_textColor = color;
    unsigned n = 0;
    for (; text[n]; ++n) {
        if (models)
            models->Add(Quad(rect, nullptr, {0, 0}, {0, 0}, text[n]));
    }
    *extent = Rect2f{0, 0, 7.0f * float(n), n ? 12.0f : 0.0f};
    return true;
}

// Names of seam calls in the order they arrived, so one comparison checks arguments, order and the
// absence of extra calls.
std::vector<std::string> s_calls;
void Called(const std::string& what) {
    s_calls.push_back(what);
}

class FrameApiTest : public FrameTest {
  protected:
    void SetUp() override {
        // The shared setup goes first, so that the fakes below are laid over what it leaves in the
        // tables.
        FrameTest::SetUp();
        FrameSeams& seams = FrameSeamsGet();
        seams.modelQuad = Quad;
        seams.modelArt = Art;
        // Reference counting goes through the renderer table, while making models goes through the
        // seams; both must be replaced together, or the renderer's functions would be handed fake
        // pointers.
        frametest::TestRenderer().modelAddRef = AddRef;
        frametest::TestRenderer().modelRelease = Release;
        seams.contentAddModels = AddModels;
        seams.textBuild = TextBuild;
        s_puts.clear();
        s_calls.clear();
    }
    // The pointers in s_puts dangle once the fakes are deleted here; the next SetUp empties that
    // list before a test can read it.
    void TearDown() override {
        for (FakeModel* m : s_models)
            delete m;
        s_models.clear();
        FrameTest::TearDown();
    }
    // Each call uses a new code, counting from 1. ProcP is the procedure whose messages the tests
    // read from s_log and answer through s_hook.
    uint32_t Make(uint32_t styles = 0) {
        return FrameCreate(0, styles, ++m_code, ProcP, nullptr, nullptr);
    }
    // The messages of one id in the log, without the lifecycle traffic.
    std::vector<std::string> Only(uint32_t msg) {
        std::vector<std::string> out;
        // The spaces on both sides make the match cover a whole number: a search for 5 does not
        // pick up a line with 55.
        const std::string key = " " + std::to_string(msg) + " ";
        for (const std::string& line : s_log) {
            if (line.find(key) != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    static EventHdr Hdr(uint32_t id, uint32_t bytes, void* result = nullptr) {
        // Static because the header returned below carries its address out of this function. The
        // flag is shared by the headers made here and is not reset between them.
        static int stop;
        return EventHdr{EVENT_MODE_SOURCE, id, bytes, &stop, result};
    }
    // Plays one update event, whose payload is a single 32-bit count of milliseconds. The handler
    // checks the size, so the 4 in the header has to match.
    static void Update(uint32_t ms) {
        const EventHdr hdr = Hdr(EVENT_UPDATE, 4);
        FrameOnUpdate(&hdr, &ms);
    }
    // The result record must not be null, since the render handler asserts on it; the elapsed time
    // comes from the latest Update and not from this event's data.
    void Render() {
        const EventHdr hdr = Hdr(EVENT_RENDER, 4, m_renderResult);
        FrameOnRender(&hdr, nullptr);
    }
    // The payload is two words, width then height. A zero in either one stands for a window
    // without a valid size in the render tests.
    static void WindowSize(uint32_t w, uint32_t h) {
        const uint32_t size[2] = {w, h};
        const EventHdr hdr = Hdr(EVENT_WINDOW_SIZE, 8);
        FrameOnWindowSize(&hdr, size);
    }
    uint32_t m_code = 0;
    uint32_t m_renderResult[2] = {0, 0};
};

// ---------------------------------------------------------------------------------------
// Frame state.

TEST_F(FrameApiTest, ShowAndEnableSendOnlyOnChange) {
    const uint32_t id = Make();
    struct Step {
        int (*call)(uint32_t, bool);
        bool arg;
        int result;
        uint32_t msg;
        int sent; // -1 none, else param1
        bool shown, enabled;
    };
    // Answers 10 for param1 0 and 11 for param1 1. These differ from the 0 and 1 the API returns
    // by itself when nothing changes, so the result shows whether the message was sent and with
    // which value.
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        return (hdr->msgId == FRAME_MSG_SHOW || hdr->msgId == FRAME_MSG_ENABLE)
                   ? 10 + int(reinterpret_cast<uintptr_t>(p1))
                   : 0;
    };
    // The rows are one sequence on one frame, each starting from the state the row before left, so
    // their order matters. A call that changes nothing returns the current state: showing a shown
    // frame gives 1, hiding a hidden one gives 0.
    const Step steps[] = {
        {FrameShow, true, 1, FRAME_MSG_SHOW, -1, true, true},
        {FrameShow, false, 10, FRAME_MSG_SHOW, 0, false, true},
        {FrameShow, false, 0, FRAME_MSG_SHOW, -1, false, true},
        {FrameShow, true, 11, FRAME_MSG_SHOW, 1, true, true},
        {FrameEnable, true, 1, FRAME_MSG_ENABLE, -1, true, true},
        {FrameEnable, false, 10, FRAME_MSG_ENABLE, 0, true, false},
        {FrameEnable, false, 0, FRAME_MSG_ENABLE, -1, true, false},
        {FrameEnable, true, 11, FRAME_MSG_ENABLE, 1, true, true},
    };
    for (const Step& step : steps) {
        s_log.clear();
        EXPECT_EQ(step.call(id, step.arg), step.result);
        const auto sent = Only(step.msg);
        if (step.sent < 0)
            EXPECT_TRUE(sent.empty());
        else
            EXPECT_EQ(sent, std::vector<std::string>{Msg('P', step.msg, id)});
        EXPECT_EQ(FrameIsShown(id), step.shown);
        EXPECT_EQ(FrameIsEnabled(id), step.enabled);
        // Visibility follows the shown state alone here; the rows that disable the frame leave it
        // visible.
        EXPECT_EQ(FrameIsVisible(id), step.shown);
    }
}

TEST_F(FrameApiTest, StateSwitchesSetAndClearTheirBits) {
    const uint32_t id = Make();
    EXPECT_TRUE(FrameGetState(id) & FRAME_STATE_HIDE_WITH_UI); // set on every new frame
    struct Case {
        void (*call)(uint32_t, bool);
        uint32_t bit;
        bool onSets;
    };
    // The render-message switch is the inverted one: its bit means "no messages", so enabling
    // clears it, while the other two calls set their bit when given true.
    const Case cases[] = {
        {FrameEnableRenderMsg, FRAME_STATE_NO_RENDER_MSG, false},
        {FrameSetOwnOpacity, FRAME_STATE_OWN_OPACITY, true},
        {FrameSetHideWithUi, FRAME_STATE_HIDE_WITH_UI, true},
    };
    for (const Case& c : cases) {
        c.call(id, true);
        EXPECT_EQ((FrameGetState(id) & c.bit) != 0, c.onSets);
        c.call(id, false);
        EXPECT_EQ((FrameGetState(id) & c.bit) != 0, !c.onSets);
    }
    EXPECT_FALSE(FrameHasFocus(id));
    EXPECT_FALSE(FrameIsMouseOver(id));
    EXPECT_FALSE(FrameIsDestroying(id));
}

TEST_F(FrameApiTest, HidingAFrameThatDestroysItselfOnShowReturnsSafely) {
    const uint32_t id = Make();
    // The frame is destroyed while FrameShow is still sending it the message, so FrameShow must
    // not touch the frame again after the send. The return value is left unchecked; getting back
    // with the id invalid is the point.
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_SHOW)
            FrameDestroy(hdr->frameId);
        return 0;
    };
    FrameShow(id, false);
    EXPECT_FALSE(FrameIsValid(id));
}

// Uses no fixture, so it sets up the seams, device and frame system by hand and takes them down
// itself. Googletest runs suites whose names end in DeathTest before the others.
TEST(FrameApiDeathTest, FrameIdsAreChecked) {
    FrameSeamsResetHost();
    HANDLE device =
        HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
    FrameInit(device);
    using Call = void (*)(uint32_t);
    const Call calls[] = {
        [](uint32_t id) { FrameShow(id, true); },
        [](uint32_t id) { FrameIsShown(id); },
        [](uint32_t id) { FrameEnable(id, true); },
        [](uint32_t id) { FrameHasFocus(id); },
        [](uint32_t id) { FrameSetHideWithUi(id, true); },
        [](uint32_t id) { FrameInvalidateContent(id); },
        [](uint32_t id) { FrameSetTextStyle(id, 0); },
        [](uint32_t id) { FrameSetTitle(id, u"x"); },
        [](uint32_t id) { FrameClearTooltip(id); },
        [](uint32_t id) { FrameAddAnchor(id, 1, 0, 0); },
    };
    // Two separate checks are told apart by their text: 0 fails as a missing id, and 77 fails the
    // lookup, since this test creates no frames. Each EXPECT_DEATH runs its call in a child
    // process, so the parent goes on with its state intact.
    for (Call call : calls) {
        EXPECT_DEATH(call(0), "frameId");
        EXPECT_DEATH(call(77), "Validate\\(id\\)");
    }
    FrameShutdown();
    EventGrRelease();
    HandleClose(device);
    FrameSeamsResetHost();
}

// ---------------------------------------------------------------------------------------
// UI visibility, size and language.

TEST_F(FrameApiTest, HiddenUiLeavesHideWithUiFramesUndrawn) {
    const uint32_t kept = Make();
    FrameSetHideWithUi(kept, false);
    const uint32_t hiding = Make();
    // Reads the ids from the collection seam itself, so the test sees which frames would be drawn
    // and in which order without rendering.
    auto drawn = [] {
        CArray<Frame*> frames(8);
        FrameSeamsGet().collectDrawOrder(&frames);
        std::vector<uint32_t> ids;
        for (Frame* f : frames)
            ids.push_back(IFrameGetId(f));
        return ids;
    };
    EXPECT_EQ(drawn(), (std::vector<uint32_t>{kept, hiding}));
    // Taken as a base because creating the frames may already have marked the list; the checks
    // below count only marks made after this point.
    const unsigned dirty = FrameGrLogGet().renderListDirty;
    // Show and hide are counted, starting from 0, and the UI is shown while the counter is not
    // negative. Two hides give -1 and -2, the first show gives -1 and stays hidden, and the second
    // gives 0. Only the steps from 0 to -1 and from -1 to 0 mark the render list.
    EXPECT_FALSE(FrameShowUi(false));
    EXPECT_EQ(FrameGrLogGet().renderListDirty, dirty + 1);
    EXPECT_FALSE(FrameShowUi(false));
    EXPECT_EQ(FrameGrLogGet().renderListDirty, dirty + 1); // -1 -> -2: no sign change
    EXPECT_FALSE(FrameShowUi(true));
    EXPECT_FALSE(FrameIsUiShown());
    EXPECT_EQ(drawn(), std::vector<uint32_t>{kept});
    EXPECT_TRUE(FrameShowUi(true));
    EXPECT_EQ(FrameGrLogGet().renderListDirty, dirty + 2);
    EXPECT_EQ(drawn(), (std::vector<uint32_t>{kept, hiding}));
}

// The display mode reported to the automatic size. The test changes it between calls to show that
// the API asks again instead of keeping the first answer.
Coord2u s_mode{0, 0};
std::vector<int> s_steps;

TEST_F(FrameApiTest, AutomaticUiSizeFollowsTheDisplayMode) {
    EXPECT_EQ(FrameUiSizeForMode(1280, 960), 0); // the height is below 1024
    struct Mode {
        uint32_t w, h;
        int index;
    };
    // The rows sit on both sides of the limits 1024 x 768, 1280 x 1024 and 1600 x 1200. Both
    // dimensions must reach a limit: 1279 x 1200 stays at 0 because of its width, 1600 x 1199 at 1
    // because of its height. Larger modes remain at 2.
    const Mode modes[] = {{800, 600, -1},  {1024, 767, -1}, {1024, 768, 0},  {1279, 1200, 0},
                          {1280, 1024, 1}, {1600, 1199, 1}, {1600, 1200, 2}, {2560, 1440, 2}};
    for (const Mode& m : modes)
        EXPECT_EQ(FrameUiSizeForMode(m.w, m.h), m.index) << m.w << "x" << m.h;

    s_steps.clear();
    FrameSeams& seams = FrameSeamsGet();
    frametest::TestRenderer().grDisplayMode = [](Coord2u* size) {
        *size = s_mode;
        return true;
    };
    seams.fontSetStep = [](int step) { s_steps.push_back(step); };
    // Deliberately another size than the display mode, so the last check shows where the screen
    // size comes from: it is 1600 wide although the mode is 1920 by then.
    seams.getDisplaySize = [](Coord2u* size) {
        *size = Coord2u{1600, 1200};
        return true;
    };
    FrameSetUiSize(2);
    EXPECT_EQ(FrameGetUiSize(), 2);
    EXPECT_FALSE(FrameIsUiSizeAuto());
    s_mode = {1280, 960};
    FrameSetUiSizeAuto(true);
    // In automatic mode the requested 1 is not applied: 1280 x 960 still gives 0.
    FrameSetUiSize(1);
    EXPECT_EQ(FrameGetUiSize(), 0);
    s_mode = {1920, 1200};
    EXPECT_EQ(FrameGetUiSize(), 2); // the mode is asked again
    // The font steps are 2 for the manual size, 0 twice while the mode is 1280 x 960, and 2 again
    // once it is 1920 x 1200.
    EXPECT_EQ(s_steps, (std::vector<int>{2, 0, 0, 2}));
    EXPECT_EQ(FrameGetScreenSize().x, 1600.0f);
}

std::vector<FrameMsgLanguage> s_languages;

TEST_F(FrameApiTest, LanguageReloadsFontsUnlessKeptAndBroadcasts) {
    const uint32_t id = FrameCreate(0, 0, 1, ProcP, nullptr, nullptr);
    // The language message is a broadcast, which reaches only frames registered for it; without
    // this line s_languages would stay empty.
    FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
    s_languages.clear();
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_LANGUAGE)
            s_languages.push_back(*static_cast<FrameMsgLanguage*>(p1));
        return 0;
    };
    FrameSeams& seams = FrameSeamsGet();
    seams.fontSetLanguage = [](uint32_t language) { Called("font " + std::to_string(language)); };
    seams.fontCacheRelease = [] { Called("release"); };
    seams.nonclientRefreshTexts = [] { Called("nonclient"); };
    // The first call replaces the fonts, drops the cached ones and then refreshes the non-client
    // texts, in that order. The second keeps the fonts, so it adds only one more "nonclient". The
    // flag bit 0x2 reaches the message as 1, not as 2.
    FrameSetLanguage(3, FRAME_LANGUAGE_FLAG);
    FrameSetLanguage(4, FRAME_LANGUAGE_KEEP_FONTS);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"font 3", "release", "nonclient", "nonclient"}));
    ASSERT_EQ(s_languages.size(), 2u);
    EXPECT_EQ(s_languages[0].language, 3u);
    EXPECT_EQ(s_languages[0].flag, 1u);
    EXPECT_EQ(s_languages[1].language, 4u);
    EXPECT_EQ(s_languages[1].flag, 0u);
}

// ---------------------------------------------------------------------------------------
// Content layers.

TEST_F(FrameApiTest, LayerModelsGoToTheLayerWithOneReferencePerHolder) {
    const uint32_t id = Make();
    // An invented handle value; it is only passed through and compared, so nothing may follow it
    // as a pointer.
    HANDLE material = reinterpret_cast<HANDLE>(uintptr_t(0x1234));
    FrameModel* out = nullptr;
    FrameSetLayerModel(id, Rect2f{0, 0, 10, 10}, material, {1, 1}, {0, 0}, 2, &out);
    FrameSetLayerModel(id, Rect2f{0, 0, 10, 10}, material, {1, 1}, {0, 0}, 3, nullptr);
    ASSERT_EQ(s_puts.size(), 2u);
    EXPECT_EQ(s_puts[0].layer, 2u);
    EXPECT_EQ(s_puts[0].frame, id);
    EXPECT_EQ(Of(out), s_puts[0].models[0]);
    // Creation gives 1 and the layer adds 1. With an out pointer the creator's reference goes to
    // the caller, leaving 2; without one the API releases it, leaving 1.
    EXPECT_EQ(s_puts[0].models[0]->refs, 2); // the caller's and the layer's
    EXPECT_EQ(s_puts[1].models[0]->refs, 1); // the layer's only
    EXPECT_EQ(s_puts[0].models[0]->material, material);

    // The caller's models: the layer adds its own references.
    FrameModel* mine[2] = {Quad({0, 0, 1, 1}, nullptr, {}, {}, 0),
                           Quad({0, 0, 1, 1}, nullptr, {}, {}, 0)};
    FrameSetLayerModels(id, 2, mine, 9);
    EXPECT_EQ(Of(mine[0])->refs, 2);
    EXPECT_EQ(Of(mine[1])->refs, 2);
    // Null is allowed when the count is 0, and the layer is still called with an empty list
    // instead of being skipped.
    FrameSetLayerModels(id, 0, nullptr, 9);
    EXPECT_EQ(s_puts.back().models.size(), 0u);
}

TEST_F(FrameApiTest, ArtModelsSnapTheirRectAndSkipEmptyOnes) {
    const uint32_t id = Make();
    // A start value that is not null, so the check below proves that the call cleared it and did
    // not merely leave it alone.
    FrameModel* out = reinterpret_cast<FrameModel*>(uintptr_t(1));
    // The rect runs from x 5 to x 5, so it has no width: no model is made and the layer is not
    // touched.
    FrameSetLayerArt(id, Rect2f{5, 5, 5, 20}, u"a.tex", {64, 32}, {0, 0}, {64, 32}, 7, 0, 0, &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(s_puts.empty());

    FrameSetLayerArtGridThirds(id, Rect2f{0, 0, 30, 30}, u"grid.tex", {64, 32}, 7, 0, 1, &out);
    ASSERT_EQ(s_puts.size(), 1u);
    const FakeModel* grid = Of(out);
    EXPECT_EQ(grid->art, "grid.tex");
    EXPECT_TRUE(grid->grid);
    // Each inset is a third of the art in its own direction: 64 / 3 is about 21.33 across and 32 /
    // 3 about 10.67 down.
    EXPECT_FLOAT_EQ(grid->insets.x0, 64.0f / 3);
    EXPECT_FLOAT_EQ(grid->insets.y0, 32.0f / 3);
    EXPECT_FLOAT_EQ(grid->insets.x1, 64.0f / 3);
    EXPECT_FLOAT_EQ(grid->insets.y1, 32.0f / 3);
    const Rect2f snapped = FrameSnapRect(Rect2f{0, 0, 30, 30});
    EXPECT_EQ(grid->rect.x1, snapped.x1);

    FrameSetLayerArtGrid(id, Rect2f{0, 0, 30, 30}, FrameInsets{1, 2, 3, 4}, u"g.tex", {32, 32}, 7,
                         0, 1, nullptr);
    EXPECT_EQ(s_puts.back().models[0]->insets.y1, 4.0f);
    EXPECT_EQ(s_puts.back().models[0]->refs, 1);
}

// Art whose model could not be made (its file absent): the layer keeps what it has and the
// caller gets no model.
TEST_F(FrameApiTest, ArtWithoutAModelLeavesTheLayerAsItIs) {
    const uint32_t id = Make();
    // Replaces the art fake set by the fixture. The API must neither put the null result on a
    // layer nor leave the caller's old pointer in place.
    FrameSeamsGet().modelArt = [](const Rect2f&, const char16_t*, Coord2u, Coord2u, Coord2u,
                                  uint32_t, uint32_t, const Rect2f*) -> FrameModel* {
        return nullptr;
    };
    FrameModel* out = reinterpret_cast<FrameModel*>(uintptr_t(1));
    FrameSetLayerArt(id, Rect2f{0, 0, 30, 30}, u"absent.tex", {64, 32}, {0, 0}, {64, 32}, 7, 0, 0,
                     &out);
    EXPECT_EQ(out, nullptr);
    FrameSetLayerArtGridThirds(id, Rect2f{0, 0, 30, 30}, u"absent.tex", {64, 32}, 7, 0, 1,
                               nullptr);
    EXPECT_TRUE(s_puts.empty());
}

TEST_F(FrameApiTest, ArtCallsPassTheirPartTextureOperationAndFlags) {
    const uint32_t id = Make();
    const Rect2f r{0, 0, 30, 30};
    struct Case {
        void (*call)(uint32_t id, const Rect2f& r);
        Coord2u pos, size;
        uint32_t texOp, texFlags;
    };
    // The first case draws a part that ends exactly on the art's edge, 32 + 32 = 64, which is
    // allowed. The two grid calls take no part from the caller, so they must pass position 0, 0
    // and the full art size.
    const Case cases[] = {
        {[](uint32_t f, const Rect2f& rc) {
             FrameSetLayerArt(f, rc, u"a", {64, 64}, {32, 0}, {32, 32}, 14, 0x100000, 0, nullptr);
         },
         {32, 0},
         {32, 32},
         14,
         0x100000},
        {[](uint32_t f, const Rect2f& rc) {
             FrameSetLayerArtGridThirds(f, rc, u"a", {32, 32}, 4, 0, 0, nullptr);
         },
         {0, 0},
         {32, 32},
         4,
         0},
        {[](uint32_t f, const Rect2f& rc) {
             FrameSetLayerArtGrid(f, rc, FrameInsets{1, 1, 1, 1}, u"a", {128, 32}, 7, 26, 0,
                                  nullptr);
         },
         {0, 0},
         {128, 32},
         7,
         26},
    };
    for (const Case& c : cases) {
        s_puts.clear();
        c.call(id, r);
        ASSERT_EQ(s_puts.size(), 1u);
        const FakeModel* m = s_puts.back().models[0];
        EXPECT_EQ(m->pos.x, c.pos.x);
        EXPECT_EQ(m->pos.y, c.pos.y);
        EXPECT_EQ(m->size.x, c.size.x);
        EXPECT_EQ(m->size.y, c.size.y);
        EXPECT_EQ(m->texOp, c.texOp);
        EXPECT_EQ(m->texFlags, c.texFlags);
    }
}

TEST_F(FrameApiTest, DefElementProcBuildsAQuadInTheLayerColour) {
    // The element procedure is installed as the frame's own, so the build message goes straight to
    // it, and its return value of 1 comes back through FrameBuildElement.
    const uint32_t id = FrameCreate(0, 0, 1, FrameDefElementProc, nullptr, nullptr);
    for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        FrameModel* out = nullptr;
        EXPECT_EQ(FrameBuildElement(id, 7, 0, Rect2f{1, 1, 9, 9}, layer, &out), 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Of(out)->color, FrameLayerColor(layer));
        EXPECT_EQ(s_puts.back().layer, layer);
    }
    // Written out as literals, since the loop above compares the model only with FrameLayerColor
    // and would pass with a wrong table.
    const uint32_t colours[] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};
    for (unsigned layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        EXPECT_EQ(FrameLayerColor(layer), colours[layer]);
    // Layer 10 is one past the last. The check that stops it is the one guarding the index into
    // the colour table.
    EXPECT_DEATH(FrameBuildElement(id, 7, 0, Rect2f{1, 1, 9, 9}, 10, nullptr),
                 "add.layer < arrsize\\(s_layerColor\\)");
}

TEST_F(FrameApiTest, TextModelsGoToTheLayerAndToTheCallerWhenAsked) {
    const uint32_t id = Make();
    CArray<FrameModel*> mine(4);
    FrameSetLayerText(id, u"ab", Rect2f{0, 0, 50, 20}, 0, &mine, 4);
    ASSERT_EQ(mine.Count(), 2u);
    // One reference is the caller's, through the list, and one is the layer's.
    EXPECT_EQ(Of(mine[0])->refs, 2);
    // The record has no layer field, so its text goes to FRAME_TEXT_LAYER. With no list to receive
    // them, the models must end with the layer's reference alone.
    FrameLayerTextRec rec{u"xyz", Rect2f{0, 0, 50, 20}, 0, nullptr};
    FrameSetLayerTextEx(id, &rec);
    EXPECT_EQ(s_puts.back().layer, FRAME_TEXT_LAYER);
    ASSERT_EQ(s_puts.back().models.size(), 3u);
    EXPECT_EQ(s_puts.back().models[2]->refs, 1); // the temporaries were released

    const Coord2f size = FrameMeasureText(id, u"abcd", Rect2f{0, 0, 100, 100}, 0);
    EXPECT_EQ(size.x, 28.0f);
    EXPECT_EQ(size.y, 12.0f);
    EXPECT_EQ(FrameMeasureText(id, u"", Rect2f{0, 0, 100, 100}, 0).x, 0.0f);
    // Unlike the calls in the death test, measuring accepts frame 0, and a null text too, and
    // answers with a size of 0.
    EXPECT_EQ(FrameMeasureText(0, u"abc", Rect2f{0, 0, 100, 100}, 0).x, 0.0f);
    EXPECT_EQ(FrameMeasureText(id, nullptr, Rect2f{0, 0, 100, 100}, 0).x, 0.0f);
}

TEST_F(FrameApiTest, BuiltTextComesInTheColourAskedWithTheRectItCovers) {
    const uint32_t id = Make();
    CArray<FrameModel*> models(4);
    // Starts away from the expected values, so that the zero and the 21 (three characters of 7
    // units) must have been written by the call.
    Rect2f covered{1, 1, 1, 1};
    FrameBuildText(id, u"abc", Rect2f{0, 0, 100, 20}, 0, &models, 0xFF102030u, &covered);
    EXPECT_EQ(models.Count(), 3u);
    EXPECT_EQ(s_textColor, 0xFF102030u);
    EXPECT_EQ(covered.x0, 0.0f);
    EXPECT_EQ(covered.x1, 21.0f);
    EXPECT_EQ(covered.y1, 12.0f);
    // Nothing built covers nothing.
    FrameSeamsGet().textBuild = [](uint32_t, const char16_t*, const Rect2f&, uint32_t, uint32_t,
                                   CArray<FrameModel*>*, Rect2f* extent) {
        *extent = Rect2f{5, 5, 9, 9};
        return false;
    };
    FrameBuildText(id, u"abc", Rect2f{0, 0, 100, 20}, 0, &models, 0, &covered);
    EXPECT_EQ(covered.x1, 0.0f);
    EXPECT_EQ(covered.y1, 0.0f);
}

TEST_F(FrameApiTest, TextStyleIsStoredAndAnnounced) {
    const uint32_t id = Make();
    FrameSeamsGet().textStyleHeight = [](uint32_t style) { return float(style) * 2; };
    s_log.clear();
    FrameSetTextStyle(id, 5);
    EXPECT_EQ(Only(FRAME_MSG_TEXT_STYLE),
              std::vector<std::string>{Msg('P', FRAME_MSG_TEXT_STYLE, id)});
    EXPECT_EQ(FrameGetTextHeight(id), 10.0f);
    EXPECT_EQ(FrameGetTextHeight(0), 0.0f);
    EXPECT_EQ(FrameGetTextStyleHeight(3), 6.0f);
    // The default style gives 0 even though the seam above would answer about 8.6e9 for
    // 0xFFFFFFFF, so its answer must not be what is returned.
    EXPECT_EQ(FrameGetTextStyleHeight(FRAME_TEXT_STYLE_DEFAULT), 0.0f);
}

TEST_F(FrameApiTest, ArgumentChecksAreFatal) {
    const uint32_t id = Make();
    HANDLE material = reinterpret_cast<HANDLE>(uintptr_t(1));
    struct Case {
        void (*call)(uint32_t id, HANDLE material);
        const char* text;
    };
    // Each row names the text of the assertion it must hit. The art rows use an empty rect, for
    // which a valid call quietly makes no model, so the argument checks must come before that
    // early exit.
    const Case cases[] = {
        {[](uint32_t f, HANDLE m) { FrameSetLayerModel(f, {}, m, {}, {}, 10, nullptr); },
         "layer < FRAME_CONTENT_LAYERS"},
        {[](uint32_t f, HANDLE) { FrameSetLayerModel(f, {}, nullptr, {}, {}, 0, nullptr); },
         "material"},
        {[](uint32_t f, HANDLE) {
             FrameSetLayerArt(f, {}, u"a", {48, 32}, {0, 0}, {48, 32}, 7, 0, 0, nullptr);
         },
         "MathIsPow2\\(artDims.x\\)"},
        {[](uint32_t f, HANDLE) {
             FrameSetLayerArt(f, {}, u"a", {64, 24}, {0, 0}, {64, 24}, 7, 0, 0, nullptr);
         },
         "MathIsPow2\\(artDims.y\\)"},
        {[](uint32_t f, HANDLE) {
             // Both sides are powers of two, so only the rule that an art may not be taller than
             // wide is broken.
             FrameSetLayerArt(f, {}, u"a", {32, 64}, {0, 0}, {32, 64}, 7, 0, 0, nullptr);
         },
         "artDims.x >= artDims.y"},
        {[](uint32_t f, HANDLE) {
             FrameSetLayerArt(f, {}, nullptr, {64, 64}, {0, 0}, {64, 64}, 7, 0, 0, nullptr);
         },
         "artFilename"},
        {[](uint32_t f, HANDLE) {
             FrameSetLayerArt(f, {}, u"a", {64, 64}, {0, 0}, {0, 64}, 7, 0, 0, nullptr);
         },
         "imgDims"},
        {[](uint32_t f, HANDLE) {
             // The part starts inside the art but ends at 48 + 32 = 80, past the width of 64.
             FrameSetLayerArt(f, {}, u"a", {64, 64}, {48, 0}, {32, 32}, 7, 0, 0, nullptr);
         },
         "imgPos.x \\+ imgDims.x <= artDims.x"},
        {[](uint32_t f, HANDLE) {
             // In 32 bits 0xFFFFFFF0 + 32 wraps round to 16, which a plain sum would accept
             // against the height of 32. The check has to catch the position in spite of the wrap.
             FrameSetLayerArt(f, {}, u"a", {64, 32}, {0, 0xFFFFFFF0u}, {32, 32}, 7, 0, 0, nullptr);
         },
         "imgPos.y \\+ imgDims.y <= artDims.y"},
        {[](uint32_t f, HANDLE) { FrameSetLayerModels(f, 1, nullptr, 0); }, "models"},
        {[](uint32_t f, HANDLE) { FrameSetLayerText(f, nullptr, {}, 0, nullptr, 0); }, "text"},
        {[](uint32_t f, HANDLE) { FrameInvalidateContentLayers(f, 0); }, "flags"},
        {[](uint32_t f, HANDLE) { FrameFadeOpacity(f, -0.5f, 1, 1, 0); }, "sourceOpacity >= 0"},
        {[](uint32_t f, HANDLE) { FrameFadeOpacity(f, 0, 1.5f, 1, 0); }, "targetOpacity <= 1"},
        {[](uint32_t f, HANDLE) { FrameFadeOpacity(f, 0, 1, -1, 0); }, "seconds >= 0"},
        {[](uint32_t f, HANDLE) { FrameSetOpacity(f, 2); }, "opacity <= 1"},
        {[](uint32_t f, HANDLE) { FrameSetSysCursor(f, FRAME_CURSORS); }, "cursor < FRAME_CURSORS"},
        {[](uint32_t f, HANDLE) { FrameSetTooltip(f, 0, nullptr, nullptr, 0); }, "frameProc"},
        {[](uint32_t f, HANDLE) { FrameSetTooltip(f, 0, ProcP, nullptr, 4); }, "createParam"},
        {[](uint32_t, HANDLE) { FrameLoadFormFile(nullptr); }, "filename"},
        {[](uint32_t, HANDLE) { FrameApplyForm(0, nullptr); }, "formName"},
        {[](uint32_t f, HANDLE) { FrameSetLayerImage(f, {}, nullptr, 0, 0, nullptr); }, "imgList"},
    };
    // Each call dies in a child process, so the one frame made above serves every row.
    for (const Case& c : cases)
        EXPECT_DEATH(c.call(id, material), c.text) << c.text;
}

// An image list that gives no material (its art is missing from the archive, or the renderer
// refused its page) draws nothing: no model, no assertion, the layer left as it was.
TEST_F(FrameApiTest, ImageWithoutMaterialDrawsNothing) {
    const uint32_t id = Make();
    // Its address serves as a list handle that is not null and, below, as a start value for the
    // model pointer. The fixture sets no fake for image lists, and the lookup yields no material.
    int list = 0;
    FrameModel* model = reinterpret_cast<FrameModel*>(&list);
    FrameSetLayerImage(id, {0, 0, 10, 10}, reinterpret_cast<HANDLE>(&list), 0, 0, &model);
    EXPECT_EQ(model, nullptr);
    EXPECT_TRUE(s_puts.empty());
}

TEST_F(FrameApiTest, PartCallsForwardToTheirSeams) {
    const uint32_t id = Make();
    FrameSeams& seams = FrameSeamsGet();
    // The values are run together without separators: 0 and 1 times ten, then 2 seconds and flag
    // 1, read as "0", "10", "2", "1" and so "fade 01021".
    seams.contentFade = [](Frame*, float s, float t, float sec, uint32_t flag) {
        Called("fade " + std::to_string(int(s * 10)) + std::to_string(int(t * 10)) +
               std::to_string(int(sec)) + std::to_string(flag));
    };
    seams.contentInvalidate = [](Frame*, uint32_t mask) { Called("inv " + std::to_string(mask)); };
    seams.cursorSetSys = [](Frame*, uint32_t c) { Called("sys " + std::to_string(c)); };
    // A null hotspot pointer marks the call without one; this is how the file and the extended
    // cursor call are told apart behind a single seam.
    seams.cursorSetFile = [](Frame*, const char16_t*, const Coord2i* hot) {
        Called(hot ? "file " + std::to_string(hot->x) : std::string("file"));
    };
    seams.tooltipHas = [](Frame*) { return true; };
    seams.formApply = [](Frame* f, const char16_t*) {
        Called("form " + std::to_string(IFrameGetId(f)));
    };
    FrameFadeOpacity(id, 0, 1, 2, 1);
    FrameInvalidateContent(id);
    FrameInvalidateContentLayers(id, 0x40);
    FrameSetSysCursor(id, 5);
    FrameSetCursorFile(id, u"c");
    FrameSetCursorEx(id, u"c", Coord2i{3, 4});
    // Frame 0 is accepted here, and the seam receives the frame with id 1 in its place.
    FrameApplyForm(0, u"form");
    EXPECT_TRUE(FrameHasTooltip(id));
    // 1023 has the lowest ten bits set, one for each content layer, so invalidating without a mask
    // means all of them. 64 is bit 6, the text layer.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"fade 01021", "inv 1023", "inv 64", "sys 5",
                                                 "file", "file 3", "form 1"}));
    EXPECT_EQ(FrameGetOpacity(id), 1.0f);
    // An empty char16_t string begins with a zero byte, so the cast works for this comparison; it
    // would not compare longer texts properly.
    EXPECT_STREQ(reinterpret_cast<const char*>(FrameGetTitle(id)), "");
}

TEST_F(FrameApiTest, MouseCaptureHidesTheCursorAndSuspendsHover) {
    // Puts the real mouse part in place; the dispatch further down needs it to turn the capture
    // off.
    FrameInputInstall();
    FrameSeams& seams = FrameSeamsGet();
    seams.cursorShow = [](uint32_t show) { Called("cursor " + std::to_string(show)); };
    seams.tooltipRemove = [] { Called("tooltip"); };
    FrameSetMouseCapture(true);
    // The repeated call must do nothing, which is why the log holds just one "cursor 0" and one
    // "tooltip".
    FrameSetMouseCapture(true);
    EXPECT_TRUE(FrameGetMouseCapture());
    EXPECT_EQ(FrameGetUnderMouse(), 0u);
    // A mouse event turns the capture off through the mouse part.
    const EventMousePayload move{EVENT_BUTTON_NONE, 0, 0.5f, 0.5f, 0, 0};
    int stop = 0;
    const EventHdr hdr{EVENT_MODE_SOURCE, EVENT_MOUSE_MOVE, sizeof move, &stop, nullptr};
    FrameInputDispatch(&hdr, &move);
    EXPECT_FALSE(FrameGetMouseCapture());
    EXPECT_EQ(s_calls, (std::vector<std::string>{"cursor 0", "tooltip", "cursor 1"}));
}

// ---------------------------------------------------------------------------------------
// Event handlers.

std::vector<FrameMsgUpdate> s_updates;

TEST_F(FrameApiTest, UpdateStepsConvergeAndAddUpToTheRawSteps) {
    const uint32_t id = Make();
    FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    s_updates.clear();
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_UPDATE)
            s_updates.push_back(*static_cast<FrameMsgUpdate*>(p1));
        return 0;
    };
    // Summed as doubles, so that rounding over 200 small steps does not use up the tolerance of
    // the comparison.
    double smoothed = 0, raw = 0;
    // The 200 steps make 3.2 s of raw time. A single smoothed step may differ from its raw one;
    // the difference is carried on, and by the end the step has settled at 16 ms.
    for (int i = 0; i < 200; ++i) {
        Update(16);
        smoothed += FrameGetElapsed();
        raw += FrameGetRawElapsed();
    }
    EXPECT_NEAR(FrameGetElapsed(), 0.016f, 1e-5f);
    EXPECT_EQ(s_updates.size(), 200u);
    EXPECT_EQ(s_updates.back().raw, 0.016f);
    Update(300); // passed on whole with the carry, which ends at 0
    smoothed += FrameGetElapsed();
    raw += FrameGetRawElapsed();
    // The raw sum is now 3.2 + 0.3 = 3.5 s and the smoothed sum must agree, so smoothing may delay
    // time but not lose it.
    EXPECT_NEAR(smoothed, raw, 1e-4);
    EXPECT_EQ(FrameGetRawElapsed(), 0.3f);
    Update(16);
    EXPECT_GT(FrameGetElapsed(), 0.0f);
    // The header claims 8 bytes where an update carries 4; a wrong size is fatal and not ignored.
    const EventHdr bad = Hdr(EVENT_UPDATE, 8);
    const uint32_t words[2] = {16, 0};
    EXPECT_DEATH(FrameOnUpdate(&bad, words), "hdr.bytes == sizeof\\(\\*data\\)");
}

TEST_F(FrameApiTest, UpdateRecyclesReleasedIdsOnlyWithPositiveTime) {
    const uint32_t a = Make();
    FrameDestroy(a);
    EXPECT_NE(Make(), a); // released ids wait for the update tick
    Update(0);            // nothing elapsed yet: no recycling
    EXPECT_NE(Make(), a);
    Update(16);
    // The first id handed out after a tick with time in it is the one released at the start.
    EXPECT_EQ(Make(), a);
}

std::vector<float> s_drawn;

TEST_F(FrameApiTest, RenderHoldsBackTimeWhileTheWindowHasNoSize) {
    FrameSeams& seams = FrameSeamsGet();
    seams.drawTree = [](float elapsed) { s_drawn.push_back(elapsed); };
    s_drawn.clear();
    // Counted from here so that frames ended during setup do not matter.
    const unsigned ends = FrameGrLogGet().endFrames;

    WindowSize(0, 600); // no valid size
    Update(16);
    for (int i = 0; i < 3; ++i)
        Render();
    EXPECT_TRUE(s_drawn.empty());
    Update(400);
    for (int i = 0; i < 3; ++i)
        Render(); // 0.4 s each: the held-back time passes 1 s
    EXPECT_TRUE(s_drawn.empty());
    EXPECT_EQ(FrameGrLogGet().endFrames, ends);

    WindowSize(800, 600);
    EXPECT_EQ(FrameGetScreenSize().x > 0, true);
    Render();
    ASSERT_EQ(s_drawn.size(), 1u);
    // The second group of renders alone holds back about 3 x 0.4 = 1.2 s, but a draw receives no
    // more than 1 s.
    EXPECT_EQ(s_drawn[0], 1.0f); // capped
    EXPECT_EQ(FrameGrLogGet().clears, 1u);
    // The size change asked for one clear, which the next drawn frame carries out with flags 2 and
    // colour 0; the frame after it does not clear again.
    EXPECT_EQ(FrameGrLogGet().lastClearFlags, 2u);
    EXPECT_EQ(FrameGrLogGet().lastClearColor, 0u);
    Render();
    EXPECT_EQ(s_drawn.back(), FrameGetElapsed());
    EXPECT_EQ(FrameGrLogGet().clears, 1u); // only after a size change
    EXPECT_EQ(FrameGrLogGet().endFrames, ends + 2);

    // Losing the size drops the time held back before it.
    WindowSize(0, 0);
    // One render is held back on each side of the short return to 800 x 600. The final draw must
    // show a single step, not the sum of both, because losing the size again discards the earlier
    // share.
    Render();
    WindowSize(800, 600);
    WindowSize(0, 0);
    Render();
    WindowSize(800, 600);
    Render();
    EXPECT_EQ(s_drawn.back(), FrameGetElapsed());
    const EventHdr noParam = Hdr(EVENT_RENDER, 4, nullptr);
    EXPECT_DEATH(FrameOnRender(&noParam, nullptr), "param");
}

TEST_F(FrameApiTest, RenderBroadcastsTickDrawBeginAndEndAndAdvancesTimers) {
    const uint32_t id = Make();
    for (uint32_t msg : {FRAME_MSG_RENDER_TICK, FRAME_MSG_DRAW_BEGIN, FRAME_MSG_DRAW_END})
        FrameRegisterMsg(id, msg);
    // Shorter than the 16 ms update below, so the timer is due within the single Render.
    FrameSetTimer(id, 9, 0.01f);
    // Without a valid size the render handler would hold the time back and draw nothing.
    WindowSize(800, 600);
    Update(16);
    s_log.clear();
    Render();
    std::vector<std::string> seen;
    for (const std::string& line : s_log) {
        // The spaces keep these from matching inside longer numbers. The four ids cover the three
        // registered broadcasts and the timer, and the comparison also fixes their order.
        if (line.find(" 60 ") != std::string::npos || line.find(" 55 ") != std::string::npos ||
            line.find(" 67 ") != std::string::npos || line.find(" 68 ") != std::string::npos)
            seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{Msg('P', 60, id), Msg('P', 55, id), Msg('P', 67, id),
                                              Msg('P', 68, id)}));
}

std::vector<std::string> s_appMsgs;

TEST_F(FrameApiTest, AppMessagesAreBroadcastWithTheirDataAndShortOnesDropped) {
    const uint32_t id = Make();
    FrameRegisterMsg(id, FRAME_MSG_APP_MSG);
    s_appMsgs.clear();
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_APP_MSG) {
            const auto* m = static_cast<FrameMsgAppMsg*>(p1);
            // The data has no terminator, so the string is built from the length in the message.
            s_appMsgs.push_back(std::to_string(m->code) + " " + std::to_string(m->postInPlayback) +
                                " " + std::string(static_cast<const char*>(m->data), m->bytes));
        }
        return 0;
    };
    uint8_t payload[16];
    // The payload begins with three words: code, playback flag and number of data bytes. The data
    // follows at offset 12, so 12 + 4 = 16 bytes are needed.
    const uint32_t words[3] = {42, 1, 4};
    std::memcpy(payload, words, 12);
    std::memcpy(payload + 12, "data", 4);
    EventHdr hdr = Hdr(EVENT_APP_MSG, 16);
    FrameOnAppMsg(&hdr, payload);
    hdr.bytes = 15; // the data would run past the payload
    FrameOnAppMsg(&hdr, payload);
    // Too short even for the three leading words, so the data length cannot be read and the event
    // must be dropped before that.
    hdr.bytes = 8;
    FrameOnAppMsg(&hdr, payload);
    EXPECT_EQ(s_appMsgs, std::vector<std::string>{"42 1 data"});
}

std::vector<FrameMsgInputLanguage> s_inputLanguages;

TEST_F(FrameApiTest, InputLanguageSetsModeMetricsAndBroadcastsChanges) {
    FrameInputInstall();
    const uint32_t id = Make();
    FrameRegisterMsg(id, FRAME_MSG_INPUT_LANGUAGE);
    s_inputLanguages.clear();
    frametest::s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_INPUT_LANGUAGE)
            s_inputLanguages.push_back(*static_cast<FrameMsgInputLanguage*>(p1));
        return 0;
    };
    // A value other than 0, so that the handler's reset of this metric can be seen.
    FrameGrLogGet().modeMetric[5] = 9;
    EventHdr hdr = Hdr(EVENT_IME_LANGUAGE, 12);
    // Brings the language value to a known 11, whatever an earlier test left, and the list is then
    // emptied so this change is not counted.
    const uint32_t start[3] = {1, 0, 11}; // the key part's value may be left from before
    FrameOnInputLanguage(&hdr, start);
    s_inputLanguages.clear();
    const uint32_t first[3] = {1, 0, 3}; // first word not 0: metrics untouched
    FrameOnInputLanguage(&hdr, first);
    EXPECT_EQ(FrameGrLogGet().modeMetric[2], 0u);
    // Same language with a first word of 0: the metrics are set, but no message is sent because
    // the value is still 3.
    const uint32_t second[3] = {0, 0, 3};
    FrameOnInputLanguage(&hdr, second);
    EXPECT_EQ(FrameGrLogGet().modeMetric[2], 1u);
    EXPECT_EQ(FrameGrLogGet().modeMetric[5], 0u);
    const uint32_t third[3] = {0, 0, 7};
    FrameOnInputLanguage(&hdr, third);
    ASSERT_EQ(s_inputLanguages.size(), 2u); // 11 -> 3, 3 -> 7; the repeated 3 sends nothing
    EXPECT_EQ(s_inputLanguages[0].oldValue, 11u);
    EXPECT_EQ(s_inputLanguages[0].newValue, 3u);
    EXPECT_EQ(s_inputLanguages[1].oldValue, 3u);
    EXPECT_EQ(s_inputLanguages[1].newValue, 7u);
}

TEST_F(FrameApiTest, RelativeMouseShowsAndHidesTheCursor) {
    FrameSeamsGet().cursorShow = [](uint32_t show) { Called("cursor " + std::to_string(show)); };
    EventHdr hdr = Hdr(EVENT_MOUSE_RELATIVE, 4);
    const uint32_t began = EVENT_RELATIVE_BEGAN, ended = EVENT_RELATIVE_ENDED;
    // Goes through the general handler, so the choice of handler by event id is tested along with
    // the cursor calls.
    FrameOnEvent(&hdr, &began);
    FrameOnEvent(&hdr, &ended);
    // An event without its payload is ignored: null data must not be read, and no third cursor
    // call appears.
    hdr.bytes = 0;
    FrameOnEvent(&hdr, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"cursor 0", "cursor 1"}));
}

} // namespace
