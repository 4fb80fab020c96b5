// Built without GL: no drawing device, so the program stays on the checking device.
#include "platform/d3d9/d3d9gl.h"

namespace {
const D9GlHost* s_host = nullptr;
}

void D9GlSetHost(const D9GlHost* host) {
    s_host = host;
}
const D9GlHost* D9GlGetHost() {
    return s_host;
}
bool D9GlBuilt() {
    return false;
}
bool D9GlAvailable() {
    return false;
}
ID9Object* D9GlCreate() {
    return nullptr;
}
void D9GlLoseDevice(ID9Device*) {}
bool D9GlDrawsInWindow(ID9Device*) {
    return false;
}
uint32_t D9GlProgramCount() {
    return 0;
}
uint32_t D9GlRefusedCount() {
    return 0;
}
const char* D9GlLastSource() {
    return "";
}
