// The string files: every text id below 100298 in 98 files of 1024 texts, English only (every
// language's row of the constant file names the same files). Texts the world names carry their
// words, the windows' own texts a readable label made from their name, the rest are empty.
#include "tests/text/string_file_writer.h"
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_ids.h"

namespace world {

namespace {

struct UiText {
    uint32_t id;
    const char* text;
};

// The windows' texts, labelled after the names the windows give them.
constexpr UiText UI_TEXTS[] = {
#include "tests/world/builder/ui_texts.inc"
};

} // namespace

void BuildTexts(World* w) {
    // The game server's chat lines name this text, the sender and what was said.
    w->Text(TEXT_CHAT_LINE, "%str1%: %str2%");
    w->manifest.Int("chat_text_id", TEXT_CHAT_LINE);
    std::map<uint32_t, std::u16string> texts;
    for (const UiText& t : UI_TEXTS)
        texts[t.id] = std::u16string(t.text, t.text + std::char_traits<char>::length(t.text));
    for (const auto& [id, text] : w->texts)
        texts[id] = text; // the world's own words win
    for (uint32_t f = 0; f < STRING_FILES; ++f) {
        std::vector<texttest::Bytes> records;
        records.reserve(TEXTS_PER_FILE);
        for (uint32_t k = 0; k < TEXTS_PER_FILE; ++k) {
            const auto it = texts.find(f * TEXTS_PER_FILE + k);
            records.push_back(texttest::PlainRecord(it == texts.end() ? u"" : it->second));
        }
        w->Put(FILE_STRINGS_FIRST + f, "strings",
               "string file " + std::to_string(f) + " (texts " + std::to_string(f * TEXTS_PER_FILE) +
                   " to " + std::to_string((f + 1) * TEXTS_PER_FILE - 1) + ")",
               texttest::File(records, TEXTS_PER_FILE));
    }
    Json named = Json::Object();
    for (const auto& [id, text] : w->texts)
        named.Str(std::to_string(id), std::string(text.begin(), text.end()));
    w->manifest.Obj("texts", named);
}

} // namespace world
