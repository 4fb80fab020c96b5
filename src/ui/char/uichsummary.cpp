/*
 * Converts character summaries between their packed bytes and UiCharSummary, and merges fresh
 * values into a stored one. The codec works on a flat array of words, so decoding and encoding
 * each map those words to the struct's fields and must agree on every index. Updating compares
 * first and reports whether anything was written, and a further function hands a decoded summary
 * to the pregame screen in its own form. No state is kept here; everything lives in the caller's
 * structs.
 */
#include "ui/char/uichsummary.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/mission/charsummary.h"
#include "ui/root/uipregame.h"

#include <cstring>

namespace {

// Bytes of a summary that holds only an appearance word.
constexpr uint32_t SUMMARY_APPEARANCE_ONLY_BYTES = 8;
// A mission whose record carries this flag keeps the location the character had before.
constexpr uint32_t SUMMARY_KEEP_LOCATION_FLAG = 0x400;
constexpr uint32_t SUMMARY_LAST_MISSION = MISSIONS - 1;

// No location is a marker value in locationValue, not zero, so the three parts are reset together
// here.
void SummaryClearLocation(UiCharSummary* s) {
    std::memset(s->guildInfo, 0, sizeof s->guildInfo);
    s->mapId = 0;
    s->locationValue = UI_CHAR_SUMMARY_NO_LOCATION;
}

// Composites lie in three runs five words apart: ids from 7, colors from 12, values from 17. Entry
// 2 is thus read from words 9, 14 and 19. UiCharSummaryEncode writes the same layout, so a change
// here needs one there.
void SummaryFromFields(const CharSummaryFields& f, UiCharSummary* s) {
    const uint32_t* w = f.w;
    s->appearance = w[0];
    s->chapter = w[1];
    std::memcpy(s->guildInfo, w + 2, sizeof s->guildInfo);
    s->level = w[22];
    s->mapId = w[23];
    s->locationValue = w[24];
    s->isPvp = w[25];
    s->profSecondary = w[26];
    s->statVisible = w[27];
    // The codec never gives more; the words beyond the entries are not read.
    const uint32_t count =
        w[6] < UI_CHAR_SUMMARY_MAX_COMPOSITES ? w[6] : UI_CHAR_SUMMARY_MAX_COMPOSITES;
    s->composites.Clear();
    for (uint32_t i = 0; i < count; ++i)
        s->composites.Add(UiCharSummaryComposite{w[7 + i], w[12 + i], w[17 + i]});
}

// A PvP character of the first chapter is kept in chapter 0.
uint32_t SummaryStoredChapter(uint32_t isPvp, uint32_t chapter) {
    // PvP with chapter 1 gives 0, PvP with chapter 2 stays 2, and chapter 1 without PvP stays 1.
    return isPvp && chapter == 1 ? 0 : chapter;
}

bool SummaryKeepsLocation(uint32_t mapId) {
    // The range is checked before the lookup. An id beyond the missions keeps nothing, so the
    // caller stores the new location.
    if (mapId > SUMMARY_LAST_MISSION)
        return false;
    const ConstMissionClientData* mission = ConstMissionGet(mapId);
    return mission && (mission->missionFlags & SUMMARY_KEEP_LOCATION_FLAG);
}

bool SummaryCompositesEqual(const UiCharSummary& s, const UiCharSummaryValues& v) {
    // Equal counts are needed before the loop may index both lists by the same i. The order
    // matters too: the same entries in another order count as a change.
    if (v.count != s.composites.Count())
        return false;
    for (uint32_t i = 0; i < v.count; ++i) {
        const UiCharSummaryComposite& c = s.composites[i];
        if (c.compositeId != v.compositeIds[i] || c.color != v.colors[i] || c.value != v.values[i])
            return false;
    }
    return true;
}

bool SummaryLocationEqual(const UiCharSummary& s, const UiCharSummaryValues& v) {
    // Null guild info compares as all zeros, which is also what UiCharSummaryUpdate stores for it.
    const uint32_t none[UI_CHAR_SUMMARY_GUILD_WORDS] = {};
    const uint32_t* guild = v.guildInfo ? v.guildInfo : none;
    return std::memcmp(s.guildInfo, guild, sizeof s.guildInfo) == 0 && s.mapId == v.mapId &&
           s.locationValue == v.locationValue;
}

} // namespace

void UiCharSummaryInit(UiCharSummary* summary) {
    summary->appearance = 0;
    summary->chapter = 1;
    summary->composites.Clear();
    summary->level = 0;
    summary->isPvp = 0;
    summary->profSecondary = 0;
    summary->statVisible = 0;
    SummaryClearLocation(summary);
}

// Accepts two short forms before trying the full codec: 8 bytes, or a single zero byte. These set
// only the appearance and clear the location; the other fields keep what they held.
bool UiCharSummaryDecode(UiCharSummary* summary, uint32_t byteCount, const uint8_t* bytes,
                         uint32_t* upgraded) {
    if (upgraded)
        *upgraded = 0;
    // With null bytes the length becomes 0, so the test of bytes[0] below is not reached.
    if (!bytes)
        byteCount = 0;
    if (byteCount == SUMMARY_APPEARANCE_ONLY_BYTES || (byteCount == 1 && bytes[0] == 0)) {
        // Of the 8 bytes only the first four are read, as a little-endian word.
        summary->appearance = byteCount == 1 ? 0 : ByteLoadLe32(bytes);
        SummaryClearLocation(summary);
        return true;
    }
    // Decoded into a local first, so a failing codec cannot leave half-read words in the summary.
    CharSummaryFields fields;
    uint32_t wasUpgraded = 0;
    if (CharSummaryDecode(byteCount, bytes, &fields, &wasUpgraded)) {
        SummaryFromFields(fields, summary);
        if (upgraded)
            *upgraded = wasUpgraded;
        return true;
    }
    summary->appearance = 0;
    summary->level = 0;
    summary->profSecondary = 0;
    summary->chapter = 1;
    SummaryClearLocation(summary);
    return false;
}

void UiCharSummaryEncode(const UiCharSummary& summary, CArray<uint8_t>* bytes) {
    CharSummaryFields fields;
    uint32_t* w = fields.w;
    // Zeroed so that entry slots beyond the count are written as zeros, not as stack contents.
    std::memset(w, 0, sizeof fields.w);
    w[0] = summary.appearance;
    w[1] = summary.chapter;
    std::memcpy(w + 2, summary.guildInfo, sizeof summary.guildInfo);
    const uint32_t count = summary.composites.Count();
    // More than the record holds are cut (and logged) by the encoder.
    w[6] = count;
    for (uint32_t i = 0; i < count && i < UI_CHAR_SUMMARY_MAX_COMPOSITES; ++i) {
        w[7 + i] = summary.composites[i].compositeId;
        w[12 + i] = summary.composites[i].color;
        w[17 + i] = summary.composites[i].value;
    }
    w[22] = summary.level;
    w[23] = summary.mapId;
    w[24] = summary.locationValue;
    w[25] = summary.isPvp;
    w[26] = summary.profSecondary;
    w[27] = summary.statVisible;
    CharSummaryEncode(fields, bytes);
}

// The outputs are written even when the index is past the end; they then get an empty entry and
// the result is false. Only value may be null.
bool UiCharSummaryGetComposite(const UiCharSummary& summary, uint32_t index, uint32_t* compositeId,
                               uint32_t* color, uint32_t* value) {
    ASSERTMSG(compositeId, "compositeId");
    ASSERTMSG(color, "color");
    const bool present = index < summary.composites.Count();
    const UiCharSummaryComposite entry =
        present ? summary.composites[index] : UiCharSummaryComposite{};
    *compositeId = entry.compositeId;
    *color = entry.color;
    if (value)
        *value = entry.value;
    return present;
}

uint32_t UiCharSummaryGetProfession(const UiCharSummary& summary) {
    // The profession has no field of its own; it is taken out of the appearance word.
    return CharCliAppearanceGet(3, summary.appearance);
}

bool UiCharSummaryHasGuildInfo(const UiCharSummary& summary) {
    for (uint32_t word : summary.guildInfo)
        if (word)
            return true;
    return false;
}

// Returns false and writes nothing when the compared values are equal. The three arrays must each
// hold v.count entries, and may be null only when the count is 0.
bool UiCharSummaryUpdate(UiCharSummary* summary, const UiCharSummaryValues& v) {
    ASSERTMSG(!v.count || (v.compositeIds && v.colors && v.values),
              "!count || (compositeIds && colors && values)");
    const uint32_t chapter = SummaryStoredChapter(v.isPvp, v.chapter);
    // The stored chapter is compared, so a PvP character of the first chapter does not count
    // as changed every time.
    const bool same = summary->isPvp == v.isPvp && summary->appearance == v.appearance &&
                      summary->level == v.level && summary->chapter == chapter &&
                      summary->profSecondary == v.profSecondary &&
                      (!v.updateLocation || SummaryLocationEqual(*summary, v)) &&
                      SummaryCompositesEqual(*summary, v);
    if (same)
        return false;
    // Guild info, map and location value are replaced together or not at all. On a mission with
    // the keep flag the old three stay, while the fields below are still updated.
    if (v.updateLocation && !SummaryKeepsLocation(v.mapId)) {
        if (v.guildInfo)
            std::memcpy(summary->guildInfo, v.guildInfo, sizeof summary->guildInfo);
        else
            std::memset(summary->guildInfo, 0, sizeof summary->guildInfo);
        summary->mapId = v.mapId;
        summary->locationValue = v.locationValue;
    }
    summary->appearance = v.appearance;
    summary->level = v.level;
    summary->profSecondary = v.profSecondary;
    summary->chapter = chapter;
    summary->isPvp = v.isPvp;
    summary->statVisible = v.statVisible;
    // The new list replaces the old one whole. Its length is not limited here; that happens on
    // encoding.
    summary->composites.Clear();
    for (uint32_t i = 0; i < v.count; ++i)
        summary->composites.Add(
            UiCharSummaryComposite{v.compositeIds[i], v.colors[i], v.values[i]});
    return true;
}

bool UiCharSummaryDecodeForPregame(uint32_t byteCount, const uint8_t* bytes,
                                   PregameCharSummary* out) {
    UiCharSummary summary;
    // On failure the caller's struct is left as it was.
    if (!UiCharSummaryDecode(&summary, byteCount, bytes, nullptr))
        return false;
    out->appearance = summary.appearance;
    out->chapter = summary.chapter;
    out->display = summary.statVisible;
    // Cleared first, so a reused struct does not collect entries from an earlier character.
    out->entries.clear();
    for (const UiCharSummaryComposite& c : summary.composites)
        out->entries.push_back(PregameCompositeEntry{c.compositeId, c.color, c.value});
    return true;
}
