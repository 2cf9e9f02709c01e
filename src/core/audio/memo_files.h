#pragma once
// Where a voice memo is saved and under which name. The memo folder is the
// user's setting or "Orlato memos" in the Documents folder; the name is made
// from the local date and time, with " (2)", " (3)" ... when a memo was saved
// in the same second. Pure: the clock and the file system come in as values.
// Any thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orlato {

// A local calendar time, as the system's clock gives it.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "Voice memo 2026-03-07 10.05.03": the name without a number or extension.
std::string memo_file_stem(const LocalTime& time);

// The first free name in the folder: the stem + ".mp3", else the stem +
// " (2).mp3", " (3).mp3" and so on. `exists` tells whether a path is taken.
// A recording kept unsaved is named the same way with ".wav".
std::filesystem::path memo_file_path(const std::filesystem::path& folder, const LocalTime& time,
                                     const std::function<bool(const std::filesystem::path&)>& exists,
                                     std::string_view extension = ".mp3");

// The memo_dir setting without surrounding white space when it is not empty,
// otherwise the Documents folder joined with "Orlato memos".
std::filesystem::path memo_folder(std::string_view memo_dir, const std::filesystem::path& documents);

}  // namespace orlato
