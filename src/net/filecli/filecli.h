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

struct HandleRec;

// FcRequest options: bits 0-1 the priority (0..2, higher first).
enum : uint32_t {
    FC_REQUEST_PRIORITY_MASK = 0x3,
    FC_REQUEST_POST = 0x10,    // also post an application message (code 0, the sequence)
    FC_REQUEST_NO_DEPS = 0x20, // fetch only the bases themselves
    FC_REQUEST_ALL = 0x40,     // every file of the dependency table
};

// FcSetMode word.
enum : uint32_t {
    FC_MODE_MIN_PRIORITY_MASK = 0x3, // the archive writer's minimum priority
    FC_MODE_DEFER = 0x40000000,      // defer map expansion, expand step by step
    FC_MODE_SMALL_WINDOW = 0x80000000,
};

// Registers the file client's property-context slot; once per process, at start-up.
void FcRegister();
// Starts the archive writer and the server connection; in the interactive context.
void FcStartup(HandleRec* archive, uint32_t hostFlags);
void FcShutdown();
// A task for the bases (and what they depend on); its sequence number, unique in the calling
// thread's property context. The task's event context is signalled when it completes.
uint32_t FcRequest(const uint32_t* baseIds, uint32_t count, uint32_t options);
uint32_t FcRequestProgramFile();
void FcCancel(uint32_t sequence);
// FILECLI_STATE_DONE once the task (sequence 0: every task) is finished.
EFileCliState FcGetTaskState(uint32_t sequence);
EFileCliState FcGetProgramFileId(uint32_t* fileId);
EFileCliState FcGetProgress(FcProgress* progress);
void FcSetMode(uint32_t mode);
uint32_t FcGetPort();

// Tests: the state bits (0x01 a server is current, 0x02 one has been, 0x04 a request was made,
// 0x08 the table loader started, 0x10 the table is loaded), file records alive, requests sent
// and not yet answered.
uint32_t FcStateBitsForTest();
uint32_t FcFileRecordCountForTest();
uint32_t FcSentCountForTest();
