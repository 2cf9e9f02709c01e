#include "core/update/update_manifest.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace orlato {
namespace {

using nlohmann::json;

constexpr std::size_t k_digest_digits = 64;

std::unexpected<Error> manifest_error(std::string_view what) {
    return fail("the update manifest " + std::string(what), ErrorKind::Install);
}

std::unexpected<Error> missing(std::string_view key) {
    return manifest_error("has no \"" + std::string(key) + "\"");
}

std::optional<std::uint32_t> version_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    const auto number = parse_decimal(part);
    if (!number || *number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

const std::string* string_field(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

Result<UpdateRelease> read_fields(const json& manifest) {
    // JSON that is not an object has none of the fields.
    if (!manifest.is_object()) return missing("version");
    UpdateRelease release;
    const std::string* version = string_field(manifest, "version");
    if (!version) return missing("version");
    release.version = *version;
    // Notes are only shown; one that is not a string is left out rather
    // than turning the whole release away.
    if (const auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_array()) {
        for (const json& note : *notes)
            if (note.is_string()) release.notes.push_back(note.get_ref<const std::string&>());
    }
    const std::string* url = string_field(manifest, "url");
    if (!url) return missing("url");
    release.url = *url;
    const std::string* sha256 = string_field(manifest, "sha256");
    if (!sha256) return missing("sha256");
    release.sha256 = *sha256;
    const auto bytes = manifest.find("bytes");
    if (bytes == manifest.end() || !bytes->is_number_unsigned()) return missing("bytes");
    release.bytes = bytes->get<std::uint64_t>();
    if (const std::string* signature = string_field(manifest, "signature")) release.signature = *signature;
    return release;
}

}  // namespace

std::optional<ProgramVersion> parse_program_version(std::string_view text) {
    text = trim_ascii(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    const std::vector<std::string_view> parts = split(text, '.');
    if (parts.size() != 3) return std::nullopt;
    const auto major = version_part(parts[0]);
    const auto minor = version_part(parts[1]);
    const auto patch = version_part(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return ProgramVersion{*major, *minor, *patch};
}

Result<UpdateRelease> read_update_manifest(std::string_view body, std::string_view site) {
    Result<UpdateRelease> read = manifest_error("is not valid JSON");
    try {
        // Without exceptions the parser marks bad input as discarded; the
        // accessors below check every type first, so nothing else throws
        // but the library's own failures, such as running out of memory.
        const json manifest = json::parse(body, nullptr, false);
        if (manifest.is_discarded()) return manifest_error("is not valid JSON");
        read = read_fields(manifest);
    } catch (const std::exception&) {
        return manifest_error("is not valid JSON");
    }
    if (!read) return read;

    if (!parse_program_version(read->version))
        return manifest_error("names a version that is not three numbers");
    // The host name ends at the "/", so the file cannot lie on a host whose
    // name only begins like the site's.
    if (!read->url.starts_with(std::string(site) + "/"))
        return manifest_error("points to a download that is not on the Orlato site");
    const std::string& digest = read->sha256;
    if (digest.size() != k_digest_digits || !std::all_of(digest.begin(), digest.end(), is_hex_digit))
        return manifest_error("has a malformed checksum");
    return read;
}

std::string release_signed_message(const UpdateRelease& release) {
    return "OrlatoSetup\n" + release.version + "\n" + ascii_lower(release.sha256) + "\n" +
           std::to_string(release.bytes) + "\n";
}

}  // namespace orlato
