#pragma once
// The rewriting done by the spoken case commands ("snake case", "all caps" ...)
// on the words they cover. Pure functions over code points; any thread.

#include <string>
#include <string_view>

#include "core/words/phrase_table.h"

namespace orlato {

// The text a case command types for the words it covers:
// - Caps: every character upper-cased, spaces and punctuation kept;
// - Snake, Kebab, Camel: apostrophes removed, lower-cased, cut into words at
//   every character that is not a letter or digit, and joined with "_", "-"
//   or nothing, Camel starting each word after the first with a capital.
std::u32string apply_case_style(CaseStyle style, std::u32string_view scope);

}  // namespace orlato
