// Helpers of the message-layer tests: hex text and the Python oracles under tests/net.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < bytes; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

inline Bytes FromHex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Runs a script of tests/net with its arguments (each passed as one shell word); returns its
// first output line without the line end, and false when it failed.
inline bool RunPython(const std::string& script, const std::vector<std::string>& args,
                      std::string* line) {
    std::string cmd = "/usr/bin/python3 " QV_TESTS_DIR "/net/" + script;
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    std::string out;
    char buf[4096];
    while (fgets(buf, sizeof(buf), p))
        out += buf;
    int rc = pclose(p);
    size_t end = out.find('\n');
    *line = out.substr(0, end);
    return rc == 0;
}

} // namespace nettest
