#include "app/desktop_session_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orlato {
namespace {

struct ChoiceCase {
    const char* name;
    std::map<std::string, std::string, std::less<>> variables;
    const char* chosen;  // the session's name, or the whole error text
    const char* or_usual;
};

TEST(DesktopSessionChoice, TakesX11WhenDisplayIsSetAndElseSaysWhatIsMissing) {
    constexpr const char* k_missing = "Orlato needs an X11 desktop: DISPLAY is not set";
    const ChoiceCase cases[] = {
        {"nothing set", {}, k_missing, "X11"},
        {"empty display", {{"DISPLAY", ""}}, k_missing, "X11"},
        {"display", {{"DISPLAY", ":0"}}, "X11", "X11"},
        // Until a Wayland session has its adapters, a Wayland desktop is
        // reached through its Xwayland only.
        {"wayland alone", {{"WAYLAND_DISPLAY", "wayland-0"}}, k_missing, "X11"},
        {"wayland with xwayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, "X11", "X11"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MapEnvironment environment(c.variables);
        const Result<const DesktopSession*> chosen = choose_desktop_session(environment);
        EXPECT_EQ(chosen ? std::string((*chosen)->name) : chosen.error().text, c.chosen);
        EXPECT_EQ(desktop_session_or_usual(environment).name, c.or_usual);
    }
}

}  // namespace
}  // namespace orlato
