// The word shaper with the phrase tables built from the user's dictionary and
// snippets (settings.ini) and the spoken commands, fed recognized text, which
// is the speech provider's. The shaped text must not depend on where the
// provider cut the text into pieces, and a shaper that finished must shape
// the next stream as a new one would.

#include <fuzzer/FuzzedDataProvider.h>

#include "core/settings/settings.h"
#include "core/words/phrase_table.h"
#include "core/words/shaper.h"
#include "fuzz_support.h"

using namespace orlato;

namespace {

std::string shaped_whole(Shaper& shaper, std::string_view text) {
    std::string out = shaper.push(text);
    out += shaper.finish();
    return out;
}

std::string shaped_in_pieces(const PhraseTable& table, std::string_view text, const std::vector<std::size_t>& cuts) {
    Shaper shaper(table);
    std::string out;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        const std::size_t end = std::min(text.size(), at + cut);
        out += shaper.push(text.substr(at, end - at));
        at = end;
    }
    out += shaper.push(text.substr(at));
    out += shaper.finish();
    return out;
}

void check(const std::optional<PhraseTable>& table, std::string_view text, const std::vector<std::size_t>& cuts) {
    if (!table) return;
    Shaper shaper(*table);
    const std::string whole = shaped_whole(shaper, text);
    fuzz::require(shaped_in_pieces(*table, text, cuts) == whole, "pieces shape as the whole text", whole,
                  shaped_in_pieces(*table, text, cuts));
    fuzz::require(shaped_whole(shaper, text) == whole, "a finished shaper starts anew", whole,
                  shaped_whole(shaper, text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Settings settings;
    settings.spoken_formatting = input.ConsumeBool();
    const int words = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < words; ++i) {
        const std::string word = input.ConsumeRandomLengthString(24);
        add_word(settings.words, word, input.ConsumeRandomLengthString(48));
    }
    const int snippets = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < snippets; ++i) {
        const std::string trigger = input.ConsumeRandomLengthString(24);
        add_snippet(settings.snippets, trigger, input.ConsumeRandomLengthString(48));
    }
    std::vector<std::size_t> cuts;
    const int pieces = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < pieces; ++i) cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    const std::string text = input.ConsumeRemainingBytesAsString();

    const PhraseTables tables = build_phrase_tables(settings);
    check(tables.full, text, cuts);
    check(tables.without_snippets, text, cuts);
    check(tables.snippets_only, text, cuts);
    return 0;
}
