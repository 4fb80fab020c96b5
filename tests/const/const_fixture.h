// A test with the sample constant file loaded and a fresh text context for the coded texts.
#pragma once

#include "text/text_test_util.h"
#include "const/const.h"
#include "tests/const/const_writer.h"

// Any test fixture with the sample constant file loaded over it.
template <class Base> class ConstSampleLoaded : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override {
        ConstUnload();
        Base::TearDown();
    }
};

class ConstSampleTextTest : public ConstSampleLoaded<TextContextTest> {};
