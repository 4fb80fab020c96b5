// The independent message encoder (tests/net/msgwire.py), one process for the whole program.
#pragma once

#include "tests/peer/line_peer.h"

#include <string>

namespace nettest {

// The wire bytes as lower-case hex of "ID fields" with its JSON values; empty when the encoder
// refused them or is not running.
inline std::string MsgWire(const std::string& notation, const std::string& values) {
    static testpeer::LinePeer s_peer(QV_TESTS_DIR "/net/msgwire.py");
    const std::vector<std::string> answer = s_peer.Ask(notation + "\n" + values, 1);
    if (answer.empty() || answer[0].rfind("error", 0) == 0)
        return {};
    return answer[0];
}

} // namespace nettest
