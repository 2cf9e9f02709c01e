#include "platform/recording_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orlato {
namespace {

// Recording files of this process in the temporary folder.
std::vector<std::wstring> recordings_in_temp() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    const std::wstring prefix = L"Orlato recording " + std::to_wstring(GetCurrentProcessId()) + L" ";
    std::vector<std::wstring> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::wstring(folder, length))) {
        const std::wstring name = entry.path().filename().wstring();
        if (name.starts_with(prefix)) found.push_back(name);
    }
    return found;
}

TEST(RecordingFileWin32Test, GivesBackWhatWasWrittenAndIsRemovedWhenClosed) {
    {
        auto file = create_recording_file();
        ASSERT_TRUE(file) << file.error().text;
        // Windows keeps the name while the handle is open.
        const std::wstring stem = L"Orlato recording " + std::to_wstring(GetCurrentProcessId());
        EXPECT_EQ(recordings_in_temp(), std::vector<std::wstring>{stem + L" 1.pcm"});
        // More than the 64 KiB buffer, written in odd pieces.
        std::vector<std::int16_t> samples(50000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 31);
        for (std::size_t at = 0; at < samples.size(); at += 4799) {
            const std::size_t count = std::min<std::size_t>(4799, samples.size() - at);
            ASSERT_TRUE((*file)->write(std::span(samples).subspan(at, count)));
        }
        ASSERT_TRUE((*file)->rewind());
        std::vector<std::int16_t> back;
        std::vector<std::int16_t> buffer(16000);
        for (;;) {
            auto got = (*file)->read(buffer);
            ASSERT_TRUE(got) << got.error().text;
            if (*got == 0) break;
            back.insert(back.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
        }
        EXPECT_EQ(back, samples);

        // A second recording at the same time takes the next counter.
        auto second = create_recording_file();
        ASSERT_TRUE(second) << second.error().text;
        EXPECT_EQ(recordings_in_temp().size(), 2u);
    }
    // Delete-on-close: nothing is left once the files are closed.
    EXPECT_TRUE(recordings_in_temp().empty());
}

}  // namespace
}  // namespace orlato
