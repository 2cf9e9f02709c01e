#pragma once
// A stand-in whisper-server where the catalog finds the engine, for tests of
// installing and listing models that never start it: on Linux a script on
// the places' search path, on Windows a file in the CPU build's folder.

#include <filesystem>
#include <fstream>

#include "core/models/catalog.h"

namespace orlato::testing_support {

// `root` is the places' local folder.
inline void place_whisper_engine_stub(CatalogPlaces& places, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    if (places.system == HostSystem::Linux) {
        fs::create_directories(root / "bin");
        std::ofstream(root / "bin" / "whisper-server") << "#!/bin/sh\n";
        fs::permissions(root / "bin" / "whisper-server", fs::perms::owner_all);
        places.search_path = {root / "bin"};
    } else {
        fs::create_directories(root / "engines" / "whisper-bin-x64");
        std::ofstream(root / "engines" / "whisper-bin-x64" / "whisper-server.exe") << "program";
    }
}

}  // namespace orlato::testing_support
