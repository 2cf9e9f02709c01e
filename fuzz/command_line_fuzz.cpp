// Windows command lines and action arguments. The command line of a started
// program (the second instance reads its own) and an action's argument text,
// which the user types into settings.ini, are split by the same rules; a list
// of arguments quoted with quote_windows_argument must split back into
// exactly that list, or the program an action starts would receive other
// arguments than the user wrote.

#include <fuzzer/FuzzedDataProvider.h>

#include "base/unicode.h"
#include "base/windows_command_line.h"
#include "core/search/action_arguments.h"
#include "fuzz_support.h"

using namespace orlato;

namespace {

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) out += "[" + item + "]";
    return out;
}

void check_split(std::string_view line, std::string_view text) {
    const std::vector<std::string> split = split_command_line(line);
    fuzz::require(!split.empty(), "a command line has a program name");
    (void)parse_action_arguments(line, text);

    // UTF-16 is what Windows hands over; for valid UTF-8 both forms agree.
    if (!is_valid_utf8(line)) return;
    std::vector<std::string> wide;
    for (const std::u16string& argument : split_command_line(utf8_to_utf16(line))) {
        wide.push_back(utf16_to_utf8(argument));
    }
    fuzz::require(wide == split, "the UTF-16 and UTF-8 splits agree", joined(split), joined(wide));
}

void check_round_trip(const std::vector<std::string>& arguments) {
    std::string quoted;
    for (const std::string& argument : arguments) {
        if (!quoted.empty()) quoted += ' ';
        quoted += quote_windows_argument(argument);
    }
    std::vector<std::string> split = split_command_line("program " + quoted);
    split.erase(split.begin());
    fuzz::require(split == arguments, "quote, then split as a command line", joined(arguments), joined(split));

    // The placeholder stands for itself, so a list without it in other text
    // must come back whole from the action's splitting too.
    const bool holds_placeholder = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a != k_text_placeholder && a.find(k_text_placeholder) != std::string::npos;
    });
    if (holds_placeholder) return;
    Result<std::vector<std::string>> parsed = parse_action_arguments(quoted, k_text_placeholder);
    fuzz::require(parsed.has_value(), "quoted arguments parse as action arguments");
    fuzz::require(*parsed == arguments, "quote, then split as action arguments", joined(arguments), joined(*parsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(64);
    std::vector<std::string> arguments;
    while (input.remaining_bytes() > 0 && arguments.size() < 16) {
        arguments.push_back(input.ConsumeRandomLengthString(64));
    }
    std::string line;
    for (const std::string& argument : arguments) line += argument;
    check_split(line, text);
    check_round_trip(arguments);
    return 0;
}
