// Statistics (batched until the deferred flush), faction values, the lists the server streams
// ahead of the messages that use them, vendor notices and the named values.
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "text/coded.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"
#include "game/comm/commcli.h"

#include <cmath>

namespace {

// The vendor the next transaction notices name, one for the whole program: the flag says the
// vendor was set since the last notice.
struct StatVendor {
    // Copied into each notice by StatTransaction; 0 until CharCliOnVendorAgent stores an agent,
    // and again after CharCliVendorReset.
    uint32_t agent = 0;
    // Raised to 1 by CharCliOnVendorAgent and lowered by StatPostTransaction, so of several
    // notices after one vendor message the first carries newInteraction 1 and the rest carry 0.
    uint32_t flag = 0;
};
StatVendor s_statVendor;

// A transaction notice of the current vendor, its fields in the given layout still 0.
UiMsgCharTransaction StatTransaction(uint32_t kind, uint32_t value, uintptr_t fields) {
    // Value-initialized, so the fields a caller does not fill in stay zero. The fields argument
    // tells the reader which layout to read, and the caller must fill the matching one.
    UiMsgCharTransaction notice{};
    notice.service = kind;
    notice.agent = s_statVendor.agent;
    notice.serviceValue = value;
    notice.newInteraction = s_statVendor.flag;
    notice.fields = fields;
    return notice;
}

void StatPostTransaction(const UiMsgCharTransaction& notice) {
    SvcPostUiRecord(UI_MSG_CHAR_TRANSACTION, notice);
    // Lowered only after a notice has gone out. Handlers that drop their message before this point
    // leave the flag up for the next notice.
    s_statVendor.flag = 0;
}

// Does not check which; the four getters below pass the constants 0 to 3. Without notes the value
// reads as 0.
uint32_t StatFactionIndexed(uint32_t which) {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->factions[which] : 0;
}

void StatFlush(CharCliNotes* notes) {
    // Two passes: the first brings all shown values up to date, the second posts. A receiver that
    // reads another statistic through CharCliGetStat while handling a message therefore sees its
    // new value too. Changes that cancel out before the flush, such as +5 and then -5, leave
    // pending equal to shown and post nothing.
    bool noted[CHAR_STATS] = {};
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat) {
        if (notes->stats[stat].pending != notes->stats[stat].shown) {
            notes->stats[stat].shown = notes->stats[stat].pending;
            noted[stat] = true;
        }
    }
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat) {
        if (!noted[stat])
            continue;
        CharCliPostValue(UI_MSG_CHAR_STAT_CHANGED, stat);
        if (stat == 9) {
            const uint32_t value = notes->stats[9].shown;
            // The step is 5 below 11, 10 from 11 to 15, and 15 from 16 up: a value of 10 gives 5,
            // 11 gives 10 and 16 gives 15.
            const uint32_t step = value < 11 ? 5 : value < 16 ? 10 : 15;
            CommCliDisplayCoded(
                CHAR_CHAT_CHANNEL_INFO,
                TextEncode(CHAR_STAT_TEXT_ID, TEXT_PARAM_NUM1, value, 2u, step, 0u));
        }
    }
}

// Any nonzero list number selects list 1. Both lists live in the same notes, so callers that fetch
// both test just the first pointer for null.
CArray<uint32_t>* StatList(uint32_t list) {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? &notes->accumIntList[list ? 1 : 0] : nullptr;
}

} // namespace

void CharCliStatsReset(CharCliNotes* notes) {
    // A flush the views drop with the game must not block the next one; a flush that still
    // runs finds nothing scheduled, logs and shows the (zeroed) values.
    notes->pendingStat = 0;
    MemZero(notes->stats, sizeof(notes->stats));
    // Faction value D outlives the game connection.
    notes->factions[0] = notes->factions[1] = notes->factions[2] = 0;
    notes->statsVisMask = 0;
    notes->areaCount = notes->areaFlag = 0;
    notes->accumIntList[0].SetCount(0);
    notes->accumIntList[1].SetCount(0);
    CharCliNamedValuesClear(notes);
}

// The entries own their names, which CharCliOnNamedValueAdd made with CharCliTextDup. They are
// freed before the count drops, since afterwards no entry would be left to reach them through.
void CharCliNamedValuesClear(CharCliNotes* notes) {
    for (CharCliNamedValue& entry : notes->namedValues)
        CharCliTextFree(&entry.name);
    notes->namedValues.SetCount(0);
}

void CharCliVendorReset() {
    s_statVendor = StatVendor{};
}

// Queries.

uint32_t CharCliGetStat(uint32_t stat) {
    // Reads shown, not pending: an amount added by CharCliOnStatAdd stays invisible here until the
    // deferred flush. A statistic out of range, or no notes, gives 0.
    CharCliNotes* notes = CharCliNotesGet();
    return notes && stat < CHAR_STATS ? notes->stats[stat].shown : 0;
}

uint32_t CharCliGetFactionValue() {
    return StatFactionIndexed(0);
}
// The getter numbers do not follow the array order: this one reads index 3, the value
// CharCliStatsReset leaves alone, while the third and fourth getters read indexes 1 and 2.
uint32_t CharCliGetFactionValue2() {
    return StatFactionIndexed(3);
}
uint32_t CharCliGetFactionValue3() {
    return StatFactionIndexed(1);
}
uint32_t CharCliGetFactionValue4() {
    return StatFactionIndexed(2);
}

// Gives 4 when statistics 1 and 3 are equal, 1 when statistic 3 is larger and 0 when statistic 1
// is larger. Without notes both read as 0, so the result is 4.
uint32_t CharCliGuildFactionCompare() {
    const uint32_t s1 = CharCliGetStat(1), s3 = CharCliGetStat(3);
    if (s1 == s3)
        return 4;
    return s3 >= s1 ? 1 : 0;
}

bool CharCliIsStatVisible(uint32_t vis) {
    ASSERTMSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    // The range test is repeated beside the assertion so that the shift count stays bounded even
    // where assertions do nothing. With a mask of 5, entries 0 and 2 are visible and entry 1 is
    // not.
    return vis < CHAR_STATS_VIS && (CharCliGetStatsVisMask() >> vis & 1);
}

uint32_t CharCliGetStatsVisMask() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->statsVisMask : 0;
}

uint32_t CharCliGetAreaCount() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->areaCount : 0;
}

uint32_t CharCliGetAreaFlag() {
    CharCliNotes* notes = CharCliNotesGet();
    return notes ? notes->areaFlag : 0;
}

// The caller starts with *index at 0 and calls until the result is false; each success advances
// the index by one. The name points at the stored text, which CharCliNamedValuesClear frees, so it
// must not be kept past a clear.
bool CharCliNamedValueEnum(uint32_t* index, const char16_t** name, uint32_t* value) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || *index >= notes->namedValues.Count()) {
        *name = nullptr;
        *value = 0;
        return false;
    }
    const CharCliNamedValue& entry = notes->namedValues[(*index)++];
    *name = entry.name;
    *value = entry.value;
    return true;
}

// Statistics.

void CharCliOnStatsSet(const uint32_t values[CHAR_STATS]) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    for (uint32_t stat = 0; stat < CHAR_STATS; ++stat) {
        const uint32_t old = notes->stats[stat].shown;
        // Writing both values bypasses the deferred flush: amounts still pending are replaced, and
        // a flush already scheduled finds no difference to report.
        notes->stats[stat].pending = notes->stats[stat].shown = values[stat];
        // A change from 0 is stored silently: 0 to 50 posts nothing, while 50 to 60 and 50 to 0
        // each post.
        if (old && old != values[stat])
            CharCliPostValue(UI_MSG_CHAR_STAT_CHANGED, stat);
    }
}

void CharCliOnStatAdd(uint32_t stat, uint32_t delta) {
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    if (stat >= CHAR_STATS) {
        LogMsg(LOG_ERROR, "CharCliOnStatAdd: statistic %u out of range, dropped", unsigned(stat));
        return;
    }
    CharCliNotes* notes = &context->notes;
    // Unsigned addition wraps, so a loss arrives as a two's complement word: 20 plus 0xFFFFFFFB
    // gives 15.
    notes->stats[stat].pending += delta;
    // Losses queue no effect, and neither does any change while no character is controlled; the
    // pending amount has been added in either case.
    if (context->playerControlledChar && int32_t(delta) >= 0) {
        const uint32_t agent = context->playerControlledChar->m_agent;
        const CharCliViewProcs& views = CharCliViews();
        // Statistic 0 passes the amount as the third argument of effect 4. The other four share
        // effect 5, where the third argument tells them apart and the amount comes fourth.
        switch (stat) {
        case 0:
            views.queueEffect(4, agent, delta, 0);
            break;
        case 1:
            views.queueEffect(5, agent, 0, delta);
            break;
        case 3:
            views.queueEffect(5, agent, 1, delta);
            break;
        case 5:
            views.queueEffect(5, agent, 3, delta);
            break;
        case 11:
            views.queueEffect(5, agent, 2, delta);
            break;
        default:
            break;
        }
    }
    // One scheduled callback serves all the additions made before it runs: +10 and then +5 to one
    // statistic end in a single flush and a single change message of 15 in total.
    if (!notes->pendingStat) {
        notes->pendingStat = 1;
        CharCliViews().runDeferred(CharCliStatFlushCallback);
    }
}

void CharCliStatFlushCallback() {
    // The notes are looked up afresh because the callback runs later, when the context it was
    // scheduled under may be gone.
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    if (!notes->pendingStat)
        LogMsg(LOG_ERROR, "Statistics flush without a scheduled flush");
    else
        --notes->pendingStat;
    // The count is lowered before the flush, so an addition made while the change messages are
    // being handled can schedule a flush of its own.
    StatFlush(notes);
}

void CharCliOnFaction(uint32_t which, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes || which >= CHAR_FACTIONS)
        return;
    // Stored before the post, because the message carries 0 rather than the value and a receiver
    // has to read it through the getters. The message ids run consecutively from
    // UI_MSG_CHAR_FACTION_A, in index order.
    notes->factions[which] = value;
    CharCliPostValue(UI_MSG_CHAR_FACTION_A + which, 0);
}

void CharCliOnStatsVisMask(uint32_t bits, uint32_t changed) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // Bits named in changed are cleared and then taken from bits; the others keep their state. A
    // mask of 6 with changed 3 and bits 1 becomes 5.
    notes->statsVisMask = (notes->statsVisMask & ~changed) | bits;
    CharCliPost(UI_MSG_CHAR_STATS_VIS, {changed, notes->statsVisMask});
}

void CharCliOnAreaCount(uint32_t count, uint32_t flag) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    notes->areaCount = count;
    notes->areaFlag = flag;
    CharCliPost(UI_MSG_CHAR_AREA_COUNT, {count, flag});
}

// Lists.

void CharCliOnListAppend(uint32_t list, uint32_t count, const uint32_t* values) {
    CArray<uint32_t>* target = StatList(list);
    if (!target)
        return;
    // The sum is taken in 64 bits so that a huge count cannot wrap around and pass the limit. A
    // batch that does not fit is dropped whole, and values appended earlier stay.
    if (uint64_t(target->Count()) + count > CHAR_MAX_LIST_VALUES) {
        LogMsg(LOG_ERROR, "CharCliOnListAppend: list %u would pass %u values, dropped",
               unsigned(list ? 1 : 0), unsigned(CHAR_MAX_LIST_VALUES));
        return;
    }
    target->AddArray(values, count);
}

void CharCliOnUnlockItemList(uint32_t kind) {
    CArray<uint32_t>* list0 = StatList(0);
    if (!list0)
        return;
    SvcPostUiRecord(
        UI_MSG_CHAR_UNLOCK_ITEM_LIST,
        UiMsgCharUnlockItemList{.kind = kind, .count = list0->Count(), .items = list0->Ptr()});
    // The record points into the list's own storage, so the list is emptied after the post, not
    // before. List 1 plays no part here and keeps its values.
    list0->SetCount(0);
}

void CharCliOnTradeQuotes(uint32_t kind) {
    CArray<uint32_t>* list0 = StatList(0);
    CArray<uint32_t>* list1 = StatList(1);
    if (!list0)
        return;
    // Items and prices are matched by position, so unequal counts cannot be paired and nothing is
    // posted.
    if (list0->Count() == list1->Count()) {
        SvcPostUiRecord(UI_MSG_CHAR_TRADE_QUOTES, UiMsgCharTradeQuotes{.kind = kind,
                                                                       .count = list0->Count(),
                                                                       .items = list0->Ptr(),
                                                                       .prices = list1->Ptr()});
    } else {
        LogMsg(LOG_ERROR, "CharCliOnTradeQuotes: %u items against %u prices, dropped",
               unsigned(list0->Count()), unsigned(list1->Count()));
    }
    // Both lists are emptied on either path; leftovers would otherwise be prepended to the values
    // streamed for the next message.
    list0->SetCount(0);
    list1->SetCount(0);
}

void CharCliOnUnlockSkillList(uint32_t kind) {
    CArray<uint32_t>* list0 = StatList(0);
    CArray<uint32_t>* list1 = StatList(1);
    if (!list0)
        return;
    SvcPostUiRecord(UI_MSG_CHAR_UNLOCK_SKILL_LIST,
                    UiMsgCharUnlockSkillList{.kind = kind,
                                             .unlockedCount = list0->Count(),
                                             .unlocked = list0->Ptr(),
                                             .otherCount = list1->Count(),
                                             .others = list1->Ptr()});
    list0->SetCount(0);
    list1->SetCount(0);
}

void CharCliOnListsFlush() {
    CArray<uint32_t>* list0 = StatList(0);
    CArray<uint32_t>* list1 = StatList(1);
    if (!list0)
        return;
    SvcPostUiRecord(UI_MSG_CHAR_LISTS, UiMsgCharLists{.count1 = list1->Count(),
                                                      .list1 = list1->Ptr(),
                                                      .count0 = list0->Count(),
                                                      .list0 = list0->Ptr()});
    list0->SetCount(0);
    list1->SetCount(0);
}

// Vendors.

void CharCliOnVendorAgent(uint32_t agent) {
    CharCliContext* context = CharCliCtx();
    if (context && context->playerControlledChar)
        CharCliFaceAgent(context->playerControlledChar, agent);
    // The vendor is recorded even when there is no context or controlled character; just the turn
    // toward the agent depends on those.
    s_statVendor.agent = agent;
    s_statVendor.flag = 1;
}

void CharCliOnVendorOpen(uint32_t kind, uint32_t value) {
    StatPostTransaction(StatTransaction(kind, value, CHAR_TRANSACTION_FIELDS_NONE));
}

void CharCliOnVendorItems(uint32_t kind, const char16_t* text) {
    CArray<uint32_t>* list0 = StatList(0);
    if (!list0)
        return;
    // The first value is split off below, so at least one is needed: with none, Count() - 1 would
    // wrap to 0xFFFFFFFF and element 0 would not exist.
    if (!list0->Count()) {
        LogMsg(LOG_ERROR, "CharCliOnVendorItems: no items listed, dropped");
        return;
    }
    UiMsgCharTransaction notice = StatTransaction(kind, 0, CHAR_TRANSACTION_FIELDS_GOODS);
    // The first list value goes into the last field and the rest are the goods: {7, 20, 21} gives
    // a count of 2, a pointer to 20, and 7 at the end. The factor is fixed at 1.
    notice.goods = {CharCliFloatWord(1.0f), list0->Count() - 1, list0->Ptr() + 1, text,
                    (*list0)[0]};
    StatPostTransaction(notice);
    list0->SetCount(0);
}

void CharCliOnVendorList(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* values) {
    UiMsgCharTransaction notice = StatTransaction(kind, value, CHAR_TRANSACTION_FIELDS_LIST);
    notice.list = {count, values};
    StatPostTransaction(notice);
}

void CharCliOnVendorPair(uint32_t kind, uint32_t a, uint32_t b) {
    UiMsgCharTransaction notice = StatTransaction(kind, 0, CHAR_TRANSACTION_FIELDS_PAIR);
    notice.pair = {a, b};
    StatPostTransaction(notice);
}

void CharCliOnVendorValue(uint32_t kind, uint32_t a) {
    UiMsgCharTransaction notice = StatTransaction(kind, 0, CHAR_TRANSACTION_FIELDS_VALUE);
    notice.value = a;
    StatPostTransaction(notice);
}

void CharCliOnVendorPrices(uint32_t kind, float factor) {
    CArray<uint32_t>* list0 = StatList(0);
    if (!list0)
        return;
    // The factor prices every item of the list: one of no number drops the list with it.
    if (!std::isfinite(factor)) {
        LogMsg(LOG_ERROR, "CharCliOnVendorPrices: a factor of no number, %u items dropped",
               list0->Count());
        list0->SetCount(0);
        return;
    }
    UiMsgCharTransaction notice = StatTransaction(kind, 0, CHAR_TRANSACTION_FIELDS_GOODS);
    // Here the whole list is goods, with no text and no value split off. An empty list is still
    // posted, with a count of 0.
    notice.goods = {CharCliFloatWord(factor), list0->Count(), list0->Ptr(), nullptr, 0};
    StatPostTransaction(notice);
    list0->SetCount(0);
}

void CharCliOnVendorSkills(uint32_t kind) {
    CArray<uint32_t>* list0 = StatList(0);
    if (!list0)
        return;
    if (kind == CHAR_TRANSACTION_LEARN_SKILL) {
        CArray<uint32_t> pairs(64);
        pairs.SetCount(list0->Count() * 2);
        for (unsigned i = 0; i < list0->Count(); ++i) {
            // Each word packs a 31-bit value with a flag in the top bit: 0x80000005 becomes the
            // pair 5, 1.
            pairs[2 * i] = (*list0)[i] & 0x7FFFFFFF;
            pairs[2 * i + 1] = (*list0)[i] >> 31;
        }
        UiMsgCharTransaction notice = StatTransaction(kind, 0, CHAR_TRANSACTION_FIELDS_SKILLS);
        // The count is of pairs, while the array holds twice as many words. The array is local, so
        // its pointer lasts only until the end of this block.
        notice.skills = {list0->Count(), pairs.Ptr()};
        StatPostTransaction(notice);
    }
    // Runs for any kind, so a list sent with another kind is discarded without a notice.
    list0->SetCount(0);
}

void CharCliOnVendorTrade(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    if (kind != CHAR_TRANSACTION_TRADE_BUY && kind != CHAR_TRANSACTION_TRADE_SELL)
        return;
    UiMsgCharTransaction notice = StatTransaction(kind, 0, CHAR_TRANSACTION_FIELDS_TRADE);
    // The third value is passed on for a purchase; for a sale it is replaced by 0.
    notice.trade = {a, b, kind == CHAR_TRANSACTION_TRADE_BUY ? c : 0};
    StatPostTransaction(notice);
}

void CharCliOnVendorUnlockItem(uint32_t a, uint32_t b) {
    // Posted as a message of its own, not through StatPostTransaction, so the new-interaction flag
    // of the current vendor is left as it was.
    CharCliPost(UI_MSG_CHAR_UNLOCK_ITEM_VALUE, {CHAR_TRANSACTION_UNLOCK_ITEM, a, b});
}

void CharCliOnVendorNotice(uint32_t a, uint32_t b) {
    const UiMsgVendorNotice notice = {a, b};
    SvcPostUiRecord(UI_MSG_CHAR_VENDOR_NOTICE, notice);
}

// Leaves the recorded vendor in place; CharCliVendorReset is what clears it.
void CharCliOnVendorClose(uint32_t value) {
    const UiMsgVendorValue notice = {value};
    SvcPostUiRecord(UI_MSG_CHAR_VENDOR_VALUE, notice);
}

void CharCliOnTradeValue(uint32_t a, uint32_t b) {
    CharCliPost(UI_MSG_CHAR_TRADE_VALUE, {a, b});
}

void CharCliOnHeroUnlockList(uint32_t count, uint32_t value, const CharCliHeroData* records) {
    SvcPostUiRecord(UI_MSG_CHAR_HERO_UNLOCK_LIST,
                    UiMsgCharHeroUnlockList{.count = count, .value = value, .heroes = records});
}

// Named values and scores.

void CharCliOnNamedValueAdd(const char16_t* name, uint32_t value) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    if (notes->namedValues.Count() >= CHAR_MAX_LIST_ENTRIES) {
        LogMsg(LOG_ERROR, "CharCliOnNamedValueAdd: %u values held, value dropped",
               unsigned(CHAR_MAX_LIST_ENTRIES));
        return;
    }
    // The entry keeps its own copy of the name, and the message carries that copy, not the
    // caller's pointer. Names are not compared, so adding the same one twice makes two entries.
    notes->namedValues.Add(CharCliNamedValue{value, CharCliTextDup(name)});
    SvcPostUiRecord(UI_MSG_CHAR_NAMED_VALUE_ADDED,
                    UiMsgCharNamedValueAdded{notes->namedValues.Top()->name, value});
}

void CharCliOnNamedValuesClear() {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    CharCliNamedValuesClear(notes);
    CharCliPostValue(UI_MSG_CHAR_NAMED_VALUES_CLEARED, 0);
}

// Collects values across calls until CharCliOnScoreHistory or CharCliOnScoreDetail consumes them.
// As with the other lists, a batch that would pass the limit is dropped whole.
void CharCliOnScoreListAppend(uint32_t count, const uint32_t* values) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    if (uint64_t(notes->scoreValues.Count()) + count > CHAR_MAX_SCORE_VALUES) {
        LogMsg(LOG_ERROR, "CharCliOnScoreListAppend: score list would pass %u values, dropped",
               unsigned(CHAR_MAX_SCORE_VALUES));
        return;
    }
    notes->scoreValues.AddArray(values, count);
}

void CharCliOnScoreHistory(uint32_t sliceCount, uint32_t kindMask) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // The message goes out only if SetAll accepts the collected values; they are emptied either
    // way, so a refused batch cannot mix with the next one.
    if (notes->scores.SetAll(sliceCount, kindMask, notes->scoreValues.Count(),
                             notes->scoreValues.Ptr()))
        CharCliPostValue(UI_MSG_CHAR_SCORE_HISTORY, 0);
    notes->scoreValues.SetCount(0);
}

void CharCliOnScoreDetail(uint32_t slice, uint32_t kindMask) {
    CharCliNotes* notes = CharCliNotesGet();
    if (!notes)
        return;
    // Works like CharCliOnScoreHistory but for one slice, and the message carries the slice count
    // as it stands after AddSlice.
    if (notes->scores.AddSlice(slice, kindMask, notes->scoreValues.Count(),
                               notes->scoreValues.Ptr()))
        CharCliPost(UI_MSG_CHAR_SCORE_DETAIL, {notes->scores.m_timeSliceCount});
    notes->scoreValues.SetCount(0);
}
