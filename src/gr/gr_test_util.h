// Test support of the renderer core: a recording driver layer installed as interface 1. It
// keeps a copy of every record it is handed, call by call, answers by a script, and lets a
// test act from inside a flush as the back end would.
#pragma once

#include "gr/grcmd.h"
#include "gr/grdevice.h"
#include "gr/device_hooks.h"
#include "gr/idmgr.h"
#include "gr/perf.h"
#include "gr/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace grtest {

struct Record {
    uint32_t type;
    std::vector<uint8_t> bytes; // the whole record, head included

    // A copy, so that a reference bound to it outlives the recorded vectors.
    template <class T> T As() const {
        T record;
        std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof record);
        return record;
    }
    uint32_t Word(unsigned index) const {
        uint32_t word;
        std::memcpy(&word, bytes.data() + 4 * index, 4);
        return word;
    }
};

struct Call {
    uint32_t deviceId;
    std::vector<Record> records;
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> types;
        for (const Record& r : records)
            types.push_back(r.type);
        return types;
    }
};

struct Layer {
    std::vector<Call> calls;
    std::map<uint32_t, uint32_t> answers; // by record type; DDI_OK otherwise
    uint32_t adapterFlags = 0;            // what QUERY_DISPLAY reports
    // Runs for every record as it is handled; may answer in place of the script.
    std::function<void(uint32_t deviceId, const DdiCmdHead* record)> onRecord;
    // Answers in place of the script when set.
    std::function<uint32_t(const DdiCmdHead* record)> answer;

    // Every record type of every call, in order.
    std::vector<uint32_t> AllTypes() const {
        std::vector<uint32_t> types;
        for (const Call& c : calls)
            for (const Record& r : c.records)
                types.push_back(r.type);
        return types;
    }
    // The records of one type, in order.
    std::vector<Record> OfType(uint32_t type) const {
        std::vector<Record> found;
        for (const Call& c : calls)
            for (const Record& r : c.records)
                if (r.type == type)
                    found.push_back(r);
        return found;
    }
};

inline Layer* s_layer = nullptr;

// Log lines narrowed to ASCII, for tests that install Capture as a log handler.
inline std::vector<std::string> s_log;
inline void Capture(uint32_t, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p)
        s.push_back(char(*p));
    s_log.push_back(s);
}

inline uint32_t RecordingEntry(uint32_t deviceId, uint32_t bytes, void* records) {
    Layer& layer = *s_layer;
    layer.calls.push_back(Call{deviceId, {}});
    uint32_t result = DDI_OK;
    uint32_t left = bytes;
    for (const DdiCmdHead* record = static_cast<const DdiCmdHead*>(records); record;
         record = DdiCmdNext(record, &left)) {
        const auto* data = reinterpret_cast<const uint8_t*>(record);
        // Copied before the hook runs: the hook may queue records that move other queues.
        layer.calls.back().records.push_back(
            Record{record->type, std::vector<uint8_t>(data, data + record->bytes)});
        auto answer = layer.answers.find(record->type);
        result = answer == layer.answers.end() ? DDI_OK : answer->second;
        if (layer.answer)
            result = layer.answer(record);
        if (record->type == DDI_CMD_QUERY_DISPLAY && result == DDI_OK) {
            const auto* query = reinterpret_cast<const DdiCmdQueryDisplay*>(record);
            if (query->flags)
                *query->flags = layer.adapterFlags;
        }
        if (layer.onRecord)
            layer.onRecord(deviceId, record);
        // As the back end does: a lost device and skipped drawing count as success.
        if (result == DDI_ERR_DEVICE_LOST || result == DDI_ERR_SKIPPED)
            result = DDI_OK;
    }
    return result;
}

// Installs the recording layer and puts the device layer's process state back to its start.
class GrTest : public testing::Test {
  protected:
    void SetUp() override {
        s_layer = &m_layer;
        GrDeviceHooksReset();
        GrDdiResetChoice();
        m_savedEntry = GrDdiGetEntry(GR_INTERFACE_D3D9);
        GrDdiSetEntry(GR_INTERFACE_D3D9, RecordingEntry);
        GrPerfReset();
    }
    void TearDown() override {
        // Hooks may capture the test's locals.
        m_layer.onRecord = nullptr;
        m_layer.answer = nullptr;
        for (HGrDevice device : m_devices)
            HandleClose(device);
        m_devices.clear();
        // The entry the process had (the assembly's, in its tests) comes back.
        GrDdiSetEntry(GR_INTERFACE_D3D9, m_savedEntry);
        GrDdiResetChoice();
        GrDeviceHooksReset();
        s_layer = nullptr;
    }
    // A device over the recording layer, closed at tear-down; the calls it took are cleared.
    HGrDevice Create() {
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        EXPECT_TRUE(device);
        if (device)
            m_devices.push_back(device);
        m_layer.calls.clear();
        return device;
    }
    void Close(HGrDevice device) {
        for (size_t i = 0; i < m_devices.size(); ++i)
            if (m_devices[i] == device)
                m_devices.erase(m_devices.begin() + i);
        HandleClose(device);
    }

    Layer m_layer;
    std::vector<HGrDevice> m_devices;
    DdiEntryProc m_savedEntry = nullptr;
};

// A renderer test that creates textures: every texture it makes is gone by its end.
class GrTextureTest : public GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrTextureInstall();
        m_count = IGrTextureGetCount();
    }
    void TearDown() override {
        GrTest::TearDown();
        EXPECT_EQ(IGrTextureGetCount(), m_count);
    }
    uint32_t m_count = 0;
};

// A texture stand-in: an id object of type 10 behind a 'grtx' handle.
class TestTexture : public CIGrIdObject {
  public:
    TestTexture() : CIGrIdObject(DDI_ID_TEXTURE) {}
};

inline HANDLE CreateTestTexture() {
    return HandleCreate(new TestTexture, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

inline uint32_t IdOf(HANDLE handle, uint32_t key) {
    return static_cast<CIGrIdObject*>(HandleGetObject(handle, key))->m_id;
}

} // namespace grtest
