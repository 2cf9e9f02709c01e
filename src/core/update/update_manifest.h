#pragma once
// The update manifest: the small JSON document on the product site that
// names the newest version of the program, its release notes, where its
// program file lies, and that file's digest, size and signature. Reading it
// checks every field; the version rules say which release is newer.
//
// Pure functions over text the site sent; any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orlato {

// The largest manifest read; anything longer is refused while reading it.
inline constexpr std::size_t k_update_manifest_limit = 65536;

// One manifest entry that passed every check.
struct UpdateRelease {
    std::string version;  // exactly as in the manifest
    std::vector<std::string> notes;
    std::string url;
    std::string sha256;  // 64 hexadecimal digits in either case, as in the manifest
    std::uint64_t bytes = 0;
    std::string signature;  // standard Base64 of the Ed25519 signature; empty when missing
    bool operator==(const UpdateRelease&) const = default;
};

// Three numbers, compared in order.
struct ProgramVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const ProgramVersion&) const = default;
};

// A version text trimmed of white space, without its leading "v"s, as three
// dot-separated unsigned 32-bit decimal numbers, each with an optional "+".
// Nothing for anything else ("1.2", "1.2.3.4", "1..3", "1.-2.3", "1.+.3").
std::optional<ProgramVersion> parse_program_version(std::string_view text);

// The manifest's entry, checked in this order: JSON, the fields "version",
// "notes", "url", "sha256", "bytes", "signature", then the version's form,
// the address (it must lie on `site`, given as "https://" and a host name)
// and the digest's form. Errors are of the Install kind and read "the
// update manifest " + what is wrong ("has no \"url\"", "has a malformed
// checksum"). The signature is not checked here.
Result<UpdateRelease> read_update_manifest(std::string_view body, std::string_view site);

// The text the publisher signs: "OrlatoSetup", the version as in the
// manifest, the digest in lower case and the size in decimal, each line
// ended by a line feed.
std::string release_signed_message(const UpdateRelease& release);

}  // namespace orlato
