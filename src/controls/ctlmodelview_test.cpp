/*
 * Tests both model views against a fake service table that writes each call as a line of text in
 * one log. A test makes a control frame, drives it with the message wrappers or raw messages, and
 * compares the log with the exact sequence it expects, so both the order of calls and the handles
 * passed are checked. The log, the last handles made and the count of renderer models to yield are
 * globals, which SetUp resets before it installs the table. Most tests clear the log between steps
 * so that each comparison covers one action.
 */
#include "controls/ctlmodelview.h"

#include "event/frame/framecursor.h"

#include "base/rtl/array.h"
#include "controls/ctl_test_util.h"
#include "event/frame/framecache.h"

#include <string>

using namespace ctltest;

namespace {

// An empty object with a reference count. The tests need real handles to duplicate, close and
// count, but nothing behind them.
class ViewTestObject : public CRefObject {};

// Every call of the services, in order, with the handles named by what they stand for.
std::vector<std::string> s_viewCalls;
// The latest handle of each kind that the fakes made. ViewName compares against these, so a second
// create of the same kind makes the earlier handle read as "?".
HANDLE s_viewModel, s_viewGrModel, s_viewZone, s_viewLight;
unsigned s_viewGrModels; // renderer models a model yields
// Colours and intensities are kept apart from the text log, in call order: the light's own first,
// then its second colour. That lets a test compare them exactly, while coordinates in the log are
// cut to whole numbers.
std::vector<uint32_t> s_viewColors;
std::vector<float> s_viewFloats;

HANDLE ViewHandle(const char* type) {
    return HandleCreate(new ViewTestObject, type, 0, nullptr, nullptr);
}

// Null is tested first because the globals start out null, and a null handle would otherwise match
// one that is not made yet. A handle the fakes did not make, such as one a test creates itself,
// gives "?".
std::string ViewName(HANDLE h) {
    if (!h)
        return "none";
    if (h == s_viewModel)
        return "model";
    if (h == s_viewGrModel)
        return "gr";
    if (h == s_viewZone)
        return "zone";
    if (h == s_viewLight)
        return "light";
    return "?";
}

void Call(std::string text) {
    s_viewCalls.push_back(std::move(text));
}

// What frameModelOf answers. Null plays a renderer model that cannot be shown, which is the state
// each test starts in.
FrameModel* s_viewFrameModel;

// The table's members are plain function pointers, so the lambdas capture nothing and share their
// state through the globals above.
const CtlModelViewProcs VIEW_TEST_PROCS = {
    .modelCreate =
        [](const char16_t*, const Coord3f&, uint32_t flags) {
            Call("create " + std::to_string(flags));
            s_viewModel = ViewHandle("HModel");
            return s_viewModel;
        },
    .modelPlaySequence =
        [](HANDLE m, uint32_t id, uint32_t flags) {
            Call("play " + ViewName(m) + " " + std::to_string(id) + " " + std::to_string(flags));
        },
    .modelPrepareRender =
        [](HANDLE m, float seconds, CArray<HANDLE>* list, uint32_t) {
            // Seconds are logged as whole milliseconds, so 0.25 reads as 250 and the zero step
            // made on loading reads as 0.
            Call("prepare " + ViewName(m) + " " + std::to_string(int(seconds * 1000)));
            // Adds the same handle as often as asked. With s_viewGrModels at 0 the list stays
            // empty, which plays a file with nothing to draw.
            for (unsigned i = 0; i < s_viewGrModels; ++i)
                list->Add(s_viewGrModel);
        },
    .lightZoneCreate =
        [](uint32_t count) {
            Call("zone " + std::to_string(count));
            s_viewZone = ViewHandle("HGrLightZone");
            return s_viewZone;
        },
    .lightCreateInZone =
        [](HANDLE zone, uint32_t color, float intensity) {
            Call("light in " + ViewName(zone));
            s_viewColors.push_back(color);
            s_viewFloats.push_back(intensity);
            s_viewLight = ViewHandle("HGrLight");
            return s_viewLight;
        },
    .lightSetDirection =
        [](HANDLE l, const Coord3f& d, bool world) {
            // The three components are run together, so {1, 2, 3} reads as "123". The suffix shows
            // whether the direction goes through the world matrix.
            Call("direction " + ViewName(l) + " " + std::to_string(int(d.x)) +
                 std::to_string(int(d.y)) + std::to_string(int(d.z)) + (world ? " world" : ""));
        },
    .lightSetSecondColor =
        [](HANDLE l, uint32_t color, float intensity) {
            Call("second " + ViewName(l));
            s_viewColors.push_back(color);
            s_viewFloats.push_back(intensity);
        },
    .lightEnable = [](HANDLE l, bool on) { Call(std::string(on ? "on " : "off ") + ViewName(l)); },
    .transformIdentity = [](uint32_t kind) { Call("identity " + std::to_string(kind)); },
    .transformPush = [](uint32_t kind) { Call("push " + std::to_string(kind)); },
    .transformPop =
        [](uint32_t kind, uint32_t n) {
            Call("pop " + std::to_string(kind) + " " + std::to_string(n));
        },
    .transformLookAt =
        [](uint32_t kind, const Coord3f& eye, const Coord3f& target, const Coord3f& up) {
            // One telling component of each vector is enough here: y of the eye, z of the target
            // and z of the up vector.
            Call("look " + std::to_string(kind) + " " + std::to_string(int(eye.y)) + " " +
                 std::to_string(int(target.z)) + " up " + std::to_string(int(up.z)));
        },
    .grModelSetWorldTransform =
        [](HANDLE m, uint32_t slot) { Call("world " + ViewName(m) + " " + std::to_string(slot)); },
    .grModelSetTransformRefs =
        [](uint32_t count, const HANDLE* models) {
            // Reads the first handle without looking at the count, so the view must not call this
            // with an empty list.
            Call("refs " + std::to_string(count) + " " + ViewName(models[0]));
        },
    .grModelSetLightZone =
        [](uint32_t count, const HANDLE*, HANDLE zone) {
            Call("zone of " + std::to_string(count) + " " + ViewName(zone));
        },
    .deviceClear =
        [](uint32_t flags, uint32_t color) {
            Call("clear " + std::to_string(flags) + " " + std::to_string(color));
        },
    .devicePushFog = [] { Call("push fog"); },
    .deviceSetFog =
        [](uint32_t color, float start, float end) {
            Call("fog " + std::to_string(color) + " " + std::to_string(int(start)) + " " +
                 std::to_string(int(end)));
        },
    .deviceSetHaze =
        [](float start, float end) {
            Call("haze " + std::to_string(int(start)) + " " + std::to_string(int(end)));
        },
    .deviceRenderModels =
        [](uint32_t count, const HANDLE*, uint32_t flags) {
            Call("render " + std::to_string(count) + " " + std::to_string(flags));
        },
    .devicePopFog = [] { Call("pop fog"); },
    .frameModelOf = [](HANDLE m) -> FrameModel* {
        Call("frame model " + ViewName(m));
        return s_viewFrameModel;
    },
    .imageModel = [](HANDLE, uint32_t index, Coord2f size) -> HANDLE {
        Call("image model " + std::to_string(index) + " " + std::to_string(int(size.x)));
        // A duplicate, because the caller owns what it gets and closes it, while the fixture
        // closes s_viewGrModel itself in TearDown.
        return HandleDuplicate(s_viewGrModel);
    },
};

// Puts the recording table in place for each test and takes it out again before the base fixture
// tears down, so that later teardown work no longer reaches the log.
class CtlModelViewTest : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_viewCalls.clear();
        s_viewColors.clear();
        s_viewFloats.clear();
        s_viewGrModels = 1;
        s_viewModel = s_viewZone = s_viewLight = nullptr;
        s_viewGrModel = ViewHandle("HGrModel");
        s_viewFrameModel = nullptr;
        CtlModelViewInstall(&VIEW_TEST_PROCS);
    }
    void TearDown() override {
        CtlModelViewInstall(nullptr);
        HandleClose(s_viewGrModel);
        CtlTest::TearDown();
    }
    // Sends the render message straight to the frame, so a test picks the elapsed time itself and
    // no real frame loop is needed.
    static void Render(uint32_t id, float seconds) {
        FrameMsgRender r{seconds, Rect2f{0, 0, 1, 1}};
        IFrameSend(IFrameFromId(id), FRAME_MSG_RENDER, &r, nullptr);
    }
    // Uses six different colour bytes, so that swapped channels or swapped colours show up in
    // s_viewColors.
    static void Light(uint32_t id, float intensity, float second) {
        const uint8_t color[3] = {1, 2, 3}, other[3] = {4, 5, 6};
        Ctl3dModelSetLight(id, Coord3f{1, 2, 3}, color, intensity, other, second);
    }
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(CtlModelViewTest, LoadingCollectsTheRendererModelsOnceAndPlacesTheFirst) {
    const uint32_t id = Ctl(Ctl3dModelProc, 0, 0, 0, 100, 100);
    Ctl3dModelLoad(id, u"book.mdl");
    // Loading prepares the model once with zero seconds: that collects its renderer models without
    // moving the animation. The matrix that models take is reset before this, and the renderer
    // model is placed after it.
    EXPECT_EQ(s_viewCalls, (Calls{"create 50", "identity 2", "prepare model 0", "world gr 0"}));
    s_viewCalls.clear();
    Ctl3dModelPlaySequence(id, 7, 3);
    // The wrapper takes the sequence before the flags, while the message record holds them the
    // other way round. Two different numbers catch a mix-up.
    EXPECT_EQ(s_viewCalls, (Calls{"play model 7 3"}));
}

TEST_F(CtlModelViewTest, RenderDrawsThroughItsCameraAndLightInOrder) {
    const uint32_t id = Ctl(Ctl3dModelProc, 0, 0, 0, 100, 100);
    Light(id, 0.5f, 0.25f);
    // The direction has no "world" suffix, so it is used as given. The light is switched off as
    // soon as it is built, and rendering turns it on just for its own draw.
    EXPECT_EQ(s_viewCalls, (Calls{"zone 1", "light in zone", "direction light 123", "second light",
                                  "off light"}));
    // The first colour byte lands in the lowest byte of the word: {1, 2, 3} becomes 0x030201.
    EXPECT_EQ(s_viewColors, (std::vector<uint32_t>{0x030201, 0x060504}));
    EXPECT_EQ(s_viewFloats, (std::vector<float>{0.5f, 0.25f}));
    Ctl3dModelLoad(id, u"book.mdl");
    Ctl3dModelSetEye(id, Coord3f{0, -5, 0});
    const Coord3f target{0, 0, 2};
    // The target has no wrapper function, so the message is sent by hand. The cast is needed
    // because message parameters are not const.
    FrameSendMsg(id, CTL_3DMODEL_MSG_SET_TARGET, const_cast<Coord3f*>(&target), nullptr);
    s_viewCalls.clear();
    Render(id, 0.25f);
    // The whole of one render. Each push has its pop, and the light and the fog are set only
    // around the draw, so neither is left changed for whatever is drawn next.
    EXPECT_EQ(s_viewCalls, (Calls{"prepare model 250", "push 0", "identity 0", "push 1",
                                  "identity 1", "look 1 -5 2 up -1", "refs 1 gr", "zone of 1 zone",
                                  "clear 2 0", "on light", "push fog", "fog 0 0 0", "haze 0 0",
                                  "render 1 0", "off light", "pop fog", "pop 0 1", "pop 1 1"}));
}

TEST_F(CtlModelViewTest, LightWithoutIntensityIsRemovedAndAnEmptyFileLeavesNothingToDraw) {
    const uint32_t id = Ctl(Ctl3dModelProc, 0, 0, 0, 100, 100);
    Light(id, 0.5f, 0);
    s_viewCalls.clear();
    Light(id, 0, 0);
    // Zero intensity drops the light without a single service call; the death check below relies
    // on it being gone.
    EXPECT_TRUE(s_viewCalls.empty());
    s_viewGrModels = 0;
    Ctl3dModelLoad(id, u"empty.mdl");
    s_viewCalls.clear();
    Render(id, 0.1f); // nothing loaded: nothing drawn, no light needed
    EXPECT_TRUE(s_viewCalls.empty());
    s_viewGrModels = 1;
    Ctl3dModelLoad(id, u"book.mdl");
    // A loaded model with no light set is a caller's mistake and asserts. The death test renders
    // in a child process, so nothing from it reaches this log.
    EXPECT_DEATH(Render(id, 0.1f), "m_light");
}

TEST_F(CtlModelViewTest, ALightTheRendererCannotMakeSkipsTheRenderInsteadOfFailing) {
    // Static, so the installed pointer stays good after the test body ends and until TearDown
    // replaces the table.
    static CtlModelViewProcs noLight = VIEW_TEST_PROCS;
    noLight.lightCreateInZone = [](HANDLE, uint32_t, float) -> HANDLE { return nullptr; };
    CtlModelViewInstall(&noLight);
    const uint32_t id = Ctl(Ctl3dModelProc, 0, 0, 0, 100, 100);
    Light(id, 0.5f, 0.25f);
    Ctl3dModelLoad(id, u"book.mdl");
    s_viewCalls.clear();
    Render(id, 0.1f);
    // Here a light was asked for but could not be made, which is not the mistake of never setting
    // one. The view skips the whole render, even the prepare step, so the animation does not
    // advance either.
    EXPECT_TRUE(s_viewCalls.empty());
    // A light set later is used as usual.
    CtlModelViewInstall(&VIEW_TEST_PROCS);
    Light(id, 0.5f, 0.25f);
    s_viewCalls.clear();
    Render(id, 0.1f);
    // Eighteen is the length of the full render sequence spelled out in the camera and light test.
    EXPECT_EQ(s_viewCalls.size(), 18u);
}

// The recording table is out, so an empty log is expected anyway. The real check is that a light,
// a load, a render and a sequence all get through on the null services without an assert.
TEST_F(CtlModelViewTest, WithoutServicesNothingIsMadeOrDrawn) {
    CtlModelViewInstall(nullptr);
    const uint32_t id = Ctl(Ctl3dModelProc, 0, 0, 0, 100, 100);
    Light(id, 1, 1);
    Ctl3dModelLoad(id, u"book.mdl");
    Render(id, 0.1f);
    Ctl3dModelPlaySequence(id, 1, 0);
    EXPECT_TRUE(s_viewCalls.empty());
}

TEST_F(CtlModelViewTest, DragModelKeepsItsOwnDuplicateAndIgnoresTheMouse) {
    const uint32_t id = Ctl(CtlDragModelProc, 0, 0, 0, 50, 50);
    EXPECT_EQ(FrameGetMouseFlags(id), 0u);
    // Asks for one content pass with the given mask after clearing both records, so what follows
    // belongs to that pass alone. The view asks for its frame model on 0x20 and ignores 0x10.
    const auto draw = [id](uint32_t mask) {
        s_ctlLayerModels.clear();
        s_viewCalls.clear();
        FrameUpdateContentParams p{mask, Coord2f{50, 50}, Rect2f{0, 0, 50, 50},
                                   Rect2f{0, 0, 50, 50}};
        FrameSendContent(id, &p);
    };
    draw(0x20);
    EXPECT_TRUE(s_viewCalls.empty());

    HANDLE own = ViewHandle("HGrModel");
    auto* object = HandleGetObject(own, 0);
    FrameSendMsg(id, CTL_DRAGMODEL_MSG_SET_MODEL, &own, nullptr);
    // One reference is the test's handle and one the view's duplicate. Fetching the object adds
    // none, so the count can be read directly.
    EXPECT_EQ(object->GetRefCount(), 2);
    HandleClose(own); // the view keeps showing it through its duplicate
    EXPECT_EQ(object->GetRefCount(), 1);
    draw(0x10);
    EXPECT_TRUE(s_viewCalls.empty());
    draw(0x20);
    // The name is "?" because the test made this handle itself and it is not among the fakes'
    // globals.
    EXPECT_EQ(s_viewCalls, (Calls{"frame model ?"}));
    EXPECT_TRUE(s_ctlLayerModels.empty()); // the renderer model could not be shown
    s_viewFrameModel =
        FrameSeamsGet().modelQuad(Rect2f{0, 0, 1, 1}, nullptr, Coord2f{0, 0}, Coord2f{1, 1}, ~0u);
    ASSERT_NE(s_viewFrameModel, nullptr);
    draw(0x20);
    EXPECT_EQ(s_ctlLayerModels, (std::vector<std::pair<unsigned, unsigned>>{{4, 1}}));

    HANDLE none = nullptr;
    // The message takes the address of a handle, so clearing the model means pointing at a null
    // handle, not passing a null parameter.
    FrameSendMsg(id, CTL_DRAGMODEL_MSG_SET_MODEL, &none, nullptr);
    draw(0x20);
    EXPECT_TRUE(s_viewCalls.empty());
}

// The drag picture of gold and start-menu icons: the image made a model, shown by a drag
// frame the mouse passes through, which keeps the model after the owner lets it go.
TEST_F(CtlModelViewTest, AnImageDraggedFollowsTheCursorAsAModel) {
    // A null image list is turned down before any service is called; the single logged call
    // checked further down confirms it.
    EXPECT_EQ(CtlDragModelFromImage(nullptr, 3, Coord2f{24, 24}), nullptr);
    HANDLE list = ViewHandle("list");
    HANDLE model = CtlDragModelFromImage(list, 3, Coord2f{24, 24});
    HandleClose(list);
    ASSERT_NE(model, nullptr);
    auto* object = HandleGetObject(model, 0);
    const uint32_t id = CtlDragModelOpen(model, Coord2f{24, 24}, Coord2f{12, 12});
    HandleClose(model);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(FrameHasClass(id, CtlDragModelProc));
    EXPECT_TRUE(IFrameIsDragFrame(IFrameFromId(id)));
    EXPECT_EQ(FrameGetMouseFlags(id), 0u);
    // The fake returned a duplicate of s_viewGrModel, so one reference is the fixture's. With the
    // caller's handle closed, the other has to be the drag frame's.
    EXPECT_GE(object->GetRefCount(), 2) << "the frame holds the model";
    EXPECT_EQ(s_viewCalls, (Calls{"image model 3 24"}));
    FrameDragFrameClose();
}
