/*
 * Converts IPv4 addresses between text and the stored record, and compares them. Both text widths
 * share one parser, which gathers the host as a host-order number and leaves the change to network
 * order to NetAddrSet. Printing reverses this and widens plain characters into the caller's
 * buffer.
 */
#include "os/netaddr.h"

#include "os/netaddr_local.h"

#include "base/rtl/err.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {

using namespace netaddr;

template <class Ch> bool Parse(NetAddr* addr, const Ch* str, uint32_t defaultPort) {
    ASSERTMSG(addr, "addr");
    ASSERTMSG(str, "str");
    std::memset(addr, 0, sizeof *addr);

    const Ch* s = str;
    while (IsBlank(uint32_t(*s)))
        ++s;

    uint32_t host = 0;
    for (unsigned part = 0;; ++part) {
        if (!IsDigit(uint32_t(*s)))
            return false;
        const uint64_t value = ReadNumber(s);
        if (value > 255)
            return false;
        // Parts fill the word from the top: "10.1" gives 0x0A000000, then 0x0A010000.
        host |= uint32_t(value) << (24 - 8 * part);
        const uint32_t c = uint32_t(*s);
        // A blank ends the address, and the text after it is not read.
        if (c == 0 || c == ':' || IsBlank(c))
            break;
        if (c != '.' || part == 3)
            return false;
        ++s;
    }
    if (host == 0)
        return false;

    uint64_t port = defaultPort;
    if (*s == ':') {
        port = ReadPort(s + 1);
    }
    // The default port passes the same test as a written one, so a default of 0 fails when the
    // text names no port.
    if (port == 0 || port > 0xFFFF)
        return false;

    NetAddrSet(addr, host, uint32_t(port));
    return true;
}

} // namespace

bool NetAddrParse(NetAddr* addr, const char16_t* str, uint32_t defaultPort) {
    return Parse(addr, str, defaultPort);
}

bool NetAddrParse(NetAddr* addr, const char* str, uint32_t defaultPort) {
    return Parse(addr, str, defaultPort);
}

void NetAddrToString(const NetAddr* addr, char16_t* str, size_t capacity, uint32_t format) {
    static const char* const s_fmts[] = {"%u.%u.%u.%u", "%u.%u.%u.%u:%u"};
    ASSERTMSG(format < sizeof s_fmts / sizeof s_fmts[0], "format < arrsize(s_fmts)");
    ASSERTMSG(str, "str");
    if (!capacity)
        return;
    const uint32_t host = ntohl(addr->addr);
    char text[32];
    std::snprintf(text, sizeof text, s_fmts[format], host >> 24, (host >> 16) & 0xFF,
                  (host >> 8) & 0xFF, host & 0xFF, NetAddrGetPort(addr));
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i)
        str[i] = char16_t(uint8_t(text[i]));
    str[i] = 0;
}

int NetAddrCompare(const NetAddr* a, const NetAddr* b) {
    if (a->addr != b->addr)
        return a->addr < b->addr ? -1 : 1;
    return int(a->port) - int(b->port);
}

bool NetAddrEqualHost(const NetAddr* a, const NetAddr* b) {
    return a->addr == b->addr;
}

uint32_t NetAddrGetPort(const NetAddr* addr) {
    return ntohs(addr->port);
}

void NetAddrSetPort(NetAddr* addr, uint32_t port) {
    addr->port = htons(uint16_t(port));
}

void NetAddrSet(NetAddr* addr, uint32_t hostOrderAddr, uint32_t port) {
    // Clears the padding too, so that equal addresses are equal as whole records.
    std::memset(addr, 0, sizeof *addr);
    addr->family = NETADDR_FAMILY_IPV4;
    addr->addr = htonl(hostOrderAddr);
    NetAddrSetPort(addr, port);
}
