// A fresh property context, and so a fresh text context, for each test.
#pragma once

#include <gtest/gtest.h>

#include "base/rtl/prop.h"
#include "text/coded.h"

class TextContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TextRegister();
        m_saved = PropContextGet();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }

  private:
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};
