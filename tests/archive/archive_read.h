// Reading a whole file back out of the default data archive, for tests that check what was
// written into it.
#pragma once

#include "base/rtl/handle.h"
#include "base/util/file.h"

#include <cstdint>
#include <vector>

namespace archtest {

// The file's bytes; empty when the archive does not hold it.
inline std::vector<uint8_t> ReadDefaultArchiveFile(uint32_t fileId) {
    HFile file = FileOpenById(fileId, FILE_OPEN_READ, nullptr);
    if (!file)
        return {};
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return out;
}

} // namespace archtest
