#pragma once
// Fetching one file to its place: from an HTTPS address, resuming a broken
// download from its ".part" file with a "Range" request, or by copying a
// file of this PC named by a "file:" address. The bytes go to the
// destination + ".part" first; only a file of the expected size whose
// SHA-256 digest matches (when one is known) is moved into place, so an
// installed file is never replaced by a broken one.
//
// download() blocks its thread, which must be a worker (an install thread or
// a tool's main thread); it keeps no state, so downloads may run at once as
// long as they have different destinations.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "core/models/catalog.h"
#include "platform/http_transport.h"

namespace orlato {

// Called with the bytes of the current file that are in place; returning
// false asks the download to stop ("the download was stopped"), which keeps
// the ".part" file of a network download for a later resume.
using DownloadProgress = std::function<bool(std::uint64_t in_place)>;

// The size of the pieces a download is read and written in.
inline constexpr std::size_t k_download_piece = 65536;
// Local copies move in larger pieces: the disk, not a network, sets the pace.
inline constexpr std::size_t k_copy_piece = 1048576;

// The file's url, sha256 and bytes say what to fetch; its name is not used.
Status download(HttpTransport& transport, const ModelFile& file, const std::filesystem::path& destination,
                const DownloadProgress& progress);

// The ".part" file beside a destination.
std::filesystem::path part_path(const std::filesystem::path& destination);

}  // namespace orlato
