// Hotkey texts as the user writes them in settings.ini ("Ctrl+Alt+Space").
// A hotkey that was read, written and read again must be the same key, or
// saving the settings would move the user's hotkey; and every key the program
// can hold must be written as a text that reads back as that key.

#include <cstring>

#include "core/hotkey.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Result<Hotkey> parsed = parse_hotkey(fuzz::as_text(data, size));
    if (parsed) {
        const std::string printed = format_hotkey(*parsed);
        Result<Hotkey> again = parse_hotkey(printed);
        fuzz::require(again && *again == *parsed, "parse, print, parse gives the same hotkey", printed,
                      again ? format_hotkey(*again) : std::string("(refused)"));
    }

    // The first three bytes as a hotkey value: a key code of 1 to 254 (the
    // virtual-key codes) and the four modifiers.
    if (size < 3) return 0;
    Hotkey hotkey;
    std::uint16_t code = 0;
    std::memcpy(&code, data, 2);
    hotkey.key = static_cast<std::uint16_t>(code % 254 + 1);
    hotkey.ctrl = data[2] & 1;
    hotkey.alt = data[2] & 2;
    hotkey.shift = data[2] & 4;
    hotkey.win = data[2] & 8;
    const std::string printed = format_hotkey(hotkey);
    Result<Hotkey> back = parse_hotkey(printed);
    fuzz::require(back && *back == hotkey, "every hotkey prints as a text that reads back", printed);
    return 0;
}
