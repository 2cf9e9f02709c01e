#pragma once
// A temporary local folder, the scripted transport and a few helpers shared
// by the download and install tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "fakes/fake_http_transport.h"
#include "platform/digests.h"
#include "support/temp_name.h"

namespace orlato::testing_support {

// Bytes that differ from offset to offset, so that a piece in the wrong
// place changes the digest.
inline std::string numbered_bytes(std::size_t size, std::size_t from = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((from + i) * 31 + 7) % 251);
    return bytes;
}

inline std::string digest_of(std::string_view bytes) {
    return hex_lower(sha256(bytes));
}

class DownloadFolder : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(m_root); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::filesystem::path& root() const { return m_root; }

    static void write(const std::filesystem::path& path, std::string_view bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static bool exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

    // The Range header a scripted call carried, or empty.
    static std::string range_of(const FakeHttpCall& call) {
        const std::string& block = call.request.header_block;
        const std::size_t at = block.find("Range: ");
        if (at == std::string::npos) return "";
        return block.substr(at + 7, block.find("\r\n", at) - at - 7);
    }

    static FakeHttpOutcome answer(std::uint32_t status, std::string bytes) {
        FakeHttpOutcome outcome;
        outcome.status = status;
        // Pieces smaller than the reader's buffer, as a network hands them over.
        for (std::size_t at = 0; at < bytes.size(); at += 300)
            outcome.pieces.push_back(bytes.substr(at, 300));
        return outcome;
    }

    FakeHttpTransport m_transport;

private:
    std::filesystem::path m_root = unique_temp_path("orlato-download-");
};

}  // namespace orlato::testing_support
