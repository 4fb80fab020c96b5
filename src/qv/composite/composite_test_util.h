// Test support of the composite layer: a data archive in a scratch folder, made the default
// archive, and a log capture of error lines.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace comptest {

// As an inline variable this is one list for the whole test program. Lines pile up across tests,
// so a test that counts them must clear it first.
inline std::vector<std::string> s_errors;
inline void CaptureErrors(uint32_t severity, const char16_t* text) {
    if (severity < LOG_ERROR)
        return;
    // The cast keeps the low byte of each character: ASCII text survives, while U+0141 would come
    // out as 'A' (0x41).
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(char(*p));
    s_errors.push_back(narrow);
}

class ScratchArchive {
  public:
    ~ScratchArchive() { Close(); }
    // A failed assertion only leaves Open, not the test that called it. The folder name is stored
    // before the archive is opened, so Close removes the folder even if the opening fails.
    void Open() {
        char dir[] = "/tmp/compositeXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        const std::string path = m_dir + "/data.qv";
        const std::u16string wide(path.begin(), path.end());
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    // The handle goes before the folder that holds its file. Both members are cleared, so the
    // destructor does nothing after an explicit Close.
    void Close() {
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
        if (!m_dir.empty()) {
            EXPECT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0);
        }
        m_dir.clear();
    }
    // Writes to the default archive, not to a member, so Open must have run first.
    static void Write(uint32_t fileId, const std::vector<uint8_t>& data) {
        HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(file);
    }

  private:
    HArchive m_archive = nullptr;
    std::string m_dir;
};

} // namespace comptest
