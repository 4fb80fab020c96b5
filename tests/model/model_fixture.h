// A model test over the recording driver layer: the model state reset around each test, the
// models it opens closed at its end, a device with chosen capability bits, and one frame.
#pragma once

#include "gr/model_test_util.h"
#include "model/mdlimpostor.h"
#include "model/mdlmodel.h"
#include "model/mdlmtls.h"
#include "tests/model/log_capture.h"
#include "tests/model/mem_disk.h"

#include <vector>

namespace mdltest {

class ModelFixture : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        ModelClockReset();
        ModelMtlsReset();
        ModelViewReset();
        ImpostorsReset();
    }
    void TearDown() override {
        for (HModel h : m_open)
            HandleClose(h);
        ModelShutdown();
        ImpostorsReset();
        ModelMtlsReset();
        ModelClockReset();
        GrMaterialSetTextureInfoProc(nullptr);
        grtest::ModelTest::TearDown();
    }
    // A device whose windowed mode reports the capability bits.
    void Device(uint32_t caps) {
        Create();
        const uint32_t id = IGrDeviceGetDefaultId();
        IGrDeviceSetMode(id, GR_MODE_WINDOWED, false);
        IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps, false);
        m_layer.calls.clear();
    }
    HModel Keep(HModel h) {
        m_open.push_back(h);
        return h;
    }
    void Frame(HModel h, float seconds, uint32_t flags = 0) {
        ModelAdvanceTime(seconds);
        m_list.Clear();
        ModelPrepareRender(h, seconds, &m_list, flags);
    }

    MemDiskScope m_disk;
    LogCapture m_log;
    std::vector<HModel> m_open;
    CArray<HGrModel> m_list{8};
};

} // namespace mdltest
