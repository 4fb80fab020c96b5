// The guild roster: the guild's members grouped by rank in collapsible categories that count
// their members, with the invite fields through which officers and the leader invite members
// and guests (the alliance page uses the same field to invite guilds).
#pragma once

#include "base/rtl/array.h"
#include "event/frame/frame.h"
#include "ui/game/guild/guctl.h"

#include <cstddef>
#include <cstdint>

struct GuildCliMember;
struct GuildTabard;

enum : uint32_t {
    GUILD_RANK_INVITED = 1,
    GUILD_RANK_GUEST = 2,
    GUILD_RANK_MEMBER = 3,
    GUILD_RANK_OFFICER = 4,
};

enum : uint32_t {
    GUILD_ROSTER_CHILD_MEMBERS = 0,
    GUILD_ROSTER_CHILD_TABARD = 1,
};

// Messages of the category list (GuildCategoryListProc).
enum : uint32_t {
    GUILD_LIST_MSG_ADD = 70,          // p1: const GuildCliMember*
    GUILD_LIST_MSG_ADD_QUIET = 71,    // p1: const GuildCliMember*; headers left as they are
    GUILD_LIST_MSG_HEADERS = 72,      // refresh every category's header
    GUILD_LIST_MSG_REMOVE = 73,       // p1: the member key
    GUILD_LIST_MSG_UPDATE = 74,       // p1: const GuildCliMember*
    GUILD_LIST_MSG_RESET = 75,        // clear the selection and the list
    GUILD_LIST_MSG_MANAGE = 76,       // p1: nonzero while the player may manage
    GUILD_LIST_MSG_GET_SELECTED = 77, // p1: uint32_t* the selected key (0 none)
    GUILD_LIST_MSG_REFRESH_TIMES = 78,
};
enum : uint32_t {
    GUILD_LIST_NOTIFY_ACTIVATE = 6,
    GUILD_LIST_NOTIFY_SELECT = 7, // p1: the member key
};
// Children of a member category.
enum : uint32_t {
    GUILD_CATEGORY_CHILD_HEADER = 0,
    GUILD_CATEGORY_CHILD_INVITE = 1,
    GUILD_CATEGORY_CHILD_MEMBERS = 2,
    GUILD_CATEGORY_CHILD_HINT = 3,
};
constexpr uint32_t GUILD_CATEGORY_OTHER = 5;
// Shows a guild's tabard in a tabard frame, or hides the frame while the tabard is not known.
void GuildShowTabard(uint32_t frame, const GuildTabard* tabard);
// The guild tabard frame: a tabard control that draws the own guild's tabard again whenever it
// changes (UI message 0x100000de).
int GuildTabardFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Lays a category's shown children out (or only measures them): the header spans the category,
// the hint, invite field and list stack below it, indented; answers the height taken.
float GuildCategoryStack(uint32_t category, Coord2f size, bool place);

// The category list of the roster and of the alliance page: a frame list (child 0) of
// categories, one per code, with one selection across them that it reports to its parent
// (GUILD_LIST_NOTIFY_SELECT with the selected key, GUILD_LIST_NOTIFY_ACTIVATE).
class CGuildCategoryList : public CGuildCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnNotify(const FrameNotify* n) override;
    void OnMeasure(const FrameMsgMeasure* m) override;

  protected:
    struct Kind {
        FrameProc categoryProc; // create parameter: the code
        const uint32_t* codes;  // every code a category may have
        size_t codeCount;
        int (*sort)(uint32_t itemA, uint32_t itemB);
        uint32_t msgClearSelection; // the category's messages
        uint32_t msgIsEmpty;
    };
    virtual const Kind& GetKind() const = 0;
    uint32_t List() const { return FrameGetChild(FrameId(), 0); }
    uint32_t Find(uint32_t code) const;
    uint32_t FindOrMake(uint32_t code);
    void RemoveIfEmpty(uint32_t code);
    void ClearSelections(uint32_t except);

    uint32_t m_selected = 0;
};

// A collapsible category of such a list: group header (child 0), invite field (1), list (2) and
// hint (3), laid out by GuildCategoryStack; while collapsed only the header shows, and the state
// is bit (code & 31) of a GuildContext mask.
class CGuildCategory : public CGuildCtl {
  public:
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;

  protected:
    virtual uint32_t* CollapsedMask() const = 0;
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    bool Collapsed() const;
    void CreateHeader(const char16_t* codedName);
    void SetHeaderName(const char16_t* codedName);
    // After the other children: hides the body and closes the header while collapsed.
    void ApplyCollapsed();
    // The header's open and close notices; false for any other notice.
    bool OnHeaderNotify(const FrameNotify* n);
    // Creates or destroys the invite field (child 1) of that kind.
    void SetInviteField(bool allowed, uint32_t inviteType);

    uint32_t m_code = 0; // the rank or standing
};

int GuildRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GuildCategoryListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the rank (uintptr_t).
int GuildMemberCategoryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the invite kind (uintptr_t), below GUILD_INVITE_TYPES.
int GuildInviteEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Where a rank's category sorts: leaders, officers, members, invited players, guests, others.
uint32_t GuildCategoryOrder(uint32_t rank);
// Seconds since the member was last online at clock time nowMs; 0 when not known.
uint32_t GuildMemberSecondsOffline(const GuildCliMember& member, uint32_t nowMs);
// The member order of a category: true when lhs goes after rhs.
bool GuildMemberGoesAfter(const GuildCliMember& lhs, const GuildCliMember& rhs, uint32_t nowMs);
// The coded header of a category.
void GuildCategoryHeader(uint32_t rank, uint32_t online, uint32_t total, CArray<char16_t>* out);
// The hint text of category 1 or 2 (0 for others), and whether it carries an invite field.
uint32_t GuildCategoryHintText(uint32_t rank, int32_t ownRank, uint32_t guildState);
bool GuildCategoryInviteAllowed(uint32_t rank, int32_t ownRank, uint32_t guildState);

constexpr uint32_t GUILD_INVITE_TYPES = 3;
enum : uint32_t {
    GUILD_INVITE_ALLIANCE = 0,
    GUILD_INVITE_GUEST = 1,
    GUILD_INVITE_MEMBER = 2,
};
struct GuildInviteDef {
    uint32_t goldCost;
    uint32_t shortGoldText;
    uint32_t maxChars;
    uint32_t hintText; // 0 none
    int32_t transaction;
    uint32_t confirmText;
};
// False for a kind outside the table.
bool GuildInviteDefGet(uint32_t inviteType, GuildInviteDef* out);
enum : uint32_t {
    GUILD_INVITE_EDIT_CHILD_BUTTON = 0,
    GUILD_INVITE_EDIT_CHILD_EDIT = 1,
    GUILD_INVITE_EDIT_CHILD_GOLD = 2,
    GUILD_INVITE_EDIT_CHILD_ERROR = 3,
    GUILD_INVITE_EDIT_CHILD_CONFIRM = 4,
};
