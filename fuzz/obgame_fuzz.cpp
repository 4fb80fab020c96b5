// Observable games from a hostile observe list: any key, mission, type, sub-type, team count,
// colours and team names (well coded or not) must give a category in range and complete coded
// category names and entry titles, never a crash or an overrun.
#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "text/coded.h"
#include "fuzz_input.h"
#include "fuzz_text.h"
#include "game/mission/mscliconfig.h"
#include "ui/game/pvp/observe/obgame.h"
#include "ui/game/pvp/observe/obgamelist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        TextRegister();
        return true;
    }();
    (void)s_ready;
    const qvfuzz::TextRun run;
    qvfuzz::Input in(data, size);
    MissionObserveEntry entry = {};
    entry.gameKey = in.U32();
    entry.a = in.U32();
    entry.b = in.U32();
    entry.c = in.U32();
    entry.d = in.U32();
    entry.e = in.U32();
    entry.teamCount = in.U32();
    for (MissionObserveTeam& t : entry.teams) {
        t.byte1 = in.U32();
        t.flag0 = in.U8();
        t.flag1 = in.U8();
        t.byte2 = in.U32();
        t.byte6 = in.U32();
        t.value = in.U32();
    }
    // The rest: the two team names, split at the first unit 0xFFFE.
    const std::u16string rest = in.RestText();
    const size_t split = rest.find(u'\xFFFE');
    const std::u16string first = rest.substr(0, split);
    const std::u16string second = split == std::u16string::npos ? u"" : rest.substr(split + 1);
    entry.teams[0].name = first.c_str();
    entry.teams[1].name = (entry.teamCount & 0x100) ? nullptr : second.c_str();
    ObserveGame game;
    ObGameFromMissionEntry(entry, &game);
    const uint32_t category = ObGameCategoryOf(game);
    if (category >= OB_CATEGORIES)
        abort();
    CArray<char16_t> text(64);
    ObGameCategoryName(category, game, &text);
    if (!text.Count() || !TextValidateCoded(text.Ptr()))
        abort();
    ObGameEntryTitle(game, &text);
    if (!text.Count() || !TextValidateCoded(text.Ptr()))
        abort();
    uint32_t image = 0;
    if (ObGameEntryImage(game, &image) && image >= 50)
        abort();
    return 0;
}
