#include "core/search/open_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlato {
namespace {

TEST(OpenSearch, OpensTheBuiltAddress) {
    Settings settings;
    settings.search_url = "https://example.org/find?q=%s&lang=en";
    std::vector<std::string> opened;
    auto notice = open_search(settings, "red  apples.", [&](std::string_view address) -> Status {
        opened.emplace_back(address);
        return {};
    });
    EXPECT_EQ(notice, std::nullopt);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/find?q=red%20apples&lang=en"}));
}

TEST(OpenSearch, OpensNothingWhenThereIsNothingToSearchFor) {
    Settings settings;
    bool called = false;
    EXPECT_EQ(open_search(settings, " . ",
                          [&](std::string_view) -> Status {
                              called = true;
                              return {};
                          }),
              std::nullopt);
    EXPECT_FALSE(called);
}

TEST(OpenSearch, AFailureToOpenBecomesTheWarningNotice) {
    Settings settings;
    auto notice =
        open_search(settings, "weather", [](std::string_view) -> Status { return fail("no browser"); });
    EXPECT_EQ(notice, (Notice{"Search not opened", "Windows could not open the search in a browser.", true}));
}

}  // namespace
}  // namespace orlato
