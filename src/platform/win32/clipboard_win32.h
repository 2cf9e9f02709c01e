#pragma once
// The Windows clipboard: snapshots that can be put back exactly, the sequence
// number, text put there for a paste (hidden from clipboard history) or for
// the user to keep, a file as a dropped-file list, and the text read after a
// copy. The clipboard is opened without an owner window and closed again
// within each call, so the object holds no state of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

namespace orlato {

class ClipboardWin32 final : public Clipboard {
public:
    std::optional<ClipboardSnapshot> take_snapshot() override;
    bool restore_snapshot(const ClipboardSnapshot& snapshot) override;
    std::uint64_t sequence() override;
    bool put_hidden_text(std::string_view utf8) override;
    Status put_plain_text(std::string_view utf8) override;
    Status put_file(const std::filesystem::path& file) override;
    std::optional<std::string> read_text() override;
    std::optional<std::string> read_primary_selection() override { return std::nullopt; }
};

// Opens the clipboard without an owner window: up to 10 tries, 5 ms apart,
// since another program may hold it for a moment. True once it is open.
bool open_clipboard();

}  // namespace orlato
