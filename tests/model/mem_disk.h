// Puts the in-memory disk under every file opened while it lives, empty at the start.
#pragma once

#include "base/util/exefile.h"
#include "tests/archive/archive_fixture.h"

namespace mdltest {

class MemDiskScope {
  public:
    MemDiskScope() {
        archtest::Disk().Reset();
        ExeDiskInstall(&archtest::MemDiskProcs());
    }
    ~MemDiskScope() { ExeDiskInstall(nullptr); }
    MemDiskScope(const MemDiskScope&) = delete;
    MemDiskScope& operator=(const MemDiskScope&) = delete;
};

} // namespace mdltest
