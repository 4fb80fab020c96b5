/*
 * Drives simulated key, character, mouse button and input method events through the frame system
 * and compares the messages frames receive with an expected log. Frames are made with Plain or
 * Make, focus and registrations are set up, and Take then returns what was logged and empties the
 * log, so a Take between steps discards setup messages such as focus changes. Log entries name the
 * message, the frame and the key number, with a trailing r for a repeat. Where a test must act in
 * the middle of a delivery, it installs a callback in s_on, which sees the messages as they
 * arrive.
 */
#include "event/frame/frameinput_test_util.h"

#include <algorithm>
#include <cstring>

using namespace inputtest;

namespace {

// The expected logs below spell these keys as numbers: F5 is 36, F5 + 1 is 37, KEY_A is 65 and
// KEY_B is 66.
constexpr uint32_t F5 = KEY_F1 + 4;
constexpr uint32_t KEY_B = KEY_A + 1;

using FrameKeyTest = InputTest;

} // namespace

TEST_F(FrameKeyTest, KeyDownGoesToTheBestOfFocusPhysicalAndLogicalHotkey) {
    struct Case {
        const char* what;
        uint32_t key;
        uint32_t hotkeyFlags; // of h's registration on `key`
        uint32_t modifiers;
        bool toHotkey;
    };
    const Case cases[] = {
        {"function key hotkey beats the focus", F5, 0, 0, true},
        {"letter hotkey loses to the focus", KEY_A, 0, 0, false},
        {"priority letter hotkey beats the focus", KEY_A, FRAME_KEY_FLAG_PRIORITY, 0, true},
        {"modifiers must match exactly", F5, FRAME_KEY_FLAG_CTRL, 0, false},
        {"ctrl registration with ctrl held", F5, FRAME_KEY_FLAG_CTRL, EVENT_MOD_CTRL, true},
        {"plain registration with ctrl held", F5, 0, EVENT_MOD_CTRL, false},
        {"any modifiers with shift held", F5, FRAME_KEY_FLAG_ANY_MODIFIERS, EVENT_MOD_SHIFT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t f = Plain(), h = Plain();
        ASSERT_EQ(FrameSetFocus(f), f);
        FrameRegisterHotkey(h, c.key, c.hotkeyFlags);
        // Drops the focus message that FrameSetFocus caused, so the comparison below sees the key
        // messages alone.
        Take();
        Down(c.key, c.modifiers);
        // The release is sent without modifiers even in the ctrl and shift cases, yet it is
        // expected at the frame that took the press. A release follows its press and is not
        // matched against the registrations again.
        Up(c.key);
        const uint32_t to = c.toHotkey ? h : f;
        EXPECT_EQ(Take(), (Log{L("down", to, " " + std::to_string(c.key)),
                               L("up", to, " " + std::to_string(c.key))}));
        // The cases reuse the same keys, so h's registration must go with its frame or it could
        // answer in the next case.
        FrameDestroy(f);
        FrameDestroy(h);
    }
}

TEST_F(FrameKeyTest, LogicalKeyIsDeliveredDownAndUpEvenAfterTheFocusMoves) {
    uint32_t table[KEYS];
    // The table must start as the identity, because the test changes a single entry and relies on
    // the others mapping to themselves.
    FrameGetKeyRemapTable(KEYS, table);
    for (uint32_t k = 0; k < KEYS; ++k)
        ASSERT_EQ(table[k], k);
    table[KEY_A] = 200;
    const uint32_t f = Plain(), h = Plain(), g = Plain();
    // f and h exist too, but g alone registers for the remap message, so g alone appears in the
    // log when the table is set.
    FrameRegisterMsg(g, FRAME_MSG_KEY_REMAP);
    FrameSetKeyRemapTable(KEYS, table);
    EXPECT_EQ(Take(), (Log{L("remap", g)}));
    // Registered on the logical key: pressing physical 65 is looked up as 200, and the priority
    // flag lets h win over the focused f.
    FrameRegisterHotkey(h, 200, FRAME_KEY_FLAG_PRIORITY);
    FrameSetFocus(f);
    Take();
    Down(KEY_A);
    // Moves the focus between press and release. The release must still reach h as 200, or h would
    // be left believing that the key is down.
    FrameSetFocus(g);
    Up(KEY_A);
    EXPECT_EQ(Take(), (Log{L("down", h, " 200"), L("focus", f, " 0"), L("focus", g, " 1"),
                           L("up", h, " 200")}));
    // Unmapped keys and the physical key still reach the focus.
    Down(KEY_B);
    Up(KEY_B);
    EXPECT_EQ(Take(), (Log{L("down", g, " 66"), L("up", g, " 66")}));

    // The index carries the position of the search from one call to the next. It starts at 0, the
    // first call finds KEY_A, and the second resumes after it and finds nothing more.
    unsigned index = 0;
    uint32_t osKey = 0;
    EXPECT_TRUE(FrameEnumOsKeys(200, &index, &osKey));
    EXPECT_EQ(osKey, KEY_A);
    EXPECT_FALSE(FrameEnumOsKeys(200, &index, &osKey));
}

TEST_F(FrameKeyTest, EnumOsKeysOverTheIdentityFindsOneKeyEach) {
    for (uint32_t logical = 0; logical < KEYS; ++logical) {
        // The index has to restart at 0 for each logical key, since the calls advance it.
        unsigned index = 0, found = 0;
        uint32_t osKey = 0;
        while (FrameEnumOsKeys(logical, &index, &osKey)) {
            EXPECT_EQ(osKey, logical);
            ++found;
        }
        EXPECT_EQ(found, 1u);
    }
}

TEST_F(FrameKeyTest, RemapTableCountIsChecked) {
    uint32_t table[KEYS] = {};
    // One entry too few and one too many both stop at the count assertion. Death tests run their
    // statement in a child process, so the remap table of this process stays as it was.
    EXPECT_DEATH(FrameSetKeyRemapTable(KEYS - 1, table), "count == arrsize\\(s_remapTable\\)");
    EXPECT_DEATH(FrameGetKeyRemapTable(KEYS + 1, table), "count == arrsize\\(s_remapTable\\)");
}

TEST_F(FrameKeyTest, EqualRegistrationsGoToTheFrameDrawnOnTop) {
    const uint32_t a = Plain(), b = Plain();
    FrameRegisterHotkey(a, KEY_A, 0);
    FrameRegisterHotkey(b, KEY_A, 0);
    // No frame has the focus, so the choice is between two equal hotkeys. b, created later, lies
    // on top and wins until a is raised to layer 1. Neither registers again, so the drawing order
    // is taken into account at the press and not frozen at registration.
    Down(KEY_A);
    Up(KEY_A);
    FrameSetLayer(a, 1);
    Down(KEY_A);
    Up(KEY_A);
    EXPECT_EQ(Take(), (Log{L("down", b, " 65"), L("up", b, " 65"), L("down", a, " 65"),
                           L("up", a, " 65")}));
}

TEST_F(FrameKeyTest, AnyModifiersLosesToAnExactRegistration) {
    const uint32_t g = Plain(), h = Plain();
    FrameRegisterHotkey(h, KEY_A, FRAME_KEY_FLAG_CTRL);
    FrameRegisterHotkey(g, KEY_A, FRAME_KEY_FLAG_ANY_MODIFIERS);
    // With ctrl held both registrations match and the exact one, h, wins. The second press has no
    // modifiers, so h no longer matches and g takes it.
    Down(KEY_A, EVENT_MOD_CTRL);
    Up(KEY_A);
    Down(KEY_A);
    Up(KEY_A);
    EXPECT_EQ(Take(), (Log{L("down", h, " 65"), L("up", h, " 65"), L("down", g, " 65"),
                           L("up", g, " 65")}));
}

TEST_F(FrameKeyTest, RegistrationsAreKeptOnceAndRemovedByFlags) {
    const uint32_t h = Plain();
    FrameRegisterHotkey(h, KEY_A, FRAME_KEY_FLAG_PRIORITY);
    // Repeating an identical registration must not add a second one: the press below yields one
    // down and one up, and a single unregister later is enough to silence the key.
    FrameRegisterHotkey(h, KEY_A, FRAME_KEY_FLAG_PRIORITY);
    Down(KEY_A);
    Up(KEY_A);
    EXPECT_EQ(Take(), (Log{L("down", h, " 65"), L("up", h, " 65")}));
    FrameUnregisterHotkey(h, KEY_A, 0); // other flags: kept
    Down(KEY_A);
    Up(KEY_A);
    EXPECT_EQ(Take().size(), 2u);
    FrameUnregisterHotkey(h, KEY_A, FRAME_KEY_FLAG_PRIORITY);
    Down(KEY_A);
    Up(KEY_A);
    EXPECT_EQ(Take(), Log{});
    // An any-modifiers registration replaces the frame's others on the key.
    FrameRegisterHotkey(h, KEY_B, FRAME_KEY_FLAG_CTRL);
    FrameRegisterHotkey(h, KEY_B, FRAME_KEY_FLAG_ANY_MODIFIERS);
    // Had the ctrl registration survived next to the any-modifiers one, it would still answer the
    // ctrl press that follows. The empty log shows that it was replaced.
    FrameUnregisterHotkey(h, KEY_B, FRAME_KEY_FLAG_ANY_MODIFIERS);
    Down(KEY_B, EVENT_MOD_CTRL);
    Up(KEY_B);
    EXPECT_EQ(Take(), Log{});
    FrameRegisterHotkey(h, F5, 0);
    // Clears by frame, without naming a key or flags.
    FrameClearHotkeys(h);
    Down(F5);
    Up(F5);
    EXPECT_EQ(Take(), Log{});
}

TEST_F(FrameKeyTest, RepeatsAndDoublePresses) {
    const uint32_t f = Plain(), h = Plain(), r = Plain();
    FrameSetFocus(f);
    FrameRegisterHotkey(h, F5, 0);
    // The repeat flag is what separates r from h: r is told of held-key repeats, h is not. The
    // focused frame f gets repeats without any registration.
    FrameRegisterHotkey(r, F5 + 1, FRAME_KEY_FLAG_REPEAT);
    Take();
    Down(KEY_A);
    Down(KEY_A); // a second first press is ignored
    Key(EVENT_KEY_DOWN, KEY_A, OS_INPUT_REPEAT);
    Up(KEY_A);
    Up(KEY_A); // no press: nothing
    Down(F5);
    Key(EVENT_KEY_DOWN, F5, OS_INPUT_REPEAT); // the hotkey does not take repeats
    Up(F5);
    Down(F5 + 1);
    Key(EVENT_KEY_DOWN, F5 + 1, OS_INPUT_REPEAT);
    Up(F5 + 1);
    // Eleven events give eight messages. The second press of KEY_A, its second release and the
    // repeat of F5 are dropped; that repeat does not fall through to the focused f either.
    EXPECT_EQ(Take(), (Log{L("down", f, " 65"), L("down", f, " 65 r"), L("up", f, " 65"),
                           L("down", h, " 36"), L("up", h, " 36"), L("down", r, " 37"),
                           L("down", r, " 37 r"), L("up", r, " 37")}));
}

TEST_F(FrameKeyTest, CharactersGoToARegistrationElseToAFocusHoldingAKey) {
    const uint32_t f = Plain(), c = Plain();
    FrameSetFocus(f);
    Take();
    Char(u'x'); // the focus holds no key
    Down(KEY_A);
    Char(u'a');
    Up(KEY_A);
    Key(EVENT_APP_CHAR, u'q'); // application characters need no key
    // From here characters go to c, while the key messages of the same presses still go to f. The
    // two routes are decided separately.
    FrameKeyRegister(c, 0);
    Down(KEY_A);
    Char(u'b');
    Char(u'b', OS_INPUT_REPEAT); // a repeat without the flag is consumed
    Up(KEY_A);
    FrameKeyRegister(c, FRAME_KEY_FLAG_REPEAT); // replaces the first
    // No key is held now, yet c receives the character: the held-key condition applies to the
    // focus, not to a registration.
    Char(u'c', OS_INPUT_REPEAT);
    // Without the registration, characters return to the focused f, which holds KEY_A when the d
    // arrives.
    FrameKeyUnregister(c);
    Down(KEY_A);
    Char(u'd');
    Up(KEY_A);
    EXPECT_EQ(Take(),
              (Log{L("down", f, " 65"), L("char", f, " a"), L("up", f, " 65"), L("char", f, " q"),
                   L("down", f, " 65"), L("char", c, " b"), L("up", f, " 65"), L("char", c, " c r"),
                   L("down", f, " 65"), L("char", f, " d"), L("up", f, " 65")}));
}

TEST_F(FrameKeyTest, ModalFramesConfineKeysAndRestoreTheFocus) {
    const uint32_t f = Plain(), h = Plain();
    FrameRegisterHotkey(h, F5, 0);
    FrameSetFocus(f);
    Take();
    // Creating a modal frame takes the focus from f, leaving none, and remembers f so that
    // destroying m can give it back.
    const uint32_t m = Plain(0, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGetFocus(), 0u);
    const uint32_t inside = Plain(m);
    FrameRegisterHotkey(inside, F5 + 1, 0);
    Down(F5); // h lies outside the modal frame
    Up(F5);
    Down(F5 + 1);
    Up(F5 + 1);
    FrameDestroy(m);
    EXPECT_EQ(FrameGetFocus(), f);
    EXPECT_EQ(Take(), (Log{L("focus", f, " 0"), L("down", inside, " 37"), L("up", inside, " 37"),
                           L("focus", f, " 1")}));

    // The saved focus died meanwhile: no focus afterwards.
    const uint32_t m2 = Plain(0, FRAME_STYLE_MODAL);
    // m3 is a modal child of m2, so destroying m2 takes both down. f, which had the focus before,
    // is already gone, and a stale id must not be restored.
    const uint32_t m3 = Plain(m2, FRAME_STYLE_MODAL);
    FrameDestroy(f);
    FrameDestroy(m2);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_FALSE(FrameIsValid(m3));
}

TEST_F(FrameKeyTest, FocusChangeStopsWhenAHandlerMovesTheFocusOrKillsTheNewFrame) {
    struct Case {
        const char* what;
        int action;  // in the old frame's FOCUS 0: 1 focus x, 2 destroy next, 3 destroy old;
                     // in the next frame's FOCUS 1: 4 destroy itself
        bool result; // FrameSetFocus returns next
        int focus;   // 0 none, 1 next, 2 x
    };
    const Case cases[] = {
        {"old's handler moves the focus", 1, false, 2},
        {"old's handler destroys the next frame", 2, false, 0},
        {"old's handler destroys itself", 3, true, 1},
        {"next's handler destroys itself", 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t old = Plain(), next = Plain(), x = Plain();
        FrameSetFocus(old);
        Take();
        // The callback runs inside FrameSetFocus, so its calls re-enter the focus change while it
        // is in progress. It captures the loop's locals by reference and is therefore removed
        // right after the call.
        s_on = [&](uint32_t frame, uint32_t msg, void* p1) {
            if (msg != FRAME_MSG_FOCUS)
                return;
            const bool gained = reinterpret_cast<uintptr_t>(p1) != 0;
            if (frame == old && !gained && c.action == 1)
                FrameSetFocus(x);
            if (frame == old && !gained && c.action == 2)
                FrameDestroy(next);
            if (frame == old && !gained && c.action == 3)
                FrameDestroy(old);
            if (frame == next && gained && c.action == 4)
                FrameDestroy(next);
        };
        const uint32_t result = FrameSetFocus(next);
        s_on = nullptr;
        // In case 1 the outer call returns x, the frame that ended up focused, although result is
        // false. Cases 2 and 4 return 0, and case 3 returns next.
        EXPECT_EQ(result, c.action == 1 ? x : c.result ? next : 0u);
        const uint32_t want = c.focus == 1 ? next : c.focus == 2 ? x : 0u;
        EXPECT_EQ(FrameGetFocus(), want);
        // The focused state bit must agree with FrameGetFocus on the surviving frames. Destroyed
        // ids are skipped.
        for (uint32_t id : {old, next, x}) {
            if (FrameIsValid(id)) {
                EXPECT_EQ((FrameGetState(id) & FRAME_STATE_FOCUSED) != 0, id == want) << id;
            }
        }
        const Log log = Take();
        // When the old frame's handler interferes, next must not be told that it gained a focus it
        // never got. In case 4 it is told, since it destroys itself in that very message.
        if (c.action == 1 || c.action == 2) {
            EXPECT_EQ(std::count(log.begin(), log.end(), L("focus", next, " 1")), 0);
        }
        // One of these ids may already be dead: next in cases 2 and 4, old in case 3. Destroying
        // the rest leaves no focus for the following case.
        FrameDestroy(old);
        FrameDestroy(next);
        FrameDestroy(x);
        EXPECT_EQ(FrameGetFocus(), 0u);
    }
}

TEST_F(FrameKeyTest, HidingClearsTheFocusAndDisablingReleasesPressedKeys) {
    const uint32_t p = Plain();
    const uint32_t f = Plain(p);
    EXPECT_EQ(FrameSetFocus(f), f);
    EXPECT_EQ(FrameSetFocus(f), 0u); // nothing changed
    Down(KEY_A);
    // Disabling f sends the release of KEY_A at once but keeps the focus, which is lost only when
    // the parent p is hidden. The later Up finds no press and logs nothing.
    FrameStateChange(IFrameFromId(f), FRAME_STATE_DISABLED, 0, 0);
    Up(KEY_A); // already released
    FrameStateChange(IFrameFromId(p), FRAME_STATE_HIDDEN, 0, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_EQ(FrameSetFocus(f), 0u); // not visible: refused
    EXPECT_EQ(Take(), (Log{L("focus", f, " 1"), L("down", f, " 65"), L("up", f, " 65"),
                           L("focus", f, " 0")}));
}

TEST_F(FrameKeyTest, DestroyingAFrameDuringKeyUpLeavesNoNode) {
    const uint32_t a = Plain(), b = Plain();
    FrameRegisterHotkey(a, KEY_A, FRAME_KEY_FLAG_PRIORITY);
    FrameSetFocus(b);
    Down(KEY_A);
    // b took a key of its own; a's key-up handler destroys b, whose teardown releases it.
    Down(KEY_B);
    // Destroys b while the release of KEY_A is being delivered to a, at a time when b has the
    // focus and holds KEY_B.
    s_on = [&](uint32_t frame, uint32_t msg, void*) {
        if (frame == a && msg == FRAME_MSG_KEY_UP)
            FrameDestroy(b);
    };
    Up(KEY_A);
    s_on = nullptr;
    // b's press went away with b, so this release has no receiver. The log has neither an up for
    // 66 nor a focus loss for b.
    Up(KEY_B);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(Take(), (Log{L("focus", b, " 1"), L("down", a, " 65"), L("down", b, " 66"),
                           L("up", a, " 65")}));
}

TEST_F(FrameKeyTest, FourthAndFifthMouseButtonsAreKeys) {
    const uint32_t f = Make(0, 0, 0, 100, 100);
    FrameSetFocus(f);
    Take();
    // Buttons 3 and 4 arrive as keys 110 and 111 at the focus. The last argument of Press has the
    // button's own bit set: 1 << 3 is 0x8 and 1 << 4 is 0x10.
    Press(3, 10, 10, 0x8);
    Release(3, 10, 10, 0);
    Press(4, 10, 10, 0x10);
    Release(4, 10, 10, 0);
    EXPECT_EQ(Take(), (Log{L("down", f, " 110"), L("up", f, " 110"), L("down", f, " 111"),
                           L("up", f, " 111")}));
}

TEST_F(FrameKeyTest, InputMethodPayloadsOutsideTheirBoundsAreDropped) {
    const uint32_t f = Plain();
    FrameSetFocus(f);
    Take();
    FrameMsgImeComposition seen{};
    s_on = [&](uint32_t, uint32_t msg, void* p1) {
        if (msg == FRAME_MSG_IME_COMPOSITION)
            seen = *static_cast<FrameMsgImeComposition*>(p1);
    };
    // 36-byte header: five words, attribute word, character bytes, attribute bytes, total.
    uint8_t payload[36 + 6 + 3] = {};
    // The sizes fit exactly: 6 character bytes make 3 UTF-16 units, 3 attribute bytes follow, and
    // the total is 9. The attributes thus start at 36 + 6 = 42.
    const uint32_t header[9] = {1, 2, 3, 4, 5, 7, 6, 3, 9};
    std::memcpy(payload, header, sizeof header);
    std::memcpy(payload + 36, u"abc", 6);
    Event(EVENT_IME_COMPOSITION, payload, sizeof payload);
    EXPECT_EQ(Take(), (Log{L("composition", f)}));
    EXPECT_EQ(seen.count, 3u);
    EXPECT_EQ(seen.words[4], 5u);
    // The message points into the payload itself, with no copy made, so both pointers last only as
    // long as the event's buffer.
    EXPECT_EQ(static_cast<const void*>(seen.characters), payload + 36);
    EXPECT_EQ(seen.attributes, payload + 42);
    EXPECT_EQ(seen.attributeWord, 7u);
    // Character bytes beyond the payload, and a short header.
    uint32_t big[9] = {1, 2, 3, 4, 5, 0, 0xFFFFFFF0u, 0x20, 0};
    std::memcpy(payload, big, sizeof big);
    Event(EVENT_IME_COMPOSITION, payload, sizeof payload);
    // 20 bytes cannot hold the 36-byte header, so the sizes must not be read from it.
    Event(EVENT_IME_COMPOSITION, payload, 20);
    uint32_t candidates[8] = {0, 0, 0, 0, 0, 0, 0, 100};
    Event(EVENT_IME_CANDIDATES, candidates, sizeof candidates);
    EXPECT_EQ(Take(), Log{});
    // The language flag is kept whether or not a frame hears it.
    const uint32_t language[3] = {0, 0x409, 1};
    Event(EVENT_IME_LANGUAGE, language, sizeof language);
    EXPECT_EQ(FrameKeyGetImeState(), 1u);
    // With no focus the second event reaches no frame, but its third word, 2, still becomes the
    // stored state.
    FrameSetFocus(0);
    const uint32_t language2[3] = {0, 0x411, 2};
    Event(EVENT_IME_LANGUAGE, language2, sizeof language2);
    EXPECT_EQ(FrameKeyGetImeState(), 2u);
    EXPECT_EQ(Take(), (Log{L("language", f), L("focus", f, " 0")}));
}
