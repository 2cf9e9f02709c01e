#include "core/audio/memo_files.h"

#include <cstdio>

#include "base/path_text.h"
#include "base/text.h"

namespace orlato {

std::string memo_file_stem(const LocalTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "Voice memo %04d-%02d-%02d %02d.%02d.%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

std::filesystem::path memo_file_path(const std::filesystem::path& folder, const LocalTime& time,
                                     const std::function<bool(const std::filesystem::path&)>& exists,
                                     std::string_view extension) {
    const std::string stem = memo_file_stem(time);
    std::filesystem::path path = folder / path_from_utf8(stem + std::string(extension));
    for (unsigned number = 2; exists(path); ++number)
        path = folder / path_from_utf8(stem + " (" + std::to_string(number) + ")" + std::string(extension));
    return path;
}

std::filesystem::path memo_folder(std::string_view memo_dir, const std::filesystem::path& documents) {
    std::string_view chosen = trim_ascii(memo_dir);
    if (!chosen.empty()) return path_from_utf8(chosen);
    return documents / "Orlato memos";
}

}  // namespace orlato
