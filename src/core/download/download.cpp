/*
 * Brings one file to its destination by way of a ".part" file beside it. download() picks
 * copy_local or fetch by the address, has verify compare the digest, and only then renames the
 * part into place. The part file is the only state carried from one run to the next: fetch takes
 * its size as the point to resume from, so each failure path must either leave a usable beginning
 * or delete it. The progress callback is also the way to stop, and it is asked between pieces.
 */
#include "core/download/download.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "core/net/https_client.h"
#include "platform/digests.h"
#include "platform/files.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view k_stopped = "the download was stopped";
constexpr std::string_view k_file_scheme = "file:";

std::string file_name(const std::filesystem::path& path) {
    return path_to_utf8(path.filename());
}

// Copies from the beginning each time, unlike fetch, because the part is opened with
// WriteStart::Empty. The size is compared with the listed one before that, so a changed source is
// refused without touching an existing part.
Status copy_local(const ModelFile& file, const std::filesystem::path& part,
                  const DownloadProgress& progress) {
    // What follows "file:" is taken as a UTF-8 path just as it stands, so "file:/data/m.bin" gives
    // "/data/m.bin".
    const std::filesystem::path source =
        path_from_utf8(std::string_view(file.url).substr(k_file_scheme.size()));
    Result<std::unique_ptr<FileReader>> reader = open_file_reader(source);
    if (!reader) return fail(path_to_utf8(source) + " cannot be read: " + reader.error().text);
    if (regular_file_size(source) != file.bytes)
        return fail(file_name(source) + " has changed since it was added; remove it and add it again");
    Result<std::unique_ptr<FileWriter>> writer = open_file_writer(part, WriteStart::Empty);
    if (!writer) return std::unexpected(wrap(writer.error(), "opening the download file"));

    const std::string changed = file_name(source) + " changed while it was copied; try again";
    std::vector<char> buffer(k_copy_piece);
    std::uint64_t copied = 0;
    for (;;) {
        // Asked before each read, so the callback sees 0 first and the full size once more before
        // the read that finds the end.
        if (!progress(copied)) return fail(std::string(k_stopped));
        Result<std::size_t> got = (*reader)->read(buffer);
        if (!got) return std::unexpected(wrap(got.error(), "reading the file"));
        if (*got == 0) break;
        // A file that grows while it is copied would otherwise be read
        // without end.
        if (copied + *got > file.bytes) return fail(changed);
        if (Status written = (*writer)->write(std::string_view(buffer.data(), *got)); !written)
            return std::unexpected(wrap(written.error(), "writing the copy to disk"));
        copied += *got;
    }
    if (Status finished = (*writer)->finish(); !finished)
        return std::unexpected(wrap(finished.error(), "writing the copy to disk"));
    // The loop has already refused a source that grew; this catches one that shrank.
    if (copied != file.bytes) return fail(changed);
    return {};
}

// Continues from the bytes already in the part file if the server agrees, and otherwise starts
// over. Stops and broken connections leave the part as it is for the next run; only a download
// that turns out too large deletes it.
Status fetch(HttpTransport& transport, const ModelFile& file, const std::filesystem::path& part,
             const DownloadProgress& progress) {
    std::uint64_t have = regular_file_size(part).value_or(0);
    // A part larger than the file cannot be its beginning, so it counts as nothing and is
    // overwritten.
    if (have > file.bytes) have = 0;
    if (have == file.bytes && have > 0) {
        // The whole file arrived before (the last stop came after the last
        // piece). Asking for the range after its end would only be refused
        // with 416, every time; the digest check decides instead.
        if (!progress(have)) return fail(std::string(k_stopped));
        return {};
    }

    HttpRequest request;
    request.url = file.url;
    request.connect_timeout = 15s;
    request.answer_timeout = 60s;
    // Byte positions count from 0, so with 1000 bytes in place "bytes=1000-" asks for the first
    // missing byte onwards.
    if (have > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
    Result<HttpResponse> response = send_checked(transport, request);
    if (!response) return std::unexpected(wrap(response.error(), "connecting to the download server"));

    WriteStart start = WriteStart::Empty;
    // A 200 carries the whole file even when a range was asked for; appending it would put a
    // second copy behind the old bytes, so the count and the part both start from zero. A 206 is
    // accepted only if a range was sent.
    if (response->status == 200) {
        have = 0;
    } else if (response->status == 206 && have > 0) {
        start = WriteStart::Append;
    } else {
        return fail("the download server answered HTTP " + std::to_string(response->status) + " for " +
                    file.url);
    }
    // Opened only once the status is accepted, since WriteStart::Empty discards the old part and a
    // refused request should not cost the bytes already there.
    Result<std::unique_ptr<FileWriter>> writer = open_file_writer(part, start);
    if (!writer) return std::unexpected(wrap(writer.error(), "opening the download file"));
    if (!progress(have)) return fail(std::string(k_stopped));

    std::vector<char> buffer(k_download_piece);
    std::uint64_t total = have;
    for (;;) {
        // Read from the answer itself, so that a failure reads "receiving the
        // download failed: " + the reason, without the client's own step.
        std::expected<std::size_t, HttpFailure> got = response->answer->read(buffer);
        if (!got)
            return fail("receiving the download failed: " + http_failure_reason(got.error(), http_stack()));
        if (*got == 0) break;
        if (Status written = (*writer)->write(std::string_view(buffer.data(), *got)); !written)
            return std::unexpected(wrap(written.error(), "writing the download to disk"));
        total += *got;
        if (total > file.bytes) {
            // The writer is destroyed first because Windows may refuse to delete a file that is
            // still open.
            writer->reset();
            (void)remove_file(part);
            return fail("the download is larger than the " + std::to_string(file.bytes) + " bytes expected");
        }
        if (!progress(total)) return fail(std::string(k_stopped));
    }
    if (Status finished = (*writer)->finish(); !finished)
        return std::unexpected(wrap(finished.error(), "writing the download to disk"));
    // Too short is not fatal: the part stays, and the next run asks for the rest from total
    // onwards.
    if (total != file.bytes) {
        return fail("the download ended early, at " + std::to_string(total) + " of " +
                    std::to_string(file.bytes) + " bytes; try again to continue it");
    }
    return {};
}

// Reads the finished part back from disk instead of hashing while receiving, so bytes that an
// earlier run left there are covered too.
Result<std::string> digest_of(const std::filesystem::path& part) {
    Result<std::unique_ptr<FileReader>> reader = open_file_reader(part);
    if (!reader) return std::unexpected(reader.error());
    Result<Sha256> digest = Sha256::start();
    if (!digest) return std::unexpected(digest.error());
    std::vector<char> buffer(k_download_piece);
    for (;;) {
        Result<std::size_t> got = (*reader)->read(buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        digest->update(std::string_view(buffer.data(), *got));
    }
    const Sha256Digest sum = digest->finish();
    return hex_lower(sum);
}

// Without a known digest the size check made earlier is all there is. On a mismatch the part must
// go: it has the full size, so fetch would take it as complete and fail here again at each retry.
Status verify(const ModelFile& file, const std::filesystem::path& part,
              const std::filesystem::path& destination) {
    if (file.sha256.empty()) return {};
    Result<std::string> computed = digest_of(part);
    if (!computed) return std::unexpected(wrap(computed.error(), "reading the download back"));
    // The computed digest is in lower case, while the listed one may use either.
    if (equals_ascii_ci(*computed, file.sha256)) return {};
    (void)remove_file(part);
    return fail(file_name(destination) + " failed its integrity check and was deleted (expected SHA-256 " +
                file.sha256 + ", got " + *computed + ")");
}

}  // namespace

// Appends to the whole name rather than replacing the extension: "model.bin" becomes
// "model.bin.part".
std::filesystem::path part_path(const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    part += ".part";
    return part;
}

Status download(HttpTransport& transport, const ModelFile& file, const std::filesystem::path& destination,
                const DownloadProgress& progress) {
    // The part file lies in the same folder as the destination, so the folder must exist before
    // either way of fetching starts.
    if (Status made = create_folders(destination.parent_path()); !made)
        return std::unexpected(wrap(made.error(), "creating the download folder"));
    const std::filesystem::path part = part_path(destination);
    const bool local = std::string_view(file.url).starts_with(k_file_scheme);
    if (Status got = local ? copy_local(file, part, progress) : fetch(transport, file, part, progress); !got)
        return got;
    if (Status checked = verify(file, part, destination); !checked) return checked;
    // The rename replaces an existing file in one step on both systems, so an
    // installed file stays whole until the verified one takes its place.
    if (Status moved = rename_path(part, destination); !moved)
        return std::unexpected(wrap(moved.error(), "moving the download into place"));
    return {};
}

}  // namespace orlato
