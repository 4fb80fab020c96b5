// Keyboard routing: the focus frame, modal frames, hotkeys by physical and logical key,
// character registrations and the input-method messages.
#include "event/frame/frameinput_local.h"

#include <cstddef>
#include <cstring>
#include <new>

// Chooses the frame that receives each key, character or input-method event, and tracks which
// frames got a key-down so that the key-up reaches the same ones. A key-down starts with the focus
// frame as target, lets matching hotkeys compete through IFrameKeyPrefer, and records the winner
// in a dispatch node linked to both the frame and the pressed key. Key-up, disabling and teardown
// consume those nodes. The state is shared in s_key, which Ready sets up on first use. Message
// handlers may move the focus or destroy frames, so state is updated before sending and ids are
// checked afterwards.
struct FrameHotkeyEntry {
    uint32_t key; // first word: the table's key
    CHashLink hashLink;
    CList<FrameKeyRegNode> regs{LINK_OFFSET(FrameKeyRegNode, keyLink)};
};

namespace {

// The dispatch nodes of one physical key's current press.
struct FramePressEntry {
    uint32_t key; // first word: the table's key
    CHashLink hashLink;
    CList<FrameKeyDispatchNode> nodes{LINK_OFFSET(FrameKeyDispatchNode, pressLink)};
};

// m_modalStack and m_modalFocus run in parallel: entry i of one belongs to entry i of the other,
// so both must be pushed and removed together.
struct FrameKeyState {
    bool m_ready = false;
    Frame* m_focus = nullptr;
    CArray<Frame*> m_modalStack{8};
    CArray<Frame*> m_modalFocus{8}; // the focus saved when each modal frame was pushed
    // Indexed by physical key, giving the logical key; the identity until a table is set.
    uint32_t m_remapTable[KEYS];
    CHashTable<FrameHotkeyEntry> m_hotkeyTable;
    // Uses the same keyLink as the hotkey lists, so a registration is in this list or in one
    // hotkey entry, not both.
    CList<FrameKeyRegNode> m_charRegistrations{LINK_OFFSET(FrameKeyRegNode, keyLink)};
    // A key has an entry from its first key-down to its key-up, even when no frame took it.
    CHashTable<FramePressEntry> m_pressedKeys;
    uint32_t m_imeState = 0;

    // Entry points that need the tables call this first. After a reset it runs in full again,
    // which also puts the remap table back to the identity.
    void Ready() {
        if (m_ready)
            return;
        m_ready = true;
        for (uint32_t k = 0; k < KEYS; ++k)
            m_remapTable[k] = k;
        m_hotkeyTable.Initialize(offsetof(FrameHotkeyEntry, hashLink));
        m_pressedKeys.Initialize(offsetof(FramePressEntry, hashLink));
    }
};
FrameKeyState s_key;

uint32_t IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

// Passes a small number, such as the 0 or 1 of FRAME_MSG_FOCUS, in a pointer parameter.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Decides whether a frame may take keyboard input at all; null may not, so callers can pass an
// absent frame.
bool IFrameKeyEligible(Frame* frame) {
    if (!frame || !IFrameIsVisible(frame) || !FrameIsEnabledTree(frame->msg.m_id))
        return false;
    // Tested before the modal rule: a frame that holds the focus takes keys even when it lies
    // outside the top modal frame.
    if (frame == s_key.m_focus)
        return true;
    if (s_key.m_modalStack.Count()) {
        // Only the newest modal frame restricts input; the ones below it on the stack are not
        // consulted.
        Frame* modal = s_key.m_modalStack[s_key.m_modalStack.Count() - 1];
        if (!FrameIsDescendant(modal->msg.m_id, frame->msg.m_id))
            return false;
    }
    return true;
}

// True when the candidate wins over the current target.
bool IFrameKeyPrefer(Frame* curr, uint32_t currFlags, Frame* cand, uint32_t candFlags,
                     uint32_t physicalKey) {
    // Eligibility goes first: an ineligible candidate loses even when there is no current target,
    // and an eligible one beats a null or ineligible current.
    if (!IFrameKeyEligible(cand))
        return false;
    if (!IFrameKeyEligible(curr))
        return true;
    // Returns true when exactly one side has the flag, which settles the question; candidateWins
    // then says whether the candidate is that side.
    const auto one = [&](uint32_t flag, bool* candidateWins) {
        const bool c = (currFlags & flag) != 0, n = (candFlags & flag) != 0;
        *candidateWins = n;
        return c != n;
    };
    bool candidateWins;
    // On F1 to F12 a hotkey beats the focus, which competes with flags 0. With F1 pressed, a
    // hotkey with flags 0x40 wins here; with a letter the same hotkey reaches the focus test below
    // and loses.
    if (physicalKey >= KEY_F1 && physicalKey <= FRAME_KEY_F12 &&
        one(FRAME_KEY_FLAG_HOTKEY, &candidateWins))
        return candidateWins;
    // Priority is weighed before the focus, so a priority hotkey can take an ordinary key from the
    // focus frame.
    if (one(FRAME_KEY_FLAG_PRIORITY, &candidateWins))
        return candidateWins;
    if (curr == s_key.m_focus)
        return false;
    if (cand == s_key.m_focus)
        return true;
    // The result is negated because the flag is a drawback here: a registration for an exact
    // modifier set beats one that accepts any.
    if (one(FRAME_KEY_FLAG_ANY_MODIFIERS, &candidateWins))
        return !candidateWins;
    // The frame drawn later wins. Equal positions keep the current target, so among a frame's
    // otherwise equal registrations the earlier one stays.
    return IFrameDrawOrder(cand) > IFrameDrawOrder(curr);
}

// The key looked up may be the logical one, while physicalKey remains the key pressed; modifier
// and function-key rules go by the latter.
FrameKeyRegNode* IFrameFindHotkey(uint32_t key, uint32_t modifiers, uint32_t physicalKey) {
    FrameHotkeyEntry* entry = s_key.m_hotkeyTable.Find(key);
    if (!entry)
        return nullptr;
    FrameKeyRegNode* best = nullptr;
    for (FrameKeyRegNode* reg = entry->regs.Head(); reg; reg = entry->regs.Next(reg)) {
        ASSERTMSG(reg->key == key, "regNode->key == key");
        // Modifiers must match exactly: a registration with only the Ctrl flag fails when Ctrl and
        // Shift are both held.
        if (!(reg->flags & FRAME_KEY_FLAG_ANY_MODIFIERS)) {
            uint32_t required = 0;
            // A modifier key that is itself the pressed key needs its own bit: a hotkey on KEY_ALT
            // without flags matches when modifiers is EVENT_MOD_ALT.
            if ((reg->flags & FRAME_KEY_FLAG_ALT) || physicalKey == KEY_ALT)
                required |= EVENT_MOD_ALT;
            if ((reg->flags & FRAME_KEY_FLAG_CTRL) || physicalKey == KEY_CTRL)
                required |= EVENT_MOD_CTRL;
            if ((reg->flags & FRAME_KEY_FLAG_SHIFT) || physicalKey == KEY_SHIFT)
                required |= EVENT_MOD_SHIFT;
            if (modifiers != required)
                continue;
        }
        if (IFrameKeyPrefer(best ? best->frame : nullptr, best ? best->flags : 0, reg->frame,
                            reg->flags, physicalKey))
            best = reg;
    }
    return best;
}

void IFrameSendKey(Frame* frame, uint32_t msgId, uint32_t key, uint32_t repeat,
                   uint32_t modifiers) {
    FrameMsgKey msg{key, repeat, modifiers};
    IFrameSend(frame, msgId, &msg, nullptr);
}

void IFrameSendChar(Frame* frame, uint32_t character, uint32_t repeat, uint32_t modifiers) {
    FrameMsgChar msg{char16_t(character & 0xFFFF), repeat, modifiers};
    IFrameSend(frame, FRAME_MSG_CHAR, &msg, nullptr);
}

// Clears the focus without a successor.
void IFrameFocusClear() {
    Frame* old = s_key.m_focus;
    if (!old)
        return;
    // Cleared before anything is sent, and not written again afterwards, so a focus set by a
    // handler stays in place.
    s_key.m_focus = nullptr;
    FrameStateChange(old, 0, FRAME_STATE_FOCUSED, 0);
    // The state change may have ended the frame's id, in which case no message follows.
    if (FrameIdValid(old->msg.m_id))
        IFrameSend(old, FRAME_MSG_FOCUS, Word(0), nullptr);
}

uint32_t IFrameSetFocus(Frame* frame) {
    // Setting the focus to its present holder sends nothing and returns 0, as does a request for
    // an invisible frame.
    if (frame == s_key.m_focus)
        return 0;
    if (frame && !IFrameIsVisible(frame))
        return 0;
    Frame* old = s_key.m_focus;
    s_key.m_focus = nullptr;
    // Nonzero only when an old holder is told of its loss before the new frame gains the focus;
    // only then can handlers interfere in between.
    const uint32_t nextId = old && frame ? frame->msg.m_id : 0;
    if (old) {
        FrameStateChange(old, 0, FRAME_STATE_FOCUSED, 0);
        if (FrameIdValid(old->msg.m_id))
            IFrameSend(old, FRAME_MSG_FOCUS, Word(0), nullptr);
    }
    if (nextId) {
        // A handler of the loss has already given the focus to some frame; that choice stands and
        // this request ends.
        if (s_key.m_focus)
            return s_key.m_focus->msg.m_id;
        // A handler of the loss may have destroyed the requested frame, so its id is checked
        // before the pointer is used again.
        if (!CMsg::Validate(nextId))
            return 0;
    }
    s_key.m_focus = frame;
    if (!frame)
        return 0;
    const uint32_t id = frame->msg.m_id;
    FrameStateChange(frame, FRAME_STATE_FOCUSED, 0, 0);
    if (FrameIdValid(id))
        IFrameSend(frame, FRAME_MSG_FOCUS, Word(1), nullptr);
    // The gain handler may have moved the focus on, so the present holder is returned and not the
    // requested frame.
    return IdOf(s_key.m_focus);
}

// Both links go before the entry is tested for emptiness, so the last registration of a key takes
// the table entry with it. Character registrations have a null entry and skip that step.
void IFrameRegRemove(FrameInputPart* part, FrameKeyRegNode* reg) {
    part->m_registerList.Unlink(reg);
    reg->keyLink.Unlink();
    if (FrameHotkeyEntry* entry = reg->entry; entry && !entry->regs.Head()) {
        s_key.m_hotkeyTable.Remove(entry);
        entry->~FrameHotkeyEntry();
        MemFree(entry);
    }
    reg->~FrameKeyRegNode();
    MemFree(reg);
}

// Links the node only into the frame's list; the caller must link keyLink into the hotkey entry or
// the character list.
FrameKeyRegNode* IFrameRegNew(Frame* frame, uint32_t key, uint32_t flags, FrameHotkeyEntry* entry) {
    FrameKeyRegNode* reg = new (MemAlloc(sizeof(FrameKeyRegNode), 0, MEM_HERE)) FrameKeyRegNode();
    reg->key = key;
    reg->flags = flags;
    reg->frame = frame;
    reg->entry = entry;
    IFrameInputPart(frame)->m_registerList.LinkTail(reg);
    return reg;
}

// Leaves the press entry in the table. The key still counts as pressed, and its later key-up finds
// no node for this frame, so the frame gets no second key-up.
void IFrameKeyFreeNode(FrameKeyDispatchNode* node) {
    node->frameLink.Unlink();
    node->pressLink.Unlink();
    node->~FrameKeyDispatchNode();
    MemFree(node);
}

// Key-ups for every key the frame received the key-down of.
void IFrameKeyRelease(Frame* frame) {
    FrameInputPart* part = IFrameInputPartOrNull(frame);
    if (!part)
        return;
    const uint32_t id = frame->msg.m_id;
    // The head is read anew on each pass, because the handler of a key-up may add or free nodes of
    // this list.
    while (FrameKeyDispatchNode* node = part->m_keyDispatchList.Head()) {
        ASSERTMSG(node->frame == frame, "node->frame == frame");
        // Copied out because the node is freed before the message is sent.
        const uint32_t key = node->key;
        IFrameKeyFreeNode(node);
        IFrameSendKey(frame, FRAME_MSG_KEY_UP, key, 0, 0);
        // A frame destroyed by its handler has lost its part too, so the loop must not touch the
        // list again.
        if (!CMsg::Validate(id))
            return;
    }
}

void IFrameModalPop(Frame* frame) {
    CArray<Frame*>& stack = s_key.m_modalStack;
    ASSERTMSG(stack.Count(), "s_modalStack.Count()");
    unsigned index = unsigned(-1);
    // Searches from the top but accepts any position, since modal frames need not be torn down in
    // reverse order.
    for (unsigned i = stack.Count(); i-- > 0;) {
        if (stack[i] == frame) {
            index = i;
            break;
        }
    }
    ASSERTMSG(index != unsigned(-1), "index != (unsigned)-1");
    if (index == unsigned(-1))
        return;
    Frame* saved = s_key.m_modalFocus[index];
    // The entries go first so that the focus handlers see the modal stack without the frame.
    stack.RemoveAt(index);
    s_key.m_modalFocus.RemoveAt(index);
    // A null saved focus clears the focus, and an invisible saved frame is refused.
    IFrameSetFocus(saved);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Events.

void IFrameKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    s_key.Ready();
    // An Escape used up by the mouse side leaves no press entry, so its key-up finds nothing and
    // is not delivered.
    if (key == KEY_ESCAPE && IFrameMouseEscape())
        return;
    FramePressEntry* press = nullptr;
    // Only a first press makes an entry. A second non-repeat key-down without a key-up between
    // them is dropped, which keeps one entry per key.
    if (!repeat) {
        if (s_key.m_pressedKeys.Find(key))
            return;
        press = new (MemAlloc(sizeof(FramePressEntry), 0, MEM_HERE)) FramePressEntry();
        press->key = key;
        s_key.m_pressedKeys.Add(press, HashKey32(&key));
    }
    // The focus frame is the target to beat; it enters the comparison with no flags.
    Frame* target = s_key.m_focus;
    uint32_t flags = 0;
    uint32_t delivered = key;
    if (FrameKeyRegNode* h1 = IFrameFindHotkey(key, modifiers, key);
        h1 && IFrameKeyPrefer(target, flags, h1->frame, h1->flags, key)) {
        target = h1->frame;
        flags = h1->flags;
    }
    // Keys beyond the table stand for themselves, and an unmapped key skips the second lookup,
    // which would repeat the first.
    const uint32_t logical = key < KEYS ? s_key.m_remapTable[key] : key;
    if (logical != key) {
        if (FrameKeyRegNode* h2 = IFrameFindHotkey(logical, modifiers, key);
            h2 && IFrameKeyPrefer(target, flags, h2->frame, h2->flags, key)) {
            target = h2->frame;
            flags = h2->flags;
            // Frames see the logical key only when its hotkey wins. If the table maps 10 to 20 and
            // a hotkey on 20 wins, the frame gets 20; a winner on 10 or the focus gets 10.
            delivered = logical;
        }
    }
    // The press entry stays without nodes, so the key is still known as held until its key-up.
    if (!target)
        return;
    // The focus frame gets each repeat, a hotkey frame only if it registered with the repeat flag.
    if (repeat && target != s_key.m_focus && !(flags & FRAME_KEY_FLAG_REPEAT))
        return;
    // The node is linked before the key-down is sent: if the handler disables or destroys the
    // target, the release must find it. Storing the delivered key makes the key-up name the same
    // key, even if the remap table changes meanwhile.
    if (press) {
        FrameKeyDispatchNode* node =
            new (MemAlloc(sizeof(FrameKeyDispatchNode), 0, MEM_HERE)) FrameKeyDispatchNode();
        node->key = delivered;
        node->flags = flags;
        node->frame = target;
        press->nodes.LinkTail(node);
        IFrameInputPart(target)->m_keyDispatchList.LinkTail(node);
    }
    IFrameSendKey(target, FRAME_MSG_KEY_DOWN, delivered, repeat, modifiers);
}

void IFrameKeyUp(uint32_t key, uint32_t repeat, uint32_t modifiers) {
    s_key.Ready();
    FramePressEntry* press = s_key.m_pressedKeys.Find(key);
    if (!press)
        return;
    // Out of the table first: a handler may press the key again.
    s_key.m_pressedKeys.Remove(press);
    // Nodes already freed by IFrameKeyRelease are no longer in this list, so a frame that was
    // released early is not told twice.
    while (FrameKeyDispatchNode* node = press->nodes.Head()) {
        Frame* frame = node->frame;
        // Frame and key are read before the node is freed; the handler may also free further
        // nodes, so each pass starts from the head.
        const uint32_t delivered = node->key;
        IFrameKeyFreeNode(node);
        IFrameSendKey(frame, FRAME_MSG_KEY_UP, delivered, repeat, modifiers);
    }
    press->~FramePressEntry();
    MemFree(press);
}

void IFrameKeyChar(uint32_t eventId, uint32_t character, uint32_t repeat, uint32_t modifiers) {
    s_key.Ready();
    Frame* focus = s_key.m_focus;
    // Application characters go only to the focus frame and do not consult the character
    // registrations.
    if (eventId == EVENT_APP_CHAR) {
        if (IFrameKeyEligible(focus))
            IFrameSendChar(focus, character, repeat, modifiers);
        return;
    }
    FrameKeyRegNode* best = nullptr;
    CList<FrameKeyRegNode>& regs = s_key.m_charRegistrations;
    for (FrameKeyRegNode* reg = regs.Head(); reg; reg = regs.Next(reg)) {
        ASSERTMSG(reg->key == FRAME_KEY_CHAR, "regNode->key == (unsigned)-1");
        // FRAME_KEY_CHAR lies outside F1 to F12, so the function-key rule stays out of this
        // comparison.
        if (IFrameKeyPrefer(best ? best->frame : nullptr, best ? best->flags : 0, reg->frame,
                            reg->flags, FRAME_KEY_CHAR))
            best = reg;
    }
    if (best) {
        // The winning registration uses up the character either way: a repeat it did not ask for
        // is dropped and not passed to the focus frame.
        if (!repeat || (best->flags & FRAME_KEY_FLAG_REPEAT))
            IFrameSendChar(best->frame, character, repeat, modifiers);
        return;
    }
    // The focus frame gets a character only while it holds a delivered key-down. If the only key
    // held went to a hotkey frame, its character is not typed into the focus frame as well.
    if (IFrameKeyEligible(focus) && IFrameInputPart(focus)->m_keyDispatchList.Head())
        IFrameSendChar(focus, character, repeat, modifiers);
}

namespace {

// Copies the bytes, so the payload needs no alignment; index 2 reads bytes 8 to 11. The caller
// must have checked the length.
uint32_t ImeWord(const void* data, unsigned index) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(data) + index * 4, sizeof word);
    return word;
}

// A header of `words` words followed by at least `extra` bytes.
bool ImeFits(uint32_t bytes, unsigned words, uint64_t extra) {
    // The first test keeps the subtraction from wrapping. With 40 bytes and 8 words, 8 bytes
    // remain, so an extra of 8 fits and 9 does not.
    return bytes >= words * 4 && uint64_t(bytes) - words * 4 >= extra;
}

} // namespace

void IFrameKeyIme(uint32_t eventId, const void* data, uint32_t bytes) {
    s_key.Ready();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (eventId == EVENT_IME_LANGUAGE) {
        if (bytes < 12)
            return;
        // Stored before the focus is looked at, so FrameKeyGetImeState stays current even when no
        // frame can take the message.
        s_key.m_imeState = ImeWord(data, 2);
    }
    Frame* focus = s_key.m_focus;
    if (!IFrameKeyEligible(focus))
        return;
    switch (eventId) {
    case EVENT_IME_CANDIDATES:
    case EVENT_IME_CANDIDATES_OPEN: {
        // The header is checked on its own first, because its last word, the data length, can be
        // read only once it is known to be there.
        if (!ImeFits(bytes, 8, 0) || !ImeFits(bytes, 8, ImeWord(data, 7)))
            return;
        FrameMsgImeCandidates msg;
        std::memcpy(msg.header, p, sizeof msg.header);
        // Points into the event's payload and not to a copy, so a handler that needs the data
        // later must copy it.
        msg.data = p + 32;
        IFrameSend(focus,
                   eventId == EVENT_IME_CANDIDATES ? FRAME_MSG_IME_CANDIDATES
                                                   : FRAME_MSG_IME_CANDIDATES_OPEN,
                   &msg, nullptr);
        return;
    }
    case EVENT_IME_CANDIDATES_CLOSE:
        IFrameSend(focus, FRAME_MSG_IME_CANDIDATES_CLOSE, nullptr, nullptr);
        return;
    case EVENT_IME_LANGUAGE: {
        FrameMsgImeLanguage msg{ImeWord(data, 1), ImeWord(data, 2)};
        IFrameSend(focus, FRAME_MSG_IME_LANGUAGE, &msg, nullptr);
        return;
    }
    case EVENT_IME_READING: {
        if (!ImeFits(bytes, 4, 0) || !ImeFits(bytes, 4, ImeWord(data, 3)))
            return;
        FrameMsgImeReading msg;
        std::memcpy(msg.header, p, sizeof msg.header);
        msg.data = p + 16;
        // A zero second header word turns the reading message into a close message, still with the
        // record attached.
        IFrameSend(focus, msg.header[1] ? FRAME_MSG_IME_READING : FRAME_MSG_IME_READING_CLOSE, &msg,
                   nullptr);
        return;
    }
    case EVENT_IME_READING_CLOSE:
        IFrameSend(focus, FRAME_MSG_IME_READING_CLOSE, nullptr, nullptr);
        return;
    case EVENT_IME_SELECTION: {
        if (bytes < 12)
            return;
        FrameMsgImeSelection msg{ImeWord(data, 0), ImeWord(data, 1), ImeWord(data, 2)};
        IFrameSend(focus, FRAME_MSG_IME_SELECTION, &msg, nullptr);
        return;
    }
    case EVENT_IME_COMPOSITION: {
        // The characters and the attribute runs must lie inside the payload.
        if (!ImeFits(bytes, 9, 0))
            return;
        const uint32_t charBytes = ImeWord(data, 6);
        const uint32_t attributeWord = ImeWord(data, 5);
        // The sum is made in 64 bits so that two large lengths cannot wrap. With 16 character
        // bytes and 8 attribute bytes, the payload needs 36 + 24 = 60 bytes.
        if (!ImeFits(bytes, 9, uint64_t(charBytes) + ImeWord(data, 7)))
            return;
        FrameMsgImeComposition msg;
        for (unsigned i = 0; i < 5; ++i)
            msg.words[i] = ImeWord(data, i);
        msg.characters = reinterpret_cast<const char16_t*>(p + 36);
        // The length is in bytes and a character takes two, so 16 bytes give a count of 8.
        msg.count = charBytes / 2;
        msg.attributes = attributeWord ? p + 36 + charBytes : nullptr;
        msg.attributeWord = attributeWord;
        IFrameSend(focus, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Frame hooks.

void IFrameKeyOnClasses(Frame* frame) {
    s_key.Ready();
    IFrameInputPart(frame);
    if (!(frame->styles & FRAME_STYLE_MODAL))
        return;
    s_key.m_modalStack.Add(frame);
    // The focus is saved before it is cleared, and the frame is already on the stack by then, so
    // handlers of the focus loss see the new modal frame in force.
    s_key.m_modalFocus.Add(s_key.m_focus);
    IFrameFocusClear();
}

void IFrameKeyOnState(Frame* frame, uint32_t state, uint32_t changed) {
    // Tests the focus frame and not the changed one, because hiding a parent can hide the focus
    // frame below it.
    if (FrameVisibilityChanged(state, changed) && s_key.m_focus && !IFrameIsVisible(s_key.m_focus))
        IFrameFocusClear();
    // A disabled frame gets its key-ups at once but keeps the focus. The id is checked because the
    // focus handlers above may have destroyed the frame.
    if ((changed & FRAME_STATE_DISABLED) && (state & FRAME_STATE_DISABLED) &&
        FrameIdValid(frame->msg.m_id))
        IFrameKeyRelease(frame);
}

namespace {

// Forgets the frame's saved focus entries and registrations, and with `nodes` its pressed
// keys, without messages.
void IFrameKeyForget(Frame* frame, bool nodes) {
    // The entries are nulled and not removed, which keeps them aligned with m_modalStack; popping
    // such a modal frame later clears the focus.
    for (Frame*& saved : s_key.m_modalFocus) {
        if (saved == frame)
            saved = nullptr;
    }
    FrameInputPart* part = IFrameInputPartOrNull(frame);
    if (!part)
        return;
    while (FrameKeyRegNode* reg = part->m_registerList.Head())
        IFrameRegRemove(part, reg);
    while (nodes && part->m_keyDispatchList.Head())
        IFrameKeyFreeNode(part->m_keyDispatchList.Head());
}

} // namespace

void IFrameKeyTeardown(Frame* frame) {
    s_key.Ready();
    // The pop comes first because it can send messages and set the focus, which the steps below
    // then undo for this frame.
    if (frame->styles & FRAME_STYLE_MODAL)
        IFrameModalPop(frame);
    // A modal frame's restored focus may be this frame as well.
    if (frame == s_key.m_focus)
        IFrameFocusClear();
    // Registrations go before the key-ups are sent, while the dispatch nodes stay for the release
    // below to work through.
    IFrameKeyForget(frame, false);
    IFrameKeyRelease(frame);
    // The release may stop early; what it left goes without messages.
    IFrameKeyForget(frame, true);
    if (FrameInputPart* part = IFrameInputPartOrNull(frame)) {
        ASSERTMSG(frame != s_key.m_focus, "Frame::FromKey(this)!= s_focus");
        ASSERTMSG(!part->m_keyDispatchList.Head(), "!m_dispatchList.Head()");
        ASSERTMSG(!part->m_registerList.Head(), "!m_registerList.Head()");
    }
}

void IFrameKeyDropLate(Frame* frame) {
    // The frame is past its teardown, so the focus is dropped without a state change or message.
    if (frame == s_key.m_focus)
        s_key.m_focus = nullptr;
    IFrameKeyForget(frame, true);
}

void IFrameKeyReset() {
    if (!s_key.m_ready)
        return;
    ASSERTMSG(!s_key.m_focus, "!s_focus");
    ASSERTMSG(!s_key.m_modalStack.Count(), "!s_modalStack.Count()");
    // Keys whose key-up never arrived still have entries; their nodes must have gone with the
    // frames.
    while (FramePressEntry* press = s_key.m_pressedKeys.Head()) {
        ASSERTMSG(!press->nodes.Head(), "!press->nodes.Head()");
        s_key.m_pressedKeys.Remove(press);
        press->~FramePressEntry();
        MemFree(press);
    }
    ASSERTMSG(!s_key.m_hotkeyTable.Head(), "!s_hotkeyTable.Head()");
    s_key.m_hotkeyTable.Clear();
    s_key.m_pressedKeys.Clear();
    s_key.m_modalStack.Reallocate(0, 0);
    s_key.m_modalFocus.Reallocate(0, 0);
    s_key.m_imeState = 0;
    // Makes the next Ready build the tables again and restore the identity mapping.
    s_key.m_ready = false;
}

// ---------------------------------------------------------------------------------------
// API.

uint32_t FrameSetFocus(uint32_t frameId) {
    s_key.Ready();
    return IFrameSetFocus(frameId ? IFrameFromId(frameId) : nullptr);
}

uint32_t FrameGetFocus() {
    return IdOf(s_key.m_focus);
}

void FrameRegisterHotkey(uint32_t frameId, uint32_t key, uint32_t flags) {
    s_key.Ready();
    Frame* frame = IFrameFromNonZeroId(frameId);
    FrameInputPart* part = IFrameInputPart(frame);
    FrameHotkeyEntry* entry = s_key.m_hotkeyTable.Find(key);
    if (!entry) {
        entry = new (MemAlloc(sizeof(FrameHotkeyEntry), 0, MEM_HERE)) FrameHotkeyEntry();
        entry->key = key;
        s_key.m_hotkeyTable.Add(entry, HashKey32(&key));
    }
    // Stored flags include the hotkey bit, so the duplicate test must compare with it set.
    const uint32_t full = flags | FRAME_KEY_FLAG_HOTKEY;
    for (FrameKeyRegNode* reg = entry->regs.Head(); reg;) {
        // Taken first because the registration may be freed in this pass.
        FrameKeyRegNode* next = entry->regs.Next(reg);
        if (reg->frame == frame) {
            // An equal registration, or one of this frame that accepts any modifiers, already
            // covers the request.
            if (reg->flags == full || (reg->flags & FRAME_KEY_FLAG_ANY_MODIFIERS))
                return;
            // A request for any modifiers replaces the frame's narrower ones: after a Ctrl
            // registration of a key, adding one with the any-modifiers flag leaves only the
            // latter.
            if (flags & FRAME_KEY_FLAG_ANY_MODIFIERS) {
                // The entry keeps at least this registration's successor or gets one below.
                reg->keyLink.Unlink();
                part->m_registerList.Unlink(reg);
                reg->~FrameKeyRegNode();
                MemFree(reg);
            }
        }
        reg = next;
    }
    FrameKeyRegNode* reg = IFrameRegNew(frame, key, full, entry);
    entry->regs.LinkTail(reg);
}

void FrameUnregisterHotkey(uint32_t frameId, uint32_t key, uint32_t flags) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FrameInputPart* part = IFrameInputPartOrNull(frame);
    if (!part)
        return;
    for (FrameKeyRegNode* reg = part->m_registerList.Head(); reg;) {
        FrameKeyRegNode* next = part->m_registerList.Next(reg);
        // The flags must equal those given at registration; the hotkey bit added there is masked
        // out, so callers leave it off.
        if (reg->key == key && (reg->flags & ~FRAME_KEY_FLAG_HOTKEY) == flags)
            IFrameRegRemove(part, reg);
        reg = next;
    }
}

void FrameClearHotkeys(uint32_t frameId) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    if (FrameInputPart* part = IFrameInputPartOrNull(frame)) {
        // Empties the frame's whole registration list, so its character registration goes along
        // with the hotkeys.
        while (FrameKeyRegNode* reg = part->m_registerList.Head())
            IFrameRegRemove(part, reg);
    }
}

void FrameKeyUnregister(uint32_t frameId) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    FrameInputPart* part = IFrameInputPartOrNull(frame);
    if (!part)
        return;
    for (FrameKeyRegNode* reg = part->m_registerList.Head(); reg;
         reg = part->m_registerList.Next(reg)) {
        // A null entry marks the character registration. Stopping at the first is enough, since
        // FrameKeyRegister removes the old one before adding another.
        if (!reg->entry) {
            IFrameRegRemove(part, reg);
            return;
        }
    }
}

void FrameKeyRegister(uint32_t frameId, uint32_t flags) {
    s_key.Ready();
    Frame* frame = IFrameFromNonZeroId(frameId);
    // Replaces an earlier registration, so the new flags apply and the frame moves to the end of
    // the list.
    FrameKeyUnregister(frameId);
    FrameKeyRegNode* reg = IFrameRegNew(frame, FRAME_KEY_CHAR, flags, nullptr);
    s_key.m_charRegistrations.LinkTail(reg);
}

void FrameSetKeyRemapTable(unsigned count, const uint32_t* table) {
    s_key.Ready();
    ASSERTMSG(count == KEYS, "count == arrsize(s_remapTable)");
    ASSERTMSG(table, "table");
    if (count != KEYS || !table)
        return;
    // Takes a copy, so the caller may free its table. Keys held now still get key-ups under the
    // key stored in their nodes.
    std::memcpy(s_key.m_remapTable, table, sizeof s_key.m_remapTable);
    IFrameBroadcast(FRAME_MSG_KEY_REMAP, nullptr, nullptr);
}

void FrameGetKeyRemapTable(unsigned count, uint32_t* table) {
    s_key.Ready();
    ASSERTMSG(count == KEYS, "count == arrsize(s_remapTable)");
    ASSERTMSG(table, "table");
    if (count != KEYS || !table)
        return;
    std::memcpy(table, s_key.m_remapTable, sizeof s_key.m_remapTable);
}

bool FrameKeyIsDown(uint32_t key) {
    return EventIsKeyDown(key);
}

bool FrameIsKeyDownAsync(uint32_t key) {
    return EventGetKeyToggle(key);
}

bool FrameEnumOsKeys(uint32_t logicalKey, unsigned* enumIndex, uint32_t* osKey) {
    ASSERTMSG(enumIndex, "enumIndex");
    ASSERTMSG(osKey, "osKey");
    s_key.Ready();
    // Walks the remap table backwards, from logical to physical key, one match per call; start
    // with index 0. If only 3 and 9 map to 9, the calls give 3, then 9, then false.
    for (unsigned k = *enumIndex; k < KEYS; ++k) {
        if (s_key.m_remapTable[k] == logicalKey) {
            *osKey = k;
            *enumIndex = k + 1;
            return true;
        }
    }
    *enumIndex = KEYS;
    return false;
}

uint32_t FrameKeyGetImeState() {
    return s_key.m_imeState;
}
