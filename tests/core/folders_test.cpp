#include "core/folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orlato {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;
MapEnvironment env(Variables values) {
    return MapEnvironment(std::move(values));
}

TEST(InstanceName, AcceptsOnlyShortNamesOfLettersDigitsAndHyphens) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> expected;
    } const cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"test-1", "test-1"},
        {"  test-1 \t\n", "test-1"},
        {"A", "A"},
        {"-", "-"},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::nullopt},
        {" " + std::string(32, 'b') + " ", std::string(32, 'b')},
        {"test_1", std::nullopt},
        {"test 1", std::nullopt},
        {"test.1", std::nullopt},
        {"t\xC3\xA9st", std::nullopt},
        // White space in the Unicode sense is trimmed too (here U+00A0 and U+3000).
        {"\xC2\xA0x\xE3\x80\x80", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_instance_name(c.value), c.expected) << c.value.value_or("(unset)");
}

TEST(QualifiedName, AppendsTheInstanceName) {
    EXPECT_EQ(qualified_name("Orlato host", std::nullopt), "Orlato host");
    EXPECT_EQ(qualified_name("Local\\OrlatoSingleInstance", "test-1"), "Local\\OrlatoSingleInstance-test-1");
}

TEST(WindowsFolders, ComeFromAppDataAndLocalAppData) {
    MapEnvironment ann = env({{"APPDATA", "C:\\Users\\Ann\\AppData\\Roaming"},
                              {"LOCALAPPDATA", "C:\\Users\\Ann\\AppData\\Local"}});
    Folders expected{
        "C:\\Users\\Ann\\AppData\\Roaming\\Orlato",
        "C:\\Users\\Ann\\AppData\\Local\\Orlato",
        "C:\\Users\\Ann\\AppData\\Local\\Programs\\Orlato\\orlato.exe",
        "C:\\Users\\Ann\\AppData\\Local\\Programs\\HAMBRA\\hambra.exe",
    };
    EXPECT_EQ(windows_folders(ann, std::nullopt), expected);

    // A separate copy gets its own data folders; the install and hub paths
    // are the same for every copy.
    expected.data = "C:\\Users\\Ann\\AppData\\Roaming\\Orlato-test-1";
    expected.local = "C:\\Users\\Ann\\AppData\\Local\\Orlato-test-1";
    EXPECT_EQ(windows_folders(ann, "test-1"), expected);
}

TEST(WindowsFolders, MissingOrEmptyVariablesGiveNothing) {
    EXPECT_EQ(windows_folders(MapEnvironment(), std::nullopt), Folders{});
    EXPECT_EQ(windows_folders(env({{"APPDATA", ""}, {"LOCALAPPDATA", ""}}), std::nullopt), Folders{});

    Folders only_roaming = windows_folders(env({{"APPDATA", "D:\\"}}), std::nullopt);
    EXPECT_EQ(only_roaming, (Folders{"D:\\Orlato", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(LinuxFolders, FollowTheXdgBaseDirectories) {
    struct Case {
        const char* name;
        MapEnvironment variables;
        std::optional<std::string> instance;
        Folders expected;
    } const cases[] = {
        {"home only",
         env({{"HOME", "/home/ann"}}),
         std::nullopt,
         {"/home/ann/.config/Orlato", "/home/ann/.local/share/Orlato", "/home/ann/.local/lib/orlato/orlato",
          "/home/ann/.local/lib/hambra/hambra"}},
        {"separate copy",
         env({{"HOME", "/home/ann"}}),
         "test-1",
         {"/home/ann/.config/Orlato-test-1", "/home/ann/.local/share/Orlato-test-1",
          "/home/ann/.local/lib/orlato/orlato", "/home/ann/.local/lib/hambra/hambra"}},
        {"xdg set",
         env({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data/"}}),
         std::nullopt,
         {"/cfg/Orlato", "/data/Orlato", "/home/ann/.local/lib/orlato/orlato",
          "/home/ann/.local/lib/hambra/hambra"}},
        {"empty and relative xdg values are ignored",
         env({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "data"}}),
         std::nullopt,
         {"/home/ann/.config/Orlato", "/home/ann/.local/share/Orlato", "/home/ann/.local/lib/orlato/orlato",
          "/home/ann/.local/lib/hambra/hambra"}},
        {"xdg without home",
         env({{"XDG_CONFIG_HOME", "/cfg"}}),
         std::nullopt,
         {"/cfg/Orlato", std::nullopt, std::nullopt, std::nullopt}},
        {"nothing", MapEnvironment(), std::nullopt, Folders{}},
        {"empty or relative home", env({{"HOME", "ann"}}), std::nullopt, Folders{}},
    };
    for (const auto& c : cases) EXPECT_EQ(linux_folders(c.variables, c.instance), c.expected) << c.name;
    EXPECT_EQ(linux_folders(env({{"HOME", ""}}), std::nullopt), Folders{});
}

}  // namespace
}  // namespace orlato
