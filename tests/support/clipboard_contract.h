#pragma once
// What every implementation of the clipboard port must do, written once and
// run against the real clipboard of each system. A system's test file
// defines the fixture ClipboardContractFixture before it includes this
// header:
//
//     class ClipboardContractFixture : public testing::Test {
//     protected:
//         Clipboard& clipboard();              // the clipboard under test
//         std::string line_break();            // "\r\n" or "\n", see below
//         std::filesystem::path scratch();     // an empty folder of the test
//         // The files another program reads from the clipboard, in order.
//         std::vector<std::filesystem::path> files_on_clipboard();
//     };
//
// The line break is the one another program reads where our text had a line
// break of the system's kind: a hidden text's LF and a plain copy's CR LF
// both arrive as it. Checks of a system's own formats (targets, format
// numbers, markers for clipboard history) stay in the system's test files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"

namespace orlato::clipboard_contract {

enum class Put { Hidden, Plain };

struct TextCase {
    const char* name;
    Put put;
    const char* text;
    // What reading gives, with "\n" standing for the system's line break.
    const char* read_back;
};

inline void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

inline std::string with_line_breaks(std::string_view text, const std::string& line_break) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += line_break;
        else
            out.push_back(c);
    }
    return out;
}

// Paths as text, which the test framework prints plainly when they differ.
inline std::vector<std::string> as_text(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    for (const std::filesystem::path& path : paths) texts.push_back(path.string());
    return texts;
}

}  // namespace orlato::clipboard_contract

namespace orlato {
namespace {

using clipboard_contract::Put;
using clipboard_contract::TextCase;

class ClipboardTextContract : public ClipboardContractFixture, public testing::WithParamInterface<TextCase> {};

// The paste path compares the sequence number right after putting its text
// there, so our own change must show at once; reading must change nothing.
TEST_P(ClipboardTextContract, PutTextIsReadBackAndMovesTheSequenceAtOnce) {
    const TextCase& c = GetParam();
    Clipboard& board = clipboard();
    const std::uint64_t before = board.sequence();
    if (c.put == Put::Hidden) {
        ASSERT_TRUE(board.put_hidden_text(c.text));
    } else {
        const Status put = board.put_plain_text(c.text);
        ASSERT_TRUE(put) << put.error().text;
    }
    const std::uint64_t after = board.sequence();
    EXPECT_NE(after, before);
    EXPECT_EQ(board.read_text(), clipboard_contract::with_line_breaks(c.read_back, line_break()));
    EXPECT_EQ(board.sequence(), after) << "reading changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardTextContract,
    testing::Values(TextCase{"hidden_ascii", Put::Hidden, "ours", "ours"},
                    TextCase{"hidden_unicode_and_line_feed", Put::Hidden, "Grüße 😀 中文\nzweite Zeile",
                             "Grüße 😀 中文\nzweite Zeile"},
                    TextCase{"plain_single_line", Put::Plain, "only this", "only this"},
                    TextCase{"plain_crlf_lines", Put::Plain, "first line\r\nsecond – zweite\r\n\r\nend",
                             "first line\nsecond – zweite\n\nend"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

class ClipboardContract : public ClipboardContractFixture {};

TEST_F(ClipboardContract, RestoredSnapshotPutsTheOldTextBackAndMovesTheSequence) {
    Clipboard& board = clipboard();
    ASSERT_TRUE(board.put_hidden_text("first"));
    const std::uint64_t first = board.sequence();
    const std::optional<ClipboardSnapshot> snapshot = board.take_snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_FALSE(snapshot->entries().empty());
    EXPECT_EQ(board.read_text(), "first");
    EXPECT_EQ(board.sequence(), first) << "a snapshot and a read change nothing";

    ASSERT_TRUE(board.put_hidden_text("borrowed for a paste"));
    ASSERT_TRUE(board.restore_snapshot(*snapshot));
    EXPECT_NE(board.sequence(), first);
    EXPECT_EQ(board.read_text(), "first");
}

TEST_F(ClipboardContract, EmptySnapshotLeavesTheClipboardEmpty) {
    Clipboard& board = clipboard();
    ASSERT_TRUE(board.put_hidden_text("something"));
    ASSERT_TRUE(board.restore_snapshot(ClipboardSnapshot{}));
    EXPECT_EQ(board.read_text(), std::nullopt);
    const std::optional<ClipboardSnapshot> snapshot = board.take_snapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->entries().empty());
}

TEST_F(ClipboardContract, NewFileReplacesTheOneBefore) {
    Clipboard& board = clipboard();
    const std::filesystem::path first = scratch() / "first.mp3";
    const std::filesystem::path second = scratch() / "second.mp3";
    const Status put_first = board.put_file(first);
    ASSERT_TRUE(put_first) << put_first.error().text;
    const Status put_second = board.put_file(second);
    ASSERT_TRUE(put_second) << put_second.error().text;
    EXPECT_EQ(clipboard_contract::as_text(files_on_clipboard()), std::vector<std::string>{second.string()});
}

TEST_F(ClipboardContract, RelativePathIsListedInFull) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch());
    const Status put = clipboard().put_file("relative memo.mp3");
    std::filesystem::current_path(before);
    ASSERT_TRUE(put) << put.error().text;
    EXPECT_EQ(clipboard_contract::as_text(files_on_clipboard()),
              std::vector<std::string>{(scratch() / "relative memo.mp3").string()});
}

}  // namespace
}  // namespace orlato
