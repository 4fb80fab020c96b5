// The explored map (received in run-length bands, extended cell by cell), the map markers, the
// compass and the id bit sets of missions and locations.
#include <cmath>

#include "base/rtl/bytes.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "text/coded.h"
#include "game/char/chcli_local.h"

namespace {

// The explored map is packed in bands of this many full rows, each with its own length prefix.
constexpr uint32_t MAP_BAND_ROWS = 16;

// Leaves accumMapInitDims alone; callers that give up the announced map clear the dimensions
// themselves.
void MapAccumFree(CharCliNotes* notes) {
    notes->accumMapInitData.SetCount(0);
    notes->accumMapInitOffset = 0;
}

// Writes the bits of one band: runs alternate clear and set, starting clear. A word is stored
// only once its 32 bits are complete; bits past the band's last word are dropped.
void MapDecodeBand(const uint8_t* run, const uint8_t* runEnd, uint32_t* band, uint32_t bandWords) {
    uint32_t word = 0, acc = 0, bitPos = 0;
    bool value = false;
    bool first = true;
    while (run < runEnd) {
        // Only the first run may be empty, which lets a band begin with set bits. Later runs are
        // stored as length minus one. The bytes 0, 31 mean no clear bits and then 32 set ones, so
        // the first word becomes 0xFFFFFFFF.
        uint32_t length = first ? 0 : 1;
        first = false;
        for (;;) {
            if (run >= runEnd) {
                LogMsg(LOG_ERROR, "Explored map: a run is cut off by the end of its band");
                return;
            }
            const uint8_t b = *run++;
            length += b;
            // A byte of 255 says that the length goes on in the next byte: 255, 10 as the first
            // run is 265 bits. A length of exactly 255 therefore needs a closing 0.
            if (b != 255)
                break;
        }
        while (length && word < bandWords) {
            // Takes at most what is left of the current word, so a long run is split over several
            // passes.
            const uint32_t take = length < 32 - bitPos ? length : 32 - bitPos;
            if (value)
                acc |= (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << bitPos;
            // Shifting a 32-bit value by 32 is undefined, so a full word gets its mask directly in
            // the expression above; bitPos is 0 in that case.
            bitPos += take;
            length -= take;
            if (bitPos == 32) {
                band[word++] = acc;
                acc = 0;
                bitPos = 0;
            }
        }
        value = !value;
    }
}

// Sets count bits of one row from column x0.
void MapMarkSpan(CharCliNotes* notes, uint32_t x0, uint32_t row, uint32_t count) {
    // Rows lie one after another without gaps, so a cell's bit is row * width + x: at width 64,
    // row 1, column 2 is bit 66, which is bit 2 of word 2. No bounds are tested here; the caller
    // clips the span to the map.
    const uint64_t first = uint64_t(row) * notes->mapDims.x + x0;
    for (uint64_t bit = first; bit < first + count; ++bit)
        notes->mapBits[unsigned(bit / 32)] |= 1u << (bit % 32);
}

// A slot is in use when it holds its own index as markerId. Freed slots are zeroed and so fail the
// test, and id 0 never names a used marker.
CharCliMarkerEntry* MapMarkerUsed(CharCliNotes* notes, uint32_t id) {
    if (!id || id >= notes->markers.Count() || notes->markers[id].markerId != id)
        return nullptr;
    return &notes->markers[id];
}

void MapMarkerCopy(const CharCliMarkerEntry& entry, CharCliMarker* out) {
    *out = CharCliMarker{entry.markerId, entry.point,  entry.kind,
                         entry.value,    entry.value2, entry.name};
}

void MapPostMissionBits() {
    CharCliPostValue(UI_MSG_CHAR_MISSION_BITS, 0);
}

} // namespace

// Drops a half-received map, the markers and the compass point, but keeps the finished map and the
// id sets, which only CharCliMapFree clears.
void CharCliMapReset(CharCliNotes* notes) {
    MapAccumFree(notes);
    notes->accumMapInitDims = CharCliMapDims{};
    // The names have to be freed one by one before the table is emptied, as the entries hold the
    // only pointers to them.
    for (CharCliMarkerEntry& marker : notes->markers)
        CharCliTextFree(&marker.name);
    notes->markers.SetCount(0);
    notes->compass = AgentPoint{INFINITY, INFINITY, 0, 0};
}

void CharCliMapFree(CharCliNotes* notes) {
    CharCliMapReset(notes);
    notes->mapDims = CharCliMapDims{};
    notes->mapBits.SetCount(0);
    for (CArray<uint32_t>& set : notes->idSets)
        set.SetCount(0);
}

// Turns the collected bytes into mapBits. It works from accumMapInitDims and the buffer, and
// leaves both for the caller to clear.
bool CharCliExploredMapDecode(CharCliNotes* notes) {
    const CharCliMapDims dims = notes->accumMapInitDims;
    // The width must be a multiple of 32 so that rows and bands start on word boundaries.
    // Otherwise the previous map is dropped too, so dimensions and bits always agree.
    if (dims.x % 32) {
        LogMsg(LOG_ERROR, "Explored map: width %u is no whole number of words, dropped",
               unsigned(dims.x));
        notes->mapDims = CharCliMapDims{};
        notes->mapBits.SetCount(0);
        return false;
    }
    notes->mapDims = dims;
    // The product is formed in 64 bits, so large sides can't overflow before the division.
    const unsigned words = unsigned(uint64_t(dims.x) * dims.y / 32);
    notes->mapBits.SetCount(words);
    // Blank words matter: bands that are missing or cut short are never written and have to read
    // as unexplored.
    MemZero(notes->mapBits.Ptr(), size_t(words) * sizeof(uint32_t));
    const uint8_t* data = notes->accumMapInitData.Ptr();
    const uint8_t* end = data + notes->accumMapInitData.Count();
    // At width 64 a band is 16 * 64 / 32 = 32 words.
    const uint32_t bandWords = MAP_BAND_ROWS * dims.x / 32;
    // Each band needs its two length bytes. The loop ends with the data or after the last full
    // band, so rows beyond a multiple of 16 stay clear.
    for (uint32_t band = 0; end - data >= 2 && band < dims.y / MAP_BAND_ROWS; ++band) {
        uint32_t length = ByteLoadLe16(data);
        data += 2;
        // A length that reaches past the buffer is cut to what is left, which keeps the decoder
        // inside the data and ends the loop after this band.
        if (length > uint32_t(end - data))
            length = uint32_t(end - data);
        MapDecodeBand(data, data + length, notes->mapBits.Ptr() + size_t(band) * bandWords,
                      bandWords);
        data += length;
    }
    return true;
}

// Queries.

CharCliMapDims CharCliGetExploredMapDims() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->mapDims : CharCliMapDims{};
}

const uint32_t* CharCliGetExploredMapBits() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes && notes->mapBits.Count() ? notes->mapBits.Ptr() : nullptr;
}

// The caller starts *index at 0 and passes it back unchanged between calls. It is moved past each
// slot looked at, so free slots are skipped and the next call goes on behind the marker just
// returned.
bool CharCliMarkerEnum(uint32_t* index, CharCliMarker* out) {
    CharCliNotes* notes = CharCliNotesGet();
    while (notes && *index < notes->markers.Count()) {
        const CharCliMarkerEntry& entry = notes->markers[(*index)++];
        if (entry.markerId) {
            MapMarkerCopy(entry, out);
            return true;
        }
    }
    return false;
}

// On failure *out is blanked as well, so the caller never sees leftovers of an earlier marker.
bool CharCliMarkerGet(uint32_t markerId, CharCliMarker* out) {
    CharCliNotes* notes = CharCliNotesGet();
    const CharCliMarkerEntry* entry = notes ? MapMarkerUsed(notes, markerId) : nullptr;
    if (!entry) {
        *out = CharCliMarker{};
        return false;
    }
    MapMarkerCopy(*entry, out);
    return true;
}

// This is the size of the table, free slots included, not the number of markers in use.
uint32_t CharCliMarkerCount() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->markers.Count() : 0;
}

// Tests only the table's bounds, unlike CharCliMarkerGet: a free slot answers true with its zeroed
// point.
bool CharCliMarkerPointGet(uint32_t markerId, AgentPoint* point) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || markerId >= notes->markers.Count())
        return false;
    *point = notes->markers[markerId].point;
    return true;
}

// Infinite coordinates mean that no compass point is set, the same value that CharCliMapReset
// stores.
AgentPoint CharCliGetCompassData() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->compass : AgentPoint{INFINITY, INFINITY, 0, 0};
}

const uint32_t* CharCliMissionGetBitsA(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_MISSION_A, words);
}
const uint32_t* CharCliMissionGetBitsB(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_MISSION_B, words);
}
const uint32_t* CharCliMissionGetBitsC(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_MISSION_C, words);
}
const uint32_t* CharCliMissionGetBitsD(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_MISSION_D, words);
}
const uint32_t* CharCliGetMissionMapBits(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_MISSION_MAP, words);
}
const uint32_t* CharCliGetLocationBits(uint32_t* words) {
    return CharCliIdSetGet(CHAR_ID_SET_LOCATION, words);
}

// Set A counts 2 and set B counts 1, so an id in both gives 3. The flags of
// CharCliOnMissionBitsUpdate are weighted the other way round: there 1 stands for A and 2 for B.
uint32_t CharCliMissionTestBitsAB(uint32_t id) {
    return (CharCliIdSetTest(CHAR_ID_SET_MISSION_A, id) ? 2 : 0) +
           (CharCliIdSetTest(CHAR_ID_SET_MISSION_B, id) ? 1 : 0);
}

uint32_t CharCliMissionTestBitsCD(uint32_t id) {
    return (CharCliIdSetTest(CHAR_ID_SET_MISSION_C, id) ? 2 : 0) +
           (CharCliIdSetTest(CHAR_ID_SET_MISSION_D, id) ? 1 : 0);
}

// Receivers.

void CharCliOnExploredMapBegin(uint32_t x, uint32_t y, uint32_t bytes) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // A new announcement discards whatever was collected of an earlier one, and the write offset
    // starts again at 0.
    MapAccumFree(notes);
    if (x > CHAR_EXPLORED_MAX_SIDE || y > CHAR_EXPLORED_MAX_SIDE ||
        bytes > CHAR_EXPLORED_MAX_BYTES || x % 32) {
        LogMsg(LOG_ERROR, "CharCliOnExploredMapBegin: map %u x %u of %u bytes refused", unsigned(x),
               unsigned(y), unsigned(bytes));
        // With the buffer empty and the dimensions cleared, data that still arrives for the
        // refused map is dropped by CharCliOnExploredMapData. The map decoded earlier stays in
        // use.
        notes->accumMapInitDims = CharCliMapDims{};
        return;
    }
    notes->accumMapInitDims = CharCliMapDims{x, y};
    notes->accumMapInitData.SetCount(bytes);
    // With no bytes announced, no data would ever complete the map, so the blank map is made at
    // once.
    if (!bytes)
        CharCliExploredMapDecode(notes);
}

void CharCliOnExploredMapData(uint32_t count, const uint32_t* words) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    const uint32_t total = notes->accumMapInitData.Count();
    // True before any announcement, and again once a map is complete, because MapAccumFree sets
    // both numbers to 0.
    if (notes->accumMapInitOffset >= total) {
        LogMsg(LOG_ERROR, "CharCliOnExploredMapData: no explored map announced, dropped");
        return;
    }
    const uint32_t missing = total - notes->accumMapInitOffset;
    // Data comes in whole words, so the last one may carry padding: of 3 words for a 10-byte map
    // only 10 bytes are copied. The 64-bit product keeps a huge count from wrapping to a small
    // one.
    const uint32_t bytes = uint64_t(count) * 4 < missing ? count * 4 : missing;
    MemCopy(notes->accumMapInitData.Ptr() + notes->accumMapInitOffset, words, bytes);
    notes->accumMapInitOffset += bytes;
    // The map is decoded only when its last byte is in; until then the previous map remains
    // visible.
    if (notes->accumMapInitOffset == total) {
        CharCliExploredMapDecode(notes);
        MapAccumFree(notes);
    }
}

void CharCliOnExploredMapMark(uint32_t x, uint32_t y) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || !notes->mapBits.Count())
        return;
    const CharCliMapDims dims = notes->mapDims;
    if (x >= dims.x || y >= dims.y) {
        LogMsg(LOG_ERROR, "CharCliOnExploredMapMark: cell %u, %u outside the %u x %u map, dropped",
               unsigned(x), unsigned(y), unsigned(dims.x), unsigned(dims.y));
        return;
    }
    // Marks the cell and its eight neighbours, clipped at the borders. For x = 0 the span is
    // columns 0 to 1, two cells instead of three. At y = 0 the first two rows are the same one,
    // which does no harm since the bits are only ORed in.
    const uint32_t x0 = x ? x - 1 : 0;
    const uint32_t x1 = x + 1 < dims.x ? x + 1 : dims.x - 1;
    const uint32_t rows[3] = {y ? y - 1 : 0, y, y + 1 < dims.y ? y + 1 : dims.y - 1};
    for (uint32_t row : rows)
        MapMarkSpan(notes, x0, row, x1 - x0 + 1);
    CharCliPostValue(UI_MSG_CHAR_EXPLORED_CHANGED, 0);
}

void CharCliOnMarkerSet(uint32_t id, const AgentPoint& point, uint32_t kind, uint32_t value,
                        uint32_t value2, const char16_t* name) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    if (id >= CHAR_MAX_MARKERS) {
        LogMsg(LOG_ERROR, "CharCliOnMarkerSet: marker %u beyond the marker table's limit, dropped",
               unsigned(id));
        return;
    }
    // An empty name skips the check and is allowed; any other must be a valid coded string, or the
    // whole marker is dropped.
    if (*name && !TextValidateCoded(name)) {
        LogMsg(LOG_ERROR, "CharCliOnMarkerSet: marker %u name is no coded string, dropped",
               unsigned(id));
        return;
    }
    const unsigned old = notes->markers.Count();
    if (id >= old) {
        notes->markers.SetCount(id + 1);
        // New slots up to id must be zeroed: markerId 0 makes the skipped ones read as free, and
        // the name must hold no stray pointer when CharCliTextFree gets it below.
        MemZero(notes->markers.Ptr() + old, (id + 1 - old) * sizeof(CharCliMarkerEntry));
    }
    CharCliMarkerEntry* entry = &notes->markers[id];
    CharCliTextFree(&entry->name);
    entry->markerId = id;
    entry->point = AgentPoint{point.x, point.y, point.plane, 0};
    entry->kind = kind;
    entry->value = value;
    entry->value2 = value2;
    entry->name = CharCliTextDup(name);
    CharCliPostValue(UI_MSG_CHAR_MARKER_CHANGED, id);
}

void CharCliOnMarkerRemove(uint32_t id) {
    CharCliNotes* notes = CharCliNotesGet();
    CharCliMarkerEntry* entry = notes ? MapMarkerUsed(notes, id) : nullptr;
    if (!entry)
        return;
    CharCliTextFree(&entry->name);
    // Zeroing makes the slot free. The table isn't shortened, because ids are indexes and the
    // other markers must keep theirs. The name goes first, while its pointer is still there.
    MemZero(entry, sizeof(*entry));
    CharCliPostValue(UI_MSG_CHAR_MARKER_CHANGED, id);
}

// One field of a used marker; a free slot or an id beyond the table changes nothing.
static void MapMarkerSetField(uint32_t id, uint32_t CharCliMarkerEntry::*field, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    CharCliMarkerEntry* entry = notes ? MapMarkerUsed(notes, id) : nullptr;
    if (!entry)
        return;
    entry->*field = value;
    CharCliPostValue(UI_MSG_CHAR_MARKER_CHANGED, id);
}

void CharCliOnMarkerValue(uint32_t id, uint32_t value) {
    MapMarkerSetField(id, &CharCliMarkerEntry::kind, value);
}

void CharCliOnMarkerValue2(uint32_t id, uint32_t value) {
    MapMarkerSetField(id, &CharCliMarkerEntry::value2, value);
}

void CharCliOnCompassPoint(const AgentPoint& point) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // The point is stored for CharCliGetCompassData before the notice goes out, so a receiver that
    // asks back gets the new one.
    notes->compass = AgentPoint{point.x, point.y, point.plane, 0};
    const UiMsgCompassPoint notice = {.x = CharCliFloatWord(point.x),
                                      .y = CharCliFloatWord(point.y),
                                      .plane = point.plane,
                                      .extra = 0};
    SvcPostUiRecord(UI_MSG_CHAR_COMPASS_POINT, notice);
}

void CharCliOnCompassDrawing(uint32_t agent, uint32_t value, uint32_t knotCount,
                             const int32_t* knots) {
    // A drawing with too many knots is refused as a whole, not shortened. Accepted ones go
    // straight to the UI and leave nothing in the notes.
    if (knotCount > CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT) {
        LogMsg(LOG_ERROR, "CharCliOnCompassDrawing: %u knots, dropped", unsigned(knotCount));
        return;
    }
    SvcPostUiRecord(UI_MSG_CHAR_COMPASS_DRAWING,
                    UiMsgCharCompassDrawing{agent, value, knotCount, knots});
}

void CharCliOnCompassPing(uint32_t point, uint32_t value) {
    CharCliPost(UI_MSG_CHAR_COMPASS_PING, {point, value});
}

void CharCliOnMissionBits(const uint32_t counts[5], const uint32_t* const words[5]) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    static constexpr CharCliIdSet SETS[5] = {CHAR_ID_SET_MISSION_A, CHAR_ID_SET_MISSION_B,
                                             CHAR_ID_SET_MISSION_C, CHAR_ID_SET_MISSION_D,
                                             CHAR_ID_SET_MISSION_MAP};
    // Each set takes at most 32 words, which covers ids 0 to 1023; longer input is cut. One notice
    // follows after all five sets are in place.
    for (uint32_t i = 0; i < 5; ++i)
        CharCliIdSetAssign(notes, SETS[i], counts[i] < 32 ? counts[i] : 32, words[i]);
    MapPostMissionBits();
}

void CharCliOnMissionBitsUpdate(uint32_t id, uint32_t flags) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // Bit 4 chooses the pair C and D over A and B; bits 1 and 2 are the new values for the first
    // and second set of the pair. With flags 5, C gets true and D false.
    const bool cd = flags & 4;
    const char* what = "CharCliOnMissionBitsUpdate";
    // If the first set refuses the id, the second isn't tried, and no notice is posted unless both
    // succeed.
    if (!CharCliIdSetPut(notes, cd ? CHAR_ID_SET_MISSION_C : CHAR_ID_SET_MISSION_A, id, flags & 1,
                         what) ||
        !CharCliIdSetPut(notes, cd ? CHAR_ID_SET_MISSION_D : CHAR_ID_SET_MISSION_B, id, flags & 2,
                         what))
        return;
    MapPostMissionBits();
}

void CharCliOnMissionMapBit(uint32_t id, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    // The bit is only ever set here, whatever value is; value itself just travels on in the
    // notice.
    if (!notes ||
        !CharCliIdSetPut(notes, CHAR_ID_SET_MISSION_MAP, id, true, "CharCliOnMissionMapBit"))
        return;
    const UiMsgAcctUnlockSet notice = {id, value};
    SvcPostUiRecord(UI_MSG_CHAR_MISSION_MAP_BIT, notice);
}

// Replaces the set, with the same limit of 32 words as the mission sets, but posts no notice.
void CharCliOnLocationBits(uint32_t count, const uint32_t* words) {
    if (CharCliNotes* notes = CharCliNotesGet())
        CharCliIdSetAssign(notes, CHAR_ID_SET_LOCATION, count < 32 ? count : 32, words);
}
