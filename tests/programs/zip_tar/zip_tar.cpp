// A stand-in for Windows' tar.exe in the engine installation tests under
// Wine, which has none: "tar -xf ARCHIVE -C FOLDER" for zip archives whose
// entries are stored without compression, as the tests write them. Entries
// are read from their local headers in order; a name that would leave the
// folder, a compressed entry or a damaged archive ends it with an error
// worded like bsdtar's, on the standard error stream, and exit code 1.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t read32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "tar.exe: %s\n", why.c_str());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5 || std::wstring(argv[1]) != L"-xf" || std::wstring(argv[3]) != L"-C")
        return refuse("usage: tar -xf ARCHIVE -C FOLDER");
    const std::filesystem::path archive = argv[2];
    const std::filesystem::path folder = argv[4];
    std::ifstream in(archive, std::ios::binary);
    if (!in) return refuse("Error opening archive: Failed to open '" + archive.string() + "'");
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::size_t at = 0;
    while (at + 30 <= bytes.size() && read32(bytes, at) == 0x04034b50) {
        const std::uint16_t method = read16(bytes, at + 8);
        const std::uint32_t size = read32(bytes, at + 18);
        const std::uint16_t name_length = read16(bytes, at + 26);
        const std::uint16_t extra_length = read16(bytes, at + 28);
        const std::size_t data = at + 30 + name_length + extra_length;
        if (data + size > bytes.size()) return refuse("Truncated input file (needed more bytes)");
        if (method != 0) return refuse("Unsupported ZIP compression method");
        const std::string name = bytes.substr(at + 30, name_length);
        const std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
        if (relative.is_absolute() || relative.has_root_name() || name.find("..") != std::string::npos)
            return refuse("Path contains '..'");
        const std::filesystem::path target = folder / relative;
        std::error_code error;
        if (!name.empty() && name.back() == '/') {
            std::filesystem::create_directories(target, error);
        } else {
            std::filesystem::create_directories(target.parent_path(), error);
            std::ofstream out(target, std::ios::binary);
            out.write(bytes.data() + data, size);
            if (!out) return refuse("Can't create '" + name + "'");
        }
        at = data + size;
    }
    if (at == 0) return refuse("Error opening archive: Unrecognized archive format");
    return 0;
}
