// The crash dialog reading what the player types: any bytes, as lines of any length, with
// the mailer off so that a send fails at once.
#include "os/errdump/crashdlg.h"
#include "os/errdump/errdump.h"
#include "platform/window/console.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int in = memfd_create("typed", 0);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || write(in, data, size) != ssize_t(size) || lseek(in, 0, SEEK_SET)) {
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        return 0;
    }
    std::vector<char> report(8192, 'R');
    report[4000] = 0;
    const ErrCrashDialogInfo info = {"qv", "Assertion", "main/main.cpp", 5,
                                     uint32_t(report.size()), report.data()};
    ConConsole console;
    ConOpenFds(&console, in, out);
    ErrCrashDialogRun(&console, &info, 1000);
    close(in);
    close(out);
    return 0;
}
