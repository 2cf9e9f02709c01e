#include "app/desktop_session_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orlato {
namespace {

TEST(DesktopSessionChoice, AlwaysTakesTheWindowsDesktop) {
    // An X11 variable that a shell under Wine passes on changes nothing.
    using Variables = std::map<std::string, std::string, std::less<>>;
    const Variables cases[] = {{}, {{"DISPLAY", ":0"}}};
    for (const Variables& variables : cases) {
        const MapEnvironment environment(variables);
        const Result<const DesktopSession*> chosen = choose_desktop_session(environment);
        ASSERT_TRUE(chosen);
        EXPECT_EQ((*chosen)->name, "Windows");
        EXPECT_EQ(desktop_session_or_usual(environment).name, "Windows");
    }
}

}  // namespace
}  // namespace orlato
