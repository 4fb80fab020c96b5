// Fixture of the tests of controls that encode texts: the game control fixture with the
// texts registered and an interactive context of their own (its text slot does the encoding,
// and solid materials are made only there).
#pragma once

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "text/coded.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"

namespace uiskintest {

class UiCtlTextTest : public UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        TextRegister();
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        UiCtlSkinTest::TearDown();
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }

  private:
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};

// The same with the preferences started, for windows whose dialog class reads them; the
// preferences read the clock of the test's own context.
class UiCtlPrefTest : public UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        TimeContextSet(130000000000000000ull, 1000);
        PrefResetForTest();
        PrefInit();
    }
    void TearDown() override {
        PrefResetForTest();
        UiCtlTextTest::TearDown();
    }
};

} // namespace uiskintest
