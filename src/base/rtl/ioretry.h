// A positioned transfer (pread, pwrite) carried through: interrupted calls are retried, and the
// loop stops at the first failure or at a call that moves nothing (the end of a file). What a
// short transfer means (zeros, a failure, a full disk) is the caller's to say.
#pragma once

#include <cerrno>
#include <cstdint>

struct IoTransfer {
    uint32_t done; // bytes moved
    int error;     // errno of the failed call; 0 when all moved or a call moved none
};

// call(done) moves the bytes from `done` on (bytes - done of them, at offset + done) and
// answers like pread: the count moved, 0, or -1 with errno.
template <class Call> IoTransfer IoRetryTransfer(uint32_t bytes, Call call) {
    IoTransfer t = {0, 0};
    while (t.done < bytes) {
        const int64_t n = call(t.done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            t.error = errno;
            break;
        }
        if (n == 0)
            break;
        t.done += uint32_t(n);
    }
    return t;
}
