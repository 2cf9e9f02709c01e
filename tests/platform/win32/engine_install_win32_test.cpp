// The engine's installation on Windows with the real launcher, files and
// paths: the archive (a zip of stored entries) arrives through the scripted
// transport and is unpacked by %SystemRoot%\System32\tar.exe. Wine has no
// tar.exe, so SystemRoot points at a folder whose System32\tar.exe is our
// stand-in (tests/programs/zip_tar), which unpacks such archives.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "core/download/install_job.h"
#include "fakes/fake_http_transport.h"
#include "platform/digests.h"
#include "support/temp_name.h"
#include "support/test_program_path.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;

// Works bit by bit without a table, over the reflected polynomial 0xEDB88320. Empty input leaves
// the start value untouched, so the result is ~0xFFFFFFFF = 0, which is what a folder entry such
// as "Release/" carries.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // Without the cast a byte of 0x80 or more could be sign-extended and flip the upper 24
        // bits of the sum as well.
        crc ^= static_cast<unsigned char>(c);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial goes in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Low byte first, as zip stores its numbers: 0x21 becomes the bytes 21 00. Bits above the
// sixteenth are dropped.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
// The low half goes first, so 0x04034b50 comes out as 50 4b 03 04, the "PK" mark of a local
// header.
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A zip archive of stored entries with its central directory, as any unzip
// reads it.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Both parts grow in one pass; the directory is kept apart because it has to follow the last
    // entry's data.
    std::string archive;
    std::string directory;
    for (const auto& [name, data] : entries) {
        // Taken before the header is written, since the directory must point at the header's first
        // byte. With "Release/" first, the second entry starts at 38: a 30-byte header, 8 bytes of
        // name and no data.
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = crc32(data);
        // These 26 bytes are the same in the local header and in the directory record, so one
        // writer keeps the two from disagreeing.
        auto common = [&](std::string& out) {
            put16(out, 20);    // version needed
            put16(out, 0);     // flags
            put16(out, 0);     // stored
            put16(out, 0);     // time
            put16(out, 0x21);  // date: 1980-01-01
            put32(out, crc);
            // Packed and unpacked size, equal because the data is stored as it is.
            put32(out, static_cast<std::uint32_t>(data.size()));
            put32(out, static_cast<std::uint32_t>(data.size()));
            put16(out, static_cast<std::uint32_t>(name.size()));
            put16(out, 0);  // extra
        };
        put32(archive, 0x04034b50);
        common(archive);
        archive += name;
        archive += data;
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    // Has to be read before the directory is appended. For the single entry README.md with "no
    // program" it is 30 + 9 + 10 = 49.
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // The count for this disk and the count for the whole archive, the same in an archive of one
    // part.
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

// Each test gets its own folder holding both the pretended Windows folder and the local folder.
// The services point at the environment and transport members, which are declared ahead of them
// and so outlive them.
class EngineInstallWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "Windows" / "System32");
        // copy_file creates no parent folders, so System32 must exist by now. A failed copy throws
        // and fails the test here, not later during unpacking.
        fs::copy_file(test_program_path(ORLATO_ZIP_TAR_EXE), m_root / "Windows" / "System32" / "tar.exe");
        m_environment.set("SystemRoot", path_to_utf8(m_root / "Windows"));
        m_services.transport = &m_transport;
        m_services.places.system = HostSystem::Windows;
        m_services.places.local_folder = m_root / "Local";
        m_services.environment = &m_environment;
        m_services.run_program = [](const ChildSpec& spec) { return run_and_capture(spec, k_unpack_limit); };
    }
    void TearDown() override {
        // The error_code form keeps a file that can't be deleted from throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    Status install(const std::string& archive) {
        // The build's digest and size are replaced by those of the given archive, so even junk
        // matches its build data. The archive is captured by value because the function stays in
        // m_services after this call returns.
        m_services.build_data = [archive](BuildId id) {
            EngineBuild build = engine_build_data(id);
            build.sha256 = hex_lower(sha256(archive));
            build.bytes = archive.size();
            return build;
        };
        FakeHttpOutcome answer;
        answer.pieces = {archive};
        // The answer has to be scripted before install_engine asks for it; each call scripts one.
        m_transport.script(answer);
        return install_engine(m_services, EngineKind::Whisper, false, [](std::uint64_t) { return true; });
    }
    fs::path engine_folder() const { return m_root / "Local" / "engines" / "whisper-bin-x64"; }

    fs::path m_root = testing_support::unique_temp_path("orlato-engine-");
    MapEnvironment m_environment;
    FakeHttpTransport m_transport;
    InstallServices m_services;
};

TEST_F(EngineInstallWin32, TheArchiveIsUnpackedIntoTheEngineFolder) {
    fs::create_directories(engine_folder());
    // The unnamed stream closes at the end of the statement, so no open handle keeps the install
    // from removing the file.
    std::ofstream(engine_folder() / "left-over.dll") << "old";
    Status installed = install(stored_zip({{"Release/", ""},
                                           {"Release/whisper-server.exe", "MZ program"},
                                           {"Release/ggml.dll", "MZ library"}}));
    ASSERT_TRUE(installed) << installed.error().text;
    EXPECT_EQ(engine_program(m_services.places, EngineKind::Whisper, false),
              engine_folder() / "Release" / "whisper-server.exe");
    EXPECT_TRUE(fs::exists(engine_folder() / "Release" / "ggml.dll"));
    // Shows that the folder is replaced, not unpacked over.
    EXPECT_FALSE(fs::exists(engine_folder() / "left-over.dll"));
    EXPECT_FALSE(fs::exists(m_root / "Local" / "engines" / "whisper-bin-x64.zip"));
    EXPECT_FALSE(fs::exists(m_root / "Local" / "engines" / "whisper-bin-x64.unpacking"));
}

TEST_F(EngineInstallWin32, AnArchiveWithoutTheProgramOrNoArchiveAtAllFails) {
    Status without = install(stored_zip({{"README.md", "no program"}}));
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().text, "the engine archive does not contain whisper-server.exe");
    // The unpacked files stay in place although the install reports failure.
    EXPECT_TRUE(fs::exists(engine_folder() / "README.md"));

    // The digest and size were computed from this very text, so the failure comes from tar.exe,
    // whose message is passed on.
    Status junk = install("this is not a zip archive");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().text,
              "unpacking the engine failed: tar.exe: Error opening archive: Unrecognized archive format");
    EXPECT_TRUE(fs::exists(m_root / "Local" / "engines" / "whisper-bin-x64.zip"));
}

}  // namespace
}  // namespace orlato
