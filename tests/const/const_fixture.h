// A test with the sample constant file loaded and a fresh text context for the coded texts.
#pragma once

#include "engine/text/text_test_util.h"
#include "qv/const/const.h"
#include "tests/const/const_writer.h"

class ConstSampleTextTest : public TextContextTest {
  protected:
    void SetUp() override {
        TextContextTest::SetUp();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override {
        ConstUnload();
        TextContextTest::TearDown();
    }
};
