// Chat filter word lists: a hostile "ChatFilter.ini" (read as the program reads one from disk)
// loaded into its censor and suppress lists, which then filter a chat text.
#include "base/rtl/array.h"
#include "base/util/exefile.h"
#include "game/chat/chatfilter.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        ExeDiskInstall(&archtest::MemDiskProcs());
        return true;
    }();
    (void)s_ready;
    archtest::Disk().Reset();
    archtest::SetFile("/mem/ChatFilter.ini", archtest::Bytes(data, data + size));
    CArray<char16_t> censor, suppress;
    ChatFilterLoadList(u"/mem/ChatFilter.ini", &censor, &suppress, true);
    ChatFilterWords censorWords, suppressWords;
    ChatFilterWordsBuild(censor, &censorWords);
    ChatFilterWordsBuild(suppress, &suppressWords);
    char16_t text[] = u"a bad day, \"words\" - with: punctuation; <and> more.";
    ChatFilterMatch(text, suppressWords, true);
    ChatFilterMatch(text, censorWords, false);
    return 0;
}
