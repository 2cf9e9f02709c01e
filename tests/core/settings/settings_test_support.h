#pragma once
// Shared pieces of the settings tests: readable failure output and a
// temporary folder that is removed again.

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <system_error>

#include "core/settings/settings.h"

namespace orlato {

// GoogleTest prints a Settings that differs as the file it would be saved as.
inline void PrintTo(const Settings& settings, std::ostream* os) { *os << "\n" << format_settings(settings); }

namespace test {

// A fresh folder under the system's temporary folder, never the user's own data.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        std::string name = "orlato-settings-test-";
        name += std::to_string(random());
        name += '-';
        name += std::to_string(random());
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(m_path);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace test
}  // namespace orlato
