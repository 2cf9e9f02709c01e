#include "core/typing/clipboard_snapshot.h"

#include "base/unicode.h"

namespace orlato {

namespace {

// Windows clipboard format numbers the rules name.
constexpr std::uint32_t k_bitmap = 2;            // CF_BITMAP, a bitmap handle
constexpr std::uint32_t k_metafile_picture = 3;  // CF_METAFILEPICT
constexpr std::uint32_t k_dib = 8;               // CF_DIB
constexpr std::uint32_t k_palette = 9;           // CF_PALETTE, a palette handle
constexpr std::uint32_t k_enhanced_metafile = 14;
constexpr std::uint32_t k_dib_v5 = 17;

}  // namespace

bool ClipboardSnapshot::add(ClipboardEntry entry) {
    // Compared by subtraction, so a huge entry cannot wrap the sum around.
    if (entry.bytes.size() > k_size_limit - m_total) return false;
    m_total += entry.bytes.size();
    m_entries.push_back(std::move(entry));
    return true;
}

SnapshotFormatRule classify_clipboard_format(std::uint32_t format, bool has_device_independent_bitmap) {
    if (format == k_bitmap || format == k_palette) {
        // Handles cannot be copied as bytes; the system makes them again from
        // the device-independent bitmap when somebody asks for them.
        return has_device_independent_bitmap ? SnapshotFormatRule::SkipRebuilt : SnapshotFormatRule::Fail;
    }
    if (format == k_metafile_picture || format == k_enhanced_metafile) return SnapshotFormatRule::Fail;
    // Owner-display formats live in the owner's memory, and private or
    // GDI-object formats are handles whose meaning the snapshot cannot know.
    if (format >= 0x80 && format <= 0x8E) return SnapshotFormatRule::Fail;
    if (format >= 0x200 && format <= 0x3FF) return SnapshotFormatRule::Fail;
    return SnapshotFormatRule::Store;
}

std::optional<ClipboardSnapshot> snapshot_from_formats(
    const std::vector<std::uint32_t>& formats,
    const std::function<std::optional<std::string>(std::uint32_t format)>& read_format) {
    bool has_dib = false;
    for (const std::uint32_t format : formats) {
        if (format == k_dib || format == k_dib_v5) has_dib = true;
    }
    ClipboardSnapshot snapshot;
    for (const std::uint32_t format : formats) {
        switch (classify_clipboard_format(format, has_dib)) {
            case SnapshotFormatRule::SkipRebuilt:
                continue;
            case SnapshotFormatRule::Fail:
                return std::nullopt;
            case SnapshotFormatRule::Store:
                break;
        }
        std::optional<std::string> bytes = read_format(format);
        if (!bytes) return std::nullopt;
        if (!snapshot.add({format, std::move(*bytes)})) return std::nullopt;
    }
    return snapshot;
}

std::u16string windows_clipboard_text(std::string_view utf8) { return utf16_with_crlf(utf8); }

}  // namespace orlato
