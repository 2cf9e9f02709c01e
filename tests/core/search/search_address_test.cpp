#include "core/search/search_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/search/search_tool.h"
#include "core/settings/settings.h"

namespace orlato {
namespace {

constexpr std::string_view k_example = "https://search.example/find?q=%s";

TEST(SearchAddress, TidiesAndEncodesTheQuery) {
    struct Case {
        std::string_view url_template;
        std::string_view text;
        std::optional<std::string_view> address;
    };
    const Case cases[] = {
        {k_example, "weather in Paris.", "https://search.example/find?q=weather%20in%20Paris"},
        {k_example, "  many \t spaces\n\u3000here  ", "https://search.example/find?q=many%20spaces%20here"},
        {k_example, "end with dots...\u3002", "https://search.example/find?q=end%20with%20dots"},
        // Only trailing stops go; one inside the text stays, as do the
        // characters that never need encoding.
        {k_example, "v1.2 a-b_c~d", "https://search.example/find?q=v1.2%20a-b_c~d"},
        {k_example, "C++ & \"quotes\"/?#", "https://search.example/find?q=C%2B%2B%20%26%20%22quotes%22%2F%3F%23"},
        {k_example, "caf\u00e9 \u65e5\u672c", "https://search.example/find?q=caf%C3%A9%20%E6%97%A5%E6%9C%AC"},
        {k_example, "", std::nullopt},
        {k_example, " \t\r\n\u00a0 ", std::nullopt},
        {k_example, "...\u3002", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_search_address(c.url_template, c.text), c.address) << c.text;
    }
}

TEST(SearchAddress, PlacesTheQueryAtTheFirstMarker) {
    struct Case {
        std::string_view url_template;
        std::string_view address;
    };
    const Case cases[] = {
        {"https://search.example/?q=%s&lang=en", "https://search.example/?q=a%20b&lang=en"},
        {"https://search.example/?q=%s&again=%s&x=%s%s", "https://search.example/?q=a%20b&again=&x="},
        {"https://search.example/?q=", "https://search.example/?q=a%20b"},
        {"http://search.example/%s", "http://search.example/a%20b"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_search_address(c.url_template, "a b"), c.address) << c.url_template;
}

TEST(SearchAddress, UnusableTemplateFallsBackToTheDefault) {
    const std::string expected = std::string(k_default_search_url.substr(0, k_default_search_url.size() - 2)) + "x";
    for (std::string_view bad : {"", "ftp://search.example/?q=%s", "https:///path?q=%s", "https://a b/?q=%s",
                                 "https://search.example/?q=<%s>", "search.example/?q=%s"}) {
        EXPECT_EQ(build_search_address(bad, "x"), expected) << bad;
    }
}

// The whole address stays within the limit, and a character whose encoding
// does not fit is left out whole.
TEST(SearchAddress, LongQueryIsCutOnAWholeCharacter) {
    const std::string prefix = "https://search.example/?q=";  // 26 characters
    const std::string url_template = prefix + "%s&x=1";        // 4 more after the query
    const std::size_t room = k_max_search_address_length - prefix.size() - 4;

    // Plain letters fill the room exactly.
    std::string address = *build_search_address(url_template, std::string(3000, 'a'));
    EXPECT_EQ(address, prefix + std::string(room, 'a') + "&x=1");

    // "é" takes 6 characters encoded. One plain letter first leaves a room
    // that is not a multiple of 6: the last "é" that does not fit is dropped
    // whole, never as a part of its bytes.
    std::string text = "b";
    for (int i = 0; i < 500; ++i) text += "\u00e9";
    address = *build_search_address(url_template, text);
    std::string query = "b";
    while (query.size() + 6 <= room) query += "%C3%A9";
    EXPECT_EQ(address, prefix + query + "&x=1");
    EXPECT_LE(address.size(), k_max_search_address_length);
    EXPECT_GT(address.size(), k_max_search_address_length - 6);
}

TEST(SearchAddress, TemplateLongerThanTheLimitLeavesNoRoom) {
    const std::string long_template = "https://search.example/" + std::string(2100, 'p') + "?q=%s&t";
    const std::string expected = "https://search.example/" + std::string(2100, 'p') + "?q=&t";
    EXPECT_EQ(build_search_address(long_template, "words"), expected);
}

TEST(SearchTool, PrintsTheAddressOrNothingToSearchFor) {
    Settings settings = default_settings();
    settings.search_url = std::string(k_example);
    struct Case {
        std::string_view text;
        std::string_view line;
    };
    const Case cases[] = {
        {"hello world.", "https://search.example/find?q=hello%20world"},
        {"   ", "nothing to search for"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const Status status =
            run_search_tool(settings, c.text, [&lines](std::string_view line) { lines.emplace_back(line); });
        EXPECT_TRUE(status);
        EXPECT_EQ(lines, std::vector<std::string>{std::string(c.line)}) << c.text;
    }
}

}  // namespace
}  // namespace orlato
