/*
 * Reads the hub's JSON listing into a commit and its files, then picks the files a link leads to.
 * parse_hub_listing refuses the whole answer when its outer shape is wrong, but leaves out a
 * single sibling it cannot use. hub_candidates works on that result and depends on its checks: the
 * commit and the file names go into download addresses, so they have to be vetted while parsing.
 * When nothing fits, it looks through the same listing again to tell the user why.
 */
#include "core/models/hub/hub_listing.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/text.h"

namespace orlato {
namespace {

using nlohmann::json;

// Far deeper than any listing; deeper values are dropped while parsing, so
// that a hostile answer cannot make us build a tower of nested values.
constexpr int k_deepest = 16;

// Files of a training run or of other tools that end in ".bin" too.
constexpr std::array<std::string_view, 6> k_not_models = {"pytorch_model", "training_args", "optimizer",
                                                          "scheduler",     "rng_state",     "adapter_model"};

// Smaller than the smallest Whisper model (tiny, 77 MB quantized to 31 MB);
// smaller ".bin" files are vocabularies and configurations.
constexpr std::uint64_t k_smallest_model = 1'000'000;

// The length is compared first, so a digest that is cut short or too long fails without a look at
// its characters. Callers pass 40 for a commit and 64 for a SHA-256 digest.
bool is_hex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// The JSON library stores a parsed integer of zero or more as unsigned, and one too big for 64
// bits as a floating-point number. Fractions, negative numbers, strings and such oversized values
// therefore all give nothing instead of a wrapped or rounded size.
std::optional<std::uint64_t> size_of(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// hub_file_url leaves "/" and "." unescaped in a file's path, so a name such as "a/../b.bin" would
// go into the address as it is and lead elsewhere. Checking the parts between slashes, not the
// whole text, still lets "v1..2.bin" through.
bool is_plain_path(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f' || c == '\\') return false;
    }
    for (std::string_view part : split(name, '/')) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// Gives nothing for a sibling without a usable name or size, and the caller then skips it. A
// missing or malformed digest is no reason to skip: the file is kept with sha256 unset.
std::optional<HubSibling> read_sibling(const json& sibling) {
    if (!sibling.is_object()) return std::nullopt;
    const auto name = sibling.find("rfilename");
    if (name == sibling.end() || !name->is_string()) return std::nullopt;
    HubSibling file;
    file.name = name->get<std::string>();
    if (!is_plain_path(file.name)) return std::nullopt;
    const auto lfs = sibling.find("lfs");
    const bool has_lfs = lfs != sibling.end() && lfs->is_object();
    std::optional<std::uint64_t> bytes;
    // The size in the "lfs" object comes first; the sibling's own "size" is asked only if that
    // gives nothing.
    if (has_lfs) {
        if (const auto size = lfs->find("size"); size != lfs->end()) bytes = size_of(*size);
    }
    // Reached without an "lfs" object, and also when its size is absent or not a whole number of
    // zero or more.
    if (!bytes) {
        if (const auto size = sibling.find("size"); size != sibling.end()) bytes = size_of(*size);
    }
    if (!bytes) return std::nullopt;
    file.bytes = *bytes;
    // Lower case gives the digest one spelling, whatever the server sent, so that it can be
    // compared as text.
    if (has_lfs) {
        const auto digest = lfs->find("sha256");
        if (digest != lfs->end() && digest->is_string() &&
            is_hex(digest->get_ref<const std::string&>(), 64)) {
            file.sha256 = ascii_lower(digest->get_ref<const std::string&>());
        }
    }
    return file;
}

// The file name after the last "/", lower case.
std::string base_name(std::string_view name) {
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return ascii_lower(name.substr(name.rfind('/') + 1));
}

// Judges by name and size alone, as the listing holds nothing of the contents.
// "pytorch_model-00001-of-00002.bin" is refused for its beginning however large it is, while
// "ggml-small.bin" passes above 1,000,000 bytes; a file of exactly that size does not.
bool is_model_file(const HubSibling& sibling) {
    const std::string name = base_name(sibling.name);
    if (!name.ends_with(".bin") || sibling.bytes <= k_smallest_model) return false;
    // The stem is a view into the local name, less the four characters of ".bin", and must not
    // outlive it.
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
    return std::none_of(k_not_models.begin(), k_not_models.end(),
                        [stem](std::string_view prefix) { return stem.starts_with(prefix); });
}

// The address takes listing.sha and not link.revision: a branch can move between the listing and
// the download, and the size and digest would then belong to another file. The header stays unset,
// because the listing does not carry it.
Candidate candidate(const HubSibling& sibling, const HubListing& listing, const HubLink& link,
                    const HubSite& site) {
    Candidate found;
    found.file = sibling.name;
    found.url = hub_file_url(site, link.repository, listing.sha, sibling.name);
    found.sha256 = sibling.sha256;
    found.repository = link.repository;
    found.bytes = sibling.bytes;
    return found;
}

std::unexpected<Error> unreadable() {
    return fail("Hugging Face sent an answer Orlato cannot read", ErrorKind::Install);
}

}  // namespace

// The tests for a missing key come before the uses of its iterator in the same condition, and have
// to stay in that order.
Result<HubListing> parse_hub_listing(std::string_view body) {
    json answer;
    try {
        answer = json::parse(body, [](int depth, json::parse_event_t, json&) { return depth <= k_deepest; });
    } catch (const json::exception&) {
        return unreadable();
    }
    if (!answer.is_object()) return unreadable();
    const auto sha = answer.find("sha");
    const auto siblings = answer.find("siblings");
    if (sha == answer.end() || !sha->is_string() || !is_hex(sha->get_ref<const std::string&>(), 40) ||
        siblings == answer.end() || !siblings->is_array()) {
        return unreadable();
    }
    HubListing listing;
    listing.sha = sha->get<std::string>();
    for (const json& sibling : *siblings) {
        if (std::optional<HubSibling> file = read_sibling(sibling))
            listing.siblings.push_back(std::move(*file));
    }
    return listing;
}

// A file named by the link is matched exactly, case included, and skips is_model_file, so a small
// or oddly named file can still be chosen by hand.
Result<std::vector<Candidate>> hub_candidates(const HubListing& listing, const HubLink& link,
                                              const HubSite& site) {
    if (link.file) {
        for (const HubSibling& sibling : listing.siblings) {
            if (sibling.name == *link.file)
                return std::vector<Candidate>{candidate(sibling, listing, link, site)};
        }
        return fail(link.repository + " has no file " + *link.file + ".", ErrorKind::Install);
    }
    // Pointers into the listing are sorted instead of copies; they hold because the listing does
    // not change during the call. Names compare byte by byte, so "Z.bin" comes before "a.bin".
    std::vector<const HubSibling*> models;
    for (const HubSibling& sibling : listing.siblings) {
        if (is_model_file(sibling)) models.push_back(&sibling);
    }
    std::sort(models.begin(), models.end(),
              [](const HubSibling* a, const HubSibling* b) { return a->name < b->name; });
    std::vector<Candidate> candidates;
    for (const HubSibling* sibling : models) candidates.push_back(candidate(*sibling, listing, link, site));
    if (!candidates.empty()) return candidates;

    // From here on there is no candidate, and the endings found only decide which message explains
    // it.
    auto any_ends_with = [&listing](std::initializer_list<std::string_view> endings) {
        return std::any_of(
            listing.siblings.begin(), listing.siblings.end(), [endings](const HubSibling& sibling) {
                const std::string name = base_name(sibling.name);
                return std::any_of(endings.begin(), endings.end(),
                                   [&name](std::string_view ending) { return name.ends_with(ending); });
            });
    };
    if (any_ends_with({".gguf"})) {
        return fail("This model is in GGUF format. Orlato runs Whisper models in ggml (.bin).",
                    ErrorKind::Install);
    }
    // A ".bin" here is one that is_model_file refused. GGUF is asked about first, so a repository
    // with both ".gguf" and ".safetensors" files gets the GGUF message.
    if (any_ends_with({".safetensors", ".bin", ".pt"})) {
        return fail("This model is not converted to ggml. Look for a version with a .bin file.",
                    ErrorKind::Install);
    }
    return fail("This repository has no Whisper model in ggml format (.bin).", ErrorKind::Install);
}

}  // namespace orlato
