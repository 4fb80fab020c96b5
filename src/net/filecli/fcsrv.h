// The file client's server connection: finds the file servers by name, connects to several at
// once, keeps the one that answers fastest as the current server and speaks the file-server
// packet protocol with it. Received files go up to the request layer through the upcalls.
#pragma once

#include "net/filecli/filecli.h"

#include <cstdint>

struct PropContext;

// Host names looked up: "File1" to "File12" under the main base domain.
constexpr uint32_t FCSRV_DNS_NAMES = 12;
constexpr uint32_t FCSRV_DATA_CENTRES = 3;
constexpr uint32_t FCSRV_PORT = 7130;
constexpr uint32_t FCSRV_PORT_ALTERNATE = 80;
constexpr uint32_t FCSRV_TIMER_MS = 300;

// Packet head: sequence byte, type byte, u16 size (head included).
constexpr uint32_t FCSRV_HEAD_BYTES = 4;
constexpr uint32_t FCSRV_MAX_PACKET = 32772;
constexpr uint32_t FCSRV_MAX_INPLACE = 1460; // longer packets are assembled in a buffer
constexpr uint32_t FCSRV_PREAMBLE_BYTES = 21;
constexpr uint32_t FCSRV_MAX_FILE_BYTES = 0x3F00000;
constexpr uint32_t FCSRV_MAX_REQUESTS = 16; // entries of one request packet
constexpr uint8_t FCSRV_FIRST_SEQUENCE = 0xF1;

enum : uint8_t {
    FCSRV_PKT_HELLO_CLIENT = 0, // in the preamble
    FCSRV_PKT_NOP = 1,
    FCSRV_PKT_HELLO = 2,
    FCSRV_PKT_REQUEST = 3,
    FCSRV_PKT_FILE_HEADER = 5,
    FCSRV_PKT_FILE_DATA = 6,
    FCSRV_PKT_ACK = 7,
    FCSRV_PKT_KEEPALIVE = 8,
    FCSRV_PKT_NOP2 = 9,
    FCSRV_PKT_CANCEL = 15,
    FCSRV_PKT_WINDOW = 16,
    FCSRV_PKT_TYPES = 16,
};

// One entry of a request packet, as sent.
struct FcSrvRequest {
    uint32_t fileId;
    uint32_t deltaBase; // file id of the old version the server may send a difference from; 0 none
};
static_assert(sizeof(FcSrvRequest) == 8);

// The request layer's entries, always called with the connection's lock released.
// Only tests install their own. No record is installed by default.
struct FcSrvUpcalls {
    // A server became current (its hello values), or (0, 0, 0) when the current one was lost.
    void (*onServer)(uint32_t programFileId, uint32_t tableFileId, uint32_t helloWord);
    // The last file id that the server will still send after a cancel.
    void (*onCancelReply)(uint32_t fileId);
    // A whole file arrived; `data` (compressedBytes bytes from MemAlloc) passes to the callee.
    // Nonzero when the file was wanted.
    uint32_t (*onFileReceived)(uint32_t fileId, uint32_t checkValue, uint32_t outputBytes,
                               uint32_t compressedBytes, void* data);
};

// Reads the port setting ("File" / "ClientPort" in the profile that the default archive holds
// as file id 1), looks the names up and starts the 300 ms timer under `context`.
void FcSrvStartup(uint32_t hostFlags, const FcSrvUpcalls* upcalls, PropContext* context);
// Disconnects everything and waits until no look-up, connect or socket is left.
void FcSrvShutdown();
EFileCliState FcSrvGetState();
// Fills the current-file fields and the total bytes of the progress record.
void FcSrvGetProgress(FcProgress* progress);
void FcSrvSetBusy(bool busy);
// 1 to 16 entries in one packet to the current server; nothing without one.
void FcSrvSendRequests(uint32_t count, const FcSrvRequest* entries);
void FcSrvSendCancel();
// 0: large window, 10 s round-trip target; 1: small window, 500 ms target.
void FcSrvSetMode(uint32_t mode);
void FcSrvDropCurrent();
uint32_t FcSrvGetPort();

// Tests. The clock the module reads (null: the OS clock); the two ports it switches between
// when a connect fails (the first is also the port before the setting is read); whether
// FcSrvStartup creates the OS timer, and one run of the timer's work.
void FcSrvSetClockForTest(uint32_t (*now)());
void FcSrvSetPortsForTest(uint32_t port, uint32_t alternatePort);
void FcSrvSetManualTimerForTest(bool manual);
void FcSrvTimerTickForTest();
// Server records, connects in progress, and servers that have sent their hello.
uint32_t FcSrvServerCountForTest();
uint32_t FcSrvConnectsForTest();
uint32_t FcSrvReadyCountForTest();
// Delivers an empty look-up result for a host-name index.
void FcSrvLookupDoneForTest(uint32_t index);
// Feeds `bytes` to a fresh connection that is the current server, as if they arrived from the
// socket in pieces of the given sizes (a zero size, or the end of the list, takes the rest), with
// `upcalls` as the request layer. Bytes of an incomplete packet wait for the next piece as they
// do in the socket's buffer. Only while the module is not started; false when the connection
// was dropped (or the module is running).
bool FcSrvFeedForTest(const FcSrvUpcalls* upcalls, const uint8_t* bytes, uint32_t count,
                      const uint32_t* pieces, uint32_t pieceCount);
