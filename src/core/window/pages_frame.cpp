// The frame around every page: the side list, the status line and the
// window notice, and the table of pages that says which has which.

#include <array>
#include <cstdio>

#include "core/window/pages.h"

namespace orlato::window {

namespace {

// Assembles the finished page: build_page looks the page up in k_page_builders, puts the side
// list, status line and notice in front as the row's flags allow, and then moves in the rows its
// builder returns. The flags stand in the order side list, notice, pro shown. The array's size is
// written out, so a row added without raising it does not compile. The text helpers in between
// turn sizes, the status and the place a model runs into words.
constexpr std::array<PageBuilderEntry, 14> k_page_builders = {{
    {SettingsPage::Settings, general_page, true, true, false},
    {SettingsPage::Shortcuts, shortcuts_page, true, true, false},
    {SettingsPage::Models, models_page, true, true, false},
    {SettingsPage::AddModel, add_model_page, true, true, false},
    {SettingsPage::Words, words_page, true, true, false},
    {SettingsPage::Cleanup, cleanup_page, true, true, false},
    {SettingsPage::Google, google_page, true, false, false},
    {SettingsPage::Pro, pro_page, true, true, true},
    {SettingsPage::Advanced, advanced_page, true, true, false},
    {SettingsPage::About, about_page, true, true, false},
    {SettingsPage::Welcome, welcome_page, false, false, true},
    {SettingsPage::WelcomePro, welcome_pro_page, false, false, true},
    {SettingsPage::WelcomeLocal, welcome_local_page, false, false, false},
    {SettingsPage::Update, update_page, false, false, false},
}};

struct NavigationEntry {
    SettingsPage page;
    std::string_view label;
};

// Eight entries for ten pages with a side list: AddModel and Google have none and mark Models
// through navigation_owner instead.
constexpr std::array<NavigationEntry, 8> k_navigation = {{
    {SettingsPage::Settings, "General"},
    {SettingsPage::Shortcuts, "Shortcuts"},
    {SettingsPage::Models, "Models"},
    {SettingsPage::Words, "Words"},
    {SettingsPage::Cleanup, "Cleanup"},
    {SettingsPage::Pro, "Orlato Pro"},
    {SettingsPage::Advanced, "Advanced"},
    {SettingsPage::About, "About"},
}};

// Add a model and the Google set-up belong to Models in the side list.
SettingsPage navigation_owner(SettingsPage page) {
    return page == SettingsPage::AddModel || page == SettingsPage::Google ? SettingsPage::Models : page;
}

Widget side_list(SettingsPage shown, const PageServices& services) {
    Widget list;
    list.kind = WidgetKind::SideList;
    list.id = "navigation";
    for (const NavigationEntry& entry : k_navigation) {
        if (entry.page == SettingsPage::Pro && !services.pro) continue;
        Widget nav;
        nav.kind = WidgetKind::NavEntry;
        nav.id = "nav-" + std::string(page_show_name(entry.page));
        nav.label = std::string(entry.label);
        // On the Google page navigation_owner gives Models, so that entry is marked; its action
        // still opens the Models page itself.
        nav.selected = navigation_owner(shown) == entry.page;
        nav.actions = {ShowPage{entry.page}};
        list.children.push_back(std::move(nav));
    }
    return list;
}

Widget status_line(const Status& status) {
    Widget line;
    line.kind = WidgetKind::StatusLine;
    line.id = "status";
    line.label = status_text(status);
    line.text = runs_on_text(status.runs_on);
    return line;
}

Widget notice_bar(const WindowNotice& notice) {
    Widget bar;
    bar.kind = WidgetKind::NoticeBar;
    bar.id = "notice";
    bar.label = notice.text;
    bar.tone = notice.kind;
    bar.children = {button("Dismiss", {command(CommandWord::DismissNotice)}, "notice-dismiss")};
    return bar;
}

}  // namespace

// Divides by 1000 until the amount fits its unit: 3,200,000,000 bytes are 3,200,000 KB, then 3,200
// MB, then 3.2 GB. The loop stops at TB, so larger amounts just grow in digits.
std::string size_text(std::uint64_t bytes) {
    // Decimal units, as the download sizes of the model sites are given.
    constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
    double amount = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.95 is where one decimal would round up to 1000.0, so 999.96 GB moves on and prints as
    // 1.0 TB.
    while (amount >= 999.95 && unit + 1 < units.size()) {
        amount /= 1000.0;
        ++unit;
    }
    char text[48];
    // Whole kilobytes and megabytes; one decimal for the large units, where
    // "3 GB" would hide half a gigabyte.
    if (unit < 2) {
        // From 1 to 999 bytes the amount is lifted to 1 KB, so only a size of zero prints 0 KB.
        std::snprintf(text, sizeof(text), "%.0f %s", amount < 1.0 && bytes > 0 ? 1.0 : amount, units[unit]);
    } else {
        std::snprintf(text, sizeof(text), "%.1f %s", amount, units[unit]);
    }
    return text;
}

std::string status_text(const Status& status) {
    if (status.listening) return "Listening";
    return status.model ? "Ready" : "No speech model yet";
}

std::string runs_on_text(const RunsOn& runs_on) {
    if (const auto* place = std::get_if<RunsOnPlace>(&runs_on)) {
        switch (*place) {
            case RunsOnPlace::Nowhere:
                return {};
            case RunsOnPlace::Online:
                return "Runs online";
            case RunsOnPlace::Processor:
                return "Runs on the processor";
        }
        // Reached only by a value outside the three enumerators, and leaves the text empty like
        // Nowhere.
        return {};
    }
    if (const auto* card = std::get_if<RunsOnGraphicsCard>(&runs_on)) return "Runs on " + card->card;
    // The place and the card are ruled out by now, so the remaining alternative is taken without a
    // test; a further alternative in RunsOn would make this std::get throw.
    return "Out of reach, using " + std::get<RunsOnStandIn>(runs_on).model;
}

Widget build_page(SettingsPage page, const PageContext& context) {
    Widget root;
    root.kind = WidgetKind::Page;
    root.id = "page-" + std::string(page_name(page));
    for (const PageBuilderEntry& entry : k_page_builders) {
        if (entry.page != page) continue;
        if (entry.side_list) {
            root.children.push_back(side_list(page, context.services));
            root.children.push_back(status_line(context.state.status));
        }
        const std::optional<WindowNotice>& notice = context.state.notice;
        // A notice is shown only on the page it names, so one meant for Models does not appear on
        // Words.
        if (entry.notice && notice && notice->page == page_show_name(page))
            root.children.push_back(notice_bar(*notice));
        if (entry.pro_shown) root.on_focus = {command(CommandWord::ProShown)};
        Widget content = entry.build(context);
        // Only the builder's label and children are kept; other fields it set on its own root,
        // such as an id or an action, would be lost here.
        root.label = std::move(content.label);
        for (Widget& child : content.children) root.children.push_back(std::move(child));
        return root;
    }
    // A page this build does not have yet shows the side list to leave it.
    root.children.push_back(side_list(page, context.services));
    root.children.push_back(status_line(context.state.status));
    return root;
}

}  // namespace orlato::window
