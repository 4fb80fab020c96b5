// The server blobs of the account and character preferences: a version word, then tagged
// records of flags, key bindings, strings, values and windows. Older blobs are converted step by
// step to the current version before they are decoded. Everything read here came from the
// server: every count, length and index is checked against the bytes that are really there.
#include "pref/pref.h"

#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/util/bitstream.h"
#include "pref/pref_local.h"

#include <cstring>
#include <iterator>

namespace {

// Record header: the tag letter, then the little-endian count of content bytes.
struct PrefRecordHeader {
    uint8_t tag;
    // Two bytes instead of a uint16_t, whose alignment would put a gap after the tag and make the
    // struct 4 bytes.
    uint8_t length[2];
};
static_assert(sizeof(PrefRecordHeader) == 3);

// Key binding entries: 'K' holds 16-bit fields, 'k' bytes.
struct PrefKeyEntry {
    // Must be below KEYS; DecodeKeys stops at the first entry that breaks this.
    uint8_t index[2];
    uint8_t value[2];
};
static_assert(sizeof(PrefKeyEntry) == 4);
// Read from blobs but not written by EncodeKeys, which uses the wide form.
struct PrefKeyEntrySmall {
    uint8_t index;
    uint8_t value;
};
static_assert(sizeof(PrefKeyEntrySmall) == 2);

// A window entry in its wide form: flags, then per axis an s16 position and a u16 size. An
// axis whose flag bit is set takes an s8 and a byte instead.
struct PrefWindowEntry {
    uint8_t flags;
    uint8_t x[4];
    uint8_t y[4];
};
static_assert(sizeof(PrefWindowEntry) == 9);

// Window entry flag bits beside the visible bit and the four anchors (bits 1 to 4).
constexpr uint32_t PREF_ENTRY_VISIBLE = 0x01;
// PrefWindow holds the anchors one bit higher, so DecodeWindows shifts them up by one and
// EncodeWindows shifts them down again.
constexpr uint32_t PREF_ENTRY_ANCHORS = 0x1E;
constexpr uint32_t PREF_ENTRY_X_BYTES = 0x20;
constexpr uint32_t PREF_ENTRY_Y_BYTES = 0x40;

// Apart from the visible bit, these are the flags of a window that reach its entry.
constexpr uint32_t PREF_WINDOW_ANCHORS =
    PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM | PREF_WINDOW_RIGHT | PREF_WINDOW_TOP;

// Bit sets cover keys below this; every table's keys are far below it.
constexpr uint32_t PREF_MAX_KEY = 256;

uint32_t ReadU16(const uint8_t* p) {
    return ByteLoadLe16(p);
}

// Bits count from the lowest bit of the first byte: key 10 is bit 2 of byte 1. The caller must
// keep the bit below 8 times the size of the set.
bool TestBit(const uint8_t* bits, uint32_t bit) {
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

// A bounded read position in a blob.
class CPrefCursor {
  public:
    // Keeps pointers into the caller's bytes, which must outlive the cursor and whatever Take
    // hands out.
    CPrefCursor(const uint8_t* data, size_t bytes) : m_at(data), m_end(data + bytes) {}

    // Cannot wrap below zero, because each read compares its size with this before it moves m_at.
    size_t Left() const { return size_t(m_end - m_at); }
    const uint8_t* At() const { return m_at; }
    // A failed read leaves 0, so a caller that checked the room another way never reads
    // an uninitialised word.
    bool Byte(uint32_t* value) {
        if (Left() < 1) {
            *value = 0;
            return false;
        }
        *value = *m_at++;
        return true;
    }
    bool U16(uint32_t* value) {
        if (Left() < 2) {
            *value = 0;
            return false;
        }
        *value = ReadU16(m_at);
        m_at += 2;
        return true;
    }
    // Hands out a pointer into the blob, not a copy. On failure neither the position nor *data
    // changes, so the caller must test the result before it uses the pointer.
    bool Take(size_t bytes, const uint8_t** data) {
        if (Left() < bytes)
            return false;
        *data = m_at;
        m_at += bytes;
        return true;
    }
    bool Skip(size_t bytes) {
        const uint8_t* data;
        return Take(bytes, &data);
    }

  private:
    // Never moves past m_end; Left and the checks built on it depend on that.
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// Keeps the low 8 bits and drops the rest, so callers check the range first where it matters.
void PutU8(CArray<uint8_t>* out, uint32_t value) {
    out->Add(uint8_t(value));
}
void PutU16(CArray<uint8_t>* out, uint32_t value) {
    uint8_t bytes[2];
    ByteStoreLe16(bytes, uint16_t(value));
    out->AddArray(bytes, 2);
}
void PutBytes(CArray<uint8_t>* out, const uint8_t* data, size_t bytes) {
    if (bytes)
        out->AddArray(data, unsigned(bytes));
}

// Starts a record with a length to patch; returns where the length goes.
unsigned BeginRecord(CArray<uint8_t>* out, char tag) {
    PutU8(out, uint8_t(tag));
    // An index stays valid when later additions make the array move its storage; a pointer to the
    // length would not.
    const unsigned at = out->Count();
    PutU16(out, 0);
    return at;
}
void EndRecord(CArray<uint8_t>* out, unsigned at) {
    // The two length bytes are not part of the content: with the length at index 3 and 12 bytes in
    // the array, the content is 12 - 3 - 2 = 7 bytes.
    const unsigned length = out->Count() - at - 2;
    ASSERTMSG(length <= 0xFFFF, "length <= (word)-1");
    ByteStoreLe16(&(*out)[at], uint16_t(length));
}

// Bytes of a bit set covering the highest key: whole 32-bit words.
uint32_t BitSetBytes(bool any, uint32_t highestKey) {
    // Key 31 gives 4 bytes and key 32 gives 8. The separate argument is needed because a highest
    // key of 0 still takes 4 bytes, while no keys at all take none.
    return any ? 4 * (1 + highestKey / 32) : 0;
}

// ---------------------------------------------------------------------------------------
// Finding preferences by key.

uint32_t FindFlag(uint32_t key, uint32_t location) {
    // Key and location must both match. PREF_FLAGS stands for not found, and the decoder drops
    // such keys without calling the record damaged. The searches for values and windows work the
    // same way.
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref)
        if (s_flagInfo[pref].key == key && s_flagInfo[pref].location == location)
            return pref;
    return PREF_FLAGS;
}

uint32_t FindValue(uint32_t key, uint32_t location) {
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref)
        if (s_valueInfo[pref].key == key && s_valueInfo[pref].location == location)
            return pref;
    return PREF_VALUES;
}

uint32_t FindWindow(uint32_t key, uint32_t location) {
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
        if (s_windowInfo[pref].key == key && s_windowInfo[pref].location == location)
            return pref;
    return PREF_WINDOWS;
}

// Any location: the old blobs name windows by key alone.
uint32_t FindWindowAnywhere(uint32_t key) {
    // The first match in table order wins if two locations share a key.
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
        if (s_windowInfo[pref].key == key)
            return pref;
    return PREF_WINDOWS;
}

// ---------------------------------------------------------------------------------------
// Decoding. Each record reader parses its content from its start against the end of the
// blob and returns false when the record is damaged.

bool DecodeFlags(CPrefCursor& cursor, uint32_t location) {
    // The content is a byte n, n bytes that tell which flags are present, and n bytes with their
    // states. With n = 1, present 0x09 and on 0x08, flag key 0 is stored as off and key 3 as on;
    // the others keep the state they have.
    uint32_t n;
    if (!cursor.Byte(&n))
        return false;
    if (!n)
        return true;
    const uint8_t* present;
    const uint8_t* on;
    // Both sets are claimed before the first flag is stored, so a record cut short here changes no
    // flag.
    if (!cursor.Take(n, &present) || !cursor.Take(n, &on))
        return false;
    for (uint32_t key = 0; key < 8 * n; ++key) {
        if (!TestBit(present, key))
            continue;
        const uint32_t pref = FindFlag(key, location);
        if (pref < PREF_FLAGS)
            PrefStoreFlag(pref, TestBit(on, key), false);
    }
    return true;
}

bool DecodeKeys(CPrefCursor& cursor, uint32_t location, bool wide) {
    uint32_t count;
    if (!(wide ? cursor.U16(&count) : cursor.Byte(&count)))
        return false;
    uint32_t keys[KEYS];
    // Starts from the current bindings because a record need not name every key; those it leaves
    // out keep their value through the single store below.
    std::memcpy(keys, PrefGetKeyBindings(), sizeof keys);
    uint32_t read = 0;
    for (; read < count; ++read) {
        uint32_t index, value;
        if (wide) {
            // Room for the whole entry is checked once, so the results of the two reads need no
            // test.
            if (cursor.Left() < sizeof(PrefKeyEntry))
                break;
            cursor.U16(&index);
            cursor.U16(&value);
        } else {
            if (cursor.Left() < sizeof(PrefKeyEntrySmall))
                break;
            cursor.Byte(&index);
            cursor.Byte(&value);
        }
        // Leaves the loop with read below count, which makes the function report damage after it
        // has kept the entries before this one.
        if (index >= KEYS)
            break;
        keys[index] = value;
    }
    // Only the account keeps key bindings; what was read counts even when the record broke.
    if (location == PREF_LOCATION_ACCT)
        PrefStoreKeyBindings(keys, false);
    // With a count of 3 and a bad index in the third entry, read is 2: the first two bindings are
    // kept and the record is reported as damaged. A character record is parsed the same way to get
    // past it.
    return read == count;
}

bool DecodeStrings(CPrefCursor& cursor, uint32_t location) {
    // The texts carry no key: the n-th text belongs to the n-th string of this location in
    // s_stringInfo. Adding, removing or reordering strings there changes the format, and
    // EncodeStrings must walk the table in the same order.
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        if (s_stringInfo[pref].location != location)
            continue;
        uint32_t count;
        if (!cursor.Byte(&count))
            return false;
        // A count of 0 leaves the current text alone. An empty text is written as a count of 1
        // with just its terminator, so the two cases stay apart.
        if (!count)
            continue;
        const uint8_t* units;
        if (!cursor.Take(2 * size_t(count), &units))
            return false;
        // At most 255 units: the text always fits with its terminator.
        static_assert(PREF_STRING_CHARS > 255);
        char16_t text[PREF_STRING_CHARS];
        uint32_t length = 0;
        for (; length < count; ++length) {
            // Take has already moved the cursor past all counted units, so stopping at an early
            // terminator does not disturb the next text.
            const char16_t unit = char16_t(ReadU16(units + 2 * length));
            if (!unit)
                break;
            text[length] = unit;
        }
        text[length] = 0;
        PrefStoreString(pref, text, false);
    }
    return true;
}

bool DecodeValues(CPrefCursor& cursor, uint32_t location) {
    uint32_t n;
    if (!cursor.Byte(&n))
        return false;
    if (!n)
        return true;
    const uint8_t* present;
    if (!cursor.Take(n, &present))
        return false;
    CBitReader reader;
    // The values are packed without byte borders, so a bit reader works on the rest of the blob.
    // It does not move the cursor; the bits are counted here and skipped at the end.
    reader.SetSourceBytes(cursor.At(), cursor.Left());
    size_t bits = 0;
    for (uint32_t key = 0; key < 8 * n; ++key) {
        if (!TestBit(present, key))
            continue;
        // The two-bit code 0, 1, 2 or 3 selects a value of 4, 8, 16 or 32 bits.
        const uint32_t width = 4u << reader.Read(2);
        const uint32_t value = reader.Read(width);
        // Tested before the key is looked up, so a value made from missing bits is not stored.
        // Values of unknown keys are read as well, since the next one starts right behind them.
        if (reader.Failed())
            return false;
        bits += 2 + width;
        const uint32_t pref = FindValue(key, location);
        if (pref < PREF_VALUES)
            PrefStoreValueFromStored(pref, value, false);
    }
    // The stream fills whole bytes. Values of 4, 8 and 4 bits take 6 + 10 + 6 = 22 bits with their
    // codes, which skips 3 bytes.
    return cursor.Skip((bits + 7) / 8);
}

// One axis of a window entry: a position and a size, as bytes or as 16-bit fields.
bool ReadAxis(CPrefCursor& cursor, bool bytes, int32_t* position, int32_t* size) {
    // The position is signed and the size is not: in the short form the byte 0xFE means -2 as a
    // position but 254 as a size.
    uint32_t p, s;
    if (bytes) {
        if (!cursor.Byte(&p) || !cursor.Byte(&s))
            return false;
        *position = int8_t(uint8_t(p));
    } else {
        if (!cursor.U16(&p) || !cursor.U16(&s))
            return false;
        *position = int16_t(uint16_t(p));
    }
    *size = int32_t(s);
    return true;
}

// Edges from an axis's position and size, by which edge (if any) the window is anchored at.
void AxisEdges(bool lowAnchor, bool highAnchor, int32_t position, int32_t size, float* low,
               float* high) {
    // If both anchors are set, the low one decides. Position 10 and size 200 give edges 10 and 210
    // at the low anchor, and high 10 with low 210 at the high one. With no anchor the size is the
    // sum of the edges, so position 50 and size 110 give 50 and 60. AxisToEntry does the reverse
    // and must change together with this.
    if (lowAnchor) {
        *low = float(position);
        *high = float(position + size);
    } else if (highAnchor) {
        *high = float(position);
        *low = float(position + size);
    } else {
        *low = float(position);
        *high = float(size - position);
    }
}

// A bit set names the windows, then their entries follow by increasing key without naming it. An
// entry takes 5 to 9 bytes: the flags, then 2 or 4 bytes for each axis.
bool DecodeWindows(CPrefCursor& cursor, uint32_t location) {
    uint32_t n;
    if (!cursor.Byte(&n))
        return false;
    if (!n)
        return true;
    const uint8_t* keys;
    if (!cursor.Take(n, &keys))
        return false;
    for (uint32_t key = 0; key < 8 * n; ++key) {
        if (!TestBit(keys, key))
            continue;
        uint32_t b;
        int32_t xPosition, xSize, yPosition, ySize;
        if (!cursor.Byte(&b) || !ReadAxis(cursor, b & PREF_ENTRY_X_BYTES, &xPosition, &xSize) ||
            !ReadAxis(cursor, b & PREF_ENTRY_Y_BYTES, &yPosition, &ySize))
            return false;
        PrefWindow window;
        // The visible bit stays in place and the anchors move up by one: entry flags 0x03 become
        // window flags 0x05. The two byte-form bits describe the entry alone and are dropped.
        window.flags = (b & PREF_ENTRY_VISIBLE) | ((b & PREF_ENTRY_ANCHORS) << 1);
        AxisEdges(window.flags & PREF_WINDOW_LEFT, window.flags & PREF_WINDOW_RIGHT, xPosition,
                  xSize, &window.left, &window.right);
        AxisEdges(window.flags & PREF_WINDOW_BOTTOM, window.flags & PREF_WINDOW_TOP, yPosition,
                  ySize, &window.bottom, &window.top);
        // Looked up after the entry has been read, because an unknown key's entry must still be
        // passed to reach the next. Windows are stored one by one, so those before a damaged entry
        // stay changed.
        const uint32_t pref = FindWindow(key, location);
        if (pref < PREF_WINDOWS)
            PrefStoreWindow(pref, &window, false);
    }
    return true;
}

const char* LocationName(uint32_t location) {
    return location == PREF_LOCATION_ACCT ? "account" : "character";
}

// Reads the records after the version word; false at the first damaged one.
bool DecodeRecords(uint32_t location, const uint8_t* data, uint32_t bytes) {
    // Needs at least 2 bytes, or the subtraction wraps. PrefLoadBlob checks this both for the
    // stored blob and for a converted one.
    CPrefCursor cursor(data + 2, bytes - 2);
    while (cursor.Left() >= 1) {
        // Counted from the start of the blob, version word included: 18 bytes left of 20 give
        // offset 2, the first record.
        const size_t offset = bytes - cursor.Left();
        uint32_t tag, length;
        // One or two bytes at the end cannot hold a header and count as damage.
        bool ok = cursor.Left() >= sizeof(PrefRecordHeader);
        if (ok) {
            cursor.Byte(&tag);
            cursor.U16(&length);
            // The readers for known tags find the end of their content from its own counts and do
            // not use the length.
            switch (tag) {
            case 'f':
                ok = DecodeFlags(cursor, location);
                break;
            case 'K':
                ok = DecodeKeys(cursor, location, true);
                break;
            case 'k':
                ok = DecodeKeys(cursor, location, false);
                break;
            case 's':
                ok = DecodeStrings(cursor, location);
                break;
            case 'v':
                ok = DecodeValues(cursor, location);
                break;
            case 'w':
                ok = DecodeWindows(cursor, location);
                break;
            default:
                // The length lets the decoder step over a tag it does not know and go on with the
                // next record.
                ok = cursor.Skip(length);
                break;
            }
        }
        if (!ok) {
            LogMsg(LOG_ERROR,
                   "Pref: damaged record at byte %u of the %s preferences; the rest is ignored",
                   unsigned(offset), LocationName(location));
            // What earlier records stored is not undone.
            return false;
        }
    }
    return true;
}

// Windows whose layout changed in a later version go back to their default records.
void ResetWindowsAfterUpgrade(uint32_t storedVersion) {
    // The numbers are positions in the window table, not stored keys: they go straight to
    // PrefGetDefaultWindow and PrefStoreWindow. Reordering the table means changing them too.
    static constexpr uint32_t s_v4[] = {18, 56};
    static constexpr uint32_t s_v5[] = {7};
    static constexpr uint32_t s_v6[] = {73};
    static constexpr uint32_t s_v7[] = {55};
    const uint32_t* windows = nullptr;
    size_t count = 0;
    switch (storedVersion) {
    case 4:
        windows = s_v4;
        count = std::size(s_v4);
        break;
    case 5:
        windows = s_v5;
        count = std::size(s_v5);
        break;
    case 6:
        windows = s_v6;
        count = std::size(s_v6);
        break;
    case 7:
        windows = s_v7;
        count = std::size(s_v7);
        break;
    }
    // For a version without a list the count stays 0 and the null pointer is not read.
    for (size_t i = 0; i < count; ++i) {
        const PrefWindow window = PrefGetDefaultWindow(windows[i]);
        PrefStoreWindow(windows[i], &window, false);
    }
}

// ---------------------------------------------------------------------------------------
// Conversion steps. Each reads a blob of its version and writes one of the next.

// Old records without a length field.
bool CopyKeysSmall(CPrefCursor& in, CArray<uint8_t>* out) {
    // The count is in pairs of index and value: with n = 3, the count byte and 6 bytes are copied.
    // Indexes are not checked here, since DecodeKeys does that on the finished blob.
    uint32_t n;
    const uint8_t* entries;
    if (!in.Byte(&n) || !in.Take(2 * size_t(n), &entries))
        return false;
    PutU8(out, n);
    PutBytes(out, entries, 2 * size_t(n));
    return true;
}

// Refuses a blob whose version word is not the one the step converts from. The new word goes out
// first, because it must lead the blob that the next step or the decoder reads.
bool StartStep(CPrefCursor& in, uint32_t version, CArray<uint8_t>* out) {
    uint32_t stored;
    if (!in.U16(&stored) || stored != version)
        return false;
    PutU16(out, version + 1);
    return true;
}

// The early records hold only flags ('f') and key bindings ('k'); the steps that touch them
// differ only in how they rewrite the flags.
template <typename FLAGS>
bool StepFlagsAndKeys(unsigned size, const uint8_t* data, uint32_t version, CArray<uint8_t>* out,
                      FLAGS rewriteFlags) {
    CPrefCursor in(data, size);
    if (!StartStep(in, version, out))
        return false;
    uint32_t tag;
    // Ends the loop when no byte is left where a tag would start. A record that is cut short fails
    // inside its own copy instead, so the two cases are told apart.
    while (in.Byte(&tag)) {
        // The tag is written here, so the callback writes nothing but the new flag content.
        PutU8(out, tag);
        if (tag == 'f') {
            if (!rewriteFlags(in, out))
                return false;
        } else if (tag == 'k') {
            if (!CopyKeysSmall(in, out))
                return false;
        } else {
            // These records have no length, so there is no way to find the end of one with an
            // unknown tag.
            return false;
        }
    }
    return true;
}

bool AcctStep1(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    return StepFlagsAndKeys(size, data, 1, out, [](CPrefCursor& in, CArray<uint8_t>* to) {
        uint32_t w;
        if (!in.U16(&w))
            return false;
        // The old record is one word of states; the new one puts a word of present bits before it.
        // 0x0078 marks bits 3 to 6 as present.
        PutU16(to, 0x0078);
        // Bits 3 to 5 are copied and bit 6 is inverted, while the others are dropped. An old word
        // of 0x08 becomes 0x48, and 0x48 becomes 0x08.
        PutU16(to, (w & 0x38) | (~w & 0x40));
        return true;
    });
}

bool AcctStep2(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    return StepFlagsAndKeys(size, data, 2, out, [](CPrefCursor& in, CArray<uint8_t>* to) {
        const uint8_t* words;
        if (!in.Take(4, &words))
            return false;
        // The count of bytes per set: the four bytes copied next are two of present bits and two
        // of states, as DecodeFlags expects them.
        PutU8(to, 2);
        PutBytes(to, words, 4);
        return true;
    });
}

// Copies the content of a version 3 record, which has no length field yet.
bool CopyVersion3Content(uint32_t tag, CPrefCursor& in, CArray<uint8_t>* out) {
    uint32_t n;
    const uint8_t* content;
    switch (tag) {
    case 'f':
    case 'k':
    case 's':
        // In all three kinds 2 * n bytes follow the count: two sets of n bytes for flags, n pairs
        // for keys, n 16-bit units for a text.
        if (!in.Byte(&n) || !in.Take(2 * size_t(n), &content))
            return false;
        PutU8(out, n);
        PutBytes(out, content, 2 * size_t(n));
        return true;
    case 'w': {
        const uint8_t* keys;
        if (!in.Byte(&n) || !in.Take(n, &keys))
            return false;
        PutU8(out, n);
        PutBytes(out, keys, n);
        for (uint32_t key = 0; key < 8 * n; ++key) {
            if (!TestBit(keys, key))
                continue;
            uint32_t flags;
            if (!in.Byte(&flags))
                return false;
            // An axis takes 2 bytes in the short form and 4 in the wide one, so a short x with a
            // wide y makes 6.
            const size_t pairs =
                (flags & PREF_ENTRY_X_BYTES ? 2 : 4) + (flags & PREF_ENTRY_Y_BYTES ? 2 : 4);
            if (!in.Take(pairs, &content))
                return false;
            // These windows start hidden from version 4 on.
            const uint32_t pref = FindWindowAnywhere(key);
            // The limits are positions in s_windowInfo, which is why the key is looked up first.
            // Reordering that table would hide other windows here.
            if (pref >= 44 && pref <= 72)
                flags &= ~PREF_ENTRY_VISIBLE;
            PutU8(out, flags);
            PutBytes(out, content, pairs);
        }
        return true;
    }
    default:
        return false;
    }
}

bool AcctStep3(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    CPrefCursor in(data, size);
    if (!StartStep(in, 3, out))
        return false;
    uint32_t tag;
    while (in.Byte(&tag)) {
        // Adds the length field that DecodeRecords expects after the tag. It is patched once the
        // content is copied, as the size is not known before.
        const unsigned at = BeginRecord(out, char(tag));
        if (!CopyVersion3Content(tag, in, out))
            return false;
        EndRecord(out, at);
    }
    return true;
}

// From version 4 on the records keep their form: only the version word changes.
template <uint32_t VERSION>
bool StepVersionOnly(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    // The smallest blob is the version word alone; it gives a new word and no records.
    if (size < 2)
        return false;
    PutU16(out, VERSION + 1);
    PutBytes(out, data + 2, size - 2);
    return true;
}

// Indexed by the version a step converts from. The array is as long as the current version number,
// so raising that constant without adding a step leaves a null entry at the end.
constexpr DataFilterProc s_acctSteps[PREF_BLOB_VERSION_ACCT] = {
    nullptr, // version 0 blobs are not used
    AcctStep1,
    AcctStep2,
    AcctStep3,
    StepVersionOnly<4>,
    StepVersionOnly<5>,
    StepVersionOnly<6>,
    StepVersionOnly<7>,
};

// A version 2 character blob has no tags: after the version word come one byte of flags and then
// key pairs up to the end. This step brings it into tagged form.
bool CharStep2(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    CPrefCursor in(data, size);
    uint32_t bits;
    if (!StartStep(in, 2, out) || !in.Byte(&bits))
        return false;
    // Bits 0, 1 and 2 move to flag keys 3, 4 and 5: a byte of 5 gives 0x28.
    uint32_t w = 0;
    if (bits & 1)
        w |= 0x8;
    if (bits & 2)
        w |= 0x10;
    if (bits & 4)
        w |= 0x20;
    PutU8(out, 'f');
    PutU16(out, w);
    // Whole pairs only; a count the byte cannot hold does not fit the record.
    const size_t pairs = in.Left() / 2;
    // Without pairs no key record is written at all. With 7 bytes left there are 3 pairs, and the
    // odd last byte is dropped.
    if (pairs) {
        if (pairs > 0xFF)
            return false;
        PutU8(out, 'k');
        PutU8(out, uint32_t(pairs));
        PutBytes(out, in.At(), 2 * pairs);
    }
    return true;
}

bool CharStep3(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    return StepFlagsAndKeys(size, data, 3, out, [](CPrefCursor& in, CArray<uint8_t>* to) {
        uint32_t w;
        if (!in.U16(&w))
            return false;
        // The same word serves as present bits and as states, so a flag that was on is stored as
        // on. One that was off counts as absent, and DecodeFlags leaves it as it is.
        PutU16(to, w);
        PutU16(to, w);
        return true;
    });
}

bool CharStep4(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    CPrefCursor in(data, size);
    if (!StartStep(in, 4, out))
        return false;
    uint32_t tag;
    while (in.Byte(&tag)) {
        uint32_t n;
        const uint8_t* content;
        if (tag == 'f') {
            if (!in.Take(4, &content))
                return false;
            PutU8(out, 'f');
            // The length of the new content: the count byte and the four bytes of the two sets.
            // This step is where character records gain their length field.
            PutU16(out, 5);
            PutU8(out, 2);
            PutBytes(out, content, 4);
        } else if (tag == 'k') {
            // Character key bindings are no longer kept.
            if (!in.Byte(&n) || !in.Skip(2 * size_t(n)))
                return false;
        } else if (tag == 'w') {
            // Nor are the old character windows; their entries are walked only to skip them.
            if (!in.Byte(&n))
                return false;
            // Here n counts entries and each one names its key in a byte, unlike the account's
            // windows, which start with a bit set.
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t key, flags;
                if (!in.Byte(&key) || !in.Byte(&flags))
                    return false;
                const size_t pairs =
                    (flags & PREF_ENTRY_X_BYTES ? 2 : 4) + (flags & PREF_ENTRY_Y_BYTES ? 2 : 4);
                if (!in.Skip(pairs))
                    return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

constexpr DataFilterProc s_charSteps[PREF_BLOB_VERSION_CHAR] = {
    nullptr, // versions 0 and 1 are not used
    nullptr, CharStep2, CharStep3, CharStep4,
};

// Returns the version reached, which the caller must compare with the current one before it uses
// the output.
uint32_t Upgrade(const DataFilterProc* steps, uint32_t current, uint32_t fromVersion,
                 uint32_t bytes, const void* data, CArray<uint8_t>* out) {
    ASSERTMSG(out, "out");
    ASSERTMSG(data || !bytes, "data || !bytes");
    if (fromVersion >= current) {
        // Copied even though nothing is converted, so the caller finds the blob in the output in
        // either case.
        out->Assign(static_cast<const uint8_t*>(data), bytes);
        return fromVersion;
    }
    return DataFilterChain(bytes, static_cast<const uint8_t*>(data), fromVersion, current, steps,
                           nullptr, out);
}

// ---------------------------------------------------------------------------------------
// Encoding.

void EncodeFlags(uint32_t location, CArray<uint8_t>* out) {
    // Every flag of the location is written, changed or not, so a flag that is off is stored as
    // off rather than left out.
    bool any = false;
    uint32_t highest = 0;
    for (const PrefFlagInfo& info : s_flagInfo) {
        if (info.location == location) {
            any = true;
            highest = info.key > highest ? info.key : highest;
        }
    }
    const uint32_t n = BitSetBytes(any, highest);
    uint8_t present[PREF_MAX_KEY / 8] = {};
    uint8_t on[PREF_MAX_KEY / 8] = {};
    // Key 255 needs exactly the 32 bytes these arrays have. A larger key in the table would write
    // beyond them in the loop below.
    ASSERTMSG(n <= sizeof present, "n <= sizeof(present)");
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = s_flagInfo[pref];
        if (info.location != location)
            continue;
        present[info.key / 8] |= uint8_t(1u << (info.key % 8));
        if (PrefGetFlag(pref))
            on[info.key / 8] |= uint8_t(1u << (info.key % 8));
    }
    const unsigned at = BeginRecord(out, 'f');
    // With n = 4 the content is 1 + 4 + 4 = 9 bytes.
    PutU8(out, n);
    PutBytes(out, present, n);
    PutBytes(out, on, n);
    EndRecord(out, at);
}

void EncodeKeys(CArray<uint8_t>* out) {
    const uint32_t* keys = PrefGetKeyBindings();
    uint32_t defaults[KEYS];
    PrefGetDefaultKeyMap(defaults);
    const unsigned at = BeginRecord(out, 'K');
    // Counted in a pass of its own because the count stands before the entries. Both passes must
    // use the same comparison, or the decoder would expect a different number of entries.
    uint32_t count = 0;
    for (uint32_t k = 0; k < KEYS; ++k)
        count += keys[k] != defaults[k];
    PutU16(out, count);
    for (const uint32_t* keyPtr = keys; keyPtr != keys + KEYS; ++keyPtr) {
        // A binding equal to its default is left out, so loading does not touch it.
        if (*keyPtr == defaults[keyPtr - keys])
            continue;
        ASSERTMSG((keyPtr - keys) <= 0xFFFF, "(keyPtr - keys) <= (word)-1");
        ASSERTMSG(*keyPtr <= 0xFFFF, "*keyPtr <= (word)-1");
        PutU16(out, uint32_t(keyPtr - keys));
        PutU16(out, *keyPtr);
    }
    EndRecord(out, at);
}

void EncodeStrings(uint32_t location, CArray<uint8_t>* out) {
    const unsigned at = BeginRecord(out, 's');
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        if (s_stringInfo[pref].location != location)
            continue;
        const char16_t* text = PrefGetString(pref);
        // The text and its terminator; a text of 255 units, the most a count byte holds, goes
        // without one (the reader ends the text at the count).
        const unsigned length = StrLen(text);
        // A text of 2 units gets a count of 3 with its terminator, one of 254 units gets 255, and
        // a longer one is cut to its first 255 units.
        const unsigned count = length < 0xFF ? length + 1 : 0xFF;
        PutU8(out, count);
        for (unsigned i = 0; i < count; ++i)
            PutU16(out, text[i]);
    }
    EndRecord(out, at);
}

// The location's preferences of one kind, by increasing key.
struct PrefKeyed {
    uint32_t key;
    uint32_t pref;
};

// An insertion sort that works in place. The order matters because the entries of values and
// windows do not name their keys: the decoder pairs them with the set bits from the lowest key up.
unsigned SortByKey(PrefKeyed* items, unsigned count) {
    for (unsigned i = 1; i < count; ++i) {
        const PrefKeyed item = items[i];
        unsigned j = i;
        for (; j && items[j - 1].key > item.key; --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
    return count;
}

// Returns the code that DecodeValues turns back into a width of 4 << code bits. A highest bit at
// position 2 gives h = 3 and code 0; position 3 gives h = 4 and code 1, so 8 bits. The top bit of
// the 4, 8 and 16-bit widths thus stays clear.
uint32_t WidthCode(uint32_t value) {
    const uint32_t h = MathHighBitPos(value) + 1;
    return h >= 16 ? 3 : h >= 8 ? 2 : h >= 4 ? 1 : 0;
}

void EncodeValues(uint32_t location, CArray<uint8_t>* out) {
    PrefKeyed items[PREF_VALUES];
    unsigned count = 0;
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref)
        if (s_valueInfo[pref].location == location)
            items[count++] = {s_valueInfo[pref].key, pref};
    SortByKey(items, count);
    // After the sort the last item holds the highest key.
    const uint32_t n = BitSetBytes(count != 0, count ? items[count - 1].key : 0);
    uint8_t present[PREF_MAX_KEY / 8] = {};
    ASSERTMSG(n <= sizeof present, "n <= sizeof(present)");
    for (unsigned i = 0; i < count; ++i)
        present[items[i].key / 8] |= uint8_t(1u << (items[i].key % 8));

    const unsigned at = BeginRecord(out, 'v');
    PutU8(out, n);
    PutBytes(out, present, n);
    // With no values the record is the count byte alone, and DecodeValues returns right after
    // reading it.
    if (n) {
        CBitWriter writer;
        writer.SetTarget(out);
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t value = PrefGetValueStored(items[i].pref);
            const uint32_t w = WidthCode(value);
            // The code must come first, since the reader needs it to know how many bits the value
            // has.
            writer.Write(2, w);
            writer.Write(4u << w, value);
        }
        // Must come before EndRecord, which takes the length from the array's count; bits still
        // held by the writer would be missing from it.
        writer.Flush();
    }
    EndRecord(out, at);
}

// One axis of a window as a position and a size; the size is never negative.
void AxisToEntry(bool lowAnchor, bool highAnchor, float lowEdge, float highEdge, int32_t* position,
                 int32_t* size) {
    // The edge is rounded and then cut to 16 signed bits, the width of the entry's fields, so
    // 40000 wraps to -25536.
    const int32_t low = int16_t(uint16_t(MathRoundToInt(lowEdge)));
    const int32_t high = int16_t(uint16_t(MathRoundToInt(highEdge)));
    int32_t s;
    if (lowAnchor) {
        *position = low;
        s = high - low;
    } else if (highAnchor) {
        *position = high;
        s = low - high;
    } else {
        *position = low;
        // With no anchor the sum is stored, and AxisEdges gets the high edge back by subtracting
        // the position.
        s = low + high;
    }
    // The size wraps to 16 bits like the edges. Left-anchored edges 30 and 10 give -20, which is
    // stored as 0.
    const int32_t s16 = int16_t(uint16_t(s));
    *size = s16 < 0 ? 0 : s16;
}

// The limits are a little tighter than a byte's own range: size 254 at position 126 goes into
// bytes, while size 255 or position 127 takes the wide form.
bool AxisFitsBytes(int32_t position, int32_t size) {
    return size <= 254 && position >= -126 && position <= 126;
}

void PutAxis(CArray<uint8_t>* out, bool bytes, int32_t position, int32_t size) {
    if (bytes) {
        // The mask keeps a negative position as its two's complement byte, -5 as 0xFB, which
        // ReadAxis extends with its sign again.
        PutU8(out, uint32_t(position) & 0xFF);
        PutU8(out, uint32_t(size));
    } else {
        PutU16(out, uint32_t(position) & 0xFFFF);
        PutU16(out, uint32_t(size));
    }
}

void EncodeWindows(uint32_t location, CArray<uint8_t>* out) {
    PrefKeyed items[PREF_WINDOWS];
    unsigned count = 0;
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
        if (s_windowInfo[pref].location != location)
            continue;
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // Visible and placed by its form: the default of most windows, nothing to keep.
        if ((window.flags & (PREF_WINDOW_VISIBLE | PREF_WINDOW_FORM)) ==
            (PREF_WINDOW_VISIBLE | PREF_WINDOW_FORM))
            continue;
        // Only windows that pass the test above are listed, so the bit set and the entries agree.
        // Loading leaves a skipped window as it is.
        items[count++] = {s_windowInfo[pref].key, pref};
    }
    SortByKey(items, count);
    const uint32_t n = BitSetBytes(count != 0, count ? items[count - 1].key : 0);
    uint8_t keys[PREF_MAX_KEY / 8] = {};
    ASSERTMSG(n <= sizeof keys, "n <= sizeof(keys)");
    for (unsigned i = 0; i < count; ++i)
        keys[items[i].key / 8] |= uint8_t(1u << (items[i].key % 8));

    const unsigned at = BeginRecord(out, 'w');
    PutU8(out, n);
    PutBytes(out, keys, n);
    for (unsigned i = 0; i < count; ++i) {
        PrefWindow window;
        // Fetched a second time because the sorted items hold just the key and the table position.
        PrefGetWindow(items[i].pref, &window);
        int32_t xPosition, xSize, yPosition, ySize;
        AxisToEntry(window.flags & PREF_WINDOW_LEFT, window.flags & PREF_WINDOW_RIGHT, window.left,
                    window.right, &xPosition, &xSize);
        AxisToEntry(window.flags & PREF_WINDOW_BOTTOM, window.flags & PREF_WINDOW_TOP,
                    window.bottom, window.top, &yPosition, &ySize);
        // Each axis picks its form by itself. With x 10 and size 200 but y 300 and size 100, x
        // goes into bytes and y stays wide: 1 + 2 + 4 = 7 bytes.
        const bool xBytes = AxisFitsBytes(xPosition, xSize);
        const bool yBytes = AxisFitsBytes(yPosition, ySize);
        // The visible bit is copied without a shift, so it must be the same bit in both flag sets;
        // the anchors move down by one. Window flags 0x05 become 0x03.
        uint32_t b =
            (window.flags & PREF_WINDOW_VISIBLE) | ((window.flags & PREF_WINDOW_ANCHORS) >> 1);
        if (xBytes)
            b |= PREF_ENTRY_X_BYTES;
        if (yBytes)
            b |= PREF_ENTRY_Y_BYTES;
        PutU8(out, b);
        PutAxis(out, xBytes, xPosition, xSize);
        PutAxis(out, yBytes, yPosition, ySize);
    }
    EndRecord(out, at);
}

} // namespace

// The version is taken from the argument, so the caller must pass the one its blob carries.
uint32_t PrefUpgradeAccount(uint32_t fromVersion, uint32_t bytes, const void* data,
                            CArray<uint8_t>* out) {
    return Upgrade(s_acctSteps, PREF_BLOB_VERSION_ACCT, fromVersion, bytes, data, out);
}

uint32_t PrefUpgradeCharacter(uint32_t fromVersion, uint32_t bytes, const void* data,
                              CArray<uint8_t>* out) {
    return Upgrade(s_charSteps, PREF_BLOB_VERSION_CHAR, fromVersion, bytes, data, out);
}

// Picks the current version and the converter by location, brings an older blob up to date and
// then decodes it. A blob refused before decoding changes no preference, while a damaged record
// keeps what was read before it.
void PrefLoadBlob(uint32_t location, uint32_t bytes, const void* data) {
    uint32_t version;
    uint32_t (*upgrade)(uint32_t, uint32_t, const void*, CArray<uint8_t>*);
    switch (location) {
    case PREF_LOCATION_ACCT:
        version = PREF_BLOB_VERSION_ACCT;
        upgrade = PrefUpgradeAccount;
        break;
    case PREF_LOCATION_CHAR:
        version = PREF_BLOB_VERSION_CHAR;
        upgrade = PrefUpgradeCharacter;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'location'");
        return;
    }
    ASSERTMSG(PrefIsInitialized(), "s_initialized");
    // A null pointer or a size of 0 returns without a message, as there is nothing to load. A
    // single byte cannot hold the version word and is logged.
    if (!PrefIsInitialized() || !data || bytes < 2) {
        if (data && bytes)
            LogMsg(LOG_ERROR, "Pref: %s preferences of %u bytes are too short; ignored",
                   LocationName(location), bytes);
        return;
    }
    const uint8_t* blob = static_cast<const uint8_t*>(data);
    const uint32_t storedVersion = ReadU16(blob);
    // A newer layout is not known here, so none of it is decoded.
    if (storedVersion > version) {
        LogMsg(LOG_ERROR, "Pref: %s preferences of version %u are newer than %u; ignored",
               LocationName(location), storedVersion, version);
        return;
    }
    // Declared outside the branch because blob points into it until the decoding is done.
    CArray<uint8_t> converted(256);
    if (storedVersion < version) {
        const uint32_t reached = upgrade(storedVersion, bytes, data, &converted);
        // Covers a missing step as well as a failed one; no partly converted blob gets to the
        // decoder.
        if (reached != version) {
            LogMsg(LOG_ERROR, "Pref: %s preferences of version %u cannot be converted; ignored",
                   LocationName(location), storedVersion);
            return;
        }
        const uint8_t* filteredVersionPtr = converted.Count() >= 2 ? converted.Ptr() : nullptr;
        ASSERTMSG(filteredVersionPtr, "filteredVersionPtr");
        if (!filteredVersionPtr)
            return;
        ASSERTMSG(ReadU16(filteredVersionPtr) == version, "*filteredVersionPtr == version");
        blob = filteredVersionPtr;
        // The steps change the size, so the pointer and the count must be replaced together.
        bytes = converted.Count();
    }
    if (!DecodeRecords(location, blob, bytes))
        return;
    // Runs after the decoding, which would otherwise write the old layout over the defaults. It
    // needs the version as stored, since the converted blob already carries the current one.
    if (location == PREF_LOCATION_ACCT)
        ResetWindowsAfterUpgrade(storedVersion);
}

// Writes the version word and the records into one array and hands it to the carrier of the
// location. The decoder goes by tag, so the order of the records is free, but the version word
// must be first.
void PrefSaveBlob(uint32_t location) {
    ASSERTMSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
              "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    if (location != PREF_LOCATION_ACCT && location != PREF_LOCATION_CHAR)
        return;
    ASSERTMSG(PrefIsInitialized(), "s_initialized");
    if (!PrefIsInitialized())
        return;
    CArray<uint8_t> blob(256);
    const bool account = location == PREF_LOCATION_ACCT;
    PutU16(&blob, account ? PREF_BLOB_VERSION_ACCT : PREF_BLOB_VERSION_CHAR);
    EncodeFlags(location, &blob);
    // Character blobs get no key record, in line with DecodeKeys, which stores bindings for the
    // account alone.
    if (account)
        EncodeKeys(&blob);
    EncodeStrings(location, &blob);
    EncodeValues(location, &blob);
    EncodeWindows(location, &blob);
    // The tables bound the size well below what each carrier takes.
    if (account) {
        ASSERTMSG(blob.Count() <= PREF_BLOB_ACCT_MAX_BYTES, "bytes <= sizeof(trans->m_authData)");
        // The array is freed when this function returns, so a receiver that needs the bytes later
        // must copy them during the call.
        PrefGetServices().storeAuthData(blob.Count(), blob.Ptr());
    } else {
        ASSERTMSG(blob.Count() <= PREF_BLOB_CHAR_MAX_BYTES, "bytes <= PREF_BLOB_CHAR_MAX_BYTES");
        PrefGetServices().sendCharData(blob.Count(), blob.Ptr());
    }
}
