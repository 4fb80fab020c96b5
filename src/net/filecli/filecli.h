// The file client: downloads the content that the data archive lacks from the file servers.
// Callers ask for content by base id; each request becomes a task that completes once every
// file it needs is in the archive.
#pragma once

#include <cstdint>

// The file client's state as its callers see it.
enum EFileCliState : uint32_t {
    FILECLI_STATE_LOOKUP = 0,          // a server look-up is pending
    FILECLI_STATE_CONNECTING = 1,      // servers are known, none is current
    FILECLI_STATE_CONNECTED = 2,       // a server is current
    FILECLI_STATE_DONE = 3,            // the queried work is finished, or the value is known
    FILECLI_STATE_CONNECT_FAILURE = 4, // no server can be found and no look-up is pending
};

// Download progress, eight words in this order.
struct FcProgress {
    uint32_t currentFileReceived; // bytes of the file being received
    uint32_t currentFileBytes;    // its size, 0 when none
    uint32_t downloadIndex;       // file records received or finished
    uint32_t foundPresent;        // records found in the archive or finished without download
    uint32_t bloatIndex;          // records finished
    uint32_t totalFileCount;      // file records created
    uint32_t totalBytes;          // file data received since start
    uint32_t resolving;           // 1 while a task still has base ids to expand
};
static_assert(sizeof(FcProgress) == 32);
