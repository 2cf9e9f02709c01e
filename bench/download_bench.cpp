// Downloads from the loopback HTTPS server of the tests
// (tests/programs/https_server) on Linux, printed side by side:
// - 200 MB through our client (libcurl under core/net and core/download, in
//   pieces of 64 KiB) against `curl -o` of the same address, and the ratio;
// - SHA-256 of the downloaded file as the downloader verifies it (pieces of
//   64 KiB read back from disk), beside sha256sum;
// - a download cut at 150 MB and its next try: the bytes the server sent
//   for the second request.
// Usage: orlato_bench_download [megabytes] (default 200). Needs python3,
// openssl and curl on the PATH. Figures only; nothing is judged.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "core/download/download.h"
#include "core/net/https_client.h"
#include "platform/digests.h"
#include "platform/files.h"
#include "support/https_test_server.h"

namespace {

using namespace orlato;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes_per_second(std::uint64_t bytes, double seconds) {
    return bytes / 1e6 / seconds;
}

std::uint64_t served(HttpTransport& transport, int port) {
    HttpRequest request;
    request.url = "https://localhost:" + std::to_string(port) + "/downloads/served";
    request.connect_timeout = 5s;
    request.answer_timeout = 5s;
    auto response = send_checked(transport, request);
    if (!response) return 0;
    auto body = read_body(*response, 64, 5s);
    return body ? parse_decimal(*body).value_or(0) : 0;
}

// The best of three runs of a shell command, in seconds; negative on failure.
double best_of_three(const std::string& command) {
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const Clock::time_point start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        const double took = seconds_since(start);
        if (best < 0 || took < best) best = took;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const std::uint64_t size = megabytes * 1'000'000;
    testing_support::HttpsTestServer server;
    if (!server.started()) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }
    std::unique_ptr<HttpTransport> transport = server.trusting_transport();
    const fs::path folder = server.folder();
    const std::string base = "https://localhost:" + std::to_string(server.https_port());
    const std::string address = base + "/downloads/file/" + std::to_string(size);

    // Ours: the size is checked, the digest left for the next figure.
    const fs::path ours = folder / "ours.bin";
    double ours_best = -1;
    for (int run = 0; run < 3; ++run) {
        (void)remove_file(ours);
        const Clock::time_point start = Clock::now();
        Status done = download(*transport, ModelFile{"ours.bin", address, "", size}, ours,
                               [](std::uint64_t) { return true; });
        const double took = seconds_since(start);
        if (!done) {
            std::fprintf(stderr, "download failed: %s\n", done.error().text.c_str());
            return 1;
        }
        if (ours_best < 0 || took < ours_best) ours_best = took;
    }
    const double curl_best = best_of_three("curl -s --cacert " + (folder / "ca.pem").string() + " -o " +
                                           (folder / "curl.bin").string() + " " + address);
    std::printf("download of %llu MB, best of 3\n", static_cast<unsigned long long>(megabytes));
    std::printf("  orlato      %8.1f MB/s\n", megabytes_per_second(size, ours_best));
    if (curl_best > 0) {
        std::printf("  curl -o     %8.1f MB/s\n", megabytes_per_second(size, curl_best));
        std::printf("  ratio       %8.2f (orlato / curl; goal: at least 0.90)\n", curl_best / ours_best);
    }

    // Verification as the downloader reads the file back.
    double digest_best = -1;
    std::string digest;
    for (int run = 0; run < 3; ++run) {
        const Clock::time_point start = Clock::now();
        auto reader = open_file_reader(ours);
        auto sum = Sha256::start();
        if (!reader || !sum) return 1;
        std::string buffer(k_download_piece, '\0');
        for (;;) {
            auto got = (*reader)->read(buffer);
            if (!got || *got == 0) break;
            sum->update(std::string_view(buffer.data(), *got));
        }
        digest = hex_lower(sum->finish());
        const double took = seconds_since(start);
        if (digest_best < 0 || took < digest_best) digest_best = took;
    }
    const double sha256sum_best = best_of_three("sha256sum " + ours.string() + " >/dev/null");
    std::printf("SHA-256 of the downloaded file (file in the page cache), best of 3\n");
    std::printf("  orlato      %8.1f MB/s\n", megabytes_per_second(size, digest_best));
    if (sha256sum_best > 0)
        std::printf("  sha256sum   %8.1f MB/s\n", megabytes_per_second(size, sha256sum_best));

    // A cut at three quarters, then the try that continues it.
    const std::uint64_t cut_at = size / 4 * 3;
    const fs::path resumed = folder / "resumed.bin";
    const ModelFile cut_file{"resumed.bin",
                             base + "/downloads/cut/" + std::to_string(size) + "/" + std::to_string(cut_at),
                             digest, size};
    Status first = download(*transport, cut_file, resumed, [](std::uint64_t) { return true; });
    const std::uint64_t before = served(*transport, server.https_port());
    const Clock::time_point start = Clock::now();
    Status second = download(*transport, cut_file, resumed, [](std::uint64_t) { return true; });
    const double took = seconds_since(start);
    const std::uint64_t after = served(*transport, server.https_port());
    std::printf("resume after a cut at %llu MB\n", static_cast<unsigned long long>(cut_at / 1'000'000));
    std::printf("  first try   %s\n", first ? "completed (no cut?)" : first.error().text.c_str());
    std::printf("  second try  %s in %.2f s, verified\n", second ? "completed" : second.error().text.c_str(),
                took);
    std::printf("  served      %llu bytes for the second request (missing: %llu)\n",
                static_cast<unsigned long long>(after - before),
                static_cast<unsigned long long>(size - cut_at));
    return second ? 0 : 1;
}
