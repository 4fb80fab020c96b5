/*
 * Checks a device outside its frames: how its interface is chosen, how it is made and destroyed,
 * and how its modes, metrics and title reach the back end. A setter stores a value and marks a
 * dirty bit; validating, or a getter, sends the marked bits in one SETTINGS record, and they are
 * cleared only when the layer accepts it. The tests read those records from m_layer and script its
 * replies through answers, adapterFlags and onRecord. Display queries bypass the queues and go to
 * the layer without a device. The default device, the interface choice, the hooks and the services
 * table are shared state, so the order of the steps matters.
 */
#include "gr/grdevice.h"

#include "base/rtl/prop.h"
#include "gr/devframe.h"
#include "gr/device_local.h"
#include "gr/gr_test_util.h"
#include "gr/vertex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace grtest;

using DeviceTest = GrTest;

TEST_F(DeviceTest, ChoiceProbesTheStubThenDirect3dAndKeepsItsAnswer) {
    struct Case {
        uint32_t answer;
        uint32_t flags;
    };
    // Whatever interface 1 answers, the stub never qualifies, and interface 1 is the fallback.
    for (Case c : {Case{DDI_OK, 0}, Case{DDI_OK, GR_ADAPTER_NO_WINDOW}, Case{DDI_ERR_NO_D3D, 0}}) {
        // The choice is remembered between calls. It has to be dropped before each case, or only
        // the first case would probe at all.
        GrDdiResetChoice();
        m_layer.calls.clear();
        m_layer.answers[DDI_CMD_QUERY_DISPLAY] = c.answer;
        m_layer.adapterFlags = c.flags;
        EXPECT_EQ(GrDdiChooseInterface(), GR_INTERFACE_D3D9);
        // Exactly one query reaches the layer for a choice. It carries device id 0, since no
        // device exists yet.
        ASSERT_EQ(m_layer.calls.size(), 1u);
        EXPECT_EQ(m_layer.calls[0].deviceId, 0u);
        const auto& q = m_layer.calls[0].records.at(0).As<DdiCmdQueryDisplay>();
        EXPECT_EQ(q.head.type, uint32_t(DDI_CMD_QUERY_DISPLAY));
        EXPECT_EQ(q.adapter, 0u);
        // A name length of 0 and null pointers leave out the name and the memory size; the probe
        // asks for the adapter flags alone.
        EXPECT_EQ(q.nameChars, 0u);
        // Packed pointer fields are read by value.
        const void* name = q.name;
        const void* flags = q.flags;
        const void* memory = q.videoMemory;
        EXPECT_EQ(name, nullptr);
        EXPECT_NE(flags, nullptr);
        EXPECT_EQ(memory, nullptr);
        m_layer.calls.clear();
        EXPECT_EQ(GrDdiChooseInterface(), GR_INTERFACE_D3D9); // kept: no second probe
        EXPECT_TRUE(m_layer.calls.empty());
    }
}

TEST_F(DeviceTest, CreationSendsTheServicesTableAndMakesTheFirstDeviceTheDefault) {
    EXPECT_FALSE(GrDeviceIsCreated());
    EXPECT_EQ(IGrDeviceGetDefaultId(), DDI_INVALID_ID);
    // Adapter 2 is passed to show that the number travels unchanged into the creation record,
    // while the interface is picked by the probe.
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 2, nullptr);
    ASSERT_TRUE(device);
    // This device was not made with Create, so the test adds it to the fixture's list itself.
    m_devices.push_back(device);
    EXPECT_TRUE(GrDeviceIsCreated());
    EXPECT_EQ(GrDeviceGetInterface(device), GR_INTERFACE_D3D9);
    // A null handle stands for the default device, which is the first one created.
    EXPECT_EQ(GrDeviceGetInterface(nullptr), GR_INTERFACE_D3D9); // the default device
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    EXPECT_EQ(IGrDeviceGetDefaultId(), id);

    const auto creates = m_layer.OfType(DDI_CMD_CREATE_DEVICE);
    ASSERT_EQ(creates.size(), 1u);
    const auto& cmd = creates[0].As<DdiCmdCreateDevice>();
    EXPECT_EQ(cmd.head.bytes, sizeof(DdiCmdCreateDevice));
    EXPECT_EQ(cmd.adapter, 2u);
    const GrServiceProc* services = cmd.services;
    // The record carries the address of the one shared table, not a copy, so a slot registered
    // later is visible to the back end too.
    EXPECT_EQ(services, GrServicesGet());
    EXPECT_EQ(m_layer.calls.back().deviceId, id);

    HGrDevice second = Create();
    // A second device does not take over as the default; that needs an explicit call.
    EXPECT_EQ(IGrDeviceGetDefaultId(), id);
    GrDeviceSetDefault(second);
    EXPECT_EQ(IGrDeviceGetDefaultId(), IdOf(second, GR_KEY_DEVICE));
    Close(second);
    // The first device is still open at this point. The question is only about the default, and no
    // other device moves up when the default is closed.
    EXPECT_FALSE(GrDeviceIsCreated()); // the default went with it
    // Without a default these getters answer NONE for a null handle instead of failing an
    // assertion.
    EXPECT_EQ(GrDeviceGetInterface(nullptr), GR_INTERFACE_NONE);
    EXPECT_EQ(GrDeviceGetMode(nullptr), uint32_t(GR_MODE_NONE));
}

TEST_F(DeviceTest, DestructionTellsTheLayerAndTheFontsAndTransformsWhenTheLastGoes) {
    // Static because the hooks are plain function pointers and their lambdas cannot capture.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    GrDeviceHooks& hooks = GrDeviceHooksGet();
    hooks.releaseRenderQueue = [](uint32_t) { s_calls.push_back("queue"); };
    hooks.fontEndFrame = [] { s_calls.push_back("fontEnd"); };
    hooks.fontPageCacheTrim = [](uint32_t all) { s_calls.push_back("trim" + std::to_string(all)); };
    hooks.transformReleaseSpares = [] { s_calls.push_back("spares"); };
    HGrDevice a = Create();
    HGrDevice b = Create();
    // The id is read while the handle is still open, as it is needed after the close to check who
    // sent the record.
    const uint32_t idB = IdOf(b, GR_KEY_DEVICE);
    Close(b);
    // Another device remains, so only the work per device runs: the render queue is released and
    // the fonts end their frame. Transforms and font pages are shared and stay.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"queue", "fontEnd"}));
    ASSERT_EQ(m_layer.calls.size(), 1u);
    EXPECT_EQ(m_layer.calls[0].deviceId, idB);
    EXPECT_EQ(m_layer.calls[0].Types(), std::vector<uint32_t>{DDI_CMD_DESTROY_DEVICE});
    // The destruction record is the bare 8-byte head; the device is named by the id that goes with
    // the call.
    EXPECT_EQ(m_layer.calls[0].records[0].bytes.size(), 8u);
    s_calls.clear();
    Close(a);
    // The last device also takes the shared leftovers along. The flag 1 asks for every font page
    // to be freed, where a normal end of frame passes 0.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"queue", "fontEnd", "spares", "trim1"}));
}

TEST_F(DeviceTest, CreationFailsOverTheStubAndWhenTheLayerRefuses) {
    // The stub cannot carry a device, so creation returns null and no default is set.
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_STUB, 0, nullptr), nullptr);
    EXPECT_FALSE(GrDeviceIsCreated());
    // An answer stays in force until it is removed, which is why the map is cleared before the
    // next creation.
    m_layer.answers[DDI_CMD_CREATE_DEVICE] = DDI_ERR_NO_DEVICE;
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr), nullptr);
    EXPECT_FALSE(GrDeviceIsCreated());
    // The refused object is destroyed like any other, so the layer hears of it.
    EXPECT_EQ(m_layer.AllTypes(),
              (std::vector<uint32_t>{DDI_CMD_CREATE_DEVICE, DDI_CMD_DESTROY_DEVICE}));
    m_layer.answers.clear();
    HGrDevice device = Create(); // nothing of the failed ones lingers
    EXPECT_TRUE(device);
    // An interface number outside the known ones is a programming error and fatal, unlike a known
    // interface that refuses.
    EXPECT_DEATH(GrDeviceCreate(4, 0, nullptr), "No valid case for switch variable 'interfaceId'");
}

TEST_F(DeviceTest, HandlesAreMadeOnTheInteractiveThreadOnly) {
    // The new context is set inside the death statement, which runs in a child process. The
    // context of the test itself therefore stays interactive.
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        },
        "PropIsInteractive\\(\\)");
    const char16_t* names[] = {u"a"};
    const uint32_t colors[] = {0};
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            GrPerfGraphCreate(u"t", 1, names, colors, nullptr, 0, nullptr);
        },
        "PropIsInteractive\\(\\)");
}

TEST_F(DeviceTest, ASourceDeviceLendsItsMetricsModeAndTitle) {
    HGrDevice source = Create();
    GrDeviceSetMode(source, GR_MODE_WINDOWED);
    // Values go into two different modes, to show that the copy takes the metrics of all modes and
    // not just those of the current one.
    GrDeviceSetModeMetric(source, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1024);
    GrDeviceSetModeMetric(source, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    GrDeviceSetTitle(source, u"Main");
    HGrDevice copy = GrDeviceCreate(GR_INTERFACE_D3D9, 0, source);
    ASSERT_TRUE(copy);
    m_devices.push_back(copy);
    EXPECT_EQ(GrDeviceGetMode(copy), uint32_t(GR_MODE_WINDOWED));
    EXPECT_EQ(GrDeviceGetModeMetric(copy, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1024u);
    // GetMetric reads the current mode. The copy took over the windowed mode, so it finds the 600
    // set for windowed, not a fullscreen value.
    EXPECT_EQ(GrDeviceGetMetric(copy, GR_METRIC_HEIGHT), 600u);
    EXPECT_STREQ(IGrDeviceGetTitle(IdOf(copy, GR_KEY_DEVICE)), "Main");
}

TEST_F(DeviceTest, MetricsAnswerZeroUntilSetButTheShaderLevelIsThree) {
    HGrDevice device = Create();
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        GrDeviceSetMode(device, mode);
        for (uint32_t metric = 0; metric < GR_METRICS; ++metric)
            EXPECT_EQ(GrDeviceGetMetric(device, metric), metric == GR_METRIC_SHADER_LEVEL ? 3u : 0u)
                << "mode " << mode << " metric " << metric;
    }
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    uint32_t value = 99;
    // The back end's getter keeps "not set" apart from zero: it returns false and leaves the 99
    // alone, where the public getter answers 0.
    EXPECT_FALSE(IGrDeviceGetMetric(id, GR_METRIC_WIDTH, &value));
    EXPECT_EQ(value, 99u);
    // The shader level counts as available without having been set, since its default of 3 is a
    // real answer.
    EXPECT_TRUE(IGrDeviceGetMetric(id, GR_METRIC_SHADER_LEVEL, &value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(IGrDeviceGetShaderLevel(id), 3u);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_SHADER_LEVEL, 1);
    EXPECT_EQ(IGrDeviceGetShaderLevel(id), 1u);
}

TEST_F(DeviceTest, EachMetricMarksItsOwnSettingsBit) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // Sends the full first set, so that each later record shows only the bit of the metric just
    // written.
    ASSERT_TRUE(GrDeviceValidate(device));
    const auto settings = m_layer.OfType(DDI_CMD_SETTINGS);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].As<DdiCmdSettings>().dirty, GR_DIRTY_ALL);
    // Indexed by metric; 0 means that a change needs no settings record. Some metrics share a bit,
    // such as the two with 0x400, and one marks three at once: 0x82400 is 0x80000 + 0x2000 +
    // 0x400.
    const uint32_t bits[GR_METRICS] = {0x1,     0x4,   0x8,     0x10,   0x20,   0x100,  0x400,
                                       0x400,   0x800, 0x1000,  0x2000, 0x2000, 0x4000, 0x8000,
                                       0x20000, 0x800, 0x82400, 0,      0,      0,      0,
                                       0,       0,     0,       0,      0};
    for (uint32_t metric = 0; metric < GR_METRICS; ++metric) {
        // The public setter is fatal for these two, so they cannot be part of the loop.
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        m_layer.calls.clear();
        // No metric holds 7 beforehand (they read 0, or 3 for the shader level), so every write is
        // a real change.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, 7);
        EXPECT_TRUE(GrDeviceValidate(device));
        const auto sent = m_layer.OfType(DDI_CMD_SETTINGS);
        // Validation still succeeds when there is nothing to send, and the layer is not called at
        // all.
        if (!bits[metric]) {
            EXPECT_TRUE(m_layer.calls.empty()) << "metric " << metric;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << "metric " << metric;
        EXPECT_EQ(sent[0].As<DdiCmdSettings>().dirty, bits[metric]) << "metric " << metric;
        EXPECT_EQ(GrDeviceMetricDirtyBit(metric), bits[metric]);
    }
    // The back end's writes mark only when asked to, and only in the current mode.
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    m_layer.calls.clear();
    // The first write is to the current mode but does not ask for a mark; the second asks for one
    // but is to another mode. Neither leaves anything to send.
    IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800, false);
    IGrDeviceSetMetric(id, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 600, true);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_TRUE(m_layer.calls.empty());
    // Both conditions hold now, so the bit of the height metric goes out.
    IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600, true);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(m_layer.OfType(DDI_CMD_SETTINGS).at(0).As<DdiCmdSettings>().dirty, 0x2000u);
}

TEST_F(DeviceTest, OtherModesMarkNothingUntilTheyBecomeCurrent) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    m_layer.calls.clear();
    GrDeviceSetMode(device, GR_MODE_WINDOWED); // the same mode: nothing
    // The value is stored for later; a mode that is not current has nothing to tell the back end.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 16);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_TRUE(m_layer.calls.empty());
    // A change of mode marks every bit, because any metric may differ between the two modes. This
    // is how the 16 stored above gets to the back end.
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    // The getters send what is pending first.
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_COLOR_BITS), 16u);
    // No validate call was made after the switch, so this record can only come from the getter.
    ASSERT_EQ(m_layer.OfType(DDI_CMD_SETTINGS).size(), 1u);
    EXPECT_EQ(m_layer.OfType(DDI_CMD_SETTINGS)[0].As<DdiCmdSettings>().dirty, GR_DIRTY_ALL);
}

TEST_F(DeviceTest, RefusedSettingsStayPendingAndGoAgainWhole) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    // A refusal makes validation return false and keeps the dirty bits, so no change is lost.
    m_layer.answers[DDI_CMD_SETTINGS] = DDI_ERR_NO_DEVICE;
    EXPECT_FALSE(GrDeviceValidate(device));
    // A write between two refused attempts joins the pending set; it does not replace it with its
    // own bit.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 0x10000);
    EXPECT_FALSE(GrDeviceValidate(device));
    m_layer.answers.clear();
    EXPECT_TRUE(GrDeviceValidate(device));
    const auto sent = m_layer.OfType(DDI_CMD_SETTINGS);
    // Two refused attempts and one accepted. Each carries the full set, so the back end never has
    // to put settings together from several tries.
    ASSERT_EQ(sent.size(), 3u);
    for (const Record& r : sent)
        EXPECT_EQ(r.As<DdiCmdSettings>().dirty, GR_DIRTY_ALL);
    m_layer.calls.clear();
    // Success cleared the bits, so a further validation has nothing to send.
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_TRUE(m_layer.calls.empty());
}

TEST_F(DeviceTest, BadModesAndMetricsAreFatal) {
    HGrDevice device = Create();
    // GR_MODES and GR_METRICS are counts, so they are the first values out of range.
    EXPECT_DEATH(GrDeviceSetMode(device, GR_MODES), "mode < GR_MODES");
    EXPECT_DEATH(GrDeviceGetMetric(device, GR_METRICS), "metric < GR_METRICS");
    EXPECT_DEATH(GrDeviceGetModeMetric(device, GR_MODES, 0), "mode < GR_MODES");
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1),
                 "metric != GR_METRIC_TEXTURE_MAX_CX");
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CY, 1),
                 "metric != GR_METRIC_TEXTURE_MAX_CY");
    EXPECT_DEATH(GrDeviceSetDebugMode(device, GR_DEBUGS), "debugMode < GR_DEBUGS");
    // The back end asks for a metric before any mode is set.
    EXPECT_DEATH(
        {
            uint32_t v;
            IGrDeviceGetMetric(IdOf(device, GR_KEY_DEVICE), 0, &v);
        },
        "mode < GR_MODES");
    // Looking up an id that belongs to no live device is fatal in the back-end accessors, which
    // take ids and not handles.
    EXPECT_DEATH(IGrDeviceGetTitle(IdOf(device, GR_KEY_DEVICE) + 50), "ptr");
    HANDLE graph = GrPerfGraphCreate(u"g", 1, std::vector<const char16_t*>{u"s"}.data(),
                                     std::vector<uint32_t>{1}.data(), nullptr, 0, nullptr);
    // The empty pattern matches any message: the test demands that the call dies but leaves the
    // wording open.
    EXPECT_DEATH(GrDeviceGetMode(graph), ""); // another handle type never passes for a device
    HandleClose(graph);
}

TEST_F(DeviceTest, TheTitleGoesOutAsUtf8) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    EXPECT_STREQ(IGrDeviceGetTitle(id), "Untitled");
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // The first validation sends all bits. After it, the title bit checked at the end can only
    // come from the title changes.
    GrDeviceValidate(device);
    GrDeviceSetTitle(device, u"Caf\u00e9 \u4e16");
    // The title is kept in UTF-8: U+00E9 becomes the two bytes C3 A9 and U+4E16 the three bytes E4
    // B8 96.
    EXPECT_STREQ(IGrDeviceGetTitle(id), "Caf\xc3\xa9 \xe4\xb8\x96");
    GrDeviceSetTitle(device, u"Two");
    EXPECT_STREQ(IGrDeviceGetTitle(id), "Two");
    m_layer.calls.clear();
    GrDeviceValidate(device);
    // Two title changes leave one bit. The record says only that the title changed, and the text
    // is fetched through IGrDeviceGetTitle.
    EXPECT_EQ(m_layer.OfType(DDI_CMD_SETTINGS).at(0).As<DdiCmdSettings>().dirty,
              uint32_t(GR_DIRTY_TITLE));
}

TEST_F(DeviceTest, QueriesGoStraightToTheLayerWithZeroedOutputs) {
    // Plays a back end with two adapters, 0 and 1. The records hold pointers to the caller's
    // variables, so it answers by writing through them.
    m_layer.onRecord = [](uint32_t, const DdiCmdHead* r) {
        if (r->type == DDI_CMD_QUERY_DISPLAY) {
            const auto* q = reinterpret_cast<const DdiCmdQueryDisplay*>(r);
            if (q->adapter > 1)
                return; // no such adapter: nothing filled
            // "GX" and its terminator need three characters, so nothing is written into a shorter
            // buffer.
            if (q->name && q->nameChars >= 3) {
                q->name[0] = u'G';
                q->name[1] = u'X';
                q->name[2] = 0;
            }
            if (q->videoMemory)
                *q->videoMemory = 256u << 20;
        }
        if (r->type == DDI_CMD_ENUM_MODES) {
            const auto* e = reinterpret_cast<const DdiCmdEnumModes*>(r);
            *e->width = 640 * (e->mode + 1);
            *e->height = 480 * (e->mode + 1);
            *e->colorBits = 32;
            *e->refreshRate = 60;
        }
    };
    m_layer.adapterFlags = 0x11;
    // The outputs start with stale values, so the checks show that each one was really
    // overwritten.
    char16_t name[8] = u"old";
    uint32_t flags = 5, memory = 5;
    EXPECT_TRUE(GrDeviceQueryDisplay(GR_INTERFACE_D3D9, 1, 8, name, &flags, &memory));
    EXPECT_EQ(std::u16string(name), u"GX");
    EXPECT_EQ(flags, 0x11u);
    EXPECT_EQ(memory, 256u << 20);
    const auto& q = m_layer.calls.back().records.at(0).As<DdiCmdQueryDisplay>();
    EXPECT_EQ(m_layer.calls.back().deviceId, 0u);
    EXPECT_EQ(q.adapter, 1u);
    EXPECT_EQ(q.nameChars, 8u);

    m_layer.answers[DDI_CMD_QUERY_DISPLAY] = DDI_ERR_NO_DEVICE; // beyond the last adapter
    // The adapter does not exist and the layer writes nothing, yet the old name, flags and size
    // are gone: the outputs are zeroed before the query is sent.
    EXPECT_FALSE(GrDeviceQueryDisplay(GR_INTERFACE_D3D9, 9, 8, name, &flags, &memory));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(memory, 0u);
    // All the outputs of this query are optional; null is accepted for each.
    EXPECT_FALSE(GrDeviceQueryDisplay(GR_INTERFACE_STUB, 0, 0, nullptr, nullptr, nullptr));

    uint32_t w, h, bits, rate;
    // Mode 1 gives 640 * 2 = 1280 by 480 * 2 = 960, which shows that the mode number reached the
    // back end.
    EXPECT_TRUE(GrDeviceEnumDisplayModes(GR_INTERFACE_D3D9, 0, 1, &w, &h, &bits, &rate));
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 960u);
    EXPECT_EQ(bits, 32u);
    EXPECT_EQ(rate, 60u);
    EXPECT_EQ(m_layer.calls.back().records.at(0).bytes.size(), sizeof(DdiCmdEnumModes));
    m_layer.onRecord = nullptr;
    m_layer.answers[DDI_CMD_ENUM_MODES] = DDI_ERR_UNSUPPORTED; // past the last mode
    // A false result marks the end of the list, so a caller can count modes up from 0 until it
    // comes.
    EXPECT_FALSE(GrDeviceEnumDisplayModes(GR_INTERFACE_D3D9, 0, 7, &w, &h, &bits, &rate));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(rate, 0u);
    // Unlike the display query, the mode query needs every output pointer.
    EXPECT_DEATH(GrDeviceEnumDisplayModes(0, 0, 0, &w, &h, &bits, nullptr), "refreshRate");
}

TEST_F(DeviceTest, RequestsThatNeedAnAnswerFlushAtOnce) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // The record carries a pointer to where the window goes. The device therefore has to flush
    // before it returns, or there would be no answer to give.
    m_layer.onRecord = [](uint32_t, const DdiCmdHead* r) {
        if (r->type == DDI_CMD_GET_WINDOW)
            *reinterpret_cast<const DdiCmdGetWindow*>(r)->window = 0x1234;
    };
    EXPECT_EQ(GrDeviceGetWindow(device), 0x1234u);
    // Pending settings went first, in their own flush.
    EXPECT_EQ(m_layer.AllTypes(), (std::vector<uint32_t>{DDI_CMD_SETTINGS, DDI_CMD_GET_WINDOW}));
    m_layer.calls.clear();
    m_layer.onRecord = nullptr;
    // The result starts at 0, so a layer that writes nothing yields no window and not a leftover
    // value.
    EXPECT_EQ(GrDeviceGetWindow(device), 0u); // the layer filled nothing

    m_layer.calls.clear();
    m_layer.answers[DDI_CMD_IME] = DDI_ERR_UNSUPPORTED;
    // The refusal of the flush is the result of the call, so the caller learns that the command
    // was not accepted.
    EXPECT_FALSE(GrDeviceSendImeCommand(device, 3, 4, 5));
    const auto& ime = m_layer.OfType(DDI_CMD_IME).at(0).As<DdiCmdIme>();
    EXPECT_EQ(ime.request, 3u);
    EXPECT_EQ(ime.arg1, 4u);
    EXPECT_EQ(ime.arg2, 5u);

    GrDeviceSetDisabledCaps(device, 0x30);
    // No flush call stands between the two lines; the capability mask is sent within the setter.
    EXPECT_EQ(m_layer.OfType(DDI_CMD_DISABLE_CAPS).at(0).Word(2), 0x30u);

    GrDeviceClear(device, 1, nullptr); // opens a sub-frame
    // These calls flush at once, and each asserts that no sub-frame is open. A caller has to close
    // the sub-frame before it uses them.
    EXPECT_DEATH(GrDeviceGetWindow(device), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceSendImeCommand(device, 0, 0, 0), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceValidate(device), "!ptr->InSubFrame\\(\\)");
}

TEST_F(DeviceTest, DebugModeOneShowsTheBackEndsOverlay) {
    // Counts the live debug sets, so a missing or an extra release by the device shows up as a
    // wrong number.
    static int s_live = 0;
    struct Set : IGrDebugSet {
        Set() { ++s_live; }
        ~Set() override { --s_live; }
        void FilterClear(uint32_t* flags, uint32_t* color) override {
            *flags |= 0x100;
            *color = 0xFFFF00FF;
        }
        void Select(uint32_t*, uint32_t*, uint32_t*, uint32_t*) override {}
    };
    HGrDevice device = Create();
    // With the default hook neither mode creates a set; the only effect is the overlay record,
    // which is queued and needs the flush below to be seen.
    for (uint32_t mode : {1u, 2u}) {
        m_layer.calls.clear();
        GrDeviceSetDebugMode(device, mode);
        EXPECT_EQ(GrDeviceGetDebugMode(device), mode);
        GrDeviceFlushQueues(device);
        ASSERT_EQ(m_layer.calls.size(), 1u);
        const Record& hud = m_layer.calls[0].records.at(0);
        EXPECT_EQ(hud.type, uint32_t(DDI_CMD_PERF_HUD));
        // Mode 2 sends an explicit 0, which turns off the overlay that mode 1 switched on.
        EXPECT_EQ(hud.Word(2), mode == 1 ? 1u : 0u);
    }
    // A debug set filters clears and is released when the mode changes.
    GrDeviceHooksGet().debugSetCreate = [](uint32_t mode) -> IGrDebugSet* {
        // Modes 0 and 1 have no debug set, which the hook reports as null.
        if (mode < 2)
            return nullptr;
        auto* set = new Set;
        // The hook hands its set over with one reference. The device's release on the next change
        // of mode then destroys it, as the last check confirms.
        set->AddRef();
        return set;
    };
    GrDeviceSetDebugMode(device, 3);
    EXPECT_EQ(s_live, 1);
    m_layer.calls.clear();
    const uint32_t color = 0xFF000000;
    GrDeviceClear(device, 1, &color);
    GrDeviceFlush(device);
    const auto& clear = m_layer.OfType(DDI_CMD_CLEAR).at(0).As<DdiCmdClear>();
    // The caller's flag 1 is kept and the filter adds 0x100, giving 0x101; the colour is replaced
    // outright.
    EXPECT_EQ(clear.flags, 0x101u);
    EXPECT_EQ(clear.color, 0xFFFF00FFu);
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(s_live, 0);
}

TEST_F(DeviceTest, ShaderConstantsGrowWithZeroes) {
    HGrDevice device = Create();
    const float v[4] = {1, 2, 3, 4};
    // Setting constant 2 in an empty table makes it three long. Constants 0 and 1 are filled with
    // zeroes, so the back end never reads undefined values.
    GrDeviceSetShaderConstant(device, 2, v);
    unsigned count = 0;
    const float* values = nullptr;
    IGrDeviceGetShaderConstants(IdOf(device, GR_KEY_DEVICE), &count, &values);
    ASSERT_EQ(count, 3u);
    const float expected[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(values[i], expected[i]);
    const float w[4] = {5, 6, 7, 8};
    GrDeviceSetShaderConstant(device, 0, w);
    // The pointer is fetched again after the write, because the array behind it may move when it
    // grows.
    IGrDeviceGetShaderConstants(IdOf(device, GR_KEY_DEVICE), &count, &values);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(values[0], 5.0f);
    // Each constant is four floats, so index 8 is the first float of constant 2; writing constant
    // 0 left it alone and did not shorten the table.
    EXPECT_EQ(values[8], 1.0f);
}

class TestMaterial : public CRefObject {
  public:
    // The hook installed below treats 0 as "no usable program", so a new material is refused until
    // this is set.
    uint32_t program = 0;
};

TEST_F(DeviceTest, MaterialsAreValidatedByTheirProgram) {
    HGrDevice device = Create();
    auto* material = new TestMaterial;
    HANDLE handle = HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    // Unusable materials never reach the layer.
    EXPECT_FALSE(GrDeviceValidateMaterial(device, handle));
    EXPECT_TRUE(m_layer.calls.empty());
    // Stands in for the material module: it gives the program id of the object and returns false
    // when there is none.
    GrDeviceHooksGet().materialGetProgram = [](CRefObject* m, uint32_t* program) {
        *program = static_cast<TestMaterial*>(m)->program;
        return *program != 0;
    };
    material->program = 17;
    EXPECT_TRUE(GrDeviceValidateMaterial(device, handle));
    // The program is fine this time, but the layer turns it down; that also makes the result
    // false.
    m_layer.answers[DDI_CMD_VALIDATE_MATERIAL] = DDI_ERR_UNSUPPORTED;
    EXPECT_FALSE(GrDeviceValidateMaterial(device, handle));
    const auto sent = m_layer.OfType(DDI_CMD_VALIDATE_MATERIAL);
    // Two records for three attempts, as the first one ended before anything was sent.
    ASSERT_EQ(sent.size(), 2u);
    // 12 bytes: the 8-byte head and the program id, which is Word(2).
    EXPECT_EQ(sent[0].Word(0), 12u);
    EXPECT_EQ(sent[0].Word(2), 17u);
    EXPECT_DEATH(GrDeviceValidateMaterial(device, nullptr), "materialPtr");
    HandleClose(handle);
}

TEST_F(DeviceTest, PrecachedTexturesAreUploadedInTheSameCall) {
    HGrDevice device = Create();
    HANDLE textures[3] = {CreateTestTexture(), CreateTestTexture(), CreateTestTexture()};
    GrDevicePrecacheTextures(device, 3, textures);
    const auto uploads = m_layer.OfType(DDI_CMD_TEXTURE_UPLOAD);
    // All three textures are named in one upload record, and it is already in the log although the
    // test calls no flush.
    ASSERT_EQ(uploads.size(), 1u);
    const Record& r = uploads[0];
    for (HANDLE t : textures) {
        const uint32_t id = IdOf(t, GR_KEY_TEXTURE);
        // The record is a bitmap over texture ids: Word(2) is its length in 32-bit words, and the
        // bits start at Word(3). Id 37, for example, is bit 5 of Word(4). The length is checked
        // first so that the next line does not read past the end.
        ASSERT_LT(id / 32, r.Word(2));
        EXPECT_TRUE(r.Word(3 + id / 32) >> (id % 32) & 1) << "texture " << id;
    }
    for (HANDLE t : textures)
        HandleClose(t);
}

TEST_F(DeviceTest, TheServicesTableHoldsTheDevicesOwnSlots) {
    const GrServiceProc* table = GrServicesGet();
    // The slot for "no service" holds a callable procedure, not null, so calling it does not jump
    // to address 0.
    EXPECT_NE(table[GR_SERVICE_EMPTY], nullptr);
    // The table stores every function under one generic pointer type, so the expected functions
    // are cast for the comparison. A caller must cast back to the real signature before the call.
    EXPECT_EQ(table[GR_SERVICE_DEVICE_GET_METRIC],
              reinterpret_cast<GrServiceProc>(IGrDeviceGetMetric));
    EXPECT_EQ(table[GR_SERVICE_DEVICE_NOTIFY_RESET],
              reinterpret_cast<GrServiceProc>(IGrDeviceNotifyReset));
    EXPECT_EQ(table[GR_SERVICE_FVF_PLANE_DISTANCES],
              reinterpret_cast<GrServiceProc>(GrFvfPlaneDistances));
    EXPECT_NE(table[GR_SERVICE_CONVERT_FVF], nullptr);
    EXPECT_EQ(table[GR_SERVICE_ID_MARK_CREATED], reinterpret_cast<GrServiceProc>(GrIdMarkCreated));
    EXPECT_EQ(table[GR_SERVICE_PERF_ADD_COUNTER],
              reinterpret_cast<GrServiceProc>(GrPerfAddCounter));
    EXPECT_EQ(table[GR_SERVICE_PERF_GRAPH_SET_TOGGLES],
              reinterpret_cast<GrServiceProc>(IGrPerfGraphSetToggles));
    // Registration changes the shared table in place, so the new entry shows through the pointer
    // taken earlier. The old entry is put back because the table outlives this test.
    const GrServiceProc old = table[GR_SERVICE_TEXTURE_BLT];
    GrServicesRegister(GR_SERVICE_TEXTURE_BLT, table[GR_SERVICE_EMPTY]);
    EXPECT_EQ(table[GR_SERVICE_TEXTURE_BLT], table[GR_SERVICE_EMPTY]);
    GrServicesRegister(GR_SERVICE_TEXTURE_BLT, old);
    EXPECT_DEATH(GrServicesRegister(GR_SERVICES, nullptr), "slot < GR_SERVICES");
}

TEST_F(DeviceTest, BackEndAccessorsReadAndWriteTheModeAndResets) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    uint32_t mode = 9;
    // No mode has been set on this device yet, so the accessor returns false.
    EXPECT_FALSE(IGrDeviceGetMode(id, &mode));
    IGrDeviceSetMode(id, GR_MODE_HIDDEN, false);
    EXPECT_TRUE(IGrDeviceGetMode(id, &mode));
    EXPECT_EQ(mode, uint32_t(GR_MODE_HIDDEN));
    EXPECT_EQ(IGrDeviceGetParentWindow(id), 0u);
    const uint32_t frames = GrDeviceGetFrameCount(device);
    // A reset reported by the back end also counts as a frame, so the frame count goes up without
    // a present.
    IGrDeviceNotifyReset(id);
    EXPECT_EQ(GrDeviceGetFrameCount(device), frames + 1);
}

} // namespace
