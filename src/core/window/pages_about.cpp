// The About page and the update window: the version, the maker's links and
// the update check as the host last reported it.

#include "core/product_site.h"
#include "core/window/page_parts.h"

namespace orlato::window {

namespace {

// Turns the state's update data into two views: a status section inside the About page and the
// whole content of the update window. Each build reads the check result, the optional release and
// the download afresh, picks the one case that applies and fills rows for it; nothing is kept
// between builds. The buttons carry commands for the host, whose next state then selects another
// case. Both views look for a release before reading its version or size, because the check can
// say Available while the release is empty.
Widget described(std::string label, std::string description, std::string id) {
    Widget text = text_widget(std::move(label), std::move(id));
    text.description = std::move(description);
    return text;
}

// One status row comes from the check, and the check button and the automatic switch follow it in
// every case.
Widget update_check(const PageContext& c) {
    const UpdateView& update = c.state.update;
    Widget updates = section("Updates", {}, "updates");
    std::vector<Widget>& rows = updates.children;
    // The check holds either a failure or a place. The failure has to be tested first, since
    // std::get on the wrong alternative would throw std::bad_variant_access.
    if (const auto* failure = std::get_if<Failure>(&update.check)) {
        rows.push_back(described("Could not check for updates", failure->reason, "update-status"));
    } else {
        switch (std::get<UpdateCheckPlace>(update.check)) {
            case UpdateCheckPlace::Unchecked:
                rows.push_back(described("Orlato has not checked for updates yet",
                                         "Look now to see whether a newer version is out", "update-status"));
                break;
            case UpdateCheckPlace::Checking:
                rows.push_back(text_widget("Checking for updates", "update-status"));
                break;
            case UpdateCheckPlace::UpToDate:
                rows.push_back(described("Orlato is up to date", "Version " + c.state.version + " is the newest",
                                         "update-status"));
                break;
            case UpdateCheckPlace::Available:
                // Available without a release has no version or size to show, so it reads as up to
                // date and leaves the switch before the dereferences below.
                if (!update.release) {
                    rows.push_back(text_widget("You have the newest version", "update-status"));
                    break;
                }
                Widget available = described("A newer version is available",
                                             "Version " + update.release->version + " is available", "update-status");
                available.text = "A " + size_text(update.release->bytes) + " download";
                rows.push_back(std::move(available));
                rows.push_back(button("What is new", {command(CommandWord::ShowUpdate)}, "update-notes"));
                if (c.services.install_update)
                    rows.push_back(button("Install update", {command(CommandWord::InstallUpdate)}, "update-install"));
                break;
        }
    }
    Widget check = button("Check for updates", {command(CommandWord::CheckForUpdates)}, "update-check");
    // Disabled only while a check runs; after a failure it stays pressable and serves as the
    // retry.
    check.enabled = update.check != UpdateCheck{UpdateCheckPlace::Checking};
    rows.push_back(std::move(check));
    rows.push_back(switch_for("Check for updates automatically",
                              "Looks for a newer version when Orlato starts and every few hours",
                              SettingWord::CheckUpdates, c.state.settings.check_updates, "check-updates"));
    return updates;
}

}  // namespace

Widget about_page(const PageContext& c) {
    const std::string site(k_product_site);
    Widget docs = link("Documentation", site + "/docs", "link-docs");
    docs.description = "How to use Orlato and build on it";
    Widget notes = link("Release notes", site + "/releases", "link-release-notes");
    notes.description = "What each version brought";
    const bool hub = c.state.hub_installed;
    // The same OpenHub command goes out in both cases; hub_installed changes only the words.
    Widget related = row(hub ? "Open HAMBRA" : "Get HAMBRA",
                         hub ? "Installs and updates your HAMBRA apps" : "One place to install and update HAMBRA apps",
                         {button(hub ? "Open HAMBRA" : "Get HAMBRA", {command(CommandWord::OpenHub)}, "hub")});
    return page_content("About", {heading("Orlato"), text_widget(c.state.version, "version"),
                                  text_widget("Type with your voice in any app. By HAMBRA"),
                                  section("Links", {link("Website", site, "link-website"), std::move(docs),
                                                    std::move(notes)}),
                                  update_check(c), section("Related", {std::move(related)})});
}

// Picks one screen by testing the cases in order, so an earlier test wins: a running or failed
// download comes before the result of the check, and is still shown when a later check failed as
// well.
Widget update_page(const PageContext& c) {
    const UpdateView& update = c.state.update;
    const std::string& version = c.state.version;
    const std::string you_have = "You have version " + version + ".";
    std::vector<Widget> rows;
    // Shared by both failures: it adds the reason, then the retry button as the last row. The
    // command differs by caller, and the branch for a failed download relies on the button being
    // last.
    const auto failed = [&](std::string text, CommandWord again) {
        Widget reason = text_widget(std::move(text), "update-text");
        reason.tone = NoticeTone::Error;
        rows.push_back(std::move(reason));
        rows.push_back(button("Try again", {command(again)}, "update-again"));
    };
    // With DownloadPlace excluded, the download is a Progress or a Failure, which is why the else
    // branch may take the Failure without a test.
    if (update.release && !std::holds_alternative<DownloadPlace>(update.download)) {
        rows.push_back(heading("Version " + update.release->version + " is available"));
        if (const auto* progress = std::get_if<Progress>(&update.download)) {
            rows.push_back(text_widget(progress->done == 0 ? "Starting the download" : "Downloading the update",
                                       "update-text"));
            rows.push_back(progress_bar(*progress, "update-progress"));
            rows.push_back(button("Cancel", {command(CommandWord::CancelUpdate)}, "update-cancel"));
        } else {
            failed("The update was not installed. " + std::get<Failure>(update.download).reason,
                   CommandWord::InstallUpdate);
            // Takes the Try again button off where updates cannot be installed, leaving the reason
            // as the last row.
            if (!c.services.install_update) rows.pop_back();
        }
    } else if (update.download == UpdateDownload{DownloadPlace::Installing}) {
        rows = {heading("Installing"), text_widget("Orlato will restart in a moment", "update-text")};
    } else if (const auto* failure = std::get_if<Failure>(&update.check)) {
        rows.push_back(heading("Could not look for a newer version"));
        rows.push_back(text_widget(you_have, "update-version"));
        failed(failure->reason, CommandWord::CheckForUpdates);
    } else if (update.check == UpdateCheck{UpdateCheckPlace::Checking}) {
        rows = {heading("Looking for a newer version"), text_widget(you_have, "update-version")};
    } else if (update.check == UpdateCheck{UpdateCheckPlace::Available} && update.release) {
        const Release& release = *update.release;
        rows.push_back(heading("Version " + release.version + " is available"));
        // Cuts the final full stop so that the joined text has only one there: with version 1.4 it
        // becomes "You have version 1.4. Your settings and speech models are kept."
        rows.push_back(text_widget(you_have.substr(0, you_have.size() - 1) +
                                       ". Your settings and speech models are kept.",
                                   "update-version"));
        rows.push_back(text_widget("Download size: " + size_text(release.bytes), "update-size"));
        Widget notes = group("What is new", {}, "update-notes");
        for (const std::string& note : release.notes) notes.children.push_back(text_widget(note));
        rows.push_back(std::move(notes));
        if (c.services.install_update)
            rows.push_back(button("Install update", {command(CommandWord::InstallUpdate)}, "update-install"));
    } else {
        // Reached by each state the tests above did not take, among them Available without a
        // release, which matches what update_check says for it.
        rows = {heading("You are up to date"),
                text_widget("Version " + version + " is the newest version of Orlato.", "update-version"),
                button("Close", {CloseWindow{}}, "update-close")};
    }
    return page_content("Orlato update", std::move(rows));
}

}  // namespace orlato::window
