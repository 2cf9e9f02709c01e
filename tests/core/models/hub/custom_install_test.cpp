// Installing an added model: its file is fetched like any other, and then
// its first bytes must still be those of a Whisper ggml model, since the
// file a local path or a hub link names may have changed since it was added.

#include <gtest/gtest.h>

#include "core/download/install_job.h"
#include "core/download/installs.h"
#include "core/models/hub/custom_models.h"
#include "core/settings/settings_test_support.h"
#include "fakes/fake_http_transport.h"
#include "support/whisper_engine_stub.h"
#include "support/whisper_files.h"

namespace orlato {
namespace {

namespace fs = std::filesystem;

TEST(CustomModelInstall, OnlyAWhisperModelStaysInTheModelsFolder) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string failure;  // empty: installed
    };
    const Case cases[] = {
        {"a Whisper model", testing_support::whisper_header_bytes({}) + std::string(100, 'w'), ""},
        {"a GGUF file now", "GGUF" + std::string(200, '\0'),
         "This is a GGUF file. Orlato runs Whisper models in ggml (.bin)."},
        {"a text file now", std::string(200, 't'), "This is not a Whisper model in ggml format (.bin)."},
    };
    test::TempFolder folder;
    FakeHttpTransport unused;  // the files are copied from this PC
    InstallServices services;
    services.transport = &unused;
    services.places.system = current_system();
    services.places.local_folder = folder.path() / "local";
    testing_support::place_whisper_engine_stub(services.places, *services.places.local_folder);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path picked = folder.path() / ("picked-" + std::to_string(number) + ".bin");
        testing_support::write_file(picked, c.bytes);
        CustomModel model;
        model.id = "custom-m" + std::to_string(number);
        model.name = "m";
        model.file = "custom/m" + std::to_string(number) + ".bin";
        model.url = "file:" + picked.string();
        model.bytes = c.bytes.size();
        ++number;
        const CatalogModel entry = custom_catalog_entry(model);
        InstallTable table;
        ASSERT_TRUE(table.begin(entry.id, entry.model.bytes));
        Status installed = run_install_job(services, table, entry, false);
        const fs::path in_place = *model_path(services.places, entry.model.file);
        if (c.failure.empty()) {
            EXPECT_TRUE(installed) << installed.error().text;
            EXPECT_TRUE(is_installed(services.places, entry, false));
        } else {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().text, c.failure);
            EXPECT_FALSE(fs::exists(in_place));
        }
    }
}

}  // namespace
}  // namespace orlato
