// Reports of the sanitizers from the programs a test starts. Only linked into
// the test programs of a build with a sanitizer (tests/CMakeLists.txt).
//
// In such a build the programs the tests start (the program itself,
// orlato-sphinx, the stand-in servers, the text field, the probes) carry the
// sanitizer too. Their reports would go to their standard error, which a test
// reads only as far as it needs, and a child that halts after a report often
// looks to the test like one it stopped itself, so the report would be lost.
// Each test program therefore sends its children's reports into a folder of
// its own, and a report found there when the tests end fails the run and
// prints the report. The test program's own reports still go to its standard
// error: its sanitizer read its options before this file's code runs, so the
// change reaches only the children, which inherit the environment.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The variables each sanitizer reads its options from; log_path is one of the
// options they share.
constexpr const char* k_option_variables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};

// The folder of this test program's children's reports. It is made before
// main runs and removed when the program ends, if nothing is left in it (a
// listing of the tests never reaches TearDown below).
class ReportFolder {
public:
    ReportFolder() {
        std::error_code ignored;
        m_path = fs::temp_directory_path(ignored) / ("orlato-sanitizer-" + std::to_string(::getpid()));
        fs::create_directories(m_path, ignored);
        const std::string log_path = "log_path=" + (m_path / "report").string();
        for (const char* variable : k_option_variables) {
            const char* options = std::getenv(variable);
            std::string value = options != nullptr && *options != '\0' ? std::string(options) + ":" : std::string();
            ::setenv(variable, (value + log_path).c_str(), 1);
        }
    }
    ReportFolder(const ReportFolder&) = delete;
    ReportFolder& operator=(const ReportFolder&) = delete;
    ~ReportFolder() {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

const ReportFolder k_report_folder;

// orlato-sphinx first loads every new model in a child of its own, because
// pocketsphinx's library reads past its buffers and ends its process on some
// damaged files (a cut-off language model: strlen past a calloc'd block in
// ngram_model_trie_read_bin). A report from that child is the fault it is
// there to contain: the child ends, the server answers the load with an
// error, and the damaged-model test checks that answer. A fault in the server
// itself, or in the check of a model that should load, still fails.
bool is_contained_model_fault(const std::string& report) {
    return report.find("orlato::sphinx::run_model_check") != std::string::npos;
}

class ChildReports : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(k_report_folder.path(), error)) {
            std::ifstream file(entry.path());
            std::ostringstream text;
            text << file.rdbuf();
            if (is_contained_model_fault(text.str())) {
                fs::remove(entry.path(), error);
                continue;
            }
            ADD_FAILURE() << "a program started by this test reported a fault ("
                          << entry.path().filename().string() << "):\n"
                          << text.str();
            fs::remove(entry.path(), error);
        }
    }
};

// Registered before main runs, so that the children of every test, the first
// included, report into the folder.
[[maybe_unused]] ::testing::Environment* const k_child_reports =
    ::testing::AddGlobalTestEnvironment(new ChildReports);

}  // namespace
