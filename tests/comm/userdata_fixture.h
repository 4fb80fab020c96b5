// A service fixture whose user data folder is a fresh temporary folder, with helpers to read
// and write the files the services keep there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "os/os_test_util.h"
#include "tests/svc/svc_kit.h"

namespace commtest {

class UserDataTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        const char* old = getenv("XDG_DATA_HOME");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("XDG_DATA_HOME", m_temp.Path().c_str(), 1);
        mkdir(Root().c_str(), 0755);
        SvcTest::SetUp();
    }
    void TearDown() override {
        SvcTest::TearDown();
        if (m_hadOld)
            setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // The user data folder.
    std::string Root() const { return m_temp.Path() + "/Quillvane"; }
    static bool Exists(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(path.substr(0, path.rfind('/')));
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

  private:
    OsTempFolder m_temp;
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace commtest
