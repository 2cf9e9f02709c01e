// The update manifest as the product site (or whoever stands in for it)
// sends it: any bytes up to the size the check reads. Every failure is an
// install error about the manifest; an accepted entry has a version of three
// numbers, a download on the site and a digest of 64 hexadecimal digits, and
// its signature is read in one spelling only.

#include <algorithm>
#include <cctype>

#include "base/base64.h"
#include "base/text.h"
#include "core/update/update_manifest.h"
#include "fuzz_support.h"

using namespace orlato;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > k_update_manifest_limit) return 0;
    constexpr std::string_view site = "https://orlato.app";
    Result<UpdateRelease> read = read_update_manifest(fuzz::as_text(data, size), site);
    if (!read) {
        fuzz::require(read.error().kind == ErrorKind::Install, "a failure is an install error");
        fuzz::require(read.error().text.starts_with("the update manifest "), "a failure names the manifest",
                      "", read.error().text);
        return 0;
    }
    fuzz::require(parse_program_version(read->version).has_value(), "the version is three numbers");
    fuzz::require(read->url.starts_with("https://orlato.app/"), "the download lies on the site", "",
                  read->url);
    fuzz::require(read->sha256.size() == 64 &&
                      std::all_of(read->sha256.begin(), read->sha256.end(),
                                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }),
                  "the digest is 64 hexadecimal digits", "", read->sha256);
    const std::string message = release_signed_message(*read);
    fuzz::require(message.starts_with("OrlatoSetup\n") && message.ends_with("\n"),
                  "the signed message has its lines");
    if (const auto signature = base64_decode(read->signature))
        fuzz::require(base64_encode(*signature) == read->signature, "a signature has one spelling");
    return 0;
}
