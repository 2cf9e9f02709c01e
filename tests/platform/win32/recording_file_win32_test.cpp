#include "platform/recording_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/audio/sample_file.h"
#include "platform/process_info.h"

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
    std::sort(found.begin(), found.end());
    return found;
}

TEST(RecordingFileWin32Test, KeepsItsNameWhileOpenAndIsRemovedWhenClosed) {
    {
        auto file = create_sample_file([](const std::string& name) { return create_recording_file(name); },
                                       current_process_id());
        ASSERT_TRUE(file) << file.error().text;
        // Windows keeps the name while the handle is open.
        const std::wstring stem = L"Orlato recording " + std::to_wstring(GetCurrentProcessId());
        EXPECT_EQ(recordings_in_temp(), std::vector<std::wstring>{stem + L" 1.pcm"});
        std::vector<std::int16_t> samples(5000, 7);
        ASSERT_TRUE(file->write(samples));
        ASSERT_TRUE(file->rewind());

        // A second recording at the same time takes the next counter.
        auto second = create_sample_file([](const std::string& name) { return create_recording_file(name); },
                                         current_process_id());
        ASSERT_TRUE(second) << second.error().text;
        EXPECT_EQ(recordings_in_temp(), (std::vector<std::wstring>{stem + L" 1.pcm", stem + L" 2.pcm"}));
    }
    // Delete-on-close: nothing is left once the files are closed.
    EXPECT_TRUE(recordings_in_temp().empty());
}

}  // namespace
}  // namespace orlato
