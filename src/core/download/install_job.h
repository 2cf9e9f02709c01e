#pragma once
// Installing a model: its engine (on Windows an archive unpacked with the
// system's tar.exe, on Linux a program the user installs), its projector and
// its model file, with progress counted into the install table. The job
// runs on the calling thread; installs.h runs it in the background.
//
// Any worker thread may call these; they block for as long as the downloads
// take. The services are only read.

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/error.h"
#include "core/download/download.h"
#include "core/models/catalog.h"
#include "core/run_and_capture.h"
#include "platform/environment.h"
#include "platform/http_transport.h"

namespace orlato {

class InstallTable;

// Runs a program to its end: run_and_capture in the program, a script in tests.
using ProgramRunner = std::function<Result<CapturedOutput>(const ChildSpec& spec)>;

struct InstallServices {
    HttpTransport* transport = nullptr;
    CatalogPlaces places;
    ProgramRunner run_program;
    const Environment* environment = nullptr;  // SystemRoot, for tar.exe
    // Where each engine build is fetched from, with its digest and size;
    // empty: the built-in data. Tests point it at a server of their own.
    std::function<EngineBuild(BuildId)> build_data;

    EngineBuild build(BuildId id) const { return build_data ? build_data(id) : engine_build_data(id); }
};

// The transport, places, launcher and environment of this process.
InstallServices system_install_services();

// How long tar.exe may take to unpack an engine before it is ended; the
// largest archive holds about 700 MB.
inline constexpr std::chrono::minutes k_unpack_limit{10};

// The bytes still to fetch: the model file and the projector unless each is
// present with its exact size, plus the chosen engine build's bytes when no
// engine program is found and the system has engine archives (Windows).
// 0 for online entries.
std::uint64_t missing_bytes(const InstallServices& services, const CatalogModel& entry, bool use_gpu);

// The bytes of the engine build to download: its archive's size when no
// engine program is found and the system has engine archives (Windows).
std::uint64_t engine_missing_bytes(const InstallServices& services, EngineKind kind, bool use_gpu);

// Makes sure the engine's program is there. Windows: downloads the build's
// archive, unpacks it beside its folder and puts it in the folder's place.
// Linux: succeeds when the program is found, and otherwise says what to
// install and where Orlato looks for it.
Status install_engine(const InstallServices& services, EngineKind kind, bool use_gpu,
                      const DownloadProgress& progress);

// The whole installation of one entry under its id in the table, which must
// already be running (InstallTable::begin). Stops at the first failure; the
// result is left for the caller to record.
Status run_install_job(const InstallServices& services, InstallTable& table, const CatalogModel& entry,
                       bool use_gpu);

}  // namespace orlato
