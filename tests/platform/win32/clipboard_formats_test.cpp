// The Windows clipboard formats a snapshot keeps, leaves out or fails on,
// and the size limit as a snapshot of formats meets it.

#include "platform/win32/clipboard_formats_win32.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <string>

namespace orlato {
namespace {

struct FormatCase {
    const char* name;
    std::vector<std::uint32_t> formats;
    // The formats kept, in order; nothing when there is no snapshot.
    std::optional<std::vector<std::uint32_t>> kept;
};

// The case's name stands for it in test names, which then stay the same from
// run to run.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class SnapshotFormatsTest : public testing::TestWithParam<FormatCase> {};

TEST_P(SnapshotFormatsTest, KeepsWhatCanBePutBackExactly) {
    const std::optional<ClipboardSnapshot> snapshot =
        snapshot_from_formats(GetParam().formats, [](std::uint32_t format) -> std::optional<std::string> {
            return "data of " + std::to_string(format);
        });
    ASSERT_EQ(snapshot.has_value(), GetParam().kept.has_value());
    if (!snapshot) return;
    std::vector<std::uint32_t> kept;
    for (const ClipboardEntry& entry : snapshot->entries()) {
        kept.push_back(entry.format);
        EXPECT_EQ(entry.bytes, "data of " + std::to_string(entry.format));
    }
    EXPECT_EQ(kept, *GetParam().kept);
}

using Formats = std::vector<std::uint32_t>;

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotFormatsTest,
    testing::Values(
        FormatCase{"empty_clipboard_is_an_empty_snapshot", {}, Formats{}},
        FormatCase{"text_formats_in_order", {13, 1, 7, 16}, Formats{13, 1, 7, 16}},
        FormatCase{"registered_formats_are_stored", {0xC0A1, 13}, Formats{0xC0A1, 13}},
        FormatCase{"bitmap_handle_with_dib_is_skipped", {2, 8, 9}, Formats{8}},
        FormatCase{"bitmap_handle_with_dib_v5_listed_later_is_skipped", {2, 17}, Formats{17}},
        FormatCase{"bitmap_handle_without_dib_fails", {13, 2}, std::nullopt},
        FormatCase{"palette_without_dib_fails", {9}, std::nullopt},
        FormatCase{"metafile_picture_fails", {13, 3}, std::nullopt},
        FormatCase{"enhanced_metafile_fails", {14, 13}, std::nullopt},
        FormatCase{"owner_display_fails", {0x80}, std::nullopt},
        FormatCase{"last_display_format_fails", {0x8E}, std::nullopt},
        FormatCase{"just_past_display_formats_is_stored", {0x8F}, Formats{0x8F}},
        FormatCase{"private_format_fails", {0x200}, std::nullopt},
        FormatCase{"gdi_object_format_fails", {0x3FF}, std::nullopt},
        FormatCase{"just_past_gdi_object_formats_is_stored", {0x400}, Formats{0x400}}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(SnapshotFromFormats, FailsWhenAFormatCannotBeReadAndStopsReading) {
    std::vector<std::uint32_t> read;
    const auto snapshot = snapshot_from_formats({1, 13, 7}, [&](std::uint32_t format) -> std::optional<std::string> {
        read.push_back(format);
        if (format == 13) return std::nullopt;
        return "x";
    });
    EXPECT_FALSE(snapshot);
    EXPECT_EQ(read, (std::vector<std::uint32_t>{1, 13}));
}

TEST(ClipboardSnapshotLimit, SnapshotOverTheLimitIsNothing) {
    const std::string half_and_more(ClipboardSnapshot::k_size_limit / 2 + 1, 'x');
    const auto snapshot = snapshot_from_formats(
        {1, 13}, [&](std::uint32_t) -> std::optional<std::string> { return half_and_more; });
    EXPECT_FALSE(snapshot);
}

}  // namespace
}  // namespace orlato
