// SHA-256 throughput of the digest the downloads use, over a 200 MB buffer
// in memory and over the same bytes read from a file in 1 MiB pieces (the
// way a finished download is checked), beside sha256sum reading that file in
// the same run. Goal: the file path no slower than sha256sum, whose figure
// includes starting its process.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "platform/digests.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main() {
    using namespace orlato;
    constexpr std::size_t k_size = 200u * 1000u * 1000u;
    constexpr double k_megabytes = static_cast<double>(k_size) / 1e6;
    std::string buffer(k_size, '\0');
    std::uint32_t state = 12345;
    for (char& c : buffer) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    auto path = std::filesystem::temp_directory_path() / "orlato-digests-bench.bin";
    std::ofstream(path, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(buffer.size()));

    auto begin = std::chrono::steady_clock::now();
    const std::string whole = hex_lower(sha256(buffer));
    const double in_memory = seconds_since(begin);

    begin = std::chrono::steady_clock::now();
    auto stream = Sha256::start();
    if (!stream) {
        std::fprintf(stderr, "%s\n", stream.error().text.c_str());
        return 1;
    }
    std::ifstream file(path, std::ios::binary);
    std::string piece(1 << 20, '\0');
    while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0) {
        stream->update(std::string_view(piece.data(), static_cast<std::size_t>(file.gcount())));
    }
    const std::string streamed = hex_lower(stream->finish());
    const double from_file = seconds_since(begin);

    begin = std::chrono::steady_clock::now();
    std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[128] = {};
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) return 1;
    pclose(pipe);
    const double tool = seconds_since(begin);
    std::filesystem::remove(path);

    const std::string tool_digest(line, 64);
    std::printf("sha256 in memory     (200 MB): %7.1f MB/s  %s\n", k_megabytes / in_memory, whole.c_str());
    std::printf("sha256 from the file (200 MB): %7.1f MB/s  %s\n", k_megabytes / from_file, streamed.c_str());
    std::printf("sha256sum            (200 MB): %7.1f MB/s  %s\n", k_megabytes / tool, tool_digest.c_str());
    if (whole != tool_digest || streamed != tool_digest) {
        std::fprintf(stderr, "the digests differ\n");
        return 1;
    }
    return 0;
}
