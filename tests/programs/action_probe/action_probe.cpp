// A stand-in for a user's action program. The first argument says what it
// does:
//   args A B ...      prints each further argument, each followed by a line feed
//   stdin             copies its standard input to its standard output
//   env               prints ORLATO_TEXT, or "<unset>"
//   cwd               prints its working folder
//   sleep SECONDS     sleeps, then prints "slept"
//   fail CODE TEXT    writes a blank line and "  TEXT  " to standard error, exits with CODE
//   flood BYTES       writes BYTES bytes "x" to standard output and 100 KiB to standard error
// Everything it prints is UTF-8, without line-break translation.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

void put(const std::string& text, FILE* stream = stdout) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

#ifdef _WIN32
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}
#endif

int run(const std::vector<std::string>& args) {
    if (args.empty()) return 2;
    const std::string& mode = args[0];
    if (mode == "args") {
        for (std::size_t i = 1; i < args.size(); ++i) put(args[i] + "\n");
    } else if (mode == "stdin") {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, got, stdout);
    } else if (mode == "env") {
#ifdef _WIN32
        const wchar_t* value = _wgetenv(L"ORLATO_TEXT");
        put(value ? utf8(value) : std::string("<unset>"));
#else
        const char* value = std::getenv("ORLATO_TEXT");
        put(value ? value : "<unset>");
#endif
    } else if (mode == "cwd") {
#ifdef _WIN32
        put(utf8(std::filesystem::current_path().wstring()));
#else
        put(std::filesystem::current_path().string());
#endif
    } else if (mode == "sleep" && args.size() > 1) {
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(args[1].c_str())));
        put("slept");
    } else if (mode == "fail" && args.size() > 2) {
        put("\n  " + args[2] + "  \nsecond line\n", stderr);
        std::fflush(stderr);
        return std::atoi(args[1].c_str());
    } else if (mode == "flood" && args.size() > 1) {
        std::string block(64 * 1024, 'x');
        long long left = std::atoll(args[1].c_str());
        while (left > 0) {
            std::size_t piece =
                left < static_cast<long long>(block.size()) ? static_cast<std::size_t>(left) : block.size();
            std::fwrite(block.data(), 1, piece, stdout);
            left -= static_cast<long long>(piece);
        }
        put(std::string(100 * 1024, 'e'), stderr);
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
#endif
