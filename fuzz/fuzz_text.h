// A fuzz run with its own property context, where the text buffers live: made on entry; on exit
// the buffers are released and the caller's context is put back, so runs never share state.
#pragma once

#include "base/rtl/prop.h"
#include "text/coded.h"

namespace qvfuzz {

class TextRun {
  public:
    TextRun() : m_saved(PropContextGet()), m_context(PropContextCreate(0)) {
        PropContextSet(m_context);
    }
    ~TextRun() {
        TextReleaseBuffers();
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }
    TextRun(const TextRun&) = delete;
    TextRun& operator=(const TextRun&) = delete;

  private:
    PropContext* m_saved;
    PropContext* m_context;
};

} // namespace qvfuzz
