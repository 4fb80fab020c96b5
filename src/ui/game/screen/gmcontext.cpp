/*
 * Owns the single heap record of window state behind `s_context` and carries the contexts of other
 * windows along with it through a replaceable table of functions. Creation asserts that there is
 * no record yet, while reading and resetting assert that there is one; destruction accepts either.
 * Creation and reset both go through `ResetFields`, so a new record and a reset one hold the same
 * values.
 */
#include "ui/game/screen/gmcontext.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "ui/game/pvp/autotourn/atnmain.h"
#include "ui/game/hud/gmhelpguide.h"
#include "ui/game/skills/controls/gmctlsklistctx.h"
#include "ui/game/social/gmperson.h"
#include "ui/game/guild/guwindow.h"
#include "ui/game/pvp/observe/obgame.h"

#include <atomic>
#include <new>

namespace {

// Null outside the span between `GmContextCreate` and `GmContextDestroy`.
GmContext* s_context = nullptr;

// ---- The windows' own contexts ----

constexpr GmSubContextProcs s_subDefaults = {
    .AutoTournCreateContext = AutoTournCreateContext,
    .AutoTournDestroyContext = AutoTournDestroyContext,
    .AutoTournResetContext = AutoTournResetContext,
    .GuildCreateContext = GuildCreateContext,
    .GuildDestroyContext = GuildDestroyContext,
    .GuildResetContext = GuildResetContext,
    .HelpCreateContext = HelpGuideCreateContext,
    .HelpDestroyContext = HelpGuideDestroyContext,
    .HelpResetContext = HelpGuideResetContext,
    .ObserveCreateContext = ObserveCreateContext,
    .ObserveDestroyContext = ObserveDestroyContext,
    .ObserveResetContext = ObserveResetContext,
    .PersonCreateContext = PersonCreateContext,
    .PersonDestroyContext = PersonDestroyContext,
    .PersonClear = PersonClear,
    .SkillListResetContext = SkillListResetContext,
};
// `constinit` has the table ready before any dynamic initialisation runs, so start-up order cannot
// matter.
constinit CUpcall<GmSubContextProcs> s_sub(&s_subDefaults);

// Leaves a count of 1, the terminator alone, because readers take the text without checking for an
// empty array.
void ResetName(CArray<char16_t>* name) {
    name->Clear();
    name->Add(0);
}

void ResetFields(GmContext* context) {
    context->playerDeckValue = 0;
    for (int32_t& value : context->heroDeckValues)
        value = 0;
    context->heroCommanders.Clear();
    for (uint32_t& hero : context->heroCommanderSlot)
        hero = 0;
    context->worldMapZoom = 1.0f;
    context->battleGuideKind = 11;
    for (CArray<char16_t>& name : context->battleGuideName)
        ResetName(&name);
    context->partySearchTab = 0;
}

} // namespace

void GmSubContextInstall(const GmSubContextProcs* procs) {
    s_sub.Install(procs);
}
const GmSubContextProcs& GmSubContexts() {
    return s_sub.Get();
}

void GmContextCreate() {
    ASSERT(!s_context);
    GmContext* context = new GmContext;
    // Grows the array to seven entries; `ResetFields` then sets the count back to 0, and the room
    // stays allocated.
    context->heroCommanders.SetCount(DLG_AGENT_COMMANDERS, 0);
    ResetFields(context);
    // Published before the windows' contexts are made, so their creation can already call
    // `GmContextGet`.
    s_context = context;
    const GmSubContextProcs& sub = GmSubContexts();
    sub.AutoTournCreateContext();
    sub.GuildCreateContext();
    sub.HelpCreateContext();
    sub.ObserveCreateContext();
    sub.PersonCreateContext();
}

void GmContextDestroy() {
    const GmSubContextProcs& sub = GmSubContexts();
    sub.AutoTournDestroyContext();
    sub.GuildDestroyContext();
    sub.HelpDestroyContext();
    sub.ObserveDestroyContext();
    sub.PersonDestroyContext();
    // The record goes after the windows' contexts, which can still read it while they are
    // destroyed. Deleting null does nothing, so a call without a record is allowed.
    delete s_context;
    s_context = nullptr;
}

void GmContextReset() {
    // The windows reset first, while the record still holds its old values.
    const GmSubContextProcs& sub = GmSubContexts();
    sub.AutoTournResetContext();
    sub.GuildResetContext();
    sub.HelpResetContext();
    sub.ObserveResetContext();
    sub.PersonClear();
    sub.SkillListResetContext();
    ASSERT(s_context);
    ResetFields(s_context);
}

GmContext* GmContextGet() {
    ASSERT(s_context);
    return s_context;
}
