// Collects the log lines written while it lives, for tests that check what was said.
#pragma once

#include "base/rtl/log.h"

#include <string>
#include <vector>

namespace mdltest {

class LogCapture {
  public:
    LogCapture() {
        s_lines.clear();
        LogAddHandler(Capture);
    }
    ~LogCapture() { LogRemoveHandler(Capture); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::u16string>& Lines() { return s_lines; }
    static void Clear() { s_lines.clear(); }
    // Lines that hold the text.
    static int Count(const std::u16string& text) {
        int n = 0;
        for (const auto& line : s_lines)
            n += line.find(text) != std::u16string::npos;
        return n;
    }

  private:
    static void Capture(uint32_t, const char16_t* text) { s_lines.push_back(text); }
    static inline std::vector<std::u16string> s_lines;
};

} // namespace mdltest
