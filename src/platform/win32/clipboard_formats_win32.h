#pragma once
// Which Windows clipboard formats a snapshot can carry: the system hands some
// formats out as handles or keeps them in the owner's memory, and those
// cannot be put back byte for byte. A translation of the system's formats,
// kept apart from the calls so that the rules can be tested on their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace orlato {

// What a snapshot does with one Windows clipboard format.
enum class SnapshotFormatRule {
    Store,        // its bytes are copied into the snapshot
    SkipRebuilt,  // left out: the system rebuilds it from a bitmap that is kept
    Fail,         // it cannot be put back exactly, so there is no snapshot
};

// The Windows rules: the bitmap and palette handles (2, 9) are skipped when a
// device-independent bitmap (8 or 17) is also on the clipboard and fail
// otherwise; metafiles (3, 14), the owner-display and display formats
// (0x80-0x8E) and the private and GDI-object formats (0x200-0x3FF) fail;
// every other format is stored.
SnapshotFormatRule classify_clipboard_format(std::uint32_t format, bool has_device_independent_bitmap);

// A whole Windows snapshot from the formats in the order the clipboard lists
// them, reading each stored format with `read_format` (nothing when its data
// cannot be read). Stops at the first failure and then yields nothing, as it
// does when the total passes the size limit. The caller opens and closes the
// clipboard around it.
std::optional<ClipboardSnapshot> snapshot_from_formats(
    const std::vector<std::uint32_t>& formats,
    const std::function<std::optional<std::string>(std::uint32_t format)>& read_format);

}  // namespace orlato
