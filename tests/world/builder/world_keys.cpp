// The keys' words in the constant file: a name for each of the keyboard's keys and, for each
// game command a key can be bound to, a short text (key caps, tooltips) and a long name (the
// key-binding page). Commands that share a row take their number as %num1% (and a hero group
// as %num2%).
#include "const/constfile.h"
#include "const/constkey.h"
#include "tests/const/const_writer.h"
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_ids.h"

#include <string>

namespace world {

namespace {

using consttest::Rec;

// Texts: a key's name at TEXT_KEY_FIRST + key, a command's short text at TEXT_KEY_FIRST + key
// (commands start at 128, past the keys), its long name 200 further on.
constexpr uint32_t LONG_NAME_OFFSET = 200;
// Stands in both tables wherever a code has no row of its own, so that each record still holds a
// text id.
constexpr uint32_t TEXT_EMPTY = 1; // the text of a key code that stands for no key

// One row covers the codes first to last, both ends included, and gives them a single shared text.
// Codes between rows, such as 44 to 47 and 58 to 64, have no name. A row's last code must stay
// below CONST_ENGINE_KEYS, because AddKeys uses it as an index without a check.
struct KeyName {
    uint32_t first, last;
    // Stored once per row as written, placeholders included. The record of a key holds only the
    // text's id, so the number or character has to be filled in where the text is shown.
    const char* name;
};
// Printable keys show their own character (%str1%), function keys their number.
constexpr KeyName KEY_NAMES[] = {
    {0, 0, "Alt"},         {1, 1, "Ctrl"},          {2, 2, "Shift"},
    {3, 4, "%str1%"},      {5, 5, "Caps Lock"},     {6, 8, "%str1%"},
    {9, 9, "Escape"},      {10, 10, "%str1%"},      {11, 11, "Num Lock"},
    {12, 15, "%str1%"},    {16, 16, "Print Screen"}, {17, 17, "%str1%"},
    {18, 18, "Backspace"}, {19, 19, "Delete"},      {20, 20, "Enter"},
    {21, 21, "Space"},     {22, 22, "Tab"},         {23, 23, "End"},
    {24, 24, "Home"},      {25, 25, "Insert"},      {26, 26, "Page Down"},
    {27, 27, "Page Up"},   {28, 28, "Down"},        {29, 29, "Left"},
    {30, 30, "Right"},     {31, 31, "Up"},          {32, 43, "F%num1%"},
    {48, 57, "%str1%"},    {65, 90, "%str1%"},      {91, 91, "Keypad +"},
    {92, 92, "Keypad ."},  {93, 93, "Keypad /"},    {94, 94, "Keypad *"},
    {95, 104, "Keypad %num1%"}, {105, 105, "Keypad Enter"}, {106, 106, "Keypad -"},
    {107, 111, "Mouse button %num1%"}, {112, 112, "Hangul"}, {113, 113, "Hanja"},
    {114, 114, "Right Alt"}, {115, 115, "Right Ctrl"},
};

// Both ends of the range belong to the row. Rows must not overlap: CommandOf takes the first
// match, and a later row whose first key is already taken would not get its texts written.
struct Command {
    uint32_t first, last;
    const char* shortText;
    const char* longName;
};
// What the game screen does with each command. Rows of a range share their words.
constexpr Command COMMANDS[] = {
    {128, 128, "Interact", "Interact with the target"},
    {129, 132, "Set %num1%", "Use weapon set %num1%"},
    {133, 133, "Close", "Close all windows"},
    {134, 134, "Sets", "Switch weapon sets"},
    {135, 135, "Quit", "Quit"},
    {136, 136, "Chat", "Open the chat"},
    {137, 137, "Names", "Show the names of allies"},
    {138, 138, "Attributes", "Open the attributes"},
    {139, 139, "Inventory", "Open the inventory"},
    {140, 140, "World map", "Open the world map"},
    {141, 141, "Options", "Open the options"},
    {142, 142, "Quests", "Open the quest log"},
    {143, 143, "Skills", "Open the skills"},
    {144, 144, "Look back", "Look behind you"},
    {145, 145, "Strafe left", "Strafe left"},
    {146, 146, "Strafe right", "Strafe right"},
    {147, 147, "Nearest foe", "Target the nearest foe"},
    {148, 148, "Foe names", "Show the names of foes"},
    {149, 149, "Next foe", "Target the next foe"},
    {150, 157, "Member %num1%", "Target party member %num1%"},
    {158, 158, "Previous foe", "Target the previous foe"},
    {159, 159, "Leader", "Target the party leader"},
    {160, 160, "Self", "Target yourself"},
    {161, 161, "Reply", "Reply to the last whisper"},
    {162, 162, "Turn left", "Turn left"},
    {163, 163, "Turn right", "Turn right"},
    {164, 171, "Skill %num1%", "Use skill %num1%"},
    {172, 172, "Back", "Move backward"},
    {173, 173, "Forward", "Move forward"},
    {174, 174, "Screenshot", "Take a screenshot"},
    {175, 175, "Cancel", "Cancel the action"},
    {176, 176, "Free look", "Look around freely"},
    {177, 177, "Turn around", "Turn around"},
    {178, 178, "Backpack", "Open the backpack"},
    {179, 179, "Belt pouch", "Open the belt pouch"},
    {180, 181, "Bag %num1%", "Open bag %num1%"},
    {182, 182, "Mission map", "Open the mission map"},
    {183, 183, "Autorun", "Run on without a key"},
    {184, 184, "All bags", "Open all bags"},
    {185, 185, "Friends", "Open the friends list"},
    {186, 186, "Guild", "Open the guild"},
    {187, 187, "Language", "Change the keyboard's language"},
    {188, 188, "Nearest person", "Target the nearest person or item"},
    {189, 189, "Scores", "Open the scores"},
    {190, 190, "Whisper", "Whisper to the chat's name"},
    {191, 191, "Party", "Open the party window"},
    {192, 192, "Command", "Type a chat command"},
    {193, 193, "Interface", "Arrange the interface"},
    {194, 194, "Observe", "Observe a match"},
    {195, 195, "Nearest ally", "Target the nearest ally"},
    {196, 196, "Next ally", "Target the next ally"},
    {197, 197, "Previous ally", "Target the previous ally"},
    {198, 201, "Member %num1%", "Target party member %num1%"},
    {202, 202, "Next member", "Target the next party member"},
    {203, 203, "Previous member", "Target the previous party member"},
    {204, 204, "Attack", "Attack the target"},
    {205, 205, "Stop", "Cancel the command"},
    {206, 206, "Zoom in", "Zoom in"},
    {207, 207, "Zoom out", "Zoom out"},
    {208, 208, "Show team", "Show the target's team"},
    {209, 210, "Load", "Load a template"},
    {211, 211, "Templates", "Manage templates"},
    {212, 213, "Save", "Save a template"},
    {214, 217, "Flag", "Place a hero's flag"},
    {218, 218, "PvP items", "Make a PvP item"},
    {219, 219, "Flag all", "Place every hero's flag"},
    {220, 222, "Hero", "Command a hero"},
    {223, 223, "Pet", "Command your pet"},
    {224, 226, "Hero pet", "Command a hero's pet"},
    {227, 227, "Clear", "Clear the target"},
    {228, 228, "Help", "Open the help"},
    {229, 252, "Hero %num2% skill %num1%", "Hero %num2%: use skill %num1%"},
    {253, 253, "Minions", "Open the minions"},
    {254, 257, "Hero pet", "Command a hero's pet"},
    {258, 261, "Flag", "Place a hero's flag"},
    {262, 293, "Hero %num2% skill %num1%", "Hero %num2%: use skill %num1%"},
    {294, 297, "Hero", "Command a hero"},
};

// Scans the table in order and returns the first row whose range holds the key: 200 gives the row
// 198 to 201. The pointer is into the constant table, so it stays valid and nobody frees it.
const Command* CommandOf(uint32_t key) {
    for (const Command& c : COMMANDS)
        if (key >= c.first && key <= c.last)
            return &c;
    return nullptr;
}

} // namespace

// Texts go to the world and the records that point at them go to the constant file, so both sides
// must work out the same ids. A record's place in its table stands for the key: the name table
// counts from 0, the command table from CONST_KEY_FIRST.
void AddKeys(World* w, consttest::ConstFileWriter* c) {
    // Filled with the empty text first, so the codes that no row names keep a valid record.
    std::vector<Rec> names(CONST_ENGINE_KEYS, Rec().U32(TEXT_EMPTY));
    for (const KeyName& k : KEY_NAMES) {
        w->Text(TEXT_KEY_FIRST + k.first, k.name);
        // Each key of the range points at the text of the row's first key: 95 to 104 all get
        // TEXT_KEY_FIRST + 95, which is 98595.
        for (uint32_t key = k.first; key <= k.last; ++key)
            names[key] = Rec().U32(TEXT_KEY_FIRST + k.first);
    }
    // A record is one 32-bit text id, hence the 4.
    c->Add(CONST_TABLE_KEY_NAME, 4, names);

    std::vector<Rec> info;
    // Each pass adds exactly one record, which keeps the record for a key at position key -
    // CONST_KEY_FIRST.
    for (uint32_t key = CONST_KEY_FIRST; key < CONST_KEY_TERM; ++key) {
        const Command* command = CommandOf(key);
        if (!command) {
            // A key without a command still takes its place; leaving it out would shift the
            // records of the keys after it.
            info.push_back(Rec().Words({TEXT_EMPTY, TEXT_EMPTY}));
            continue;
        }
        // Counted from the row's first key, not from the key itself: key 131 falls in the row 129
        // to 132 and gets short text 98629 and long name 98829.
        const uint32_t shortText = TEXT_KEY_FIRST + command->first;
        // The offset must exceed the spread of the rows' first keys, now 294 - 128 = 166, or long
        // names would land on the short texts of later commands.
        const uint32_t longName = shortText + LONG_NAME_OFFSET;
        // The texts are written once per row, when the loop meets its first key; the other keys of
        // the row only refer to them. A row must therefore start within the loop's range.
        if (key == command->first) {
            w->Text(shortText, command->shortText);
            w->Text(longName, command->longName);
        }
        info.push_back(Rec().Words({shortText, longName}));
    }
    // Two 32-bit text ids to a record, short text before long name, hence the 8.
    c->Add(CONST_TABLE_KEY_INFO, 8, info);
}

} // namespace world
