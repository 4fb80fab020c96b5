// The address-echo page's answer: a hostile web answer searched for its body.
#include "net/diaglib/diag.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body;
    if (DiagHttpBody(reinterpret_cast<const char*>(data), size, &body) && body.size() > size)
        __builtin_trap();
    return 0;
}
