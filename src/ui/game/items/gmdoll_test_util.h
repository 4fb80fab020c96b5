// A recording stand-in for everything below the doll view: composites and models are small
// records behind fake handles whose references are counted, so that tests see what the doll
// built, dressed, framed and drew, and that it let go of every handle.
#pragma once

#include "controls/ctl_test_util.h"
#include "ui/game/items/gmdoll.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace dolltest {

// The defaults describe a loaded, animated model with bounds from 0 to 72, scale 1, no radius and
// no link points. A test changes the fields through the record's model before the doll asks for
// them.
struct FakeModel {
    bool loaded = true;
    bool animated = true;
    bool hasRadius = false;
    Coord3f radiusPoint{0, 0, 0};
    float radius = 0;
    float scale = 1;
    float top = 72, bottom = 0;
    std::map<uint32_t, std::pair<Coord3f, Coord3f>> links; // key -> position, direction
};

// The composite is kept as an object id, not as the handle passed in, so calls made through
// different duplicates of one handle compare equal.
struct EquipCall {
    uintptr_t composite;
    uint32_t items[DOLL_EQUIP_SLOTS];
    uint32_t slot, bits;
};

struct Rec {
    // Starting at 1000 keeps handles non-null and clear of MODEL_OBJECT, because an object without
    // a given id takes its first handle's value as its id.
    uint32_t nextHandle = 1000;
    // The count stays 1 from creation to close. A duplicate gets an entry of its own, so the map's
    // size is the number of open handles.
    std::map<uintptr_t, int> refs;        // live handles and their objects' references
    // Entries stay after a close, so ObjectOf still answers for a handle that is already closed.
    std::map<uintptr_t, uintptr_t> objOf; // handle -> object id
    std::vector<uint32_t> created;        // {kind, flag, appearance} triples
    uint32_t appearanceRefuse = 0;        // CompositeSetAppearance refuses when set
    bool createFails = false;             // CompositeCreatePlayer builds nothing when set
    std::vector<uint32_t> appearances;    // accepted in place
    std::vector<uint32_t> parts;          // shown masks applied
    std::vector<uint32_t> components;     // ids set
    std::vector<uint32_t> textures;       // 1 refresh, 2 tabard, 3 team colour
    std::vector<EquipCall> equips;
    std::vector<uint32_t> invalidItems;
    std::vector<float> prepared; // seconds of each prepare with a list
    std::vector<uint32_t> rendered;
    float scaleSet = 0;
    // All bits set marks that no opacity was recorded, which a plain 0 could not be told from.
    uint32_t opacity = ~0u;
    Coord3f eye{}, lookAt{};
    float fov = 0;
    int backdropBinds = 0;
    FakeModel model; // every model made is this one
};
// The lambdas in Recording capture nothing and reach the running test's record through this
// pointer. It is set only between SetUp and TearDown.
inline Rec* s_rec = nullptr;

// An object of 0 makes a new object named after its own handle; another value adds one more handle
// to that object. In a fresh record NewHandle(0) gives handle 1000 for object 1000, and
// NewHandle(MODEL_OBJECT) then gives 1001 for object 1.
inline HANDLE NewHandle(uintptr_t object) {
    const uintptr_t h = s_rec->nextHandle++;
    s_rec->refs[h] = 1;
    s_rec->objOf[h] = object ? object : h;
    return reinterpret_cast<HANDLE>(h);
}
// An unknown handle, null included, gives 0, and duplicating such a handle therefore makes a new
// object.
inline uintptr_t ObjectOf(HANDLE h) {
    const auto it = s_rec->objOf.find(reinterpret_cast<uintptr_t>(h));
    return it == s_rec->objOf.end() ? 0 : it->second;
}
// Every model handle leads to this one object, just as the record holds a single FakeModel.
constexpr uintptr_t MODEL_OBJECT = 1;

inline const GmDollSysProcs& Recording() {
    static const GmDollSysProcs procs = {
        .CompositeCreatePlayer =
            [](uint32_t kind, uint32_t flag, uint32_t appearance, HModel* model) {
                // The attempt is recorded before the failure check, so a test can count creations
                // that built nothing.
                s_rec->created.insert(s_rec->created.end(), {kind, flag, appearance});
                if (s_rec->createFails)
                    return HANDLE(nullptr);
                *model = NewHandle(MODEL_OBJECT);
                // A successful creation hands out two handles, the composite and the model, and
                // both have to be closed.
                return NewHandle(0);
            },
        .CompositeSetAppearance =
            [](HComposite, uint32_t appearance) {
                // A refused appearance leaves no entry, so the list holds just the changes that
                // took effect.
                if (s_rec->appearanceRefuse)
                    return false;
                s_rec->appearances.push_back(appearance);
                return true;
            },
        .CompositeGetModel = [](HComposite) { return NewHandle(MODEL_OBJECT); },
        .CompositeApplyParts = [](HComposite, uint32_t shown) { s_rec->parts.push_back(shown); },
        .CompositeSetItem = [](HComposite, uint32_t id, uint32_t,
                               uint32_t) { s_rec->components.push_back(id); },
        .CompositeRefresh = [](HComposite) { s_rec->textures.push_back(1); },
        .CompositeSetTabard = [](HComposite, const GuildTabard*,
                                 uint32_t) { s_rec->textures.push_back(2); },
        .CompositeSetTeamColor = [](HComposite, uint32_t) { s_rec->textures.push_back(3); },
        .EquipSlot =
            [](HComposite composite, HModel, const uint32_t items[DOLL_EQUIP_SLOTS],
               const uint32_t*, uint32_t slot, uint32_t bits) {
                // The items are copied because the array belongs to the caller and may change
                // after the call.
                EquipCall call{ObjectOf(composite), {}, slot, bits};
                for (uint32_t i = 0; i < DOLL_EQUIP_SLOTS; ++i)
                    call.items[i] = items[i];
                s_rec->equips.push_back(call);
            },
        .ItemValidate =
            [](uint32_t item) {
                // An empty list accepts every item, 0 included.
                for (uint32_t bad : s_rec->invalidItems)
                    if (bad == item)
                        return false;
                return true;
            },
        .HandleDuplicate = [](HANDLE h) { return NewHandle(ObjectOf(h)); },
        .HandleClose =
            [](HANDLE h) {
                // The check also fails for a handle that was never made. ASSERT_NE leaves the
                // lambda on failure, so erase does not get the end iterator.
                auto it = s_rec->refs.find(reinterpret_cast<uintptr_t>(h));
                ASSERT_NE(it, s_rec->refs.end()) << "a handle closed twice";
                s_rec->refs.erase(it);
            },
        .ModelIsLoaded = [](HModel) { return s_rec->model.loaded; },
        .ModelIsAnimated = [](HModel) { return s_rec->model.animated; },
        .ModelPrepareRender =
            [](HModel, float seconds, CArray<HGrModel>* list, uint32_t) {
                if (!list)
                    return;
                s_rec->prepared.push_back(seconds);
                // This entry does not come from NewHandle and is missing from refs, so closing it
                // would fail the test.
                list->Add(reinterpret_cast<HGrModel>(uintptr_t(77)));
            },
        .ModelGetLinkPoints =
            [](HModel, uint32_t key, CArray<Coord3f>* positions, CArray<Coord3f>* directions) {
                // A key without a link leaves both arrays as the caller passed them. A known key
                // adds one entry to each, which keeps their indices paired.
                const auto it = s_rec->model.links.find(key);
                if (it == s_rec->model.links.end())
                    return;
                positions->Add(it->second.first);
                directions->Add(it->second.second);
            },
        .ModelQueryRadius =
            [](HModel, uint32_t, Coord3f* point, float* radius) {
                *point = s_rec->model.radiusPoint;
                *radius = s_rec->model.radius;
                // The point and radius are written even when the answer is false, so the caller
                // has to go by the result.
                return s_rec->model.hasRadius;
            },
        .ModelGetBounds =
            [](HModel, unsigned, float* radius, float* top, float* bottom) {
                *radius = 1;
                *top = s_rec->model.top;
                *bottom = s_rec->model.bottom;
            },
        .ModelGetScale = [](HModel) { return s_rec->model.scale; },
        .ModelSetScale = [](HModel, float scale) { s_rec->scaleSet = scale; },
        .ModelSetOpacity = [](HModel, uint32_t value) { s_rec->opacity = value; },
        .ModelGetMaterialMode = [] { return int32_t(0); },
        .LightZoneCreate = [] { return NewHandle(0); },
        .LightCreate = [](HANDLE) { return NewHandle(0); },
        .LightSet = [](HANDLE, uint32_t, float, uint32_t, float, const Coord3f&) {},
        .BackdropCreate = [](bool) { return NewHandle(0); },
        .BackdropUpdate = [](HGrModel, float, uint32_t) {},
        .BackdropBind = [](HGrModel) { ++s_rec->backdropBinds; },
        .ViewBegin =
            [](uint32_t, const Coord3f& eye, const Coord3f& lookAt, float fov) {
                // Each view overwrites the last, so a test sees the camera of the latest drawing.
                s_rec->eye = eye;
                s_rec->lookAt = lookAt;
                s_rec->fov = fov;
            },
        .ModelViewPop = [] {},
        .ModelsBind = [](uint32_t, const HGrModel*, HANDLE) {},
        .FogPush = [] {},
        .DeviceDebugMode = [] { return false; },
        .DeviceClear = [] {},
        .RenderModels = [](uint32_t count, const HGrModel*) { s_rec->rendered.push_back(count); },
        .ViewEnd = [] {},
    };
    return procs;
}

class DollTest : public ctltest::CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The record is set before the table is installed, so no call through the table can meet a
        // null s_rec.
        s_rec = &m_rec;
        GmDollSysInstall(&Recording());
    }
    void TearDown() override {
        // Destroying the parent first lets the dolls under it close their handles while the
        // recording table is still installed. Only then does an entry left in refs mean a leak,
        // and only then may the table and the record go.
        FrameDestroy(m_parent);
        EXPECT_TRUE(m_rec.refs.empty()) << m_rec.refs.size() << " handles left open";
        GmDollSysInstall(nullptr);
        s_rec = nullptr;
        CtlTest::TearDown();
    }

    // GoogleTest builds a new fixture for each test, so every record starts empty with handles
    // from 1000.
    Rec m_rec;
};

} // namespace dolltest
