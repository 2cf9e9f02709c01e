// models.ini as the program writes it and as a user may leave it after
// editing it by hand.

#include "core/models/hub/models_ini.h"

#include <gtest/gtest.h>

namespace orlato {
namespace {

CustomModel small_en() {
    return CustomModel{"custom-ggml-small-en",
                       "ggml-small-en",
                       "custom/ggml-small-en.bin",
                       "https://huggingface.co/owner/repo/resolve/0123456789abcdef0123456789abcdef01234567/"
                       "ggml-small-en.bin",
                       std::string(64, 'a'),
                       487'601'967,
                       "owner/repo",
                       true,
                       "Whisper small, English only"};
}

CustomModel local_base() {
    return CustomModel{"custom-my-base",
                       "my base",
                       "custom/my-base.bin",
                       "file:/home/me/my base.bin",
                       "",
                       147'951'465,
                       "",
                       false,
                       "Whisper base, 99 languages"};
}

TEST(ModelsIni, IsWrittenToTheByteAndReadsBackTheSame) {
    const std::vector<CustomModel> models = {small_en(), local_base()};
    const std::string text = format_models_ini(models);
    EXPECT_EQ(text,
              "# Speech models added in Orlato settings.\n"
              "\n"
              "[custom-ggml-small-en]\n"
              "name = ggml-small-en\n"
              "file = custom/ggml-small-en.bin\n"
              "url = https://huggingface.co/owner/repo/resolve/0123456789abcdef0123456789abcdef01234567/"
              "ggml-small-en.bin\n"
              "sha256 = " +
                  std::string(64, 'a') +
                  "\n"
                  "bytes = 487601967\n"
                  "from = owner/repo\n"
                  "english_only = true\n"
                  "about = Whisper small, English only\n"
                  "\n"
                  "[custom-my-base]\n"
                  "name = my base\n"
                  "file = custom/my-base.bin\n"
                  "url = file:/home/me/my base.bin\n"
                  "sha256 = \n"
                  "bytes = 147951465\n"
                  "from = \n"
                  "english_only = false\n"
                  "about = Whisper base, 99 languages\n");
    EXPECT_EQ(parse_models_ini(text), models);
    EXPECT_EQ(format_models_ini({}), "# Speech models added in Orlato settings.\n");
}

TEST(ModelsIni, ReadsHandEditedFilesLeniently) {
    const std::string text =
        "name = before any entry\r\n"
        "  [ custom-my-base ]  \r\n"
        "; a comment line without an equals sign\r\n"
        "  name   =   my base  \r\n"
        "file=custom/my-base.bin\r\n"
        "url = file:/home/me/my base.bin\r\n"
        "colour = blue\r\n"
        "bytes = +147951465\r\n"
        "english_only = True\r\n"
        "about = Whisper base, 99 languages\r\n";
    CustomModel expected = local_base();
    EXPECT_EQ(parse_models_ini(text), std::vector<CustomModel>{expected});
}

std::string entry(std::string_view id, std::string_view file = "custom/a.bin",
                  std::string_view url = "https://h/a", std::string_view bytes = "5",
                  std::string_view sha256 = "", std::string_view name = "A") {
    std::string text = "[" + std::string(id) + "]\n";
    if (!name.empty()) text += "name = " + std::string(name) + "\n";
    if (!file.empty()) text += "file = " + std::string(file) + "\n";
    if (!url.empty()) text += "url = " + std::string(url) + "\n";
    if (!bytes.empty()) text += "bytes = " + std::string(bytes) + "\n";
    text += "sha256 = " + std::string(sha256) + "\n";
    return text;
}

TEST(ModelsIni, DropsEntriesThatCannotBeUsedAndSaysWhyKeepingTheRest) {
    struct Case {
        const char* what;
        std::string text;
        std::string_view logged;  // empty: kept
    };
    const Case cases[] = {
        {"a good entry", entry("custom-a"), ""},
        {"an id without the prefix", entry("whisper-base"), "its id does not begin with \"custom-\""},
        {"the prefix alone", entry("custom-"), "its id does not begin with \"custom-\""},
        {"no name", entry("custom-a", "custom/a.bin", "https://h/a", "5", "", ""), "it has no name"},
        {"no file", entry("custom-a", ""), "its file is not inside the folder \"custom\" of the models"},
        {"a file outside the folder", entry("custom-a", "models/a.bin"),
         "its file is not inside the folder \"custom\" of the models"},
        {"a file that climbs out", entry("custom-a", "custom/../../../.ssh/authorized_keys"),
         "its file is not inside the folder \"custom\" of the models"},
        {"a file in a subfolder", entry("custom-a", "custom/x/a.bin"),
         "its file is not inside the folder \"custom\" of the models"},
        {"a Windows separator", entry("custom-a", "custom\\a.bin"),
         "its file is not inside the folder \"custom\" of the models"},
        {"the folder itself", entry("custom-a", "custom/"),
         "its file is not inside the folder \"custom\" of the models"},
        {"the folder as .", entry("custom-a", "custom/."),
         "its file is not inside the folder \"custom\" of the models"},
        {"a plain HTTP address", entry("custom-a", "custom/a.bin", "http://h/a"),
         "its address is neither HTTPS nor a file"},
        {"no address", entry("custom-a", "custom/a.bin", ""), "its address is neither HTTPS nor a file"},
        {"a short digest", entry("custom-a", "custom/a.bin", "https://h/a", "5", "abc"),
         "its SHA-256 digest is not 64 characters"},
        {"a 64-character digest", entry("custom-a", "custom/a.bin", "https://h/a", "5", std::string(64, 'F')),
         ""},
        {"no size", entry("custom-a", "custom/a.bin", "https://h/a", ""), "it has no size"},
        {"a size of 0", entry("custom-a", "custom/a.bin", "https://h/a", "0"), "it has no size"},
        {"a size that is not a number", entry("custom-a", "custom/a.bin", "https://h/a", "5 MB"),
         "it has no size"},
        {"a negative size", entry("custom-a", "custom/a.bin", "https://h/a", "-5"), "it has no size"},
        {"a local file", entry("custom-a", "custom/a.bin", "file:C:\\Users\\me\\a.bin"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Between two good entries, which must survive whatever the middle one holds.
        const std::string text = entry("custom-first") + c.text + entry("custom-last");
        std::vector<std::string> lines;
        std::vector<CustomModel> models =
            parse_models_ini(text, [&lines](std::string_view line) { lines.emplace_back(line); });
        std::vector<std::string> ids;
        for (const CustomModel& model : models) ids.push_back(model.id);
        if (c.logged.empty()) {
            EXPECT_EQ(ids.size(), 3u);
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(ids, (std::vector<std::string>{"custom-first", "custom-last"}));
            const std::size_t bracket = c.text.find(']');
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "models.ini: leaving out the entry " + c.text.substr(0, bracket + 1) + ": " +
                                    std::string(c.logged));
        }
    }
}

TEST(ModelsIni, KeepsTheFirstOfEntriesWithTheSameId) {
    std::vector<std::string> lines;
    const std::vector<CustomModel> models =
        parse_models_ini(entry("custom-a", "custom/one.bin") + entry("custom-A", "custom/two.bin"),
                         [&lines](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].file, "custom/one.bin");
    EXPECT_EQ(lines, std::vector<std::string>{
                         "models.ini: leaving out the entry [custom-A]: an entry above has the same id"});
}

}  // namespace
}  // namespace orlato
