// Tests change single calls of an upward family: the first call after a reset installs a copy
// of the checking stand-ins, and the test edits that copy.
#pragma once

#include "event/frame/frame_seams.h"

namespace frametest {

template <class Procs>
Procs& TestProcs(const Procs& installed, const Procs* host, void (*install)(const Procs*)) {
    static Procs procs;
    if (&installed != &procs) {
        procs = *host;
        install(&procs);
    }
    return procs;
}

inline FrameRendererProcs& TestRenderer() {
    return TestProcs(FrameRendererGet(), FrameHostRenderer(), FrameRendererInstall);
}
inline FrameDeviceCursorProcs& TestDeviceCursor() {
    return TestProcs(FrameDeviceCursorGet(), FrameHostDeviceCursor(), FrameDeviceCursorInstall);
}
inline FrameFontTextProcs& TestFontText() {
    return TestProcs(FrameFontTextGet(), FrameHostFontText(), FrameFontTextInstall);
}

} // namespace frametest
