#pragma once
// The settings window's pages, each built by one function from the last
// WindowState and the page's own transient data into a widget tree
// (widget_tree.h). A page never changes a setting itself: its controls carry
// the commands for the host, and the next state shows the result. A new page
// is one function here plus its row in `k_page_builders` (pages_frame.cpp).
// Pure; any thread.

#include <string>
#include <string_view>

#include "core/settings/settings_pages.h"
#include "core/window/widget_tree.h"
#include "core/window/window_state.h"

namespace orlato::window {

// The words where a text names the system the program runs on.
struct SystemWords {
    std::string_view start_with_system;  // the autostart switch
    std::string_view sign_in_start;      // its description
    std::string_view system_default;     // the microphone used while the chosen one is away
    std::string_view from_system;        // the languages the system offers
    std::string_view file_manager;
    std::string_view credential_store;
    std::string_view tray_place;         // where the tray icon lives
};

inline constexpr SystemWords k_windows_words = {
    "Start with Windows", "Ready in the tray when you sign in", "the Windows default", "From Windows",
    "Explorer", "Windows Credential Manager", "the notification area, beside the clock",
};
inline constexpr SystemWords k_linux_words = {
    "Start when you sign in", "Ready in the tray when you sign in", "the system default", "From this system",
    "the file manager", "the keyring", "the system tray",
};

// The services this build of the program can carry out. A row that leads to
// one not built is left out rather than shown as a button that does nothing.
struct PageServices {
    bool google = false;          // the Google set-up and Google models
    bool pro = false;             // the Orlato Pro account and its models
    bool gemini_key = false;      // storing a Gemini key
    bool install_update = false;  // downloading and installing an update
};

// The account's sign-in as the state's "pro" "who" numbers it.
enum class ProWho : std::uint32_t { SignedOut, SigningIn, SignedIn };

// The Google set-up's check as the state's "google" "check" numbers it: its
// phase, and the outcome in the order Google's answers are told apart.
enum class GooglePhase : std::uint32_t { Idle, Checking, Done };
enum class GoogleOutcome : std::uint32_t {
    Accepted, Refused, NotAllowed, NoBilling, AllowanceUsedUp, NotFound, NoSignIn, Unreachable, Other,
};
// The Google services, as "google" "open" numbers them.
enum class GoogleService : std::uint32_t { Gemini, Cloud };

// What the user typed or chose on the page and has not sent yet. Switching
// pages starts it afresh.
struct PageInput {
    PageStep step = PageStep::First;
    std::string language_search;
    std::string word;
    std::string word_sounds_like;
    std::string snippet_trigger;
    std::string snippet_text;
    std::string model_source;
    std::string practice;  // the welcome's try-out field
};

struct PageContext {
    const WindowState& state;
    const PageInput& input;
    const SystemWords& words;
    const PageServices& services;
};

using PageBuilder = Widget (*)(const PageContext&);

struct PageBuilderEntry {
    SettingsPage page;
    PageBuilder build;
    bool side_list;   // shown beside the navigation entries
    bool notice;      // has a place for the window notice
    // A window opening here asks the host to read the account afresh, since
    // the page shows whether the user is signed in.
    bool pro_shown;
};

// The page as the window shows it: the side list, the status line and the
// window notice where the page has them, then the page's own content.
Widget build_page(SettingsPage page, const PageContext& context);

// The rows of one page's content, in order.
Widget general_page(const PageContext& context);
Widget shortcuts_page(const PageContext& context);
Widget models_page(const PageContext& context);
Widget add_model_page(const PageContext& context);
Widget words_page(const PageContext& context);
Widget cleanup_page(const PageContext& context);
Widget advanced_page(const PageContext& context);
Widget pro_page(const PageContext& context);
Widget welcome_pro_page(const PageContext& context);
Widget google_page(const PageContext& context);
Widget about_page(const PageContext& context);
Widget welcome_page(const PageContext& context);
Widget welcome_local_page(const PageContext& context);
Widget update_page(const PageContext& context);

// Shared texts: "148 MB", "3.2 GB"; "Listening" / "Ready" / "No speech model
// yet"; where the model runs, empty when nowhere.
std::string size_text(std::uint64_t bytes);
std::string status_text(const Status& status);
std::string runs_on_text(const RunsOn& runs_on);
// The text of a finished check for the service checked.
std::string google_outcome_text(GoogleService service, GoogleOutcome outcome, const std::string& said);

}  // namespace orlato::window
