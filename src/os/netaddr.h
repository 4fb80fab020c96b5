// IPv4 network addresses as the program keeps them: the system's socket address record padded
// to 24 bytes, copied and compared whole. Parsing reads numeric addresses only; names go
// through the lookup thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetAddr {
    uint16_t family; // 2 (IPv4)
    uint16_t port;   // network byte order
    uint32_t addr;   // network byte order
    uint8_t zero[16];
};
static_assert(sizeof(NetAddr) == 24, "a network address is 24 bytes");
static_assert(offsetof(NetAddr, port) == 2 && offsetof(NetAddr, addr) == 4,
              "the first 16 bytes are the system's IPv4 socket address");

constexpr uint16_t NETADDR_FAMILY_IPV4 = 2;

enum : uint32_t {
    NETADDR_FORMAT_HOST = 0,      // "1.2.3.4"
    NETADDR_FORMAT_HOST_PORT = 1, // "1.2.3.4:80"
};

// Parses "a[.b[.c[.d]]][:port]"; each part in C's automatic base and at most 255, missing
// parts are low zero bytes ("10.1" is 10.1.0.0). Fails on the address 0 and on a port of 0
// or above 65535; a failed parse leaves the address cleared.
bool NetAddrParse(NetAddr* addr, const char16_t* str, uint32_t defaultPort);
bool NetAddrParse(NetAddr* addr, const char* str, uint32_t defaultPort);

// Dotted decimal, with ":port" for NETADDR_FORMAT_HOST_PORT; cut to the buffer, always
// terminated when `capacity` is not 0.
void NetAddrToString(const NetAddr* addr, char16_t* str, size_t capacity, uint32_t format);

// Orders by the stored address word as an unsigned number, then by the stored port words.
int NetAddrCompare(const NetAddr* a, const NetAddr* b);
bool NetAddrEqualHost(const NetAddr* a, const NetAddr* b);
uint32_t NetAddrGetPort(const NetAddr* addr);
void NetAddrSetPort(NetAddr* addr, uint32_t port);
// An IPv4 address record for a host-order address and port.
void NetAddrSet(NetAddr* addr, uint32_t hostOrderAddr, uint32_t port);
