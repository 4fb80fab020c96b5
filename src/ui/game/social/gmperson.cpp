/*
 * Collects online and offline changes about characters into pending notices and removes each
 * notice once its wait is over. The four name setters go through SetName, which checks both names,
 * finds or creates the notice for that type and character, and stores the name in it. PersonUpdate
 * drives the countdown and frees what has run out. All of it works on one list owned by s_context,
 * so PersonCreateContext has to come before any change; without it, changes are logged and
 * dropped.
 */
#include "ui/game/social/gmperson.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace gmperson {

struct Notification {
    CLink link;
    uint32_t type = 0;
    // Set once at creation; a change that joins the notice later leaves it running.
    float secondsUntilDispatch = PERSON_DISPATCH_SECONDS;
    CArray<char16_t> characterName;
    CArray<char16_t> friendName;
    CArray<char16_t> guildMemberName;
};

struct Context {
    CList<Notification> notifications{LINK_OFFSET(Notification, link)};
};

// The public functions test this for null; FindOrCreate and FreeAll rely on their callers having
// done so.
Context* s_context = nullptr;

// Names come from the server: only a terminated name within the bound is taken.
bool NameFits(const char16_t* name) {
    if (!name)
        return false;
    // Reads no further than index 19, so a name of 19 characters with its terminator passes and
    // one of 20 does not.
    for (unsigned i = 0; i < PERSON_NAME_CHARS; ++i)
        if (!name[i])
            return true;
    return false;
}

void CopyName(CArray<char16_t>* dest, const char16_t* name) {
    // Clearing first makes a repeated change replace the old name instead of appending to it.
    dest->Clear();
    for (; *name; ++name)
        dest->Add(*name);
    dest->Add(0);
}

const char16_t* NameOf(const CArray<char16_t>& name) {
    // A name that was never set has no elements, not even a terminator, so an empty literal stands
    // in.
    return name.Count() ? name.Ptr() : u"";
}

Notification* FindOrCreate(uint32_t type, const char16_t* characterName) {
    CList<Notification>& list = s_context->notifications;
    // The match ignores case, and a found notice keeps the spelling it was created with.
    for (Notification* n = list.Head(); n; n = list.Next(n)) {
        ASSERT(n->type < NOTIFICATION_TYPES && n->characterName.Count());
        if (n->type == type && !StrCmpI(n->characterName.Ptr(), characterName))
            return n;
    }
    auto* n = new Notification;
    n->type = type;
    CopyName(&n->characterName, characterName);
    list.LinkTail(n);
    return n;
}

enum NameKind { NAME_FRIEND, NAME_GUILD_MEMBER };

void SetName(uint32_t type, NameKind kind, const char16_t* name, const char16_t* characterName) {
    if (!s_context) {
        LogMsg(LOG_ERROR, "Person notices: no game context; the change is dropped");
        return;
    }
    // An empty friend or guild member name is accepted, an empty character name is not. The first
    // character is read only after NameFits has ruled out null.
    if (!NameFits(name) || !NameFits(characterName) || !*characterName) {
        LogMsg(LOG_ERROR, "Person notices: a missing, empty or overlong name; the change is "
                          "dropped");
        return;
    }
    Notification* n = FindOrCreate(type, characterName);
    CopyName(kind == NAME_FRIEND ? &n->friendName : &n->guildMemberName, name);
}

// Neither kind of notice shows anything yet; the wait only merges the names.
void Dispatch(const Notification& n) {
    ASSERTMSG(n.type < NOTIFICATION_TYPES, "notification.type < NOTIFICATION_TYPES");
    ASSERTMSG(n.secondsUntilDispatch <= 0, "notification.secondsUntilDispatch <= 0");
    ASSERTMSG(n.characterName.Count(), "notification.characterName.Count()");
}

void FreeAll() {
    while (Notification* n = s_context->notifications.Head()) {
        // Unlinked before deletion, so the next Head does not return a freed node.
        s_context->notifications.Unlink(n);
        delete n;
    }
}

} // namespace gmperson
using namespace gmperson;

void PersonCreateContext() {
    ASSERTMSG(!s_context, "!Person::s_context");
    if (s_context)
        return;
    s_context = new Context;
}

void PersonDestroyContext() {
    if (!s_context)
        return;
    // Has to run while s_context is still set, since FreeAll reaches the list through it.
    FreeAll();
    delete s_context;
    s_context = nullptr;
}

void PersonClear() {
    if (s_context)
        FreeAll();
}

// The game view may tick before the game context exists: nothing is pending then.
void PersonUpdate(float elapsedSeconds) {
    if (!s_context)
        return;
    CList<Notification>& list = s_context->notifications;
    for (Notification* n = list.Head(); n;) {
        // Fetched before n can be deleted below.
        Notification* next = list.Next(n);
        n->secondsUntilDispatch -= elapsedSeconds;
        if (n->secondsUntilDispatch <= 0) {
            Dispatch(*n);
            list.Unlink(n);
            delete n;
        }
        n = next;
    }
}

void PersonSetFriendName(const char16_t* friendName, const char16_t* characterName) {
    SetName(0, NAME_FRIEND, friendName, characterName);
}
void PersonAddFriendName(const char16_t* friendName, const char16_t* characterName) {
    SetName(1, NAME_FRIEND, friendName, characterName);
}
void PersonSetGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName) {
    SetName(0, NAME_GUILD_MEMBER, guildMemberName, characterName);
}
void PersonAddGuildMemberName(const char16_t* guildMemberName, const char16_t* characterName) {
    SetName(1, NAME_GUILD_MEMBER, guildMemberName, characterName);
}

unsigned PersonCountNotices() {
    return s_context ? ListCountNodes(s_context->notifications) : 0;
}

bool PersonGetNotice(unsigned index, PersonNotice* notice) {
    if (!s_context)
        return false;
    const CList<Notification>& list = s_context->notifications;
    for (const Notification* n = list.Head(); n; n = list.Next(n)) {
        // Counts down the nodes to skip: index 2 passes two nodes and answers with the third.
        if (index--)
            continue;
        *notice = {n->type, n->secondsUntilDispatch, NameOf(n->characterName),
                   NameOf(n->friendName), NameOf(n->guildMemberName)};
        return true;
    }
    return false;
}
