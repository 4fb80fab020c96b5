// Fixture of the input routing tests: a started frame system with the key and mouse parts
// installed, frames whose procedure logs the routing messages with their fields, and events
// fed through the frame system's input entry.
#pragma once

#include "event/event.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameinput.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace inputtest {

// Records what frames receive as lines of text, so that a test can feed input events and compare
// the log with expected strings. Events built by the fixture's helpers go straight into
// FrameInputDispatch; the routing then calls ProcI on the receiving frames, which appends a line
// to s_log and runs s_on. Tests take the lines with Take and build the expected ones with L. The
// log and the callback are shared globals, so SetUp clears both before each test.
inline std::vector<std::string> s_log;
// Runs after the message is logged; may do anything a window may do.
inline std::function<void(uint32_t frame, uint32_t msg, void* p1)> s_on;

// The empty name marks a message that ProcI leaves out of the log, so a new message needs a case
// here before tests can see it.
inline std::string Name(uint32_t msg) {
    switch (msg) {
    case FRAME_MSG_KEY_DOWN:
        return "down";
    case FRAME_MSG_KEY_UP:
        return "up";
    case FRAME_MSG_FOCUS:
        return "focus";
    case FRAME_MSG_CHAR:
        return "char";
    case FRAME_MSG_MOUSE_DOWN:
        return "mdown";
    case FRAME_MSG_MOUSE_MOVE:
        return "move";
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        return "rel";
    case FRAME_MSG_MOUSE_UP:
        return "mup";
    case FRAME_MSG_MOUSE_WHEEL:
        return "wheel";
    case FRAME_MSG_MOUSE_OVER:
        return "over";
    case FRAME_MSG_DRAG_TARGET:
        return "target";
    case FRAME_MSG_DRAG_OVER:
        return "dragover";
    case FRAME_MSG_DROP:
        return "drop";
    case FRAME_MSG_DRAG_MOVE:
        return "dragmove";
    case FRAME_MSG_DRAG_FINISH:
        return "finish";
    case FRAME_MSG_HOVER_FRAME:
        return "hoverframe";
    case FRAME_MSG_KEY_REMAP:
        return "remap";
    case FRAME_MSG_IME_COMPOSITION:
        return "composition";
    case FRAME_MSG_IME_LANGUAGE:
        return "language";
    default:
        return "";
    }
}

// Casts p1 by message id, so a case must match the record the routing sends. A key-down of key 65
// with the repeat flag gives " 65 r"; each field brings its own leading space.
inline std::string Fields(uint32_t msg, void* p1, void* p2) {
    const auto n = [](uint64_t v) { return std::to_string(v); };
    switch (msg) {
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP: {
        const auto* k = static_cast<const FrameMsgKey*>(p1);
        return " " + n(k->key) + (k->repeat ? " r" : "");
    }
    case FRAME_MSG_CHAR: {
        const auto* c = static_cast<const FrameMsgChar*>(p1);
        // The character is narrowed to one byte, so the log suits ASCII characters only.
        return " " + std::string(1, char(c->character)) + (c->repeat ? " r" : "");
    }
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_DRAG_TARGET:
        // These messages carry a plain number in the pointer parameter itself, not the address of
        // a record.
        return " " + n(reinterpret_cast<uintptr_t>(p1));
    case FRAME_MSG_HOVER_FRAME:
        return " " + n(reinterpret_cast<uintptr_t>(p1)) + " " + n(reinterpret_cast<uintptr_t>(p2));
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP:
    case FRAME_MSG_MOUSE_WHEEL: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        return " b" + n(m->button) + " over" + n(m->over) + " st" + n(m->buttonState);
    }
    case FRAME_MSG_DRAG_FINISH:
    case FRAME_MSG_DRAG_MOVE:
        return " acc" + std::to_string(static_cast<const FrameMsgDrag*>(p1)->accepted);
    default:
        return "";
    }
}

inline int ProcI(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const std::string name = Name(hdr->msgId);
    if (!name.empty() && hdr->frameId) {
        s_log.push_back(name + " " + std::to_string(hdr->frameId) + Fields(hdr->msgId, p1, p2));
        // The line is logged before the callback runs, so messages caused by the callback come
        // after the one that set it off.
        if (s_on)
            s_on(hdr->frameId, hdr->msgId, p1);
    }
    return 0;
}

using Log = std::vector<std::string>;

class InputTest : public frametest::FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameInputInstall();
        s_log.clear();
        s_on = nullptr;
        FrameLayoutRun();
        // Read after the layout run; Mouse divides by this size.
        m_screen = FrameGetScreenSize();
    }
    void TearDown() override {
        // Shutdown can still send messages to frames, and a callback may refer to locals of a
        // finished test, so it is dropped first.
        s_on = nullptr;
        frametest::s_hook = nullptr;
        FrameShutdown();
        // Must follow FrameShutdown, since the reset asserts that no frame part and no focus is
        // left.
        FrameInputReset();
        FrameTest::TearDown();
    }

    // A frame at (x, y) of size (w, h) in its parent's client area.
    uint32_t Make(uint32_t parent, float x, float y, float w, float h, uint32_t styles = 0) {
        // The incremented counter gives each frame of a test a code of its own.
        const uint32_t id = FrameCreate(parent, styles, ++m_code, ProcI, nullptr, nullptr);
        FrameSetRect(id, Coord2f{x, y}, Coord2f{w, h});
        FrameLayoutRun();
        return id;
    }
    // A frame without a place, for the key tests.
    uint32_t Plain(uint32_t parent = 0, uint32_t styles = 0) {
        return Make(parent, 0, 0, 10, 10, styles);
    }

    // The header lives only for this call, and the dispatch result is discarded, so a dropped
    // event shows up as a missing log line.
    static void Event(uint32_t id, const void* data, uint32_t bytes) {
        int stop = 0;
        EventHdr hdr{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
        FrameInputDispatch(&hdr, data);
    }
    static void Key(uint32_t id, uint32_t key, uint32_t repeat = 0, uint32_t modifiers = 0) {
        const uint32_t words[3] = {key, repeat, modifiers};
        Event(id, words, sizeof words);
    }
    static void Down(uint32_t key, uint32_t modifiers = 0) {
        Key(EVENT_KEY_DOWN, key, 0, modifiers);
    }
    static void Up(uint32_t key) { Key(EVENT_KEY_UP, key); }
    // Characters go through Key because their record is filled with the same three words: code,
    // flag, modifiers.
    static void Char(char16_t c, uint32_t repeat = 0) { Key(EVENT_CHAR, c, repeat); }

    // A mouse event at UI point (x, y).
    void Mouse(uint32_t id, uint32_t button, float x, float y, uint32_t held,
               uint32_t modifiers = 0) {
        // Events carry positions as fractions of the screen: on a screen 800 wide, x = 200 is sent
        // as 0.25.
        EventMousePayload record{button, 0, x / m_screen.x, y / m_screen.y, held, modifiers};
        Event(id, &record, sizeof record);
    }
    void Move(float x, float y, uint32_t held = 0) { Mouse(EVENT_MOUSE_MOVE, 5, x, y, held); }
    void Press(uint32_t button, float x, float y, uint32_t held) {
        Mouse(EVENT_MOUSE_DOWN, button, x, y, held);
    }
    void Release(uint32_t button, float x, float y, uint32_t held) {
        Mouse(EVENT_MOUSE_UP, button, x, y, held);
    }

    // Swapping empties the shared log, so the next call returns only what was logged since this
    // one.
    static Log Take() {
        Log log;
        log.swap(s_log);
        return log;
    }

    Coord2f m_screen{0, 0};
    uint32_t m_code = 0;
};

// Builds a line in the format of ProcI: L("down", 5, " 65") gives "down 5 65". The rest must bring
// its own leading space.
inline std::string L(const char* name, uint32_t frame, const std::string& rest = "") {
    return std::string(name) + " " + std::to_string(frame) + rest;
}

} // namespace inputtest
